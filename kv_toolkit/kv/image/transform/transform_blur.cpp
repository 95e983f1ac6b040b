/*
 * Blurs a four-byte-per-pixel image in place, with weights that fall linearly from the centre
 * pixel outwards, in one pass along the rows and one down the columns. The row pass reads the
 * image and fills four int planes; the column pass samples only those planes, so it can overwrite
 * the image as it goes. Both passes slide a ring of 2 × radius + 1 samples and adjust running
 * totals, so the work per pixel does not grow with the radius. Samples beyond an edge repeat the
 * edge pixel.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <kv/core/exception.h>
#include <kv/core/profiling_timer.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_access.h>

namespace kv {

namespace {

// Above this radius the largest weighted sum, 255 × (radius + 1)², and the division table's index leave int.
constexpr int largest_blur_radius = 2900;

struct channels {
    int b = 0, g = 0, r = 0, a = 0;
    void add(const channels& o) {
        b += o.b;
        g += o.g;
        r += o.r;
        a += o.a;
    }
    void subtract(const channels& o) {
        b -= o.b;
        g -= o.g;
        r -= o.r;
        a -= o.a;
    }
    void add_weighted(const channels& o, int weight) {
        b += o.b * weight;
        g += o.g * weight;
        r += o.r * weight;
        a += o.a * weight;
    }
};

// The copy into a word avoids an unaligned or type-punned read. The column pass packs with the
// same shifts, so each channel returns to the byte it came from.
channels read_pixel(const unsigned char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    channels c;
    c.b = int(word & 0xFF);
    c.g = int((word >> 8) & 0xFF);
    c.r = int((word >> 16) & 0xFF);
    c.a = int(word >> 24);
    return c;
}

}  // namespace

template <class Impl>
void image_unified<Impl>::blur(int radius) {
    using rows = transform_access<Impl>;
    const profiling_timer timer("blur", true);
    if (radius <= 0) return;
    const int w = this->width(), h = this->height();
    // An empty image returns before the pixel size is checked, so it never throws.
    if (w <= 0 || h <= 0 || !rows::has_pixels(*this)) return;
    if (rows::bytes_per_pixel(*this) != 4) throw exception("ERROR: blur currently only available for a bpp of 4.");
    if (radius > largest_blur_radius)
        throw exception("ERROR: blur radius " + std::to_string(radius) + " is larger than " +
                        std::to_string(largest_blur_radius) + ".");

    const int div = 2 * radius + 1;
    const int r1 = radius + 1;
    // The weights 1 .. r1 .. 1 add up to r1 squared: for radius 1 they are 1, 2, 1 and the sum is
    // 4.
    const std::size_t divsum = std::size_t(r1) * std::size_t(r1);
    const int wm = w - 1, hm = h - 1;
    const std::size_t pixels = std::size_t(w) * std::size_t(h);

    // Everything is allocated before the first pixel changes, so a missing megabyte leaves the image intact.
    std::vector<int> plane_r(pixels), plane_g(pixels), plane_b(pixels), plane_a(pixels);
    // Holds the position of the sample entering the window, first per column and later per row,
    // hence the larger of the two sizes.
    std::vector<std::size_t> far(static_cast<std::size_t>(std::max(w, h)));
    std::vector<int> table(256 * divsum);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = int(i / divsum);
    std::vector<channels> ring(static_cast<std::size_t>(div));
    rows::prepare_write(*this);

    const auto at = [](int i) { return std::size_t(i); };

    // Row pass: each row into the four planes.
    for (int y = 0; y < h; ++y) {
        const unsigned char* line = rows::row(*this, y);
        channels sum, in, out;
        for (int i = -radius; i <= radius; ++i) {
            const channels p = read_pixel(line + std::size_t(std::min(wm, std::max(i, 0))) * 4);
            ring[at(i + radius)] = p;
            sum.add_weighted(p, r1 - std::abs(i));
            if (i > 0)
                in.add(p);
            else
                out.add(p);
        }
        int sp = radius;
        const std::size_t base = std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            plane_r[base + at(x)] = table[at(sum.r)];
            plane_g[base + at(x)] = table[at(sum.g)];
            plane_b[base + at(x)] = table[at(sum.b)];
            plane_a[base + at(x)] = table[at(sum.a)];
            // Moving one pixel on lowers the weight of the centre and everything before it by one
            // (out) and raises that of everything after it by one (in). With radius 1 and the row
            // 10, 20, 30, the first sum is 10 + 2 × 10 + 20 = 50, giving 12; then 50 - 20 + (20 +
            // 30) = 80, giving 20.
            sum.subtract(out);
            // The oldest sample sits radius slots behind the centre; its slot is reused for the
            // entering one, so it must leave out before being overwritten.
            channels& leaving = ring[at((sp - radius + div) % div)];
            out.subtract(leaving);
            if (y == 0) far[at(x)] = std::size_t(std::min(x + radius + 1, wm));
            leaving = read_pixel(line + far[at(x)] * 4);
            in.add(leaving);
            sum.add(in);
            sp = (sp + 1) % div;
            const channels& centre = ring[at(sp)];
            out.add(centre);
            in.subtract(centre);
        }
    }

    // Column pass: the planes back into the pixels.
    const auto plane_at = [&](std::size_t index) {
        channels c;
        c.r = plane_r[index];
        c.g = plane_g[index];
        c.b = plane_b[index];
        c.a = plane_a[index];
        return c;
    };
    for (int x = 0; x < w; ++x) {
        channels sum, in, out;
        std::ptrdiff_t yp = -std::ptrdiff_t(radius) * w;
        for (int i = -radius; i <= radius; ++i) {
            const channels p = plane_at(std::size_t(std::max<std::ptrdiff_t>(0, yp)) + at(x));
            ring[at(i + radius)] = p;
            sum.add_weighted(p, r1 - std::abs(i));
            if (i > 0)
                in.add(p);
            else
                out.add(p);
            // The offset stops growing at the last row, while the max above holds negative offsets
            // at row 0.
            if (i < hm) yp += w;
        }
        int sp = radius;
        for (int y = 0; y < h; ++y) {
            const std::uint32_t word = std::uint32_t(table[at(sum.a)]) << 24 | std::uint32_t(table[at(sum.r)]) << 16 |
                                       std::uint32_t(table[at(sum.g)]) << 8 | std::uint32_t(table[at(sum.b)]);
            std::memcpy(rows::row(*this, y) + std::size_t(x) * 4, &word, 4);
            sum.subtract(out);
            channels& leaving = ring[at((sp - radius + div) % div)];
            out.subtract(leaving);
            // Replaces the row pass's column numbers with plane offsets, already multiplied by the
            // width; filled in the first column and reused by the others.
            if (x == 0) far[at(y)] = std::size_t(std::min(y + r1, hm)) * std::size_t(w);
            leaving = plane_at(at(x) + far[at(y)]);
            in.add(leaving);
            sum.add(in);
            sp = (sp + 1) % div;
            const channels& centre = ring[at(sp)];
            out.add(centre);
            in.subtract(centre);
        }
    }
}

// The one- and three-byte stores compile too, but a positive radius on a non-empty image of theirs
// ends in the pixel size exception.
template void image_unified<image_simple<1, unsigned char>>::blur(int);
template void image_unified<image_simple<3, unsigned char>>::blur(int);
template void image_unified<image_simple<4, unsigned char>>::blur(int);
template void image_unified<image_freeimage>::blur(int);
template void image_unified<image_crossbreed>::blur(int);

}  // namespace kv
