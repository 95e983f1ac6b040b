/*
 * Runs the same drawing, blur, tilt and plane-packing calls on images backed by FreeImage, by
 * QImage and by a plain 4-byte buffer, and expects identical results. Packing puts one 8-bit plane
 * into red and a second into green, with blue 0 and alpha 255; unpacking takes them out again. The
 * tests follow the planes through memory, a PNG file and other pixel depths. They also cover
 * refused formats, shared pixels and the metadata that packing must discard.
 */
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <kv/core/exception.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

#include "transform_test_support.h"

namespace {

using plane = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;
using fi_image = kv::image_unified<kv::image_freeimage>;
using qt_image = kv::image_unified<kv::image_crossbreed>;

using kv_test::random_plane;
using kv_test::same;

// Copies 4 * width bytes from the start of each row, leaving out any row padding, so stores with
// different pitches can be compared. It relies on a row's pixels being contiguous and 4 bytes
// each.
template <class Image>
std::vector<unsigned char> pixel_bytes(const Image& img) {
    std::vector<unsigned char> out;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(&img.get(0, y));
        out.insert(out.end(), row, row + 4 * img.width());
    }
    return out;
}

// The same start picture in every 4-byte store: distinct bytes per channel, alpha varying.
template <class Image>
void paint_pattern(Image& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            auto& p = img.get(x, y);
            // The casts wrap modulo 256: at x = 36, y = 22 blue is 274 - 256 = 18 and alpha is
            // 2376 mod 256 = 72.
            p.b = static_cast<unsigned char>(x * 7 + y);
            p.g = static_cast<unsigned char>(y * 11);
            p.r = static_cast<unsigned char>(200 - x);
            p.a = static_cast<unsigned char>(x * y * 3);
        }
}

// Every drawing member, the blur and the tilt estimate do the same on the FreeImage- and QImage-backed stores as
// on the plain 4-byte store.
TEST(transform_draw_stores, drawing_blur_and_tilt_agree_with_the_plain_store) {
    const int w = 37, h = 23;
    image32 plain(w, h);
    fi_image fi(w, h);
    qt_image qt(w, h);
    paint_pattern(plain);
    paint_pattern(fi);
    paint_pattern(qt);
    // The corner at x = -4 lies outside the picture, so the fill has to clip; the line from (-5,
    // 1) to (40, 21) below does the same on both sides.
    const std::vector<QPoint> polygon = {{3, 2}, {30, 5}, {20, 20}, {-4, 15}};
    const std::vector<QPoint> path = {{2, 20}, {18, 3}, {35, 18}};
    int counts[3];
    // The calls draw over one another in a fixed order, so a store that differs in an early step
    // carries the difference into later blends. Only the first fill's count is kept for
    // comparison.
    auto run = [&](auto& img, int k) {
        counts[k] = img.fill_polygon(polygon, {1, 2, 3, 140}, false);
        img.fill_polygon(polygon, {9, 8, 7, 250}, true);
        img.draw_line(-5, 1, 40, 21, {10, 20, 30, 255});
        img.draw_line_thick(5, 5, 30, 17, {200, 100, 50, 180}, 6.0f, 0.4f);
        img.draw_line_thick(30, 17, 10, 20, {200, 100, 50, 180}, 6.0f, 0.4f, 5, 5, -1.0f, -1.0f);
        // A line of no length: start and end are the same point.
        img.draw_line_thick(12, 12, 12, 12, {0, 0, 0, 0}, 5.0f, 0.2f);
        img.draw_polyline(path, {90, 80, 70, 255}, 2.5f, 0.5f, true);
    };
    run(plain, 0);
    run(fi, 1);
    run(qt, 2);
    const std::vector<unsigned char> expected = pixel_bytes(plain);
    EXPECT_EQ(pixel_bytes(fi), expected);
    EXPECT_EQ(pixel_bytes(qt), expected);
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(counts[2], counts[0]);

    // Exact equality is fair because the pictures were just shown to be byte for byte the same.
    // The estimate is taken before the blur changes them.
    EXPECT_EQ(fi.estimate_tilt(), plain.estimate_tilt());
    EXPECT_EQ(qt.estimate_tilt(), plain.estimate_tilt());

    plain.blur(3);
    fi.blur(3);
    qt.blur(3);
    EXPECT_EQ(pixel_bytes(fi), pixel_bytes(plain));
    EXPECT_EQ(pixel_bytes(qt), pixel_bytes(plain));
}

