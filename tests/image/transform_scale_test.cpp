/*
 * Tests scaling, cropping and translating of whole images. reduce_reference and enlarge_reference
 * build the expected image from the row kernels, and scaled_bilinear has to match them for each
 * listed size and thread count: it averages when neither side grows and interpolates otherwise.
 * The remaining tests use small images with results worked out by hand. Metadata is followed as
 * well: tag marks a source, and expect_untagged checks that its tags and flags do not reach the
 * result.
 */
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_scale_rows.h>

#include "instruction_set.h"
#include "transform_test_support.h"

namespace {

using image1 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image4 = kv::image_unified<kv::image_simple<4, unsigned char>>;
using bytes = std::vector<unsigned char>;

// values runs row by row and may hold at most w · h pixels, as the copy does not check the length
// against the image.
template <class Image>
Image image_of(int w, int h, const bytes& values) {
    Image img(w, h);
    std::copy(values.begin(), values.end(), reinterpret_cast<unsigned char*>(img.bits()));
    return img;
}

using kv_test::bytes_of;
using kv_test::random_image;

// Sets a tag and all three flags, so that expect_untagged notices if even one of them is copied.
template <class Image>
void tag(Image& img) {
    img.tags[QStringLiteral("Model")] = QStringLiteral("X");
    img.is_jpeg = img.is_tiff = img.is_raw = true;
}

template <class Image>
void expect_untagged(const Image& img) {
    EXPECT_TRUE(img.tags.empty());
    EXPECT_FALSE(img.is_jpeg || img.is_tiff || img.is_raw);
}

// The core count holds for as long as the object lives, so it needs a name and the calls under
// test belong in its scope.
struct threads {
    explicit threads(int n) : cores(n) {}
    kv_test::core_count cores;
};

// Both passes of the area reduction built from the row kernels, pixel plane by pixel plane.
template <class Image>
bytes reduce_reference(const Image& src, int tw, int th) {
    const int bpp = src.bytes_per_pixel(), sw = src.width(), sh = src.height();
    const bytes in = bytes_of(src);
    // Width is reduced first, then height. middle holds bytes, so the first pass is already
    // rounded when the second starts; the other order could give slightly different values.
    bytes middle(std::size_t(tw) * sh * bpp), out(std::size_t(tw) * th * bpp);
    const kv::area_schedule across = kv::make_area_schedule(sw, tw), down = kv::make_area_schedule(sh, th);
    for (int y = 0; y < sh; ++y)
        kv::area_reduce_row(&in[std::size_t(y) * sw * bpp], bpp, across, &middle[std::size_t(y) * tw * bpp]);
    // The walk is over byte columns, not pixels: channels do not mix, so each one is reduced as a
    // line of one-byte pixels.
    for (int x = 0; x < tw * bpp; ++x) {
        bytes column(sh), result(th);
        for (int y = 0; y < sh; ++y) column[y] = middle[std::size_t(y) * tw * bpp + x];
        kv::area_reduce_row(column.data(), 1, down, result.data());
        for (int y = 0; y < th; ++y) out[std::size_t(y) * tw * bpp + x] = result[y];
    }
    return out;
}

template <class Image>
bytes enlarge_reference(const Image& src, int tw, int th) {
    const int bpp = src.bytes_per_pixel(), sw = src.width(), sh = src.height();
    const bytes in = bytes_of(src);
    // One-byte images use the fixed 1/1024 axis and other stores the ratio axis, in both
    // directions. The choice shows in the bytes: {0, 255} to 4 gives 0, 7, 135, 255 with the first
    // and 0, 127, 255, 255 with the second.
    const bool fixed = bpp == 1;
    const kv::enlarge_axis cols = fixed ? kv::make_enlarge_axis_fixed1024(sw, tw) : kv::make_enlarge_axis_ratio(sw, tw);
    const kv::enlarge_axis rows = fixed ? kv::make_enlarge_axis_fixed1024(sh, th) : kv::make_enlarge_axis_ratio(sh, th);
    bytes out(std::size_t(tw) * th * bpp);
    for (int y = 0; y < th; ++y) {
        // rows names two source rows and the weight of the second in 256ths; enlarge_row blends
        // these before it blends columns.
        kv::enlarge_row(&in[std::size_t(rows.first[y]) * sw * bpp], &in[std::size_t(rows.second[y]) * sw * bpp],
                        rows.weight[y], cols, bpp, &out[std::size_t(y) * tw * bpp]);
    }
    return out;
}

TEST(scaled_bilinear, worked_rows) {
    EXPECT_EQ(bytes_of(image_of<image1>(2, 1, {0, 255}).scaled_bilinear(4, 1)), (bytes{0, 7, 135, 255}));
    EXPECT_EQ(bytes_of(image_of<image1>(2, 1, {0, 255}).scaled_bilinear(8, 1)),
              (bytes{0, 0, 8, 72, 136, 200, 255, 255}));
    const image4 two = image_of<image4>(2, 1, {0, 0, 0, 0, 255, 255, 255, 255});
    const bytes four = bytes_of(two.scaled_bilinear(4, 1));
    const int want[] = {0, 127, 255, 255};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(four[i], want[i / 4]) << i;
    EXPECT_EQ(bytes_of(image_of<image1>(4, 1, {10, 20, 30, 40}).scaled_bilinear(2, 1)), (bytes{15, 35}));
    EXPECT_EQ(bytes_of(image_of<image1>(3, 1, {0, 100, 200}).scaled_bilinear(2, 1)), (bytes{33, 167}));
}

TEST(scaled_bilinear, same_size_copies_pixels_but_not_tags) {
    image4 src = random_image<image4>(9, 7, 1);
    tag(src);
    const image4 out = src.scaled_bilinear(9, 7);
    EXPECT_EQ(bytes_of(out), bytes_of(src));
    expect_untagged(out);
}

TEST(scaled_bilinear, paths_and_stripes) {
    const image1 m = random_image<image1>(37, 23, 2);
    const image4 c = random_image<image4>(37, 23, 3);
    struct size {
        int w, h;
        bool enlarge;
    };
    // Growing in either dimension takes the bilinear path for both: rows are sampled, not averaged.
    const size sizes[] = {{10, 7, false}, {37, 1, false}, {1, 23, false},
                          {74, 11, true}, {12, 50, true}, {300, 200, true}};
    for (const size& s : sizes) {
        // The expected bytes are computed once, before the core count changes, so each thread
        // count is held to the same result.
        const bytes want1 = s.enlarge ? enlarge_reference(m, s.w, s.h) : reduce_reference(m, s.w, s.h);
        const bytes want4 = s.enlarge ? enlarge_reference(c, s.w, s.h) : reduce_reference(c, s.w, s.h);
        // 64 threads are more than the rows of several of these sizes, down to the single row of
        // 37 x 1.
        for (int n : {1, 2, 3, 7, 64}) {
            threads t(n);
            const image1 out1 = m.scaled_bilinear(s.w, s.h);
            const image4 out4 = c.scaled_bilinear(s.w, s.h);
            EXPECT_EQ(out1.width(), s.w);
            EXPECT_EQ(out1.height(), s.h);
            EXPECT_EQ(bytes_of(out1), want1) << s.w << "x" << s.h << " threads " << n;
            EXPECT_EQ(bytes_of(out4), want4) << s.w << "x" << s.h << " threads " << n;
        }
    }
}

TEST(scaled_bilinear, sizes_below_one_become_ten) {
    const image1 m = random_image<image1>(4, 3, 4);
    // Only the side below one is replaced: 0 becomes 10 and 8 is kept. 10 x 8 is larger than 4 x
    // 3, so the result is interpolated.
    const image1 out = m.scaled_bilinear(0, 8);
    EXPECT_EQ(out.width(), 10);
    EXPECT_EQ(out.height(), 8);
    EXPECT_EQ(bytes_of(out), enlarge_reference(m, 10, 8));
    const image1 big = random_image<image1>(40, 30, 5);
    const image1 small = big.scaled_bilinear(-3, 0);  // neither grows: averaged down to 10 x 10
    EXPECT_EQ(bytes_of(small), reduce_reference(big, 10, 10));
    const image1 empty(0, 0);
    // A source without pixels still gives an image of the requested size; its content is not
    // checked here.
    const image1 from_empty = empty.scaled_bilinear(5, 4);
    EXPECT_EQ(from_empty.width(), 5);
    EXPECT_EQ(from_empty.height(), 4);
}

TEST(scaled_bilinear, tiny_mask_to_photo_size_stays_inside) {
    // A 2 x 2 mask enlarged 1500 times: the last columns and rows are held at the source's last pixel.
    const image1 m = image_of<image1>(2, 2, {0, 255, 255, 0});
    const image1 out = m.scaled_bilinear(3000, 3000);
    ASSERT_EQ(out.width(), 3000);
    EXPECT_EQ(bytes_of(out), enlarge_reference(m, 3000, 3000));
    // The last source pixel is 0 and the ones beside and above it are 255, so a real share of
    // either in this corner would show.
    EXPECT_EQ(bytes_of(out)[std::size_t(3000) * 3000 - 1], 0);
}

TEST(scaled_fast, worked_rows_copies_and_sizes) {
    image1 row = image_of<image1>(4, 1, {1, 2, 3, 4});
    EXPECT_EQ(bytes_of(row.scaled_fast(2, 1)), (bytes{1, 3}));
    tag(row);
    const image1 same = row.scaled_fast(4, 1);
    EXPECT_EQ(bytes_of(same), (bytes{1, 2, 3, 4}));
    expect_untagged(same);
    // Sizes below one become 1 here, not 10 as in scaled_bilinear.
    const image1 tiny = row.scaled_fast(0, -1);
    EXPECT_EQ(tiny.width(), 1);
    EXPECT_EQ(tiny.height(), 1);
    EXPECT_EQ(bytes_of(tiny), (bytes{1}));
    const image4 c = random_image<image4>(13, 9, 6);
    const image4 up = c.scaled_fast(26, 18);
    // Doubling shows each source pixel as a 2 x 2 block, and its 4 bytes have to move together.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 26; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(bytes_of(up)[(std::size_t(y) * 26 + x) * 4 + k],
                          bytes_of(c)[(std::size_t(y / 2) * 13 + x / 2) * 4 + k]);
    image1 empty(0, 3);
    tag(empty);
    // The requested 5 x 5 is ignored and the tags stay, unlike in the same-size case above, which
    // drops them.
    const image1 copy = empty.scaled_fast(5, 5);
    EXPECT_EQ(copy.width(), 0);
    EXPECT_EQ(copy.tags, empty.tags);  // too small to scale: a copy
}

