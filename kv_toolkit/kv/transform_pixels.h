#pragma once

#include <cstddef>
#include <utility>

#include <kv/image_crossbreed.h>
#include <kv/image_freeimage.h>
#include <kv/image_simple.h>
#include <kv/image_unified.h>

namespace kv {

/// Byte access to a store's rows for the tone, orientation, fill and file members: the pixel size (known
/// at run time for some stores), the distance between rows (rows may be padded) and the address of a
/// row. Specialised per store; call row() only while the store holds pixels.
///  - make_like(s, w, h): a new w × h image with s's pixel layout (and profile), pixels not set;
///  - replace(s, r): r's pixels and size become s's; tags and flags of the image stay;
///  - can_orient(s): whether the orientation kernels can copy s's pixels (else a line says why);
///  - prepare_write(s): called on the calling thread before pixels are changed in place, so that no
///    worker thread ever makes the store copy shared pixels.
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
    static void prepare_write(store&) {}
};

template <>
struct transform_pixels<image_freeimage> {
    using store = image_freeimage;
    static int bytes_per_pixel(const store& s) { return s.bytes_per_pixel(); }
    static std::ptrdiff_t stride(const store& s) { return s.pitch(); }
    static bool has_pixels(const store& s) { return s.bits() != nullptr && s.width() > 0 && s.height() > 0; }
    static unsigned char* row(store& s, int y) { return s.scanline(y); }
    static const unsigned char* row(const store& s, int y) { return s.scanline(y); }
    /// Same depth (32-bit blue-green-red-alpha or 64-bit red-green-blue-alpha) and the same ICC profile.
    static image_unified<store> make_like(const store& s, int width, int height);
    static void replace(store& s, store&& r) { s = std::move(r); }
    /// 4 and 8 bytes per pixel (and an empty store); other depths get a line on standard output.
    static bool can_orient(const store& s);
    static void prepare_write(store&) {}
};

template <>
struct transform_pixels<image_crossbreed> {
    using store = image_crossbreed;
    static int bytes_per_pixel(const store& s) { return s.depth() / 8; }
    static std::ptrdiff_t stride(const store& s) { return s.bytesPerLine(); }
    static bool has_pixels(const store& s) { return !s.isNull() && s.width() > 0 && s.height() > 0; }
    // Through the read-only pointer: the non-const one would detach a shared buffer on a worker thread.
    static unsigned char* row(store& s, int y) {
        return const_cast<unsigned char*>(s.constBits()) + std::ptrdiff_t(y) * s.bytesPerLine();
    }
    static const unsigned char* row(const store& s, int y) {
        return s.constBits() + std::ptrdiff_t(y) * s.bytesPerLine();
    }
    static image_unified<store> make_like(const store&, int width, int height) {
        return image_unified<store>(width, height);
    }
    static void replace(store& s, store&& r) { static_cast<QImage&>(s) = static_cast<const QImage&>(r); }
    static bool can_orient(const store&) { return true; }
    /// Detaches pixels that another QImage shares, once, here.
    static void prepare_write(store& s) {
        if (!s.isNull()) s.QImage::bits();
    }
};

using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;

}  // namespace kv
