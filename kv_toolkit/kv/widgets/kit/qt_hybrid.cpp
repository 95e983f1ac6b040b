/*
 * Runs the owner's callbacks for painting and mouse events and places child widgets by their
 * rules. Each event handler calls the Qt base handler first and then `dispatch`, which walks the
 * multimap of that event. Children are placed only by `place_children`, which the paint calls;
 * before the first paint the owner has to call it if it needs their geometry.
 */
#include "kv/widgets/kit/qt_hybrid.h"

#include <algorithm>
#include <iostream>

#include <QMouseEvent>
#include <QPainter>
#include <QRect>

namespace tqgui {

namespace {

template <class Entry, class Arg>
void dispatch(const std::multimap<int, Entry>& entries, Arg&& arg) {
    for (const auto& [key, entry] : entries) {
        bool stop = false;
        if (entry.with_stop)
            entry.with_stop(arg, stop);
        else if (entry.with_arg)
            entry.with_arg(arg);
        else if (entry.no_arg)
            entry.no_arg();
        else
            continue;
        if (stop) return;
    }
}

// One axis of a rule: the size, then the position; each sum is formed in float and truncated on its own.
void place_axis(float extent, int offset, float fraction, int min_offset, float min_fraction, int max_offset,
                float max_fraction, int pos_offset, float pos_fraction, float anchor, int& size, int& position) {
    // For extent 200, offset 10, fraction 0.5 and a maximum of 100, the size is 110, lowered to
    // 100; with position fraction 0.5 and anchor -0.5 the position is 100 - 50 = 50. With the
    // default minimum a negative size becomes 0.
    size = int(float(offset) + fraction * extent);
    size = std::max(size, int(float(min_offset) + min_fraction * extent));
    if (max_offset > 0 || max_fraction > 0) size = std::min(size, int(max_fraction * extent + float(max_offset)));
    // Needs the final size, since the anchor shifts by a share of it.
    position = int(float(pos_offset) + pos_fraction * extent) + int(float(size) * anchor);
}

}  // namespace

qt_hybrid::qt_hybrid(QWidget* parent) : QWidget(parent) {}

qt_hybrid::~qt_hybrid() = default;

void qt_hybrid::place_children() {
    const float W = float(width());
    const float H = float(height());
    std::vector<const child_placement*> traced;
    for (const child_placement& c : children) {
        if (!c.widget) continue;
        int w = 0, h = 0, x = 0, y = 0;
        place_axis(W, c.width_offset, c.width_fraction, c.min_width_offset, c.min_width_fraction, c.max_width_offset,
                   c.max_width_fraction, c.x_offset, c.x_fraction, c.anchor_x, w, x);
        place_axis(H, c.height_offset, c.height_fraction, c.min_height_offset, c.min_height_fraction,
                   c.max_height_offset, c.max_height_fraction, c.y_offset, c.y_fraction, c.anchor_y, h, y);
        c.widget->setGeometry(QRect(x, y, w, h));
        // Also needed for resizing: `setGeometry` alone would be held to the size fixed by the
        // previous pass.
        c.widget->setFixedSize(w, h);
        if (c.trace >= 0) traced.push_back(&c);
    }
    // The trace lists where a row of children would sit side by side by their own size hints.
    int sum = 0;
    for (const child_placement* c : traced) {
        // Fractions are left out: two children with x offset 5, width offset 10 and hints 40 and
        // 30 print "5 40" and "60 30".
        sum += c->x_offset;
        const int hint = c->widget->sizeHint().width();
        std::cout << "DEB " << sum << " " << hint << std::endl;
        sum += c->width_offset + hint;
    }
}

void qt_hybrid::mousePressEvent(QMouseEvent* event) {
    // The base handler ignores the event, so it has to run first for a callback's `accept` to
    // last.
    QWidget::mousePressEvent(event);
    dispatch(on_mouse_press, event);
}

void qt_hybrid::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    dispatch(on_mouse_release, event);
}

void qt_hybrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler hands the event to mousePressEvent, so the press callbacks run first.
    QWidget::mouseDoubleClickEvent(event);
    // A full double click thus runs the press callbacks twice, once for its first press and once
    // here.
    dispatch(on_mouse_double_click, event);
}

void qt_hybrid::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    dispatch(on_mouse_move, event);
}

void qt_hybrid::paintEvent(QPaintEvent* event) {
    place_children();
    QWidget::paintEvent(event);
    // All paint callbacks share this painter, so a pen, brush or transform set by one stays in
    // force for the next.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    dispatch(on_paint, painter);
}

}  // namespace tqgui