TEST(crop, window_with_fill) {
    const image1 src = image_of<image1>(3, 2, {1, 2, 3, 4, 5, 6});
    // The window starts at (-2, -1), so its row 0 and its columns 0 and 1 lie outside the source
    // and get 9; source pixel (0, 0) lands at (2, 1).
    const image1 crop(src, -2, -1, 4, 3, kv::pixel<1, unsigned char>(9));
    EXPECT_EQ(bytes_of(crop), (bytes{9, 9, 9, 9, 9, 9, 1, 2, 9, 9, 4, 5}));
    image1 tagged = src;
    tag(tagged);
    // A size of 0 x 0 at offset (0, 0) gives the full source.
    const image1 whole(tagged, 0, 0, 0, 0, kv::pixel<1, unsigned char>(0));
    EXPECT_EQ(bytes_of(whole), bytes_of(src));
    expect_untagged(whole);
    const image1 outside(src, 10, 10, 2, 2, kv::pixel<1, unsigned char>(7));
    EXPECT_EQ(bytes_of(outside), (bytes{7, 7, 7, 7}));
}

TEST(scaled_and_translated_fast, grid_rules) {
    const image1 src = random_image<image1>(8, 6, 7);
    const bytes in = bytes_of(src);
    EXPECT_EQ(bytes_of(src.scaled_and_translated_fast(0, 0, 8, 6, 1.0f, false)), in);
    // The scale is the source step per target pixel, so 2 halves the image and 0.5 doubles it. A
    // target pixel reads source position offset + index · scale, cut to a whole number.
    const image1 half = src.scaled_and_translated_fast(0, 0, 4, 3, 2.0f, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(bytes_of(half)[y * 4 + x], in[(y * 2) * 8 + x * 2]);
    const image1 twice = src.scaled_and_translated_fast(0, 0, 16, 12, 0.5f, true);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(bytes_of(twice)[y * 16 + x], in[(y / 2) * 8 + x / 2]);
    // ox = -1, s = 0.5: column 0 keeps 0, columns 1..3 show source column 0, column 4 column 1.
    const image1 shifted = src.scaled_and_translated_fast(-1, 0, 5, 1, 0.5f, false);
    EXPECT_EQ(bytes_of(shifted), (bytes{0, in[0], in[0], in[0], in[1]}));
    // A negative scale mirrors; samples that leave the source keep 0.
    const image1 mirrored = src.scaled_and_translated_fast(7, 0, 10, 1, -1.0f, false);
    EXPECT_EQ(bytes_of(mirrored), (bytes{in[7], in[6], in[5], in[4], in[3], in[2], in[1], in[0], 0, 0}));
    // Sides below one become 2 in this call.
    const image1 defaulted = src.scaled_and_translated_fast(0, 0, 0, -5, 1.0f, false);
    EXPECT_EQ(defaulted.width(), 2);
    EXPECT_EQ(defaulted.height(), 2);
    const image4 c = random_image<image4>(5, 5, 8);
    image4 tagged = c;
    tag(tagged);
    const image4 copy = tagged.scaled_and_translated_fast(0, 0, 5, 5, 1.0f, false);
    EXPECT_EQ(bytes_of(copy), bytes_of(c));
    expect_untagged(copy);
    // NaN gives no usable source index, so all 3 · 3 · 4 = 36 bytes keep 0.
    const image4 nothing = c.scaled_and_translated_fast(0, 0, 3, 3, std::numeric_limits<float>::quiet_NaN(), false);
    EXPECT_EQ(bytes_of(nothing), bytes(36, 0));
}

}  // namespace
