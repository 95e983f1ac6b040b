#include "views/kv_graphics_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/fader/fader.h>

#include "files/stored_values.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/viewport_background.h"

namespace {

using view_detail::checked;

int checked_tool(const MainWindow* w) { return w && w->tool_group ? w->tool_group->checkedId() : -1; }

bool brush_tool(int id) { return id >= 0 && id <= 2; }
bool polygon_tool(int id) { return id == 3 || id == 4; }

double longer_side(int w, int h) { return double(std::max(w, h)); }

}  // namespace

kv_graphics_view::kv_graphics_view(QGraphicsScene* scene) : QGraphicsView(scene) {
    build_checkerboard();
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    own_viewport_background(this);
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this] { space_held = true; });
}

kv_graphics_view::~kv_graphics_view() = default;

QPoint kv_graphics_view::rounded(const QPointF& p) {
    return QPoint(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5)));
}

int kv_graphics_view::wheel_speed() {
    const MainWindow* w = MainWindow::instance;
    if (!w) return settings_keys::settings_mouse_wheel_speed_default;
    // No upper bound of its own: the factor's rule turns a step beyond x10 into x1.2.
    return stored_values::whole(w->settings.value(settings_keys::settings_mouse_wheel_speed),
                                settings_keys::settings_mouse_wheel_speed_default, 1, std::numeric_limits<int>::max());
}

float kv_graphics_view::wheel_factor(int delta, int speed) {
    const double f = double(delta) / 600.0 * double(speed) / 100.0 + 1.0;
    float factor = float(f);
    if (factor > 10)
        factor = 1.2f;
    else if (factor < 0.1f)
        factor = 0.8f;
    return factor;
}

double kv_graphics_view::zoom_lower_limit() const {
    const MainWindow* w = MainWindow::instance;
    if (!w || !w->image_input_rotated.is_valid()) return 0.001;
    double n = 0;
    if (w->view_mode == 2) {
        if (w->image_background.is_valid()) n = longer_side(w->image_background.width(), w->image_background.height());
    } else if (w->image_background.is_valid() && w->view_mode == 3 && background_type == 3) {
        n = std::max(longer_side(w->image_background.width(), w->image_background.height()),
                     longer_side(w->image_input_rotated.width(), w->image_input_rotated.height()));
    } else if (w->view_mode == 4 && !w->image_output_composed.isNull()) {
        n = longer_side(w->image_output_composed.width(), w->image_output_composed.height());
    } else {
        n = longer_side(w->image_input_rotated.width(), w->image_input_rotated.height());
    }
    // An image without pixels decides nothing: the limit stays finite and positive.
    return n > 0 ? 100.0 / n : 0.001;
}

void kv_graphics_view::clamp_zoom() {
    QTransform t = transform();
    const double m = t.m11();
    const double lower = zoom_lower_limit();
    if (m < 0) {
        setTransform(QTransform());
    } else if (m < lower) {
        setTransform(QTransform(lower, t.m12(), t.m13(), t.m21(), lower, t.m23(), t.m31(), t.m32(), t.m33()));
    } else if (m > 100) {
        setTransform(QTransform(100, t.m12(), t.m13(), t.m21(), 100, t.m23(), t.m31(), t.m32(), t.m33()));
    }
}

void kv_graphics_view::center_on_view_point(int x, int y) {
    if (verticalScrollBar()->isVisible()) x -= 5;
    if (horizontalScrollBar()->isVisible()) y -= 5;
    centerOn(mapToScene(QPoint(x, y)));
}

void kv_graphics_view::pan_by(QPoint d) { center_on_view_point(width() / 2 + d.x(), height() / 2 + d.y()); }

