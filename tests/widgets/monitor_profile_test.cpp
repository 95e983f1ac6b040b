/*
 * Drives the profile lookup against a live X server. One test writes, replaces and deletes the
 * root window's property and reads it back through a single helper, which remembers the last
 * profile to decide what counts as a change, so the order of its steps matters. The other test
 * counts the signals sent by repeated screen checks. Whoever receives a profile handle here closes
 * it.
 */
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>

#include <kv/widgets/monitor_profile_helper.h>

#include "test_profiles.h"

// Xlib's macros break Qt headers included after it: it comes last.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace {

// Opens its own connection, apart from the one Qt uses. A null bytes pointer deletes the property.
// A failed ASSERT_NE returns from this function only, so the calling test still runs on.
void set_root_property(const char* name, const std::vector<unsigned char>* bytes) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Atom atom = XInternAtom(d, name, False);
    if (bytes) {
        XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, bytes->data(),
                        int(bytes->size()));
    } else {
        XDeleteProperty(d, DefaultRootWindow(d), atom);
    }
    // Waits until the server has handled the request, so the helper, reading afterwards, meets the
    // new value.
    XSync(d, False);
    XCloseDisplay(d);
}

TEST(monitor_profile_x11, reports_the_root_window_profile) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget w;
    w.show();
    kv::monitor_profile_helper helper;

    // Clears whatever the server's root window already carries, so that the helper starts from no
    // profile.
    set_root_property("_ICC_PROFILE", nullptr);
    bool changed = true;
    EXPECT_EQ(helper.get_profile(&w, &changed), nullptr);
    EXPECT_FALSE(changed);

    const std::vector<unsigned char> first =
        kv_test::described_profile_bytes(cmsCreate_sRGBProfile(), "Test monitor one");
    set_root_property("_ICC_PROFILE", &first);
    changed = false;
    cmsHPROFILE p = helper.get_profile(&w, &changed);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(helper.profile_found);
    EXPECT_TRUE(helper.profile_path.startsWith("_ICC_PROFILE:"));
    EXPECT_EQ(kv::profile_description(p), "Test monitor one");
    cmsCloseProfile(p);

    // The same profile again is no change; another one is.
    changed = false;
    p = helper.get_profile(&w, &changed);
    EXPECT_FALSE(changed);
    cmsCloseProfile(p);
    const std::vector<unsigned char> second =
        kv_test::described_profile_bytes(cmsCreate_sRGBProfile(), "Test monitor two");
    set_root_property("_ICC_PROFILE", &second);
    p = helper.get_profile(&w, &changed);
    // Both profiles hold the same sRGB data and differ in their description, which is enough to
    // count as a change.
    EXPECT_TRUE(changed);
    EXPECT_EQ(kv::profile_description(p), "Test monitor two");
    cmsCloseProfile(p);

    // Bytes that are no profile: found, but nothing opens.
    const std::vector<unsigned char> junk(40, 7);
    set_root_property("_ICC_PROFILE", &junk);
    EXPECT_EQ(helper.get_profile(&w), nullptr);
    EXPECT_TRUE(helper.profile_found);

    // Removed again: a change back to "no profile".
    set_root_property("_ICC_PROFILE", nullptr);
    changed = false;
    EXPECT_EQ(helper.get_profile(&w, &changed), nullptr);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(helper.profile_found);
}

TEST(monitor_profile_x11, first_check_only_records_the_screen) {
    QWidget w;
    w.show();
    kv::monitor_profile_helper helper;
    int emitted = 0;
    QObject::connect(&helper, &kv::monitor_profile_helper::profile_changed, [&](cmsHPROFILE p, QString) {
        ++emitted;
        cmsCloseProfile(p);
    });
    helper.check_screen(&w);
    EXPECT_EQ(helper.screen_number, 0);
    helper.check_screen(&w);  // same screen: nothing
    EXPECT_EQ(emitted, 0);
}

}  // namespace
