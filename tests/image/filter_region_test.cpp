// The 8-bit shrink and box blurs over one rectangle against the same filters run on the whole image.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QRect>

#include <kv/core/exception.h>
#include <kv/image/filter/filter.h>

#include "instruction_set.h"

namespace {

using u8 = std::uint8_t;
using kv::image_8;

// Rows are addressed without padding: the byte of pixel (x, y) sits at y * width + x. The
// parameter is not const, so const images are cast at the place of use instead.
u8* bytes_of(image_8& img) { return reinterpret_cast<u8*>(img.bits()); }

// A soft mask: transparent and opaque areas with ramps between them and scattered zeros, so that the shrink finds
// edges and the blurs round many fractions both ways.
image_8 mask_image(int w, int h, unsigned seed) {
    // The same size and seed give the same image on every platform, because the standard fixes the
    // mt19937 sequence. The main test relies on this to get two equal masks.
    image_8 img(w, h);
    std::mt19937 rng(seed);
    u8* p = bytes_of(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned v = rng();
            // Diagonal bands that repeat every 300 steps: (0, 0) gives 0 and is transparent, (10,
            // 10) gives 100 and takes a random byte, (30, 0) gives 210 and is opaque.
            const int ramp = (x * 7 + y * 3) % 300;
            u8 value = ramp < 100 ? 0 : ramp < 200 ? u8(v >> 8) : 255;
            // About one pixel in 23 is cleared whatever its band, so zeros also turn up inside
            // opaque areas.
            if (v % 23 == 0) value = 0;
            p[std::size_t(y) * w + x] = value;
        }
    return img;
}

// The reference result. It filters a copy, so src stays as it was, and the shrink comes before the
// blurs, which run in list order.
image_8 whole_filtered(const image_8& src, int shrink, const std::vector<int>& blurs) {
    image_8 out(src.width(), src.height());
    std::memcpy(out.bits(), src.bits(), std::size_t(src.width()) * src.height());
    out.shrink_from_transparent(shrink);
    for (int r : blurs) out.blur_box(r, true, true);
    return out;
}

// Returns an empty string when the images match. Both are walked with the size of a, so b must
// have the same size.
std::string first_difference(image_8& a, image_8& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Widened to int so that to_string prints numbers.
            const int u = bytes_of(a)[std::size_t(y) * a.width() + x], v = bytes_of(b)[std::size_t(y) * a.width() + x];
            if (u != v)
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(u) + " against " +
                       std::to_string(v);
        }
    return {};
}

// Filled by position in the table below, so the order of the fields matters. A shrink of 0 or an
// empty blur list leaves that stage without effect.
struct region_case {
    const char* name;
    int w, h;
    QRect changed;  // where the unfiltered mask changes
    int shrink;
    std::vector<int> blurs;
};

