// The separable filters and the shadow over the FreeImage- and QImage-backed stores: the same pixels as the plain
// stores, padded 8-bit scan lines, the members' messages and the QImage store's detach.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include <kv/core/exception.h>
#include <kv/core/global_flags.h>
#include <kv/image/filter/filter.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>

#include "instruction_set.h"
#include "message_of.h"

namespace {

using u8 = std::uint8_t;
using kv::image_32;
using kv::image_8;
using kv::image_fi;
using kv::image_qt;

using kv_test::has_avx2;

using stripes_scope = kv_test::core_count;

// At least about a third of the bytes are zero, which gives the transparency filters edges to work
// on. n counts bytes, so callers pass w * h for 8-bit images and four times that for 32-bit ones.
std::vector<u8> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (u8& b : v) {
        const unsigned x = rng();
        b = x % 3 == 0 ? 0 : static_cast<u8>(x >> 8);
    }
    return v;
}

// Rows of `bpp` x w bytes, read through each store's own row addressing.
std::vector<u8> rows_of(image_fi& img) {
    // Only the pixel bytes of a row are counted, so padding at its end never enters a comparison.
    const int bpr = img.width() * img.bytes_per_pixel();
    std::vector<u8> out;
    for (int y = 0; y < img.height(); ++y) out.insert(out.end(), img.scanline(y), img.scanline(y) + bpr);
    return out;
}
std::vector<u8> rows_of(image_qt& img) {
    // Reading through a const reference and constScanLine keeps the QImage from detaching, so
    // looking at the pixels does not disturb the sharing under test.
    const QImage& q = img;
    std::vector<u8> out;
    for (int y = 0; y < q.height(); ++y) out.insert(out.end(), q.constScanLine(y), q.constScanLine(y) + 4 * q.width());
    return out;
}
template <class Image>
std::vector<u8> rows_of_plain(Image& img) {
    // The plain store is read as one block. This matches the packed vectors from rows_of only
    // because its rows follow each other without gaps.
    const u8* p = reinterpret_cast<const u8*>(img.bits());
    return std::vector<u8>(p, p + img.byte_size());
}

