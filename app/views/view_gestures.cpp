// The rules of the main view's gestures: the Shrink Mask rectangle drag with its aspect ratio, the rotation and
// alignment angles, and the foreground placement and scaling steps.
#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QGuiApplication>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

namespace {

// A grabbed edge stops this far from the opposite one; this is applied before the ratio rules.
constexpr double min_side = 5.0;

double degrees(double radians) { return radians * 180.0 / M_PI; }

}  // namespace

// Works in three stages: move the grabbed edges to p with the opposite ones fixed, impose the
// aspect ratio, then keep the result within the photo. It touches no view state. At most one
// horizontal and one vertical edge should be grabbed, as shrink_edge_test ensures.
QRectF kv_graphics_view::shrink_drag(QRectF rect, edges grabbed, QPointF p, bool aspect, double numerator,
                                     double denominator, int photo_w, int photo_h) {
    double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double right = x + w, bottom = y + h;
    // With x = 10 and the pointer at 12, the right edge stops at 15, which leaves a width of 5.
    if (grabbed.right) w = std::max(x + min_side, p.x()) - x;
    if (grabbed.left) {
        const double left = std::min(right - min_side, p.x());
        w = right - left;
        x = left;
    }
    if (grabbed.bottom) h = std::max(y + min_side, p.y()) - y;
    if (grabbed.top) {
        const double top = std::min(bottom - min_side, p.y());
        h = bottom - top;
        y = top;
    }
    // A ratio term that is no positive number would divide by 0: the ratio rules then do not apply.
    const bool ratio = numerator > 0 && denominator > 0 && std::isfinite(numerator) && std::isfinite(denominator);
    const int count = int(grabbed.right) + int(grabbed.left) + int(grabbed.top) + int(grabbed.bottom);
    if (aspect && ratio && count == 2) {
        // At a corner the ratio only ever shortens a side, so the result stays inside the dragged
        // rectangle. At 1:1, 200 x 100 becomes 100 x 100; if the left edge is held, x moves by 100
        // so that the right edge stays put.
        const double w2 = h * numerator / denominator;
        if (w2 <= w) {
            if (grabbed.left) x = x + w - w2;
            w = w2;
        } else {
            const double h2 = w * denominator / numerator;
            if (grabbed.top) y = y + h - h2;
            h = h2;
        }
    } else if (aspect && ratio && count == 1) {
        // A single edge starts again from the old rectangle, because the free drag above has
        // already changed it. The grabbed side is limited by the photo and the opposite edge, and
        // the other side follows from the ratio.
        x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
        if (grabbed.right || grabbed.left) {
            if (grabbed.right) {
                w = std::clamp(p.x(), x, double(photo_w)) - x;
            } else {
                const double left = std::clamp(p.x(), 0.0, right);
                w = right - left;
                x = left;
            }
            h = w * denominator / numerator;
            // The height grows downwards and slides up when it passes the photo. With a photo
            // height of 500, y = 300 and a width of 400 at 4:3, the height is 300, the bottom
            // would be at 600, and y becomes 200.
            if (y + h > photo_h) y -= y + h - photo_h;
        } else {
            if (grabbed.bottom) {
                h = std::clamp(p.y(), y, double(photo_h)) - y;
            } else {
                const double top = std::clamp(p.y(), 0.0, bottom);
                h = bottom - top;
                y = top;
            }
            w = h * numerator / denominator;
            if (x + w > photo_w) x -= x + w - photo_w;
        }
    }
    if (ratio) {
        // Width first, then height: 1200 x 1200 at 1:1 in a 1000 x 500 photo becomes 1000 x 1000,
        // then 500 x 500. With the ratio held, the second step cannot push the width past the
        // photo again.
        if (w > photo_w) {
            x = 0;
            w = photo_w;
            h = photo_w * denominator / numerator;
        }
        if (h > photo_h) {
            y = 0;
            h = photo_h;
            w = photo_h * numerator / denominator;
        }
    } else {
        // Inside the photo and at least 5 pixels either way.
        w = std::clamp(w, min_side, std::max(min_side, double(photo_w)));
        // The inner max keeps the bounds in order for a photo smaller than 5 pixels, as std::clamp
        // requires.
        h = std::clamp(h, min_side, std::max(min_side, double(photo_h)));
        // The position comes after the size, because its upper limit depends on the final size.
        x = std::clamp(x, 0.0, std::max(0.0, photo_w - w));
        y = std::clamp(y, 0.0, std::max(0.0, photo_h - h));
    }
    return QRectF(x, y, w, h);
}

