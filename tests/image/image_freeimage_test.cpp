#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <kv/core/memory_info.h>
#include <kv/image/color/icc_profile_info.h>
#include <kv/image/io/freeimage_decode.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/jpeg_direct.h>
#include <kv/image/io/picture_memory.h>
#include <kv/image/store/image_unified.h>
#include <kv/png/fast_png.h>

#include "synthetic_photo.h"
#include "test_profiles.h"
#include "test_support.h"
#include <png.h>

namespace {

using kv::image_freeimage;
using fi_image = kv::image_unified<kv::image_freeimage>;

struct scoped_fallback {
    explicit scoped_fallback(int v) : old(image_freeimage::d50_fallback_profile) {
        image_freeimage::d50_fallback_profile = v;
    }
    ~scoped_fallback() { image_freeimage::d50_fallback_profile = old; }
    int old;
};

// Runs f and returns what it wrote to standard output and standard error.
std::pair<std::string, std::string> captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {out, err};
}

// A FreeImage bitmap (bottom-up, FreeImage's own order) whose top eight rows are red-ish (a whole
// block, so JPEG keeps the colour) and whose other rows are a gradient; every writer below starts from it.
FIBITMAP* pattern_24(int w, int h) {
    kv::freeimage_init();
    FIBITMAP* b = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, h - 1 - y);  // y counted from the top
        for (int x = 0; x < w; ++x) {
            row[x * 3 + FI_RGBA_RED] = BYTE(y < 8 ? 250 : 10 + x);
            row[x * 3 + FI_RGBA_GREEN] = BYTE(y < 8 ? 20 : 100);
            row[x * 3 + FI_RGBA_BLUE] = BYTE(y < 8 ? 30 : 10 + y);
        }
    }
    return b;
}

bool write(FIBITMAP* b, FREE_IMAGE_FORMAT fif, const QString& path, int flags = 0) {
    return FreeImage_Save(fif, b, QFile::encodeName(path).constData(), flags) != 0;
}

struct format_case {
    const char* name;
    const char* file;
    std::function<FIBITMAP*(FIBITMAP*)> make;  // from the 24-bit pattern
    FREE_IMAGE_FORMAT fif;
    int flags;
    int bytes_per_pixel;  // after loading
    bool exact;           // the top-left pixel survives exactly (no lossy codec)
};

TEST(image_freeimage_load, every_writable_format_loads_top_down_and_normalised) {
    QTemporaryDir dir;
    const int w = 11, h = 13;
    std::vector<format_case> cases = {
        {"PNG 8-bit", "a.png", [](FIBITMAP* b) { return FreeImage_Clone(b); }, FIF_PNG, 0, 4, true},
        {"PNG grey", "g.png", [](FIBITMAP* b) { return FreeImage_ConvertToGreyscale(b); }, FIF_PNG, 0, 4, false},
        {"PNG 16-bit", "b.png", [](FIBITMAP* b) { return FreeImage_ConvertToRGB16(b); }, FIF_PNG, 0, 8, true},
        {"TIFF 8-bit", "c.tif", [](FIBITMAP* b) { return FreeImage_Clone(b); }, FIF_TIFF, 0, 4, true},
        {"TIFF 16-bit", "d.tiff", [](FIBITMAP* b) { return FreeImage_ConvertToRGB16(b); }, FIF_TIFF, 0, 8, true},
        {"JPEG", "e.jpg", [](FIBITMAP* b) { return FreeImage_Clone(b); }, FIF_JPEG, JPEG_QUALITYSUPERB, 4, false},
        {"BMP", "f.bmp", [](FIBITMAP* b) { return FreeImage_Clone(b); }, FIF_BMP, 0, 4, true},
        {"float TIFF", "h.tif", [](FIBITMAP* b) { return FreeImage_ConvertToRGBF(b); }, FIF_TIFF, 0, 8, false},
    };
    FIBITMAP* pattern = pattern_24(w, h);
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        FIBITMAP* b = c.make(pattern);
        ASSERT_TRUE(write(b, c.fif, path, c.flags));
        FreeImage_Unload(b);

        image_freeimage img;
        const auto [out, err] = captured([&] { img.load(path, exif_tag_map()); });
        ASSERT_TRUE(img.is_valid());
        EXPECT_EQ(img.width(), w);
        EXPECT_EQ(img.height(), h);
        EXPECT_EQ(img.bytes_per_pixel(), c.bytes_per_pixel);
        EXPECT_NE(out.find(path.toStdString() + " has no embedded ICC profile. Trying EXIF... "
                                                "EXIF profile detection failed or not available. Assuming sRGB\n"),
                  std::string::npos)
            << out;
        // The guessed sRGB profile is held, embedded and has transforms.
        ASSERT_NE(img.get_icc_profile(), nullptr);
        EXPECT_GT(img.get_icc_profile()->size, 0);
        EXPECT_NE(img.get_icc_profile_transform(), nullptr);
        EXPECT_NE(img.get_icc_profile_transform_reverse(), nullptr);
        EXPECT_TRUE(img.has_d50_illuminant());

        // Row 0 is the top row: its first pixel is the red-ish one.
        int red, green, blue, alpha;
        if (img.bytes_per_pixel() == 4) {
            const kv::pixel_argb p = img.get(0, 0);
            red = p.r, green = p.g, blue = p.b, alpha = p.a;
        } else {
            const auto* p = reinterpret_cast<const WORD*>(img.scanline(0));
            red = p[0] >> 8, green = p[1] >> 8, blue = p[2] >> 8, alpha = p[3] >> 8;
        }
        if (std::string(c.name) == "PNG grey") {
            EXPECT_EQ(red, green);
            EXPECT_GT(red, 60);  // 0.3 R + 0.59 G + 0.11 B of the red-ish pixel, brighter than the rows below
        } else {
            const int tolerance = c.exact ? 0 : 6;
            EXPECT_NEAR(red, 250, tolerance);
            EXPECT_NEAR(green, 20, tolerance);
            EXPECT_NEAR(blue, 30, tolerance);
        }
        EXPECT_EQ(alpha, 255);
    }
    FreeImage_Unload(pattern);
}

