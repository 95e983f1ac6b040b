#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "keying_engine.h"
#include "pipeline_support.h"

namespace {

constexpr std::uint32_t table_size = 1u << 24;

// Index of the first entry that is not the identity colour (alpha 255), or -1.
long long first_non_identity(const std::uint32_t* t) {
    for (std::uint32_t i = 0; i < table_size; ++i)
        if (t[i] != (0xFF000000u | i)) return i;
    return -1;
}

std::uint32_t* table_of(keying_engine::image32& image) { return reinterpret_cast<std::uint32_t*>(image.bits()); }

}  // namespace

TEST(keying_tables, display_tables_start_as_identity_and_stay_so_without_transform) {
    kv_test::recording_host host;
    keying_engine e(&host);
    // No photo, so no display transform: the table is the identity, and the reason goes to stderr.
    testing::internal::CaptureStderr();
    e.calc_icc_profile_lut();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("apply_icc_profile No icc_profile_transform"),
              std::string::npos);
    ASSERT_EQ(e.icc_profile_lut.width(), 4096);
    ASSERT_EQ(e.icc_profile_lut.height(), 4097);
    EXPECT_EQ(first_non_identity(table_of(e.icc_profile_lut)), -1);
    table_of(e.icc_profile_lut)[12345] = 0;
    testing::internal::CaptureStderr();
    e.calc_icc_profile_lut();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(first_non_identity(table_of(e.icc_profile_lut)), -1);

    // The external view without any profile: no transform, identity table; the host was asked for one.
    e.update_external_view_transform(nullptr);
    EXPECT_EQ(e.external_view_transform, nullptr);
    EXPECT_EQ(first_non_identity(table_of(e.external_view_lut)), -1);
    EXPECT_EQ(host.calls.back(), "external_view_monitor_profile");
}

