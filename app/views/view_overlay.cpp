// The main view's overlay: what the active tool will do, drawn in viewport pixels over the scene, and the
// checkerboard tile behind transparent pictures.
#include <cmath>
#include <functional>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCursor>
#include <QGuiApplication>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QSettings>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>

#include "files/stored_values.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"
#include "views/viewport_background.h"

namespace kv {
// Pulls the chosen ends of a segment inwards along its own direction, so that an outline stops
// short of the circle drawn at a vertex: 7 pixels at a plain end, 11 at a large one. From (0, 0)
// to (100, 0) with both ends cut and large_start set, the result runs from (11, 0) to (93, 0).
const std::function<QLineF(float, float, float, float, bool, bool, bool, bool)> shorten_segment =
    [](float x1, float y1, float x2, float y2, bool large_start, bool large_end, bool cut_start, bool cut_end) {
        // The angle comes from the ends as given, before either is moved, so both cuts follow the
        // same direction. Vertical segments need no special case.
        const float a = std::atan2(y2 - y1, x2 - x1);
        const float c = std::cos(a), s = std::sin(a);
        if (cut_start) {
            const float d = large_start ? 11.0f : 7.0f;
            x1 += c * d;
            y1 += s * d;
        }
        if (cut_end) {
            const float d = large_end ? 11.0f : 7.0f;
            x2 -= c * d;
            y2 -= s * d;
        }
        return QLineF(x1, y1, x2, y2);
    };
}  // namespace kv

namespace {

// Setting a style sheet polishes the label again and repaints it even when the sheet is the same: every paint of the
// view would repaint the label too.
void show_smoothness_style(QWidget* label) {
    const QString style = kv_graphics_view::smoothness_label_style();
    if (label && label->styleSheet() != style) label->setStyleSheet(style);
}

// The light half of the overlay's two-pass lines: a wider dark stroke goes down first and this
// colour on top, so the line shows over bright and dark pictures alike.
const QColor light(240, 240, 240);

// The box starts 15 right of and 8 below u, the text 20 and 10, which leaves 5 pixels of padding
// on the left and 2 on the other sides. The painter is left with no brush and a light pen.
void draw_label(QPainter& p, QPoint u, const QString& text) {
    const QSize size = p.fontMetrics().size(Qt::TextSingleLine, text);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 192));
    p.drawRoundedRect(QRectF(u.x() + 15, u.y() + 8, size.width() + 7, size.height() + 4), 5, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(light, 2));
    p.drawText(QRect(u.x() + 20, u.y() + 10, size.width(), size.height()), Qt::TextSingleLine, text);
}

}  // namespace

// The tile holds two squares each way, the smallest piece that repeats without a seam. With s = 8
// it is 16 by 16: c1 at top left and bottom right, c2 in the other two quarters. A size of zero or
// less gives a null image.
QImage kv_graphics_view::checkerboard(QRgb c1, QRgb c2, int s) {
    if (s <= 0) return QImage();
    QImage tile(2 * s, 2 * s, QImage::Format_ARGB32);
    tile.fill(c1);
    for (int y = 0; y < 2 * s; ++y)
        for (int x = 0; x < 2 * s; ++x)
            if ((y < s && x >= s) || (y >= s && x < s)) tile.setPixel(x, y, c2);
    return tile;
}

// Settings are read only when this runs, so a changed colour or size reaches background_tile
// through another call.
void kv_graphics_view::build_checkerboard() {
    const MainWindow* w = MainWindow::instance;
    const QSettings fallback;
    // Bound by reference because a QSettings cannot be copied; fallback has to outlive s.
    const QSettings& s = w ? w->settings : fallback;
    const QRgb c1 =
        s.value(settings_keys::settings_grid_color_1, settings_keys::settings_grid_color_1_default).toUInt();
    const QRgb c2 =
        s.value(settings_keys::settings_grid_color_2, settings_keys::settings_grid_color_2_default).toUInt();
    // Held to the settings dialog's range: a size the store holds beyond it would build a tile of any size, or none.
    const int size = int(std::lround(stored_values::real(s.value(settings_keys::settings_grid_size),
                                                         settings_keys::settings_grid_size_default, 5, 100)));
    background_tile = checkerboard(c1, c2, size);
}