TEST(image_freeimage_load, content_decides_the_format_and_the_name_is_the_fallback) {
    QTemporaryDir dir;
    FIBITMAP* pattern = pattern_24(4, 3);
    ASSERT_TRUE(write(pattern, FIF_PNG, dir.filePath("png_named.jpg")));
    FreeImage_Unload(pattern);
    image_freeimage png_as_jpg;
    captured([&] { png_as_jpg.load(dir.filePath("png_named.jpg"), exif_tag_map()); });
    EXPECT_TRUE(png_as_jpg.is_valid());

    // Content FreeImage does not recognise: decoded by the name's format (and failing), or nothing at all.
    for (const char* name : {"garbage.png", "garbage"}) {
        SCOPED_TRACE(name);
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, 'x'));
        f.close();
        image_freeimage img(4, 4);
        captured([&] { img.load(dir.filePath(name), exif_tag_map()); });
        EXPECT_FALSE(img.is_valid());
        EXPECT_EQ(img.bitmap(), nullptr);
    }
    // A missing file empties the store without a message; an empty one is named as any file that cannot be read.
    QFile(dir.filePath("empty.png")).open(QIODevice::WriteOnly);
    for (const char* name : {"missing.png", "empty.png"}) {
        image_freeimage img(4, 4);
        const auto [out, err] = captured([&] { img.load(dir.filePath(name), exif_tag_map()); });
        EXPECT_EQ(img.bitmap(), nullptr);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, std::string(name) == "missing.png"
                           ? std::string()
                           : "Can't load " + dir.filePath(name).toStdString() + ". The file is empty.\n");
    }
}

TEST(image_freeimage_load, one_bit_images_are_refused_with_a_message) {
    QTemporaryDir dir;
    FIBITMAP* pattern = pattern_24(9, 4);
    FIBITMAP* mono = FreeImage_Threshold(pattern, 128);
    const QString path = dir.filePath("mono.tif");
    ASSERT_TRUE(write(mono, FIF_TIFF, path));
    FreeImage_Unload(mono);
    FreeImage_Unload(pattern);
    image_freeimage img;
    const auto [out, err] = captured([&] { img.load(path, exif_tag_map()); });
    EXPECT_NE(err.find("Can't load " + path.toStdString() + ". Unsupported bits per pixel 0\n"), std::string::npos)
        << err;
    EXPECT_FALSE(img.is_valid());
    EXPECT_EQ(img.get_icc_profile_handle(), nullptr);
    EXPECT_EQ(img.get_icc_profile_transform(), nullptr);
}

