/*
 * Checks the data and build information compiled into the program. The resource tests read through
 * Qt's ":/" paths, parsing the bundled colour profile with Little CMS and the desaturation tables
 * with kv::lut3d, and also confirm that unbundled paths are absent. The revision test takes the
 * map from kv::component_revisions() as its reference and holds the single-value and text forms to
 * it. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QFile>
#include <QRegularExpression>

#include <kv/core/component_revisions.h>
#include <kv/image/lut/lut3d.h>

namespace {

TEST(resources, toolkit_bundle_holds_the_wide_gamut_profile) {
    QFile file(":/data/icc/AdobeRGB1998.icc");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
    // header illuminant: D50 as s15Fixed16, big-endian, at byte 68
    const unsigned char d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    // The illuminant ends at 68 + 12 = 80, so a shorter file stops here before the raw read below.
    ASSERT_GE(bytes.size(), 80);
    // The explicit length matters: the bytes start with zeros, where a C-string constructor would
    // stop.
    EXPECT_EQ(QByteArray(bytes.constData() + 68, 12), QByteArray(reinterpret_cast<const char*>(d50), 12));

    // Gamma 563/256, and sRGB's primaries land where Adobe RGB puts them: sRGB red is about (219, 0, 0),
    // sRGB white stays white.
    const auto* red_trc = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
    ASSERT_NE(red_trc, nullptr);
    // An estimate of -1, returned for a curve too far from a pure power, fails here too.
    EXPECT_NEAR(cmsEstimateGamma(red_trc, 0.01), 563.0 / 256.0, 0.01);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, profile, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    const unsigned char in[6] = {255, 0, 0, 255, 255, 255};
    unsigned char out[6];
    // The count is in pixels, not bytes: 2 pixels of 3 bytes fill out.
    cmsDoTransform(t, in, out, 2);
    EXPECT_NEAR(out[0], 219, 2);
    EXPECT_LE(out[1], 2);
    EXPECT_LE(out[2], 2);
    for (int i = 3; i < 6; ++i) EXPECT_GE(out[i], 254);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
}

TEST(resources, application_bundle_holds_the_three_desaturation_luts) {
    for (const char* key : {"red", "green", "blue"}) {
        const QString path = QStringLiteral(":/images/LUT_desaturate_%1.3dl").arg(QLatin1String(key));
        SCOPED_TRACE(path.toStdString());
        // A missing table ends the whole test, leaving later colours unchecked.
        ASSERT_TRUE(QFile::exists(path));
        kv::lut3d lut(2);
        lut.load_3dl(path);
        EXPECT_TRUE(lut.is_usable());
        EXPECT_GE(lut.edge_length, 2);
    }
}

TEST(resources, paths_outside_every_bundle_do_not_exist) {
    EXPECT_FALSE(QFile::exists(":/help/index_fr.html"));
    EXPECT_FALSE(QFile::exists(":/data/icc/sRGB.icc"));
}

TEST(component_revisions, seven_hex_digits_per_component_in_name_order) {
    const QRegularExpression hex7("^[0-9a-f]{7}$");
    const auto revisions = kv::component_revisions();
    // Three entries, with each name below found once, leave no room for an unexpected component.
    ASSERT_EQ(revisions.size(), 3u);
    for (const char* name : {"application", "kv_infrastructure", "kv_toolkit"}) {
        // Checked first because at() throws on a missing key.
        ASSERT_EQ(revisions.count(name), 1u) << name;
        EXPECT_TRUE(hex7.match(QString::fromStdString(revisions.at(name))).hasMatch()) << revisions.at(name);
    }
    EXPECT_EQ(kv::application_revision(), revisions.at("application"));
    EXPECT_EQ(kv::component_revisions_text(),
              "Component: application\tVersion: " + revisions.at("application") +
                  "\nComponent: kv_infrastructure\tVersion: " + revisions.at("kv_infrastructure") +
                  "\nComponent: kv_toolkit\tVersion: " + revisions.at("kv_toolkit") + "\n");
}

}  // namespace
