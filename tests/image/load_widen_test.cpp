// JPEG photos reach the store turned top-down and widened to 32 bits in one striped pass: the same pixels,
// resolution and profile as FreeImage's own turn and conversion, for any width (padded 24-bit rows) and any
// number of threads.
#include <cstring>
#include <vector>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <kv/global_flags.h>
#include <kv/image_freeimage.h>

#include "test_support.h"

namespace {

// What the loader made of 24-bit files before: FreeImage's decode, turned top-down, converted to 32 bits.
std::vector<unsigned char> reference(const QString& path, unsigned& dpm_x) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()));
    FIBITMAP* decoded = FreeImage_LoadFromMemory(FIF_JPEG, memory, JPEG_ACCURATE);
    FreeImage_CloseMemory(memory);
    EXPECT_NE(decoded, nullptr);
    EXPECT_EQ(FreeImage_GetBPP(decoded), 24u);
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

TEST(load_widen, jpeg_pixels_resolution_and_profile_as_freeimage_converts_them) {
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
    }
    for (const QString& path : photos) {
        SCOPED_TRACE(path.toStdString());
        unsigned dpm = 0;
        const std::vector<unsigned char> want = reference(path, dpm);
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            kv::global_ints::set("custom_core_count", threads);
            kv::image_freeimage img;
            testing::internal::CaptureStdout();
            img.load(path, kv::exif_tag_map());
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(img.bytes_per_pixel(), 4);
            std::vector<unsigned char> got;
            for (int y = 0; y < img.height(); ++y)
                got.insert(got.end(), img.scanline(y), img.scanline(y) + img.width() * 4);
            EXPECT_TRUE(got == want);
            EXPECT_EQ(FreeImage_GetDotsPerMeterX(img.bitmap()), dpm);
            ASSERT_NE(img.get_icc_profile(), nullptr);  // the guessed sRGB profile is embedded
            EXPECT_GT(img.get_icc_profile()->size, 0);
            EXPECT_NE(img.get_icc_profile_transform(), nullptr);
        }
    }
    kv::global_ints::erase("custom_core_count");
}

}  // namespace