TEST(image_freeimage_load, profile_guess_from_exif_tags) {
    QTemporaryDir dir;
    FIBITMAP* pattern = pattern_24(4, 3);
    const QString path = dir.filePath("p.png");
    ASSERT_TRUE(write(pattern, FIF_PNG, path));
    FreeImage_Unload(pattern);
    struct guess {
        exif_tag_map tags;
        std::string message;
        bool adobe;
    };
    const std::vector<guess> cases = {
        {{}, "EXIF profile detection failed or not available. Assuming sRGB\n", false},
        {{{"ColorSpace", "sRGB"}}, "sRGB profile detected\n", false},
        {{{"ColorSpace", "Uncalibrated"}, {"InteropIndex", "R03 - DCF option file (Adobe RGB)"}},
         "AdobeRGB profile detected\n",
         true},
        {{{"ColorSpace", "Uncalibrated"}}, "Can't figure out color profile via EXIF! Assuming sRGB\n", false},
        {{{"ColorSpace", "Uncalibrated"}, {"InteropIndex", "R98 - DCF basic file (sRGB)"}},
         "Can't figure out color profile via EXIF! Assuming sRGB\n",
         false},
    };
    cmsHPROFILE adobe = kv::load_embedded_adobe_rgb_profile();
    ASSERT_NE(adobe, nullptr);
    const QString adobe_description = kv::profile_description(adobe);
    cmsCloseProfile(adobe);
    for (const guess& g : cases) {
        SCOPED_TRACE(g.message);
        image_freeimage img;
        const auto [out, err] = captured([&] { img.load(path, g.tags); });
        EXPECT_EQ(out, path.toStdString() + " has no embedded ICC profile. Trying EXIF... " + g.message);
        ASSERT_NE(img.get_icc_profile_handle(), nullptr);
        EXPECT_EQ(kv::profile_description(img.get_icc_profile_handle()) == adobe_description, g.adobe);
        EXPECT_GT(img.get_icc_profile()->size, 0);  // embedded, so a save carries it
    }
}

TEST(image_freeimage_load, embedded_profile_is_kept_and_reported) {
    image_freeimage img;
    const QString path = kv_test::data_path("exiftool_rich_metadata.jpg");
    const auto [out, err] = captured([&] { img.load(path, exif_tag_map()); });
    ASSERT_TRUE(img.is_valid());
    EXPECT_EQ(out, path.toStdString() + " has embedded ICC profile. Description: Adobe RGB (1998)\n");
    EXPECT_EQ(kv::profile_description(img.get_icc_profile_handle()), "Adobe RGB (1998)");
    EXPECT_TRUE(img.has_d50_illuminant());
}

// A PNG's iCCP chunk is its profile, from whichever program; a chunk that cannot be trusted (a wrong checksum, a
// damaged stream) leaves the photo to the guess, and the photo loads as before.
TEST(image_freeimage_load, a_pngs_profile_is_read_from_its_own_chunk_and_only_when_it_can_be_trusted) {
    QFile file(kv_test::data_path("wide_gamut/magick_rgb24.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    const int chunk = png.indexOf("iCCP") - 4;
    ASSERT_GT(chunk, 0);
    const auto length = [&](int at) {
        return int(quint8(png[at])) << 24 | int(quint8(png[at + 1])) << 16 | int(quint8(png[at + 2])) << 8 |
               int(quint8(png[at + 3]));
    };
    const int body = chunk + 8, end = body + length(chunk);
    QByteArray wrong_checksum = png, cut_stream = png;
    wrong_checksum[end] = char(wrong_checksum[end] ^ 1);
    cut_stream[end - 3] = char(cut_stream[end - 3] ^ 0x55);  // the zlib stream's own checksum
    const struct {
        const char* name;
        QByteArray bytes;
        bool kept;
    } cases[] = {
        {"whole", png, true}, {"wrong checksum", wrong_checksum, false}, {"damaged stream", cut_stream, false}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".png");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        image_freeimage img;
        const auto [text, err] = captured([&] { img.load(path, exif_tag_map()); });
        ASSERT_TRUE(img.is_valid());
        EXPECT_EQ(img.width(), 24);
        if (c.kept) {
            EXPECT_EQ(text, path.toStdString() +
                                " has embedded ICC profile. Description: Orvessa Wide RGB (Adobe RGB "
                                "1998 compatible)\n");
            EXPECT_EQ(img.get_icc_profile()->size, 704);
        } else {
            EXPECT_EQ(text.rfind(path.toStdString() + " has no embedded ICC profile. Trying EXIF... ", 0), 0u) << text;
        }
    }
}

// A profile whose header names a white point other than D50, embedded in a TIFF (libpng refuses such
// a profile in a PNG).
QByteArray tiff_with_non_d50_profile() {
    std::vector<unsigned char> bytes = kv_test::non_d50_profile_bytes();
    FIBITMAP* b = pattern_24(6, 4);
    FIBITMAP* b32 = FreeImage_ConvertTo32Bits(b);
    FreeImage_CreateICCProfile(b32, bytes.data(), long(bytes.size()));
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_TIFF, b32, mem, 0);
    BYTE* data = nullptr;
    DWORD n = 0;
    FreeImage_AcquireMemory(mem, &data, &n);
    QByteArray tiff(reinterpret_cast<const char*>(data), int(n));
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(b32);
    FreeImage_Unload(b);
    return tiff;
}

