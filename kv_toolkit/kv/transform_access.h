#pragma once

#include <cstddef>

#include <kv/image_crossbreed.h>
#include <kv/image_freeimage.h>
#include <kv/image_simple.h>
#include <kv/image_unified.h>

namespace kv {

/// What the transforms need of a store beyond its own interface: byte access to its rows and the few rules in
/// which the stores' transforms differ. Specialised per store; rows of one image may be padded, so kernels
/// always step by `stride`.
///  - bytes_per_pixel, stride, row(s, y) (call only while the store holds pixels), has_pixels;
///  - runtime_bytes_per_pixel: the pixel size is known only at run time (checked by the members);
///  - make(like, w, h): a new image of w × h with like's pixel size, for results and intermediates;
///  - make_crop(w, h): the new image of a cropping constructor;
///  - copy(image): a copy that shares no pixels with image, with its tags and flags;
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
    static image_unified<store> make(const store&, int width, int height) {
        return image_unified<store>(width, height);
    }
    static image_unified<store> make_crop(int width, int height) { return image_unified<store>(width, height); }
    static image_unified<store> copy(const image_unified<store>& image) { return image; }
    static void check_rotatable(const store&) {}
    static image_unified<store> make_blend_target(int width, int height) { return image_unified<store>(width, height); }
};

template <>
struct transform_access<image_freeimage> {
    using store = image_freeimage;
    static constexpr bool runtime_bytes_per_pixel = true;
    static constexpr int fast_copy_below = 3;
    static constexpr int fast_small_size = 10;
    static constexpr fast_mapping fast_rule = fast_mapping::by_pixel_size;

    static int bytes_per_pixel(const store& s) { return s.bytes_per_pixel(); }
    static std::ptrdiff_t stride(const store& s) { return s.pitch(); }
    static const unsigned char* row(const store& s, int y) { return s.bits() + std::ptrdiff_t(y) * s.pitch(); }
    static unsigned char* row(store& s, int y) { return s.bits() + std::ptrdiff_t(y) * s.pitch(); }
    static bool has_pixels(const store& s) { return s.is_valid() && s.width() > 0 && s.height() > 0; }
    // (w, h, bytes per pixel): an 8-bit bitmap for 1, else 32 bits; sizes below 1 become 10.
    static image_unified<store> make(const store& like, int width, int height) {
        return image_unified<store>(width, height, like.bytes_per_pixel());
    }
    static image_unified<store> make_crop(int width, int height) { return image_unified<store>(width, height); }
    static image_unified<store> copy(const image_unified<store>& image) { return image; }
    // The kernels read 32-bit pixels only. Refused here, on the calling thread, with the text the pixel
    // accessor's own check gives.
    static void check_rotatable(const store& s) {
        if (has_pixels(s) && s.bytes_per_pixel() != 4) s.get(0, 0);
    }
    static image_unified<store> make_blend_target(int width, int height) { return image_unified<store>(width, height); }
};

template <>
struct transform_access<image_crossbreed> {
    using store = image_crossbreed;
    static constexpr bool runtime_bytes_per_pixel = true;
    static constexpr int fast_copy_below = 1;
    static constexpr int fast_small_size = 1;
    static constexpr fast_mapping fast_rule = fast_mapping::truncating;

    static int bytes_per_pixel(const store& s) { return s.isNull() ? 0 : s.depth() / 8; }
    static std::ptrdiff_t stride(const store& s) { return s.bytesPerLine(); }
    static const unsigned char* row(const store& s, int y) {
        return s.constBits() + std::ptrdiff_t(y) * s.bytesPerLine();
    }
    // Writes go through the read-only pointer: a writable one would detach shared pixels on a worker
    // thread. Only images the transforms made themselves, or deep copies, are written.
    static unsigned char* row(store& s, int y) {
        return const_cast<unsigned char*>(s.constBits()) + std::ptrdiff_t(y) * s.bytesPerLine();
    }
    static bool has_pixels(const store& s) { return !s.isNull(); }
    // (w, h, int): opaque white, sizes below 1 become 10.
    static image_unified<store> make(const store&, int width, int height) {
        return image_unified<store>(width, height, 4);
    }
    static image_unified<store> make_crop(int width, int height) { return image_unified<store>(width, height); }
    static image_unified<store> copy(const image_unified<store>& image) {
        image_unified<store> out(static_cast<const QImage&>(image));
        out.tags = image.tags;
        out.is_jpeg = image.is_jpeg;
        out.is_tiff = image.is_tiff;
        out.is_raw = image.is_raw;
        return out;
    }
    static void check_rotatable(const store&) {}
    static image_unified<store> make_blend_target(int width, int height) {
        return image_unified<store>(width, height, 4);
    }
};

}  // namespace kv
