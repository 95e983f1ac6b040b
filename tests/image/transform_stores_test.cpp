// The transforms on the FreeImage- and QImage-backed stores: the same pixels as the plain stores where the
// rules agree, and each store's own rules where they differ.
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>

#include <kv/core/exception.h>
#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_blend_alpha.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_blend_rows.h>

namespace {

using fimage = kv::image_unified<kv::image_freeimage>;
using qimage = kv::image_unified<kv::image_crossbreed>;
using image1 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image4 = kv::image_unified<kv::image_simple<4, unsigned char>>;
using bytes = std::vector<unsigned char>;

// std::mt19937's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// platform and a failure can be repeated. Each byte is the low 8 bits of one 32-bit draw.
bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (auto& v : b) v = static_cast<unsigned char>(rng());
    return b;
}

// Pixels row by row without padding, whatever the store's row layout.
bytes rows_of(const fimage& img) {
    bytes out;
    for (int y = 0; y < img.height(); ++y) {
        const unsigned char* r = img.scanline(y);
        // Advances by scanline but copies only width times pixel size, so padding never enters a
        // comparison: a 13-pixel one-byte row gives 13 bytes even though its pitch is 16.
        out.insert(out.end(), r, r + std::size_t(img.width()) * img.bytes_per_pixel());
    }
    return out;
}
bytes rows_of(const qimage& img) {
    bytes out;
    for (int y = 0; y < img.height(); ++y) {
        const unsigned char* r = img.constScanLine(y);
        out.insert(out.end(), r, r + std::size_t(img.width()) * 4);
    }
    return out;
}
template <class Plain>
bytes rows_of_plain(const Plain& img) {
    // Reads the store as one contiguous block, which is right only for stores without row padding.
    // The other two overloads go row by row instead.
    const auto* p = reinterpret_cast<const unsigned char*>(img.bits());
    return bytes(p, p + img.byte_size());
}

fimage make_fimage(int w, int h, int bpp, const bytes& px) {
    fimage img(w, h, bpp);
    // The source is packed and the destination may be padded, so each row is placed separately. px
    // must hold at least w * h * bpp bytes; nothing here checks it.
    for (int y = 0; y < h; ++y) std::copy_n(&px[std::size_t(y) * w * bpp], std::size_t(w) * bpp, img.scanline(y));
    return img;
}
qimage make_qimage(int w, int h, const bytes& px) {
    qimage img(w, h);
    for (int y = 0; y < h; ++y) std::copy_n(&px[std::size_t(y) * w * 4], std::size_t(w) * 4, img.scanLine(y));
    return img;
}
template <class Plain>
Plain make_plain(int w, int h, const bytes& px) {
    Plain img(w, h);
    // The length comes from px alone, so px must not be longer than the image's byte_size().
    std::copy(px.begin(), px.end(), reinterpret_cast<unsigned char*>(img.bits()));
    return img;
}

// Runs f and hands back the text of a failed library assertion, which is thrown as a std::string.
// An empty result means nothing was thrown. Exceptions of other types pass through, which is why
// the kv::exception case further down has its own try block.
template <class F>
std::string assertion_of(F&& f) {
    try {
        f();
    } catch (const std::string& text) {
        return text;
    }
    return {};
}

void give_profile(fimage& img) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    img.set_icc_profile_handle(srgb);
    // The handle is closed at once, while the tests read the profile afterwards, so the image has
    // to keep its own profile data and not depend on this handle.
    cmsCloseProfile(srgb);
}

TEST(store_transforms, rotation_matches_the_plain_store_for_both_builds_and_thread_counts) {
    const int w = 23, h = 11;
    const bytes px = random_bytes(std::size_t(w) * h * 4, 1);
    const image4 plain = make_plain<image4>(w, h, px);
    const fimage photo = make_fimage(w, h, 4, px);
    const qimage shown = make_qimage(w, h, px);
    for (bool sse2 : {true, false}) {
        // The second pass lets the wider build run, so it is skipped on a CPU without AVX2; there
        // only the forced SSE2 pass is tested.
        if (!sse2 && !__builtin_cpu_supports("avx2")) continue;
        kv::cpu_features::force_sse2_for_testing(sse2);
        for (int threads : {1, 3, 8}) {
            kv::global_ints::set("custom_core_count", threads);
            for (bool bilinear : {false, true}) {
                // The expected bytes are made anew under the same build and thread count. The test
                // therefore compares stores with each other within one setting, not one build with
                // the other.
                const bytes want = rows_of_plain(plain.rotated(-33.0f, bilinear));
                EXPECT_EQ(rows_of(photo.rotated(-33.0f, bilinear)), want) << sse2 << threads << bilinear;
                EXPECT_EQ(rows_of(shown.rotated(-33.0f, bilinear)), want) << sse2 << threads << bilinear;
            }
        }
    }
    // Both settings outlive the test, so they are put back for the tests that follow. The loop
    // uses EXPECT and not ASSERT, so a mismatch doesn't return before reaching this point.
    kv::cpu_features::force_sse2_for_testing(false);
    kv::global_ints::erase("custom_core_count");
}

