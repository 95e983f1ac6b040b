/*
 * Runs a pick from start to stop around one sampling step, `hover`. Mouse moves and releases
 * arrive from the event filter on the grabbing widget, while a timer polls the cursor for
 * positions outside that widget; all of them end in `hover`, which grabs a square, averages it,
 * updates the magnifier and emits `hovering`. A release or Return samples once more and emits
 * `picked` from the stored `color` before `stop_pick` undoes the grabs. The filter and the
 * magnifier are made on demand and reused by later picks.
 */
#include "kv/widgets/kit/colorpicker/colorpicker_details.h"

#include <algorithm>
#include <cstdint>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <kv/widgets/kit/colorpicker/colorpicker.h>
#include <kv/widgets/kit/colorpicker/colorpicking_event_filter.h>
#include <kv/widgets/kit/colorpicker/colorpicking_overlay.h>

namespace kv {

// When the picker's parent is not a widget, the cast leaves `widget` null and `start_pick` returns
// without doing anything.
colorpicker_details::colorpicker_details(colorpicker* owner_)
    : QObject(owner_), owner(owner_), widget(qobject_cast<QWidget*>(owner_->parent())), timer(this) {
    cursor_window.resize(1, 1);
    cursor_window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    connect(&timer, &QTimer::timeout, this, &colorpicker_details::poll_cursor);
}

// Neither the filter nor the magnifier has a parent that would delete it, so both are disposed of
// here.
colorpicker_details::~colorpicker_details() {
    if (event_filter) {
        if (widget) {
            widget->removeEventFilter(event_filter);
        }
        delete event_filter;
    }
    if (overlay) {
        overlay->deleteLater();
    }
}

void colorpicker_details::start_pick(int size) {
    if (!widget) {
        return;
    }
    if (!event_filter) {
        event_filter = new colorpicking_event_filter(this);
    }
    // An odd side gives the square a centre pixel: 4 becomes 5, with two pixels on each side of
    // the cursor.
    if (size % 2 == 0) {
        qWarning("%s: Pick size %d is even. Increasing to %d to make it odd.",
                 "void kv::colorpicker_details::start_pick(int)", size, size + 1);
        ++size;
    }
    pick_size = size;
    // Installing a filter that is already installed only moves it to the front, so a second start
    // does not deliver events twice.
    widget->installEventFilter(event_filter);
    widget->grabMouse(Qt::CrossCursor);
    widget->grabKeyboard();
    timer.start(30);
    // The cursor window is not shown: under X11 the pointer grab carries the cross cursor over the whole screen,
    // and a mapped window under the cursor would be captured in the very square being sampled.
    widget->setAttribute(Qt::WA_MouseTracking, true);
    // Recorded before the first sample, so that a timer tick without cursor movement does not
    // report the same spot again.
    last_cursor_pos = QCursor::pos();
    hover(last_cursor_pos);
    running = true;
}

void colorpicker_details::stop_pick() {
    if (widget) {
        widget->removeEventFilter(event_filter);
        widget->releaseMouse();
        widget->releaseKeyboard();
        widget->setAttribute(Qt::WA_MouseTracking, false);
    }
    timer.stop();
    cursor_window.hide();
    running = false;
    if (overlay) {
        overlay->hide();
    }
}

bool colorpicker_details::hover(QPoint p) {
    QPixmap pixmap;
    QWidget* sampled_widget = nullptr;
    if (!sample_widgets) {
        pixmap = grab_screen_square(p);
    } else {
        sampled_widget = QApplication::topLevelAt(p);
        // The magnifier can itself be the window found under the cursor. Another top-level widget
        // containing the point is then looked for, so that the magnifier is not sampled.
        if (sampled_widget && sampled_widget == overlay) {
            sampled_widget = nullptr;
            for (QWidget* candidate : QApplication::topLevelWidgets()) {
                if (candidate != overlay && candidate->rect().contains(candidate->mapFromGlobal(p))) {
                    sampled_widget = candidate;
                    break;
                }
            }
        }
        if (!sampled_widget) {
            return false;
        }
        pixmap = grab_widget_square(sampled_widget, sampled_widget->mapFromGlobal(p));
    }
    const QColor sampled = average_color(pixmap);
    if (!sampled.isValid()) {
        return false;
    }
    // Stored only once the sample is known to be valid; after a failed grab `color` keeps the
    // previous sample.
    color = sampled;
    if (show_overlay && pick_size > 1) {
        if (!overlay) {
            overlay = new colorpicking_overlay;
        }
        overlay->show();
        place_overlay(p, sampled_widget);
        overlay->set_content(pixmap, color);
    } else if (overlay) {
        overlay->hide();
    }
    emit owner->hovering(color);
    return true;
}

// Below and right of the cursor, flipped to the other side where the magnifier would leave the area.
void colorpicker_details::place_overlay(QPoint p, QWidget* sampled_widget) {
    QSize area;
    QPoint at = p;
    if (sampled_widget) {
        at = sampled_widget->mapFromGlobal(p);
        area = sampled_widget->size();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableVirtualSize();
    }
    const int w = overlay->width(), h = overlay->height();
    // Each axis flips on its own. With a 75-pixel magnifier in an area 1920 wide, a cursor at x =
    // 100 puts it at 110; at x = 1900 the right edge would be 1985, so it goes to 1900 - 75 =
    // 1825.
    QPoint target(at.x() + 10 + w > area.width() ? at.x() - w : at.x() + 10,
                  at.y() + 10 + h > area.height() ? at.y() - h : at.y() + 10);
    if (sampled_widget) {
        target = sampled_widget->mapToGlobal(target);
    }
    overlay->move(target);
}

void colorpicker_details::poll_cursor() {
    const QPoint p = QCursor::pos();
    if (p == last_cursor_pos) {
        return;
    }
    // Updated even when the position is inside the widget. A cursor that goes from an outside
    // point into the widget and back to that same point therefore counts as moved and is sampled
    // again.
    last_cursor_pos = p;
    // Inside the widget the mouse-move events already do the sampling.
    if (widget && widget->rect().contains(widget->mapFromGlobal(p))) {
        return;
    }
    hover(p);
    cursor_window.setPosition(p);
}

void colorpicker_details::on_mouse_move(QMouseEvent* event) { hover(event->screenPos().toPoint()); }

void colorpicker_details::on_mouse_release(QMouseEvent* event) {
    // The release position is sampled afresh, and `picked` is emitted only if that succeeds. The
    // pick ends either way, and slots of `picked` run while the grabs are still held.
    if (hover(event->screenPos().toPoint())) {
        emit owner->picked(color);
    }
    stop_pick();
}

void colorpicker_details::on_key_press(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit owner->cancelled();
        stop_pick();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A key event carries no screen position, so the cursor is asked for it.
        if (hover(QCursor::pos())) {
            emit owner->picked(color);
        }
        stop_pick();
    }
    event->accept();
}

