/*
 * Checks a PNG encoder and decoder by encoding pixels and comparing what that decoder, libpng, Qt
 * and FreeImage give back, and checks the joining of separately compressed deflate pieces. Pixel
 * helpers produce tightly packed, top-down buffers, and expand_to_rgba turns grey or RGB input
 * into the RGBA form the readers are asked for, so one expected buffer serves all readers of a
 * file. Chunk helpers find, alter and re-checksum parts of a valid file, so that a test reaches
 * one chosen refusal instead of failing earlier. The tests share the photo, which is loaded once
 * and then only read; random content comes from generators with fixed seeds.
 */
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <kv/png/deflate_join.h>
#include <kv/png/fast_png.h>

#include "libpng_reader.h"
#include "test_support.h"
#include <png.h>

namespace {

using bytes = std::vector<std::uint8_t>;

// A photo with a soft elliptical alpha mask, cut to the wanted size: real image statistics so that
// every row filter gets picked somewhere, plus flat transparent areas.
bytes photo_rgba(int width, int height) {
    // Decoded on the first call and kept for the rest of the run, so later calls pay only for
    // scaling. Format_RGBA8888 fixes the byte order as red, green, blue, alpha on any machine,
    // which the byte indexing below relies on.
    static const QImage photo =
        QImage(kv_test::data_path("orientation6_landscape.jpg")).convertToFormat(QImage::Format_RGBA8888);
    // Ignoring the aspect ratio makes the result exactly width by height; keeping it could give a
    // smaller image, and the row copies below would then read past its end.
    const QImage scaled = photo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    bytes out(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Copying row by row keeps the output free of any padding the image may have between its
        // rows.
        std::memcpy(out.data() + std::size_t(y) * width * 4, scaled.constScanLine(y), std::size_t(width) * 4);
        for (int x = 0; x < width; ++x) {
            // The + 1 keeps the divisors well away from zero for tiny images. A 1x1 image gets dx
            // = -0.5 / 1.35 and dy = -0.5 / 1.4, so r is about 0.26 and its one pixel is opaque.
            const double dx = (x - width / 2.0) / (width * 0.35 + 1), dy = (y - height / 2.0) / (height * 0.4 + 1);
            const double r = dx * dx + dy * dy;
            // Alpha is 255 up to r = 0.8, 0 beyond r = 1.0, and falls linearly between them: r =
            // 0.9 gives 0.1 / 0.2 * 255 = 127.5, stored as 127. The colour bytes stay as they are
            // under transparent pixels, so a coder that dropped hidden colour would be noticed.
            out[(std::size_t(y) * width + x) * 4 + 3] = std::uint8_t(r < 0.8   ? 255
                                                                     : r > 1.0 ? 0
                                                                               : (1.0 - r) / 0.2 * 255);
        }
    }
    return out;
}

// Reduces RGBA pixels to the channel count a test encodes. One channel takes the green byte of
// each pixel instead of a weighted grey, three drop the alpha, and four copy the pixel unchanged.
// More than four would read into the next pixel.
bytes take_channels(const bytes& rgba, int channels) {
    bytes out(rgba.size() / 4 * channels);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
        if (channels == 1) {
            out[i] = rgba[i * 4 + 1];
        } else {
            std::memcpy(&out[i * channels], &rgba[i * 4], channels);
        }
    }
    return out;
}

// Reads a PNG through libpng into RGBA bytes.
bool libpng_read(const bytes& file, bytes& rgba, std::uint32_t& w, std::uint32_t& h) {
    // libpng's simplified interface needs the structure zeroed and the version set before the
    // first call; it rejects an image whose version does not match.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    // The format must be chosen after the header is read and before PNG_IMAGE_SIZE, which computes
    // the buffer size from it. Asking for RGBA makes libpng widen grey and RGB files and fill in
    // alpha 255, the same form expand_to_rgba builds.
    image.format = PNG_FORMAT_RGBA;
    w = image.width;
    h = image.height;
    rgba.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Encodes with libpng's own writer, which gives the refusal test a valid PNG that did not come
// from the encoder under test.
bytes libpng_write(const bytes& rgba, std::uint32_t w, std::uint32_t h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only reports the size needed. The second call writes into a
    // buffer of that size and updates the size to the bytes used, to which the vector is then cut.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// Builds the pixels a reader should return when asked for RGBA: grey is copied into all three
// colours, and input without alpha becomes opaque. A grey byte 90 turns into 90, 90, 90, 255;
// four-channel input comes out unchanged.
bytes expand_to_rgba(const bytes& px, int channels) {
    bytes out(px.size() / channels * 4);
    for (std::size_t i = 0; i < px.size() / channels; ++i) {
        for (int c = 0; c < 3; ++c) out[i * 4 + c] = px[i * channels + (channels == 1 ? 0 : c)];
        out[i * 4 + 3] = channels == 4 ? px[i * 4 + 3] : 255;
    }
    return out;
}

// A PNG chunk checksum covers the four type bytes and the data but not the length field, so
// callers pass the address of the type and a count of data length plus 4.
std::uint32_t crc_of(const std::uint8_t* type_and_data, std::size_t n) { return libdeflate_crc32(0, type_and_data, n); }

// Writes the most significant byte first, the order PNG uses for its integers: 704 becomes 00 00
// 02 C0.
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Sets the header's size and repairs its checksum.
void set_header_size(bytes& file, std::uint32_t w, std::uint32_t h) {
    // Offsets follow from the fixed start of a PNG: 8 signature bytes, the length at 8, the type
    // at 12, then 13 data bytes from 16 with width first and height at 20. The checksum sits at 29
    // and covers 4 + 13 = 17 bytes from offset 12.
    put32(&file[16], w);
    put32(&file[20], h);
    put32(&file[29], crc_of(&file[12], 17));
}

// Returns the offset of the chunk's length field, not of its type or data, or npos when no such
// chunk follows. The default start skips the 8-byte signature, and any other start must itself be
// a chunk boundary, since the walk trusts the length it finds there.
std::size_t find_chunk(const bytes& file, const char* type, std::size_t from = 8) {
    for (std::size_t at = from; at + 8 <= file.size();) {
        const std::uint32_t len =
            (std::uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
        // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. The header
        // chunk at 8 holds 13 bytes, so the next chunk is looked for at 8 + 12 + 13 = 33.
        at += 12 + len;
    }
    return std::string::npos;
}

// Whether FreeImage reads the PNG file as the RGBA pixels want.
bool freeimage_reads(const bytes& file, const bytes& want, int width, int height) {
    // FreeImage wraps the caller's buffer without taking it over, so file has to outlive mem. The
    // cast is there because the function takes a non-const pointer although the data is only read
    // here.
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), DWORD(file.size()));
    FIBITMAP* fi = FreeImage_LoadFromMemory(FIF_PNG, mem, 0);
    if (!fi) {
        FreeImage_CloseMemory(mem);
        return false;
    }
    // The conversion returns a new bitmap even if the source already has 32 bits, which is why
    // both are unloaded below. It also gives grey and RGB files an opaque alpha to compare.
    FIBITMAP* fi32 = FreeImage_ConvertTo32Bits(fi);
    bool same = true;
    for (int y = 0; y < height && same; ++y) {
        const BYTE* row = FreeImage_GetScanLine(fi32, height - 1 - y);  // FreeImage rows run bottom-up
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &want[(std::size_t(y) * width + x) * 4];
            // The FI_RGBA constants hide the platform's channel order, which is not the same
            // everywhere. Once a byte differs, same stays false and the outer loop ends after the
            // current row.
            same = same && row[x * 4 + FI_RGBA_RED] == p[0] && row[x * 4 + FI_RGBA_GREEN] == p[1] &&
                   row[x * 4 + FI_RGBA_BLUE] == p[2] && row[x * 4 + FI_RGBA_ALPHA] == p[3];
        }
    }
    FreeImage_Unload(fi32);
    FreeImage_Unload(fi);
    FreeImage_CloseMemory(mem);
    return same;
}