TEST(store_transforms, rotation_copies_profile_only_at_angle_zero_and_refuses_other_depths) {
    fimage photo = make_fimage(8, 6, 4, random_bytes(8 * 6 * 4, 2));
    give_profile(photo);
    photo.tags[QStringLiteral("Make")] = QStringLiteral("X");
    photo.is_jpeg = true;
    // Negative zero compares equal to zero, so it must also take the plain copy path that keeps
    // the profile, tags and JPEG flag.
    const fimage same = photo.rotated(-0.0f, false);
    ASSERT_NE(same.get_icc_profile(), nullptr);
    EXPECT_GT(same.get_icc_profile()->size, 0);
    EXPECT_EQ(same.tags, photo.tags);
    EXPECT_TRUE(same.is_jpeg);
    // A full turn is not treated as angle zero: 360 goes through the real rotation, whose result
    // carries no profile and no tags.
    const fimage turned = photo.rotated(360.0f, false);
    EXPECT_TRUE(turned.get_icc_profile() == nullptr || turned.get_icc_profile()->size == 0);
    EXPECT_TRUE(turned.tags.empty());
    EXPECT_EQ(turned.bytes_per_pixel(), 4);

    fimage rgb = make_fimage(8, 6, 4, random_bytes(8 * 6 * 4, 3));
    rgb.convert_to_bytes_per_pixel(3);
    ASSERT_EQ(rgb.bytes_per_pixel(), 3);
    const std::string text = assertion_of([&] { rgb.rotated(10.0f, true); });
    EXPECT_NE(text.find("\"bpp_==4\""), std::string::npos) << text;
    // The signature in the message is that of the pixel accessor, so the depth is refused when a
    // pixel is first fetched and not on entry to rotated(). Moving the check would change this
    // text.
    EXPECT_NE(text.find("kv::pixel_argb& kv::image_freeimage::get(int, int) const"), std::string::npos) << text;
}

TEST(store_transforms, bilinear_scaling_walks_padded_rows) {
    // An 8-bit bitmap 13 pixels wide has rows padded to 16 bytes.
    const int w = 13, h = 9;
    const bytes px = random_bytes(std::size_t(w) * h, 4);
    const image1 plain = make_plain<image1>(w, h, px);
    const fimage mask = make_fimage(w, h, 1, px);
    // Guards the premise of the test. If the pitch were 13, a scaler that wrongly stepped by width
    // would still pass; with 16 it would start row 1 three bytes too early.
    ASSERT_EQ(mask.pitch(), 16);
    // The sizes cover shrinking, an unchanged size, enlarging, and a mix where the width shrinks
    // from 13 to 7 while the height grows from 9 to 30.
    for (auto size : {std::pair<int, int>{5, 4}, {13, 9}, {31, 20}, {7, 30}}) {
        const fimage out = mask.scaled_bilinear(size.first, size.second);
        EXPECT_EQ(out.bytes_per_pixel(), 1);
        EXPECT_EQ(rows_of(out), rows_of_plain(plain.scaled_bilinear(size.first, size.second)))
            << size.first << "x" << size.second;
    }
    const bytes px4 = random_bytes(std::size_t(w) * h * 4, 5);
    const image4 plain4 = make_plain<image4>(w, h, px4);
    const fimage photo = make_fimage(w, h, 4, px4);
    const qimage shown = make_qimage(w, h, px4);
    for (auto size : {std::pair<int, int>{5, 4}, {31, 20}}) {
        const bytes want = rows_of_plain(plain4.scaled_bilinear(size.first, size.second));
        EXPECT_EQ(rows_of(photo.scaled_bilinear(size.first, size.second)), want);
        EXPECT_EQ(rows_of(shown.scaled_bilinear(size.first, size.second)), want);
    }
    // A default-constructed image has neither 1 nor 4 bytes per pixel, so the depth assertion is
    // also what stops an empty source.
    const fimage empty;
    const std::string text = assertion_of([&] { empty.scaled_bilinear(4, 4); });
    EXPECT_NE(text.find("\"bpp==1||bpp==4\""), std::string::npos) << text;
    EXPECT_NE(text.find("[with Impl = kv::image_freeimage]"), std::string::npos) << text;
    const qimage null_image;
    EXPECT_NE(assertion_of([&] { null_image.scaled_bilinear(4, 4); }).find("kv::image_crossbreed"), std::string::npos);
}

