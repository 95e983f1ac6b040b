/*
 * Exercises the QImage-based store: its construction, its conversions to and from the FreeImage
 * store, and the loading, clearing and moving of pictures. It also covers plain stores filled from
 * either library, and the striped processing that hands parts of a picture to several threads. The
 * tests lean on process-wide state, namely the out-of-memory handler and the custom core count,
 * which whoever sets it has to reset.
 */
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <kv/core/exception.h>
#include <kv/core/global_flags.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/image_unified.h>

#include "test_support.h"

// The out-of-memory case asks for a 40 GB image; under AddressSanitizer the allocator must return null
// for it as the C library does, instead of aborting the suite.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using qi_image = kv::image_unified<kv::image_crossbreed>;
using fi_image = kv::image_unified<kv::image_freeimage>;

// Records out-of-memory reports instead of showing the box.
struct report_recorder {
    // The handler is global and captures this, so it must not outlive the object. The destructor
    // body clears it before the sizes member is destroyed.
    report_recorder() {
        kv::image_crossbreed::set_out_of_memory_handler([this](QSize s) { sizes.push_back(s); });
    }
    ~report_recorder() { kv::image_crossbreed::set_out_of_memory_handler({}); }
    std::vector<QSize> sizes;
};

TEST(image_crossbreed, primary_base_is_the_qimage) {
    kv::image_crossbreed img(2, 2, kv::pixel_argb::from_value(0xFF102030));
    // Converting to QImage must not move the pointer, which holds only while QImage is the first
    // base.
    EXPECT_EQ(static_cast<void*>(static_cast<QImage*>(&img)), static_cast<void*>(&img));
    EXPECT_EQ(img.format(), QImage::Format_ARGB32);
    EXPECT_EQ(img.pixel(1, 1), 0xFF102030u);
}

TEST(image_crossbreed, sizing_constructors_and_out_of_memory) {
    report_recorder reports;
    const qi_image empty(0, 0);
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.rect(), QRect(0, 0, 0, 0));
    // QRect's right edge is left + width - 1, so an empty picture gives -1.
    EXPECT_EQ(empty.rect().right(), -1);
    EXPECT_TRUE(reports.sizes.empty());

    const qi_image huge(100000, 100000);
    EXPECT_TRUE(huge.isNull());
    ASSERT_EQ(reports.sizes.size(), 1u);  // once: the assignment that follows finds equal rectangles
    EXPECT_EQ(reports.sizes[0], QSize(100000, 100000));

    // The type of the third argument picks the constructor: the int 4 gives a white picture, the
    // bool true an opaque black one. With the int form, sizes below 1 become 10, so (0, -1) gives
    // 10 x 10, while the two-argument (0, 0) above stays null.
    const qi_image white(2, 2, 4);
    EXPECT_EQ(white.pixel(1, 1), 0xFFFFFFFFu);
    const qi_image ten(0, -1, 4);
    EXPECT_EQ(ten.size(), QSize(10, 10));
    const qi_image black(2, 2, true);
    EXPECT_EQ(black.pixel(0, 1), 0xFF000000u);
}

TEST(image_crossbreed, conversions_from_and_to_freeimage) {
    fi_image deep(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) deep.get(x, y) = {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + 100), 200};
    const qi_image shallow(deep.store());
    EXPECT_EQ(shallow.pixel(2, 1), 0xC8660102u);
    EXPECT_TRUE(shallow.tags.empty());

    deep.convert_to_64_bits();
    const qi_image from64(deep.store());
    EXPECT_EQ(deep.bytes_per_pixel(), 8);  // the source keeps 64 bits
    EXPECT_EQ(from64.pixel(2, 1), 0xC8660102u);

    // The cast selects the constructor that takes a QImage, not one for a store.
    const fi_image back(static_cast<const QImage&>(shallow));
    EXPECT_EQ(back.bytes_per_pixel(), 4);
    EXPECT_EQ(back.get(2, 1).value(), 0xC8660102u);

    // A 24-bit QImage is converted first instead of being read past its end.
    QImage rgb(5, 3, QImage::Format_RGB888);
    rgb.fill(QColor(10, 20, 30));
    const fi_image from_rgb(rgb);
    EXPECT_EQ(from_rgb.get(4, 2).value(), 0xFF0A141Eu);
}

