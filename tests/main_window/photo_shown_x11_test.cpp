// A real X server: a photo that came in counts as shown from the moment the server has drawn its picture, on the clock
// the server stamps the user's input with.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/lineedit.h>

#define KV_FIXTURE_APP_NAME "OrvessaPhotoShownX11Test"
#include "window_fixture.h"

// Xlib's macros break Qt headers included after it: it comes last.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

// The user at the server, through a connection of the test's own: a hand on the pointer, whose events the server
// stamps as it takes them; eyes on the screen; and the server's clock.
class user_at_the_server {
public:
    user_at_the_server() : d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        // A window never shown, whose property changes the server stamps with its time.
        clock_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d_, clock_, PropertyChangeMask);
        tick_ = XInternAtom(d_, "KV_TEST_TICK", False);
        XSync(d_, False);
    }
    ~user_at_the_server() {
        if (!d_) return;
        XDestroyWindow(d_, clock_);
        XCloseDisplay(d_);
    }
    user_at_the_server(const user_at_the_server&) = delete;
    user_at_the_server& operator=(const user_at_the_server&) = delete;
    bool connected() const { return d_ != nullptr; }

    // Returns once the server's clock has moved on from its time now: what it stamps from then on is later than
    // anything it took before the call.
    void until_the_clock_moves_on() {
        const Time then = server_time();
        while (server_time() == then) {
        }
    }
    // A stroke of the left button between two points of the screen; each event is taken (and stamped) by the server
    // before this returns.
    void stroke(QPoint from, QPoint to) {
        XTestFakeMotionEvent(d_, -1, from.x(), from.y(), 0);
        XTestFakeButtonEvent(d_, 1, True, 0);
        XTestFakeMotionEvent(d_, -1, to.x(), to.y(), 0);
        XTestFakeButtonEvent(d_, 1, False, 0);
        XSync(d_, False);
    }
    // The colour the server shows at a point of the window; invalid when it cannot be read.
    QColor seen(unsigned long window, QPoint at) {
        QColor c;
        if (XImage* x = XGetImage(d_, window, at.x(), at.y(), 1, 1, AllPlanes, ZPixmap)) {
            c = QColor::fromRgb(QRgb(XGetPixel(x, 0, 0)));
            XDestroyImage(x);
        }
        return c;
    }

private:
    // The server's stamp of a change made after every request this connection sent before.
    Time server_time() {
        XChangeProperty(d_, clock_, tick_, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XEvent e;
        XWindowEvent(d_, clock_, PropertyChangeMask, &e);
        return e.xproperty.time;
    }

    Display* d_;
    Window clock_ = 0;
    Atom tick_ = 0;
};

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class photo_shown_x11_test : public window_fixture {};

// A is shown; B, the camera's next shot, lands in the watched folder and takes A's place. The user draws a stroke
// that the server takes once the main view has painted B into the window's buffer, while the screen still shows A, and
// another once the window has flushed B to the server and the server shows it. The first is A's and marks nothing of B;
// the second marks B.
TEST_F(photo_shown_x11_test, a_stroke_the_server_took_before_it_drew_the_new_photo_never_marks_it_and_one_after_does) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    user_at_the_server user;
    ASSERT_TRUE(user.connected());
    // Two plain photos of colours the key leaves whole.
    const QColor a_colour(200, 60, 60), b_colour(230, 200, 40);
    const QString shoot = folder.path() + QStringLiteral("/shoot");
    const QString camera = folder.path() + QStringLiteral("/camera");
    ASSERT_TRUE(QDir().mkpath(shoot) && QDir().mkpath(camera));
    const QString a = shoot + QStringLiteral("/IMG_A.png");
    const QString b_elsewhere = camera + QStringLiteral("/IMG_B.png");
    const QString b = shoot + QStringLiteral("/IMG_B.png");
    QImage plain(320, 240, QImage::Format_RGB32);
    plain.fill(a_colour);
    ASSERT_TRUE(plain.save(a, "PNG"));
    plain.fill(b_colour);
    ASSERT_TRUE(plain.save(b_elsewhere, "PNG"));

    MainWindow& w = open_window();
    w.load_photo(a, true, false, true, true);
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3 && w.view_restored; }));
    w.cb_detect_newcomer->setChecked(true);
    w.le_brush_smoothness->setText(QStringLiteral("5"));
    w.b_brush_black->click();
    w.view->resetTransform();
    w.view->centerOn(160, 120);
    ASSERT_TRUE(settle_window(w));
    QWidget* viewport = w.view->viewport();
    const QPoint middle = viewport->mapTo(&w, viewport->rect().center());
    const auto on_screen = [&](QPoint in_window) { return w.windowHandle()->mapToGlobal(in_window); };
    ASSERT_TRUE(settle_until([&] { return distance(user.seen(w.winId(), middle), a_colour) < 30; }))
        << "A is not on the screen";

    // The strokes run across the photo 30 pixels above and below its middle.
    QColor seen_at_paint, seen_when_shown;
    bool drawn_before = false, drawn_after = false;
    w.photo_painted = [&] {
        seen_at_paint = user.seen(w.winId(), middle);
        user.stroke(on_screen(middle + QPoint(-40, -30)), on_screen(middle + QPoint(40, -30)));
        // The window's flush comes after everything the server took so far.
        user.until_the_clock_moves_on();
        drawn_before = true;
    };
    w.photo_shown = [&] {
        seen_when_shown = user.seen(w.winId(), middle);
        user.until_the_clock_moves_on();
        user.stroke(on_screen(middle + QPoint(-40, 30)), on_screen(middle + QPoint(40, 30)));
        drawn_after = true;
    };
    // The camera's file lands in the watched folder whole, as a rename does.
    ASSERT_TRUE(QFile::rename(b_elsewhere, b));
    ASSERT_TRUE(settle_until([&] { return drawn_after; }));
    w.photo_painted = nullptr;
    w.photo_shown = nullptr;
    ASSERT_TRUE(drawn_before);
    EXPECT_LT(distance(seen_at_paint, a_colour), 30) << "painted into the window's buffer, B was on the screen already";
    EXPECT_LT(distance(seen_when_shown, b_colour), 30) << "B was not on the screen when it counted as shown";

    // The second stroke's release is the last event: once it is handled, both strokes have been.
    ASSERT_TRUE(settle_until([&] { return w.image_brush.is_valid() && w.image_brush.scanline(150)[160] == 0; }))
        << "the stroke made once B was on the screen did not mark B";
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.photo_path, b);
    EXPECT_EQ(w.image_brush.scanline(90)[160], 127) << "the stroke made while A was on the screen marked B";
}

}  // namespace