// One encoder call: the channel count the photo is reduced to, the mode flags (0 for the fast
// mode) and the thread count handed to the encoder.
struct round_trip_case {
    int width, height, channels;
    std::uint32_t flags;
    int threads;
};

class fast_png_round_trip : public ::testing::TestWithParam<round_trip_case> {};

// The photo is reduced to the wanted channels, encoded once, and that one file is given to four
// readers. All are compared with the expanded input, so a disagreement shows whether the file or
// only one reader is at fault.
TEST_P(fast_png_round_trip, decodes_bit_exactly_in_every_reader) {
    const round_trip_case c = GetParam();
    const bytes rgba = photo_rgba(c.width, c.height);
    const bytes px = take_channels(rgba, c.channels);
    const bytes want = expand_to_rgba(px, c.channels);
    bytes file;
    ASSERT_TRUE(kv::fast_png::encode_to_memory(px.data(), c.width, c.height, c.channels, file, c.flags, c.threads));

    bytes ours;
    std::uint32_t w = 0, h = 0, ch = 0;
    // The last argument asks for four output channels, while ch reports how many the file stores.
    // A grey image therefore yields RGBA pixels together with ch equal to 1.
    ASSERT_EQ(kv::fast_png::decode_memory(file.data(), file.size(), ours, w, h, ch, 4), kv::fast_png::ok);
    EXPECT_EQ(w, std::uint32_t(c.width));
    EXPECT_EQ(h, std::uint32_t(c.height));
    EXPECT_EQ(ch, std::uint32_t(c.channels));
    EXPECT_TRUE(ours == want);

    bytes via_libpng;
    ASSERT_TRUE(libpng_read(file, via_libpng, w, h));
    EXPECT_TRUE(via_libpng == want);

    // Qt picks its image format from the file, so the result is converted to RGBA before
    // comparing. Converting a null image gives a null image again, so the check below also catches
    // a failed load.
    QImage q = QImage::fromData(file.data(), int(file.size()), "PNG").convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(q.isNull());
    bytes via_qt(want.size());
    for (int y = 0; y < c.height; ++y)
        std::memcpy(&via_qt[std::size_t(y) * c.width * 4], q.constScanLine(y), std::size_t(c.width) * 4);
    EXPECT_TRUE(via_qt == want);

    EXPECT_TRUE(freeimage_reads(file, want, c.width, c.height));
}

// Thread counts above 1 cut the image into that many strips, so the joins of the zlib stream are
// exercised on every case with more than one row, down to strips of a single row.
INSTANTIATE_TEST_SUITE_P(
    cases, fast_png_round_trip,
    ::testing::Values(round_trip_case{1, 1, 4, 0, 1}, round_trip_case{1, 1, 4, kv::fast_png::slower, 4},
                      round_trip_case{7, 5, 3, 0, 5}, round_trip_case{7, 5, 1, kv::fast_png::slower, 5},
                      round_trip_case{61, 33, 4, 0, 33}, round_trip_case{61, 33, 4, kv::fast_png::slower, 7},
                      round_trip_case{320, 200, 4, 0, 1}, round_trip_case{320, 200, 4, 0, 6},
                      round_trip_case{320, 200, 4, kv::fast_png::slower, 1},
                      round_trip_case{320, 200, 3, kv::fast_png::slower, 3}, round_trip_case{1023, 400, 4, 0, 0},
                      round_trip_case{1023, 400, 4, kv::fast_png::slower, 0}),
    [](const ::testing::TestParamInfo<round_trip_case>& info) {
        // GoogleTest accepts only letters, digits and underscores here, and each name has to be
        // unique within the suite. Size and channels alone would collide for the 320x200x4 cases,
        // so mode and threads are appended, as in 320x200x4_fast_threads6.
        const round_trip_case& c = info.param;
        return std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.channels) +
               (c.flags ? "_slower" : "_fast") + "_threads" + std::to_string(c.threads);
    });

// The slower mode over synthetic images whose rows favour different filters: noise, gradients, flat areas, and a
// keyed look (transparent backdrop with grain under it, an opaque block of noise); widths that leave partial
// 16-byte groups; grey, RGB, RGBA and blue-green-red-alpha input.
enum class pattern { noise, gradient, flat, keyed };

// One synthetic image for the slower mode. The name becomes part of the test name and so may hold
// only letters, digits and underscores; bgra says that the input bytes are ordered blue, green,
// red, alpha.
struct slower_case {
    const char* name;
    pattern kind;
    int width, height, channels;
    bool bgra;
};

