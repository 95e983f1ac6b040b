// Ctrl+Q, the platform's Quit sequence under X11, closes the real main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#define KV_FIXTURE_APP_NAME "OrvessaQuitKeyTest"
#include "window_fixture.h"

namespace {

using quit_key_test = window_fixture;

TEST_F(quit_key_test, ctrl_q_closes_the_window) {
    MainWindow& w = open_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // No window manager runs on the virtual server: the window takes the focus itself.
    w.activateWindow();
    w.windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(QKeySequence(QKeySequence::Quit), QKeySequence(Qt::CTRL + Qt::Key_Q));
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