TEST(image_freeimage_load, non_d50_profiles_are_converted_to_the_fallback) {
    const QByteArray tiff = tiff_with_non_d50_profile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE adobe = kv::load_embedded_adobe_rgb_profile();
    const QString srgb_description = kv::profile_description(srgb), adobe_description = kv::profile_description(adobe);
    cmsCloseProfile(srgb);
    cmsCloseProfile(adobe);
    struct fallback_case {
        int setting;
        std::string out, err;
        QString description;
    };
    const std::vector<fallback_case> cases = {
        {0, "Profile does NOT have a D50 illuminant. Converting to sRGB.\n", "", srgb_description},
        {1, "Profile does NOT have a D50 illuminant. Converting to AdobeRGB.\n", "", adobe_description},
        {7, "Profile does NOT have a D50 illuminant. ", "Unknown fallback profile selected. Fallback to sRGB!!!\n",
         srgb_description},
    };
    for (const fallback_case& c : cases) {
        SCOPED_TRACE(c.setting);
        scoped_fallback fallback(c.setting);
        image_freeimage img;
        const auto [out, err] = captured([&] { img.loadFromData(tiff, exif_tag_map()); });
        ASSERT_TRUE(img.is_valid());
        EXPECT_NE(out.find("Image has embedded ICC profile. Description: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        // (libtiff adds its own notes about Exif tags to standard error)
        EXPECT_EQ(err.find("Unknown fallback profile selected. Fallback to sRGB!!!\n") != std::string::npos,
                  !c.err.empty());
        EXPECT_EQ(kv::profile_description(img.get_icc_profile_handle()), c.description);
        EXPECT_TRUE(img.has_d50_illuminant());  // the fallback is embedded now
        EXPECT_NE(img.get_icc_profile_transform(), nullptr);
    }
}

TEST(image_freeimage_load, from_memory) {
    FIBITMAP* pattern = pattern_24(5, 2);
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_BMP, pattern, mem, 0);
    BYTE* data = nullptr;
    DWORD n = 0;
    FreeImage_AcquireMemory(mem, &data, &n);
    const QByteArray bmp(reinterpret_cast<const char*>(data), int(n));
    FreeImage_CloseMemory(mem);
    FreeImage_Unload(pattern);

    image_freeimage img;
    const auto [out, err] = captured([&] { img.loadFromData(bmp, exif_tag_map()); });
    EXPECT_TRUE(img.is_valid());
    EXPECT_EQ(out,
              "Image has no embedded ICC profile. Trying EXIF... EXIF profile detection failed or not available. "
              "Assuming sRGB\n");
    for (const QByteArray& bad : {QByteArray(), QByteArray(100, 'x')}) {
        image_freeimage other(3, 3);
        captured([&] { other.loadFromData(bad, exif_tag_map()); });
        EXPECT_EQ(other.bitmap(), nullptr);
    }
}

TEST(image_freeimage_load, float_channels_scale_to_16_bits_and_clamp) {
    QTemporaryDir dir;
    kv::freeimage_init();
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, 4, 1);
    auto* p = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(b, 0));
    p[0] = {0.5f, 1.0f, 0.0f};
    p[1] = {2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    p[2] = {1.0001f, 0.25f, 65535.f};
    p[3] = {0.f, 0.f, 0.f};
    const QString path = dir.filePath("float.tif");
    ASSERT_TRUE(write(b, FIF_TIFF, path));
    FreeImage_Unload(b);
    image_freeimage img;
    captured([&] { img.load(path, exif_tag_map()); });
    ASSERT_EQ(img.bytes_per_pixel(), 8);
    const auto* w = reinterpret_cast<const WORD*>(img.scanline(0));
    const std::vector<WORD> got(w, w + 12);
    const std::vector<WORD> want = {32767, 65535, 0, 65535, 65535, 0, 0, 65535, 65535, 16383, 65535, 65535};
    EXPECT_EQ(got, want);
}

