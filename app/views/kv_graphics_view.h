#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

#include <QAbstractButton>
#include <QGraphicsView>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>

class MainWindow;
class QMouseEvent;
class QLineF;

namespace kv {
/// Shortens the segment at its flagged ends by the vertex marker radii (11 for a large end, else 7).
extern const std::function<QLineF(float, float, float, float, bool, bool, bool, bool)> shorten_segment;
}  // namespace kv

class kv_graphics_view_navigation;

/// The main image view: shows the main scene over its background, zooms with the wheel around the cursor
/// within the limits of the deciding image, pans with a left drag (no tool), a middle drag or Space and a left
/// drag, and keeps a definite cursor. Reads and writes the one main window. GUI thread only.
class kv_graphics_view : public QGraphicsView {
    Q_OBJECT
public:
    explicit kv_graphics_view(QGraphicsScene* scene);
    ~kv_graphics_view() override;

    /// The stored wheel speed (percent, at least 1); the default when no number is stored or there is no
    /// window.
    static int wheel_speed();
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

    // ---- Brush and polygon tools (view_tools.cpp) ----

    /// The brush pen at a view position: its rounded photo point, radius (smoothness plus the photo length of
    /// 20 view pixels, truncated) and hardness (1 for a pen of radius 0).
    struct pen {
        QPoint point;
        float radius = 0;
        float hardness = 1;
    };
    pen pen_at(QPoint view_pos) const;
    /// Photo point under a view position, for brush and polygon points alike; in the composite over a background
    /// image it undoes the foreground's shown offset, the output ratio and the scale, as the composite places
    /// the photo.
    QPointF photo_point(QPoint view_pos) const;
    /// Scene point where a photo point is shown: the inverse of `photo_point`'s mapping (before the view's own
    /// transform).
    QPointF scene_of_photo(QPointF photo) const;
    /// to moved around from onto the nearest multiple of 15° (atan2(dx, dy)), its length kept.
    static QPoint snapped_15(QPointF from, QPoint to);
    /// Brush value of a tool id: 0 black, 255 white, 127 eraser.
    static unsigned char tool_value(int tool);
    /// Ctrl was held at the last press.
    bool ctrl_at_press = false;
    /// Ends a press that is still held as its release would (a stroke under way gets the release's full update, a
    /// grabbed Shrink Mask edge is let go) and lets the rest of that press do nothing: the later moves and the release
    /// of a left press are ignored, and a right press moves no placement, nor does the wheel while it is held. The
    /// window calls it before another photo replaces the one the press began on, so that no segment, vertex, edge,
    /// placement step or scale of that press lands on the next photo. GUI thread only.
    void end_press();

    // ---- Gesture rules (view_gestures.cpp) ----

    struct edges {
        bool right = false, left = false, top = false, bottom = false;
    };
    /// The Shrink Mask rectangle after a drag of the grabbed edges to p (photo pixels plus the mask shift):
    /// edges follow p keeping 5 pixels; with aspect and a ratio numerator : denominator of positive terms a
    /// corner keeps the ratio and a single edge sets the other side, moving back inside the photo; then, with
    /// such a ratio, the rectangle is fitted to the photo by the ratio; without one it is only kept inside the
    /// photo and at least 5 pixels.
    static QRectF shrink_drag(QRectF rect, edges grabbed, QPointF p, bool aspect, double numerator, double denominator,
                              int photo_w, int photo_h);
    /// The rotation (degrees, in (-45, 45]) that turns the line from start to second (scene points) to the
    /// nearest of vertical and horizontal in the unrotated photo, given the dial's rotation.
    static float alignment_rotation(QPointF start, QPointF second, float dial_degrees);
    /// Degrees swept around centre from last to now (clockwise positive), not wrapped.
    static double rotation_sweep(QPoint last, QPoint now, QPoint centre);
    /// Placement step of s view pixels in photo pixels: truncated, at least one pixel beyond 0.1.
    static int placement_step(double s);
    /// Foreground scale after a wheel factor f: a half (a fortieth with Shift) of the change, within
    /// 0.001 ... 1000.
    static float scaled_foreground(float scale, float f, bool shift);

    // ---- Overlay (view_overlay.cpp) ----

    /// The 2s × 2s tile of four squares, c1 top left and bottom right; empty for s <= 0.
    static QImage checkerboard(QRgb c1, QRgb c2, int s);
    /// Rebuilds `background_tile` from "settings_grid_color_1", "settings_grid_color_2" and "settings_grid_size".
    void build_checkerboard();
    /// Angle label of the straight-line preview from view point v to the cursor u: 90.00° to the right,
    /// 180.00° straight down, 270.00° to the left.
    static QString preview_angle_text(QPoint u, QPoint v);
    /// Alignment angle of the line from start to the cursor (scene points), in (-45°, 45°] for finite input.
    static float alignment_angle(QPointF start, QPointF cursor_scene);
    static QString smoothness_label_style();
    /// Steps the brush smoothness fader by d of its value units with the fader's own range rules and reports the
    /// new value through its callback; nothing without a window or a fader. The wheel and the Alt drag of both
    /// views step it.
    static void step_smoothness(float d);
    /// Whether the window's checked tool is one of the three brushes.
    static bool brush_tool_checked();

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
    void paintEvent(QPaintEvent* event) override;

private:
    void pan_by(QPoint delta);
    bool composite_over_background() const;
    double output_ratio() const;
    void draw_stroke(QPoint start, const pen& p, int tool, bool with_previous);
    void brush_press(QMouseEvent* event);
    void brush_segment(QPoint view_pos);
    void smoothness_drag(QPoint view_pos);
    void polygon_press(QMouseEvent* event);
    void vertex_drag(QPoint view_pos);
    void placement_drag(QPoint pos);
    bool shrink_edges_allowed() const;
    void set_edge_cursor(bool right, bool left, bool top, bool bottom);
    /// Hover (left button up: the cursor only) or grab of the Shrink Mask edges; a press may grab a corner.
    bool shrink_edge_test(QPoint pos, bool press, bool left_held);
    void shrink_edge_drag(QPoint pos);
    void rotation_drag(QPoint pos);
    void alignment_click(QPoint pos);
    void foreground_wheel(float f);
    static void foreground_moved(MainWindow& w);
    /// The image update of `dirty_region` with a record of its own.
    void region_update(bool fast);
    /// The tile as a pixmap, remade when `background_tile` changes.
    mutable QPixmap tile_pixmap_;
    mutable qint64 tile_key_ = 0;
    void center_on_view_point(int x, int y);
    /// The buttons pressed in this view and not yet released.
    Qt::MouseButtons held_presses_;
    /// Those of them whose press `end_press` ended: the rest of a left press (moves, release) does nothing, a right
    /// one moves no placement, nor does the wheel turned while it is held.
    Qt::MouseButtons ended_presses_;
};

/// Small helpers the view's sources share.
namespace view_detail {

/// A button that exists and is checked.
inline bool checked(const QAbstractButton* b) { return b && b->isChecked(); }

/// An angle in degrees brought into [0, 360).
inline float into_circle(float a) {
    if (a < 0 || a >= 360) {
        a = std::fmod(a, 360.0f);
        if (a < 0) a += 360.0f;
    }
    return a;
}

}  // namespace view_detail
