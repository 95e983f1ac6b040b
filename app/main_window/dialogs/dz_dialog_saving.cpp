#include "main_window/dialogs/dz_dialog_saving.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QWindow>

#include <kv/core/event_wait.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/dark_bars.h>
#include <kv/widgets/qt/layout.h>

dz_dialog_saving::dz_dialog_saving(QWidget* parent) : QDialog(parent) {
    setStyleSheet(
        QStringLiteral("background-color:rgb(47,47,47);   color:rgb(198,213,210);   "
                       "border-color:rgb(99,99,99);   font: bold 12px;"));
    setFixedSize(285, 130);

    auto* outer = new kv::qt::layout(this, 1, 0);
    auto* content = new QWidget;
    auto* rows = rows_ = new kv::qt::layout(content, 1, 0);
    kv::qt::margin = {15, 10};
    outer->add(content, {kv::qt::margin});

    auto* message = message_ = new QLabel(tr("Saving... please wait."));
    message->setAlignment(Qt::AlignHCenter);
    kv::qt::style = QStringLiteral("font-size:14px;");
    rows->add(message, {kv::qt::style});
    message_row_ = std::size_t(rows->last_position.row);
    rows->row_heights[message_row_] = 20;

    progress_bar = new QProgressBar;
    kv::set_dark_progressbar(progress_bar);
    kv::qt::margin_bottom = 0;
    kv::qt::margin_left = 0;
    rows->add(progress_bar, {kv::qt::margin_bottom, kv::qt::margin_left});

    auto* bottom = new QWidget;
    auto* bottom_row = new kv::qt::layout(bottom, 1, 1);
    kv::qt::margin_bottom = 0;
    kv::qt::fixed_height = 30;
    rows->add(bottom, {kv::qt::margin_bottom, kv::qt::fixed_height});
    label_time = new QLabel;
    label_time->setAlignment(Qt::AlignCenter);
    bottom_row->add(label_time);
    button_cancel = new kv::button_dark(tr("Cancel"));
    kv::qt::margin_right = 0;
    kv::qt::fixed_width = 100;
    bottom_row->add(button_cancel, {kv::qt::margin_right, kv::qt::fixed_width});

    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setSizeGripEnabled(false);
    setWindowTitle(tr("Saving..."));

    connect(button_cancel, &QPushButton::clicked, this, &QWidget::hide, Qt::DirectConnection);
}

dz_dialog_saving::~dz_dialog_saving() = default;

void dz_dialog_saving::start(bool with_progress) {
    button_cancel->setVisible(with_progress);
    label_time->setVisible(with_progress);
    if (!with_progress) {
        progress_bar->setRange(0, 0);
        progress_bar->reset();
    }
    label_time->setText(QString());
    show();
    clock.start = kv::profiling_timer::now_ns();
}

void dz_dialog_saving::paint_now() {
    // A window just shown is drawn only once the window system has mapped it and asked for its contents, which
    // may come after the caller's work has begun: until then it would stand as an empty frame.
    QElapsedTimer waited;
    waited.start();
    while (isVisible() && windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 1000) {
        kv::process_events(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    if (!isVisible()) return;
    repaint();
    // The drawing reaches the window system before the caller's work, not when events are handled after it. The
    // round trip handles the thread's events (a close, a remote command) from inside the caller's work: a wait.
    const kv::event_wait waiting;
    QGuiApplication::sync();
}

void dz_dialog_saving::update_time() {
    const float elapsed = float(double((kv::profiling_timer::now_ns() - clock.start) / 1000) / 1000000.0);
    const float value = float(progress_bar->value());
    const float maximum = float(progress_bar->maximum());
    // Before the first step (or in busy mode) there is nothing to extrapolate from.
    float total = elapsed;
    if (value > 0 && maximum > 0) {
        const float estimate = elapsed / (value / maximum);
        total = elapsed > estimate ? elapsed : estimate;
    }
    label_time->setText(
        tr("%1s / ~%2s").arg(QString::number(double(elapsed), 'f', 1), QString::number(double(total), 'f', 1)));
    // The bar draws a raise at once, and the saving work that follows handles no events until its next step: the
    // time is drawn with it, so that the two never show different steps.
    if (isVisible()) {
        progress_bar->repaint();
        label_time->repaint();
    }
}

void dz_dialog_saving::say_program_closes_after() {
    if (program_closes_after_) return;
    program_closes_after_ = true;
    // The message's row takes the second line; the bar and the bottom row keep their sizes.
    constexpr int line = 18;
    message_->setText(tr("Saving... please wait.") + QLatin1Char('\n') + tr("Orvessa will close afterwards."));
    rows_->row_heights[message_row_] += line;
    setFixedSize(width(), height() + line);
}
