// The brush and polygon tools of the main view: pen geometry, dots, strokes and straight lines, the smoothness
// drag, polygon points, vertex hits and vertex drags.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QMouseEvent>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/lineedit.h>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"

namespace {

// Gives -1 both without a group and with no button checked; the brush code accepts only 0 to 2.
int selected_tool(const MainWindow& w) { return w.tool_group ? w.tool_group->checkedId() : -1; }

bool any_brush_on(const MainWindow& w) {
    return view_detail::checked(w.b_brush_black) || view_detail::checked(w.b_brush_white) ||
           view_detail::checked(w.b_brush_eraser);
}

bool any_polygon_on(const MainWindow& w) {
    return view_detail::checked(w.b_polygon_black) || view_detail::checked(w.b_polygon_white);
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int away(double v) { return int(std::lround(v)); }

float fraction(double v, int size) { return float(std::clamp(v / size, -0.5, 1.5)); }

// The photo pixels that a polygon's raster can change when its vertex v moves (inclusive, within the photo): the
// box of the vertex and its neighbours along the outline, two pixels wider for the rasteriser's rounding. A
// two-point polygon is the rectangle of both points; a one-point one fills from its point and may reach anywhere.
QRect vertex_reach(const std::vector<float>& points, int v, int width, int height) {
    const int n = int(points.size() / 2);
    const QRect photo(0, 0, width, height);
    if (n < 2) return photo;
    float x1 = points[std::size_t(2 * v)] * float(width), x2 = x1;
    float y1 = points[std::size_t(2 * v + 1)] * float(height), y2 = y1;
    // The neighbours wrap round the outline, and adding n before the remainder keeps the index
    // from going negative. With n = 5 and v = 0 they are 4 and 1; with n = 2 both are the other
    // point.
    for (int i : {v + n - 1, v + 1}) {
        const float x = points[std::size_t(2 * (i % n))] * float(width);
        const float y = points[std::size_t(2 * (i % n) + 1)] * float(height);
        x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
    }
    // Clamped before the conversion, because turning a float beyond int's range into an int is
    // undefined.
    const auto pixel = [](float f) { return int(std::clamp(std::floor(f), -1.0e9f, 1.0e9f)); };
    // Both corners are inclusive: x from 10.4 to 30.7 gives columns 8 to 32. The result is empty
    // when the whole box lies outside the photo.
    return QRect(QPoint(pixel(x1) - 2, pixel(y1) - 2), QPoint(pixel(x2) + 2, pixel(y2) + 2)).intersected(photo);
}

}  // namespace

// When true, scene units are background pixels and the photo is a scaled, shifted item among them;
// otherwise scene and photo coordinates are treated as the same.
bool kv_graphics_view::composite_over_background() const {
    const MainWindow* w = MainWindow::instance;
    return w && w->view_mode == 3 && background_type == 3;
}

// Background pixels per output pixel: 3000 over 1500 gives 2. A missing picture gives 1, so
// callers can divide by the result.
double kv_graphics_view::output_ratio() const {
    const MainWindow* w = MainWindow::instance;
    if (!w || w->image_output.width() <= 0 || w->image_background_work.width() <= 0) return 1.0;
    return double(w->image_background_work.width()) / double(w->image_output.width());
}

// The exact inverse of scene_of_photo, so the two must change together. The offset comes off
// first, then the ratio and the scale. With offset 100, ratio 2 and scale 0.5, scene x 300 becomes
// 200 / 2 / 0.5 = 200.
QPointF kv_graphics_view::photo_point(QPoint view_pos) const {
    const QPointF p = mapToScene(view_pos);
    const MainWindow* w = MainWindow::instance;
    if (!w || !composite_over_background()) return p;
    const scene_image* item = w->foreground_placement;
    const double scale = item && item->scale > 0 ? item->scale : 1.0;
    const QPointF offset = item ? QPointF(item->shown_offset_x, item->shown_offset_y) : QPointF();
    return ((p - offset) / output_ratio()) / scale;
}

// Scales first and shifts last: photo x 200 with scale 0.5, ratio 2 and offset 100 lands at 300.
// The overlay and the vertex hit test both go through here, so drawn and grabbed positions agree.
QPointF kv_graphics_view::scene_of_photo(QPointF photo) const {
    const MainWindow* w = MainWindow::instance;
    if (!w || !composite_over_background()) return photo;
    const scene_image* item = w->foreground_placement;
    const double scale = item && item->scale > 0 ? item->scale : 1.0;
    const QPointF offset = item ? QPointF(item->shown_offset_x, item->shown_offset_y) : QPointF();
    return photo * scale * output_ratio() + offset;
}

// The pen has a fixed size on screen, so zooming in makes it finer on the photo. Its core is 20
// viewport pixels in photo units, smoothness adds to the radius, and hardness is the core's share.
// At zoom 2 the core is 10; smoothness 15 makes the radius 25 and the hardness 0.4.
kv_graphics_view::pen kv_graphics_view::pen_at(QPoint view_pos) const {
    // Taking the difference of two points on one row cancels the scroll position.
    double e = (mapToScene(view_pos + QPoint(20, 0)).x() - mapToScene(view_pos - QPoint(20, 0)).x()) / 2;
    const MainWindow* w = MainWindow::instance;
    if (w && composite_over_background()) {
        const scene_image* item = w->foreground_placement;
        const double scale = item && item->scale > 0 ? item->scale : 1.0;
        e = e / scale / output_ratio();
    }
    const int k = int(e);
    float smoothness = 0;
    if (w && w->le_brush_smoothness) smoothness = w->le_brush_smoothness->text().toFloat();
    pen result;
    result.radius = smoothness + float(k);
    // A pen under one photo pixel with no smoothness has radius 0: it is the one-pixel pen, fully hard.
    result.hardness = result.radius > 0 ? float(k) / result.radius : 1.0f;
    const QPointF p = photo_point(view_pos);
    result.point = QPoint(away(p.x()), away(p.y()));
    return result;
}

unsigned char kv_graphics_view::tool_value(int tool) { return tool == 0 ? 0 : tool == 1 ? 255 : 127; }

// Draws dots, freehand segments and straight lines alike; a dot is a line whose start equals its
// end. With with_previous set, the segment before this one is passed along too: its start, radius
// and hardness. The main window must exist.
void kv_graphics_view::draw_stroke(QPoint start, const pen& p, int tool, bool with_previous) {
    MainWindow* w = MainWindow::instance;
    const MainWindow::image8::value_type value(tool_value(tool));
    if (with_previous)
        w->image_brush.draw_line_thick(start.x(), start.y(), p.point.x(), p.point.y(), value, p.radius, p.hardness,
                                       away(stroke_point_before.x()), away(stroke_point_before.y()), stroke_radius,
                                       stroke_hardness);
    else
        w->image_brush.draw_line_thick(start.x(), start.y(), p.point.x(), p.point.y(), value, p.radius, p.hardness);
    tool_engaged = true;
    // Changed only after the drawing call, which still needs the old values. The next segment
    // starts at stroke_point and is given this start as its previous point.
    stroke_point_before = start;
    stroke_point = p.point;
    stroke_radius = p.radius;
    stroke_hardness = p.hardness;
    stroke_dirty = true;
    w->brush_changed = true;
    const double r = p.radius;
    // The region is the box of both ends widened by the radius: from (10, 10) to (50, 10) with
    // radius 5 it covers x 5 to 55 and y 5 to 15. It replaces the previous region and does not add
    // to it.
    const QRect around(QPoint(int(p.point.x() - r), int(p.point.y() - r)),
                       QPoint(int(p.point.x() + r), int(p.point.y() + r)));
    const QRect at_start(QPoint(int(start.x() - r), int(start.y() - r)),
                         QPoint(int(start.x() + r), int(start.y() + r)));
    dirty_region = around.united(at_start);
    viewport()->update();
}

// Starts a stroke with a dot, or with Shift joins the end of the last stroke to the press by a
// straight line. A stroke_point of (0, 0) means there is nothing to join.
void kv_graphics_view::brush_press(QMouseEvent* event) {
    MainWindow* w = MainWindow::instance;
    const int tool = selected_tool(*w);
    if (space_held || w->view_mode == 4 || !any_brush_on(*w) || tool < 0 || tool > 2) return;
    if (!(event->buttons() & Qt::LeftButton)) return;
    pen p = pen_at(rounded(event->localPos()));
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    if (shift && stroke_point != QPointF(0, 0)) {
        const QPoint start(away(stroke_point.x()), away(stroke_point.y()));
        // The snap works on the rounded pen point, in photo pixels, and leaves the pen's radius
        // and hardness as they were.
        if (ctrl_at_press) p.point = snapped_15(stroke_point, p.point);
        draw_stroke(start, p, tool, true);
    } else {
        draw_stroke(p.point, p, tool, false);
    }
}

// Keeps the distance and rounds the direction to 15 degrees. From (0, 0) to (100, 10) the angle
// from the y axis is 84.29, which rounds to 90; the length 100.5 then gives (100, 0). Equal points
// have length 0 and give the start back.
QPoint kv_graphics_view::snapped_15(QPointF from, QPoint to) {
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const double theta = std::round(std::atan2(dx, dy) * 180.0 / M_PI / 15.0) * 15.0 * M_PI / 180.0;
    const double length = std::sqrt(dx * dx + dy * dy);
    return QPoint(away(from.x() + length * std::sin(theta)), away(from.y() + length * std::cos(theta)));
}

// Goes on from where the last draw_stroke ended, so brush_press has to come first. The pen is
// worked out anew for each segment and follows a zoom or smoothness changed in between.
void kv_graphics_view::brush_segment(QPoint view_pos) {
    MainWindow* w = MainWindow::instance;
    const int tool = selected_tool(*w);
    if (tool < 0 || tool > 2) return;
    const QPoint start(away(stroke_point.x()), away(stroke_point.y()));
    draw_stroke(start, pen_at(view_pos), tool, true);
}

// View y grows downwards, so dragging up raises the smoothness, by 5 for each pixel: 3 pixels up
// add 15. last_mouse_pos must still hold the previous position here.
void kv_graphics_view::smoothness_drag(QPoint view_pos) {
    step_smoothness(float((last_mouse_pos.y() - view_pos.y()) * 5));
}

void kv_graphics_view::step_smoothness(float d) {
    MainWindow* w = MainWindow::instance;
    if (!w || !w->fader_brush_smoothness) return;
    w->fader_brush_smoothness->set_value(w->fader_brush_smoothness->value() + d, true);
}

bool kv_graphics_view::brush_tool_checked() {
    MainWindow* w = MainWindow::instance;
    const int tool = w && w->tool_group ? w->tool_group->checkedId() : -1;
    return tool >= 0 && tool <= 2;
}

void kv_graphics_view::polygon_press(QMouseEvent* event) {
    MainWindow* w = MainWindow::instance;
    if (!any_polygon_on(*w) || event->button() != Qt::LeftButton || w->view_mode == 4) return;
    const int width = w->image_input_rotated.width();
    const int height = w->image_input_rotated.height();
    // Points are fractions of the photo: without one there is nothing to place them on.
    if (width <= 0 || height <= 0) return;
    // Without a valid selection the press begins a new polygon, whose colour is taken from the
    // buttons at this moment.
    if (w->selected_polygon < 0 || w->selected_polygon >= int(w->polygons.size()) || w->polygons.empty()) {
        MainWindow::polygon fresh;
        fresh.white = view_detail::checked(w->b_polygon_white);
        w->polygons.push_back(fresh);
        w->selected_polygon = int(w->polygons.size()) - 1;
        w->selected_vertex = -1;
    }
    const QPointF p = photo_point(rounded(event->localPos()));
    // Taken after the push_back above, which may move the polygons in memory and would leave an
    // earlier reference dangling.
    std::vector<float>& points = w->polygons[std::size_t(w->selected_polygon)].points;
    const int count = int(points.size() / 2);
    int at = count;
    // The new point follows the selected vertex, or goes last if none is selected. With 4 points
    // and vertex 1 selected it becomes vertex 2, at float index 4. It is then selected itself, so
    // further presses continue along the outline.
    if (w->selected_vertex >= 0 && w->selected_vertex < count) at = w->selected_vertex + 1;
    points.insert(points.begin() + 2 * at, {fraction(p.x(), width), fraction(p.y(), height)});
    w->selected_vertex = at;
    stroke_dirty = true;
    w->brush_changed = true;
    // The corners are inclusive, hence the minus one: this is the whole photo.
    dirty_region = QRect(QPoint(0, 0), QPoint(width - 1, height - 1));
}

void kv_graphics_view::vertex_drag(QPoint view_pos) {
    MainWindow* w = MainWindow::instance;
    if (w->view_mode == 4) return;
    const bool polygon_on = any_polygon_on(*w);
    const int width = w->image_input_rotated.width();
    const int height = w->image_input_rotated.height();
    // Only a position is passed in, so the held buttons are read from the application. The size
    // checks guard the divisions in fraction.
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && polygon_on && width > 0 && height > 0) {
        tool_engaged = true;
        const int index = w->selected_polygon;
        if (index >= 0 && index < int(w->polygons.size())) {
            std::vector<float>& points = w->polygons[std::size_t(index)].points;
            const int v = w->selected_vertex;
            if (v >= 0 && 2 * v + 1 < int(points.size())) {
                const QPointF p = photo_point(view_pos);
                // Has to be measured before the vertex is overwritten: the area the polygon leaves
                // needs redrawing as much as the one it enters.
                const QRect before = vertex_reach(points, v, width, height);
                points[std::size_t(2 * v)] = fraction(p.x(), width);
                points[std::size_t(2 * v + 1)] = fraction(p.y(), height);
                // The move's fast update runs over what the polygon's old and new edges touch, like a brush
                // segment's; the release brings the whole photo up to date.
                const QRect touched = before.united(vertex_reach(points, v, width, height));
                // When the old and new boxes both miss the photo, the whole photo is used, so the
                // region is never empty.
                dirty_region = touched.isEmpty() ? QRect(0, 0, width, height) : touched;
                stroke_dirty = true;
            }
        }
    }
    if (polygon_on) viewport()->setCursor(Qt::CrossCursor);
}

