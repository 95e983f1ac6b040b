// A real X server: what the single save's window shows on the screen while the save works.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <kv/core/event_wait.h>

#include "main_window/dialogs/dz_dialog_saving.h"

#define KV_FIXTURE_APP_NAME "OrvessaSavingWindowX11Test"
#include "window_fixture.h"

// Xlib's macros break Qt headers included after it: it comes last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Pixels of the window's rectangle r as the X server holds them, read through a connection of its own (the
// program's own connection would first send what it still holds back); null when the window cannot be read.
QImage server_pixels(unsigned long window, QRect r) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return QImage();
    const auto previous = XSetErrorHandler(ignore_x_errors);
    QImage result;
    if (XImage* x = XGetImage(d, window, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap)) {
        result = QImage(r.size(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y)
            for (int col = 0; col < r.width(); ++col) result.setPixel(col, y, QRgb(XGetPixel(x, col, y)) | 0xff000000u);
        XDestroyImage(x);
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return result;
}

class saving_window_x11_test : public window_fixture {};

// When the save begins its work (keying the photo for the result), the window on the screen already shows its
// text: light letters on the dark ground, not an empty frame.
TEST_F(saving_window_x11_test, the_single_save_window_shows_its_text_before_the_work) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    MainWindow& w = open_with_photo(1600, 1200);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.path_save = folder.path() + QStringLiteral("/out/");
    w.update_output_file_name();
    dz_dialog_saving& dialog = w.saving();
    QLabel* text = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Saving... please wait.")) text = label;
    ASSERT_NE(text, nullptr);
    QImage seen;
    bool begun = false;
    w.update_listener = [&](const MainWindow::update_call& c) {
        if (!c.with_record || begun) return;
        begun = true;
        seen = server_pixels(dialog.winId(), QRect(text->mapTo(&dialog, QPoint(0, 0)), text->size()));
    };
    w.slot_save_single();
    ASSERT_TRUE(begun);
    ASSERT_FALSE(seen.isNull()) << "the window could not be read";
    int light = 0, ground = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            const QColor c = seen.pixelColor(x, y);
            light += c.red() > 150 && c.green() > 150 && c.blue() > 150;
            ground += std::abs(c.red() - 47) <= 3 && std::abs(c.green() - 47) <= 3 && std::abs(c.blue() - 47) <= 3;
        }
    EXPECT_GT(light, 30) << "no text on the screen";
    EXPECT_GT(ground, seen.width() * seen.height() / 2) << "no dark ground on the screen";
}

// The round trip that puts the drawn window on the screen handles the events that came meanwhile (a remote Quit's
// close, the window's close button) from inside the save: the close is held until the save has returned, never run
// under it.
TEST_F(saving_window_x11_test, a_close_while_the_save_window_is_drawn_waits_for_the_save) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    dz_dialog_saving& dialog = w.saving();
    dialog.start(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    int depth = -1;
    QTimer::singleShot(0, &w, [&] {
        depth = kv::event_wait::depth();
        w.close();
    });
    dialog.paint_now();
    EXPECT_GE(depth, 1) << "the close ran outside a wait (-1: it did not run in the round trip)";
    EXPECT_TRUE(w.isVisible()) << "the window closed under the work that drew the save window";
    dialog.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000)) << "the held close never ran";
}

}  // namespace
