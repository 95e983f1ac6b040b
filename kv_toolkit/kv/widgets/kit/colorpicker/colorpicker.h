#pragma once

#include <QColor>
#include <QObject>

namespace kv {

class colorpicker_details;

/// Picks a colour anywhere on the screen, also outside the program's windows. While a pick runs the parent widget
/// grabs mouse and keyboard, the cursor is a cross, every cursor movement reports the colour under it
/// (`hovering`), a mouse-button release or Return picks it (`picked`) and Escape cancels (`cancelled`). The colour
/// is the average of an odd-sized square of screen pixels centred on the cursor; a magnifier beside the cursor
/// can show the square. A sample that yields no pixels (a failed grab) reports nothing. Needs an X server (the
/// xcb platform). GUI thread only.
class colorpicker : public QObject {
    Q_OBJECT
public:
    /// parent must be a widget: it grabs mouse and keyboard during a pick.
    explicit colorpicker(QObject* parent);
    ~colorpicker() override;

    /// Starts a pick of size × size pixels: a size of 0 or less becomes 1, an even size is raised by one with a
    /// warning. The first `hovering` is emitted before this returns.
    void start_pick(int size);
    /// A pick of one pixel.
    void start_pick();
    /// Ends a running pick without a signal.
    void stop_pick();
    /// Shows the magnifier during picks of sizes above 1.
    void set_show_overlay(bool show);
    bool is_picking() const;

    colorpicker_details* const details;  ///< owned

signals:
    void hovering(QColor color);
    void picked(QColor color);
    void cancelled();
};

}  // namespace kv
