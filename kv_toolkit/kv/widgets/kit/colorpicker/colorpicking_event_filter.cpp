/*
 * Hands the watched widget's mouse moves, button releases and key presses to the details object
 * and returns true for them, so the widget does not handle them itself. Other events, mouse
 * presses included, go on to the widget.
 */
#include "kv/widgets/kit/colorpicker/colorpicking_event_filter.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <kv/widgets/kit/colorpicker/colorpicker_details.h>

namespace kv {

// Has no parent: the details object that creates the filter also deletes it.
colorpicking_event_filter::colorpicking_event_filter(colorpicker_details* details_)
    : QObject(nullptr), details(details_) {}

bool colorpicking_event_filter::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
            details->on_mouse_move(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            details->on_mouse_release(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::KeyPress:
            details->on_key_press(static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::ShortcutOverride:
            // Accepted, a shortcut override lets the key arrive as a key press instead of firing a shortcut.
            event->accept();
            return false;
        default:
            return false;
    }
}

}  // namespace kv