TEST(transform_draw_stores, pixel_sizes_other_than_four_bytes_are_refused_before_drawing) {
    fi_image grey(8, 8, 1);
    ASSERT_EQ(grey.bytes_per_pixel(), 1);
    // Returns true only for a thrown std::string that names the failed condition. A call that
    // returns normally gives false, and an exception of another type escapes and fails the test.
    // The blur reports through kv::exception, so it is checked separately.
    const auto refused = [](auto&& call) {
        try {
            call();
        } catch (const std::string& text) {
            return text.find("bytes_per_pixel()==4") != std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { grey.draw_line(0, 0, 5, 5, {1, 1, 1, 1}); }));
    EXPECT_TRUE(refused([&] { grey.draw_line_thick(0, 0, 5, 5, {1, 1, 1, 1}, 0.0f, 0.5f); }));
    EXPECT_TRUE(refused([&] { grey.fill_polygon({{0, 0}, {5, 0}, {5, 5}}, {1, 1, 1, 1}); }));
    EXPECT_TRUE(refused([&] { grey.estimate_tilt(); }));
    EXPECT_THROW(grey.blur(2), kv::exception);
    // A non-zero byte here would mean that one of the refused calls had drawn first.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(grey.scanline(y)[x], 0);
}

TEST(transform_draw_stores, drawing_into_a_shared_qimage_leaves_the_other_image_alone) {
    qt_image first(10, 10, true);
    qt_image second;
    // QImage copies share their pixels until one of them is written to, so each drawing member
    // must detach before it takes a pointer for writing.
    second = first;
    second.draw_line(0, 0, 9, 9, {255, 255, 255, 255});
    second.fill_polygon({{0, 0}, {5, 0}, {5, 5}}, {1, 2, 3, 4});
    second.blur(1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(first.get(x, y).value(), 0xFF000000u);
    // Guards against a hollow pass: without it, calls that drew nothing would also leave the first
    // image black.
    EXPECT_NE(second.get(5, 5).value(), 0xFF000000u);
}

TEST(transform_draw_stores, pack_and_unpack_round_trip_on_freeimage_and_qimage_stores) {
    // The widths cover a single pixel, an exact multiple of 16, and rows that leave a remainder
    // after groups of 16.
    for (int w : {1, 13, 16, 45}) {
        const plane one = random_plane(w, 9, std::uint32_t(w));
        const plane two = random_plane(w, 9, std::uint32_t(w + 1000));
        fi_image fi(3, 3);
        // The tags and the raw flag describe the old picture, so packing new contents must clear
        // them along with the old 3 x 3 size.
        fi.tags["Make"] = "camera";
        fi.is_raw = true;
        fi.pack(one, two);
        EXPECT_TRUE(fi.tags.empty());
        EXPECT_FALSE(fi.is_raw);
        qt_image qt(3, 3, true);
        qt.pack(one, two);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < w; ++x) {
                // With plane values 0x12 and 0x34 the pixel is 0xFF123400.
                const std::uint32_t value = 0xFF000000u + one.get(x, y).v * 65536u + two.get(x, y).v * 256u;
                ASSERT_EQ(fi.get(x, y).value(), value);
                ASSERT_EQ(qt.get(x, y).value(), value);
            }
        plane a, b, c, d;
        fi.unpack_rg(a, b);
        qt.unpack_rg(c, d);
        EXPECT_TRUE(same(a, one) && same(c, one));
        EXPECT_TRUE(same(b, two) && same(d, two));
    }
}

TEST(transform_draw_stores, pack_drops_the_colour_profile) {
    fi_image fi(4, 4);
    unsigned char profile_bytes[200] = {1, 2, 3};
    ASSERT_NE(FreeImage_CreateICCProfile(fi.bitmap(), profile_bytes, sizeof profile_bytes), nullptr);
    ASSERT_GT(fi.get_icc_profile()->size, 0);
    fi.pack(random_plane(4, 4, 1), random_plane(4, 4, 2));
    // Either no profile or one of size 0 counts as dropped.
    EXPECT_TRUE(fi.get_icc_profile() == nullptr || fi.get_icc_profile()->size == 0);

    // Empty planes are valid input: the image ends up without a bitmap instead of keeping the
    // former 4 x 4 one.
    fi.pack(plane(), plane());
    EXPECT_EQ(fi.bitmap(), nullptr);
}

