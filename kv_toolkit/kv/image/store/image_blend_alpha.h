#pragma once

#include <cstddef>

#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/toolkit_assert.h>
#include <kv/image/transform/transform_access.h>
#include <kv/image/transform/transform_blend_rows.h>

namespace kv {

/// Per-pixel rule of `image_blend_alpha`: b over a through b's alpha (see `kv::blend_alpha_row`).
struct policy_alpha_mul {
    static void blend(const unsigned char* a, const unsigned char* b, unsigned char* out, std::size_t count) {
        blend_alpha_row(a, b, out, count);
    }
};

/// Lays `b` over `a` through b's alpha into `out`, pixel by pixel, spread over fresh worker threads. Before the
/// blend, `b` is replaced by a copy of itself when it has a's size, else by its bilinear scaling to a's size; a
/// missing `out` is created with a's size, and `out` is then replaced by a copy of itself or its scaling to a's
/// size likewise (an `out` of a's size keeps its tags and flags). `a` is only read. An empty `a` leaves `out`
/// empty. All three must hold 4 bytes per pixel in rows without gaps: checked on the calling thread with the
/// toolkit assertion (a `std::string` is thrown, nothing is changed). Call from one thread; none of the three may
/// be touched elsewhere during the call.
template <class A, class B, class Out, class Policy>
void image_blend_alpha(image_unified<A>& a, image_unified<B>& b, image_unified<Out>& out) {
    const int w = a.width(), h = a.height();
    if (w < 1 || h < 1 || !transform_access<A>::has_readable_pixels(a)) {
        out = image_unified<Out>();
        return;
    }
    // The blend finds the pixels of a and b at out's byte offsets: all three need one 4-byte row layout.
    const int a_bpp = transform_access<A>::bytes_per_pixel(a);
    const int b_bpp = transform_access<B>::has_readable_pixels(b) ? transform_access<B>::bytes_per_pixel(b) : 0;
    const int out_bpp =
        transform_access<Out>::has_readable_pixels(out) ? transform_access<Out>::bytes_per_pixel(out) : 4;
    // The expression text is part of the assertion message: keep it as written.
    // clang-format off
    KV_TOOLKIT_ASSERT(a_bpp==4&&b_bpp==4&&out_bpp==4);
    // clang-format on

    if (b.width() == w && b.height() == h) {
        b = transform_access<B>::copy(b);
    } else {
        b = b.scaled_bilinear(w, h);
    }
    if (!transform_access<Out>::has_readable_pixels(out)) out = transform_access<Out>::make_blend_target(w, h);
    if (out.width() == w && out.height() == h) {
        // A copy that shares no pixels, so the blend never writes into pixels another image holds.
        out = transform_access<Out>::copy(out);
    } else {
        out = out.scaled_bilinear(w, h);
    }
    if (!transform_access<B>::has_readable_pixels(b) || !transform_access<Out>::has_readable_pixels(out)) return;

    const unsigned char* a0 = transform_access<A>::row(a, 0);
    const unsigned char* b0 = transform_access<B>::row(b, 0);
    unsigned char* out0 = transform_access<Out>::row(out, 0);
    image_threaded_process<Out, 0>(out, [a0, b0, out0](image_unified<Out>&, unified_pixel_iterator<Out> begin,
                                                       unified_pixel_iterator<Out> end, unsigned int) {
        // The offset taken from the pointers, not the 32-bit argument, so images beyond 4 GB work too.
        const std::ptrdiff_t offset = reinterpret_cast<const unsigned char*>(begin.ptr) - begin.row0;
        const std::size_t count = std::size_t(end.ptr - begin.ptr);
        Policy::blend(a0 + offset, b0 + offset, out0 + offset, count);
    });
}

}  // namespace kv