TEST(image_freeimage_store, constructors_and_views) {
    const fi_image sized(5, 3);
    EXPECT_EQ(sized.bytes_per_pixel(), 4);
    EXPECT_EQ(sized.rect(), QRect(0, 0, 5, 3));
    EXPECT_EQ(sized.get(4, 2).value(), 0u);
    const fi_image grey(0, -2, 1);
    EXPECT_EQ(grey.width(), 10);
    EXPECT_EQ(grey.height(), 10);
    EXPECT_EQ(grey.bytes_per_pixel(), 1);
    const fi_image wide(3, 3, 3);
    EXPECT_EQ(wide.bytes_per_pixel(), 4);
    const image_freeimage filled(3, 2, kv::pixel_argb::from_value(0x80112233));
    EXPECT_EQ(filled.get(2, 1).value(), 0x80112233u);
    const image_freeimage eight(5, 2, static_cast<unsigned char>(7));
    EXPECT_EQ(eight.scanline(1)[4], 7);
    EXPECT_EQ(image_freeimage().is_valid(), false);

    fi_image padded(5, 2, 1);
    try {
        padded.to_image_access_w8();
        FAIL() << "a padded 8-bit bitmap has no gap-less view";
    } catch (const std::string& e) {
        EXPECT_EQ(e.rfind("assert \"pitch()==width()\" failed at ", 0), 0u) << e;
    }
    fi_image aligned(8, 2, 1);
    EXPECT_EQ(aligned.to_image_access_w8().width, 8);
    try {
        aligned.to_image_access_argb32();
        FAIL() << "an 8-bit bitmap has no ARGB32 view";
    } catch (const std::string& e) {
        EXPECT_EQ(e.rfind("assert \"bytes_per_pixel()==4\" failed at ", 0), 0u) << e;
        EXPECT_NE(e.find("to_image_access_argb32"), std::string::npos);
        EXPECT_EQ(e.back(), '\n');
    }
    EXPECT_THROW(aligned.get(0, 0), std::string);
    fi_image none;
    EXPECT_EQ(none.to_image_access_argb32().data, nullptr);
}

TEST(image_freeimage_store, assignment_copies_rows_into_the_same_bitmap) {
    for (int bytes : {1, 4}) {
        SCOPED_TRACE(bytes);
        fi_image a(5, 3, bytes), b(5, 3, bytes);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5 * bytes; ++x) a.scanline(y)[x] = static_cast<unsigned char>(y * 50 + x);
        FIBITMAP* before = b.bitmap();
        b = a;
        EXPECT_EQ(b.bitmap(), before);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(a.scanline(y), b.scanline(y), std::size_t(5 * bytes)), 0);
    }
    // Another size: a clone replaces the bitmap, and the profile follows.
    fi_image src(4, 4);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    src.set_icc_profile_handle(srgb);
    cmsCloseProfile(srgb);
    fi_image dst(2, 2);
    dst = src;
    EXPECT_EQ(dst.width(), 4);
    EXPECT_NE(dst.get_icc_profile_handle(), nullptr);
    EXPECT_NE(dst.get_icc_profile_transform(), nullptr);
    const image_freeimage copy(src);
    EXPECT_NE(copy.get_icc_profile_transform(), nullptr);
    // Assigning a store without profile removes the target's.
    dst = fi_image(4, 4);
    EXPECT_EQ(dst.get_icc_profile_handle(), nullptr);
    EXPECT_EQ(dst.get_icc_profile()->size, 0);
}

TEST(image_freeimage_store, create_transform_with_a_null_profile_leaves_none) {
    fi_image img(2, 2);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    img.set_icc_profile_handle(srgb);
    ASSERT_NE(img.get_icc_profile_transform(), nullptr);
    const auto [out, err] = captured([&] { img.create_transform(img.get_icc_profile_handle(), nullptr, 0); });
    EXPECT_EQ(err, "create_transform to_profile is nullptr. Can't create transform!\n");
    EXPECT_EQ(img.get_icc_profile_transform(), nullptr);
    EXPECT_EQ(img.get_icc_profile_transform_reverse(), nullptr);
    img.set_target_profile(srgb);
    EXPECT_NE(img.get_icc_profile_transform(), nullptr);
    cmsCloseProfile(srgb);
}

