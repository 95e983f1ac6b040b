// A real X server: the monitor profile published on the root window reaches the main window when the window
// moves onto that monitor.
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

#include <kv/image/color/icc_profile_info.h>

#include "test_profiles.h"

#define KV_FIXTURE_APP_NAME "OrvessaMonitorProfilesX11Test"
#include "window_fixture.h"

// Xlib's macros break Qt headers included after it: it comes last.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace {

void set_root_profile(const std::vector<unsigned char>* bytes) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    if (bytes)
        XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, bytes->data(),
                        int(bytes->size()));
    else
        XDeleteProperty(d, DefaultRootWindow(d), atom);
    XSync(d, False);
    XCloseDisplay(d);
}

class monitor_profiles_x11_test : public window_fixture {
protected:
    void TearDown() override {
        set_root_profile(nullptr);
        window_fixture::TearDown();
    }
};

TEST_F(monitor_profiles_x11_test, a_move_onto_a_monitor_with_another_profile_replaces_it_once) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    set_root_profile(nullptr);
    MainWindow& w = open_with_photo();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows composited
    EXPECT_EQ(w.monitor_icc_profile, nullptr);
    const int grey_without_profile = kv_test::grey_through(w.working_photo().get_icc_profile_transform(), 128);

    const std::vector<unsigned char> gamma =
        kv_test::described_profile_bytes(kv_test::gamma_18_profile(), "Xvfb gamma 1.8");
    set_root_profile(&gamma);
    // Xvfb has one screen: the helper is told it last saw the window on a second one, as after a move from there.
    w.main_monitor.screen_number = 1;
    listen(w);
    w.move(w.x() + 40, w.y() + 30);
    ASSERT_TRUE(settle_until([&] { return w.monitor_icc_profile != nullptr; }));
    EXPECT_EQ(kv::profile_description(w.monitor_icc_profile), "Xvfb gamma 1.8");
    EXPECT_EQ(w.monitor_profile, w.monitor_icc_profile);
    EXPECT_EQ(w.main_monitor.screen_number, 0);
    const int grey = kv_test::grey_through(w.working_photo().get_icc_profile_transform(), 128);
    EXPECT_LT(grey, 118);
    EXPECT_NE(grey, grey_without_profile);
    EXPECT_EQ(calls.size(), 1u);

    // Further moves on the same monitor change nothing.
    w.move(w.x() + 25, w.y() + 10);
    QTest::qWait(200);
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