TEST(store_transforms, fast_scaling_of_the_freeimage_store) {
    bytes row4;
    // Each byte encodes its origin as column times 10 plus row, so 51 can only be column 5 of row
    // 1. The largest value is 72, so nothing wraps.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 4; ++k) row4.push_back(static_cast<unsigned char>(x * 10 + y));
    const fimage photo = make_fimage(8, 3, 4, row4);
    const fimage half = photo.scaled_fast(4, 3);
    ASSERT_EQ(half.width(), 4);
    // The four-byte path samples one pixel right and one row down: output row 0 shows source row
    // 1, hence the + 1, and output column 2 shows source column 5, value 51.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(half.scanline(0)[4 * x], (2 * x + 1) * 10 + 1) << x;  // p1, p3, p5, p7
    const fimage own = photo.scaled_fast(8, 3);
    // The shift stays even when the size is unchanged. Column 7 would need column 8, so it is held
    // at the last column and 7 appears twice.
    const int shifted[] = {1, 2, 3, 4, 5, 6, 7, 7};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(own.scanline(0)[4 * x], shifted[x] * 10 + 1) << x;
    bytes row1;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) row1.push_back(static_cast<unsigned char>(x * 10));
    const fimage mask = make_fimage(8, 3, 1, row1);
    const fimage mask_half = mask.scaled_fast(4, 3);
    EXPECT_EQ(mask_half.bytes_per_pixel(), 1);
    // The one-byte path has no such column shift: halving 8 columns takes 0, 2, 4 and 6, giving 0,
    // 20, 40, 60. All source rows are equal here, so the row choice is not tested.
    EXPECT_EQ(rows_of(mask_half), (bytes{0, 20, 40, 60, 0, 20, 40, 60, 0, 20, 40, 60}));
    // A target width or height of zero or less is replaced by 10, each on its own, instead of
    // giving an empty image.
    const fimage tiny_size = photo.scaled_fast(0, -1);
    EXPECT_EQ(tiny_size.width(), 10);
    EXPECT_EQ(tiny_size.height(), 10);

    fimage narrow = make_fimage(2, 5, 4, random_bytes(40, 6));
    give_profile(narrow);
    narrow.tags[QStringLiteral("Make")] = QStringLiteral("X");
    // For this two-pixel-wide source the requested 100 by 100 is ignored and a copy comes back at
    // the old size, with tags and profile.
    const fimage copy = narrow.scaled_fast(100, 100);
    EXPECT_EQ(copy.width(), 2);
    EXPECT_EQ(copy.tags, narrow.tags);
    ASSERT_NE(copy.get_icc_profile(), nullptr);
    EXPECT_GT(copy.get_icc_profile()->size, 0);
}

TEST(store_transforms, qimage_scaled_and_fast_scaled) {
    const bytes px = random_bytes(9 * 7 * 4, 7);
    qimage shown = make_qimage(9, 7, px);
    shown.tags[QStringLiteral("Make")] = QStringLiteral("X");
    // An unchanged size takes the copy path, which keeps tags and gives the result its own pixel
    // buffer. A real resize, as below, gives bilinear pixels and drops the tags.
    const qimage same = shown.scaled(9, 7);
    EXPECT_EQ(rows_of(same), px);
    EXPECT_EQ(same.tags, shown.tags);
    EXPECT_NE(same.constBits(), shown.constBits()) << "a deep copy";
    const qimage other = shown.scaled(4, 3);
    EXPECT_TRUE(other.tags.empty());
    EXPECT_EQ(rows_of(other), rows_of_plain(make_plain<image4>(9, 7, px).scaled_bilinear(4, 3)));
    EXPECT_EQ(rows_of(shown.scaled_fast(4, 3)), rows_of_plain(make_plain<image4>(9, 7, px).scaled_fast(4, 3)));
}

