#pragma once

#include <cstdint>
#include <cstring>

namespace kv {

/// N values of T, packed; the fill value of the plain stores. The byte layouts used by the system are
/// specialised below with named channels.
template <int N, class T>
struct pixel {
    T v[N];
};

/// One byte: a mask or correction value.
template <>
struct pixel<1, unsigned char> {
    unsigned char v;
    pixel() = default;
    constexpr pixel(unsigned char value) : v(value) {}
    constexpr bool operator==(const pixel& o) const { return v == o.v; }
    constexpr bool operator!=(const pixel& o) const { return v != o.v; }
};

/// Three bytes in memory order red, green, blue.
template <>
struct pixel<3, unsigned char> {
    unsigned char r, g, b;
    constexpr bool operator==(const pixel& o) const { return r == o.r && g == o.g && b == o.b; }
    constexpr bool operator!=(const pixel& o) const { return !(*this == o); }
};

/// Four bytes in memory order blue, green, red, alpha.
template <>
struct pixel<4, unsigned char> {
    unsigned char b, g, r, a;
    constexpr bool operator==(const pixel& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
    constexpr bool operator!=(const pixel& o) const { return !(*this == o); }
};

/// A 32-bit pixel in memory order blue, green, red, alpha: the value 0xAARRGGBB on the little-endian
/// target. The pixel of 32-bit FreeImage bitmaps and of ARGB32 QImages alike.
struct pixel_argb {
    unsigned char b, g, r, a;

    /// The pixel whose 32-bit value is argb (0xAARRGGBB).
    static pixel_argb from_value(std::uint32_t argb) {
        pixel_argb p;
        std::memcpy(&p, &argb, sizeof p);
        return p;
    }
    /// The 32-bit value 0xAARRGGBB.
    std::uint32_t value() const {
        std::uint32_t argb;
        std::memcpy(&argb, this, sizeof argb);
        return argb;
    }
    constexpr bool operator==(const pixel_argb& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
    constexpr bool operator!=(const pixel_argb& o) const { return !(*this == o); }
};

/// One 8-bit mask value.
struct pixel_w {
    unsigned char w;
    constexpr bool operator==(const pixel_w& o) const { return w == o.w; }
    constexpr bool operator!=(const pixel_w& o) const { return w != o.w; }
};

static_assert(sizeof(pixel<1, unsigned char>) == 1, "packed");
static_assert(sizeof(pixel<3, unsigned char>) == 3, "packed");
static_assert(sizeof(pixel<4, unsigned char>) == 4, "packed");
static_assert(sizeof(pixel_argb) == 4, "packed");
static_assert(sizeof(pixel_w) == 1, "packed");

}  // namespace kv