// Fills a tightly packed buffer from a generator with a fixed seed, so repeated calls with the
// same arguments give the same pixels. A test can thus build its expected data from the buffer it
// encodes.
bytes make_pattern(pattern kind, int width, int height, int channels) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(0, 255), grain(0, 12);
    bytes px(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * width + x) * channels];
            // The block covers roughly the middle half in both directions, with its borders
            // excluded. At width 203 the limits are 50 and 152, so x runs from 51 to 151.
            const bool inside = x > width / 4 && x < width * 3 / 4 && y > height / 4 && y < height * 3 / 4;
            // Drawn once per pixel and added to each colour alike, so the grain shifts a pixel's
            // colours together. It is drawn for the other patterns too, where it only advances the
            // generator.
            const int g = grain(rng);
            for (int c = 0; c < channels; ++c) {
                switch (kind) {
                    case pattern::noise:
                        p[c] = std::uint8_t(any(rng));
                        break;
                    case pattern::gradient:
                        // Values wrap at 256, but the difference to the neighbour stays constant
                        // modulo 256: c + 1 to the left and 3 to the row above. At x = 99, y = 39,
                        // c = 2 the sum is 297 + 117 = 414, stored as 158.
                        p[c] = std::uint8_t(x * (c + 1) + y * 3);
                        break;
                    case pattern::flat:
                        p[c] = std::uint8_t(90 + 40 * c);
                        break;
                    case pattern::keyed:
                        // Channel 3 exists only in four-channel images, so with fewer channels the
                        // backdrop and the block differ in colour alone. Backdrop colours reach at
                        // most 30 + 140 + 12 = 182 and do not wrap.
                        p[c] = c == 3 ? (inside ? 255 : 0) : std::uint8_t(inside ? any(rng) : 30 + 70 * c + g);
                        break;
                }
            }
        }
    }
    return px;
}

class fast_png_slower_images : public ::testing::TestWithParam<slower_case> {};

// Runs each image through the slower mode with one and with three threads. The expected pixels are
// the same for both, although the files themselves may differ.
TEST_P(fast_png_slower_images, decode_to_the_input_in_every_reader) {
    const slower_case c = GetParam();
    const bytes px = make_pattern(c.kind, c.width, c.height, c.channels);
    bytes want = expand_to_rgba(px, c.channels);
    // PNG stores red first, so for blue-first input the readers must return the first and third
    // byte of each pixel exchanged. The swap comes after the expansion, when the pixels are known
    // to be four bytes wide.
    if (c.bgra)
        for (std::size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 2]);
    const std::uint32_t flags = kv::fast_png::slower | (c.bgra ? kv::fast_png::bgra : 0);
    for (int threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        bytes file;
        ASSERT_TRUE(kv::fast_png::encode_to_memory(px.data(), c.width, c.height, c.channels, file, flags, threads));
        bytes ours, via_libpng;
        std::uint32_t w = 0, h = 0, ch = 0;
        ASSERT_EQ(kv::fast_png::decode_memory(file.data(), file.size(), ours, w, h, ch, 4), kv::fast_png::ok);
        EXPECT_TRUE(ours == want);
        ASSERT_TRUE(libpng_read(file, via_libpng, w, h));
        EXPECT_TRUE(via_libpng == want);
        EXPECT_TRUE(freeimage_reads(file, want, c.width, c.height));
    }
}

// The width decides what is left past the last whole 16-byte group of a row: 45 RGBA pixels are
// 180 bytes, or 11 groups and 4 bytes; 33 RGB pixels are 99, or 6 groups and 3; 5 RGB pixels are
// 15, less than one group; 64 RGBA pixels fill 16 groups exactly.
INSTANTIATE_TEST_SUITE_P(cases, fast_png_slower_images,
                         ::testing::Values(slower_case{"noise_rgba", pattern::noise, 45, 21, 4, false},
                                           slower_case{"noise_rgb", pattern::noise, 33, 17, 3, false},
                                           slower_case{"noise_grey", pattern::noise, 31, 9, 1, false},
                                           slower_case{"gradient_rgba", pattern::gradient, 100, 40, 4, false},
                                           slower_case{"gradient_rgb", pattern::gradient, 77, 30, 3, false},
                                           slower_case{"gradient_bgra", pattern::gradient, 19, 12, 4, true},
                                           slower_case{"flat_rgba", pattern::flat, 64, 16, 4, false},
                                           slower_case{"flat_rgb", pattern::flat, 5, 3, 3, false},
                                           slower_case{"keyed_rgba", pattern::keyed, 203, 60, 4, false},
                                           slower_case{"keyed_bgra", pattern::keyed, 130, 41, 4, true}),
                         [](const ::testing::TestParamInfo<slower_case>& info) {
                             return std::string(info.param.name);
                         });

// Decodes a four-channel file into three channels. The photo's corners are fully transparent, so
// the comparison also demands that colour under alpha 0 comes back unchanged and is not multiplied
// by alpha.
TEST(fast_png, decodes_to_three_channels) {
    const bytes rgba = photo_rgba(40, 30);
    bytes file, out;
    ASSERT_TRUE(kv::fast_png::encode_to_memory(rgba.data(), 40, 30, 4, file));
    std::uint32_t w, h, ch;
    ASSERT_EQ(kv::fast_png::decode_memory(file.data(), file.size(), out, w, h, ch, 3), kv::fast_png::ok);
    ASSERT_EQ(out.size(), 40u * 30 * 3);
    for (std::size_t i = 0; i < 40 * 30; ++i) ASSERT_EQ(std::memcmp(&out[i * 3], &rgba[i * 4], 3), 0);
}