TEST(store_transforms, crops) {
    const bytes px = random_bytes(4 * 3 * 4, 8);
    const fimage photo = make_fimage(4, 3, 4, px);
    const kv::pixel_argb fill = kv::pixel_argb::from_value(0xFF102030u);
    // The offset is the source position of the crop's top left corner, so crop pixel (x, y) shows
    // source (x - 2, y - 1). Crop (3, 2) shows source (1, 1), while column 1 would need source
    // column -1 and takes the fill.
    const fimage crop(photo, -2, -1, 4, 3, fill);
    ASSERT_EQ(crop.width(), 4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t got = crop.get(x, y).value();
            if (x < 2 || y < 1) {
                EXPECT_EQ(got, 0xFF102030u);
            } else {
                EXPECT_EQ(got, photo.get(x - 2, y - 1).value());
            }
        }
    }
    const qimage shown = make_qimage(4, 3, px);
    const qimage qcrop(shown, -2, -1, 4, 3, fill);
    EXPECT_EQ(rows_of(qcrop), rows_of(crop));

    fimage rgb = make_fimage(4, 3, 4, px);
    rgb.convert_to_bytes_per_pixel(3);
    EXPECT_NE(assertion_of([&] { fimage c(rgb, 1, 1, 2, 2, fill); }).find("bpp_==4"), std::string::npos);
    EXPECT_EQ(assertion_of([&] {
                  // This crop starts at column 10 of a source 4 wide, so no source pixel is
                  // fetched and the three-byte depth is never noticed: the result is pure fill.
                  // The overlapping crop above does assert.
                  const fimage c(rgb, 10, 0, 2, 2, fill);
                  EXPECT_EQ(c.get(0, 0).value(), 0xFF102030u);
              }),
              "");
}

