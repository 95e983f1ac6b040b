#pragma once

#include <cstdint>

namespace kv {

// Conversions of single pixels between RGB and the hue models HSV and HSL. Pure functions: no
// state, no allocation, any thread.
//
// Fixed-point HSL: hue in thousandths of a degree (0 to 359999; inputs of any value are taken
// modulo 360000), saturation and lightness in thousandths of a percent (0 to 100000). The
// saturation is the chroma (largest - smallest channel relative to full scale), the lightness
// (largest + smallest) / 2 relative to full scale.

/// 8-bit RGB to HSV: hue in whole degrees 0..359, saturation and value in whole percent 0..100.
void rgb_to_hsv(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int& hue, int& saturation, int& value);
/// 8-bit RGB to HSV: hue in degrees [0, 360), saturation and value 0..1.
void rgb_to_hsv(std::uint8_t red, std::uint8_t green, std::uint8_t blue, float& hue, float& saturation, float& value);

/// 8-bit RGB to fixed-point HSL.
void rgb_to_hsl(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int& hue, int& saturation, int& lightness);
/// 16-bit RGB to fixed-point HSL.
void rgb_to_hsl(std::uint16_t red, std::uint16_t green, std::uint16_t blue, int& hue, int& saturation, int& lightness);

/// Fixed-point HSL to 8-bit RGB (0..255). A chroma that does not fit the lightness is reduced.
void hsl_to_rgb_8(int hue, int saturation, int lightness, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
void hsl_to_rgb_8(int hue, int saturation, int lightness, int& red, int& green, int& blue);

/// Fixed-point HSL to 16-bit RGB (0..65535); the float form holds the same whole numbers.
void hsl_to_rgb_16(int hue, int saturation, int lightness, std::uint16_t& red, std::uint16_t& green,
                   std::uint16_t& blue);
void hsl_to_rgb_16(int hue, int saturation, int lightness, int& red, int& green, int& blue);
void hsl_to_rgb_16(int hue, int saturation, int lightness, float& red, float& green, float& blue);

/// As `hsl_to_rgb_16`, but a chroma that does not fit moves the lightness instead.
void hsl_to_rgb_16_keep_chroma(int hue, int saturation, int lightness, std::uint16_t& red, std::uint16_t& green,
                               std::uint16_t& blue);

/// 8-bit RGB of one HSV colour, returned as bytes red, green, blue.
struct rgb8 {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
/// HSV (hue in degrees, any value; saturation and value 0..1) to 8-bit RGB.
rgb8 hsv_to_rgb(float hue, float saturation, float value);
/// The same as one 32-bit value 0x00RRGGBB (the ARGB32 byte order with alpha 0).
std::uint32_t hsv_to_argb(float hue, float saturation, float value);

}  // namespace kv