TEST(fast_png, encoder_refuses_what_it_cannot_write) {
    // 64 bytes are enough for 4 x 4 pixels of four channels, so the refusals come from the
    // arguments and not from a short buffer.
    const bytes px(64, 1);
    // Filled beforehand so that the emptiness check shows the encoder clears the output when it
    // refuses, instead of leaving old bytes a caller might take for a file.
    bytes out{1, 2, 3};
    EXPECT_FALSE(kv::fast_png::encode_to_memory(px.data(), 4, 4, 2, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(kv::fast_png::encode_to_memory(px.data(), 0, 4, 4, out));
    EXPECT_FALSE(kv::fast_png::encode_to_memory(nullptr, 4, 4, 4, out));
}

// Builds a table of files, mostly made by changing one thing in a good file, and expects a
// particular result code for each. Where a change would also break a checksum that is not the
// subject of the case, the checksum is repaired, so that the decoder gets as far as the intended
// check.
TEST(fast_png, decoder_refusals) {
    const bytes rgba = photo_rgba(16, 8);
    bytes good;
    ASSERT_TRUE(kv::fast_png::encode_to_memory(rgba.data(), 16, 8, 4, good));
    const std::size_t idat = find_chunk(good, "IDAT");
    const std::size_t marker = find_chunk(good, "fdEC");
    ASSERT_NE(idat, std::string::npos);
    ASSERT_NE(marker, std::string::npos);
    // The last case moves the chunks between the marker and the first image data, which needs the
    // marker to come first in a good file.
    ASSERT_LT(marker, idat);
    // the largest image data chunk: the compressed rows
    std::size_t rows_chunk = idat;
    // Steps from one image data chunk to the next by its length plus 12. Only the low two length
    // bytes are read, which is enough here: 16 x 8 RGBA pixels with a filter byte per row are 520
    // raw bytes.
    for (std::size_t at = idat; at != std::string::npos;
         at = find_chunk(good, "IDAT", at + 12 + (good[at + 2] << 8 | good[at + 3]))) {
        if ((good[at + 2] << 8 | good[at + 3]) > (good[rows_chunk + 2] << 8 | good[rows_chunk + 3])) rows_chunk = at;
    }

    // Expected sizes show how far the decoder got: 0 by 0 when the signature or the header
    // checksum fails, and the size from the header for refusals after that, even when that size is
    // the reason.
    struct refusal {
        const char* name;
        bytes data;
        int result;
        std::uint32_t width, height;  // what the decoder reports afterwards
    };
    std::vector<refusal> cases;
    cases.push_back({"empty", {}, kv::fast_png::not_png, 0, 0});
    cases.push_back({"text", bytes(100, 'x'), kv::fast_png::not_png, 0, 0});
    cases.push_back({"foreign writer", libpng_write(rgba, 16, 8), kv::fast_png::not_ours, 16, 8});
    {
        bytes b = good;
        // Offset 17 is the second byte of the width, so the flip turns 16 into 65552. The stale
        // checksum must be noticed first, so the altered width is not reported.
        b[17] ^= 1;  // width changed without a new checksum
        cases.push_back({"header checksum", b, kv::fast_png::bad_crc, 0, 0});
    }
    {
        bytes b = good;
        // Chunk data starts 8 bytes after the chunk, so this flips a bit in the third byte of the
        // compressed rows. With the checksum left alone, the damage has to be reported as a
        // checksum failure.
        b[rows_chunk + 10] ^= 0x40;
        cases.push_back({"data checksum", b, kv::fast_png::bad_crc, 16, 8});
    }
    {
        bytes b = good;
        b[rows_chunk + 10] ^= 0x40;
        const std::uint32_t len = (std::uint32_t(b[rows_chunk]) << 24) | (b[rows_chunk + 1] << 16) |
                                  (b[rows_chunk + 2] << 8) | b[rows_chunk + 3];
        // With the checksum recomputed over the altered data, the chunk looks intact and the error
        // has to be found while decoding the rows. The checksum stands after 8 + len bytes and
        // covers the type and the data.
        put32(&b[rows_chunk + 8 + len], crc_of(&b[rows_chunk + 4], len + 4));
        cases.push_back({"damaged data, valid checksum", b, kv::fast_png::damaged, 16, 8});
    }
    cases.push_back(
        {"truncated", bytes(good.begin(), good.begin() + std::ptrdiff_t(idat + 20)), kv::fast_png::damaged, 16, 8});
    // The end chunk carries no data and is therefore exactly 12 bytes long. Everything the pixels
    // need is still there, yet its absence must count as damage.
    cases.push_back({"no end chunk", bytes(good.begin(), good.end() - 12), kv::fast_png::damaged, 16, 8});
    {
        bytes b = good;
        // The same copy serves three cases, because each call overwrites both sizes and the
        // checksum, and push_back has already copied the earlier state.
        set_header_size(b, 0, 8);
        cases.push_back({"zero width", b, kv::fast_png::bad_size, 0, 8});
        // 16777217 is 2^24 + 1; the height of 1 keeps the pixel count low, so it is the width that
        // is refused.
        set_header_size(b, 16777217, 1);
        cases.push_back({"width over the limit", b, kv::fast_png::bad_size, 16777217, 1});
        // Both sides are far below the width refused above, but 65536 * 16385 is 2^30 + 65536
        // pixels, so this case concerns the product.
        set_header_size(b, 65536, 16385);
        cases.push_back({"pixel count over the limit", b, kv::fast_png::bad_size, 65536, 16385});
    }
    {
        bytes b = good;
        // Within the header chunk the bit depth is at file offset 24 and the interlace method at
        // 28. Both changes give headers that PNG allows, so the expected answer is unsupported and
        // not damaged; the copy is reset between them to keep the cases separate.
        b[24] = 16;
        put32(&b[29], crc_of(&b[12], 17));
        cases.push_back({"16-bit", b, kv::fast_png::unsupported, 16, 8});
        b = good;
        b[28] = 1;
        put32(&b[29], crc_of(&b[12], 17));
        cases.push_back({"interlaced", b, kv::fast_png::unsupported, 16, 8});
    }
    {
        // The marker moved behind the image data.
        bytes b(good.begin(), good.begin() + std::ptrdiff_t(marker));
        // Covers whatever stands between the marker and the first image data chunk, so whole
        // chunks are moved and their checksums stay valid. Only the order changes: image data, the
        // moved part, then the 12-byte end chunk.
        const std::size_t marker_len = idat - marker;
        b.insert(b.end(), good.begin() + std::ptrdiff_t(idat), good.end() - 12);
        b.insert(b.end(), good.begin() + std::ptrdiff_t(marker), good.begin() + std::ptrdiff_t(marker + marker_len));
        b.insert(b.end(), good.end() - 12, good.end());
        cases.push_back({"marker after data", b, kv::fast_png::not_ours, 16, 8});
    }

    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // The output and the sizes start with values no case expects, so a decoder that returned
        // without setting them would fail the checks below.
        bytes out{9};
        std::uint32_t w = 77, h = 77, ch = 77;
        EXPECT_EQ(kv::fast_png::decode_memory(c.data.data(), c.data.size(), out, w, h, ch, 4), c.result);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_TRUE(out.empty());
    }
    bytes out;
    std::uint32_t w, h, ch;
    // The file is good; only the requested two output channels are at fault.
    EXPECT_EQ(kv::fast_png::decode_memory(good.data(), good.size(), out, w, h, ch, 2), kv::fast_png::bad_channels);
}

// Images of the fast mode's own coder: sizes around the filter's vector width, every channel layout, the
// byte patterns that make the coder choose runs, stored blocks, skewed codes, and strip joins.
struct pattern_case {
    std::string name;
    int width, height, channels;
    bool bgra;
    int threads;
    // Called once per byte, with c counted in the order of the input. For blue-first input, c = 0
    // is therefore blue.
    std::function<std::uint8_t(int x, int y, int c)> pixel;
};

// Fills an image from each pattern, encodes it in the fast mode, and reads it back with our
// decoder and libpng. The size limit at the end counts one filter byte per row and allows 1
// percent plus 200 bytes: for 512x512 RGBA noise that is 2049 * 512 = 1049088 raw bytes and at
// most 1059778 in the file.
TEST(fast_png, fast_mode_patterns_decode_in_our_reader_and_libpng) {
    std::mt19937 rng(3);
    // Takes the low byte of the raw generator output instead of using a distribution. The C++
    // standard fixes the sequence of mt19937 but not the algorithm of the distributions, so these
    // bytes are the same with any standard library.
    const bytes noise = [&rng] {
        bytes b(1 << 20);
        for (auto& v : b) v = std::uint8_t(rng());
        return b;
    }();
    auto from_noise = [&noise](int x, int y, int c) {
        // Rows start 7919 bytes apart in the noise, more than the 2048 bytes of the widest row
        // using it, so a row does not repeat the one above it. The remainder wraps the index at
        // the end of the megabyte.
        return noise[(std::size_t(y) * 7919 + std::size_t(x) * 4 + std::size_t(c)) % noise.size()];
    };
    auto zero = [](int, int, int) { return std::uint8_t(0); };
    auto equal = [](int, int, int) { return std::uint8_t(0x5A); };
    auto gradient = [](int x, int y, int c) { return std::uint8_t(x * (c + 1) + y * 3); };
    // Flat runs far longer than a match, broken by single odd pixels.
    auto runs = [](int x, int y, int c) { return std::uint8_t((x * 13 + y * 7) % 541 == 0 ? 200 + c : 17 * c); };
    // A flat backdrop under a compression grid: the same noisy 8x8 tile over and over, transparent.
    auto tiled = [&noise](int x, int y, int c) {
        // Only 64 * 3 = 192 noise bytes are used. Pixel x = 9, y = 17 falls on column 1, row 1 of
        // the tile and reads from offset (8 + 1) * 3 = 27, the same as x = 1, y = 1.
        return c == 3 ? std::uint8_t(0) : noise[std::size_t((y % 8) * 8 + x % 8) * 3 + std::size_t(c)];
    };
    // Grey noise stored as colour, opaque (a mask shown as the picture): the residuals repeat whole pixels.
    auto grey = [&noise](int x, int y, int c) {
        // The channel is left out of the index, so the three colours of a pixel are equal; the
        // remainder keeps them between 120 and 128.
        return c == 3 ? std::uint8_t(255)
                      : std::uint8_t(120 + noise[(std::size_t(y) * 4099 + std::size_t(x)) % noise.size()] % 9);
    };
    // Brush markings: a flat plane with hard-edged strokes and one grainy patch, so that rows over flat rows (decoded
    // sixteen bytes at a time) meet rows over edges and grain mid-row and at every offset to the row's end.
    auto markings = [&noise](int x, int y, int c) {
        if (x >= 40 && x < 90 && y >= 30 && y < 70)
            return noise[(std::size_t(y) * 577 + std::size_t(x)) % noise.size()];
        // Strokes are 5 pixels wide, 97 apart, and move 3 pixels sideways per row. Adding 600
        // keeps the left operand positive for the heights used here (at x = 0, y = 119 it is 243);
        // a negative one would give a negative remainder, which always counts as below 5.
        if ((x - 3 * y + 600) % 97 < 5) return std::uint8_t(c == 1 ? 0 : 255);
        return std::uint8_t(c == 1 ? 0 : 127);
    };
    // The 96x6000 gradient appears with one and with eight threads, so the same pixels are coded
    // under two thread counts.
    const std::vector<pattern_case> cases = {
        {"641x120_grey_markings", 641, 120, 1, false, 1, markings},
        {"641x120_rgba_markings", 641, 120, 4, false, 2, markings},
        {"643x50_rgb_markings", 643, 50, 3, false, 1, markings},
        {"1x1_rgba", 1, 1, 4, false, 1, gradient},
        {"1x1_grey", 1, 1, 1, false, 1, gradient},
        {"17x9_grey_gradient", 17, 9, 1, false, 1, gradient},
        {"33x7_rgb_noise", 33, 7, 3, false, 1, from_noise},
        {"5x40_rgb_gradient", 5, 40, 3, false, 3, gradient},
        {"45x31_rgba_gradient", 45, 31, 4, false, 1, gradient},
        {"45x31_bgra_noise", 45, 31, 4, true, 2, from_noise},
        {"1001x300_bgra_runs", 1001, 300, 4, true, 1, runs},
        {"1001x300_rgba_zero", 1001, 300, 4, false, 4, zero},
        {"777x200_rgb_equal", 777, 200, 3, false, 1, equal},
        {"512x512_rgba_noise", 512, 512, 4, false, 1, from_noise},
        {"300x400_grey_runs", 300, 400, 1, false, 1, runs},
        {"96x6000_rgba_gradient_threads1", 96, 6000, 4, false, 1, gradient},
        {"96x6000_rgba_gradient_threads8", 96, 6000, 4, false, 8, gradient},
        {"2000x3000_rgba_runs_threads8", 2000, 3000, 4, false, 8, runs},
        {"1500x700_bgra_tiled_threads3", 1500, 700, 4, true, 3, tiled},
        {"1200x900_rgba_grey_noise_threads2", 1200, 900, 4, false, 2, grey},
    };
    for (const pattern_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes px(std::size_t(c.width) * c.height * c.channels);
        bytes want(std::size_t(c.width) * c.height * 4);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::size_t i = std::size_t(y) * c.width + x;
                for (int k = 0; k < c.channels; ++k) px[i * c.channels + k] = c.pixel(x, y, k);
                for (int k = 0; k < 3; ++k) {
                    // The expected pixels are taken from the input just written, not from another
                    // call of the pattern, with the index mirrored for blue-first input: red, k =
                    // 0, is read from byte 2.
                    const int from = c.channels == 1 ? 0 : (c.bgra ? 2 - k : k);
                    want[i * 4 + k] = px[i * c.channels + from];
                }
                want[i * 4 + 3] = c.channels == 4 ? px[i * 4 + 3] : 255;
            }
        }
        const std::uint32_t flags = c.bgra ? kv::fast_png::bgra : 0;
        bytes file;
        ASSERT_TRUE(kv::fast_png::encode_to_memory(px.data(), c.width, c.height, c.channels, file, flags, c.threads));
        bytes ours;
        std::uint32_t w = 0, h = 0, ch = 0;
        ASSERT_EQ(kv::fast_png::decode_memory(file.data(), file.size(), ours, w, h, ch, 4), kv::fast_png::ok);
        EXPECT_TRUE(ours == want);
        bytes via_libpng;
        ASSERT_TRUE(libpng_read(file, via_libpng, w, h));
        EXPECT_TRUE(via_libpng == want);
        // Never much above the raw size: a block that would not shrink is stored.
        EXPECT_LE(file.size(), (std::size_t(c.width) * c.channels + 1) * c.height * 101 / 100 + 200);
    }
}

