// The saving progress dialog, offscreen: start with and without progress, the time text, Cancel and the
// clock's report.
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <kv/widgets/kit/button/button_dark.h>

#include "main_window/dialogs/dz_dialog_saving.h"

namespace {

TEST(saving_dialog, is_built_hidden_and_small) {
    dz_dialog_saving d(nullptr);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.minimumSize(), QSize(285, 130));
    EXPECT_EQ(d.maximumSize(), QSize(285, 130));
    EXPECT_EQ(d.windowTitle(), "Saving...");
    EXPECT_EQ(d.windowFlags() & (Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
              Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    EXPECT_EQ(d.button_cancel->text(), "Cancel");
}

TEST(saving_dialog, start_without_progress_is_busy_and_with_progress_shows_time_and_cancel) {
    dz_dialog_saving d(nullptr);
    d.progress_bar->setRange(0, 10);
    d.progress_bar->setValue(4);
    d.label_time->setText("old");

    d.start(false);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.button_cancel->isHidden());
    EXPECT_TRUE(d.label_time->isHidden());
    EXPECT_EQ(d.label_time->text(), "");
    EXPECT_EQ(d.progress_bar->minimum(), 0);
    EXPECT_EQ(d.progress_bar->maximum(), 0);

    d.hide();
    d.progress_bar->setRange(0, 10);
    d.progress_bar->setValue(0);
    d.start(true);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.button_cancel->isHidden());
    EXPECT_FALSE(d.label_time->isHidden());
    EXPECT_EQ(d.progress_bar->maximum(), 10);  // a range set by the caller stays
    // The layout gives the time text and the button room inside the dialog.
    QTest::qWait(20);
    EXPECT_EQ(d.button_cancel->width(), 100);
    EXPECT_TRUE(d.rect().contains(d.button_cancel->mapTo(&d, d.button_cancel->rect().bottomRight())));
}

TEST(saving_dialog, time_text_shows_elapsed_and_estimated_total) {
    struct row {
        double seconds;
        int value, maximum;
        const char* text;
    };
    const row table[] = {
        {12.34, 3, 10, "12.3s / ~41.1s"},
        {5.0, 10, 10, "5.0s / ~5.0s"},
        {2.0, 0, 10, "2.0s / ~2.0s"},  // no step done yet
        {2.0, 0, 0, "2.0s / ~2.0s"},   // busy bar
    };
    dz_dialog_saving d(nullptr);
    for (const row& r : table) {
        d.start(true);
        d.progress_bar->setRange(0, r.maximum);
        d.progress_bar->setValue(r.value);
        d.clock.start = kv::profiling_timer::now_ns() - std::int64_t(r.seconds * 1e9);
        d.update_time();
        EXPECT_EQ(d.label_time->text(), r.text) << r.seconds << " " << r.value << "/" << r.maximum;
    }
}

TEST(saving_dialog, cancel_hides_it_until_the_next_start) {
    dz_dialog_saving d(nullptr);
    d.start(true);
    QTest::mouseClick(d.button_cancel, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    d.start(true);
    EXPECT_TRUE(d.isVisible());
}

// After a Quit that waits for the saves asked before it, the dialog says under its message that the program closes
// afterwards, from then on: the message's row and the dialog grow by that line, the bar and the bottom row keep their
// sizes, and both lines fit their label.
TEST(saving_dialog, says_that_the_program_closes_afterwards_without_cutting_anything_off) {
    dz_dialog_saving d(nullptr);
    d.start(true);
    // The layouts are laid out by the events their changes posted.
    QCoreApplication::sendPostedEvents();
    const QSize bar = d.progress_bar->size();
    EXPECT_FALSE(d.says_program_closes_after());
    d.say_program_closes_after();
    d.hide();
    d.start(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(d.says_program_closes_after());
    QLabel* message = nullptr;
    for (QLabel* label : d.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Saving..."))) message = label;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Saving... please wait.\nOrvessa will close afterwards."));
    EXPECT_EQ(d.minimumSize(), QSize(285, 148));
    EXPECT_EQ(d.maximumSize(), QSize(285, 148));
    EXPECT_EQ(d.progress_bar->size(), bar);
    EXPECT_GE(message->width(), message->sizeHint().width());
    EXPECT_GE(message->height(), message->sizeHint().height());
    EXPECT_LE(message->geometry().bottom(), d.progress_bar->mapTo(message->parentWidget(), QPoint(0, 0)).y());
    EXPECT_TRUE(d.rect().contains(d.button_cancel->mapTo(&d, d.button_cancel->rect().bottomRight())));
}

TEST(saving_dialog, the_clock_reports_the_time_since_the_last_start_when_destroyed) {
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    {
        dz_dialog_saving d(nullptr);
        d.clock.start = kv::profiling_timer::now_ns() - 3000000000LL;
    }
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str().rfind("timer time: 3", 0), 0u) << captured.str();
}

}  // namespace
