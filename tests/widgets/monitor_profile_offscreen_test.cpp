/*
 * Checks that the profile lookup reports no profile and no change in this test's setting, and that
 * the text helpers return empty strings for a null profile or a missing field.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <kv/widgets/monitor_profile_helper.h>

namespace {

TEST(monitor_profile_offscreen, no_profile_and_info_texts) {
    QWidget w;
    kv::monitor_profile_helper helper;
    // Starts true, so the check below proves that the call writes false.
    bool changed = true;
    EXPECT_EQ(helper.get_profile(&w, &changed), nullptr);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(helper.profile_found);

    EXPECT_EQ(kv::profile_description(nullptr), "");
    cmsHPROFILE srgb = kv::create_srgb_profile();
    EXPECT_EQ(kv::profile_description(srgb), "sRGB built-in");
    EXPECT_EQ(kv::profile_model(srgb), "");  // no such field
    const QString text = kv::profile_info_text(srgb, cmsInfoDescription);
    EXPECT_FALSE(text.endsWith(QChar(0)));
    cmsCloseProfile(srgb);
}

}  // namespace