// The row reader hands out every row once, in order, as the file stores it (grey, RGB, RGBA), and reports a damaged
// stream after the rows before the damage.
TEST(fast_png, decode_rows_gives_the_stored_rows_in_order) {
    for (const int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        const int width = 333, height = 57;
        const bytes px = make_pattern(pattern::keyed, width, height, channels);
        bytes file;
        ASSERT_TRUE(kv::fast_png::encode_to_memory(px.data(), width, height, channels, file, 0, 2));
        bytes rows;
        std::uint32_t next = 0, w = 0, h = 0, ch = 0;
        // The callback reads w and ch through references, so the decoder has to set them before it
        // hands out the first row; the width check inside confirms this for w.
        const int decoded = kv::fast_png::decode_rows(file.data(), file.size(), w, h, ch,
                                                      [&](std::uint32_t y, const std::uint8_t* row) {
                                                          EXPECT_EQ(y, next++);
                                                          EXPECT_EQ(w, std::uint32_t(width));
                                                          rows.insert(rows.end(), row, row + std::size_t(w) * ch);
                                                      });
        ASSERT_EQ(decoded, kv::fast_png::ok);
        EXPECT_EQ(ch, std::uint32_t(channels));
        EXPECT_EQ(next, std::uint32_t(height));
        EXPECT_TRUE(rows == px);

        // A filter type out of range in the last row, behind a valid checksum: the rows before it still come.
        bytes raw;
        // Rebuilds the uncompressed stream by hand: a filter byte before each row, 0 meaning
        // stored as is, then the pixels. PNG defines the types 0 to 4, so the 9 before the last
        // row is invalid while the compressed data around it is sound.
        for (int y = 0; y < height; ++y) {
            raw.push_back(y + 1 == height ? 9 : 0);
            raw.insert(raw.end(), px.begin() + std::ptrdiff_t(y) * width * channels,
                       px.begin() + std::ptrdiff_t(y + 1) * width * channels);
        }
        bytes damaged = file;
        const std::size_t idat = find_chunk(damaged, "IDAT");
        const std::size_t idat_end = find_chunk(damaged, "IEND");
        ASSERT_NE(idat, std::string::npos);
        ASSERT_NE(idat_end, std::string::npos);
        // Removes everything from the first image data chunk up to the end chunk. What comes
        // before stays, so the decoder still accepts the file as ours and goes on to the rows.
        damaged.erase(damaged.begin() + std::ptrdiff_t(idat), damaged.begin() + std::ptrdiff_t(idat_end));
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
        ASSERT_NE(compressor, nullptr);
        // The bound is the largest size the compressor can need for this input, so the call cannot
        // run out of room; it would report that by returning 0.
        bytes zlib(libdeflate_zlib_compress_bound(compressor, raw.size()));
        const std::size_t zlib_size =
            libdeflate_zlib_compress(compressor, raw.data(), raw.size(), zlib.data(), zlib.size());
        libdeflate_free_compressor(compressor);
        ASSERT_GT(zlib_size, 0u);
        bytes chunk(12 + zlib_size);
        put32(chunk.data(), std::uint32_t(zlib_size));
        std::memcpy(chunk.data() + 4, "IDAT", 4);
        std::memcpy(chunk.data() + 8, zlib.data(), zlib_size);
        put32(chunk.data() + 8 + zlib_size, crc_of(chunk.data() + 4, zlib_size + 4));
        damaged.insert(damaged.begin() + std::ptrdiff_t(idat), chunk.begin(), chunk.end());
        // The counter stands at the full height after the first decode and has to start again. Of
        // the 57 rows, 56 must arrive before the damage is reported.
        next = 0;
        EXPECT_EQ(kv::fast_png::decode_rows(damaged.data(), damaged.size(), w, h, ch,
                                            [&](std::uint32_t, const std::uint8_t*) { ++next; }),
                  kv::fast_png::damaged);
        EXPECT_EQ(next, std::uint32_t(height - 1));
    }
}