void kv_graphics_view::wheelEvent(QWheelEvent* event) {
    const bool right = event->buttons() & Qt::RightButton;
    // Turned with the right button of a press whose photo was replaced still held: it scales nothing on the photo
    // shown now, nor zooms.
    if (right && (ended_presses_ & Qt::RightButton)) return;
    setFocus(Qt::OtherFocusReason);
    MainWindow* w = MainWindow::instance;
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    const QPoint p0 = rounded(event->position());
    const QPointF q = mapToScene(p0);
    const int speed = wheel_speed();
    const float f = wheel_factor(event->angleDelta().y(), speed);
    if ((right || ctrl) && w && w->view_mode == 3 && background_type == 3) {
        foreground_wheel(f);
        return;
    }

    if (w && brush_tool(checked_tool(w)) && (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)) {
        step_smoothness((f - 1) * 100);
        viewport()->update();
        return;
    }

    scale(f, f);
    const QPoint v = mapFromScene(q);
    center_on_view_point(width() / 2 + v.x() - p0.x(), height() / 2 + v.y() - p0.y());
    clamp_zoom();
    if (zoom_changed) zoom_changed();
}

void kv_graphics_view::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) space_held = true;
    QGraphicsView::keyPressEvent(event);
    viewport()->update();
}

void kv_graphics_view::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) space_held = false;
    QGraphicsView::keyReleaseEvent(event);
    viewport()->update();
}

void kv_graphics_view::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::OtherFocusReason);
    held_presses_ |= event->button();
    ended_presses_ &= ~Qt::MouseButtons(event->button());
    last_mouse_pos = rounded(event->localPos());
    ctrl_at_press = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    MainWindow* w = MainWindow::instance;
    // A press made on the photo being left while the next one was read comes in only once that one is shown: it
    // belongs to the photo the user saw, whose planes are gone, and ends at once, the rest of it with it.
    if (w && !w->photo_changes.input_made_on_photo_shown(QStringLiteral("a press on the main view"))) {
        ended_presses_ |= event->button();
        edge_right = edge_left = edge_top = edge_bottom = false;
        return;
    }
    if (w && w->press_event_helper(event)) return;
    if (w) {
        polygon_press(event);
        brush_press(event);
    }
    QGraphicsView::mousePressEvent(event);
    if (stroke_dirty) region_update(false);
    const bool left_held = event->buttons() & Qt::LeftButton;
    if (w && !tool_engaged && !ctrl_at_press && shrink_edges_allowed())
        shrink_edge_test(last_mouse_pos, true, left_held);
    if (!left_held || !(w && checked(w->cb_shrink_mask))) edge_right = edge_left = edge_top = edge_bottom = false;
}

