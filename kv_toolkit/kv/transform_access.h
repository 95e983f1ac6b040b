#pragma once

#include <cstddef>

#include <kv/image_simple.h>

namespace kv {

/// Byte-level access of the transforms to a store's pixels: bytes per pixel, the first byte of row y (0 is the
/// top row; call only while the store holds pixels) and the distance between rows in bytes. Specialised per
/// store; rows of one image may be padded, so kernels always step by `stride`.
template <class Impl>
struct transform_access;

template <int N, class T>
struct transform_access<image_simple<N, T>> {
    using store = image_simple<N, T>;
    static int bytes_per_pixel(const store&) { return N * int(sizeof(T)); }
    static std::ptrdiff_t stride(const store& s) { return std::ptrdiff_t(s.width()) * N * std::ptrdiff_t(sizeof(T)); }
    static const unsigned char* row(const store& s, int y) {
        return reinterpret_cast<const unsigned char*>(s.bits()) + std::ptrdiff_t(y) * stride(s);
    }
    static unsigned char* row(store& s, int y) {
        return reinterpret_cast<unsigned char*>(s.bits()) + std::ptrdiff_t(y) * stride(s);
    }
    static bool has_pixels(const store& s) { return s.is_valid(); }
};

}  // namespace kv
