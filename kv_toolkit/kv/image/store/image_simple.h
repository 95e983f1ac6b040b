#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include <kv/image/store/array.h>
#include <kv/image/store/image_access.h>
#include <kv/image/store/image_store.h>
#include <kv/image/store/pixel.h>

class QString;

namespace kv {

class image_freeimage;

/// Plain image store: width × height pixels of N channels of T in one `kv::array`, row 0 (the top row)
/// first, each row exactly width pixels, no gaps between rows, the first pixel 16-byte aligned.
/// A width or height below 1 holds no pixels. Throws std::bad_alloc when its buffer cannot be
/// allocated, leaving nothing allocated behind. Not synchronised: one thread constructs, copies and
/// destroys; the striped processing lets several threads write disjoint regions.
template <int N, class T>
class image_simple {
public:
    using pixel_type = pixel<N, T>;

    /// 0 × 0, no buffer.
    image_simple() = default;

    /// width × height pixels, not initialised; the sizes are kept as given.
    image_simple(int width, int height) : width_(width), height_(height), pixels_(pixel_count(width, height)) {}

    /// width × height pixels, every one set to value.
    image_simple(int width, int height, const pixel_type& value) : image_simple(width, height) { fill(value); }

    /// Sizing constructors of `kv::image_unified<image_simple>`: (width, height) leaves the pixels
    /// uninitialised; (width, height, bool) sets them to 0, or for four bytes to opaque black 0xFF000000,
    /// when the flag is true; (width, height, int) turns a width or height below 1 into 10 and leaves
    /// the pixels uninitialised (the int is ignored).
    image_simple(unified_construct_t, int width, int height) : image_simple(width, height) {}
    image_simple(unified_construct_t, int width, int height, bool initialise) : image_simple(width, height) {
        if (initialise) fill(initial_value());
    }
    image_simple(unified_construct_t, int width, int height, int /*bytes_per_pixel*/)
        : image_simple(width < 1 ? 10 : width, height < 1 ? 10 : height) {}
    /// width × height pixels held in pixels, which must have room for them.
    image_simple(unified_construct_t, int width, int height, array<pixel_type>&& pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}

    /// Conversions from a FreeImage store (1, 3 and 4 bytes per pixel, defined with that store): the
    /// source's size, its rows copied; a 1-byte store takes other depths through
    /// `image_freeimage::convert_to_8_bits` (throwing its assertion text for 16 bits and more but 4 or 8
    /// bytes), a 4-byte store through a 32-bit copy; the 3-byte store takes 3-byte sources only and
    /// throws `kv::exception` "ERROR: unsupported image conversion." for others. A source without
    /// pixels gives an empty store. Throws std::bad_alloc when the buffer cannot be allocated.
    explicit image_simple(const image_freeimage& source);
    image_simple(unified_construct_t, const image_freeimage& source) : image_simple(source) {}

    /// Replaces the pixels by the image file at path (surrounding white space ignored) read through Qt
    /// as ARGB32: 1 byte takes (blue + green + red) / 3, 3 bytes red, green, blue, 4 bytes blue, green,
    /// red, alpha. A file Qt cannot read leaves an empty store. Defined for 1, 3 and 4 bytes.
    void load_qimage(const QString& path);

    image_simple(const image_simple&) = default;

    /// Leaves other with its width and height but without a buffer.
    image_simple(image_simple&& other) noexcept
        : width_(other.width_), height_(other.height_), pixels_(std::move(other.pixels_)) {}

    /// Takes the new buffer before releasing the old one: a failed allocation leaves this image as it was.
    image_simple& operator=(const image_simple& other) {
        if (this != &other) {
            pixels_ = other.pixels_;
            width_ = other.width_;
            height_ = other.height_;
        }
        return *this;
    }

    /// Takes over other's buffer; other keeps its width and height but holds no buffer.
    image_simple& operator=(image_simple&& other) noexcept {
        if (this != &other) {
            width_ = other.width_;
            height_ = other.height_;
            pixels_ = std::move(other.pixels_);
        }
        return *this;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    static constexpr int bytes_per_pixel() { return N * int(sizeof(T)); }
    /// True when the store holds pixels.
    bool is_valid() const { return pixels_.data != nullptr && width_ > 0 && height_ > 0; }
    /// bytes per pixel × width × height of the held buffer.
    std::size_t byte_size() const { return pixels_.count * sizeof(pixel_type); }

    pixel_type* bits() { return pixels_.data; }
    const pixel_type* bits() const { return pixels_.data; }
    /// First pixel of row y (0 is the top row); no bounds check.
    pixel_type* scanline(int y) { return pixels_.data + std::size_t(y) * std::size_t(width_); }
    const pixel_type* scanline(int y) const { return pixels_.data + std::size_t(y) * std::size_t(width_); }
    /// Pixel x of row y; no bounds check.
    pixel_type& get(int x, int y) { return scanline(y)[x]; }
    const pixel_type& get(int x, int y) const { return scanline(y)[x]; }

    const array<pixel_type>& buffer() const { return pixels_; }

    /// Sets every held pixel to value.
    void fill(const pixel_type& value) {
        for (std::size_t i = 0; i < pixels_.count; ++i) pixels_.data[i] = value;
    }

    /// View of a four-byte store for the kernels; the all-zero view when the store holds no pixels.
    image_access_argb32 to_image_access_argb32() {
        static_assert(N == 4 && sizeof(T) == 1, "only four-byte stores have an ARGB32 view");
        if (!is_valid()) return {};
        return {reinterpret_cast<pixel_argb*>(pixels_.data), width_, height_, 0};
    }

    /// View of a one-byte store for the kernels; the all-zero view when the store holds no pixels.
    image_access_w8 to_image_access_w8() {
        static_assert(N == 1 && sizeof(T) == 1, "only one-byte stores have a W8 view");
        if (!is_valid()) return {};
        return {reinterpret_cast<pixel_w*>(pixels_.data), width_, height_, 0};
    }

private:
    static std::size_t pixel_count(int width, int height) {
        return width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    }

    static pixel_type initial_value() {
        pixel_type p;
        std::memset(static_cast<void*>(&p), 0, sizeof p);
        if constexpr (N == 4 && std::is_same<T, unsigned char>::value) p.a = 0xFF;
        return p;
    }

    int width_ = 0;
    int height_ = 0;
    array<pixel_type> pixels_;
};

template <int N, class T>
struct image_store_traits<image_simple<N, T>> {
    using pixel_type = typename image_simple<N, T>::pixel_type;
    static int width(const image_simple<N, T>& s) { return s.width(); }
    static int height(const image_simple<N, T>& s) { return s.height(); }
    static unsigned char* row(image_simple<N, T>& s, int r) {
        if (!s.bits()) return nullptr;
        return reinterpret_cast<unsigned char*>(s.bits()) +
               std::size_t(r) * std::size_t(s.width()) * sizeof(pixel_type);
    }
};

// Defined with the FreeImage store (image_simple_conversions.cpp).
template <>
image_simple<1, unsigned char>::image_simple(const image_freeimage& source);
template <>
image_simple<3, unsigned char>::image_simple(const image_freeimage& source);
template <>
image_simple<4, unsigned char>::image_simple(const image_freeimage& source);
template <>
void image_simple<1, unsigned char>::load_qimage(const QString& path);
template <>
void image_simple<3, unsigned char>::load_qimage(const QString& path);
template <>
void image_simple<4, unsigned char>::load_qimage(const QString& path);

}  // namespace kv
