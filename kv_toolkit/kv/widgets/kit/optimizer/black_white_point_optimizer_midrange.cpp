/*
 * Lets the user drag the midrange between the two point knots and reset it with a right click. A
 * drag only changes the item's x and queues `moved`; `value_midrange` is not touched here and is
 * derived from x by the optimiser's `read_midrange`.
 */
#include "kv/widgets/kit/optimizer/black_white_point_optimizer_midrange.h"

#include <algorithm>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QTimer>

#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer_knot.h>

namespace kv {

// `bounds` is computed from `image`, so `image` must stay declared before it in the class.
black_white_point_optimizer_midrange::black_white_point_optimizer_midrange(black_white_point_optimizer* optimizer_,
                                                                           black_white_point_optimizer_knot* a,
                                                                           black_white_point_optimizer_knot* b)
    : image(":/gui/ball.png"), bounds(optimizer_knot_bounds(image)), optimizer(optimizer_), knot_a(a), knot_b(b) {
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
}

black_white_point_optimizer_midrange::~black_white_point_optimizer_midrange() = default;

QRectF black_white_point_optimizer_midrange::boundingRect() const { return bounds; }

void black_white_point_optimizer_midrange::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(QPen(QColor(207, 207, 207), 1));
    painter->drawLine(0, 5, 0, -90);
    painter->drawImage(-(image.width() / 2), 0, image);
}

void black_white_point_optimizer_midrange::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    QGraphicsItem::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        optimizer->value_midrange = 0.5f;
        optimizer->place_midrange();
        // `place_midrange` moves the knot silently, so the reset is reported here, once; during a
        // suspension `moved` is empty and nothing is called.
        if (moved) {
            moved();
        }
    }
}

QVariant black_white_point_optimizer_midrange::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change != ItemPositionChange || !scene()) {
        return QGraphicsItem::itemChange(change, value);
    }
    QPointF p = value.toPointF();
    p.setY(107);
    const double left = std::min(knot_a->x(), knot_b->x());
    const double right = std::max(knot_a->x(), knot_b->x());
    // Limits are cut to whole pixels: knots at 117.4 and 224.8 allow 119 to 223. The right limit
    // is applied last and wins when the knots are close: with both at 100, the result is 99.
    p.setX(std::max(p.x(), static_cast<double>(static_cast<int>(left + 2))));
    p.setX(std::min(p.x(), static_cast<double>(static_cast<int>(right - 1))));
    if (!scene()->views().isEmpty()) {
        scene()->views().first()->viewport()->update();
    }
    if (moved) {
        QTimer::singleShot(1, optimizer, [this] {
            if (moved) {
                moved();
            }
        });
    }
    return p;
}

}  // namespace kv