// Each case, on both builds and several stripe counts: the filters of the whole changed mask equal the old
// result refiltered over the changed rectangle widened by the reach, with nothing written beyond it.
TEST(FilterRegion, RefilteringTheChangeEqualsFilteringTheWholeMask) {
    const std::vector<region_case> cases = {
        {"interior, blur 2 fast", 211, 157, QRect(80, 60, 30, 20), 0, {2}},
        {"interior, three blurs of 1", 211, 157, QRect(80, 60, 30, 20), 0, {1, 1, 1}},
        {"interior, shrink only", 211, 157, QRect(80, 60, 30, 20), 3, {}},
        {"interior, shrink and blurs", 211, 157, QRect(70, 50, 45, 33), 2, {2, 2, 2}},
        {"top left corner", 211, 157, QRect(0, 0, 12, 9), 1, {4}},
        {"bottom right corner", 211, 157, QRect(200, 150, 11, 7), 2, {1, 1, 1}},
        {"left edge, tall", 211, 157, QRect(0, 20, 5, 120), 0, {3, 3, 3}},
        {"right edge", 211, 157, QRect(190, 40, 21, 30), 1, {2}},
        {"bottom edge, wide", 211, 157, QRect(10, 150, 190, 7), 0, {2}},
        {"stripe borders of rows and columns", 256, 200, QRect(20, 20, 200, 150), 1, {1, 1, 1}},
        {"reach larger than the image", 37, 23, QRect(10, 10, 3, 3), 2, {30}},
        {"one pixel", 64, 48, QRect(31, 22, 1, 1), 0, {5}},
        {"whole image", 97, 61, QRect(0, 0, 97, 61), 4, {2, 2, 2}},
        {"tall image, bands", 120, 900, QRect(30, 40, 50, 800), 1, {2}},
        {"photo one row high", 150, 1, QRect(40, 0, 20, 1), 1, {2}},
        {"photo one column wide", 1, 150, QRect(0, 40, 1, 20), 0, {1, 1, 1}},
    };
    std::vector<bool> builds = {true};
    // The AVX2 build runs only where the processor has it, since its instructions would otherwise
    // stop the test program.
    if (kv_test::has_avx2()) builds.push_back(false);
    for (const region_case& c : cases) {
        for (bool sse2 : builds) {
            // 300 is more than the row count of every case except the tall one, which covers
            // having more stripes than rows.
            for (int stripes : {1, 3, 8, 300}) {
                SCOPED_TRACE(std::string(c.name) + (sse2 ? ", SSE2" : ", AVX2") + ", stripes " +
                             std::to_string(stripes));
                // Both guards are named locals so that they last through all the filter calls of
                // this pass; unnamed temporaries would end at once.
                kv_test::instruction_set_scope isa(sse2);
                kv_test::core_count cores(stripes);
                // before and after start out equal, and after then takes the bytes of fresh inside
                // the changed rectangle only.
                const image_8 before = mask_image(c.w, c.h, 7);
                image_8 after = mask_image(c.w, c.h, 7);
                const image_8 fresh = mask_image(c.w, c.h, 99);
                const QRect t = c.changed.intersected(QRect(0, 0, c.w, c.h));
                // QRect::bottom() is the last row inside, hence <=: a top of 60 and a height of 20
                // give rows 60 to 79.
                for (int y = t.top(); y <= t.bottom(); ++y)
                    std::memcpy(bytes_of(after) + std::size_t(y) * c.w + t.left(),
                                reinterpret_cast<const u8*>(fresh.bits()) + std::size_t(y) * c.w + t.left(),
                                std::size_t(t.width()));
                image_8 result = whole_filtered(before, c.shrink, c.blurs);
                image_8 expected = whole_filtered(after, c.shrink, c.blurs);
                // A changed pixel can alter results up to reach pixels away on each side. Blurs
                // {1, 1, 1} reach 3, so the rectangle (80, 60) of 30 x 20 grows to (77, 57) of 36
                // x 26. It may stick out of the image.
                const int reach = kv::shrink_blur_reach(c.shrink, c.blurs);
                kv::shrink_blur_rect_bpp1(after, result, t.adjusted(-reach, -reach, reach, reach), c.shrink, c.blurs);
                // The whole image is compared, so stale pixels beyond the widened rectangle show
                // up as well as wrong ones inside it.
                EXPECT_EQ(first_difference(result, expected), "");
            }
        }
    }
}

// Outside the rectangle nothing is written, inside it the whole filters' bytes are.
TEST(FilterRegion, WritesOnlyTheRectangle) {
    const image_8 src = mask_image(90, 70, 3);
    const image_8 whole = whole_filtered(src, 1, {2, 2});
    image_8 dst(90, 70);
    // 77 marks untouched bytes; any other value outside the rectangle means a stray write.
    std::memset(dst.bits(), 77, 90 * 70);
    const QRect rect(-5, 60, 40, 40);  // clamped to (0, 60) ... (34, 69)
    kv::shrink_blur_rect_bpp1(src, dst, rect, 1, {2, 2});
    const QRect inside = rect.intersected(QRect(0, 0, 90, 70));
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            const u8 got = bytes_of(dst)[y * 90 + x];
            // ASSERT ends the test at the first bad pixel instead of reporting up to 6300 of them.
            if (inside.contains(x, y))
                ASSERT_EQ(got, reinterpret_cast<const u8*>(whole.bits())[y * 90 + x]) << x << ", " << y;
            else
                ASSERT_EQ(got, 77) << x << ", " << y;
        }
}

TEST(FilterRegion, ReachAndRefusals) {
    EXPECT_EQ(kv::shrink_blur_reach(0, {}), 0);
    // The reach is the sum of the radii, 3 + 2.
    EXPECT_EQ(kv::shrink_blur_reach(3, {2}), 5);
    // Zero and negative radii add nothing: 0 + 1 + 0 + 0 + 1 + 1 = 3.
    EXPECT_EQ(kv::shrink_blur_reach(-4, {1, 0, -2, 1, 1}), 3);
    EXPECT_EQ(kv::shrink_blur_reach(0, {40000}), kv::filter_radius_limit);
    image_8 a(10, 10), b(10, 11);
    // Source and destination must have the same size; here they differ by one row.
    EXPECT_THROW(kv::shrink_blur_rect_bpp1(a, b, QRect(0, 0, 5, 5), 1, {1}), kv::exception);
    // The same image may not serve as both, since a blur reads neighbours that would already be
    // overwritten.
    EXPECT_THROW(kv::shrink_blur_rect_bpp1(a, a, QRect(0, 0, 5, 5), 1, {1}), kv::exception);
}

}  // namespace