TEST(store_transforms, scaled_and_translated_fast_of_the_freeimage_store) {
    const bytes px = random_bytes(6 * 4 * 4, 9);
    const fimage photo = make_fimage(6, 4, 4, px);
    const image4 plain = make_plain<image4>(6, 4, px);
    EXPECT_EQ(rows_of(photo.scaled_and_translated_fast(-1, 1, 7, 5, 0.75f, false)),
              rows_of_plain(plain.scaled_and_translated_fast(-1, 1, 7, 5, 0.75f, false)));
    // Centred: the offsets are recomputed from the source's half size scaled and the target's half size.
    const int ox = int((float(-(6 / 2)) * 0.5f) + float(8 / 2)), oy = int((float(-(4 / 2)) * 0.5f) + float(6 / 2));
    EXPECT_EQ(rows_of(photo.scaled_and_translated_fast(99, -99, 8, 6, 0.5f, true)),
              rows_of_plain(plain.scaled_and_translated_fast(ox, oy, 8, 6, 0.5f, false)));
    const fimage defaulted = photo.scaled_and_translated_fast(0, 0, 0, -5, 1.0f, false);
    EXPECT_EQ(defaulted.width(), 10);
    EXPECT_EQ(defaulted.height(), 10);

    fimage tall = make_fimage(2, 100, 4, random_bytes(800, 10));
    tall.convert_to_bytes_per_pixel(3);
    // The three-byte source is accepted here because it is only 2 pixels wide: the result is
    // opaque black at the target size. The 3 by 3 one below has the same depth and throws, so the
    // narrow case is settled before the depth is checked.
    const fimage black = tall.scaled_and_translated_fast(0, 0, 5, 4, 1.0f, false);
    EXPECT_EQ(black.bytes_per_pixel(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(black.get(x, y).value(), 0xFF000000u);

    fimage rgb = make_fimage(3, 3, 4, random_bytes(36, 11));
    rgb.convert_to_bytes_per_pixel(3);
    try {
        rgb.scaled_and_translated_fast(0, 0, 3, 3, 1.0f, false);
        FAIL() << "no exception";
    } catch (const kv::exception& e) {
        EXPECT_STREQ(e.what(), "ERROR: only 1 and 4 BPP supported");
    }
    // Non-finite scales with the centre flag: no offset is ever made from them, every sample is outside.
    const fimage nothing = photo.scaled_and_translated_fast(0, 0, 3, 3, std::numeric_limits<float>::infinity(), true);
    // 3 * 3 pixels of 4 bytes make 36 zeros, so samples outside the source are fully transparent,
    // unlike the opaque black of the narrow source.
    EXPECT_EQ(rows_of(nothing), bytes(36, 0));
}

TEST(store_transforms, blend_into_a_qimage_and_a_freeimage) {
    const int w = 17, h = 9;
    const bytes pa = random_bytes(std::size_t(w) * h * 4, 12), pb = random_bytes(std::size_t(w) * h * 4, 13);
    fimage a = make_fimage(w, h, 4, pa);
    bytes want(pa.size());
    // The packed buffers are blended as one long row of w * h pixels. This gives the reference
    // because each pixel's result doesn't depend on where the rows break.
    kv::blend_alpha_row(pa.data(), pb.data(), want.data(), std::size_t(w) * h);

    fimage b = make_fimage(w, h, 4, pb);
    qimage preview;  // null: made by the blend
    kv::image_blend_alpha<kv::image_freeimage, kv::image_freeimage, kv::image_crossbreed, kv::policy_alpha_mul>(
        a, b, preview);
    EXPECT_EQ(rows_of(preview), want);

    fimage b2 = make_fimage(w, h, 4, pb);
    // The output starts with the wrong size and old content, so the blend must replace it with a
    // 17 by 9 image; the null preview above covers the missing output.
    fimage saved = make_fimage(3, 3, 4, random_bytes(36, 14));
    kv::image_blend_alpha<kv::image_freeimage, kv::image_freeimage, kv::image_freeimage, kv::policy_alpha_mul>(a, b2,
                                                                                                               saved);
    EXPECT_EQ(rows_of(saved), want);

    // A QImage out sharing its pixels with another image is copied first: the other one is not written.
    qimage shared = make_qimage(w, h, pa);
    // Copying a QImage only shares its buffer until one side is written, so this copy shows
    // whether the blend detaches before writing.
    const QImage other = static_cast<const QImage&>(shared);
    fimage b3 = make_fimage(w, h, 4, pb);
    kv::image_blend_alpha<kv::image_freeimage, kv::image_freeimage, kv::image_crossbreed, kv::policy_alpha_mul>(a, b3,
                                                                                                                shared);
    EXPECT_EQ(rows_of(shared), want);
    EXPECT_EQ(bytes(other.constBits(), other.constBits() + pa.size()), pa);
}

TEST(store_transforms, apply_icc_profile) {
    const int w = 7, h = 5;
    bytes px = random_bytes(std::size_t(w) * h * 4, 15);
    fimage photo = make_fimage(w, h, 4, px);
    // sRGB to a linear-light profile with sRGB's primaries: every mid-tone changes, alpha does not.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // All three channels point to the same curve, so it is freed once, after the profile has been
    // built.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsHPROFILE linear_rgb = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_BGRA_8, linear_rgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    photo.apply_icc_profile(t);
    const bytes after = rows_of(photo);
    int changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i % 4 == 3) {
            EXPECT_EQ(after[i], px[i]) << "alpha at " << i;
        } else if (after[i] != px[i]) {
            ++changed;
        }
    }
    // Of the 140 bytes 35 are alpha, leaving 105 that can change, and more than 70 must. Not all
    // are required to, since 0 and 255 map to themselves.
    EXPECT_GT(changed, int(after.size() / 2));
    cmsDeleteTransform(t);

    fimage same = make_fimage(w, h, 4, px);
    cmsHTRANSFORM null_transform =
        cmsCreateTransform(srgb, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NULLTRANSFORM);
    same.apply_icc_profile(null_transform);
    EXPECT_EQ(rows_of(same), px);
    cmsDeleteTransform(null_transform);
    cmsFreeToneCurve(linear);
    cmsCloseProfile(linear_rgb);
    cmsCloseProfile(srgb);

    std::stringstream captured;
    // std::cerr is redirected only around the two calls and restored before the checks, because
    // captured is a local stream that must not stay attached.
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    same.apply_icc_profile(nullptr);
    fimage rgb = make_fimage(w, h, 4, px);
    rgb.convert_to_bytes_per_pixel(3);
    const std::string text = assertion_of([&] { rgb.apply_icc_profile(nullptr); });
    std::cerr.rdbuf(old);
    // Both calls pass a null transform, yet the message appears once: the three-byte image fails
    // its depth assertion before the null check is reached.
    EXPECT_EQ(captured.str(), "apply_icc_profile No icc_profile_transform\n");
    EXPECT_EQ(rows_of(same), px);
    EXPECT_NE(text.find("\"bytes_per_pixel()==4\""), std::string::npos) << text;
    EXPECT_NE(text.find("void kv::image_unified<Impl>::apply_icc_profile(cmsHTRANSFORM) [with Impl = "
                        "kv::image_freeimage; cmsHTRANSFORM = void*]"),
              std::string::npos)
        << text;
}

}  // namespace
