#include "kv/png/fast_png_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <kv/png/png_paeth.h>

#include <emmintrin.h>

namespace kv::fast_png::filter {
namespace {

using u8 = std::uint8_t;

// Distinct pixels of a candidate row are counted in a table of generation stamps, so that no row has to clear it.
constexpr std::size_t stamp_bits = 16;
constexpr std::size_t stamp_count = std::size_t(1) << stamp_bits;

// Scratch layout from its first 16-byte boundary: the stamp table, its generation, the four filtered candidates.
constexpr std::size_t rows_offset = stamp_count * 2 + 16;

unsigned abs_byte(u8 v) { return unsigned(std::abs(int(std::int8_t(v)))); }

// One byte of each candidate at index i (i >= bpp); the scalar head and tail of the SSE2 build use it too.
inline void candidate_bytes(const u8* row, const u8* prev, std::size_t i, unsigned bpp, u8* const out[4],
                            std::uint64_t sums[5]) {
    const int x = row[i], b = prev[i];
    const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prev[i - bpp] : 0;
    const int paeth = paeth_predict(a, b, c);
    const u8 values[5] = {u8(x), u8(x - a), u8(x - b), u8(x - ((a + b) >> 1)), u8(x - paeth)};
    for (int f = 0; f < 5; ++f) sums[f] += abs_byte(values[f]);
    for (int f = 0; f < 4; ++f) out[f][i] = values[f + 1];
}

// |v| of 16 signed bytes as unsigned bytes (-128 gives 128), summed into the two 64-bit lanes of acc.
inline __m128i add_abs(__m128i acc, __m128i v) {
    const __m128i a = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
    return _mm_add_epi64(acc, _mm_sad_epu8(a, _mm_setzero_si128()));
}

std::uint64_t lanes(__m128i v) {
    std::uint64_t l[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l), v);
    return l[0] + l[1];
}

// Distinct pixels (bpp bytes) of a candidate row, counted through the stamp table: equal pixels within a row are
// what deflate finds as short matches and codes cheaply, which the plain sum of residuals does not see.
std::size_t distinct_pixels(const u8* p, std::size_t n, unsigned bpp, std::uint16_t* stamps, std::uint16_t stamp) {
    std::size_t count = 0;
    const std::uint32_t mask = bpp >= 4 ? 0xFFFFFFFFu : (std::uint32_t(1) << (8 * bpp)) - 1;
    auto visit = [&](std::uint32_t v) {
        const std::uint32_t h = ((v & mask) * 2654435761u) >> (32 - stamp_bits);
        count += stamps[h] != stamp;
        stamps[h] = stamp;
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += bpp) {
        std::uint32_t v;
        std::memcpy(&v, p + i, 4);
        visit(v);
    }
    for (; i < n; i += bpp) {
        std::uint32_t v = 0;
        std::memcpy(&v, p + i, n - i);
        visit(v);
    }
    return count;
}

}  // namespace

void candidates_scalar(const u8* row, const u8* prev, std::size_t n, unsigned bpp, u8* const out[4],
                       candidates& result) {
    std::uint64_t sums[5] = {};
    for (std::size_t i = 0; i < n; ++i) candidate_bytes(row, prev, i, bpp, out, sums);
    result.rows[0] = row;
    for (int f = 0; f < 5; ++f) result.abs_sums[f] = sums[f];
    for (int f = 0; f < 4; ++f) result.rows[f + 1] = out[f];
}

void candidates_sse2(const u8* row, const u8* prev, std::size_t n, unsigned bpp, u8* const out[4], candidates& result) {
    std::uint64_t sums[5] = {};
    // The first bytes have no left neighbour for some lanes; they and the tail go byte by byte.
    const std::size_t head = std::min<std::size_t>(n, 16);
    std::size_t i = 0;
    for (; i < head; ++i) candidate_bytes(row, prev, i, bpp, out, sums);
    __m128i acc[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                      _mm_setzero_si128()};
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - bpp));
        const __m128i sub = _mm_sub_epi8(x, a);
        const __m128i up = _mm_sub_epi8(x, b);
        // _mm_avg_epu8 rounds up; the filter rounds down.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        const __m128i avg = _mm_sub_epi8(x, mean);
        const __m128i paeth = _mm_sub_epi8(x, paeth_predict(a, b, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + i), sub);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + i), up);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + i), avg);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + i), paeth);
        acc[0] = add_abs(acc[0], x);
        acc[1] = add_abs(acc[1], sub);
        acc[2] = add_abs(acc[2], up);
        acc[3] = add_abs(acc[3], avg);
        acc[4] = add_abs(acc[4], paeth);
    }
    for (; i < n; ++i) candidate_bytes(row, prev, i, bpp, out, sums);
    result.rows[0] = row;
    for (int f = 0; f < 5; ++f) result.abs_sums[f] = sums[f] + lanes(acc[f]);
    for (int f = 0; f < 4; ++f) result.rows[f + 1] = out[f];
}

std::size_t scratch_bytes(std::size_t n) { return 15 + rows_offset + 4 * n; }

void filter_adaptive(const u8* row, const u8* prev, u8* out, std::size_t n, unsigned bpp, u8* scratch) {
    u8* const base = scratch + ((16 - reinterpret_cast<std::uintptr_t>(scratch) % 16) % 16);
    auto* stamps = reinterpret_cast<std::uint16_t*>(base);
    u8* generation_at = base + stamp_count * 2;
    u8* const rows[4] = {base + rows_offset, base + rows_offset + n, base + rows_offset + 2 * n,
                         base + rows_offset + 3 * n};
    candidates c;
    candidates_sse2(row, prev, n, bpp, rows, c);

    std::uint16_t generation;
    std::memcpy(&generation, generation_at, 2);

    // Estimated cost: the residuals' size plus a price for every distinct pixel. The price was set on keyed and
    // plain photographs: a quarter of it leaves files about 3 % larger, four times it within half a per cent.
    // Candidates are weighed in order of their sums, and one whose sum alone already loses is not counted.
    const std::uint64_t price = 64 * std::uint64_t(bpp);
    int order[5] = {0, 1, 2, 3, 4};
    std::sort(order, order + 5,
              [&c](int l, int r) { return c.abs_sums[l] != c.abs_sums[r] ? c.abs_sums[l] < c.abs_sums[r] : l < r; });
    int best = order[0];
    std::uint64_t best_cost = ~std::uint64_t(0);
    for (int f : order) {
        if (c.abs_sums[f] >= best_cost) break;
        if (++generation == 0) {
            std::memset(stamps, 0, stamp_count * 2);
            generation = 1;
        }
        const std::uint64_t cost = c.abs_sums[f] + price * distinct_pixels(c.rows[f], n, bpp, stamps, generation);
        if (cost < best_cost) {
            best_cost = cost;
            best = f;
        }
    }
    std::memcpy(generation_at, &generation, 2);
    out[0] = u8(best);
    std::memcpy(out + 1, c.rows[best], n);
}

}  // namespace kv::fast_png::filter
