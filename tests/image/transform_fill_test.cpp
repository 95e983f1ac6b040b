/*
 * Checks the row-fill kernels, the whole-image fill and the shifting copy byte by byte against
 * patterns whose right value follows from the byte's position. The kernels are run on a raw buffer
 * with guard bytes, so a write outside the row shows up. The image tests go through the stores and
 * repeat the work under several thread counts, since the result must not depend on how the rows
 * are shared out. Tags, flags and zero-width images are checked along with the pixels.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <kv/image/transform/transform_fill.h>

#include "transform_test_support.h"

namespace {

using namespace kv_test;

// The row kernels on every width from 1 to 33 at every offset from a 16-byte boundary: exactly the row's
// bytes change, the guard bytes before and after stay.
TEST(fill_rows, touch_exactly_the_row_at_any_alignment) {
    // The largest row ends at 32 + 15 + 33 * 4 = 179, so at least 32 guard bytes lie before each
    // row and 77 after it.
    alignas(16) unsigned char buffer[256];
    for (int bpp : {1, 3, 4}) {
        for (int width = 1; width <= 33; ++width) {
            for (int offset = 0; offset < 16; ++offset) {
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << " width " << width << " offset " << offset);
                // Every case starts from a fresh buffer. 0xAB is none of the four value bytes, so
                // an unwritten pixel and an overrun can both be told from a right one.
                std::memset(buffer, 0xAB, sizeof buffer);
                unsigned char* row = buffer + 32 + offset;
                const unsigned char value[4] = {0x11, 0x22, 0x33, 0x44};
                if (bpp == 1) kv::fill_row_bpp1(row, width, value[0]);
                if (bpp == 3) kv::fill_row_bpp3(row, width, value);
                if (bpp == 4) {
                    // Copying the bytes keeps their order in memory, so the check below can
                    // compare with value[] whatever the machine's byte order.
                    std::uint32_t v;
                    std::memcpy(&v, value, 4);
                    kv::fill_row_bpp4(row, width, v);
                }
                kv::fill_rows_done();
                const int end = 32 + offset + width * bpp;
                for (int i = 0; i < int(sizeof buffer); ++i) {
                    // The channel is counted from the row's start, not the buffer's: for bpp 3 and
                    // offset 5, byte 41 is (41 - 37) % 3 = 1, the second channel.
                    if (i < 32 + offset || i >= end)
                        ASSERT_EQ(buffer[i], 0xAB) << i;
                    else
                        ASSERT_EQ(buffer[i], value[(i - 32 - offset) % bpp]) << i;
                }
            }
        }
    }
}

class fill_member : public thread_counts {};

TEST_F(fill_member, sets_every_pixel_and_nothing_after_the_last_row) {
    for (int threads : {1, 3, 8}) {
        set_threads(threads);
        for (int w : {1, 5, 15, 16, 17, 33}) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << " width " << w);
            image8 m(w, 7);
            // The store's buffer has 16 spare bytes after the last pixel: they must stay as they are.
            unsigned char* tail = reinterpret_cast<unsigned char*>(m.bits()) + w * 7;
            // The pattern must be laid down before the fill, and 0x5A differs from every value
            // filled below.
            std::memset(tail, 0x5A, 16);
            m.tags["a"] = "b";
            m.fill(127);
            for (unsigned char v : bytes_of(m)) ASSERT_EQ(v, 127);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(tail[i], 0x5A);
            EXPECT_EQ(m.tags.at("a"), "b");

            image32 c(w, 3);
            unsigned char* ctail = reinterpret_cast<unsigned char*>(c.bits()) + w * 3 * 4;
            std::memset(ctail, 0x5A, 16);
            c.fill(kv::pixel<4, unsigned char>{1, 2, 3, 4});
            const auto cb = bytes_of(c);
            // The pixel {1, 2, 3, 4} repeats without a gap, so byte 6 must be 1 + 6 % 4 = 3.
            for (std::size_t i = 0; i < cb.size(); ++i) ASSERT_EQ(cb[i], 1 + i % 4);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(ctail[i], 0x5A);

            image24 t(w, 2);
            t.fill(kv::pixel<3, unsigned char>{9, 8, 7});
            const auto tb = bytes_of(t);
            for (std::size_t i = 0; i < tb.size(); ++i) ASSERT_EQ(tb[i], 9 - i % 3);
        }
    }
    // No pixel to write: the call must return and leave the height alone.
    image8 empty(0, 4);
    empty.fill(1);
    EXPECT_EQ(empty.height(), 4);
}

// Four pixels in a row and three in a column, shifted by the sign table: a positive dx moves the
// picture left, a positive dy moves it down.
TEST_F(fill_member, translated_follows_the_sign_table) {
    struct row {
        int w, h, dx, dy;
        const char* want;  // '.' is the fill value
    };
    // The wanted text is the result read row by row. For 3 x 2 the source is abc over def; dx 1,
    // dy 1 leaves row 0 as fill and puts abc, moved left, into row 1: "...bc.". The last row
    // shifts by the smallest int, whose negation does not fit in an int.
    const std::vector<row> rows = {
        {4, 1, 1, 0, "bcd."},       {4, 1, -1, 0, ".abc"},
        {4, 1, 4, 0, "...."},       {4, 1, -4, 0, "...."},
        {4, 1, 3, 0, "d..."},       {1, 3, 0, 1, ".ab"},
        {1, 3, 0, -1, "bc."},       {1, 3, 0, 3, "..."},
        {1, 3, 0, -3, "..."},       {3, 2, 1, 1, "...bc."},
        {3, 2, -2, -1, "..d..."},   {4, 1, 0, 0, "abcd"},
        {4, 1, 1000000, 0, "...."}, {4, 1, -2147483647 - 1, 0, "...."},
    };
    for (int threads : {1, 2, 7}) {
        set_threads(threads);
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " dx " << r.dx << " dy " << r.dy);
            image8 src(r.w, r.h);
            set_bytes(src, [](std::size_t k) { return 'a' + k; });
            src.tags["Orientation"] = "Rotate 180";
            src.is_tiff = true;
            const image8 out = src.translated(r.dx, r.dy, '.');
            const auto b = bytes_of(out);
            EXPECT_EQ(std::string(b.begin(), b.end()), r.want);
            // Only a zero shift gives a copy with tags and flags; any real shift gives a result
            // without them.
            const bool copy = r.dx == 0 && r.dy == 0;
            EXPECT_EQ(out.tags.size(), copy ? 1u : 0u);
            EXPECT_EQ(out.is_tiff, copy);
        }
    }
}

TEST_F(fill_member, translated_moves_whole_pixels_of_every_store) {
    image32 src(3, 2);
    set_bytes(src, [](std::size_t k) { return k; });
    const kv::pixel<4, unsigned char> f{200, 201, 202, 203};
    const auto out = bytes_of(src.translated(-1, -1, f));
    // Row 0 takes source row 1 shifted right by one pixel; row 1 is fill.
    const std::vector<unsigned char> want = {200, 201, 202, 203, 12,  13,  14,  15,  16,  17,  18,  19,
                                             200, 201, 202, 203, 200, 201, 202, 203, 200, 201, 202, 203};
    EXPECT_EQ(out, want);

    image24 s3(2, 2);
    set_bytes(s3, [](std::size_t k) { return k; });
    const auto o3 = bytes_of(s3.translated(1, 0, kv::pixel<3, unsigned char>{9, 9, 9}));
    // In the second row the first 9 is the source's own byte 9, and only the last three are fill.
    EXPECT_EQ(o3, (std::vector<unsigned char>{3, 4, 5, 9, 9, 9, 9, 10, 11, 9, 9, 9}));

    image8 empty(0, 3);
    const image8 e = empty.translated(1, 1, 0);
    EXPECT_EQ(e.width(), 0);
    EXPECT_EQ(e.height(), 3);
}

}  // namespace
