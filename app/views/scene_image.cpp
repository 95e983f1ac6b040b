/*
 * Supplies the size and the painting of the picture item, both chosen by the window's view mode
 * and read afresh from the main window at each call. Painting first compares the main view's
 * transform with the remembered one, to keep the navigator's frame current, then draws the picture
 * and, for the main view only, the mask and subject overlays. The remembered transform is shared
 * by all items. Size and painting must agree on the mode rules, so a change to one needs a look at
 * the other.
 */
#include "views/scene_image.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QFont>
#include <QGraphicsView>
#include <QLineF>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScopeGuard>
#include <QTransform>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_navigation.h"

namespace {

QRectF size_rect(int w, int h) {
    if (w <= 0 || h <= 0) return QRectF(0, 0, 1, 1);
    return QRectF(0, 0, w, h);
}

QRectF photo_rect(const MainWindow* w) {
    if (!w->image_input_rotated.is_valid()) return QRectF(0, 0, 1, 1);
    return size_rect(w->image_input_rotated.width(), w->image_input_rotated.height());
}

// Background type 3 is the image background; without a main view the answer is no.
bool background_image_shown(const MainWindow* w) { return w->view && w->view->background_type == 3; }

// The viewport transform of the main view at the previous paint of any item.
QTransform& remembered_viewport_transform() {
    static QTransform t;
    return t;
}
// A separate flag is needed because a fresh QTransform is the identity, which is also a valid view
// transform.
bool& transform_remembered() {
    static bool b = false;
    return b;
}

// Draws one arrow towards each extreme point, held in the order left, right, top, bottom. Lengths
// are divided by the zoom m to keep their screen size: at m = 2 the 40 pixel shaft is 20 scene
// units. The 0.5 aims at the pixel's middle, and the extra 1 on the right and bottom starts from
// the pixel's far edge: xR = 99 at m = 2 puts the tip at 100.5 and the shaft's end at 120.
void draw_arrows(QPainter* p, const MainWindow* w, double m) {
    const auto& e = w->subject_extreme_points;
    const double xL = e[0].x(), yL = e[0].y(), xR = e[1].x(), yR = e[1].y();
    const double xT = e[2].x(), yT = e[2].y(), xB = e[3].x(), yB = e[3].y();
    auto arrow = [p](QPointF tip, QPointF shaft, QPointF b1, QPointF b2) {
        p->drawLine(QLineF(shaft, tip));
        p->drawLine(QLineF(b1, tip));
        p->drawLine(QLineF(b2, tip));
    };
    arrow({xL - 1 / m, yL + 0.5}, {xL - 40 / m, yL + 0.5}, {xL - 20 / m, yL + 0.5 - 15 / m},
          {xL - 20 / m, yL + 0.5 + 15 / m});
    arrow({xR + 1 + 1 / m, yR + 0.5}, {xR + 1 + 40 / m, yR + 0.5}, {xR + 1 + 20 / m, yR + 0.5 - 15 / m},
          {xR + 1 + 20 / m, yR + 0.5 + 15 / m});
    arrow({xT + 0.5, yT - 1 / m}, {xT + 0.5, yT - 40 / m}, {xT + 0.5 - 15 / m, yT - 20 / m},
          {xT + 0.5 + 15 / m, yT - 20 / m});
    arrow({xB + 0.5, yB + 1 + 1 / m}, {xB + 0.5, yB + 1 + 40 / m}, {xB + 0.5 - 15 / m, yB + 1 + 20 / m},
          {xB + 0.5 + 15 / m, yB + 1 + 20 / m});
}

void draw_shrink_rect(QPainter* p, const MainWindow* w, double m) {
    if (!w->cb_shrink_mask || !w->cb_shrink_mask->isChecked()) return;
    // The width is cut to a whole number: 4 at m = 0.5, but 0 at m = 4, which Qt draws as a
    // one-pixel line at any zoom.
    p->setPen(QPen(QColor(255, 0, 0, 128), int(2 / m)));
    p->setBrush(Qt::NoBrush);
    // The rectangle is stored with the mask offset included, so the offset comes off to reach
    // scene coordinates.
    p->drawRect(w->shrink_rect.translated(-w->mask_offset.x(), -w->mask_offset.y()));
}

bool subject_box_on(const MainWindow* w) { return w->b_subject_box && w->b_subject_box->isChecked(); }

}  // namespace