// Works on dirty_region as the last stroke or vertex change left it, so that has to be set first.
// The parameters are handed over and must not be used after the call.
void kv_graphics_view::region_update(bool fast) {
    MainWindow* w = MainWindow::instance;
    if (!w) return;
    std::unique_ptr<MainWindow::update_images_parameters> params = w->standard_parameters();
    params->region = dirty_region;
    params->highlight_markings = true;
    w->update_images(std::move(params), fast);
}

// Finds the vertex under the press. The right button deletes it, any other selects it. Returns
// true on a hit, so the caller can tell it from a press on free ground. Where vertices overlap,
// the first in list order wins.
bool MainWindow::press_event_helper(QMouseEvent* event) {
    if (view_mode == 4 || polygons.empty() || !view) return false;
    // Vertices are compared where the overlay draws them: in scene units, through the same photo placement.
    const QPointF p = view->mapToScene(kv_graphics_view::rounded(event->localPos()));
    const double m = view->transform().m11();
    // The scale divides the grab radius below; written this way, the test also turns away a NaN.
    if (!(m > 0)) return false;
    const int width = image_input_rotated.width();
    const int height = image_input_rotated.height();
    for (int i = 0; i < int(polygons.size()); ++i) {
        std::vector<float>& points = polygons[std::size_t(i)].points;
        for (int v = 0; 2 * v + 1 < int(points.size()); ++v) {
            const bool selected = i == selected_polygon && v == selected_vertex;
            // The radius is in viewport pixels, so dividing by the zoom keeps the grab area the
            // same size on screen: 10 pixels at m = 2 are 5 scene units. The area is a square, as
            // x and y are tested separately.
            const double reach = (selected ? vertex_grab_radius_selected : vertex_grab_radius) / m;
            const QPointF vertex = view->scene_of_photo(
                QPointF(points[std::size_t(2 * v)] * width, points[std::size_t(2 * v + 1)] * height));
            if (std::abs(vertex.x() - p.x()) >= reach || std::abs(vertex.y() - p.y()) >= reach) continue;
            selected_polygon = i;
            if (event->button() == Qt::RightButton) {
                points.erase(points.begin() + 2 * v, points.begin() + 2 * v + 2);
                const int left = int(points.size() / 2);
                if (left == 0) {
                    // From here on, points refers to a removed element, so the function must
                    // return without touching it or going on with the loop.
                    polygons.erase(polygons.begin() + i);
                    selected_polygon = -1;
                    selected_vertex = -1;
                } else {
                    // Selects the vertex before the deleted one, going round from the first to the
                    // last: deleting vertex 0 of 4 leaves 3 and selects vertex 2.
                    selected_vertex = v > 0 ? v - 1 : left - 1;
                }
                update_images(nullptr, false);
            } else {
                selected_vertex = v;
            }
            return true;
        }
    }
    return false;
}
