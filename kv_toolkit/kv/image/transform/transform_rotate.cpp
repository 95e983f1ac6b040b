/*
 * Turns an image by an angle into a new image of the same size, and samples single points of the
 * three-byte store. The member rotated settles the special cases, picks the AVX2 or SSE2 build
 * once, and has the target's rows processed in stripes. Each stripe goes through the overload for
 * its store into rotate_stripe, which calls one row kernel per target row. Stripes share the
 * source, which they only read, and write separate rows of the target.
 */
#include "kv/image/transform/transform_rotate.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include <kv/core/profiling_timer.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/transform/transform_access.h>
#include <kv/image/transform/transform_rotate_rows.h>

namespace kv {

namespace {

using row_kernel = void (*)(const unsigned char*, std::ptrdiff_t, int, int, unsigned char*, int, const rotate_mapping&,
                            bool);

// Any size other than 1 or 3 selects the four-byte kernel, so callers must pass only 1, 3 or 4.
row_kernel row_kernel_for(int bytes_per_pixel, bool avx2) {
    switch (bytes_per_pixel) {
        case 1:
            return avx2 ? avx2::rotate_row_bpp1 : sse2::rotate_row_bpp1;
        case 3:
            return avx2 ? avx2::rotate_row_bpp3 : sse2::rotate_row_bpp3;
        default:
            return avx2 ? avx2::rotate_row_bpp4 : sse2::rotate_row_bpp4;
    }
}

// Shared body of all the overloads below. The stripe gives only the range of rows: its left and
// right edges are not looked at, and each row is filled over the full width.
template <class Impl>
void rotate_stripe(image_unified<Impl>& target, QRect stripe, float radians, bool bilinear,
                   const image_unified<Impl>& source, bool avx2) {
    using access = transform_access<Impl>;
    const int w = target.width(), h = target.height();
    // The mapping is built from the size of the whole image, not of the stripe, so every stripe
    // gets the same one and neighbouring stripes join without a seam.
    const rotate_mapping m = make_rotate_mapping(radians, w, h);
    const row_kernel rows = row_kernel_for(access::bytes_per_pixel(source), avx2);
    // A turned row can draw on any source row, so the kernels get the start of row 0 and the
    // stride and work out the addresses themselves.
    const unsigned char* src = access::row(source, 0);
    const std::ptrdiff_t stride = access::stride(source);
    // QRect::bottom is the last row inside the rectangle, hence the comparison with <=; with <
    // each stripe would lose its last row.
    for (int y = stripe.top(); y <= stripe.bottom(); ++y)
        rows(src, stride, w, h, access::row(target, y), y, m, bilinear);
}

}  // namespace

// Plain overloads let rotated, which is a template, reach the right one by argument type. The last
// argument to rotate_stripe is what separates the two builds.
void rotated_sse2(image_unified<simple1>& t, QRect r, float radians, bool bilinear, const image_unified<simple1>& s) {
    rotate_stripe(t, r, radians, bilinear, s, false);
}
void rotated_sse2(image_unified<simple3>& t, QRect r, float radians, bool bilinear, const image_unified<simple3>& s) {
    rotate_stripe(t, r, radians, bilinear, s, false);
}
void rotated_sse2(image_unified<simple4>& t, QRect r, float radians, bool bilinear, const image_unified<simple4>& s) {
    rotate_stripe(t, r, radians, bilinear, s, false);
}
void rotated_avx2(image_unified<simple1>& t, QRect r, float radians, bool bilinear, const image_unified<simple1>& s) {
    rotate_stripe(t, r, radians, bilinear, s, true);
}
void rotated_avx2(image_unified<simple3>& t, QRect r, float radians, bool bilinear, const image_unified<simple3>& s) {
    rotate_stripe(t, r, radians, bilinear, s, true);
}
void rotated_avx2(image_unified<simple4>& t, QRect r, float radians, bool bilinear, const image_unified<simple4>& s) {
    rotate_stripe(t, r, radians, bilinear, s, true);
}

void rotated_sse2(image_unified<image_freeimage>& t, QRect r, float radians, bool bilinear,
                  const image_unified<image_freeimage>& s) {
    rotate_stripe(t, r, radians, bilinear, s, false);
}
void rotated_avx2(image_unified<image_freeimage>& t, QRect r, float radians, bool bilinear,
                  const image_unified<image_freeimage>& s) {
    rotate_stripe(t, r, radians, bilinear, s, true);
}
void rotated_sse2(image_unified<image_crossbreed>& t, QRect r, float radians, bool bilinear,
                  const image_unified<image_crossbreed>& s) {
    rotate_stripe(t, r, radians, bilinear, s, false);
}
void rotated_avx2(image_unified<image_crossbreed>& t, QRect r, float radians, bool bilinear,
                  const image_unified<image_crossbreed>& s) {
    rotate_stripe(t, r, radians, bilinear, s, true);
}

// The result has the size of this image, so corners turned beyond its edges are cut off.
template <class Impl>
image_unified<Impl> image_unified<Impl>::rotated(float degrees, bool bilinear) const {
    using access = transform_access<Impl>;
    const int w = this->width(), h = this->height();
    const bool has_pixels = access::has_readable_pixels(*this);
    // The product is formed in 64 bits: 40000 × 30000 pixels of 4 bytes are 4,800,000,000 bytes,
    // more than 32 bits hold.
    const std::uint64_t bytes =
        has_pixels ? std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(access::bytes_per_pixel(*this)) : 0;
    profiling_timer timer(__PRETTY_FUNCTION__, true, bytes);
    // An angle that is not a number or infinite has no meaningful turn: treat it as no rotation at all.
    if (degrees == 0.0f || !std::isfinite(degrees)) return access::copy(*this);
    // Comes after the shortcut above, so an angle of zero gives a copy without this check being
    // made.
    access::check_rotatable(*this);

    image_unified target(w, h);
    // Without source pixels no kernel may run, so the new image is returned with nothing drawn
    // into it.
    if (!has_pixels) return target;
    const float radians = rotate_radians(degrees);
    const image_unified* source = this;
    // AVX2 instructions fault on a processor that lacks them, so this test has to come before any
    // call into that build.
    if (cpu_features::instance().avx2) {
        // A QRect made from two points includes both corners, hence the - 1: a 640 × 480 image
        // runs from (0, 0) to (639, 479). The lambda keeps a pointer to this image, so it must
        // stay alive and unchanged until all stripes are done.
        image_threaded_process<Impl, 0>(target, QRect(QPoint(0, 0), QPoint(w - 1, h - 1)),
                                        [source, radians, bilinear](image_unified& t, QRect stripe) {
                                            rotated_avx2(t, stripe, radians, bilinear, *source);
                                        });
    } else {
        image_threaded_process<Impl, 0>(target, QRect(QPoint(0, 0), QPoint(w - 1, h - 1)),
                                        [source, radians, bilinear](image_unified& t, QRect stripe) {
                                            rotated_sse2(t, stripe, radians, bilinear, *source);
                                        });
    }
    return target;
}

template <class Impl>
pixel<3, unsigned char> image_unified<Impl>::get_bilinear(float x, float y) const {
    // Being inside a template member, this is checked only on instantiation, so the other stores
    // compile as long as they never use the function.
    static_assert(std::is_same<Impl, simple3>::value, "only the 3-byte store samples with get_bilinear");
    using access = transform_access<Impl>;
    // These zeros are the result, black, when the image has no readable pixels.
    unsigned char bytes[3] = {0, 0, 0};
    if (access::has_readable_pixels(*this)) {
        bilinear_sample_bpp3(access::row(*this, 0), access::stride(*this), this->width(), this->height(), x, y, bytes);
    }
    pixel<3, unsigned char> out;
    // The sampled bytes come in stored order, which is taken here as red, green, blue.
    out.r = bytes[0];
    out.g = bytes[1];
    out.b = bytes[2];
    return out;
}

template image_unified<simple1> image_unified<simple1>::rotated(float, bool) const;
template image_unified<simple3> image_unified<simple3>::rotated(float, bool) const;
template image_unified<simple4> image_unified<simple4>::rotated(float, bool) const;
template image_unified<image_freeimage> image_unified<image_freeimage>::rotated(float, bool) const;
template image_unified<image_crossbreed> image_unified<image_crossbreed>::rotated(float, bool) const;
template pixel<3, unsigned char> image_unified<simple3>::get_bilinear(float, float) const;

}  // namespace kv
