// Image files a photographer can meet or an attacker can craft: each loads as decided, without a
// crash, a hang, a read of freed memory or an allocation of whatever size a header names.

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <kv/core/misc.h>
#include <kv/image/color/icc_profile_info.h>
#include <kv/image/io/decoder_process.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>

#include "hostile_corpus.h"
#include "test_support.h"
#include <tiffio.h>

namespace {

using kv::image_freeimage;
using fi_image = kv::image_unified<kv::image_freeimage>;
using namespace kv_test;

// Runs f with both standard streams redirected and returns what was written as {stdout, stderr}.
// googletest permits one capture per stream at a time, so f must not call captured itself,
// directly or through load().
std::pair<std::string, std::string> captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {out, err};
}

// Holds the loader's process-wide pixel limit at v for the life of the object. The destructor puts
// the old value back even when an ASSERT leaves the test early, so the tests that expect the usual
// limit are not affected.
struct scoped_limit {
    explicit scoped_limit(std::uint64_t v) : old(image_freeimage::max_pixel_count) {
        image_freeimage::max_pixel_count = v;
    }
    ~scoped_limit() { image_freeimage::max_pixel_count = old; }
    std::uint64_t old;
};

// The decoder program's time limit, shortened for a test.
struct scoped_time_limit {
    // The member initialiser reads the old limit before the body overwrites it; the other way
    // round, the destructor would restore the shortened limit. The unit is milliseconds, while the
    // loader's messages speak of seconds.
    explicit scoped_time_limit(int ms) : old(kv::decoder_process::time_limit_ms) {
        kv::decoder_process::time_limit_ms = ms;
    }
    ~scoped_time_limit() { kv::decoder_process::time_limit_ms = old; }
    int old;
};

// googletest builds a new fixture for each test, so each test writes into a temporary directory of
// its own, which is removed with its files when the test ends.
class hostile_images : public testing::Test {
protected:
    QTemporaryDir dir;

    // Uses EXPECT because an ASSERT can only return from a void function. After a failed write the
    // path is still returned, and the test goes on to fail at its load as well.
    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(write_file(path, bytes)) << name.toStdString();
        return path;
    }

    // Loads path into a store that held a bitmap before; returns standard error.
    std::string load(image_freeimage& img, const QString& path) {
        // Only standard error is passed on; standard output, where the loader reports an embedded
        // profile, is dropped here. A test that needs both calls captured directly.
        return captured([&] { img.load(path, exif_tag_map()); }).second;
    }
};