TEST(image_crossbreed, plain_stores_from_freeimage) {
    fi_image colour(5, 2);
    for (int x = 0; x < 5; ++x) colour.get(x, 1) = {10, 20, 31, 255};
    const kv::image_simple<1, unsigned char> grey(colour.store());
    // 20 fits the mean of 10, 20 and 31, which is 20.33 cut down; a usual luminance weighting
    // would give about 22.
    EXPECT_EQ(grey.get(4, 1).v, 20);
    const kv::image_simple<4, unsigned char> four(colour.store());
    EXPECT_EQ(four.get(4, 1).r, 31);
    using rgb_store = kv::image_simple<3, unsigned char>;
    // The alias is needed because the comma between the template arguments would split the macro's
    // argument in two.
    EXPECT_THROW(rgb_store{colour.store()}, kv::exception);

    // 8-bit source whose rows are padded (width 5): copied row by row.
    fi_image mask(5, 3, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) mask.scanline(y)[x] = static_cast<unsigned char>(y * 10 + x);
    const kv::image_simple<1, unsigned char> m(mask.store());
    EXPECT_EQ(m.get(4, 2).v, 24);
    EXPECT_EQ(m.get(0, 1).v, 10);
    const kv::image_simple<4, unsigned char> m4(mask.store());
    EXPECT_EQ(m4.get(4, 2).g, 24);
    EXPECT_EQ(m4.get(4, 2).a, 255);
}

TEST(image_crossbreed, load_qimage_per_store) {
    QTemporaryDir dir;
    QImage px(2, 1, QImage::Format_ARGB32);
    px.setPixel(0, 0, qRgba(30, 60, 91, 255));
    px.setPixel(1, 0, qRgba(1, 2, 3, 4));
    const QString path = dir.filePath("px.png");
    ASSERT_TRUE(px.save(path));
    kv::image_simple<1, unsigned char> one;
    // Blanks and line breaks around the path must be ignored.
    one.load_qimage("  " + path + "\n");
    EXPECT_EQ(one.get(0, 0).v, 60);
    kv::image_simple<3, unsigned char> three;
    three.load_qimage(path);
    EXPECT_EQ(three.get(0, 0).r, 30);
    EXPECT_EQ(three.get(0, 0).b, 91);
    kv::image_simple<4, unsigned char> four(7, 7);
    four.load_qimage(path);
    EXPECT_EQ(four.width(), 2);
    EXPECT_EQ(four.get(1, 0).b, 3);
    EXPECT_EQ(four.get(1, 0).a, 4);
    // A load that fails empties the store, so the picture loaded before does not remain.
    four.load_qimage(dir.filePath("missing.png"));
    EXPECT_FALSE(four.is_valid());
}

TEST(image_crossbreed, clear_move_and_helpers) {
    qi_image a(3, 3, true);
    a.tags["Make"] = "x";
    a.is_jpeg = true;
    // Clearing drops the pixels only; tags and format flags stay.
    a.clear();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.tags.size(), 1u);
    EXPECT_TRUE(a.is_jpeg);

    qi_image src(2, 2, true);
    src.tags["Model"] = "y";
    qi_image dst(1, 1);
    dst = std::move(src);
    EXPECT_TRUE(src.tags.empty());
    EXPECT_EQ(dst.tags.size(), 1u);
    // Moving empties the source's tags, yet its pixels remain, shared with the target. constBits
    // is used because a non-const access would detach the data and make the addresses differ.
    EXPECT_EQ(static_cast<const QImage&>(src).constBits(), static_cast<const QImage&>(dst).constBits());

    const auto made = kv::make_qimage(QSize(3, 2), QImage::Format_ARGB32);
    EXPECT_EQ(made->pixel(2, 1), 0u);
    report_recorder reports;
    EXPECT_TRUE(kv::make_qimage(QSize(0, 0), QImage::Format_ARGB32)->isNull());
    EXPECT_TRUE(reports.sizes.empty());

    QImage tint(1, 1, QImage::Format_ARGB32);
    tint.setPixel(0, 0, qRgba(255, 100, 3, 255));
    const QImage tinted = kv::tint_image(tint, QColor(128, 255, 85, 51));
    EXPECT_EQ(tinted.pixel(0, 0), qRgba(128, 100, 1, 51));  // 255·128/255, 100, 3·85/255 = 1, 51
}

