// The external view's colour-managed copy: a hand-filled table over every width, a 24-megapixel image, and the
// cases that must leave the target alone.
#include "external_view_image.h"

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using image_argb = kv::image_unified<kv::image_crossbreed>;

// Red and blue swapped, green inverted, and an alpha byte that must never reach the target.
std::uint32_t swapped(std::uint32_t i) {
    // The index packs red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. For 0x345678 the
    // parts are 0x34, 0x56 and 0x78, green inverts to 0xA9, and the entry is 0x5A78A934.
    const std::uint32_t r = (i >> 16) & 0xFF, g = (i >> 8) & 0xFF, b = i & 0xFF;
    return 0x5A000000u | (b << 16) | ((255 - g) << 8) | r;
}

// Built on the first call and then shared by all the tests, so the reference stays valid for the
// whole run. The index is the pixel's colour with its alpha stripped, so each entry answers for
// one colour.
const std::vector<std::uint32_t>& swap_table() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(kv::external_table_entries);
        for (std::uint32_t i = 0; i < t.size(); ++i) t[i] = swapped(i);
        return t;
    }();
    return table;
}

// Binding to the base class makes == and copy() below those of QImage, which look at pixels and
// not at members such as the tags.
const QImage& q(const image_argb& i) { return i; }

// Alpha comes from the source and the colour from the table entry: 0x12345678 becomes 0x1278A934,
// with the entry's own 0x5A dropped.
std::uint32_t expected(std::uint32_t s) { return (s & 0xFF000000u) | (swapped(s & 0xFFFFFF) & 0xFFFFFF); }

// The generator is seeded and every pixel is drawn in row order, so the same size and seed give
// the same image again. A test can rebuild its source instead of keeping a copy.
image_argb random_image(int w, int h, unsigned seed) {
    image_argb image(w, h);
    std::mt19937 g(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = g();
    }
    // Fully transparent and fully opaque pixels keep their alpha too.
    if (w > 1) reinterpret_cast<std::uint32_t*>(image.scanLine(0))[1] &= 0x00FFFFFFu;
    reinterpret_cast<std::uint32_t*>(image.scanLine(0))[0] |= 0xFF000000u;
    return image;
}

// A failed ASSERT or FAIL leaves only this helper, and the calling test goes on. Stopping at the
// first wrong pixel keeps a bad large image from logging millions of failures.
void expect_converted(const image_argb& source, const image_argb& target) {
    ASSERT_EQ(target.size(), source.size());
    ASSERT_EQ(target.format(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y));
        const auto* out = reinterpret_cast<const std::uint32_t*>(target.constScanLine(y));
        for (int x = 0; x < source.width(); ++x)
            if (out[x] != expected(in[x])) {
                FAIL() << "pixel " << x << "," << y << ": " << std::hex << out[x] << " for " << in[x];
            }
    }
}

TEST(external_view_image, every_row_length_converts_its_pixels_and_nothing_beyond) {
    // The row kernel between guard words: groups of four and every tail length.
    constexpr std::uint32_t guard = 0xDEADBEEFu;
    for (int n = 0; n <= 13; ++n) {
        // Four guard words lie on each side of the run. A kernel that went one pixel too far would
        // turn the guard 0xDEADBEEF into 0xDEEF41AD, so the overrun shows in the output.
        std::vector<std::uint32_t> in(n + 8, guard), out(n + 8, guard);
        std::mt19937 g(n);
        for (int x = 0; x < n; ++x) in[4 + x] = g();
        kv::external_view_row(in.data() + 4, out.data() + 4, n, swap_table().data());
        // The loop counts in buffer positions, so pixel 0 is at x = 4. With n = 0 all eight words
        // must still be guards.
        for (int x = 0; x < n + 8; ++x) {
            if (x < 4 || x >= 4 + n)
                EXPECT_EQ(out[x], guard) << "n " << n << " wrote outside at " << x;
            else
                EXPECT_EQ(out[x], expected(in[x])) << "n " << n << " x " << x - 4;
        }
    }
    // In place.
    std::vector<std::uint32_t> row = {0x12345678u, 0x00ABCDEFu, 0xFF000000u, 0x80FFFFFFu, 0x01020304u};
    // The call overwrites its own input, so the expected values need this copy. Five pixels make
    // one group of four and a single left over.
    const std::vector<std::uint32_t> before = row;
    kv::external_view_row(row.data(), row.data(), int(row.size()), swap_table().data());
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i], expected(before[i]));
}