// The compass direction from v to u: 0 is up and angles grow clockwise. With the x difference
// first, atan2 measures from straight down. A cursor right above v gives 180 and so -360, one to
// the right gives 90 and so -270; on a full circle these are 0 and 90.
QString kv_graphics_view::preview_angle_text(QPoint u, QPoint v) {
    const float a = float(std::atan2(float(u.x() - v.x()), float(u.y() - v.y())) * 180.0 / M_PI);
    return QString::number(double(view_detail::into_circle(-a - 180.0f)), 'f', 2) + QStringLiteral("°");
}

// How far the line from start to the cursor is off the nearest axis, from just above -45 to 45
// degrees. For start (0, 0) and cursor (100, 10) atan2 gives -174.29, less 90 is -264.29, on the
// circle 95.71, folded 5.71, and the result is -5.71. Swapping the two points gives the same
// value, so the line may be drawn from either end.
float kv_graphics_view::alignment_angle(QPointF start, QPointF cursor_scene) {
    float g = float(std::atan2(start.y() - cursor_scene.y(), start.x() - cursor_scene.x()) * 180.0 / M_PI) - 90.0f;
    g = view_detail::into_circle(g);
    if (g >= 45 && g < 135)
        g -= 90;
    else if (g >= 135 && g < 225)
        g -= 180;
    else if (g >= 225 && g < 315)
        g -= 270;
    float k = view_detail::into_circle(-g);
    // Turns the upper half of the circle into negative angles: 354.29 becomes -5.71.
    if (k > 180) k -= 360;
    return k;
}