// The identity tables of every engine in the process share their memory until one is written: a write must reach
// that table alone, and a copy must be a table of its own.
TEST(keying_tables, identity_tables_of_engines_are_written_apart) {
    kv_test::recording_host host;
    keying_engine a(&host), b(&host);
    testing::internal::CaptureStderr();
    for (keying_engine* e : {&a, &b}) {
        e->calc_icc_profile_lut();
        e->calc_lut_full();
        e->update_external_view_transform(nullptr);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(a.icc_profile_lut_is_identity);
    table_of(a.icc_profile_lut)[0x123456] = 7;
    a.lut_full.data[5] = 9;
    table_of(a.external_view_lut)[table_size - 1] = 1;
    keying_engine::image32 copy = a.icc_profile_lut;
    table_of(copy)[0] = 3;

    keying_engine c(&host);
    c.calc_lut_full();
    for (const std::uint32_t* t : std::initializer_list<const std::uint32_t*>{
             table_of(b.icc_profile_lut), b.lut_full.data, table_of(b.external_view_lut), c.lut_full.data})
        EXPECT_EQ(first_non_identity(t), -1);
    EXPECT_EQ(first_non_identity(table_of(a.icc_profile_lut)), 0x123456);
    for (const keying_engine::image32* t : {&b.icc_profile_lut, &b.external_view_lut}) {
        ASSERT_EQ(t->height(), 4097);
        const std::uint32_t* spare = reinterpret_cast<const std::uint32_t*>(t->scanline(4096));
        EXPECT_TRUE(std::all_of(spare, spare + 4096, [](std::uint32_t v) { return v == 0; }));
    }
    EXPECT_EQ(table_of(a.icc_profile_lut)[0x123456], 7u);
    EXPECT_EQ(a.lut_full.data[5], 9u);
    EXPECT_EQ(table_of(a.external_view_lut)[table_size - 1], 1u);
    EXPECT_EQ(table_of(a.icc_profile_lut)[0], 0xFF000000u);
    EXPECT_EQ(table_of(copy)[0x123456], 7u);
}

TEST(keying_tables, external_view_transform_between_two_profiles) {
    kv_test::recording_host host;
    keying_engine e(&host);
    e.monitor_profile = cmsCreate_sRGBProfile();
    host.profile = cmsCreate_sRGBProfile();
    e.update_external_view_transform(nullptr);
    ASSERT_NE(e.external_view_transform, nullptr);
    // sRGB to sRGB: every colour within one step of itself, alpha kept.
    const std::uint32_t* t = table_of(e.external_view_lut);
    for (std::uint32_t i = 0; i < table_size; i += 4099) {
        const std::uint32_t v = t[i];
        ASSERT_EQ(v >> 24, 255u);
        for (int s = 0; s < 24; s += 8) ASSERT_NEAR(int((v >> s) & 255), int((i >> s) & 255), 1) << i;
    }
    // Passing the profile already held keeps it open; the destructor closes it.
    e.update_external_view_transform(e.external_view_profile);
    EXPECT_NE(e.external_view_transform, nullptr);
    e.update_external_view_transform(nullptr);  // host has none now
    EXPECT_EQ(e.external_view_transform, nullptr);
    cmsCloseProfile(e.monitor_profile);
}

TEST(keying_tables, striped_display_table_equals_one_transform_over_the_whole_table) {
    kv_test::recording_host host;
    keying_engine e(&host);
    // A monitor with other primaries and a gamma of 1.8: nearly every colour moves, so a stripe that was left out,
    // done twice or shifted by a row shows.
    e.monitor_profile = cmsCreate_sRGBProfile();
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    host.profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    ASSERT_NE(host.profile, nullptr);
    e.update_external_view_transform(nullptr);
    ASSERT_NE(e.external_view_transform, nullptr);
    ASSERT_EQ(e.external_view_lut.width(), 4096);
    ASSERT_EQ(e.external_view_lut.height(), 4097);

    // The reference: the identity table with its black spare row, through the transform in one call.
    const std::size_t entries = std::size_t(4096) * 4097;
    std::vector<std::uint32_t> reference(entries, 0);
    for (std::uint32_t i = 0; i < table_size; ++i) reference[i] = 0xFF000000u | i;
    cmsDoTransformLineStride(e.external_view_transform, reference.data(), reference.data(), 4096, 4097, 4 * 4096,
                             4 * 4096, 1, 1);
    const std::uint32_t* t = table_of(e.external_view_lut);
    std::size_t differing = 0, first = entries;
    for (std::size_t i = 0; i < entries; ++i)
        if (t[i] != reference[i]) {
            if (first == entries) first = i;
            ++differing;
        }
    EXPECT_EQ(differing, 0u) << "first at entry " << first;
    std::size_t moved = 0;
    for (std::uint32_t i = 0; i < table_size; i += 257) moved += (t[i] & 0xFFFFFFu) != i;
    EXPECT_GT(moved, table_size / 257 / 2);
    e.update_external_view_transform(nullptr);
    cmsCloseProfile(e.monitor_profile);
    e.monitor_profile = nullptr;
}

TEST(keying_tables, identity_luts_of_every_edge_give_the_identity_table) {
    kv_test::recording_host host;
    keying_engine e(&host);
    for (int n : {2, 3, 17, 33, 65}) {
        e.lut = kv::lut3d(n);
        e.lut.set_identity(1.0f);
        e.calc_lut_full();
        ASSERT_EQ(e.lut_full.count, table_size);
        EXPECT_EQ(first_non_identity(e.lut_full.data), -1) << "edge " << n;
        // The neutral table's full table is filled without sampling; sampling it gives the same colours.
        for (std::uint32_t i = 0; i < table_size; i += n == 17 ? 1 : 997) {
            const kv::lut3d::node s = e.lut.sample(int(i >> 16), int((i >> 8) & 255), int(i & 255));
            const auto byte = [](float v) {
                return std::uint32_t(std::min(std::max(v * 255.0f + 0.5f, 0.0f), 255.0f));
            };
            ASSERT_EQ(byte(s.blue) | byte(s.green) << 8 | byte(s.red) << 16 | byte(s.alpha) << 24, 0xFF000000u | i)
                << "edge " << n << " colour " << i;
        }
    }
    // A table that differs from the neutral one in one node is sampled: the colours near that node move.
    e.lut = kv::lut3d(17);
    e.lut.set_identity(1.0f);
    e.lut.values[0].green = 0.25f;  // the node of black
    e.calc_lut_full();
    EXPECT_EQ(e.lut_full.data[0x000000], 0xFF004000u);
    EXPECT_EQ(e.lut_full.data[0xFFFFFF], 0xFFFFFFFFu);
    // Computing again at full size allocates nothing.
    const std::uint32_t* before = e.lut_full.data;
    e.calc_lut_full();
    EXPECT_EQ(e.lut_full.data, before);
}

TEST(keying_tables, lut_samples_out_of_range_are_clamped_and_bad_tables_pass_colours) {
    kv_test::recording_host host;
    keying_engine e(&host);
    e.lut = kv::lut3d(2);
    for (auto& node : e.lut.values) node = {1.002f, -0.1f, 0.25f, 1.0f};  // blue, green, red, alpha
    e.calc_lut_full();
    for (std::uint32_t i : {0u, 0x123456u, 0xFFFFFFu}) EXPECT_EQ(e.lut_full.data[i], 0xFF4000FFu) << i;

    // A table without its n³ nodes is never sampled.
    e.lut = kv::lut3d(9);
    e.lut.values.resize(100);
    e.calc_lut_full();
    EXPECT_EQ(first_non_identity(e.lut_full.data), -1);
}

TEST(keying_tables, edge_256_copies_the_packed_table) {
    kv_test::recording_host host;
    keying_engine e(&host);
    kv::lut3d packed(0);
    packed.edge_length = 256;
    packed.values_full = kv::array<std::uint32_t>(table_size);
    for (std::uint32_t i = 0; i < table_size; ++i) packed.values_full.data[i] = ~i;
    e.lut = std::move(packed);
    e.calc_lut_full();
    ASSERT_EQ(e.lut_full.count, table_size);
    EXPECT_NE(e.lut_full.data, e.lut.values_full.data);
    EXPECT_EQ(e.lut_full.data[0], ~0u);
    EXPECT_EQ(e.lut_full.data[0xABCDEF], ~0xABCDEFu);
}

TEST(keying_tables, desaturation_table_follows_the_key_colour) {
    kv_test::recording_host host;
    keying_engine e(&host);
    // Anchor rows of the three LUTs (10-bit outputs of the pure key colour), in 8 bits.
    const struct {
        int key;
        std::uint32_t colour;
        int grey10;
    } anchors[] = {{1, 0xFF0000u, 540}, {2, 0x00FF00u, 672}, {3, 0x0000FFu, 320}};
    for (const auto& a : anchors) {
        e.chromakey_color = a.key;
        e.fill_desaturation_table();
        ASSERT_EQ(e.desaturation_table.size(), table_size);
        const kv::lut17_u8& lut =
            a.key == 1 ? e.lut_desaturate_red : (a.key == 2 ? e.lut_desaturate_green : e.lut_desaturate_blue);
        for (std::uint32_t i = 0; i < table_size; i += 65537)
            ASSERT_EQ(e.desaturation_table[i], lut.lookup(int(i >> 16), int((i >> 8) & 255), int(i & 255))) << i;
        const std::uint32_t key = e.desaturation_table[a.colour];
        for (int s = 0; s < 24; s += 8) EXPECT_NEAR(int((key >> s) & 255), a.grey10 * 255 / 1023, 2) << a.key;
        const std::uint32_t grey = e.desaturation_table[0x808080u];
        for (int s = 0; s < 24; s += 8) EXPECT_NEAR(int((grey >> s) & 255), 128, 1) << a.key;
    }
}
