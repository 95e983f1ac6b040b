/*
 * Turns mouse drags into clamped horizontal positions and reports them to the optimiser. Qt's
 * movable-item handling sets the position, `itemChange` corrects it, requests a repaint and queues
 * `moved`, and the mouse handlers queue the placing of the midrange. Moves made from code pass
 * through the same `itemChange`, so only the presence of `moved` separates a reported move from a
 * silent one.
 */
#include "kv/widgets/kit/optimizer/black_white_point_optimizer_knot.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QTimer>

#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer_midrange.h>

namespace kv {

namespace {

constexpr int designed_ball_width = 15;

// Queued after a knot's drag step: the midrange follows the points, then repaints.
void queue_midrange_follow(black_white_point_optimizer* optimizer) {
    // With the optimiser as context object, Qt drops the call if the optimiser is destroyed first.
    QTimer::singleShot(1, optimizer, [optimizer] {
        optimizer->place_midrange();
        if (optimizer->midrange) {
            optimizer->midrange->update();
        }
    });
}

}  // namespace

QRectF optimizer_knot_bounds(const QImage& ball) {
    const int w = ball.isNull() ? designed_ball_width : ball.width();
    return QRectF(-(w / 2), 0, w, 103);
}

black_white_point_optimizer_knot::black_white_point_optimizer_knot(black_white_point_optimizer* optimizer_)
    : image(":/gui/ball.png"), bounds(optimizer_knot_bounds(image)), optimizer(optimizer_) {
    // Without `ItemSendsGeometryChanges` Qt would not announce position changes to `itemChange`,
    // and both clamping and callbacks would stop.
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
}

black_white_point_optimizer_knot::~black_white_point_optimizer_knot() = default;

QRectF black_white_point_optimizer_knot::boundingRect() const { return bounds; }

void black_white_point_optimizer_knot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(QPen(QColor(207, 207, 207), 1));
    painter->drawLine(0, 5, 0, 105);
    painter->drawImage(-(image.width() / 2), 0, image);
}

void black_white_point_optimizer_knot::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    press_pos = pos();
    QGraphicsItem::mousePressEvent(event);
}

void black_white_point_optimizer_knot::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    QGraphicsItem::mouseMoveEvent(event);
    queue_midrange_follow(optimizer);
}

void black_white_point_optimizer_knot::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    QGraphicsItem::mouseReleaseEvent(event);
    queue_midrange_follow(optimizer);
    // Runs before the midrange placing queued above, which waits for the event loop.
    if (released) {
        released();
    }
}

QVariant black_white_point_optimizer_knot::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change != ItemPositionChange || !scene()) {
        return QGraphicsItem::itemChange(change, value);
    }
    QPointF p = value.toPointF();
    p.setY(0);
    const double right_end = scene()->width() - optimizer->right_margin;
    if (p.x() < 10) {
        p.setX(10);
    }
    if (p.x() > right_end) {
        p.setX(right_end);
    }
    // The view paints the histogram and bar and re-reads the values while doing so, hence the
    // whole viewport.
    if (!scene()->views().isEmpty()) {
        scene()->views().first()->viewport()->update();
    }
    if (moved) {
        // Skipped during a suspension, so moves from code keep the position set by hand.
        manual_pos = p;
        QTimer::singleShot(1, optimizer, [this] {
            // Tested again because a suspension may have emptied `moved` since the call was
            // queued.
            if (moved) {
                moved();
            }
        });
    }
    return p;
}

}  // namespace kv