// Background, scene and overlay are painted in that order, each over the last. The overlay shows
// one thing at a time: alignment mode wins over rotation mode, that over the brush circles, and
// those over the polygons.
void kv_graphics_view::paintEvent(QPaintEvent* event) {
    paint_viewport_background(this, event);
    QGraphicsView::paintEvent(event);
    MainWindow* w = MainWindow::instance;
    if (!w || w->view_mode == 4) {
        if (w) show_smoothness_style(w->label_brush_smoothness);
        return;
    }
    // Opened only after the base class has painted, since Qt allows one active painter on a device
    // at a time.
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // A paint event carries no mouse position, so the cursor is asked for directly. It may lie
    // outside the viewport.
    const QPoint u = viewport()->mapFromGlobal(QCursor::pos());
    // Forty viewport pixels measured in scene units; half of it is the brush's 20-pixel core. At
    // zoom 2 the length is 20 and r is 10.
    double length = mapToScene(QPoint(20, 0)).x() - mapToScene(QPoint(-20, 0)).x();
    const bool over_background = w->view_mode == 3 && background_type == 3;
    const double ratio = w->image_output.width() > 0 && w->image_background_work.width() > 0
                             ? double(w->image_background_work.width()) / w->image_output.width()
                             : 1.0;
    const double scale =
        w->foreground_placement && w->foreground_placement->scale > 0 ? double(w->foreground_placement->scale) : 1.0;
    // Over a background the scene counts background pixels, so the length is brought back to photo
    // pixels, as pen_at does.
    if (over_background) length = length / scale / ratio;
    const int r = int(length / 2);
    const float smoothness = w->le_brush_smoothness ? w->le_brush_smoothness->text().toFloat() : 0.0f;
    const double m = transform().m11();
    show_smoothness_style(w->label_brush_smoothness);

    if (view_detail::checked(w->b_alignment_mode)) {
        const QPointF start = w->alignment_start;
        // A start at the scene's origin counts as not yet set: only a ring at the cursor is drawn
        // then.
        if (std::abs(start.x()) <= 1e-12 && std::abs(start.y()) <= 1e-12) {
            p.setPen(QPen(Qt::black, 6));
            p.drawEllipse(QRect(u - QPoint(20, 20), u + QPoint(19, 19)));
            // The ring turns red once the smoothness exceeds the core's diameter: with r = 10, a
            // smoothness of 25 gives 20 - 25 < 0.
            p.setPen(QPen(2 * r - smoothness < 0 ? QColor(240, 0, 0) : light, 2));
            p.drawEllipse(QRect(u - QPoint(20, 20), u + QPoint(19, 19)));
        } else {
            // The start is kept in scene units, so it stays on the same picture spot when the view
            // scrolls or zooms.
            const QPoint sp = mapFromScene(start);
            for (const auto& [colour, width] : {std::pair<QColor, int>{Qt::black, 6}, {light, 2}}) {
                p.setPen(QPen(colour, width));
                p.drawEllipse(QRect(sp - QPoint(20, 20), sp + QPoint(19, 19)));
                p.drawLine(u, sp);
            }
            const float k = alignment_angle(start, mapToScene(u));
            draw_label(p, u, QString::number(double(k), 'f', 2) + QStringLiteral("°"));
        }
        return;
    }
    if (view_detail::checked(w->b_rotation_mode)) {
        const int vw = width(), vh = height();
        for (const auto& [colour, line_width] : {std::pair<QColor, int>{Qt::black, 4}, {light, 2}}) {
            p.setPen(QPen(colour, line_width));
            for (int i = 1; i <= 9; ++i) {
                // The step is a whole number of pixels and the remainder goes to the last cell: a
                // width of 1005 puts lines at 100 to 900 and leaves 105 after the last.
                p.drawLine(0, i * (vh / 10), vw, i * (vh / 10));
                p.drawLine(i * (vw / 10), 0, i * (vw / 10), vh);
            }
        }
        p.setPen(QPen(Qt::black, 12));
        p.drawLine(u, QPoint(vw / 2, vh / 2));
        p.setPen(QPen(light, 4));
        p.drawLine(u, QPoint(vw / 2, vh / 2));
        return;
    }

    const int tool = w->tool_group ? w->tool_group->checkedId() : -1;
    if (tool >= 0 && tool <= 2) {
        const int vw = viewport()->width(), vh = viewport()->height();
        // Hides the circles unless the cursor is at least 2 pixels inside the viewport; a width of
        // 800 allows x from 2 to 797.
        if (u.x() >= 2 && u.y() >= 2 && u.x() <= vw - 3 && u.y() <= vh - 3) {
            p.setBrush(Qt::NoBrush);
            // The inner ring marks the hard core, the outer one the reach with smoothness added. A
            // smoothness of 10 at m = 2 puts the outer light ring at 20 + 20 = 40 pixels.
            const double outer = m * smoothness;
            p.setPen(QPen(Qt::black, 1));
            p.drawEllipse(QPointF(u), outer + 22, outer + 22);
            p.setPen(QPen(Qt::black, 2));
            p.drawEllipse(QPointF(u), 22.0, 22.0);
            p.setPen(QPen(light, 1));
            p.drawEllipse(QPointF(u), outer + 20, outer + 20);
            p.setPen(QPen(light, 2));
            p.drawEllipse(QPointF(u), 20.0, 20.0);
        }
        // Asks the system for the keys held now; keyboardModifiers() would give the state at the
        // last event, which can be older than this paint.
        const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
        if ((mods & Qt::ShiftModifier) && stroke_point != QPointF(0, 0)) {
            const QPoint v = mapFromScene(stroke_point);
            float a = float(std::atan2(float(u.x() - v.x()), float(u.y() - v.y())) * 180.0 / M_PI);
            QPointF end = u;
            if (mods & Qt::ControlModifier) {
                // Snaps to the nearest 15 degrees, as snapped_15 does for the stroke itself: 37
                // becomes 30. The angle is measured from the y axis, hence sine for x and cosine
                // for y below.
                a = 15.0f * std::round(a / 15.0f);
                const double d = std::hypot(u.x() - v.x(), u.y() - v.y());
                const double rad = double(a) * M_PI / 180.0;
                end = QPointF(std::trunc(v.x() + std::sin(rad) * d), std::trunc(v.y() + std::cos(rad) * d));
            }
            end = mapFromScene(mapToScene(end.toPoint()) + QPointF(0.5, 0.5));
            QPointF start(std::floor(stroke_point.x() + 0.5), std::floor(stroke_point.y() + 0.5));
            if (over_background && w->foreground_placement)
                start = QPointF(std::round(start.x() * ratio * scale + w->foreground_placement->shown_offset_x),
                                std::round(start.y() * ratio * scale + w->foreground_placement->shown_offset_y));
            // Half a unit is added here and to the end above, so the line runs through the middle
            // of pixels, not their corners.
            const QPointF start_view = mapFromScene(start + QPointF(0.5, 0.5));
            p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(start_view, end);
            p.setPen(QPen(light, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(start_view, end);
            draw_label(p, u, preview_angle_text(u, v));
        }
        return;
    }
    if (!view_detail::checked(w->b_polygon_white) && !view_detail::checked(w->b_polygon_black)) return;

    const int pw = w->image_input_rotated.width(), ph = w->image_input_rotated.height();
    p.setBrush(Qt::NoBrush);
    for (int pi = 0; pi < int(w->polygons.size()); ++pi) {
        const std::vector<float>& pts = w->polygons[std::size_t(pi)].points;
        const int n = int(pts.size() / 2);
        // Takes vertex i from fractions of the photo to photo pixels, then to the scene, then to
        // the viewport: 0.25 of an 800-pixel width is photo x 200.
        const auto at = [&](int i) {
            return QPointF(
                mapFromScene(scene_of_photo(QPointF(pts[std::size_t(2 * i)] * pw, pts[std::size_t(2 * i + 1)] * ph))));
        };
        const auto sel = [&](int i) { return pi == w->selected_polygon && i == w->selected_vertex; };
        if (n == 2) {
            const QPointF a = at(0), b = at(1);
            // Two points are opposite corners of a rectangle. The edges run from a round through b
            // and back, cut only at a and b, because the other two corners carry no circle.
            const QLineF edges[] = {kv::shorten_segment(a.x(), a.y(), b.x(), a.y(), sel(0), sel(1), true, false),
                                    kv::shorten_segment(b.x(), a.y(), b.x(), b.y(), sel(0), sel(1), false, true),
                                    kv::shorten_segment(b.x(), b.y(), a.x(), b.y(), sel(1), sel(0), true, false),
                                    kv::shorten_segment(a.x(), b.y(), a.x(), a.y(), sel(1), sel(0), false, true)};
            for (const auto& [colour, line_width] : {std::pair<QColor, int>{QColor(32, 32, 32), 4}, {light, 2}}) {
                p.setPen(QPen(colour, line_width));
                for (const QLineF& e : edges) p.drawLine(e);
            }
        } else if (n >= 3) {
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                const QPointF a = at(i), b = at(j);
                const QLineF e = kv::shorten_segment(a.x(), a.y(), b.x(), b.y(), sel(i), sel(j), true, true);
                // The dotted edge leaves the selected vertex, and it is there that polygon_press
                // inserts the next point.
                const Qt::PenStyle style = sel(i) ? Qt::DotLine : Qt::SolidLine;
                p.setPen(QPen(QBrush(QColor(32, 32, 32)), 4, style));
                p.drawLine(e);
                p.setPen(QPen(QBrush(light), 2, style));
                p.drawLine(e);
            }
        }
        for (int i = 0; i < n; ++i) {
            // The same radii serve as the grab distance in press_event_helper, so what is drawn
            // matches what can be hit.
            const int radius = sel(i) ? w->vertex_grab_radius_selected : w->vertex_grab_radius;
            const QPointF c = at(i);
            p.setPen(QPen(QColor(64, 64, 64), 2));
            p.drawEllipse(QRectF(c - QPointF(radius - 2, radius - 2), QSizeF(2 * (radius - 2), 2 * (radius - 2))));
            p.setPen(QPen(Qt::white, 2));
            p.drawEllipse(QRectF(c - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)));
        }
    }
    (void)event;
}

// The text has to be identical on each call: show_smoothness_style compares it with the label's
// sheet to avoid a repaint.
QString kv_graphics_view::smoothness_label_style() {
    return QStringLiteral(
        "*{color:rgb(150,150,150);}QToolTip{color:rgb(150,150,150);border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
}
