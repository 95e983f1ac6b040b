/*
 * Keeps a second view on a picture scene and fits the whole scene into it shortly after
 * construction and again on every resize. A wheel turn zooms about the pointer within the main
 * view's lower limit, or, with Alt held and the brush tool on, changes the pen smoothness instead.
 * Backgrounds and zoom limits come from the main view, so both windows follow the same rules. The
 * two free functions do the fitting and work on any view.
 */
#include "views/kv_graphics_view_external.h"

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QWheelEvent>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"

namespace kv {

void fit_view_to_scene(QGraphicsView* view) {
    QGraphicsScene* scene = view->scene();
    if (!scene) return;
    const QRectF items = scene->itemsBoundingRect();
    view->setSceneRect(items);
    view->fitInView(items, Qt::KeepAspectRatio);
    const QList<QGraphicsView*> views = scene->views();
    // The first view in the scene's list sets the look; the test keeps that view from copying its
    // own sheet.
    if (!views.isEmpty() && views.first() != view) view->setStyleSheet(views.first()->styleSheet());
}

void fit_view_to_items(QGraphicsView* view) {
    if (!view->scene()) return;
    view->fitInView(view->scene()->itemsBoundingRect(), Qt::KeepAspectRatio);
}

}  // namespace kv

// main must be valid even when a scene is given, because background painting and the zoom limits
// read it through main_view for as long as this view lives.
kv_graphics_view_external::kv_graphics_view_external(kv_graphics_view* main, QWidget* parent, QGraphicsScene* scene)
    : QGraphicsView(scene ? scene : main->scene(), parent), main_view(main) {
    resize(800, 600);
    setFocusPolicy(Qt::WheelFocus);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The first fit waits until the window is laid out.
    QTimer::singleShot(1, this, [this] { kv::fit_view_to_scene(this); });
}

void kv_graphics_view_external::resizeEvent(QResizeEvent* event) {
    // Refitting replaces the transform, so a wheel zoom lasts only until the next resize.
    kv::fit_view_to_scene(this);
    QGraphicsView::resizeEvent(event);
}

void kv_graphics_view_external::moveEvent(QMoveEvent* event) {
    QGraphicsView::moveEvent(event);
    emit moved(this);
}

void kv_graphics_view_external::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    if (sceneRect().width() < 2 || !scene()) return;
    // Type 3 and unknown types leave the view's own background colour.
    if (main_view->background_type <= 2)
        main_view->paint_background(painter, scene()->itemsBoundingRect().intersected(rect));
}

void kv_graphics_view_external::paintEvent(QPaintEvent* event) { QGraphicsView::paintEvent(event); }

void kv_graphics_view_external::wheelEvent(QWheelEvent* event) {
    setFocus(Qt::OtherFocusReason);
    const QPoint e = kv_graphics_view::rounded(event->position());
    const QPointF p = mapToScene(e);
    const int speed = kv_graphics_view::wheel_speed();
    // The window system turns an Alt-held wheel into a horizontal one.
    if ((event->modifiers() & Qt::AltModifier) && kv_graphics_view::brush_tool_checked()) {
        const QPoint a = event->angleDelta();
        // Softer pen for a notch away from the user, harder for one towards: the main view's Shift + wheel step.
        const float f = kv_graphics_view::wheel_factor(a.y() != 0 ? a.y() : a.x(), speed);
        kv_graphics_view::step_smoothness((f - 1) * 100);
        viewport()->update();
        return;
    }
    const float f = kv_graphics_view::wheel_factor(event->angleDelta().y(), speed);
    scale(f, f);
    const QPoint pv = mapFromScene(p);
    // Keeps the scene point under the pointer in place. With a width of 800, a pointer at 200 and
    // that point moved to 0 by the zoom, x is 400 + 0 - 200 = 200; centring on what lies at 200
    // shifts everything 200 to the right, as far as the scroll range allows.
    int x = width() / 2 + pv.x() - e.x();
    int y = height() / 2 + pv.y() - e.y();
    if (horizontalScrollBar()->isVisible()) y -= 5;
    if (verticalScrollBar()->isVisible()) x -= 5;
    centerOn(mapToScene(QPoint(x, y)));

    // The limits are checked after the zoom and replace only the two scale terms: 120 becomes 100,
    // while the other terms stay.
    QTransform t = transform();
    const double m = t.m11();
    const double lower = main_view->zoom_lower_limit();
    if (m < 0)
        setTransform(QTransform());
    else if (m < lower)
        setTransform(QTransform(lower, t.m12(), t.m13(), t.m21(), lower, t.m23(), t.m31(), t.m32(), t.m33()));
    else if (m > 100)
        setTransform(QTransform(100, t.m12(), t.m13(), t.m21(), 100, t.m23(), t.m31(), t.m32(), t.m33()));
}
