/*
 * Checks that blending one four-byte image over another gives exact bytes, the same for several
 * thread counts, and that b and out are brought to the size of a. Inputs are seeded random bytes.
 * The expected result comes from running the row function over the whole buffer as a single row,
 * and one hand-worked pixel anchors the arithmetic. The thread count is a global setting, so the
 * test that changes it also erases it.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>
#include <kv/image/store/image_blend_alpha.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

namespace {

using image1 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image4 = kv::image_unified<kv::image_simple<4, unsigned char>>;
using bytes = std::vector<unsigned char>;

image4 random_image(int w, int h, unsigned seed) {
    image4 img(w, h);
    std::mt19937 rng(seed);
    auto* p = reinterpret_cast<unsigned char*>(img.bits());
    for (std::size_t i = 0; i < img.byte_size(); ++i) p[i] = static_cast<unsigned char>(rng());
    return img;
}

bytes bytes_of(const image4& img) {
    const auto* p = reinterpret_cast<const unsigned char*>(img.bits());
    return bytes(p, p + img.byte_size());
}

// Both buffers must have the same length, a multiple of four. Treating the picture as one long row
// gives the same bytes as blending by rows only because these rows have no padding.
bytes blend_reference(const bytes& a, const bytes& b) {
    bytes out(a.size());
    kv::blend_alpha_row(a.data(), b.data(), out.data(), a.size() / 4);
    return out;
}

void blend(image4& a, image4& b, image4& out) {
    kv::image_blend_alpha<kv::image_simple<4, unsigned char>, kv::image_simple<4, unsigned char>,
                          kv::image_simple<4, unsigned char>, kv::policy_alpha_mul>(a, b, out);
}

TEST(image_blend_alpha, worked_pixel_and_thread_counts) {
    image4 a(1, 1), b(1, 1), out;
    // An alpha of 128 in b leaves a a weight of 127/255: 200 gives 99.6 and 100 gives 49.8, while
    // the third byte is 24.9 + 128 = 152.9. Each is cut down, not rounded, to 99, 49 and 152.
    const unsigned char pa[] = {200, 100, 50, 255}, pb[] = {0, 0, 255, 128};
    std::memcpy(a.bits(), pa, 4);
    std::memcpy(b.bits(), pb, 4);
    blend(a, b, out);
    EXPECT_EQ(bytes_of(out), (bytes{99, 49, 152, 255}));

    image4 big_a = random_image(37, 29, 1);
    const image4 big_b = random_image(37, 29, 2);
    const bytes want = blend_reference(bytes_of(big_a), bytes_of(big_b));
    // Neither side of 37 x 29 divides evenly among several threads, and 64 threads are more than
    // there are rows.
    for (int n : {1, 2, 3, 8, 64}) {
        kv::global_ints::set("custom_core_count", n);
        image4 b_copy = big_b, result;
        blend(big_a, b_copy, result);
        EXPECT_EQ(bytes_of(result), want) << n << " threads";
        EXPECT_EQ(bytes_of(b_copy), bytes_of(big_b)) << "b of a's size is only copied";
    }
    kv::global_ints::erase("custom_core_count");
}

TEST(image_blend_alpha, b_and_out_are_brought_to_a_size) {
    image4 a = random_image(20, 10, 3);
    image4 b = random_image(7, 5, 4);
    // Taken before the blend, which scales b itself in place.
    const image4 b_scaled = b.scaled_bilinear(20, 10);
    image4 out = random_image(3, 3, 5);
    // An out of another size is built anew and loses its tags; one that already fits keeps its
    // tags and flags, as the second half shows.
    out.tags[QStringLiteral("Make")] = QStringLiteral("kept only at a's size");
    blend(a, b, out);
    EXPECT_EQ(b.width(), 20);
    EXPECT_EQ(bytes_of(b), bytes_of(b_scaled));
    EXPECT_EQ(out.width(), 20);
    EXPECT_EQ(out.height(), 10);
    EXPECT_TRUE(out.tags.empty());
    EXPECT_EQ(bytes_of(out), blend_reference(bytes_of(a), bytes_of(b_scaled)));

    image4 same = random_image(20, 10, 6);
    same.tags[QStringLiteral("Make")] = QStringLiteral("kept");
    same.is_tiff = true;
    image4 b2 = random_image(20, 10, 7);
    blend(a, b2, same);
    EXPECT_EQ(same.tags.size(), 1u);
    EXPECT_TRUE(same.is_tiff);
}

TEST(image_blend_alpha, empty_a_leaves_out_empty) {
    image4 a(0, 4), b = random_image(3, 3, 8), out = random_image(3, 3, 9);
    blend(a, b, out);
    EXPECT_FALSE(out.is_valid());
    EXPECT_EQ(out.width(), 0);
}

TEST(image_blend_alpha, other_pixel_sizes_are_refused_before_any_change) {
    image1 a(4, 4, true);
    image4 b = random_image(4, 4, 10), out = random_image(4, 4, 11);
    const bytes before = bytes_of(out);
    try {
        kv::image_blend_alpha<kv::image_simple<1, unsigned char>, kv::image_simple<4, unsigned char>,
                              kv::image_simple<4, unsigned char>, kv::policy_alpha_mul>(a, b, out);
        FAIL() << "no assertion";
    } catch (const std::string& text) {
        // The failed assertion arrives as a std::string holding the condition's text without
        // spaces.
        EXPECT_NE(text.find("a_bpp==4&&b_bpp==4&&out_bpp==4"), std::string::npos) << text;
    }
    EXPECT_EQ(bytes_of(out), before);
    image4 a4 = random_image(4, 4, 12), empty_b;
    EXPECT_THROW(blend(a4, empty_b, out), std::string);
}

}  // namespace
