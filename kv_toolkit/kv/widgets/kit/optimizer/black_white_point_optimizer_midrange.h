#pragma once

#include <functional>

#include <QGraphicsItem>
#include <QImage>
#include <QRectF>

namespace kv {

class black_white_point_optimizer;
class black_white_point_optimizer_knot;

/// The optimiser's midrange knot under the gradient bar: held at y 107 and between 2 pixels right of the
/// left-hand knot and 1 pixel left of the right-hand one. A position change queues `moved` 1 ms later; a right
/// click puts the midrange back to 0.5 and calls `moved` at once. Owned by the optimiser's scene. GUI thread only.
class black_white_point_optimizer_midrange : public QGraphicsItem {
public:
    black_white_point_optimizer_midrange(black_white_point_optimizer* optimizer,
                                         black_white_point_optimizer_knot* knot_a,
                                         black_white_point_optimizer_knot* knot_b);
    ~black_white_point_optimizer_midrange() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QImage image;   ///< the ball, ":/gui/ball.png"
    QRectF bounds;  ///< as a point knot's
    std::function<void()> moved;
    black_white_point_optimizer* optimizer;
    black_white_point_optimizer_knot* knot_a;
    black_white_point_optimizer_knot* knot_b;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
};

}  // namespace kv
