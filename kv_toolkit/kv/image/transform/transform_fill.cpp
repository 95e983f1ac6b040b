/*
 * Paints an image with one pixel value and builds shifted copies of it on a painted background. A
 * fill checks the pixel size on the calling thread, prepares the image for writing, then hands out
 * stripes of rows; each stripe picks its row kernel at compile time from the size of the pixel
 * type. The 1- and 4-byte kernels use non-temporal stores, so a stripe that used them must end
 * with the fence. A translation fills its target first and then copies the overlapping rectangle
 * from the source over it.
 */
#include "kv/image/transform/transform_fill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <kv/image/store/image_threaded_process.h>
#include <kv/image/toolkit_assert.h>
#include <kv/image/transform/transform_access.h>

#include <emmintrin.h>

namespace kv {

namespace {

// Head, streamed middle and tail of one row of pixels of B bytes whose value is broadcast in block.
template <int B>
void fill_row_blocks(unsigned char* row, int count, const unsigned char* pixel, __m128i block) {
    unsigned char* p = row;
    unsigned char* const end = row + std::size_t(count) * B;
    // The streaming store below faults on an address that is not 16-byte aligned, so single pixels
    // go first. With B = 4 and a row starting 4 bytes past a boundary, three pixels bring p to the
    // next one.
    while (p < end && (reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
        std::memcpy(p, pixel, B);
        p += B;
    }
    // A row start that is not on the pixel grid of a 16-byte boundary never reaches one: the loop above
    // then wrote the whole row.
    for (; end - p >= 16; p += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p), block);
    // At most 15 bytes are left here. They are whole pixels because B divides 16, which is also
    // why the template suits 1- and 4-byte pixels but not 3-byte ones.
    for (; p < end; p += B) std::memcpy(p, pixel, B);
}

}  // namespace

void fill_row_bpp1(unsigned char* row, int count, unsigned char value) {
    // A negative count would wrap in the conversion to size_t that computes the row's end.
    if (count <= 0) return;
    fill_row_blocks<1>(row, count, &value, _mm_set1_epi8(static_cast<char>(value)));
}

// A 16-byte block does not hold a whole number of 3-byte pixels, so no single block could be
// repeated. These ordinary stores also need no fence.
void fill_row_bpp3(unsigned char* row, int count, const unsigned char* value) {
    for (int i = 0; i < count; ++i, row += 3) {
        row[0] = value[0];
        row[1] = value[1];
        row[2] = value[2];
    }
}

void fill_row_bpp4(unsigned char* row, int count, std::uint32_t value) {
    if (count <= 0) return;
    unsigned char pixel[4];
    // Taking the bytes of value in memory order makes the single pixels match the broadcast block:
    // 0xFF102030 is stored as 30 20 10 FF by both.
    std::memcpy(pixel, &value, 4);
    fill_row_blocks<4>(row, count, pixel, _mm_set1_epi32(static_cast<int>(value)));
}

// The fence orders only the stores of the thread that runs it, so each stripe has to call it
// itself; one call on the thread that started the fill would not do.
void fill_rows_done() { _mm_sfence(); }

namespace {

template <class Impl>
void check_fill_pixel_size(const image_unified<Impl>& image) {
    // The stores whose pixel size is known only at run time take the 4-byte fill value; checked here,
    // on the calling thread, before any stripe writes.
    const int bytes_per_pixel = transform_access<Impl>::bytes_per_pixel(image);
    // With a 4-byte pixel type, an image of 8 bytes per pixel fails here; the kernels would cover
    // only half of each of its rows.
    KV_TOOLKIT_ASSERT(bytes_per_pixel == int(sizeof(typename Impl::pixel_type)));
}

template <class Impl>
void fill_rows(image_unified<Impl>& image, QRect stripe, const typename Impl::pixel_type& p) {
    using pixels = transform_access<Impl>;
    constexpr int B = int(sizeof(typename Impl::pixel_type));
    const int w = image.width();
    unsigned char bytes[B];
    std::memcpy(bytes, &p, B);
    // QRect's bottom is inclusive, hence the <=: top 0 and bottom 9 are ten rows. Rows are filled
    // over the full image width, whatever the stripe's horizontal extent.
    for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
        unsigned char* row = pixels::row(image, y);
        if constexpr (B == 1) {
            fill_row_bpp1(row, w, bytes[0]);
        } else if constexpr (B == 3) {
            fill_row_bpp3(row, w, bytes);
        } else {
            static_assert(B == 4, "1-, 3- and 4-byte fill values");
            std::uint32_t v;
            std::memcpy(&v, bytes, 4);
            fill_row_bpp4(row, w, v);
        }
    }
    if constexpr (B != 3) fill_rows_done();
}

}  // namespace