// The output depends on the pixels and the strip layout only, not on which thread coded which strip, and the
// streamed chunks are the chunks of the file.
TEST(fast_png, fast_mode_output_is_reproducible_and_streams_the_same_chunks) {
    const bytes rgba = photo_rgba(1200, 900);
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        bytes first, second;
        ASSERT_TRUE(kv::fast_png::encode_to_memory(rgba.data(), 1200, 900, 4, first, 0, threads));
        ASSERT_TRUE(kv::fast_png::encode_to_memory(rgba.data(), 1200, 900, 4, second, 0, threads));
        EXPECT_TRUE(first == second);
        // A streamed file is put together from three parts in this order: the header, the pieces
        // passed to the callback, and the trailer. Comparing it with the file made in memory
        // checks all three at once.
        bytes streamed = kv::fast_png::header_of(1200, 900, 4);
        ASSERT_TRUE(kv::fast_png::encode_image_data(
            rgba.data(), 1200, 900, 4,
            [&streamed](const kv::byte_span& piece) {
                const auto* p = static_cast<const std::uint8_t*>(piece.data);
                streamed.insert(streamed.end(), p, p + piece.size);
                return true;
            },
            0, threads));
        const bytes tail = kv::fast_png::trailer_of();
        streamed.insert(streamed.end(), tail.begin(), tail.end());
        EXPECT_TRUE(streamed == first);
    }
}

