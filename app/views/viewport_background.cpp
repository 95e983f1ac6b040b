#include "views/viewport_background.h"

#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

void own_viewport_background(QAbstractScrollArea* area) { area->viewport()->setAttribute(Qt::WA_OpaquePaintEvent); }

void paint_viewport_background(QAbstractScrollArea* area, const QPaintEvent* event) {
    QWidget* viewport = area->viewport();
    QPainter p(viewport);
    p.setClipRegion(event->region());
    if (viewport->autoFillBackground()) {
        p.fillRect(event->rect(), viewport->palette().brush(viewport->backgroundRole()));
        return;
    }
    if (!area->testAttribute(Qt::WA_StyledBackground)) {
        p.fillRect(event->rect(), area->palette().brush(QPalette::Window));
        return;
    }
    // The area's style sheet background (its default one when the sheet gives none), laid out over the area as
    // the area paints it.
    p.translate(-viewport->pos());
    QStyleOption option;
    option.initFrom(area);
    area->style()->drawPrimitive(QStyle::PE_Widget, &option, &p, area);
}
