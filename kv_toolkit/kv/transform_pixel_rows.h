#pragma once

#include <cstddef>

#include <kv/image_crossbreed.h>
#include <kv/image_freeimage.h>
#include <kv/image_simple.h>
#include <kv/image_unified.h>
#include <kv/toolkit_assert.h>

namespace kv {

/// Byte access to a store's rows for the drawing, packing, blur and tilt members, specialised per store:
///  - runtime_bytes_per_pixel: the pixel size is known only at run time, so members check it first;
///  - bytes_per_pixel(s), width(s), height(s), has_pixels(s);
///  - row(s, y): first byte of row y, writable also through a const store, so that stripes on worker threads
///    never make a `QImage` detach; call only while has_pixels(s);
///  - prepare_writing(s): on the calling thread, before pixels are written: gives a `QImage` that shares its
///    buffer with another image a buffer of its own, so drawing into one image never changes another.
template <class Impl>
struct transform_pixel_rows;

template <int N, class T>
struct transform_pixel_rows<image_simple<N, T>> {
    using store = image_simple<N, T>;
    static constexpr bool runtime_bytes_per_pixel = false;
    static int bytes_per_pixel(const store&) { return N * int(sizeof(T)); }
    static int width(const store& s) { return s.width(); }
    static int height(const store& s) { return s.height(); }
    static bool has_pixels(const store& s) { return s.is_valid(); }
    static unsigned char* row(const store& s, int y) {
        auto* first = reinterpret_cast<unsigned char*>(const_cast<typename store::pixel_type*>(s.bits()));
        return first + std::size_t(y) * std::size_t(s.width()) * (N * sizeof(T));
    }
    static void prepare_writing(store&) {}
};

template <>
struct transform_pixel_rows<image_freeimage> {
    using store = image_freeimage;
    static constexpr bool runtime_bytes_per_pixel = true;
    static int bytes_per_pixel(const store& s) { return s.bytes_per_pixel(); }
    static int width(const store& s) { return s.width(); }
    static int height(const store& s) { return s.height(); }
    static bool has_pixels(const store& s) { return s.bits() != nullptr && s.width() > 0 && s.height() > 0; }
    static unsigned char* row(const store& s, int y) { return s.scanline(y); }
    static void prepare_writing(store&) {}
};

template <>
struct transform_pixel_rows<image_crossbreed> {
    using store = image_crossbreed;
    static constexpr bool runtime_bytes_per_pixel = true;
    static int bytes_per_pixel(const store& s) { return s.isNull() ? 0 : s.depth() / 8; }
    static int width(const store& s) { return s.width(); }
    static int height(const store& s) { return s.height(); }
    static bool has_pixels(const store& s) { return !s.isNull() && s.width() > 0 && s.height() > 0; }
    static unsigned char* row(const store& s, int y) {
        return const_cast<unsigned char*>(s.constBits()) + std::size_t(y) * std::size_t(s.bytesPerLine());
    }
    static void prepare_writing(store& s) {
        if (!s.isNull()) s.bits();
    }
};

}  // namespace kv

/// Checks, on the calling thread, that a store whose pixel size is known only at run time holds 4 bytes per
/// pixel, with the toolkit assertion naming the calling member; compiles to nothing for the plain stores.
#define KV_CHECK_FOUR_BYTES(rows_type, store)                                                                     \
    do {                                                                                                          \
        if constexpr (rows_type::runtime_bytes_per_pixel)                                                         \
            ::kv::toolkit_assert(rows_type::bytes_per_pixel(store) == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                                 "bytes_per_pixel()==4");                                                         \
    } while (0)