// The target is always the whole background, so position and magnification lie entirely in this
// source rectangle. For a 1000 x 500 photo on a 2000 x 2000 background at scale 1 and offset (200,
// 100), the ratio is 2 and the result is (-100, -50, 1000 x 1000): the photo's corner lands at
// (200, 100). Parts outside the photo draw nothing. The negated scale test also turns away a NaN.
QRect scene_image::composite_source(float scale, int shown_x, int shown_y, int pw, int ph, int bw, int bh) {
    if (pw <= 0 || ph <= 0 || bw <= 0 || bh <= 0 || !(scale > 0)) return QRect();
    const float ratio = float(bw) / float(pw);
    const int x = int(float(-shown_x) / ratio / scale);
    const int y = int(float(-shown_y) / ratio / scale);
    const int sw = int(float(pw) / scale);
    const int sh = int(float(ph) / scale * (float(pw) / float(ph)) / (float(bw) / float(bh)));
    return QRect(x, y, sw, sh);
}

QRectF scene_image::boundingRect() const {
    const MainWindow* w = MainWindow::instance;
    if (!w) return QRectF(0, 0, 1, 1);
    switch (w->view_mode) {
        case 2:
            if (!w->image_background_work.is_valid()) return QRectF(-80, -40, 160, 80);
            return size_rect(w->image_background_work.width(), w->image_background_work.height());
        case 3:
            if (w->image_background_work.is_valid() && background_image_shown(w))
                return size_rect(w->image_background_work.width(), w->image_background_work.height());
            return photo_rect(w);
        case 4:
            // While a drag's quick picture is shown, its frame counts, the same one that paint
            // clips to.
            if (w->drag_preview.shown)
                return size_rect(w->drag_preview.composed.width(), w->drag_preview.composed.height());
            if (w->image_output_composed.isNull()) return QRectF(0, 0, 1, 1);
            return size_rect(w->image_output_composed.width(), w->image_output_composed.height());
        default:
            return photo_rect(w);
    }
}

