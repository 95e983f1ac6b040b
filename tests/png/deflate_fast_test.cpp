#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <kv/png/deflate_fast.h>

#include <zlib.h>

namespace {

using bytes = std::vector<std::uint8_t>;

// Kraft's sum of the lengths, scaled by 2^max_bits: exactly 2^max_bits for a complete code.
std::uint64_t kraft(const std::vector<std::uint8_t>& lengths, int max_bits) {
    std::uint64_t sum = 0;
    for (std::uint8_t l : lengths) {
        if (l) sum += std::uint64_t(1) << (max_bits - l);
    }
    return sum;
}

TEST(deflate_fast, code_lengths_are_complete_and_limited) {
    struct limited_case {
        std::string name;
        std::vector<std::uint32_t> freq;
        int max_bits;
    };
    // Fibonacci counts make the deepest Huffman tree: one level per symbol without the limit.
    std::vector<std::uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    std::vector<std::uint32_t> fibonacci_alphabet(286, 0);
    for (std::size_t i = 0; i < 30; ++i) fibonacci_alphabet[i * 9] = fibonacci[i];
    std::vector<std::uint32_t> flat(286, 1000);
    std::vector<std::uint32_t> one(286, 0);
    one[256] = 1;
    const std::vector<std::uint32_t> none(19, 0);
    const std::vector<limited_case> cases = {
        {"fibonacci_15", fibonacci, 15},
        {"fibonacci_in_alphabet_15", fibonacci_alphabet, 15},
        {"fibonacci_7", std::vector<std::uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7},
        {"flat", flat, 15},
        {"one_symbol", one, 15},
        {"no_symbol", none, 7},
    };
    for (const limited_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> lengths(c.freq.size(), 99);
        kv::deflate_fast::build_code_lengths(c.freq.data(), int(c.freq.size()), c.max_bits, lengths.data());
        EXPECT_EQ(kraft(lengths, c.max_bits), std::uint64_t(1) << c.max_bits);
        int used = 0;
        for (std::size_t s = 0; s < c.freq.size(); ++s) {
            EXPECT_LE(lengths[s], c.max_bits);
            if (c.freq[s]) {
                EXPECT_GT(lengths[s], 0) << "symbol " << s;
            }
            used += lengths[s] != 0;
        }
        EXPECT_GE(used, 2);
        // A more frequent symbol never has a longer code.
        for (std::size_t a = 0; a < c.freq.size(); ++a) {
            for (std::size_t b = 0; b < c.freq.size(); ++b) {
                if (c.freq[a] && c.freq[b] && c.freq[a] > c.freq[b]) {
                    EXPECT_LE(lengths[a], lengths[b]);
                }
            }
        }
    }
    std::vector<std::uint8_t> lengths(40);
    kv::deflate_fast::build_code_lengths(fibonacci.data(), 40, 15, lengths.data());
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 15);
}

