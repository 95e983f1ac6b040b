// The main window's answer to monitor profile changes, offscreen: profiles made with Little CMS are handed to
// the window through the monitor helpers' own signal, as a move to another monitor would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "test_profiles.h"
#include "views/kv_graphics_view_external.h"

#define KV_FIXTURE_APP_NAME "OrvessaMonitorProfilesTest"
#include "window_fixture.h"

namespace {

class monitor_profiles_test : public window_fixture {
protected:
    // A photo and a background loaded, updates recorded with the background flag they started with.
    MainWindow& open_with_photo_and_background() {
        MainWindow& w = open_with_photo(320, 240);
        EXPECT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows composited
        QImage background(400, 300, QImage::Format_ARGB32);
        background.fill(QColor(128, 128, 128));
        const QString path = folder.filePath(QStringLiteral("background.png"));
        EXPECT_TRUE(background.save(path));
        w.load_background(path, false, true);
        EXPECT_TRUE(w.image_background.is_valid());
        w.update_listener = [this, &w](const MainWindow::update_call& c) {
            calls.push_back(c);
            dirty_at_update.push_back(w.background_dirty);
        };
        return w;
    }
    static void main_changes(MainWindow& w, cmsHPROFILE p, const char* description) {
        emit w.main_monitor.profile_changed(p, QString::fromLatin1(description));
        QCoreApplication::processEvents();
    }
    static void external_changes(MainWindow& w, cmsHPROFILE p, const char* description) {
        emit w.external_monitor.profile_changed(p, QString::fromLatin1(description));
        QCoreApplication::processEvents();
    }
    // Mid grey of the photo, the background and the external transform as the display shows them now.
    static int photo_grey(MainWindow& w) {
        return kv_test::grey_through(w.working_photo().get_icc_profile_transform(), 128);
    }
    static int background_grey(MainWindow& w) {
        return kv_test::grey_through(w.image_background.get_icc_profile_transform(), 128);
    }
    static int table_grey(MainWindow& w) {
        return int((reinterpret_cast<const std::uint32_t*>(w.icc_profile_lut.scanline(0))[0x808080] >> 8) & 0xFF);
    }
    std::vector<bool> dirty_at_update;
};

TEST_F(monitor_profiles_test, a_main_monitor_change_retargets_everything_and_runs_one_update) {
    MainWindow& w = open_with_photo_and_background();
    // The external monitor is known first: the main change must build the transform between the two.
    external_changes(w, cmsCreate_sRGBProfile(), "external sRGB");
    EXPECT_EQ(w.monitor_to_external_transform, nullptr);  // no main profile yet
    EXPECT_TRUE(calls.empty());                           // not colour-managed: no update

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    main_changes(w, srgb, "main sRGB");
    EXPECT_EQ(w.monitor_icc_profile, srgb);
    EXPECT_EQ(w.monitor_profile, srgb);
    ASSERT_NE(w.monitor_to_external_transform, nullptr);
    EXPECT_NEAR(kv_test::grey_through(w.monitor_to_external_transform, 128), 128, 1);
    EXPECT_NEAR(photo_grey(w), 128, 1);
    EXPECT_NEAR(background_grey(w), 128, 1);
    EXPECT_NEAR(table_grey(w), 128, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].with_record);
    EXPECT_TRUE(dirty_at_update[0]);

    // To a gamma-1.8 monitor: sRGB's mid grey is shown darker, the link to the external sRGB monitor brighter.
    calls.clear();
    dirty_at_update.clear();
    cmsHPROFILE gamma = kv_test::gamma_18_profile();
    main_changes(w, gamma, "main gamma 1.8");
    EXPECT_EQ(w.monitor_icc_profile, gamma);
    EXPECT_LT(photo_grey(w), 118);
    EXPECT_EQ(background_grey(w), photo_grey(w));
    EXPECT_EQ(table_grey(w), photo_grey(w));
    ASSERT_NE(w.monitor_to_external_transform, nullptr);
    EXPECT_GT(kv_test::grey_through(w.monitor_to_external_transform, 128), 138);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(dirty_at_update[0]);

    // A monitor without a profile: no transform to the external one; the display shows the values as they are.
    calls.clear();
    main_changes(w, nullptr, "");
    EXPECT_EQ(w.monitor_icc_profile, nullptr);
    EXPECT_EQ(w.monitor_to_external_transform, nullptr);
    EXPECT_EQ(calls.size(), 1u);
}