QPixmap colorpicker_details::grab_screen_square(QPoint p) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return QPixmap();
    }
    // Integer division gives the pixels on each side: size 5 at x = 100 has half 2 and covers 98
    // to 102.
    const int half = pick_size / 2;
    return screen->grabWindow(0, p.x() - half, p.y() - half, pick_size, pick_size);
}

QPixmap colorpicker_details::grab_widget_square(QWidget* w, QPoint q) const {
    if (pick_size == 1) {
        return w->grab(QRect(q, QSize(1, 1)));
    }
    // The square is moved rather than cut, so it keeps its full size near an edge. With s = 5 in a
    // widget 100 wide, q.x = 1 gives x = -1, moved to 0, and q.x = 99 gives 97, moved to 95.
    const int s = pick_size, half = s / 2;
    int x = q.x() - half, y = q.y() - half;
    // Shift inside; the right and bottom edges win when the widget is smaller than the square.
    x = std::min(std::max(x, 0), w->width() - s);
    y = std::min(std::max(y, 0), w->height() - s);
    return w->grab(QRect(x, y, s, s));
}

QColor colorpicker_details::average_color(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    // The count comes from the image itself, not from `pick_size`; a null pixmap gives 0 and
    // leaves before the divisions below.
    const std::uint64_t n = std::uint64_t(image.width()) * std::uint64_t(image.height());
    if (n == 0) {
        return QColor();
    }
    std::uint64_t red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            red += qRed(c);
            green += qGreen(c);
            blue += qBlue(c);
        }
    }
    QColor average;
    average.setRgb(int(red / n), int(green / n), int(blue / n), 255);
    return average;
}

// For a one-pixel pick only the top left pixel is read, even if the grab holds more; larger picks
// are averaged.
QColor colorpicker_details::color_of(const QPixmap& pixmap) const {
    if (pick_size != 1) {
        return average_color(pixmap);
    }
    const QImage image = pixmap.toImage();
    if (image.width() < 1 || image.height() < 1) {
        return QColor();
    }
    QColor single(image.pixel(0, 0));
    single.setAlpha(255);
    return single;
}

QColor colorpicker_details::color_at_screen_point(QPoint p) const { return color_of(grab_screen_square(p)); }

QColor colorpicker_details::color_at_widget_point(QWidget* w, QPoint q) const {
    return color_of(grab_widget_square(w, q));
}

}  // namespace kv