// Returns the new absolute dial angle that brings the line through both points onto the nearest
// axis. From (0, 0) to (100, 10) with the dial at 0, the angle is -174.29 - 90, the same direction
// as 95.71; taking off the quarter turn leaves 5.71, and the result is -5.71. With the dial at 10
// it is 4.29. Swapping the points turns the line by 180 degrees and gives the same answer.
float kv_graphics_view::alignment_rotation(QPointF start, QPointF second, float dial_degrees) {
    float a = float(degrees(std::atan2(start.y() - second.y(), start.x() - second.x())));
    a = view_detail::into_circle(a - dial_degrees - 90.0f);
    if (a >= 45 && a < 135)
        a -= 90;
    else if (a >= 135 && a < 225)
        a -= 180;
    else if (a >= 225 && a < 315)
        a -= 270;
    float o = view_detail::into_circle(-a);
    if (o > 180) o -= 360;
    return o;
}

// With x passed before y, the angle counts from straight down, and a clockwise move on screen is
// positive: from (0, -100) to (10, -100) about the centre gives 180 - 174.29 = 5.71.
double kv_graphics_view::rotation_sweep(QPoint last, QPoint now, QPoint centre) {
    const double a1 = degrees(std::atan2(last.x() - centre.x(), last.y() - centre.y()));
    const double a2 = degrees(std::atan2(now.x() - centre.x(), now.y() - centre.y()));
    return a1 - a2;
}

// Truncates, but lets a small move still count as one pixel, so that slow drags at high zoom are
// not lost: 2.7 gives 2, 0.25 gives 1 and 0.05 gives 0.
int kv_graphics_view::placement_step(double s) {
    const int t = int(s);
    if (t != 0) return t;
    if (s > 0.1) return 1;
    if (s < -0.1) return -1;
    return 0;
}

// Uses only part of the wheel factor: 1.2 scales by 1.1, or by 1.005 with Shift. The negated
// comparison also sends a NaN to the lower limit.
float kv_graphics_view::scaled_foreground(float scale, float f, bool shift) {
    const float s = scale * (1.0f + (f - 1.0f) / (shift ? 40.0f : 2.0f));
    if (!(s >= 0.001f)) return 0.001f;
    return std::min(s, 1000.0f);
}

// ---- Foreground placement over a background image ----

void kv_graphics_view::foreground_moved(MainWindow& w) {
    w.settings_changed = true;
    // Must come before the repaints, since painting reads the shown offsets and not the edited
    // ones.
    w.sync_scene_offsets();
    if (w.label_offset_x) w.label_offset_x->setText(QString::number(w.foreground_placement->offset_x));
    if (w.label_offset_y) w.label_offset_y->setText(QString::number(w.foreground_placement->offset_y));
    if (w.external_view) {
        w.external_view->viewport()->update();
        kv::fit_view_to_scene(w.external_view);
    }
    w.update();
}

void kv_graphics_view::placement_drag(QPoint pos) {
    MainWindow* w = MainWindow::instance;
    // Measured from the new position back to the last, hence the subtraction below: 8 pixels to
    // the right at zoom 2 gives a step of -4 and adds 4 to the offset. last_mouse_pos is only read
    // here, so the caller must advance it or the same distance counts again.
    const QPoint d = last_mouse_pos - pos;
    const double m = double(float(transform().m11()));
    if (!(m > 0)) return;
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    const double fine = shift ? 10.0 : 1.0;
    const int sx = placement_step(d.x() / m / fine);
    const int sy = placement_step(d.y() / m / fine);
    // The external scene has its own item, which must get the same steps to stay level with the
    // main one.
    for (scene_image* item : {w->foreground_placement, w->external_scene_image}) {
        if (!item) continue;
        item->offset_x -= sx;
        item->offset_y -= sy;
    }
    foreground_moved(*w);
    w->save_settings();
}

