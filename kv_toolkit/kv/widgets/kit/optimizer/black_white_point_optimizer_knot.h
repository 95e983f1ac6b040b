#pragma once

#include <functional>

#include <QGraphicsItem>
#include <QImage>
#include <QPointF>
#include <QRectF>

namespace kv {

class black_white_point_optimizer;

/// One of the optimiser's two point knots: a ball on a vertical line that the user drags along the histogram.
/// Its x is held between 10 and the scene width - 13 and its y at 0. While a `moved` callback is installed,
/// each position change stores `manual_pos` and queues the callback 1 ms later; `released` runs at once when
/// the mouse button is released. Owned by the optimiser's scene. GUI thread only.
class black_white_point_optimizer_knot : public QGraphicsItem {
public:
    explicit black_white_point_optimizer_knot(black_white_point_optimizer* optimizer);
    ~black_white_point_optimizer_knot() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QImage image;        ///< the ball, ":/gui/ball.png" (15 × 15)
    QRectF bounds;       ///< (-w/2, 0, w, 103) for the ball's width w
    QPointF press_pos;   ///< the knot's position at the last mouse press
    QPointF manual_pos;  ///< the position last reached while a moved callback was installed
    std::function<void()> moved;
    std::function<void()> released;
    black_white_point_optimizer* optimizer;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
};

/// The bounds of a knot drawn with ball, (-w/2, 0, w, 103); a ball that could not be loaded counts with its
/// designed width of 15, so that the knot can still be grabbed.
QRectF optimizer_knot_bounds(const QImage& ball);

}  // namespace kv
