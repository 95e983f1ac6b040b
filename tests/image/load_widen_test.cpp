// Photos reach the store top-down in 32 bits: colour JPEGs decoded straight into that layout, other 24-bit
// files turned and widened in one striped pass. Either way the same pixels, resolution, profile and metadata as
// FreeImage's own decode, turn and conversion, for any width (padded 24-bit rows), chroma subsampling and number
// of threads; JPEGs the direct decoder leaves to FreeImage (grey, cut) load exactly as FreeImage loads them.
#include <cstring>
#include <string>
#include <vector>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <kv/core/global_flags.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/jpeg_direct.h>

#include "test_support.h"

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// What the loader made of 24-bit files before: FreeImage's decode, turned top-down, converted to 32 bits.
std::vector<unsigned char> reference(const QString& path, unsigned& dpm_x) {
    QByteArray data = read_all(path);
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()));
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    FIBITMAP* decoded = FreeImage_LoadFromMemory(fif, memory, fif == FIF_JPEG ? JPEG_ACCURATE : 0);
    FreeImage_CloseMemory(memory);
    EXPECT_NE(decoded, nullptr);
    FreeImage_FlipVertical(decoded);
    FIBITMAP* wide = FreeImage_ConvertTo32Bits(decoded);
    FreeImage_Unload(decoded);
    std::vector<unsigned char> out;
    for (unsigned y = 0; y < FreeImage_GetHeight(wide); ++y)
        out.insert(out.end(), FreeImage_GetScanLine(wide, int(y)),
                   FreeImage_GetScanLine(wide, int(y)) + FreeImage_GetWidth(wide) * 4);
    dpm_x = FreeImage_GetDotsPerMeterX(wide);
    FreeImage_Unload(wide);
    return out;
}

// What the store's loader makes of path, as 32-bit rows; empty unless it holds 4 bytes per pixel.
std::vector<unsigned char> loaded_pixels(const QString& path, kv::image_freeimage& img) {
    testing::internal::CaptureStdout();
    img.load(path, kv::exif_tag_map());
    testing::internal::GetCapturedStdout();
    std::vector<unsigned char> got;
    if (img.bytes_per_pixel() != 4) return got;
    for (int y = 0; y < img.height(); ++y) got.insert(got.end(), img.scanline(y), img.scanline(y) + img.width() * 4);
    return got;
}

TEST(load_widen, pixels_resolution_and_profile_as_freeimage_converts_them) {
    kv::freeimage_init();
    QTemporaryDir dir;
    // An odd width gives 24-bit rows with padding; 2 rows and 1 row are the smallest stripe cases.
    QStringList photos = {kv_test::data_path("orientation6_landscape.jpg"),
                          kv_test::data_path("exiftool_rich_metadata.jpg")};
    for (const QSize size : {QSize(37, 23), QSize(5, 2), QSize(3, 1)}) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x * 7, y * 11, (x + y) * 3));
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        const QString path = dir.filePath(QString("odd_%1x%2.jpg").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(image.save(path, "JPEG", 95));
        photos << path;
        // The same picture as a 24-bit BMP goes through the widening pass.
        const QString bmp = dir.filePath(QString("odd_%1x%2.bmp").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(image.save(bmp, "BMP"));
        photos << bmp;
    }
    for (const QString& path : photos) {
        SCOPED_TRACE(path.toStdString());
        unsigned dpm = 0;
        const std::vector<unsigned char> want = reference(path, dpm);
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            kv::global_ints::set("custom_core_count", threads);
            kv::image_freeimage img;
            EXPECT_TRUE(loaded_pixels(path, img) == want);
            EXPECT_EQ(FreeImage_GetDotsPerMeterX(img.bitmap()), dpm);
            ASSERT_NE(img.get_icc_profile(), nullptr);  // the guessed sRGB profile is embedded
            EXPECT_GT(img.get_icc_profile()->size, 0);
            EXPECT_NE(img.get_icc_profile_transform(), nullptr);
        }
    }
    kv::global_ints::erase("custom_core_count");
}

// FreeImage's accurate decode of a JPEG made by FreeImage's writer with the given flags, top-down in 32 bits.
struct freeimage_jpeg {
    FIBITMAP* bitmap = nullptr;
    QByteArray file;
};

freeimage_jpeg jpeg_file(int width, int height, int save_flags, bool grey = false) {
    FIBITMAP* source = FreeImage_Allocate(width, height, grey ? 8 : 24);
    if (grey)
        for (int i = 0; i < 256; ++i) FreeImage_GetPalette(source)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(source, y);
        for (int x = 0; x < width * (grey ? 1 : 3); ++x) row[x] = BYTE((x * 37 + y * 11 + (x * y) % 29) & 0xFF);
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(FIF_JPEG, source, memory, save_flags));
    FreeImage_Unload(source);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &bytes, &size);
    freeimage_jpeg out;
    out.file = QByteArray(reinterpret_cast<const char*>(bytes), int(size));
    FreeImage_CloseMemory(memory);
    return out;
}

FIBITMAP* load_from(const QByteArray& file, int flags) {
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(file.data())), DWORD(file.size()));
    FIBITMAP* b = FreeImage_LoadFromMemory(FIF_JPEG, memory, flags);
    FreeImage_CloseMemory(memory);
    return b;
}