// px is packed while FreeImage rows are padded to a multiple of 4 bytes, so a width of 37 takes 40
// bytes per row. One copy per row keeps the two layouts apart; a single memcpy would shift every
// row after the first.
image_fi freeimage_8bit(int w, int h, const std::vector<u8>& px) {
    image_fi img(w, h, 1);
    EXPECT_EQ(1, img.bytes_per_pixel());
    for (int y = 0; y < h; ++y) std::memcpy(img.scanline(y), px.data() + y * w, w);
    return img;
}
image_fi freeimage_32bit(int w, int h, const std::vector<u8>& px) {
    // Without the third argument the image has 4 bytes per pixel.
    image_fi img(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(img.scanline(y), px.data() + 4 * y * w, 4 * w);
    return img;
}
image_qt qimage(int w, int h, const std::vector<u8>& px) {
    image_qt img(w, h);
    // q refers to the pixels of img itself, so what is written through it ends up in the returned
    // image.
    QImage& q = img;
    for (int y = 0; y < h; ++y) std::memcpy(q.scanLine(y), px.data() + 4 * y * w, 4 * w);
    return img;
}

// An 8-bit FreeImage image whose rows are padded (width not a multiple of 4) gives the plain store's bytes.
TEST(FilterStores, FreeImageEightBitEqualsPlainStore) {
    for (int n : {1, 3}) {
        stripes_scope scope(n);
        // These widths leave 3, 2, 1 and 0 bytes of padding, and a radius of 50 is larger than
        // both sides of the image.
        for (int w : {37, 38, 39, 40})
            for (int r : {1, 4, 50}) {
                const int h = 23;
                // The seed changes with width and radius, so each pair gets its own pixels, while
                // both instruction sets see the same ones.
                const std::vector<u8> px = noise(static_cast<std::size_t>(w) * h, w * 7 + r);
                for (bool avx2 : {false, true}) {
                    // Skipped rather than failed on a processor without AVX2.
                    if (avx2 && !has_avx2()) continue;
                    image_8 plain(w, h);
                    std::memcpy(plain.bits(), px.data(), px.size());
                    image_fi fi = freeimage_8bit(w, h, px);
                    (avx2 ? kv::shrink_from_transparent_bpp1_avx2_simple1
                          : kv::shrink_from_transparent_bpp1_sse2_simple1)(plain, r);
                    (avx2 ? kv::shrink_from_transparent_bpp1_avx2_freeimage
                          : kv::shrink_from_transparent_bpp1_sse2_freeimage)(fi, r);
                    EXPECT_EQ(1, fi.bytes_per_pixel());
                    EXPECT_EQ(rows_of_plain(plain), rows_of(fi)) << "shrink w=" << w << " r=" << r << " n=" << n;

                    // The shrink has overwritten the first pair, so the blur starts from fresh
                    // copies. It is called through the members; the avx2 flag selects only the
                    // shrink entries above.
                    image_8 plain2(w, h);
                    std::memcpy(plain2.bits(), px.data(), px.size());
                    image_fi fi2 = freeimage_8bit(w, h, px);
                    plain2.blur_transparent_adjacent(r);
                    fi2.blur_transparent_adjacent(r);
                    EXPECT_EQ(rows_of_plain(plain2), rows_of(fi2)) << "blur w=" << w << " r=" << r;
                }
            }
    }
}

// The three 4-byte stores give the same pixels for the same grid and stripe layout.
TEST(FilterStores, FourByteStoresAgree) {
    // Neither 77 columns nor 41 rows divide evenly by 3, so the stripes cannot all be equally
    // large.
    stripes_scope scope(3);
    const int w = 77, h = 41;
    const std::vector<u8> px = noise(static_cast<std::size_t>(4) * w * h, 5);
    using op = std::function<void(image_32&, image_fi&, image_qt&)>;
    // Each entry applies one operation with the same arguments to all three stores. The box blur
    // appears as both passes, rows only and columns only, so a failure points to the pass that
    // differs.
    const std::vector<std::pair<const char*, op>> ops = {
        {"box",
         [](image_32& a, image_fi& b, image_qt& c) {
             a.blur_box(6, true, true);
             b.blur_box(6, true, true);
             c.blur_box(6, true, true);
         }},
        {"box rows",
         [](image_32& a, image_fi& b, image_qt& c) {
             a.blur_box(6, true, false);
             b.blur_box(6, true, false);
             c.blur_box(6, true, false);
         }},
        {"box columns",
         [](image_32& a, image_fi& b, image_qt& c) {
             a.blur_box(6, false, true);
             b.blur_box(6, false, true);
             c.blur_box(6, false, true);
         }},
        {"transparent",
         [](image_32& a, image_fi& b, image_qt& c) {
             a.blur_transparent_adjacent(3);
             b.blur_transparent_adjacent(3);
             c.blur_transparent_adjacent(3);
         }},
        {"shrink bpp4",
         [](image_32& a, image_fi& b, image_qt& c) {
             // The free functions are used here because the shrink member accepts only one byte
             // per pixel.
             kv::shrink_from_transparent_bpp4(a, 3);
             kv::shrink_from_transparent_bpp4(b, 3);
             kv::shrink_from_transparent_bpp4(c, 3);
         }},
        {"shadow",
         [](image_32& a, image_fi& b, image_qt& c) {
             a.shadow_artificial(1.2f, 0.03f, 0.02f, 0.05f, 0.17f);
             b.shadow_artificial(1.2f, 0.03f, 0.02f, 0.05f, 0.17f);
             c.shadow_artificial(1.2f, 0.03f, 0.02f, 0.05f, 0.17f);
         }},
    };
    for (const auto& [name, run] : ops) {
        // New images for every operation, since the filters work in place and results would
        // otherwise pile up.
        image_32 a(w, h);
        std::memcpy(a.bits(), px.data(), px.size());
        image_fi b = freeimage_32bit(w, h, px);
        image_qt c = qimage(w, h, px);
        run(a, b, c);
        const std::vector<u8> want = rows_of_plain(a);
        // Turned into a std::string because == on two const char* would compare addresses.
        if (std::string(name) == "shadow") {
            // The AVX2 shadow truncates at the ends of a buffer's 32-byte blocks and rounds within them, so its
            // bytes depend by one on where each store's buffers (and the shadow's temporaries) happen to start.
            for (const std::vector<u8>& got : {rows_of(b), rows_of(c)}) {
                // Must hold before the loop below, which indexes got by the size of want.
                ASSERT_EQ(got.size(), want.size());
                int apart = 0;
                // The bytes are promoted to int before subtracting, so 3 - 5 is -2 and counts as 2
                // apart rather than wrapping to 254.
                for (std::size_t i = 0; i < want.size(); ++i) apart = std::max(apart, std::abs(got[i] - want[i]));
                EXPECT_LE(apart, 1) << name;
            }
            // Leaves out the exact comparisons below, which a difference of one would fail.
            continue;
        }
        EXPECT_EQ(want, rows_of(b)) << name;
        EXPECT_EQ(want, rows_of(c)) << name;
        // Three stores that all did nothing would agree too, so the result must also differ from
        // the input.
        EXPECT_NE(px, want) << name;
    }
}

// Filtering a QImage-backed image never changes another QImage that shares its buffer.
TEST(FilterStores, QImageDetachesBeforeWriting) {
    const int w = 40, h = 30;
    const std::vector<u8> px = noise(static_cast<std::size_t>(4) * w * h, 9);
    // One filter per pass on a new image: after a first write the buffer would no longer be
    // shared, and a later filter would prove nothing.
    for (int i = 0; i < 3; ++i) {
        image_qt img = qimage(w, h, px);
        const QImage shared = img;  // implicitly shared copy
        // A real copy of the bytes, needed because shared would itself change if a filter wrote
        // without detaching.
        const std::vector<u8> before(shared.constBits(), shared.constBits() + shared.sizeInBytes());
        if (i == 0) img.blur_box(3, true, true);
        if (i == 1) img.blur_transparent_adjacent(2);
        if (i == 2) img.shadow_artificial(1.0f, 0.05f, 0.03f, 0.1f, 0.2f);
        EXPECT_EQ(before, std::vector<u8>(shared.constBits(), shared.constBits() + shared.sizeInBytes())) << i;
        // Shows that the filter did write. The sizes match because rows of 4-byte pixels need no
        // padding: 40 * 4 * 30 = 4800 bytes on both sides.
        EXPECT_NE(before, rows_of(img)) << i;
    }
}

using kv_test::message_of;

TEST(FilterStores, MembersCheckRadiusThenPixelSize) {
    image_fi rgb(9, 5);
    // Three bytes per pixel suit none of the filters below, so a call that stays silent must have
    // returned on its radius before looking at the pixel size.
    rgb.convert_to_bytes_per_pixel(3);
    ASSERT_EQ(3, rgb.bytes_per_pixel());
    for (int r : {0, -2}) {
        EXPECT_EQ("nothing", message_of([&] { rgb.blur_box(r, true, true); }));
        EXPECT_EQ("nothing", message_of([&] { rgb.blur_transparent_adjacent(r); }));
        EXPECT_EQ("nothing", message_of([&] { rgb.shrink_from_transparent(r); }));
    }
    // With a positive radius the size check is reached, and each member reports its own text.
    EXPECT_EQ("kv::exception: ERROR: box blur currently only available for a bpp of 1 or 4.",
              message_of([&] { rgb.blur_box(3, true, true); }));
    EXPECT_EQ("kv::exception: ERROR: blur_transparent_adjacent currently only available for a bpp of 4.",
              message_of([&] { rgb.blur_transparent_adjacent(3); }));
    EXPECT_EQ("kv::exception: ERROR: shrink_from_transparent currently only available for a bpp of 1.",
              message_of([&] { rgb.shrink_from_transparent(3); }));

    // Four bytes per pixel are refused by the shrink as well, with the same words for the
    // FreeImage and QImage stores. The radius of 1 gets the call past the early return.
    image_fi rgba(9, 5);
    EXPECT_EQ("kv::exception: ERROR: shrink_from_transparent currently only available for a bpp of 1.",
              message_of([&] { rgba.shrink_from_transparent(1); }));
    image_qt q(9, 5);
    EXPECT_EQ("kv::exception: ERROR: shrink_from_transparent currently only available for a bpp of 1.",
              message_of([&] { q.shrink_from_transparent(1); }));

    // An 8-bit FreeImage image has no box-blur worker: it comes back unchanged, without a message.
    image_fi grey = freeimage_8bit(9, 5, noise(45, 3));
    // Taken before the call, as the blur would work in place.
    const std::vector<u8> before = rows_of(grey);
    EXPECT_EQ("nothing", message_of([&] { grey.blur_box(2, true, true); }));
    EXPECT_EQ(before, rows_of(grey));
}

// The typed entries assert the pixel size before they look at the radius.
TEST(FilterStores, EntriesAssertPixelSizeFirst) {
    image_fi rgb(9, 5);
    rgb.convert_to_bytes_per_pixel(3);
    // A radius of 0 makes the member return silently, but this entry still fails on the three-byte
    // image.
    const std::string box = message_of([&] { kv::blur_box_bpp4(rgb, 0, true, true); });
    // Position 0 means the message starts with this text. Only the start is compared, because the
    // source location follows it.
    EXPECT_EQ(0u, box.find("string: assert \"img.bytes_per_pixel()==4\" failed at ")) << box;
    // The function signature in the message is spelled the way GCC prints it, so this expectation
    // depends on the compiler.
    EXPECT_NE(std::string::npos,
              box.find("kv::blur_box_bpp4(image_unified<Impl>&, int, bool, bool) [with Impl = image_freeimage]"))
        << box;

    const std::string one = message_of([&] { kv::shrink_from_transparent_bpp1(rgb, -1); });
    EXPECT_EQ(0u, one.find("string: assert \"img.bytes_per_pixel()==1\" failed at ")) << one;
    // The shadow member asserts too, unlike the blur and shrink members, which throw kv::exception
    // for a wrong pixel size.
    const std::string shadow = message_of([&] { rgb.shadow_artificial(0.0f, 0.1f, 0.1f, 0.1f, 0.1f); });
    EXPECT_EQ(0u, shadow.find("string: assert \"bytes_per_pixel()==4\" failed at ")) << shadow;
    EXPECT_NE(std::string::npos, shadow.find("Impl = kv::image_freeimage")) << shadow;
}

}  // namespace