// Transforms between profiles of the same content are made once and shared: images whose profiles were made apart
// (at other times) share theirs, another profile gets its own, and a shared transform outlives the image that made
// it. A shared transform converts as one made for the image alone.
TEST(image_freeimage_store, images_of_one_profile_share_their_transforms) {
    const auto with_profile = [](cmsHPROFILE profile) {
        fi_image img(2, 2);
        img.set_icc_profile_handle(profile);
        cmsCloseProfile(profile);
        return img;
    };
    const auto grey_of = [](cmsHTRANSFORM t, std::uint8_t g) {
        std::uint8_t in[4] = {g, g, g, 255}, out[4] = {};
        cmsDoTransform(t, in, out, 1);
        return int(out[1]);
    };
    fi_image first = with_profile(cmsCreate_sRGBProfile());
    const fi_image second = with_profile(cmsCreate_sRGBProfile());
    ASSERT_NE(first.get_icc_profile_transform(), nullptr);
    EXPECT_EQ(second.get_icc_profile_transform(), first.get_icc_profile_transform());
    EXPECT_EQ(second.get_icc_profile_transform_reverse(), first.get_icc_profile_transform_reverse());
    const fi_image copy(second);
    EXPECT_EQ(copy.get_icc_profile_transform(), first.get_icc_profile_transform());

    fi_image gamma = with_profile(kv_test::gamma_18_profile());
    ASSERT_NE(gamma.get_icc_profile_transform(), nullptr);
    EXPECT_NE(gamma.get_icc_profile_transform(), first.get_icc_profile_transform());
    // Gamma 1.8 to sRGB: the same result as a transform made for this image alone.
    cmsHPROFILE from = kv_test::gamma_18_profile(), srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM own = cmsCreateTransform(from, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    for (int g : {0, 40, 128, 200, 255}) EXPECT_EQ(grey_of(gamma.get_icc_profile_transform(), g), grey_of(own, g));
    EXPECT_NE(grey_of(gamma.get_icc_profile_transform(), 128), 128);
    cmsDeleteTransform(own);
    cmsCloseProfile(from);
    cmsCloseProfile(srgb);

    // The image that made it goes; the one sharing it still converts.
    const cmsHTRANSFORM shared = second.get_icc_profile_transform();
    first = fi_image(2, 2);
    EXPECT_EQ(first.get_icc_profile_transform(), nullptr);
    EXPECT_EQ(grey_of(shared, 128), 128);
}

TEST(image_freeimage_store, s15fixed16_helpers) {
    EXPECT_EQ(kv::icc_swap_bytes(0x11223344u), 0x44332211u);
    EXPECT_EQ(kv::double_to_s15fixed16(0.9642), 0x0000F6D6);
    EXPECT_EQ(kv::double_to_s15fixed16(1.0), 0x00010000);
    EXPECT_DOUBLE_EQ(kv::s15fixed16_to_double(0x00018000), 1.5);
    EXPECT_DOUBLE_EQ(kv::s15fixed16_to_double(-0x00018000), -1.5);
}

}  // namespace

namespace {

// bitmap as a JPEG in memory; a progressive one with progressive.
QByteArray jpeg_bytes(FIBITMAP* bitmap, bool progressive = false) {
    FIMEMORY* mem = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, bitmap, mem, JPEG_QUALITYGOOD | (progressive ? JPEG_PROGRESSIVE : 0));
    BYTE* data = nullptr;
    DWORD n = 0;
    FreeImage_AcquireMemory(mem, &data, &n);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(n));
    FreeImage_CloseMemory(mem);
    return bytes;
}

}  // namespace

