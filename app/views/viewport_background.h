// The background of a graphics view's viewport, painted by the view itself.
#pragma once

class QAbstractScrollArea;
class QPaintEvent;

/// Marks the area's viewport as painting every pixel of its paint events, so that a repaint of the picture does
/// not first repaint the window's widgets beneath it; `paint_viewport_background` then gives it its background.
void own_viewport_background(QAbstractScrollArea* area);

/// Paints what the window would have painted beneath the viewport's content for the event: the palette fill
/// of an auto-filled viewport, else the background that a styled area draws behind its viewport, else the
/// window's colour.
void paint_viewport_background(QAbstractScrollArea* area, const QPaintEvent* event);