// While a save runs the display table is the identity, and afterwards it is the monitor's again: under a gamma-1.8
// monitor the display table is set aside for the save and comes back after it; without a monitor profile the
// display table is the identity itself and serves the save as it is. The written file is the same under both.
TEST_F(monitor_profiles_test, a_save_sees_the_identity_table_and_leaves_the_display_table_as_it_was) {
    MainWindow& w = open_with_photo(320, 240);
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    std::vector<int> grey_in_save;
    w.update_listener = [&](const MainWindow::update_call&) {
        if (w.is_busy_saving) grey_in_save.push_back(table_grey(w));
    };
    const auto save_into = [&](const QString& sub) {
        const QString out = folder.filePath(sub);
        QDir().mkpath(out);
        w.path_save = out + QLatin1Char('/');
        w.update_output_file_name();
        grey_in_save.clear();
        w.slot_save_single();
        EXPECT_FALSE(grey_in_save.empty());
        for (int g : grey_in_save) EXPECT_EQ(g, 128);
        const QFileInfoList written = QDir(out).entryInfoList(QDir::Files);
        EXPECT_EQ(written.size(), 1);
        return written.isEmpty() ? QImage() : QImage(written.front().filePath()).convertToFormat(QImage::Format_ARGB32);
    };
    const QImage plain = save_into(QStringLiteral("plain"));
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(table_grey(w), 128);

    main_changes(w, kv_test::gamma_18_profile(), "main gamma 1.8");
    const int shown = table_grey(w);
    ASSERT_LT(shown, 118);
    EXPECT_TRUE(save_into(QStringLiteral("gamma")) == plain);
    EXPECT_EQ(table_grey(w), shown);

    main_changes(w, nullptr, "");
    EXPECT_EQ(table_grey(w), 128);
    EXPECT_TRUE(save_into(QStringLiteral("plain_again")) == plain);
    EXPECT_EQ(table_grey(w), 128);
}

TEST_F(monitor_profiles_test, the_same_profile_again_does_the_work_once_and_never_loops) {
    MainWindow& w = open_with_photo_and_background();
    external_changes(w, cmsCreate_sRGBProfile(), "external sRGB");
    cmsHPROFILE gamma = kv_test::gamma_18_profile();
    main_changes(w, gamma, "gamma 1.8");
    calls.clear();

    // The very handle the window holds: kept open and used, not closed under it.
    main_changes(w, gamma, "gamma 1.8");
    EXPECT_EQ(w.monitor_icc_profile, gamma);
    EXPECT_EQ(cmsGetColorSpace(w.monitor_icc_profile), cmsSigRgbData);
    EXPECT_LT(photo_grey(w), 118);
    ASSERT_NE(w.monitor_to_external_transform, nullptr);
    // An equal profile in a fresh handle.
    main_changes(w, kv_test::gamma_18_profile(), "gamma 1.8 again");
    EXPECT_LT(photo_grey(w), 118);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(calls.size(), 2u);  // one update each, nothing more afterwards

    // The external side the same way: the held handle again keeps it open.
    w.color_managed_external_view = true;
    calls.clear();
    cmsHPROFILE external = w.external_view_profile;
    external_changes(w, external, "external again");
    EXPECT_EQ(w.external_view_profile, external);
    EXPECT_EQ(cmsGetColorSpace(w.external_view_profile), cmsSigRgbData);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(monitor_profiles_test, an_external_monitor_change_rebuilds_its_transform_and_updates_only_when_managed) {
    MainWindow& w = open_with_photo_and_background();
    main_changes(w, cmsCreate_sRGBProfile(), "main sRGB");
    calls.clear();
    dirty_at_update.clear();

    // Colour management of the external view off: the transform follows, no image update.
    external_changes(w, kv_test::gamma_18_profile(), "external gamma 1.8");
    ASSERT_NE(w.monitor_to_external_transform, nullptr);
    const int darker = kv_test::grey_through(w.monitor_to_external_transform, 128);
    EXPECT_LT(darker, 118);
    EXPECT_TRUE(calls.empty());
    const int photo_before = photo_grey(w);

    // On: one update that rebuilds the background; the photo's own display transform stays.
    w.color_managed_external_view = true;
    external_changes(w, cmsCreate_sRGBProfile(), "external sRGB");
    EXPECT_NEAR(kv_test::grey_through(w.monitor_to_external_transform, 128), 128, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(dirty_at_update[0]);
    EXPECT_EQ(photo_grey(w), photo_before);

    // No external profile any more: no transform.
    calls.clear();
    external_changes(w, nullptr, "");
    EXPECT_EQ(w.monitor_to_external_transform, nullptr);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(monitor_profiles_test, a_main_change_without_a_known_external_profile_leaves_no_transform) {
    MainWindow& w = open_with_photo_and_background();
    ASSERT_EQ(w.external_view_profile, nullptr);  // offscreen: no monitor publishes one
    main_changes(w, kv_test::gamma_18_profile(), "main gamma 1.8");
    EXPECT_EQ(w.monitor_to_external_transform, nullptr);
    EXPECT_LT(photo_grey(w), 118);
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
