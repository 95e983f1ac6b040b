#pragma once

#include <cstddef>
#include <utility>

#include <kv/image_simple.h>
#include <kv/image_unified.h>

namespace kv {

/// Byte access to a store's rows for the tone, orientation, fill and file members: the pixel size (known
/// at run time for some stores), the distance between rows (rows may be padded) and the address of a
/// row. Specialised per store; call row() only while the store holds pixels.
///  - make_like(s, w, h): a new w × h image with s's pixel layout (and profile), pixels not set;
///  - replace(s, r): r's pixels and size become s's; tags and flags of the image stay;
///  - can_orient(s): whether the orientation kernels can copy s's pixels (else a line says why).
template <class Impl>
struct transform_pixels;

template <int N, class T>
struct transform_pixels<image_simple<N, T>> {
    using store = image_simple<N, T>;
    static int bytes_per_pixel(const store&) { return N * int(sizeof(T)); }
    static std::ptrdiff_t stride(const store& s) { return std::ptrdiff_t(s.width()) * N * std::ptrdiff_t(sizeof(T)); }
    static bool has_pixels(const store& s) { return s.is_valid(); }
    static unsigned char* row(store& s, int y) {
        return reinterpret_cast<unsigned char*>(s.bits()) + std::ptrdiff_t(y) * stride(s);
    }
    static const unsigned char* row(const store& s, int y) {
        return reinterpret_cast<const unsigned char*>(s.bits()) + std::ptrdiff_t(y) * stride(s);
    }
    static image_unified<store> make_like(const store&, int width, int height) {
        return image_unified<store>(width, height);
    }
    static void replace(store& s, store&& r) { s = std::move(r); }
    static bool can_orient(const store&) { return true; }
};

using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;

}  // namespace kv