// The brush file's road: pack, the fast PNG writer, FreeImage's PNG reader, unpack.
TEST(transform_draw_stores, planes_survive_the_fast_png_writer_and_freeimage_reader_exactly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const plane brush = random_plane(301, 77, 11);
    const plane second = random_plane(301, 77, 12);
    fi_image packed;
    packed.pack(brush, second);
    // The ending does not name an image format, so the QImage reader below is told that the file
    // is PNG.
    const QString path = dir.filePath("photo.brush");
    ASSERT_TRUE(packed.save(path, 100, 2, QString()));

    // The file's layout, read by a third reader: red plane 1, green plane 2, blue 0, alpha 255.
    const QImage file = QImage(path, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(file.size(), QSize(301, 77));
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 301; ++x)
            ASSERT_EQ(file.pixel(x, y), qRgba(brush.get(x, y).v, second.get(x, y).v, 0, 255)) << x << "," << y;

    // Keeps whatever loading prints out of the test's output; the text is discarded.
    testing::internal::CaptureStdout();
    fi_image loaded;
    loaded.store().load(path, exif_tag_map());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(loaded.bytes_per_pixel(), 4);
    // One plane starts at the wrong size and the other empty, so unpacking has to resize both.
    plane one(5, 5), two;
    loaded.unpack_rg(one, two);
    EXPECT_TRUE(same(one, brush));
    EXPECT_TRUE(same(two, second));
}

TEST(transform_draw_stores, eight_bit_images_give_their_bytes_to_plane_one_and_clear_plane_two) {
    const int w = 13, h = 5;  // rows padded to 16 bytes
    fi_image fi(w, h, 1);
    ASSERT_EQ(fi.pitch(), 16);
    QImage grey(w, h, QImage::Format_Grayscale8);
    ASSERT_EQ(grey.bytesPerLine(), 16);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The largest pixel value is 12 * 17 + 4 = 208, so nothing wraps, and 0xEE (238)
            // cannot be mistaken for a pixel if padding leaks into a plane.
            const auto v = static_cast<unsigned char>(x < w ? x * 17 + y : 0xEE);  // padding marked
            fi.scanline(y)[x] = v;
            grey.scanLine(y)[x] = v;
        }
    }
    const qt_image qt(grey);
    ASSERT_EQ(qt.depth(), 8);
    // a and b start empty, while c and d start with random contents of the right size; d therefore
    // shows that plane two is really cleared and not just newly allocated.
    plane a, b, c = random_plane(w, h, 3), d = random_plane(w, h, 4);
    fi.unpack_rg(a, b);
    qt.unpack_rg(c, d);
    for (const plane* p : {&a, &c}) {
        ASSERT_EQ(p->width(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(p->get(x, y).v, x * 17 + y);
    }
    for (const plane* p : {&b, &d})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(p->get(x, y).v, 0);
}

TEST(transform_draw_stores, unpack_without_pixels_or_below_eight_bits_leaves_the_planes_alone) {
    const fi_image empty;
    const qt_image mono(QImage(9, 9, QImage::Format_Mono));
    plane a = random_plane(3, 3, 1), b = random_plane(3, 3, 2);
    empty.unpack_rg(a, b);
    mono.unpack_rg(a, b);
    // The same seed gives the same plane again, so a fresh call serves as the saved copy.
    EXPECT_TRUE(same(a, random_plane(3, 3, 1)));
    EXPECT_TRUE(same(b, random_plane(3, 3, 2)));
}

// Any PNG can be named as a brush file: deeper or shallower bitmaps are read through a 32-bit copy.
TEST(transform_draw_stores, other_freeimage_depths_are_read_through_a_converted_copy) {
    const plane one = random_plane(21, 6, 5);
    const plane two = random_plane(21, 6, 6);
    // These are 24, 48 and 64 bits per pixel. The first drops alpha, which the planes do not use;
    // the wider ones must bring the 8-bit values back without loss.
    for (int bytes : {3, 6, 8}) {
        fi_image img;
        img.pack(one, two);
        img.convert_to_bytes_per_pixel(bytes);
        ASSERT_EQ(img.bytes_per_pixel(), bytes);
        plane a, b;
        img.unpack_rg(a, b);
        EXPECT_TRUE(same(a, one)) << bytes;
        EXPECT_TRUE(same(b, two)) << bytes;
    }
    fi_image grey(7, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) grey.get(x, y) = kv::pixel_argb{90, 90, 90, 255};
    // Grey at two bytes per pixel follows the 8-bit rule: the level goes to plane one, within 1
    // for rounding, and plane two is zero.
    grey.convert_to_bytes_per_pixel(2);
    ASSERT_EQ(grey.bytes_per_pixel(), 2);
    plane a, b;
    grey.unpack_rg(a, b);
    ASSERT_EQ(a.width(), 7);
    EXPECT_NEAR(a.get(3, 1).v, 90, 1);
    EXPECT_EQ(b.get(3, 1).v, 0);

    // A row takes 30 bytes and is padded to 32. Reading the last pixel of the last row, (9, 3),
    // would expose a wrong pixel size or row step.
    QImage rgb888(10, 4, QImage::Format_RGB888);
    rgb888.fill(QColor(40, 50, 60));
    plane c, d;
    qt_image(rgb888).unpack_rg(c, d);
    EXPECT_EQ(c.get(9, 3).v, 40);
    EXPECT_EQ(d.get(9, 3).v, 50);
}

}  // namespace
