/*
 * Shows the main view's scene in small, with a frame around the part the main view displays.
 * Pressing or dragging maps the pointer to the scene and centres the main view there. Painting
 * goes from back to front: viewport background, main view's background, scene items, then the
 * frame.
 */
#include "views/kv_graphics_view_navigation.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include "views/kv_graphics_view.h"
#include "views/viewport_background.h"

kv_graphics_view_navigation::kv_graphics_view_navigation(kv_graphics_view* main)
    : QGraphicsView(main->scene()), main_view(main) {
    setStyleSheet(QStringLiteral("background-color:rgb(0,0,0);"));
    own_viewport_background(this);
    main->navigation = this;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void kv_graphics_view_navigation::centre_main_view(const QPointF& position) {
    main_view->centerOn(mapToScene(kv_graphics_view::rounded(position)));
}

void kv_graphics_view_navigation::mousePressEvent(QMouseEvent* event) {
    QGraphicsView::mousePressEvent(event);
    centre_main_view(event->localPos());
}

void kv_graphics_view_navigation::mouseMoveEvent(QMouseEvent* event) {
    QGraphicsView::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) centre_main_view(event->localPos());
}

void kv_graphics_view_navigation::paintEvent(QPaintEvent* event) {
    paint_viewport_background(this, event);
    if (sceneRect().width() >= 2 && scene()) {
        // This painter must end with its block, before the base class opens its own on the same
        // viewport.
        QPainter p(viewport());
        p.setTransform(viewportTransform());
        main_view->paint_background(&p, scene()->itemsBoundingRect());
    }
    QGraphicsView::paintEvent(event);

    // Slightly inset from the main view's edges: 800 x 600 gives the corners (2, 2) and (791,
    // 581).
    const QPolygonF visible =
        main_view->mapToScene(QRect(QPoint(2, 2), QPoint(main_view->width() - 9, main_view->height() - 19)));
    const QRect r = mapFromScene(visible.boundingRect()).boundingRect();
    QPainter p(viewport());
    p.setPen(QPen(QColor(0, 0, 0, 150), 2));
    p.drawRect(r);
    p.setPen(QPen(QColor(255, 255, 255, 150), 2));
    // The white ring lies just outside the black one, so the frame stands out on dark and light
    // pictures.
    p.drawRect(r.adjusted(-2, -2, 2, 2));
}
