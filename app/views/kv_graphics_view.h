#pragma once

#include <cstdint>
#include <functional>

#include <QGraphicsView>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class kv_graphics_view_navigation;

/// The main image view: shows the main scene over its background, zooms with the wheel around the cursor
/// within the limits of the deciding image, pans with a left drag (no tool), a middle drag or Space and a left
/// drag, and keeps a definite cursor. Reads and writes the one main window. GUI thread only.
class kv_graphics_view : public QGraphicsView {
    Q_OBJECT
public:
    explicit kv_graphics_view(QGraphicsScene* scene);
    ~kv_graphics_view() override;

    /// Wheel factor of an angle delta at a wheel speed (percent): delta / 600 × speed / 100 + 1; above 10
    /// gives 1.2, below 0.1 gives 0.8.
    static float wheel_factor(int delta, int speed);
    /// Lower zoom limit: 100 / the longer side of the deciding image; 0.001 without a photo or when the
    /// deciding image has no pixels.
    double zoom_lower_limit() const;
    /// Applies the limits to the horizontal scale of the transform (negative: identity; below the lower
    /// limit or above 100: clamped on the diagonal).
    void clamp_zoom();
    /// Position rounded to whole pixels, halves toward positive infinity.
    static QPoint rounded(const QPointF& p);

    bool edge_right = false, edge_left = false, edge_top = false, edge_bottom = false;
    bool tool_engaged = false;
    std::function<void()> zoom_changed;
    /// 0 checkerboard, 1 white, 2 black, 3 the loaded background image.
    std::uint8_t background_type = 0;
    QImage background_tile;
    bool space_held = false;
    QPoint last_mouse_pos;
    QPointF stroke_point;
    QPointF stroke_point_before;
    float stroke_radius = 0;
    float stroke_hardness = 0;
    bool stroke_dirty = false;
    QRect dirty_region;
    kv_graphics_view_navigation* navigation = nullptr;

    /// Fills rect (scene units) behind the items as `background_type` says; used by the navigation view too.
    void paint_background(QPainter* painter, const QRectF& rect) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void pan_by(QPoint delta);
    /// The tile as a pixmap, remade when `background_tile` changes.
    mutable QPixmap tile_pixmap_;
    mutable qint64 tile_key_ = 0;
    void center_on_view_point(int x, int y);
};
