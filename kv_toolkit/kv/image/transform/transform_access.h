#pragma once

#include <cstddef>
#include <utility>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/toolkit_assert.h>

namespace kv {

/// What the transforms need of a store beyond its own interface: byte access to its rows and the few rules in
/// which the stores' transforms differ. Specialised per store; rows of one image may be padded, so kernels
/// always step by `stride`.
///  - bytes_per_pixel, stride, row(s, y): call row only while has_pixels(s);
///  - runtime_bytes_per_pixel: the pixel size is known only at run time (checked by the members);
///  - has_pixels(s): a pixel buffer of at least one pixel;
///  - has_readable_pixels(s): has_pixels, and whole bytes per pixel where the store can hold less (a 1- or
///    4-bit `image_freeimage` that a load refused is not read by the resampling members);
///  - prepare_write(s): on the calling thread, before pixels are changed in place: gives a `QImage` that shares
///    its buffer with another image a buffer of its own, so no worker thread ever makes the store copy shared
///    pixels and writing into one image never changes another;
///  - make(like, w, h): a new image of w × h with like's pixel size, for results and intermediates;
///  - make_same_layout(s, w, h): a new w × h image with s's pixel layout (and profile), pixels not set;
///  - make_crop(w, h): the new image of a cropping constructor;
///  - copy(image): a copy that shares no pixels with image, with its tags and flags;
///  - replace(s, r): r's pixels and size become s's; tags and flags of the image stay;
///  - can_orient(s): whether the orientation kernels can copy s's pixels (else a line says why);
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
    static bool has_readable_pixels(const store& s) { return has_pixels(s); }
    static void prepare_write(store&) {}
    static image_unified<store> make(const store&, int width, int height) {
        return image_unified<store>(width, height);
    }
    static image_unified<store> make_same_layout(const store&, int width, int height) {
        return image_unified<store>(width, height);
    }
    static image_unified<store> make_crop(int width, int height) { return image_unified<store>(width, height); }
    static image_unified<store> copy(const image_unified<store>& image) { return image; }
    static void replace(store& s, store&& r) { s = std::move(r); }
    static bool can_orient(const store&) { return true; }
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
    static bool has_pixels(const store& s) { return s.bits() != nullptr && s.width() > 0 && s.height() > 0; }
    static bool has_readable_pixels(const store& s) { return has_pixels(s) && s.is_valid(); }
    static void prepare_write(store&) {}
    // (w, h, bytes per pixel): an 8-bit bitmap for 1, else 32 bits; sizes below 1 become 10.
    static image_unified<store> make(const store& like, int width, int height) {
        return image_unified<store>(width, height, like.bytes_per_pixel());
    }
    /// Same depth (32-bit blue-green-red-alpha or 64-bit red-green-blue-alpha) and the same ICC profile.
    static image_unified<store> make_same_layout(const store& s, int width, int height);
    static image_unified<store> make_crop(int width, int height) { return image_unified<store>(width, height); }
    static image_unified<store> copy(const image_unified<store>& image) { return image; }
    static void replace(store& s, store&& r) { s = std::move(r); }
    /// 4 and 8 bytes per pixel (and an empty store); other depths get a line on standard output.
    static bool can_orient(const store& s);
    // The kernels read 32-bit pixels only. Refused here, on the calling thread, with the text the pixel
    // accessor's own check gives.
    static void check_rotatable(const store& s) {
        if (has_readable_pixels(s) && s.bytes_per_pixel() != 4) s.get(0, 0);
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
    // thread. prepare_write has run before, or the image is one the transforms made themselves.
    static unsigned char* row(store& s, int y) {
        return const_cast<unsigned char*>(s.constBits()) + std::ptrdiff_t(y) * s.bytesPerLine();
    }
    static bool has_pixels(const store& s) { return !s.isNull() && s.width() > 0 && s.height() > 0; }
    static bool has_readable_pixels(const store& s) { return has_pixels(s); }
    static void prepare_write(store& s) {
        if (!s.isNull()) s.QImage::bits();
    }
    // (w, h, int): opaque white, sizes below 1 become 10.
    static image_unified<store> make(const store&, int width, int height) {
        return image_unified<store>(width, height, 4);
    }
    static image_unified<store> make_same_layout(const store&, int width, int height) {
        return image_unified<store>(width, height);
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
    static void replace(store& s, store&& r) { static_cast<QImage&>(s) = static_cast<const QImage&>(r); }
    static bool can_orient(const store&) { return true; }
    static void check_rotatable(const store&) {}
    static image_unified<store> make_blend_target(int width, int height) {
        return image_unified<store>(width, height, 4);
    }
};

using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;

}  // namespace kv

/// Checks, on the calling thread, that a store whose pixel size is known only at run time holds 4 bytes per
/// pixel, with the toolkit assertion naming the calling member; compiles to nothing for the plain stores.
#define KV_CHECK_FOUR_BYTES(access_type, store)                                                                     \
    do {                                                                                                            \
        if constexpr (access_type::runtime_bytes_per_pixel)                                                         \
            ::kv::toolkit_assert(access_type::bytes_per_pixel(store) == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                                 "bytes_per_pixel()==4");                                                           \
    } while (0)