void kv_graphics_view::foreground_wheel(float f) {
    MainWindow* w = MainWindow::instance;
    scene_image* fg = w->foreground_placement;
    const float s = fg->scale;
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    const float s2 = scaled_foreground(s, f, shift);
    w->save_settings();
    // Both pictures must hold pixels, as the widths are used in the division below.
    if (s2 == s || !w->image_background_work.is_valid() || w->image_output.isNull()) return;
    w->settings_changed = true;
    const float k = float(w->image_background_work.width()) / float(w->image_output.width());
    const int w0 = w->image_output.width(), h0 = w->image_output.height();
    // Half the change in size goes into the offset, so the photo grows about its centre. A 1000
    // pixel wide photo on a 2000 pixel background has k = 2; going from scale 1 to 1.1 gives (2000
    // - 2200) / 2 = -100.
    const int dx = (int(w0 * s * k) - int(w0 * s2 * k)) / 2;
    const int dy = (int(h0 * s * k) - int(h0 * s2 * k)) / 2;
    for (scene_image* item : {w->foreground_placement, w->external_scene_image}) {
        if (!item) continue;
        item->scale = s2;
        item->offset_x += dx;
        item->offset_y += dy;
    }
    w->sync_scene_offsets();
    // The dial counts in percent: a scale of 1.1 shows as 110.
    if (w->dial_foreground_scale) w->dial_foreground_scale->set_value(100.0f * s2, true);
    foreground_moved(*w);
}

// ---- Shrink Mask edges ----

bool kv_graphics_view::shrink_edges_allowed() const {
    const MainWindow* w = MainWindow::instance;
    if (!w || !w->cb_shrink_mask || !w->cb_shrink_mask->isChecked()) return false;
    // Over a background image the scene is measured in background pixels and paint draws no shrink
    // rectangle, so there is no edge to grab.
    const bool composite_over_image = background_type == 3 && w->image_background_work.is_valid();
    if (!(w->view_mode == 0 || w->view_mode == 1 || (w->view_mode == 3 && !composite_over_image))) return false;
    for (const QAbstractButton* b :
         {static_cast<QAbstractButton*>(w->b_brush_black), static_cast<QAbstractButton*>(w->b_brush_white),
          static_cast<QAbstractButton*>(w->b_brush_eraser), static_cast<QAbstractButton*>(w->b_polygon_black),
          static_cast<QAbstractButton*>(w->b_polygon_white)})
        if (b && b->isChecked()) return false;
    return true;
}

void kv_graphics_view::set_edge_cursor(bool right, bool left, bool top, bool bottom) {
    // Corners are tested before single edges, as a corner sets two flags. With no flag set the
    // cursor stays as it is.
    if ((top && right) || (bottom && left))
        viewport()->setCursor(Qt::SizeBDiagCursor);
    else if ((top && left) || (bottom && right))
        viewport()->setCursor(Qt::SizeFDiagCursor);
    else if (top || bottom)
        viewport()->setCursor(Qt::SizeVerCursor);
    else if (right || left)
        viewport()->setCursor(Qt::SizeHorCursor);
}

// With no button held it sets the cursor and returns whether an edge is under the pointer. With
// the button held it records the grabbed edge for shrink_edge_drag and returns false. Recorded
// edges are not cleared here, so they must be reset before the next drag.
bool kv_graphics_view::shrink_edge_test(QPoint pos, bool press, bool left_held) {
    MainWindow* w = MainWindow::instance;
    const double m = double(float(transform().m11()));
    if (!(m > 0)) return false;
    // The grab margin is 10 screen pixels at any zoom.
    const double g = 10.0 / m;
    const QRectF r = w->shrink_rect.translated(-QPointF(w->mask_offset));
    const QPointF sq = mapToScene(pos);
    const QPointF q(std::round(sq.x()), std::round(sq.y()));
    if (!r.adjusted(-g, -g, g, g).contains(q) || r.adjusted(g, g, -g, -g).contains(q)) return false;
    // The bands reach past the corners so that a corner lies in two of them. For a 200 x 100
    // rectangle at (100, 100) and zoom 2, the margin is 5, the right band spans x 295 to 305 and
    // the top band y 95 to 105; the point (300, 100) is in both.
    const QRectF right(r.x() + r.width() - g, r.y() - g, 2 * g, r.height() + 2 * g);
    const QRectF left(r.x() - g, r.y() - g, 2 * g, r.height() + 2 * g);
    const QRectF top(r.x() - g, r.y() - g, r.width() + 2 * g, 2 * g);
    const QRectF bottom(r.x() - g, r.y() + r.height() - g, r.width() + 2 * g, 2 * g);
    if (!left_held) {
        // On a rectangle so narrow that the bands overlap, right wins over left and top over
        // bottom, as in the grabbing below.
        const bool in_right = right.contains(q), in_top = top.contains(q);
        const bool in_left = !in_right && left.contains(q), in_bottom = !in_top && bottom.contains(q);
        set_edge_cursor(in_right, in_left, in_top, in_bottom);
        return in_right || in_left || in_top || in_bottom;
    }
    if (press) {
        // A press may take one edge in each direction, which makes a corner drag.
        if (!edge_right && !edge_left) {
            if (right.contains(q))
                edge_right = true;
            else if (left.contains(q))
                edge_left = true;
        }
        if (!edge_top && !edge_bottom) {
            if (top.contains(q))
                edge_top = true;
            else if (bottom.contains(q))
                edge_bottom = true;
        }
    } else if (!edge_right && !edge_left && !edge_top && !edge_bottom) {
        // When the pointer reaches an edge with the button already down, a single edge is taken,
        // never a corner.
        if (right.contains(q))
            edge_right = true;
        else if (left.contains(q))
            edge_left = true;
        else if (top.contains(q))
            edge_top = true;
        else if (bottom.contains(q))
            edge_bottom = true;
    }
    return false;
}

