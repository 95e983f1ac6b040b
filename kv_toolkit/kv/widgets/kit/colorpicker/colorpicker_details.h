#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <QWindow>

class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace kv {

class colorpicker;
class colorpicking_event_filter;
class colorpicking_overlay;

/// The working part of `kv::colorpicker`: grabs, sampling, the magnifier and the cursor poll. Emits the picker's
/// signals on `owner`. GUI thread only.
class colorpicker_details : public QObject {
public:
    explicit colorpicker_details(colorpicker* owner);
    ~colorpicker_details() override;

    colorpicker* owner;
    QWidget* widget;              ///< grabs mouse and keyboard and carries the event filter; the picker's parent
    bool sample_widgets = false;  ///< sample the program's own top-level widgets instead of the screen
    QColor color;                 ///< colour of the last sample
    bool running = false;
    QTimer timer;                                       ///< polls the cursor every 30 ms during a pick
    colorpicking_event_filter* event_filter = nullptr;  ///< made at the first pick, kept afterwards
    /// 1 × 1 tool window kept under the cursor while it is outside `widget`; never shown here (see start_pick).
    QWindow cursor_window;
    int pick_size = 1;  ///< side of the sampled square, odd
    bool show_overlay = false;
    colorpicking_overlay* overlay = nullptr;  ///< the magnifier, made on first need, kept afterwards
    QPoint last_cursor_pos;

    /// Starts a pick; an even size is raised by one with a warning.
    void start_pick(int size);
    /// Ends a pick without a signal.
    void stop_pick();
    /// Samples at the global position p, updates the magnifier and emits `hovering`. False, with nothing emitted,
    /// when the sample has no pixels (a failed grab) or, sampling widgets, no widget lies under p.
    bool hover(QPoint p);
    /// The timer's step: samples when the cursor moved while outside `widget`.
    void poll_cursor();
    void on_mouse_move(QMouseEvent* event);
    void on_mouse_release(QMouseEvent* event);
    void on_key_press(QKeyEvent* event);

    /// The pick_size square of the primary screen centred on the global position p.
    QPixmap grab_screen_square(QPoint p) const;
    /// The pick_size square of w centred on q (widget coordinates), shifted to lie inside w.
    QPixmap grab_widget_square(QWidget* w, QPoint q) const;
    /// The mean of the red, green and blue bytes over all pixels, rounded down, alpha 255; the invalid colour for
    /// a pixmap without pixels.
    static QColor average_color(const QPixmap& pixmap);
    QColor color_at_screen_point(QPoint p) const;
    QColor color_at_widget_point(QWidget* w, QPoint q) const;

private:
    QColor color_of(const QPixmap& pixmap) const;
    void place_overlay(QPoint p, QWidget* sampled_widget);
};

}  // namespace kv