// Writes to disk and reads the file back, then tries a folder that does not exist. There the call
// must report failure and leave nothing at the target path. The temporary folder is removed when
// dir goes out of scope.
TEST(fast_png, writes_files_through_a_save_file) {
    QTemporaryDir dir;
    const bytes rgba = photo_rgba(50, 20);
    const QByteArray path = dir.filePath("out.png").toUtf8();
    ASSERT_TRUE(kv::fast_png::encode_to_file(path.constData(), rgba.data(), 50, 20, 4, kv::fast_png::slower));
    QFile f(QString::fromUtf8(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    bytes out;
    std::uint32_t w, h, ch;
    ASSERT_EQ(kv::fast_png::decode_memory(data.constData(), std::size_t(data.size()), out, w, h, ch, 4),
              kv::fast_png::ok);
    EXPECT_TRUE(out == rgba);

    const QByteArray missing = dir.filePath("no/such/folder/out.png").toUtf8();
    EXPECT_FALSE(kv::fast_png::encode_to_file(missing.constData(), rgba.data(), 50, 20, 4));
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(missing)));
}

// A profile travels in an iCCP chunk as libpng writes one, right after the header: its name as a PNG keyword, method
// 0, the profile zlib-compressed. libpng gives back name and bytes, Qt the profile, and libpng, Qt, FreeImage and our
// own reader the pixels as before; the streamed file is the same. A profile readers would refuse for the image (not
// an ICC header of its size, another colour space) is left out: the file is the one without a profile.
TEST(fast_png, a_profile_is_stored_as_libpng_stores_it_and_every_reader_still_reads_the_file) {
    QFile fixture(kv_test::data_path(QStringLiteral("wide_gamut/pillow_rgb8.png")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray fixture_bytes = fixture.readAll();
    const kv_test::libpng_file tagged = kv_test::read_with_libpng(bytes(fixture_bytes.begin(), fixture_bytes.end()));
    ASSERT_TRUE(tagged.has_profile);
    const bytes wide = tagged.profile;
    // Pins the fixture: the refusal cases below write a size field of 705, which is wrong only
    // because the real profile has 704 bytes.
    ASSERT_EQ(wide.size(), 704u);

    const int width = 60, height = 40;
    const bytes rgba = photo_rgba(width, height);
    struct named {
        std::string given, stored;
    };
    // The pairs show how a given name becomes a PNG keyword: outer blanks go, runs of blanks and
    // control characters shrink to one space, an empty name gets a default, and 100 characters are
    // cut to the 79 a keyword may have. The byte E9 is a Latin-1 letter, which keywords allow, so
    // it stays.
    const named names[] = {
        {"Orvessa Wide RGB (Adobe RGB 1998 compatible)", "Orvessa Wide RGB (Adobe RGB 1998 compatible)"},
        {"  wide \t\n gamut\x01 ", "wide gamut"},
        {"", "ICC profile"},
        {std::string(100, 'p'), std::string(79, 'p')},
        {"caf\xe9 profil", "caf\xe9 profil"},
    };
    for (const std::uint32_t flags : {0u, kv::fast_png::slower}) {
        for (const named& n : names) {
            SCOPED_TRACE(n.given + (flags ? ", slower" : ", fast"));
            // The structure is given a pointer to the bytes of wide, which therefore has to live
            // as long as the profile is in use.
            const kv::fast_png::icc_profile profile{wide.data(), wide.size(), n.given};
            bytes file;
            ASSERT_TRUE(kv::fast_png::encode_to_memory(rgba.data(), width, height, 4, file, flags, 0, &profile));
            // 8 signature bytes and 25 of header chunk put the next chunk at 33. PNG requires the
            // profile to come before the palette and the image data.
            EXPECT_EQ(find_chunk(file, "iCCP"), 33u);
            const kv_test::libpng_file read = kv_test::read_with_libpng(file);
            ASSERT_TRUE(read.read);
            ASSERT_TRUE(read.has_profile);
            EXPECT_EQ(read.profile_name, n.stored);
            EXPECT_EQ(read.profile_compression, PNG_COMPRESSION_TYPE_BASE);
            EXPECT_TRUE(read.profile == wide);
            EXPECT_TRUE(read.pixels == rgba);

            bytes ours;
            std::uint32_t w = 0, h = 0, ch = 0;
            ASSERT_EQ(kv::fast_png::decode_memory(file.data(), file.size(), ours, w, h, ch, 4), kv::fast_png::ok);
            EXPECT_TRUE(ours == rgba);
            EXPECT_TRUE(freeimage_reads(file, rgba, width, height));
            const QImage q = QImage::fromData(file.data(), int(file.size()), "PNG");
            ASSERT_FALSE(q.isNull());
            EXPECT_EQ(q.colorSpace().iccProfile(),
                      QByteArray(reinterpret_cast<const char*>(wide.data()), int(wide.size())));
            // Converted only after the profile has been compared. Changing the pixel format does
            // not apply the colour profile, so the values must still equal the input.
            const QImage q8 = q.convertToFormat(QImage::Format_RGBA8888);
            bytes via_qt(rgba.size());
            for (int y = 0; y < height; ++y)
                std::memcpy(&via_qt[std::size_t(y) * width * 4], q8.constScanLine(y), std::size_t(width) * 4);
            EXPECT_TRUE(via_qt == rgba);

            // The profile belongs to the header part, so header_of receives it and
            // encode_image_data does not. Both are given the same flags.
            bytes streamed = kv::fast_png::header_of(width, height, 4, flags, &profile);
            ASSERT_TRUE(kv::fast_png::encode_image_data(
                rgba.data(), width, height, 4,
                [&streamed](const kv::byte_span& piece) {
                    const auto* p = static_cast<const std::uint8_t*>(piece.data);
                    streamed.insert(streamed.end(), p, p + piece.size);
                    return true;
                },
                flags));
            const bytes tail = kv::fast_png::trailer_of();
            streamed.insert(streamed.end(), tail.begin(), tail.end());
            EXPECT_TRUE(streamed == file);
        }
    }

    // Returns a changed copy and leaves wide intact for the other cases. The offset plus the
    // length of the text must stay within the profile.
    const auto with_bytes = [&wide](std::size_t at, const std::string& text) {
        bytes changed = wide;
        std::memcpy(changed.data() + at, text.data(), text.size());
        return changed;
    };
    struct refused {
        const char* why;
        bytes profile;
        int channels;
    };
    // In an ICC header the total size is at offset 0, the colour space at 16 and the signature at
    // 36. The size 00 00 02 C1 is 705 and needs its explicit length, as the literal would
    // otherwise end at the first zero byte. 131 bytes are one short of the 128-byte header and the
    // 4-byte tag count after it.
    const refused cases[] = {
        {"cut short", bytes(wide.begin(), wide.end() - 1), 4},
        {"a size field of another size", with_bytes(0, std::string("\0\0\x02\xc1", 4)), 4},
        {"shorter than a header", bytes(wide.begin(), wide.begin() + 131), 4},
        {"no profile signature", with_bytes(36, "abcd"), 4},
        {"a grey profile for colour", with_bytes(16, "GRAY"), 3},
        {"a colour profile for grey", wide, 1},
        {"empty", bytes(), 4},
    };
    // A profile that does not fit must not make the encoding fail. Each image is written with and
    // without it, and the two files have to agree byte for byte.
    for (const refused& r : cases) {
        SCOPED_TRACE(r.why);
        const bytes px = take_channels(rgba, r.channels);
        const kv::fast_png::icc_profile profile{r.profile.data(), r.profile.size(), "profile"};
        bytes plain, file;
        ASSERT_TRUE(kv::fast_png::encode_to_memory(px.data(), width, height, std::uint32_t(r.channels), plain));
        ASSERT_TRUE(
            kv::fast_png::encode_to_memory(px.data(), width, height, std::uint32_t(r.channels), file, 0, 0, &profile));
        EXPECT_TRUE(file == plain);
    }
}

// The join on its own: pieces compressed separately at several levels, including empty and one-byte
// pieces and pieces whose final block is stored, form one stream that inflates to their concatenation.
TEST(deflate_join, joined_pieces_inflate_to_the_concatenation) {
    std::mt19937 rng(7);
    // Level 0 makes libdeflate write stored blocks only, while the higher levels bring in
    // compressed blocks, so the join meets different kinds of block endings.
    for (int level : {0, 1, 6, 12}) {
        SCOPED_TRACE(level);
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        std::vector<bytes> pieces = {bytes{}, bytes{42}, bytes(70000), bytes(5000), bytes(300000), bytes(3)};
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Overwrites the initial contents, including the 42. Outside piece 3, stretches of 97
            // bytes share a base that grows by 7, with 0 to 3 added: byte 200 is 2 * 7 plus the
            // noise, so 14 to 17.
            for (std::size_t k = 0; k < pieces[i].size(); ++k) {
                // noisy runs: some pieces compress, some (i == 3) do not
                pieces[i][k] = std::uint8_t(i == 3 ? rng() : (k / 97) * 7 + (rng() % 4));
            }
        }
        bytes joined, want;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const bytes& p = pieces[i];
            // The extra slack_bytes are withheld from the compressor and left free behind its
            // output, because make_joinable works in place and is given that room past the end.
            bytes out(libdeflate_deflate_compress_bound(c, p.size()) + kv::deflate_join::slack_bytes, 0);
            std::size_t n = libdeflate_deflate_compress(c, p.data(), p.size(), out.data(),
                                                        out.size() - kv::deflate_join::slack_bytes);
            ASSERT_GT(n, 0u);
            // The last piece keeps its final block as it is, since the joined stream needs exactly
            // one end. The pieces before it are rewritten so that decoding carries on into the
            // next, and their length may change.
            if (i + 1 < pieces.size()) {
                n = kv::deflate_join::make_joinable(out.data(), n);
                ASSERT_GT(n, 0u);
            }
            joined.insert(joined.end(), out.begin(), out.begin() + std::ptrdiff_t(n));
            want.insert(want.end(), p.begin(), p.end());
        }
        libdeflate_free_compressor(c);
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        bytes got(want.size());
        std::size_t in_used = 0;
        // With no pointer for the output size, libdeflate reports success only if the output is
        // filled exactly, so this call also checks the total length.
        EXPECT_EQ(libdeflate_deflate_decompress_ex(d, joined.data(), joined.size(), got.data(), got.size(), &in_used,
                                                   nullptr),
                  LIBDEFLATE_SUCCESS);
        // A decoder stops at the first block marked final. Had an earlier piece kept that mark,
        // part of the joined input would remain unused.
        EXPECT_EQ(in_used, joined.size());
        EXPECT_TRUE(got == want);
        libdeflate_free_decompressor(d);
    }
}

TEST(deflate_join, refuses_streams_it_cannot_walk) {
    // The lowest bit of the first byte marks the final block and the next two give its type, so FF
    // reads as type 3. The added slack bytes are not counted in the length of 64 passed on.
    bytes garbage(64, 0xFF);  // block type 3 does not exist
    garbage.resize(64 + kv::deflate_join::slack_bytes);
    EXPECT_EQ(kv::deflate_join::make_joinable(garbage.data(), 64), 0u);
    bytes cut(8 + kv::deflate_join::slack_bytes, 0);  // a stored block whose length runs past the end
    // 01 opens a final stored block; the length follows low byte first as 0010, which is 16, and
    // then its complement FFEF, so the block header itself is valid. After these 5 bytes only 3 of
    // the 8 remain, and the claimed 16 do not fit.
    cut[0] = 0x01;
    cut[1] = 0x10;
    cut[2] = 0x00;
    cut[3] = 0xEF;
    cut[4] = 0xFF;
    EXPECT_EQ(kv::deflate_join::make_joinable(cut.data(), 8), 0u);
}

}  // namespace
