// The fast PNG kit's encoder in pieces: blue-green-red-alpha input written as RGBA without a reordered copy,
// strips of bounded size, the image data chunks where the pieces say.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <kv/png/deflate_join.h>
#include <kv/png/fast_png.h>

#include <png.h>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes joined(const kv::fast_png::encoded_png& file) {
    bytes out;
    for (const kv::byte_span& p : file.pieces())
        out.insert(out.end(), static_cast<const std::uint8_t*>(p.data),
                   static_cast<const std::uint8_t*>(p.data) + p.size);
    return out;
}

// Rows of a photo-like gradient with noise, RGBA.
bytes photo(int w, int h) {
    bytes px(std::size_t(w) * h * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        px[i] = std::uint8_t((i / 4 % std::size_t(w)) / 8 + (seed >> 28) + (i % 4) * 40);
    }
    return px;
}

bytes libpng_rgba(const bytes& file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    bytes out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

TEST(fast_png_pieces, bgra_input_and_strips_give_the_same_pixels_for_every_thread_count) {
    // 2000 x 1500 RGBA: 12 MB of filtered rows, so that eight threads get strips of a few megabytes each.
    const int w = 2000, h = 1500;
    const bytes rgba = photo(w, h);
    bytes bgra = rgba;
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    for (const std::uint32_t mode : {0u, kv::fast_png::slower}) {
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            kv::fast_png::encoded_png from_rgba, from_bgra;
            ASSERT_TRUE(kv::fast_png::encode(rgba.data(), w, h, 4, from_rgba, mode, threads));
            ASSERT_TRUE(kv::fast_png::encode(bgra.data(), w, h, 4, from_bgra, mode | kv::fast_png::bgra, threads));
            const bytes file = joined(from_rgba);
            EXPECT_EQ(joined(from_bgra), file);  // the same file, byte for byte
            EXPECT_EQ(file.size(), from_rgba.size());
            // Each IDAT chunk a piece of its own, between the header piece and the end chunk's piece.
            const std::vector<kv::byte_span> pieces = from_rgba.pieces();
            ASSERT_EQ(from_rgba.image_data_begin(), 1u);
            ASSERT_EQ(from_rgba.image_data_end() + 1, pieces.size());
            EXPECT_GE(pieces.size(), std::size_t(2 + 2 + threads));  // at least a strip per thread
            for (std::size_t i = from_rgba.image_data_begin(); i < from_rgba.image_data_end(); ++i)
                EXPECT_EQ(std::memcmp(static_cast<const std::uint8_t*>(pieces[i].data) + 4, "IDAT", 4), 0);
            EXPECT_EQ(libpng_rgba(file), rgba);
            bytes ours;
            std::uint32_t dw = 0, dh = 0, channels = 0;
            ASSERT_EQ(kv::fast_png::decode_memory(file.data(), file.size(), ours, dw, dh, channels, 4),
                      kv::fast_png::ok);
            EXPECT_EQ(ours, rgba);
        }
    }
    // The flag is for four channels only.
    kv::fast_png::encoded_png refused;
    EXPECT_FALSE(kv::fast_png::encode(rgba.data(), 10, 10, 3, refused, kv::fast_png::bgra));
}

// The walk that finds a stream's last block, checked by joining: streams made joinable and followed by another
// stream must inflate to both inputs, for every compression level and for data whose rare symbols get codes
// longer than the walk's lookup table.
TEST(fast_png_pieces, joined_streams_inflate_to_the_joined_data) {
    std::uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (const int level : {1, 6, 7, 12}) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(kind));
            bytes first(70000 + next() % 200000), second(1 + next() % 5000);
            for (bytes* part : {&first, &second})
                for (std::size_t i = 0; i < part->size(); ++i) {
                    const std::uint32_t r = next() >> 8;
                    // Noise, long runs, a skewed alphabet (long codes for rare bytes), a gradient with noise.
                    (*part)[i] = std::uint8_t(kind == 0   ? r
                                              : kind == 1 ? (i / 300) * 7
                                              : kind == 2 ? ((r % 1000) == 0 ? r >> 16 : r % 3)
                                                          : i / 50 + r % 5);
                }
            bytes stream(libdeflate_deflate_compress_bound(c, first.size()) + kv::deflate_join::slack_bytes);
            std::size_t n = libdeflate_deflate_compress(c, first.data(), first.size(), stream.data(),
                                                        stream.size() - kv::deflate_join::slack_bytes);
            ASSERT_GT(n, 0u);
            std::fill(stream.begin() + std::ptrdiff_t(n), stream.end(), 0);
            n = kv::deflate_join::make_joinable(stream.data(), n);
            ASSERT_GT(n, 0u);
            stream.resize(n);
            bytes tail(libdeflate_deflate_compress_bound(c, second.size()));
            const std::size_t m =
                libdeflate_deflate_compress(c, second.data(), second.size(), tail.data(), tail.size());
            stream.insert(stream.end(), tail.begin(), tail.begin() + std::ptrdiff_t(m));
            bytes out(first.size() + second.size());
            std::size_t got = 0;
            ASSERT_EQ(libdeflate_deflate_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &got),
                      LIBDEFLATE_SUCCESS);
            bytes want = first;
            want.insert(want.end(), second.begin(), second.end());
            EXPECT_EQ(got, want.size());
            EXPECT_TRUE(out == want);
        }
        libdeflate_free_compressor(c);
    }
    libdeflate_free_decompressor(d);
}

}  // namespace