void kv_graphics_view::mouseMoveEvent(QMouseEvent* event) {
    viewport()->update();
    const QPoint pos = rounded(event->localPos());
    struct store_position {
        kv_graphics_view* v;
        QPoint p;
        ~store_position() { v->last_mouse_pos = p; }
    } scope_exit{this, pos};

    const Qt::MouseButtons buttons = event->buttons();
    held_presses_ &= buttons;
    ended_presses_ &= buttons;
    // The rest of a left press whose photo was replaced: it neither paints nor drags on the photo shown now.
    if (ended_presses_ & Qt::LeftButton) return;
    MainWindow* w = MainWindow::instance;
    tool_engaged = false;
    const int tool = checked_tool(w);
    const bool rotation = w && checked(w->b_rotation_mode);
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    const bool alt = buttons != Qt::NoButton && (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    bool cursor_set = false;
    if (rotation && (buttons & Qt::LeftButton) && w->view_mode != 4) {
        rotation_drag(pos);
        cursor_set = true;
    } else if (w && brush_tool(tool) && w->view_mode != 4 && alt) {
        smoothness_drag(pos);
    } else if (w) {
        vertex_drag(pos);
    }
    if (polygon_tool(tool) && w && w->view_mode != 4) cursor_set = true;

    const bool left = buttons & Qt::LeftButton;
    if (w && !rotation && !tool_engaged && !ctrl && shrink_edges_allowed() && shrink_edge_test(pos, false, left))
        cursor_set = true;
    const bool edge = edge_right || edge_left || edge_top || edge_bottom;
    if (edge) {
        shrink_edge_drag(pos);
        QGraphicsView::mouseMoveEvent(event);
        if (stroke_dirty) region_update(true);
        viewport()->update();
        return;
    }
    // A right press whose photo was replaced moves nothing on the photo shown now.
    const bool right = (buttons & Qt::RightButton) && !(ended_presses_ & Qt::RightButton);
    if (w && !edge && !rotation && (right || (ctrl && left)) && w->view_mode == 3 && background_type == 3) {
        placement_drag(pos);
        return;
    }
    const bool pan = (!brush_tool(tool) && !polygon_tool(tool) && !rotation && left) || (buttons & Qt::MiddleButton) ||
                     (space_held && left);
    if (pan) {
        pan_by(last_mouse_pos - pos);
        viewport()->setCursor(Qt::ClosedHandCursor);
        cursor_set = true;
    } else if (w && !space_held && left && !ctrl && !rotation && w->view_mode != 4 &&
               (checked(w->b_brush_black) || checked(w->b_brush_white) || checked(w->b_brush_eraser))) {
        brush_segment(pos);
    }
    if (!cursor_set) viewport()->setCursor(space_held ? Qt::OpenHandCursor : Qt::ArrowCursor);

    QGraphicsView::mouseMoveEvent(event);
    if (stroke_dirty) region_update(true);
    viewport()->update();
}

void kv_graphics_view::mouseReleaseEvent(QMouseEvent* event) {
    MainWindow* w = MainWindow::instance;
    // The release of a left press that ended with its photo: that press has had its release.
    const bool ended = event->button() == Qt::LeftButton && (ended_presses_ & Qt::LeftButton);
    held_presses_ &= ~Qt::MouseButtons(event->button());
    ended_presses_ &= ~Qt::MouseButtons(event->button());
    if (w && !ended && checked(w->b_alignment_mode) && event->button() == Qt::LeftButton && w->view_mode != 4)
        alignment_click(rounded(event->localPos()));
    if (stroke_dirty && !ended) {
        stroke_dirty = false;
        if (w) w->update_images(nullptr, false);
    }
    QGraphicsView::mouseReleaseEvent(event);
    viewport()->update();
    edge_right = edge_left = edge_top = edge_bottom = false;
}

void kv_graphics_view::end_press() {
    MainWindow* w = MainWindow::instance;
    // A held press (a stroke, a vertex or Shrink Mask edge drag, a turn, a pan, a right-button placement drag)
    // belongs to the photo it began on: the rest of it does nothing on the photo shown next.
    ended_presses_ |= held_presses_;
    edge_right = edge_left = edge_top = edge_bottom = false;
    if (!stroke_dirty) return;
    // What the release does: the whole photo follows the markings as they stand.
    stroke_dirty = false;
    if (w) w->update_images(nullptr, false);
    viewport()->update();
}

void kv_graphics_view::paint_background(QPainter* p, const QRectF& rect) const {
    switch (background_type) {
        case 1:
            p->fillRect(rect, Qt::white);
            break;
        case 2:
            p->fillRect(rect, Qt::black);
            break;
        default:
            if (!background_tile.isNull()) {
                p->save();
                // The tile keeps its screen size at every zoom.
                const QTransform t = p->worldTransform();
                p->resetTransform();
                const QRectF device = t.mapRect(rect);
                if (tile_key_ != background_tile.cacheKey()) {
                    tile_pixmap_ = QPixmap::fromImage(background_tile);
                    tile_key_ = background_tile.cacheKey();
                }
                p->drawTiledPixmap(device, tile_pixmap_);
                p->restore();
            }
            break;
    }
}

void kv_graphics_view::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    // An empty view's scene is a single point: at the zoom that fits it, one tile would fill the view.
    if (!scene() || sceneRect().width() < 2) return;
    const QRectF items = scene()->itemsBoundingRect().intersected(rect);
    if (items.isEmpty()) return;
    paint_background(painter, items);
}