// A JPEG whose data end before its last row (a card copied halfway, a camera still writing) is refused with the
// cause, which stays known for the unchanged file; files that hold every row load, whatever the decoder warns about
// on the way: one that lacks only its end marker, one with stray bytes between its segments.
TEST(image_freeimage_load, jpegs_cut_short_are_refused_with_the_cause) {
    QTemporaryDir dir;
    FIBITMAP* colour = pattern_24(160, 120);
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(colour);
    const QByteArray colour_jpeg = jpeg_bytes(colour), grey_jpeg = jpeg_bytes(grey),
                     progressive_jpeg = jpeg_bytes(colour, true);
    FreeImage_Unload(grey);
    FreeImage_Unload(colour);
    ASSERT_TRUE(colour_jpeg.endsWith("\xFF\xD9"));
    // Stray bytes before the end marker: libjpeg warns "Corrupt JPEG data: 3 extraneous bytes before marker".
    QByteArray stray = colour_jpeg;
    stray.insert(stray.size() - 2, QByteArray("\x01\x02\x03", 3));
    const struct {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"colour_half.jpg", colour_jpeg.left(colour_jpeg.size() / 2), true},
        {"grey_half.jpg", grey_jpeg.left(grey_jpeg.size() / 2), true},
        {"progressive_half.jpg", progressive_jpeg.left(progressive_jpeg.size() / 2), true},
        {"colour_almost.jpg", colour_jpeg.left(colour_jpeg.size() - 40), true},
        {"colour_no_end_marker.jpg", colour_jpeg.left(colour_jpeg.size() - 2), false},
        {"grey_no_end_marker.jpg", grey_jpeg.left(grey_jpeg.size() - 2), false},
        {"colour_stray_bytes.jpg", stray, false},
        {"colour_whole.jpg", colour_jpeg, false},
    };
    const std::string cause = "The data end early: the file may be incomplete or damaged.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + QLatin1Char('/') + QLatin1String(c.name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        image_freeimage img;
        const auto [out, err] = captured([&] { img.load(path, exif_tag_map()); });
        EXPECT_EQ(img.is_valid(), !c.refused) << err;
        EXPECT_EQ(err.find("Can't load " + path.toStdString() + ". " + cause) != std::string::npos, c.refused) << err;
        EXPECT_EQ(image_freeimage::damaged_file_cause(path), c.refused ? cause : std::string());
        if (!c.refused) {
            EXPECT_EQ(img.width(), 160);
            EXPECT_EQ(img.height(), 120);
        }
    }
    // Once the file is whole, it is no longer named damaged.
    const QString path = dir.path() + QStringLiteral("/colour_half.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(colour_jpeg);
    }
    EXPECT_EQ(image_freeimage::damaged_file_cause(path), std::string());
}

// The "Can't load <path>. <cause>" line of a file, or empty when there is none; several lines are kept whole.
std::string refusal_lines(const std::string& err, const QString& path) {
    const std::string head = "Can't load " + path.toStdString() + ". ";
    std::string lines;
    for (std::size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1))
        lines += err.substr(at, err.find('\n', at) - at) + "\n";
    return lines;
}

// Files the decoders of this process (libjpeg, libpng, libtiff) give up on are named once, with the decoder's own
// word on why, as the decoder program names what it gives up on; the cause stays known while the file is unchanged
// and is forgotten once it changes.
TEST(image_freeimage_load, files_the_decoders_here_cannot_read_are_named_once_with_the_cause) {
    QTemporaryDir dir;
    FIBITMAP* pattern = pattern_24(64, 48);
    const QByteArray jpeg = jpeg_bytes(pattern);
    ASSERT_TRUE(write(pattern, FIF_PNG, dir.filePath("whole.png")));
    FreeImage_Unload(pattern);
    QFile whole_file(dir.filePath("whole.png"));
    ASSERT_TRUE(whole_file.open(QIODevice::ReadOnly));
    const QByteArray png = whole_file.readAll();
    whole_file.close();

    // The PNG with its pixel data overwritten half-way (the chunk's checksum no longer holds).
    QByteArray bad_idat = png;
    const int idat = bad_idat.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    for (int i = idat + 12; i < idat + 40 && i < bad_idat.size() - 12; ++i) bad_idat[i] = char(0x55);
    // The JPEG with its frame header claiming 0 colour components (the segments walked to find it).
    QByteArray bad_frame = jpeg;
    int sof = 2;
    while (sof + 4 < bad_frame.size() && quint8(bad_frame[sof + 1]) != 0xC0)
        sof += 2 + (quint8(bad_frame[sof + 2]) << 8 | quint8(bad_frame[sof + 3]));
    ASSERT_LT(sof + 9, bad_frame.size());
    bad_frame[sof + 9] = '\0';
    const QByteArray text = QByteArray("A letter to the studio, saved under a photo's name.\n").repeated(20);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* word;  // what the decoder says, in the cause
    } cases[] = {
        {"text.jpg", text, "Not a JPEG file"},
        {"bad_frame.jpg", bad_frame, "Empty JPEG image"},
        {"text.png", text, ""},
        {"bad_idat.png", bad_idat, "IDAT"},
        {"text.tif", QByteArray("II*\0", 4) + text, ""},
        {"text_without_suffix", text, "the file format is not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        image_freeimage img;
        const auto [out, err] = captured([&] { img.load(path, exif_tag_map()); });
        EXPECT_FALSE(img.is_valid());
        const std::string line = refusal_lines(err, path);
        const std::string cause = image_freeimage::refusal_cause(path);
        EXPECT_EQ(line, "Can't load " + path.toStdString() + ". " + cause + "\n") << err;
        EXPECT_EQ(cause.rfind("It cannot be decoded", 0), 0u) << cause;
        EXPECT_NE(cause.find(c.word), std::string::npos) << cause;
        // Not damaged the way a file cut short is: a folder run asks about it as about any other.
        EXPECT_EQ(image_freeimage::damaged_file_cause(path), std::string());
    }
    // Changed since, the file is no longer named with the old cause; gone, it has none.
    const QString path = dir.filePath(QStringLiteral("bad_idat.png"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(jpeg);
    }
    EXPECT_EQ(image_freeimage::refusal_cause(path), std::string());
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("text.jpg"))));
    EXPECT_EQ(image_freeimage::refusal_cause(dir.filePath(QStringLiteral("text.jpg"))), std::string());
}