void scene_image::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget* widget) {
    MainWindow* w = MainWindow::instance;
    if (!w || !w->view) return;
    ++w->painting_depth;
    // Counts down on every way out, including the early returns below.
    struct depth_guard {
        MainWindow* w;
        ~depth_guard() { --w->painting_depth; }
    } guard{w};

    p->setRenderHint(QPainter::Antialiasing, true);
    const QTransform current = w->view->viewportTransform();
    if (!transform_remembered()) {
        remembered_viewport_transform() = current;
        transform_remembered() = true;
    }
    // The navigator's frame depends on this transform. The new value is stored straight away, so
    // the repaint asked for here finds no difference and does not ask again.
    if (remembered_viewport_transform() != current && w->navigation_view) w->navigation_view->viewport()->update();
    remembered_viewport_transform() = current;

    // This is the main view's zoom whichever view is painting; the overlays that use it are drawn
    // in the main view only. Zero, negative or NaN becomes 1, since it is used as a divisor.
    double m = w->view->transform().m11();
    if (!(m > 0)) m = 1;
    // Qt passes the viewport being painted, whose parent is the view, or null when no widget is
    // involved.
    const bool main = widget && widget->parentWidget() == w->view;
    // What the main view shows with the photo in place is painted once this returns, also when there is no picture.
    const auto shown = qScopeGuard([&] {
        // Scope objects end in reverse order, so this call runs while painting_depth is still
        // raised.
        if (main) w->main_view_painted(w->view_mode == 4);
    });
    const QImage& picture = color_managed ? static_cast<const QImage&>(w->image_output_external)
                                          : static_cast<const QImage&>(w->image_output);
    const QImage& background = color_managed ? static_cast<const QImage&>(w->image_background_external)
                                             : static_cast<const QImage&>(w->image_background_blurred);

    // The shrink rectangle does not depend on the subject box button. With arrows the box is drawn
    // as stored and only when a subject was found; without them it is shifted by the mask offset.
    auto photo_overlays = [&](bool fractional_box, bool with_arrows, bool round_caps) {
        if (!main) return;
        draw_shrink_rect(p, w, m);
        if (!subject_box_on(w)) return;
        // An x of -1 in the fourth point stands for no subject.
        const bool found = w->subject_extreme_points[3].x() != -1;
        if (with_arrows) {
            if (!found || !w->image_input_rotated.is_valid()) return;
            QPen pen(QColor(0, 255, 255, 128));
            // A fractional width stays 2 pixels on screen at high zoom: at m = 8 it is 0.25, where
            // the whole-number form gives 0.
            if (fractional_box)
                pen.setWidthF(2 / m);
            else
                pen.setWidth(int(2 / m));
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawRect(w->subject_bounding_box);
            if (round_caps) {
                pen.setWidthF(2 / m);
                pen.setCapStyle(Qt::RoundCap);
            }
            p->setPen(pen);
            draw_arrows(p, w, m);
        } else {
            p->setPen(QPen(QColor(0, 255, 255, 128), int(2 / m)));
            p->setBrush(Qt::NoBrush);
            p->drawRect(w->subject_bounding_box.translated(-w->mask_offset));
        }
    };

    switch (w->view_mode) {
        case 0:
            if (picture.isNull()) return;
            p->drawImage(QPointF(0, 0), picture);
            photo_overlays(false, false, false);
            break;
        case 1:
            if (picture.isNull()) return;
            p->drawImage(QPointF(0, 0), picture);
            photo_overlays(true, true, true);
            break;
        case 2:
            if (!background.isNull()) {
                p->drawImage(QPointF(0, 0), background);
            } else {
                // This happens in the middle of a paint, with painting_depth already raised.
                w->set_zoom(100);
                p->save();
                if (!main && widget) {
                    // The other views fit the scene to their frame: the box keeps its screen size there, smaller
                    // only where the frame is, so that it stays readable and whole.
                    const double s = std::hypot(p->worldTransform().m11(), p->worldTransform().m12());
                    // Leaves 4 pixels free on each side. A 400 x 100 widget gives the smallest of
                    // 1, 1.96 and 0.92, so the 200 x 100 box appears as 184 x 92. Dividing by s
                    // cancels the view's own scale, and hypot measures that scale correctly under
                    // rotation too.
                    const double fit = std::min({1.0, (widget->width() - 8) / 200.0, (widget->height() - 8) / 100.0});
                    if (s > 0 && fit > 0) p->scale(fit / s, fit / s);
                }
                QRadialGradient gradient(QPointF(0, 0), 100);
                gradient.setColorAt(0, QColor(30, 30, 30));
                gradient.setColorAt(1, QColor(60, 60, 60));
                p->setBrush(gradient);
                p->setPen(QPen(QColor(140, 140, 140), 2));
                QFont font = p->font();
                font.setPointSize(18);
                p->setFont(font);
                p->drawRoundedRect(QRectF(-100, -50, 200, 100), 20, 20, Qt::AbsoluteSize);
                p->setPen(QColor(240, 240, 240));
                p->drawText(QRectF(-100, -50, 200, 100), Qt::AlignCenter, QObject::tr("No background\nimage loaded."));
                p->restore();
            }
            break;
        case 3:
            if (background_image_shown(w) && !background.isNull()) {
                p->drawImage(QPointF(0, 0), background);
                // Without a photo picture only the background shows: the placement divides by its size.
                const QRect source = composite_source(scale, shown_offset_x, shown_offset_y, picture.width(),
                                                      picture.height(), background.width(), background.height());
                if (!picture.isNull() && !source.isEmpty())
                    p->drawImage(QRectF(0, 0, background.width(), background.height()), picture, source);
            } else {
                if (picture.isNull()) return;
                p->drawImage(QPointF(0, 0), picture);
                photo_overlays(false, true, false);
            }
            break;
        case 4: {
            const keying_pipeline::output_preview& quick = w->drag_preview;
            const QImage& composed = w->image_output_composed;
            if (!quick.shown) {
                if (!composed.isNull()) p->drawImage(QPointF(0, 0), composed);
                break;
            }
            // A drag's quick picture over what it covers; the last composed picture around it while it has the
            // same frame.
            const QRect frame(QPoint(0, 0), quick.composed);
            // The composed picture is skipped when the quick one covers the whole frame, and when
            // its size differs, as it would then not line up.
            if (!composed.isNull() && composed.size() == quick.composed && !quick.area.contains(frame))
                p->drawImage(QPointF(0, 0), composed);
            p->save();
            // The quick area may reach past the frame; intersecting keeps whatever clip the view
            // has already set.
            p->setClipRect(frame, Qt::IntersectClip);
            p->drawImage(QRectF(quick.area), static_cast<const QImage&>(quick.picture));
            p->restore();
            break;
        }
        default:
            break;
    }
}
