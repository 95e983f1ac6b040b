/*
 * Maps 8-bit red, green and blue to a packed 32-bit colour by trilinear interpolation in a table
 * of 17 nodes per axis. The scalar path works out the cell and weights for each axis, then blends
 * the eight surrounding nodes byte by byte, while the other lookups pass the table to SSE2 or AVX2
 * kernels. Every lookup first checks the table's size, because the indexing and the raw pointers
 * have no bounds check of their own.
 */
#include "kv/image/lut/lut17_u8.h"

#include <cmath>

namespace kv {

namespace {

struct axis {
    int lower;
    int upper;
    int weight;
};

// Nodes lie 16 apart, so the last is at 256; inputs above 246 move up one so that 255 reaches it.
// Thus 246 gives cell 15 with weight 96, 247 gives weight 128, and 255 gives {15, 16, 256}, which
// keeps upper within the table.
axis axis_of(int c) {
    if (c > 246) ++c;
    c = c < 0 ? 0 : (c > 256 ? 256 : c);
    const int k = c >> 4;
    if (k == 16) return {15, 16, 256};
    return {k, k + 1, (c & 15) * 16};
}

// Rounds the difference, not the sum; in the default rounding mode halves go to even, so 0 to 1 at
// weight 128 stays 0, but 0 to 3 gives 2.
int step(int a, int b, int w) { return a + int(std::rint(float(b - a) * float(w) / 256.0f)); }

int channel(std::uint32_t entry, int c) { return int((entry >> (8 * c)) & 0xFFu); }

// A table that lost its entries (a caller resized `values`) looks up as the identity.
std::uint32_t identity(int red, int green, int blue) {
    auto byte = [](int c) { return std::uint32_t(c < 0 ? 0 : (c > 255 ? 255 : c)); };
    return 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

}  // namespace

lut17_u8::lut17_u8() : values(entry_count, 0u) {}

std::uint32_t lut17_u8::lookup(int red, int green, int blue) const {
    if (values.size() != std::size_t(entry_count)) return identity(red, green, blue);
    return sse2::lut17_lookup_one(values.data(), red, green, blue);
}

std::uint32_t lut17_u8::lookup_scalar(int red, int green, int blue) const {
    if (values.size() != std::size_t(entry_count)) return identity(red, green, blue);
    const axis r = axis_of(red);
    const axis g = axis_of(green);
    const axis b = axis_of(blue);
    // Blue varies fastest: green nodes are 17 entries apart, red nodes 289.
    auto at = [this](int ri, int gi, int bi) { return values[std::size_t(ri * 289 + gi * 17 + bi)]; };
    // All three on grid points: the node itself (weights 0 or 256 reproduce it exactly too).
    if ((r.weight == 0 || r.weight == 256) && (g.weight == 0 || g.weight == 256) &&
        (b.weight == 0 || b.weight == 256)) {
        return at(r.weight ? r.upper : r.lower, g.weight ? g.upper : g.lower, b.weight ? b.upper : b.lower);
    }
    std::uint32_t result = 0;
    // Alpha is blended like the colours. Each stage rounds to an integer, so changing the axis
    // order can change results.
    for (int c = 0; c < 4; ++c) {
        // Blue at the four red/green corners, then red at the lower and upper green, then green.
        const int r0g0 =
            step(channel(at(r.lower, g.lower, b.lower), c), channel(at(r.lower, g.lower, b.upper), c), b.weight);
        const int r0g1 =
            step(channel(at(r.lower, g.upper, b.lower), c), channel(at(r.lower, g.upper, b.upper), c), b.weight);
        const int r1g0 =
            step(channel(at(r.upper, g.lower, b.lower), c), channel(at(r.upper, g.lower, b.upper), c), b.weight);
        const int r1g1 =
            step(channel(at(r.upper, g.upper, b.lower), c), channel(at(r.upper, g.upper, b.upper), c), b.weight);
        const int green_lower = step(r0g0, r1g0, r.weight);
        const int green_upper = step(r0g1, r1g1, r.weight);
        result |= std::uint32_t(step(green_lower, green_upper, g.weight) & 0xFF) << (8 * c);
    }
    return result;
}

void lut17_u8::lookup_range(std::uint32_t first, std::uint32_t count, std::uint32_t* out, bool use_avx2) const {
    if (values.size() != std::size_t(entry_count)) {
        for (std::uint32_t k = 0; k < count; ++k) {
            // The index itself is the colour, 0xRRGGBB; bits above 23 are ignored here.
            const std::uint32_t i = first + k;
            out[k] = identity(int((i >> 16) & 255u), int((i >> 8) & 255u), int(i & 255u));
        }
        return;
    }
    // The caller must know that the processor has AVX2 before asking for it.
    if (use_avx2)
        avx2::lut17_lookup_run(values.data(), first, count, out);
    else
        sse2::lut17_lookup_run(values.data(), first, count, out);
}

}  // namespace kv