// A file that cannot be opened gives an empty array instead of a failure here. The row that uses
// it then fails on its message, which names the size of the real file.
QByteArray read_data(const QString& name) {
    QFile f(data_path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pixel x, y of a 32-bit store as red, green, blue.
std::vector<int> rgb_at(const image_freeimage& img, int x, int y) {
    // Alpha is left out, so tests that care about it read the pixel themselves. Going by member
    // name hides that the bytes lie in memory with blue first.
    const kv::pixel_argb p = img.get(x, y);
    return {p.r, p.g, p.b};
}

TEST_F(hostile_images, a_big_endian_tiff_with_an_iptc_block_loads_its_pixels) {
    const QByteArray tiff = big_endian_tiff_with_iptc();
    ASSERT_FALSE(tiff.isEmpty());
    // "MM" marks big-endian byte order. Without it, the test would pass without exercising the
    // byte swapping it is meant for.
    ASSERT_EQ(tiff.left(2), "MM");
    // The reader is chosen by content: the name does not matter.
    for (const char* name : {"iptc.tif", "iptc.jpg", "iptc.nef"}) {
        SCOPED_TRACE(name);
        // The store starts with a 3 x 3 bitmap, so the 8 x 8 checks below also prove that the old
        // picture was replaced and not merely left in place.
        image_freeimage img(3, 3);
        load(img, put(name, tiff));
        ASSERT_TRUE(img.is_valid());
        ASSERT_EQ(img.width(), 8);
        ASSERT_EQ(img.height(), 8);
        EXPECT_EQ(rgb_at(img, 0, 0), (std::vector<int>{3, 1, 0}));
        // Three different channel values show a swap of red and blue, and a position off both the
        // diagonal and the middle row shows a transposed or upside-down picture: row 5 of 8 would
        // turn up as row 2.
        EXPECT_EQ(rgb_at(img, 7, 5), (std::vector<int>{73, 101, 12}));
    }
}

TEST_F(hostile_images, a_tiff_with_a_profile_and_an_exif_ifd_keeps_its_profile) {
    const std::vector<unsigned char> profile = described_srgb_profile("Hostile test profile");
    const QString path = put("exif.tif", tiff_with_profile_and_exif(profile));
    image_freeimage img;
    // Both streams are needed: the profile is announced on standard output, not on standard error.
    const auto [out, err] = captured([&] { img.load(path, exif_tag_map()); });
    ASSERT_TRUE(img.is_valid());
    // Comparing the whole text, not searching in it, also proves that the profile is announced
    // once and that nothing else is printed.
    EXPECT_EQ(out, path.toStdString() + " has embedded ICC profile. Description: Hostile test profile\n");
    EXPECT_EQ(kv::profile_description(img.get_icc_profile_handle()), "Hostile test profile");
    const FIICCPROFILE* embedded = img.get_icc_profile();
    ASSERT_NE(embedded, nullptr);
    // The sizes must agree before memcmp runs, since it reads profile.size() bytes from both
    // buffers. The profile has to come back byte for byte, not just with the same description.
    ASSERT_EQ(std::size_t(embedded->size), profile.size());
    EXPECT_EQ(std::memcmp(embedded->data, profile.data(), profile.size()), 0);
    EXPECT_NE(img.get_icc_profile_transform(), nullptr);
}

TEST_F(hostile_images, a_photo_saved_as_tiff_with_its_tags_loads_back_with_its_profile) {
    fi_image photo;
    captured([&] { photo.load(data_path("exiftool_rich_metadata.jpg"), false, false, true); });
    ASSERT_TRUE(photo.is_valid());
    // The source must really carry this profile, or finding it again after the round trip would
    // prove nothing.
    ASSERT_EQ(kv::profile_description(photo.get_icc_profile_handle()), "Adobe RGB (1998)");
    const QString path = dir.filePath("with_tags.tif");
    ASSERT_TRUE(photo.save(path, -1, 1, true, false, false));

    fi_image again;
    captured([&] { again.load(path, false, false, true); });
    ASSERT_TRUE(again.is_valid());
    EXPECT_FALSE(again.tags["ExifImageWidth"].isEmpty());  // the Exif IFD is there
    EXPECT_EQ(kv::profile_description(again.get_icc_profile_handle()), "Adobe RGB (1998)");
    EXPECT_NE(again.get_icc_profile_transform(), nullptr);
}

TEST_F(hostile_images, signed_grey_tiffs_are_normalised_like_unsigned_ones) {
    for (int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        image_freeimage img;
        load(img, put(QString("signed%1.tif").arg(bits), signed_grey_tiff(bits)));
        ASSERT_TRUE(img.is_valid());
        ASSERT_EQ(img.bytes_per_pixel(), 4);
        // -1000 ... +1000 stretched onto 0 ... 255, grey, rising from left to right.
        EXPECT_EQ(rgb_at(img, 0, 0), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(rgb_at(img, 15, 3), (std::vector<int>{255, 255, 255}));
        int previous = -1;
        // previous starts at -1 so that the black first column, 0, counts as a rise too. If the
        // sign were ignored, the 16-bit sample -1000 would be read as 64536 and come out brighter
        // than +1000, and the strict rise would fail.
        for (int x = 0; x < 16; ++x) {
            const std::vector<int> p = rgb_at(img, x, 2);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_GT(p[0], previous) << x;
            previous = p[0];
        }
    }
}

// Decoders that loop forever or corrupt memory run in the decoder program: each such file is refused within the
// time limit with a message naming the file and the cause, whatever its name says.
TEST_F(hostile_images, files_whose_decoders_hang_or_crash_are_refused_within_the_limit) {
    // Each row whose decoder never returns costs this whole limit, so it is kept short. The text
    // in late must match it: 1000 ms is reported as 1 s.
    const scoped_time_limit limit(1000);
    const std::string late = "It took longer than 1 s to decode.";
    struct row {
        const char* name;
        QByteArray bytes;
        std::string message;
        std::string or_message;  // another outcome the decoder may come to, depending on memory it never filled
    } rows[] = {
        {"zeros.pct", pict_of_zeros(), late, ""},
        // Its values stand on the line of the declaration, which the decoder reads whole: now the file is found to
        // end before any value. Blank lines after it pass that check, and the decoder still never returns.
        {"line.xbm", one_line_xbm(), "The file has 73 bytes; its 8 x 2 pixels need at least 77.", ""},
        {"line_padded.xbm", one_line_xbm() + QByteArray(4, '\n'), late, ""},
        {"line_named.jpg", one_line_xbm() + QByteArray(4, '\n'), late, ""},  // told by its content
        {"signature.mng", QByteArray("\x8aMNG\r\n\x1a\n", 8), late, ""},
        {"signature_named.png", QByteArray("\x8bJNG\r\n\x1a\n", 8), late, ""},
        {"cut.exr", QByteArray("v/1\x01\x02\x00\x00\x00", 8), late, "FreeImage Error (fif=29, format=EXR Format)"},
        // Its decoder corrupted its heap; now its header is found to name more pixels than the file holds first.
        {"damaged.psd", read_data("hostile/damaged.psd"),
         "The file has 106 bytes; its 13 x 9 pixels need at least 210.", ""},
    };
    // The padded XBM has 73 + 4 = 77 bytes, exactly what the size check asks for its 8 x 2 pixels,
    // so it passes the check and reaches the decoder. Without the four newlines it is refused at
    // once, with no wait for the limit.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = put(r.name, r.bytes);
        // The store holds a 4 x 4 bitmap beforehand; the null bitmap expected below means that a
        // refused file also drops the previous picture, so a caller cannot take it for the new
        // one.
        image_freeimage img(4, 4);
        const std::string err = load(img, path);
        EXPECT_EQ(img.bitmap(), nullptr);
        // The second message counts only when it is not empty: searching for an empty string
        // succeeds at position 0, which would let a row accept whatever error text came.
        const bool as_expected = err.find("Can't load " + path.toStdString() + ". " + r.message) != std::string::npos ||
                                 (!r.or_message.empty() && err.find(r.or_message) != std::string::npos);
        EXPECT_TRUE(as_expected) << err;
    }
}

TEST_F(hostile_images, a_header_naming_too_many_pixels_is_refused_before_decoding) {
    struct row {
        const char* name;
        QByteArray bytes;
        const char* size;
    } rows[] = {
        {"huge.png", png_with_header(60000, 60000), "60000 x 60000"},
        {"huge.gif", gif_with_huge_frame(), "65535 x 65535"},
        {"huge.tif", tiff_with_huge_header(), "60000 x 60000"},
        {"huge_named.jpg", png_with_header(60000, 60000), "60000 x 60000"},
    };
    // 60000 x 60000 is 3,600,000,000 pixels, above the limit of 1,000,000,000, but a product
    // wrapped to signed 32 bits would be -694,967,296 and slip under it. The count therefore has
    // to be taken in a wider type.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = put(r.name, r.bytes);
        image_freeimage img(4, 4);
        const std::string err = load(img, path);
        EXPECT_EQ(img.bitmap(), nullptr);
        // The text contains the default limit, so this test depends on no other test leaving a
        // changed one behind.
        EXPECT_NE(err.find("Can't load " + path.toStdString() + ". The image is " + r.size +
                           " pixels, more than the limit of 1000000000 pixels.\n"),
                  std::string::npos)
            << err;
    }
}

TEST_F(hostile_images, the_pixel_limit_is_a_setting) {
    const QString tiff = put("small.tif", make_tiff(rgb8_tiff(8, 6)));
    const QString png = dir.filePath("small.png");
    {
        // The PNG is made by loading the TIFF and saving it, so both formats hold the same 8 x 6 =
        // 48 pixels. The load must happen before a lowered limit is in force.
        image_freeimage img;
        load(img, tiff);
        ASSERT_TRUE(img.save(png, -1, 1, QString()));
    }
    for (const QString& path : {tiff, png}) {
        SCOPED_TRACE(path.toStdString());
        image_freeimage img;
        {
            // The limit is inclusive: 48 pixels pass at 48 and are refused at 47. The inner block
            // ends this object first, so that the next one saves and restores the usual value, not
            // 48.
            scoped_limit limit(48);
            load(img, path);
            EXPECT_TRUE(img.is_valid());
        }
        scoped_limit limit(47);
        // The same store still holds the picture from the successful load, so the check that it is
        // no longer valid shows that a refusal empties it.
        const std::string err = load(img, path);
        EXPECT_FALSE(img.is_valid());
        EXPECT_NE(err.find("The image is 8 x 6 pixels, more than the limit of 47 pixels."), std::string::npos) << err;
    }
}

TEST_F(hostile_images, control_characters_of_file_names_are_escaped_in_messages) {
    const scoped_time_limit limit(500);
    // Printed raw, this name would start a line of its own that looks like a library error, and
    // its escape sequence would clear a terminal. The file's content only serves to provoke a
    // message that includes the path.
    const QString path = put("forged\nFreeImage Error\r\x1b[2J.pct", pict_of_zeros());
    image_freeimage img;
    const std::string err = load(img, path);
    // Newline and carriage return get their short escapes; the escape character has none here and
    // becomes \x1B, with capital hex digits.
    const std::string shown = dir.path().toStdString() + "/forged\\nFreeImage Error\\r\\x1B[2J.pct";
    EXPECT_NE(err.find("Can't load " + shown + ". It took longer than 0.5 s to decode.\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    // The length 6 is given because the string contains a zero byte, at which a plain conversion
    // would stop after three characters. Tab is written as \x09, and 0x7F counts as a control
    // character too.
    EXPECT_EQ(kv::printable_path(QString::fromUtf8("a\tb\0c\x7f", 6)), "a\\x09b\\0c\\x7F");
}

// libtiff writes each layout; the store holds what FreeImage's own reader gave for it.
TEST_F(hostile_images, tiff_layouts_load_as_the_image_library_gave_them) {
    struct row {
        const char* name;
        std::function<void(tiff_spec&)> make;
        int bytes_per_pixel;
        // Given in 8 bits even for the rows that load with 8 bytes per pixel; for those the test
        // compares the high byte of each channel.
        std::vector<int> pixel_7_5;  // red, green, blue (and alpha) of pixel (7, 5) after loading
    };
    // Replaces the RGB samples with one byte per pixel, three times the pixel's index in row
    // order, wrapped at 256.
    auto grey8 = [](tiff_spec& s, std::uint16_t photometric) {
        s.samples_per_pixel = 1;
        s.photometric = photometric;
        s.pixels.clear();
        for (std::uint32_t i = 0; i < s.width * s.height; ++i) s.pixels.push_back(static_cast<unsigned char>(i * 3));
    };
    // Multiplying by 257 repeats the byte: 73 becomes 18761 = 0x4949, whose high byte is 73 again,
    // and 255 becomes 65535. It reads s.pixels as 8-bit samples, so it must be the last step that
    // changes them. Samples stay in the host's byte order, even for the big-endian row.
    auto widen = [](tiff_spec& s, int bits) {
        // Each 8-bit sample v becomes v × 257 in 16 bits, or v / 255 as a float.
        std::vector<unsigned char> wide;
        for (unsigned char v : s.pixels) {
            if (bits == 16) {
                const std::uint16_t w = std::uint16_t(v * 257);
                wide.insert(wide.end(), reinterpret_cast<const unsigned char*>(&w),
                            reinterpret_cast<const unsigned char*>(&w) + 2);
            } else {
                const float f = float(v) / 255.0f;
                wide.insert(wide.end(), reinterpret_cast<const unsigned char*>(&f),
                            reinterpret_cast<const unsigned char*>(&f) + 4);
            }
        }
        s.pixels = wide;
        s.bits_per_sample = std::uint16_t(bits);
        // Without this tag the 32-bit samples would be taken for integers.
        if (bits == 32) s.sample_format = SAMPLEFORMAT_IEEEFP;
    };
    // Expects 8-bit RGB triples and appends 200 minus the pixel's index to each, wrapped to a
    // byte. The sample count and the extra-sample entry must change together, since they tell a
    // reader that the fourth byte is alpha.
    auto add_alpha = [](tiff_spec& s) {
        std::vector<unsigned char> with;
        for (std::size_t i = 0; i < s.pixels.size(); i += 3) {
            with.insert(with.end(), s.pixels.begin() + long(i), s.pixels.begin() + long(i) + 3);
            with.push_back(static_cast<unsigned char>(200 - i / 3));
        }
        s.pixels = with;
        s.samples_per_pixel = 4;
        s.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    };
    // Pixel (7, 5) of rgb8_tiff(20, 18) is red 73, green 101, blue 12; it is pixel 107 of the image, so
    // grey8 gives it 107 × 3 mod 256 = 65 and add_alpha 200 - 107 = 93.
    const std::vector<row> rows = {
        {"RGB 8", [](tiff_spec&) {}, 4, {73, 101, 12, 255}},
        {"RGB 8 big-endian LZW predictor",
         [](tiff_spec& s) {
             s.big_endian = true;
             s.compression = COMPRESSION_LZW;
             // Predictor 2 stores each sample as the difference from its left neighbour, so the
             // reader has to add them up again after decompression.
             s.predictor = 2;
         },
         4,
         {73, 101, 12, 255}},
        {"RGB 8 deflate tiled",
         [](tiff_spec& s) { s.compression = COMPRESSION_ADOBE_DEFLATE, s.tiled = true; },
         4,
         {73, 101, 12, 255}},
        {"RGB 8 planar", [](tiff_spec& s) { s.planar_separate = true; }, 4, {73, 101, 12, 255}},
        {"RGB 8 planar tiled", [](tiff_spec& s) { s.planar_separate = true, s.tiled = true; }, 4, {73, 101, 12, 255}},
        {"RGBA 8", add_alpha, 4, {73, 101, 12, 93}},
        {"RGB 16 big-endian",
         [&](tiff_spec& s) {
             widen(s, 16);
             s.big_endian = true;
         },
         8,
         {73, 101, 12, 255}},
        {"RGBA 16 planar",
         [&](tiff_spec& s) {
             // Alpha has to be added before widening, because add_alpha steps through the samples
             // in groups of three bytes.
             add_alpha(s);
             widen(s, 16);
             s.planar_separate = true;
         },
         8,
         {73, 101, 12, 93}},
        {"RGB float", [&](tiff_spec& s) { widen(s, 32); }, 8, {73, 101, 12, 255}},
        {"grey 8", [&](tiff_spec& s) { grey8(s, PHOTOMETRIC_MINISBLACK); }, 4, {65, 65, 65, 255}},
        {"grey 8 white is zero", [&](tiff_spec& s) { grey8(s, PHOTOMETRIC_MINISWHITE); }, 4, {190, 190, 190, 255}},
        {"grey 8 with alpha",
         [&](tiff_spec& s) {
             grey8(s, PHOTOMETRIC_MINISBLACK);
             std::vector<unsigned char> with;
             for (unsigned char v : s.pixels) with.insert(with.end(), {v, 99});
             s.pixels = with;
             s.samples_per_pixel = 2;
             // Although the alpha is declared as premultiplied, the expected grey is the stored
             // 65; it is not divided by the alpha of 99.
             s.extra_samples = {EXTRASAMPLE_ASSOCALPHA};
         },
         4,
         {65, 65, 65, 99}},
        {"palette 8",
         [&](tiff_spec& s) {
             grey8(s, PHOTOMETRIC_PALETTE);
             // The map lists 256 reds, then the greens, then the blues. Green runs backwards, so
             // index 65 gives 65, 190, 65 and a mix-up of the planes would show.
             for (int c = 0; c < 3; ++c)
                 for (int i = 0; i < 256; ++i) s.colour_map.push_back(std::uint16_t((c == 1 ? 255 - i : i) * 257));
         },
         4,
         {65, 190, 65, 255}},
        {"JPEG YCbCr",
         [](tiff_spec& s) {
             s.photometric = PHOTOMETRIC_YCBCR;
             s.compression = COMPRESSION_JPEG;
             // JPEG strips must hold whole blocks, which are 16 rows high when the colour is
             // subsampled by two; the 18 rows make one full strip and a last one of two.
             s.rows_per_strip = 16;
         },
         4,
         {73, 101, 12, 255}},
        {"CMYK",
         [](tiff_spec& s) {
             std::vector<unsigned char> cmyk;
             // Each ink is the complement of its colour with no black, so red 73 is stored as cyan
             // 182 and comes back as 255 - 182 = 73.
             for (std::size_t i = 0; i < s.pixels.size(); i += 3)
                 cmyk.insert(cmyk.end(), {static_cast<unsigned char>(255 - s.pixels[i]),
                                          static_cast<unsigned char>(255 - s.pixels[i + 1]),
                                          static_cast<unsigned char>(255 - s.pixels[i + 2]), 0});
             s.pixels = cmyk;
             s.samples_per_pixel = 4;
             s.photometric = PHOTOMETRIC_SEPARATED;
         },
         4,
         {73, 101, 12, 255}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row starts from a fresh description, because make changes it in place.
        tiff_spec spec = rgb8_tiff(20, 18);
        r.make(spec);
        const QByteArray bytes = make_tiff(spec);
        ASSERT_FALSE(bytes.isEmpty());
        image_freeimage img;
        load(img, put("layout.tif", bytes));
        ASSERT_TRUE(img.is_valid());
        ASSERT_EQ(img.width(), 20);
        ASSERT_EQ(img.height(), 18);
        ASSERT_EQ(img.bytes_per_pixel(), r.bytes_per_pixel);
        std::vector<int> got;
        if (img.bytes_per_pixel() == 4) {
            const kv::pixel_argb p = img.get(7, 5);
            got = {p.r, p.g, p.b, p.a};
        } else {
            // Pixels of 8 bytes are four 16-bit words with red first, unlike the 4-byte ones.
            // Pixel 7 therefore starts at word 28 of its row.
            const auto* w = reinterpret_cast<const WORD*>(img.scanline(5)) + 4 * 7;
            got = {w[0] >> 8, w[1] >> 8, w[2] >> 8, w[3] >> 8};
        }
        // JPEG is lossy, so its channels may differ by up to 8; the other layouts must match
        // exactly.
        const int tolerance = std::string(r.name) == "JPEG YCbCr" ? 8 : 0;
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], r.pixel_7_5[c], tolerance) << "channel " << c;
    }
}

TEST_F(hostile_images, broken_tiffs_fail_without_a_bitmap) {
    const QByteArray good = make_tiff(rgb8_tiff(20, 18));
    tiff_spec tiled_spec = rgb8_tiff(40, 40);
    tiled_spec.tiled = true;
    tiled_spec.compression = COMPRESSION_ADOBE_DEFLATE;
    const QByteArray tiled = make_tiff(tiled_spec);
    struct row {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"header only", good.left(8)},
        {"cut in the pixels", good.left(100)},
        {"cut in the tiles", tiled.left(tiled.size() / 2)},
        {"directory beyond the end", QByteArray("II\x2a\x00\xff\xff\xff\x7f", 8)},
        {"zeros after the header", QByteArray("II\x2a\x00\x08\x00\x00\x00", 8) + QByteArray(64, '\0')},
    };
    // The last two rows are bare little-endian headers. One points to a directory at 0x7FFFFFFF,
    // far beyond its 8 bytes; the other points to offset 8, where the zeros make a directory
    // without entries.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        image_freeimage img(3, 3);
        const std::string err = load(img, put("broken.tif", r.bytes));
        EXPECT_EQ(img.bitmap(), nullptr);
        // Only the part up to the opening quote is compared; the reader's own wording after it is
        // left open.
        EXPECT_NE(err.find("FreeImage Error (fif=18, format=TIFF Format): '"), std::string::npos) << err;
    }
}