template <class Impl>
void image_unified<Impl>::fill(const typename Impl::pixel_type& p) {
    if (this->width() <= 0 || this->height() <= 0 || !transform_access<Impl>::has_pixels(*this)) return;
    check_fill_pixel_size(*this);
    transform_access<Impl>::prepare_write(*this);
    const typename Impl::pixel_type value = p;
    image_threaded_process<Impl, 0>(
        *this, rect(), [value](image_unified& image, QRect stripe) { fill_rows(image, stripe, value); }, false);
}

template <class Impl>
image_unified<Impl> image_unified<Impl>::translated(int dx, int dy, const typename Impl::pixel_type& p) const {
    using pixels = transform_access<Impl>;
    // Without a shift no pixel is uncovered, so p goes unused.
    if (dx == 0 && dy == 0) return *this;
    const int w = this->width(), h = this->height();
    // This check covers the source and the one inside fill covers the target. Together they let
    // the copy below use one pixel size for both images.
    if (pixels::has_pixels(*this)) check_fill_pixel_size(*this);

    image_unified target(w, h);
    target.fill(p);
    if (!pixels::has_pixels(*this) || !pixels::has_pixels(target)) return target;
    // Shifts of the whole width or height or more leave nothing to copy (and would overflow below).
    if (std::abs(static_cast<long long>(dx)) >= w || std::abs(static_cast<long long>(dy)) >= h) return target;

    const image_unified* source = this;
    image_threaded_process<Impl, 0>(
        target, target.rect(),
        [source, dx, dy](image_unified& t, QRect stripe) {
            // With h = 10 and dy = 2 the rows run from 2 to 9 and read source rows 0 to 7; with dy
            // = -2 they run from 0 to 7 and read 2 to 9. Clamping to the stripe keeps each thread
            // within its own target rows, and whatever is not copied keeps the fill value.
            const int w = t.width(), h = t.height();
            const int bpp = transform_access<Impl>::bytes_per_pixel(t);
            const int n = w - std::abs(dx);
            const int first = std::max(stripe.top(), dy);
            const int last = std::min(stripe.bottom(), h - 1 + dy);
            for (int y = first; y <= last && n > 0; ++y) {
                const unsigned char* from =
                    transform_access<Impl>::row(*source, y - dy) + std::ptrdiff_t(std::max(0, dx)) * bpp;
                unsigned char* to = transform_access<Impl>::row(t, y) + std::ptrdiff_t(std::max(0, -dx)) * bpp;
                std::memcpy(to, from, std::size_t(n) * bpp);
            }
        },
        false);
    return target;
}

// The template bodies are defined in this .cpp, so other translation units can link only against
// the stores instantiated here; a new store needs its own lines.
template void image_unified<simple1>::fill(const simple1::pixel_type&);
template void image_unified<simple3>::fill(const simple3::pixel_type&);
template void image_unified<simple4>::fill(const simple4::pixel_type&);
template image_unified<simple1> image_unified<simple1>::translated(int, int, const simple1::pixel_type&) const;
template image_unified<simple3> image_unified<simple3>::translated(int, int, const simple3::pixel_type&) const;
template image_unified<simple4> image_unified<simple4>::translated(int, int, const simple4::pixel_type&) const;
template void image_unified<image_freeimage>::fill(const pixel_argb&);
template void image_unified<image_crossbreed>::fill(const pixel_argb&);
template image_unified<image_freeimage> image_unified<image_freeimage>::translated(int, int, const pixel_argb&) const;
template image_unified<image_crossbreed> image_unified<image_crossbreed>::translated(int, int, const pixel_argb&) const;

}  // namespace kv