void kv_graphics_view::shrink_edge_drag(QPoint pos) {
    MainWindow* w = MainWindow::instance;
    set_edge_cursor(edge_right, edge_left, edge_top, edge_bottom);
    const int pw = w->image_input_rotated.width(), ph = w->image_input_rotated.height();
    const QPointF s = mapToScene(pos);
    // The pointer is held to the photo's pixels first, so 1200 becomes 999 at a width of 1000; the
    // mask offset then leads to the coordinates shrink_rect is stored in. The max keeps the bounds
    // in order when the width or height is 0.
    const QPointF p(std::clamp(s.x(), 0.0, double(std::max(0, pw - 1))) + w->mask_offset.x(),
                    std::clamp(s.y(), 0.0, double(std::max(0, ph - 1))) + w->mask_offset.y());
    // A missing field or text that is no number gives 0, which shrink_drag takes as no ratio.
    const double n = w->le_aspect_ratio_numerator ? w->le_aspect_ratio_numerator->text().toDouble() : 0.0;
    const double d = w->le_aspect_ratio_denominator ? w->le_aspect_ratio_denominator->text().toDouble() : 0.0;
    const bool aspect = w->cb_aspect_ratio && w->cb_aspect_ratio->isChecked();
    edges grabbed;
    grabbed.right = edge_right;
    grabbed.left = edge_left;
    grabbed.top = edge_top;
    grabbed.bottom = edge_bottom;
    w->shrink_rect = shrink_drag(w->shrink_rect, grabbed, p, aspect, n, d, pw, ph);
    // Both flags are set before update_images, so that this very update sees them.
    w->brush_changed = true;
    w->shrink_rect_from_brush = true;
    w->update_images();
}

// ---- Rotation and alignment (dormant until their mode buttons exist) ----

void kv_graphics_view::rotation_drag(QPoint pos) {
    MainWindow* w = MainWindow::instance;
    if (QGuiApplication::mouseButtons() != Qt::NoButton && w->dial_rotation) {
        const QPoint c(width() / 2, height() / 2);
        const double sweep = rotation_sweep(last_mouse_pos, pos, c);
        // The slider holds thousandths of a degree: 12500 stands for 12.5, to which the sweep
        // since the last position is added.
        w->dial_rotation->set_value(float(w->dial_rotation->QAbstractSlider::value() / 1000.0 + sweep), true);
    }
    viewport()->setCursor(Qt::SizeAllCursor);
}

void kv_graphics_view::alignment_click(QPoint pos) {
    MainWindow* w = MainWindow::instance;
    const QPointF q = mapToScene(pos);
    const QPointF start = w->alignment_start;
    // A start at the origin means that no point is set yet: the first click stores it, the second
    // turns the dial and puts it back to the origin for the next pair.
    if (std::abs(start.x()) <= 1e-12 && std::abs(start.y()) <= 1e-12) {
        w->alignment_start = q;
        return;
    }
    if (!w->dial_rotation) return;
    const float dial = float(w->dial_rotation->QAbstractSlider::value() / 1000.0);
    w->dial_rotation->set_value(alignment_rotation(start, q, dial), true);
    w->alignment_start = QPointF(0, 0);
}