namespace {

// A photo is weighed from its header with what its opener needs beside it (the window: 9 bytes a pixel, and the 24
// megapixels of the photo it shows, 13 bytes each, given up): the photos of the trade fit with little free memory
// but free swap, and under a 3.5 GiB address-space limit of which 1200 MiB are mapped; the 31000 x 31000 grey PNG
// does not, and its refusal names both amounts.
TEST(picture_memory, photos_of_the_trade_fit_and_a_page_too_large_is_refused_with_both_amounts) {
    constexpr std::uint64_t mib = std::uint64_t(1) << 20;
    kv::picture_cost window;
    window.bytes_per_pixel = 9;
    window.given_up = std::uint64_t(24000000) * 13;
    kv::memory_info swapping;
    swapping.available_physical = 300 * mib;
    swapping.swap_free = 8192 * mib;
    kv::memory_info limited;
    limited.available_physical = 16384 * mib;
    limited.address_space_limit = 3584 * mib;
    limited.address_space_used = 1200 * mib;
    const struct {
        const char* photo;
        FREE_IMAGE_TYPE type;
        unsigned bpp;
        std::uint64_t width, height;
    } fitting[] = {
        {"24-megapixel JPEG", FIT_BITMAP, 32, 6000, 4000},
        {"50-megapixel PNG", FIT_BITMAP, 24, 8660, 5774},
        {"16-bit TIFF", FIT_RGB16, 48, 6000, 4000},
    };
    for (const kv::memory_info& machine : {swapping, limited}) {
        const std::uint64_t obtainable = kv::obtainable_memory(machine);
        for (const auto& p : fitting) {
            SCOPED_TRACE(std::string(p.photo) + ", " + std::to_string(obtainable / mib) + " MB obtainable");
            kv::picture_weighing photo = kv::decoded_picture(p.type, p.bpp, p.width, p.height);
            photo.cost = window;
            photo.obtainable = obtainable;
            EXPECT_EQ(kv::memory_refusal(photo), "");
        }
    }
    // Its 8-bit rows and their 32-bit widening: 961 million pixels of 5 bytes while it is decoded.
    kv::picture_weighing page = kv::decoded_picture(FIT_BITMAP, 8, 31000, 31000);
    page.cost = window;
    page.obtainable = kv::obtainable_memory(limited);
    EXPECT_EQ(kv::memory_refusal(page), "It needs 4583 MB of memory, but only 2384 MB are available.");
    // Nothing is weighed without a cost.
    page.cost = kv::picture_cost();
    page.obtainable = 0;
    EXPECT_EQ(kv::memory_refusal(page), "");
}

// What a JPEG's decoder takes beside its rows is read from the header: a progressive file keeps the coefficients of
// the whole image (here 4:2:0, about 1.5 blocks of 128 bytes per 64 pixels), a baseline one a few rows.
TEST(picture_memory, a_progressive_jpeg_counts_the_coefficients_of_its_whole_image) {
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        const QByteArray bytes = kv_test::claiming_jpeg(progressive, 4000, 3000);
        ASSERT_FALSE(bytes.isEmpty());
        const kv::jpeg_header_facts facts =
            kv::read_jpeg_header(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        ASSERT_TRUE(facts.read);
        EXPECT_EQ(facts.width, 4000u);
        EXPECT_EQ(facts.height, 3000u);
        EXPECT_EQ(facts.components, 3);
        // Luma 500 x 375 blocks, its rows rounded up to the sampling's two; each chroma plane 250 x 188.
        EXPECT_EQ(facts.working_bytes, progressive ? std::uint64_t(500 * 376 + 2 * 250 * 188) * 128 : 0u);
    }
}

}  // namespace