// The striped processing over both stores: rectangle stripes and pixel ranges by each store's pitch.
TEST(image_stores_striped, rectangle_and_pixel_range_forms) {
    kv::global_ints::set("custom_core_count", 4);
    fi_image fi(100, 10);
    qi_image qi(100, 10, true);
    std::mutex m;
    std::set<int> rows_fi, rows_qi;
    // With 0 as the second argument the rectangle is split into stripes; with 1, as further down,
    // the function receives it whole. The stripes have no rows in common, so pixels are written
    // without the lock, which guards only the shared set.
    kv::image_threaded_process<kv::image_freeimage, 0>(fi, fi.rect(), [&](fi_image& img, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                img.get(x, y) = kv::pixel_argb::from_value(0xFF000000u | unsigned(y));
        std::lock_guard<std::mutex> lock(m);
        for (int y = r.top(); y <= r.bottom(); ++y) rows_fi.insert(y);
    });
    kv::image_threaded_process<kv::image_crossbreed, 0>(qi, qi.rect(), [&](qi_image& img, QRect r) {
        std::lock_guard<std::mutex> lock(m);
        for (int y = r.top(); y <= r.bottom(); ++y) rows_qi.insert(y);
        (void)img;
    });
    EXPECT_EQ(rows_fi.size(), 10u);
    EXPECT_EQ(rows_qi.size(), 10u);
    EXPECT_EQ(fi.get(99, 9).value(), 0xFF000009u);
    kv::image_threaded_process<kv::image_crossbreed, 1>(
        qi, qi.rect(), [&](qi_image&, QRect r) { EXPECT_EQ(r, QRect(0, 0, 100, 10)); });

    std::vector<unsigned> offsets;
    std::atomic<int> pixels{0};
    // One generic lambda serves both stores. Wrapping it in a std::function below spells out the
    // signature, which selects the pixel-range form.
    auto record = [&](auto& img, auto begin, auto end, unsigned offset) {
        (void)img;
        int n = 0;
        for (auto it = begin; it != end; ++it) ++n;
        pixels += n;
        std::lock_guard<std::mutex> lock(m);
        offsets.push_back(offset);
    };
    kv::image_threaded_process<kv::image_freeimage, 0>(
        fi, std::function<void(fi_image&, kv::unified_pixel_iterator<kv::image_freeimage>,
                               kv::unified_pixel_iterator<kv::image_freeimage>, unsigned)>(record));
    // Threads finish in no fixed order, so the offsets are sorted first.
    std::sort(offsets.begin(), offsets.end());
    // Offsets count bytes, not pixels: a row is 100 x 4 = 400 bytes, so 800 is two rows. Ten rows
    // over four threads give 2, 2, 2 and a last stripe of 4, and the total of 1000 pixels shows
    // that the remainder is not lost.
    EXPECT_EQ(offsets, (std::vector<unsigned>{0, 800, 1600, 2400}));
    EXPECT_EQ(pixels.load(), 1000);

    offsets.clear();
    pixels = 0;
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        qi, std::function<void(qi_image&, kv::unified_pixel_iterator<kv::image_crossbreed>,
                               kv::unified_pixel_iterator<kv::image_crossbreed>, unsigned)>(record));
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<unsigned>{0, 800, 1600, 2400}));
    EXPECT_EQ(pixels.load(), 1000);
    // The setting is global and would otherwise carry over into the tests that follow.
    kv::global_ints::erase("custom_core_count");
}

}  // namespace