bytes inflate_raw_with_zlib(const bytes& stream, std::size_t expected) {
    bytes out(expected + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    EXPECT_EQ(r, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Compresses data as `pieces` streams joined by concatenation, each coded in blocks of at most `block` bytes,
// the way the PNG writer codes its strips.
bytes compress(const bytes& data, std::size_t pieces, std::size_t block, bool matches = false) {
    bytes stream;
    for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t begin = data.size() * p / pieces, end = data.size() * (p + 1) / pieces;
        const std::size_t blocks = (end - begin + block - 1) / block + 1;
        bytes out(kv::deflate_fast::bound(end - begin, blocks), 0xEE);
        kv::deflate_fast::writer w(out.data());
        if (matches) w.use_repeats();
        const bool last = p + 1 == pieces;
        if (begin == end) {
            w.write_block(data.data() + begin, 0, false, last);
        }
        for (std::size_t at = begin; at < end; at += block) {
            const std::size_t n = std::min(block, end - at);
            w.write_block(data.data() + at, n, at > begin, last && at + n == end);
        }
        if (!last) w.sync_flush();
        const std::size_t n = w.finish();
        EXPECT_LE(n + 8, out.size());
        stream.insert(stream.end(), out.begin(), out.begin() + std::ptrdiff_t(n));
    }
    return stream;
}

TEST(deflate_fast, streams_inflate_in_zlib_and_libdeflate) {
    std::mt19937 rng(5);
    auto noise = [&rng](std::size_t n) {
        bytes b(n);
        for (auto& v : b) v = std::uint8_t(rng());
        return b;
    };
    // Every byte value used, skewed so that a Huffman code beats storing.
    auto skewed = [&rng](std::size_t n) {
        bytes b(n);
        std::geometric_distribution<int> g(0.3);
        for (auto& v : b) v = std::uint8_t(rng() % 16 == 0 ? rng() : g(rng));
        return b;
    };
    // Byte k occurs Fibonacci(k) times, in a shuffled order: the literal code needs the 15-bit limit.
    bytes fibonacci_bytes;
    {
        std::uint32_t f0 = 1, f1 = 1;
        for (int k = 0; k < 26; ++k) {
            fibonacci_bytes.insert(fibonacci_bytes.end(), f0, std::uint8_t(k * 7));
            const std::uint32_t f2 = f0 + f1;
            f0 = f1;
            f1 = f2;
        }
        std::shuffle(fibonacci_bytes.begin(), fibonacci_bytes.end(), rng);
    }
    // Repeats of every length around the match limits, between distinct bytes.
    bytes runs;
    for (std::size_t len : {1, 2, 3, 15, 16, 17, 257, 258, 259, 260, 261, 262, 515, 516, 517, 518, 5000}) {
        runs.push_back(std::uint8_t(len * 31));
        runs.insert(runs.end(), len, std::uint8_t(len));
    }
    // Noise repeated with a period no run reaches: only matches at other distances shrink it.
    bytes periodic(400000);
    {
        const bytes period = noise(37);
        for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = period[i % 37];
    }
    // Paeth residuals of grey pixels stored as RGBA: v v v 0, v small and skewed. Only matches at the
    // distances of earlier pixels of the same value shrink them below three literals a pixel.
    bytes grey_pixels(400000);
    {
        std::geometric_distribution<int> g(0.25);
        for (std::size_t i = 0; i < grey_pixels.size(); i += 4) {
            const int v = g(rng);
            const std::uint8_t b = std::uint8_t(rng() % 2 ? v : -v);
            grey_pixels[i] = grey_pixels[i + 1] = grey_pixels[i + 2] = b;
        }
    }
    // Tiles of 32 and 64 bytes side by side (flat areas under a compression grid), each tile repeated for
    // a random count so that repeats end at every length, some beyond 258 and several times 258.
    bytes tiled;
    while (tiled.size() < 500000) {
        const std::size_t period = rng() % 2 ? 32 : 64;
        const bytes tile = noise(period);
        const std::size_t count = 1 + rng() % 40;
        for (std::size_t k = 0; k < count; ++k) tiled.insert(tiled.end(), tile.begin(), tile.end());
        const std::size_t cut = rng() % period;
        tiled.insert(tiled.end(), tile.begin(), tile.begin() + std::ptrdiff_t(cut));
    }
    bytes gradient(300000);
    for (std::size_t i = 0; i < gradient.size(); ++i) gradient[i] = std::uint8_t(i / 1000);

    struct stream_case {
        std::string name;
        bytes data;
    };
    const std::vector<stream_case> cases = {
        {"empty", {}},
        {"one_byte", {42}},
        {"zeros", bytes(1 << 20, 0)},
        {"equal_nonzero", bytes(70000, 0x5A)},
        {"noise", noise(200000)},
        {"skewed", skewed(300000)},
        {"fibonacci", fibonacci_bytes},
        {"runs", runs},
        {"gradient", gradient},
        {"periodic", periodic},
        {"grey_pixels", grey_pixels},
        {"tiled", tiled},
    };
    for (const stream_case& c : cases) {
        for (std::size_t pieces : {1, 3}) {
            for (std::size_t block : {std::size_t(1000), std::size_t(65536), std::size_t(1) << 20}) {
                for (bool matches : {false, true}) {
                    SCOPED_TRACE(c.name + " pieces " + std::to_string(pieces) + " block " + std::to_string(block) +
                                 (matches ? " with matches" : ""));
                    const bytes stream = compress(c.data, pieces, block, matches);
                    EXPECT_TRUE(inflate_raw_with_zlib(stream, c.data.size()) == c.data);
                    bytes out(c.data.size() + 1);
                    std::size_t got = 0;
                    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
                    EXPECT_EQ(
                        libdeflate_deflate_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &got),
                        LIBDEFLATE_SUCCESS);
                    libdeflate_free_decompressor(d);
                    out.resize(got);
                    EXPECT_TRUE(out == c.data);
                }
            }
        }
    }
    // Blocks whose sample codes much smaller with repeats look for them; the others keep to runs.
    EXPECT_LT(compress(periodic, 3, 1 << 17, true).size() * 20, compress(periodic, 3, 1 << 17, false).size());
    EXPECT_LT(compress(tiled, 3, 1 << 17, true).size() * 5, compress(tiled, 3, 1 << 17, false).size());
    // Grey pixels come near libdeflate's quick level with repeats, and far from it without.
    {
        libdeflate_compressor* quick = libdeflate_alloc_compressor(1);
        bytes out(grey_pixels.size() * 2);
        const std::size_t reference =
            libdeflate_deflate_compress(quick, grey_pixels.data(), grey_pixels.size(), out.data(), out.size());
        libdeflate_free_compressor(quick);
        const std::size_t with = compress(grey_pixels, 1, 1 << 18, true).size();
        EXPECT_LT(with * 10, reference * 11);
        EXPECT_GT(compress(grey_pixels, 1, 1 << 18, false).size() * 10, reference * 13);
    }
    const bytes photo_like = skewed(300000);
    EXPECT_EQ(compress(photo_like, 3, 1 << 17, true), compress(photo_like, 3, 1 << 17, false));
    // Compressible data really shrinks, incompressible data grows by no more than the stored blocks' headers.
    EXPECT_LT(compress(bytes(1 << 20, 0), 1, 1 << 18).size(), 2000u);
    EXPECT_LT(compress(skewed(300000), 1, 1 << 18).size(), 200000u);
    EXPECT_LE(compress(noise(200000), 1, 1 << 18).size(), 200000u + 5 * 4 + 5);
}

// The coder's output depends on the bytes and the block layout only.
TEST(deflate_fast, same_input_same_stream) {
    bytes data(500000);
    std::mt19937 rng(9);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = (i / 4000) % 2 ? 0 : std::uint8_t(rng() % 7);
    EXPECT_TRUE(compress(data, 4, 100000) == compress(data, 4, 100000));
}

}  // namespace