TEST(jpeg_direct, colour_jpegs_decode_to_freeimage_pixels_metadata_and_profile) {
    kv::freeimage_init();
    struct row {
        const char* name;
        int width, height, flags;
    } rows[] = {
        {"4:2:0", 37, 23, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_420},
        {"4:2:2", 33, 17, JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_422},
        {"4:4:4", 19, 9, JPEG_QUALITYNORMAL | JPEG_SUBSAMPLING_444},
        {"4:1:1", 41, 5, JPEG_QUALITYAVERAGE | JPEG_SUBSAMPLING_411},
        {"progressive", 70, 45, JPEG_PROGRESSIVE | JPEG_SUBSAMPLING_420},
        {"one row", 3, 1, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_420},
        {"one column", 1, 31, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_420},
    };
    std::vector<std::pair<std::string, QByteArray>> files;
    for (const row& r : rows) files.emplace_back(r.name, jpeg_file(r.width, r.height, r.flags).file);
    for (const char* name : {"orientation6_landscape.jpg", "exiftool_rich_metadata.jpg"})
        files.emplace_back(name, read_all(kv_test::data_path(name)));
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        FIBITMAP* header = load_from(file, JPEG_ACCURATE | FIF_LOAD_NOPIXELS);
        FIBITMAP* want = load_from(file, JPEG_ACCURATE);
        ASSERT_TRUE(header && want);
        FIBITMAP* got = kv::decode_jpeg_32(reinterpret_cast<const unsigned char*>(file.constData()),
                                           std::size_t(file.size()), header);
        ASSERT_NE(got, nullptr);
        const unsigned w = FreeImage_GetWidth(want), h = FreeImage_GetHeight(want);
        ASSERT_EQ(FreeImage_GetWidth(got), w);
        ASSERT_EQ(FreeImage_GetHeight(got), h);
        ASSERT_EQ(FreeImage_GetBPP(got), 32u);
        bool same = true;
        for (unsigned y = 0; y < h && same; ++y) {
            const BYTE* a = FreeImage_GetScanLine(want, int(h - 1 - y));  // FreeImage's rows stand bottom-up
            const BYTE* b = FreeImage_GetScanLine(got, int(y));
            for (unsigned x = 0; x < w; ++x)
                same = same && a[3 * x] == b[4 * x] && a[3 * x + 1] == b[4 * x + 1] && a[3 * x + 2] == b[4 * x + 2] &&
                       b[4 * x + 3] == 255;
        }
        EXPECT_TRUE(same);
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(got), FreeImage_GetDotsPerMeterX(want));
        EXPECT_EQ(FreeImage_GetDotsPerMeterY(got), FreeImage_GetDotsPerMeterY(want));
        const FIICCPROFILE* pa = FreeImage_GetICCProfile(want);
        const FIICCPROFILE* pb = FreeImage_GetICCProfile(got);
        ASSERT_EQ(pb->size, pa->size);
        if (pa->size) {
            EXPECT_EQ(std::memcmp(pa->data, pb->data, std::size_t(pa->size)), 0);
        }
        for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model)
            EXPECT_EQ(FreeImage_GetMetadataCount(FREE_IMAGE_MDMODEL(model), got),
                      FreeImage_GetMetadataCount(FREE_IMAGE_MDMODEL(model), want))
                << "model " << model;
        FreeImage_Unload(got);
        FreeImage_Unload(want);
        FreeImage_Unload(header);
    }
}

// Grey files are left to FreeImage and load as before. A file cut inside its image data is left to it as well by the
// direct decoder, which says why: the loader refuses it rather than show the grey the library fills the rest with.
TEST(jpeg_direct, grey_and_cut_files_are_left_to_freeimage) {
    kv::freeimage_init();
    QTemporaryDir dir;
    const QByteArray grey = jpeg_file(29, 13, JPEG_QUALITYGOOD, true).file;
    const QByteArray colour = jpeg_file(64, 64, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_420).file;
    const QByteArray cut = colour.left(colour.size() * 2 / 3);
    for (const auto& [name, file] : {std::pair<const char*, QByteArray>{"grey", grey}, {"cut", cut}}) {
        SCOPED_TRACE(name);
        const bool is_cut = std::string(name) == "cut";
        FIBITMAP* header = load_from(file, JPEG_ACCURATE | FIF_LOAD_NOPIXELS);
        ASSERT_NE(header, nullptr);
        bool cut_short = !is_cut;
        EXPECT_EQ(kv::decode_jpeg_32(reinterpret_cast<const unsigned char*>(file.constData()), std::size_t(file.size()),
                                     header, &cut_short),
                  nullptr);
        EXPECT_EQ(cut_short, is_cut);
        FreeImage_Unload(header);

        const QString path = dir.filePath(QString(name) + ".jpg");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        kv::image_freeimage img;
        testing::internal::CaptureStderr();
        const std::vector<unsigned char> got = loaded_pixels(path, img);
        testing::internal::GetCapturedStderr();
        if (is_cut) {
            EXPECT_FALSE(img.is_valid());
            continue;
        }
        unsigned dpm = 0;
        EXPECT_TRUE(got == reference(path, dpm));
    }
}

}  // namespace