TEST(external_view_image, widths_one_to_nine_on_one_worker_and_on_all) {
    for (const bool all : {false, true})
        for (int w = 1; w <= 9; ++w)
            for (int h : {1, 3, 17}) {
                // The helper reports its own line on failure, so the trace is what tells which
                // size and worker setting was running.
                SCOPED_TRACE(testing::Message() << w << "x" << h << (all ? " all workers" : " one worker"));
                const image_argb source = random_image(w, h, unsigned(w * 100 + h));
                image_argb target;
                ASSERT_TRUE(
                    kv::convert_external_view_image(source, target, swap_table().data(), swap_table().size(), all));
                expect_converted(source, target);
                // The source is read only.
                EXPECT_TRUE(q(source) == q(random_image(w, h, unsigned(w * 100 + h))));
            }
}

TEST(external_view_image, a_24_megapixel_image_exact_per_pixel) {
    const image_argb source = random_image(6000, 4000, 24);
    for (const bool all : {false, true}) {
        // A new target for each pass, so the second cannot succeed on pixels left by the first.
        image_argb target;
        ASSERT_TRUE(kv::convert_external_view_image(source, target, swap_table().data(), swap_table().size(), all));
        expect_converted(source, target);
    }
}

TEST(external_view_image, a_target_of_another_size_or_shared_is_made_afresh_not_written_through) {
    const image_argb source = random_image(7, 5, 1);
    image_argb target(3, 9, true);
    // Tags and the JPEG flag describe the old picture, so they must not survive into the converted
    // one.
    target.tags[QStringLiteral("Orientation")] = QStringLiteral("6");
    target.is_jpeg = true;
    ASSERT_TRUE(kv::convert_external_view_image(source, target, swap_table().data(), swap_table().size()));
    expect_converted(source, target);
    EXPECT_TRUE(target.tags.empty());
    EXPECT_FALSE(target.is_jpeg);

    // A target of the right size that shares its pixels with another image leaves that image alone.
    image_argb shared(7, 5, true);
    // The copy shares its pixel buffer with the first image until one of them is written. The last
    // check expects the opaque black that both started with.
    image_argb other = shared;
    ASSERT_TRUE(kv::convert_external_view_image(source, shared, swap_table().data(), swap_table().size()));
    expect_converted(source, shared);
    EXPECT_EQ(other.pixel(0, 0), 0xFF000000u);
}

TEST(external_view_image, no_table_or_a_short_one_leaves_the_target_untouched) {
    const image_argb source = random_image(9, 4, 2);
    const image_argb original = random_image(5, 5, 3);
    std::vector<std::uint32_t> short_table(1000, 0);
    struct table_case {
        const std::uint32_t* table;
        std::size_t entries;
    };
    // The pointer and the count are tried separately: a null table fails even with the full count,
    // and the last row has a complete table whose stated count is one too low.
    for (const table_case c : {table_case{nullptr, 0}, table_case{nullptr, kv::external_table_entries},
                               table_case{short_table.data(), short_table.size()},
                               table_case{swap_table().data(), kv::external_table_entries - 1}}) {
        image_argb target(q(original).copy());
        EXPECT_FALSE(kv::convert_external_view_image(source, target, c.table, c.entries));
        EXPECT_TRUE(q(target) == q(original));
    }
    // A null source empties the target.
    image_argb target(q(original).copy());
    // The table is valid here, so the refusal comes from the source alone. Unlike the table
    // failures, this one clears the target.
    EXPECT_FALSE(kv::convert_external_view_image(image_argb(), target, swap_table().data(), swap_table().size()));
    EXPECT_TRUE(target.isNull());
}

}  // namespace