TEST_F(hostile_images, saving_never_turns_the_store_even_for_a_moment) {
    // The top rows are red, the bottom rows blue; a reader on another thread must never see blue on top.
    fi_image img(600, 400);
    // The braces list blue, green, red, alpha, so {0, 0, 255, 255} is red. FreeImage keeps its
    // rows bottom-up, which is why a save might be tempted to flip the bitmap in place and back.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            img.get(x, y) = y < 200 ? kv::pixel_argb{0, 0, 255, 255} : kv::pixel_argb{255, 0, 0, 255};
    std::atomic<bool> done{false};
    std::atomic<int> flipped{0};
    std::thread reader([&] {
        const image_freeimage& view = img;
        while (!done.load()) {
            // Row 0 is red, so its first byte is 0; it could read 255 only while the blue rows
            // were on top.
            if (view.scanline(0)[0] == 255) flipped.fetch_add(1);  // the blue byte of pixel (0, 0)
        }
    });
    for (const char* name : {"a.tif", "b.png", "c.bmp", "d.jpg"}) ASSERT_TRUE(img.save(dir.filePath(name), -1, 1, ""));
    // Must be set before join, or the reader would never leave its loop.
    done = true;
    reader.join();
    EXPECT_EQ(flipped.load(), 0);
    EXPECT_EQ(img.get(0, 0).r, 255);
}

}  // namespace
