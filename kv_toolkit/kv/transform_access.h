#pragma once

#include <cstddef>

#include <kv/image_simple.h>
#include <kv/image_unified.h>

namespace kv {

/// What the transforms need of a store beyond its own interface: byte access to its rows and the few rules in
/// which the stores' transforms differ. Specialised per store; rows of one image may be padded, so kernels
/// always step by `stride`.
///  - bytes_per_pixel, stride, row(s, y) (call only while the store holds pixels), has_pixels;
///  - runtime_bytes_per_pixel: the pixel size is known only at run time (checked by the members);
///  - make(like, w, h): a new image of w × h with like's pixel size, for results and intermediates;
///  - check_rotatable: refuses, on the calling thread, a store the rotation kernels cannot read;
///  - fast_copy_below, fast_small_size, fast_rule: the rules of scaled_fast;
///  - make_blend_target(w, h): the `out` that the alpha blend creates when none is given.
template <class Impl>
struct transform_access;

enum class fast_mapping { truncating, by_pixel_size };

template <int N, class T>
struct transform_access<image_simple<N, T>> {
    using store = image_simple<N, T>;
    static constexpr bool runtime_bytes_per_pixel = false;
    static constexpr int fast_copy_below = 1;
    static constexpr int fast_small_size = 1;
    static constexpr fast_mapping fast_rule = fast_mapping::truncating;

    static int bytes_per_pixel(const store&) { return N * int(sizeof(T)); }
    static std::ptrdiff_t stride(const store& s) { return std::ptrdiff_t(s.width()) * N * std::ptrdiff_t(sizeof(T)); }
    static const unsigned char* row(const store& s, int y) {
        return reinterpret_cast<const unsigned char*>(s.bits()) + std::ptrdiff_t(y) * stride(s);
    }
    static unsigned char* row(store& s, int y) {
        return reinterpret_cast<unsigned char*>(s.bits()) + std::ptrdiff_t(y) * stride(s);
    }
    static bool has_pixels(const store& s) { return s.is_valid(); }
    static image_unified<store> make(const store&, int width, int height) { return image_unified<store>(width, height); }
    static void check_rotatable(const store&) {}
    static image_unified<store> make_blend_target(int width, int height) { return image_unified<store>(width, height); }
};

}  // namespace kv
