#pragma once

#include <cstddef>

#include <QDialog>

#include <kv/core/profiling_timer.h>

class QLabel;
class QProgressBar;

namespace kv {
class button_dark;
namespace qt {
class layout;
}
}  // namespace kv

/// The small window shown while results are written: "Saving... please wait.", a progress bar (a busy
/// indicator for saves without a count of steps), the elapsed and estimated time and a Cancel button that
/// asks the saving code to stop.
///
/// Contract with the saving code: call `start` (true for a folder save, then set the bar's range to the
/// number of photos and its value to 0; false for single and automatic saves), raise the bar's value by
/// one and call `update_time` after each saved photo, go on only while the dialog is visible (Cancel hides
/// it; what the Cancel stops is the saving code's, connected to `button_cancel`), `hide` it when done. The main
/// window owns one, created hidden with itself as parent. GUI thread only.
class dz_dialog_saving : public QDialog {
    Q_OBJECT
public:
    explicit dz_dialog_saving(QWidget* parent);
    ~dz_dialog_saving() override;

    /// Shows the dialog and restarts the clock. with_progress shows the time text and the Cancel button;
    /// without it both are hidden and the bar becomes a busy indicator until the caller sets a range.
    /// Clears the time text.
    void start(bool with_progress);
    /// Draws the shown dialog now, text and bar, for a caller that works on this thread next: waits until the
    /// window system shows the window (at most a second, handling events meanwhile), then paints it at once.
    void paint_now();
    /// Writes "<elapsed>s / ~<estimated total>s" from the clock and the bar's value and maximum, and draws the
    /// bar and the text at once while the dialog is shown. Without a step done (value or maximum 0) the elapsed
    /// time stands for both figures.
    void update_time();
    /// From now on, shown or not, says under its message that the program closes once the saving has ended (a Quit
    /// waits for the saves and folder runs asked before it); the dialog grows by that line.
    void say_program_closes_after();
    /// Whether `say_program_closes_after` was called.
    bool says_program_closes_after() const { return program_closes_after_; }

    QProgressBar* progress_bar = nullptr;  ///< range, value and text visibility are the caller's
    kv::button_dark* button_cancel = nullptr;
    QLabel* label_time = nullptr;
    /// Unnamed and enabled: its start is the construction and every `start`; it reports the time since the
    /// last start when the dialog is destroyed.
    kv::profiling_timer clock;

private:
    QLabel* message_ = nullptr;
    kv::qt::layout* rows_ = nullptr;
    std::size_t message_row_ = 0;
    bool program_closes_after_ = false;
};
