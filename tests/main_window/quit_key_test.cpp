// Ctrl+Q, the platform's Quit sequence under X11, closes the real main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#define KV_FIXTURE_APP_NAME "OrvessaQuitKeyTest"
#include "leaving_fixture.h"
#include "window_fixture.h"

namespace {

using quit_key_test = window_fixture;

// No window manager runs on the virtual server: the window takes the focus itself.
void ctrl_q(MainWindow& w) {
    w.activateWindow();
    w.windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
}

TEST_F(quit_key_test, ctrl_q_closes_the_window) {
    MainWindow& w = open_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(QKeySequence(QKeySequence::Quit), QKeySequence(Qt::CTRL + Qt::Key_Q));
    ctrl_q(w);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

using quit_key_leaving_test = leaving_fixture;

// The close by Ctrl+Q writes the brush file of the photo shown first, and closes once it is written, when the user
// changed nothing, or when the user lets the markings go (see `check_way`).
TEST_F(quit_key_leaving_test, ctrl_q_closes_once_the_brush_file_is_written_or_nothing_is_lost_or_the_user_lets_it_go) {
    check_way({"Ctrl+Q", ctrl_q, [](MainWindow& w) { return !w.isVisible(); }, {}, false});
}

}  // namespace
