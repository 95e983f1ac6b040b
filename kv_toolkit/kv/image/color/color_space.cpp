/*
 * Converts single pixels between RGB and HSV in floating point, and between RGB and HSL in
 * integers on a 0..100000 scale. The public overloads are thin wrappers that choose the channel
 * type and depth for shared helpers. HSL to RGB runs in three steps whose order matters: chroma
 * and lightness are first made to fit each other, then hsl_channels builds the three channels,
 * then scale maps them to 8 or 16 bits. hsl_channels does not clamp, so a new caller must do the
 * fitting first.
 */
#include "kv/image/color/color_space.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kv {

namespace {

// The hue comes back in double precision: truncating it to whole degrees must see 299.99999 for
// magenta, which as a float would already be 300.
void hsv_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double& hue, float& saturation, float& value) {
    const float r = float(red / 255.0);
    const float g = float(green / 255.0);
    const float b = float(blue / 255.0);
    float offset;
    float numerator;
    float largest;
    // The offsets are fractions of a full turn. In the cases where the hue falls as the numerator
    // grows, the offset is negative and fabs below flips the sign: r = 0.5, g = 1, b = 0 gives
    // |0.5 / 6 - 1/3| = 0.25, so 90 degrees.
    if (b > g && b > r) {
        offset = 0.6666666f;
        numerator = r - g;
        largest = b;
    } else if (b > g) {
        offset = -1.0f;
        numerator = b - g;
        largest = r;
    } else if (g > r) {
        offset = -0.33333334f;
        numerator = r - b;
        largest = g;
    } else {
        offset = 0.0f;
        numerator = g - b;
        largest = r;
    }
    const float chroma = largest - std::min(r, std::min(g, b));
    // The 1e-20 only counts when the divisor would be zero. Grey has numerator 0 and offset 0 and
    // so gets hue 0, and black gets saturation 0. The smallest other chroma, 1/255, is far too
    // large to be changed by it.
    hue = std::fabs(numerator / (6.0f * chroma + 1e-20f) + offset) * 360.0;
    saturation = chroma / (1e-20f + largest);
    value = largest;
}

template <class T>
void hsl_of(T red, T green, T blue, std::int64_t full, int& hue, int& saturation, int& lightness) {
    // 64 bits are needed because a 16-bit channel times 100000 reaches 6553500000.
    const std::int64_t r = red, g = green, b = blue;
    const std::int64_t mx = std::max(r, std::max(g, b));
    const std::int64_t mn = std::min(r, std::min(g, b));
    const std::int64_t chroma = mx - mn;
    std::int64_t h = 0;
    // Grey has no hue; it keeps 0 and skips the division by chroma.
    if (chroma != 0) {
        if (r < b && g <= b)
            h = (r - g) * 60000 / chroma + 240000;
        else if ((r < b && g > b) || (r >= b && r < g))
            h = (b - r) * 60000 / chroma + 120000;
        else if (g > b)
            h = (g - b) * 60000 / chroma;
        else
            h = (g - b) * 60000 / chroma + 360000;
    }
    // The last case yields exactly 360000 when red is largest and green equals blue, and also when
    // the quotient truncates to 0, as for 16-bit (65535, 0, 1). Both wrap to 0.
    if (h >= 360000) h = 0;
    hue = int(h);
    saturation = int(chroma * 100000 / full);
    // Pure 8-bit red has largest 255 and smallest 0: 255 * 100000 / 510 = 50000.
    lightness = int((mx + mn) * 100000 / (2 * full));
}

int clamp_fixed(int v) { return std::min(std::max(v, 0), 100000); }

// Channels of a fixed-point HSL colour on the 0..100000 scale, in the order red, green, blue.
void hsl_channels(int hue, std::int64_t s, std::int64_t l, std::int64_t out[3]) {
    // The channels spread evenly around the lightness. They stay within 0..100000 only if s + 2 *
    // |l - 50000| is at most 100000, which the callers ensure.
    const std::int64_t half = s / 2;
    std::int64_t f = std::int64_t(hue) % 360000;
    // The remainder keeps the sign of the hue, so -60000 becomes 300000 here.
    if (f < 0) f += 360000;
    const std::int64_t mx = l + half;
    const std::int64_t mn = l - half;
    const std::int64_t sextant = f / 60000;
    const std::int64_t p = f % 60000;
    // The middle channel rises from mn to mx in even sextants and falls in odd ones. For hue
    // 90000, s 100000 and l 50000, the sextant is 1 and p is 30000, so mid is 50000 and the result
    // is (50000, 100000, 0).
    const std::int64_t mid = (sextant & 1) ? (p * mn + (60000 - p) * mx) / 60000 : ((60000 - p) * mn + p * mx) / 60000;
    std::int64_t r, g, b;
    // A hue exactly on a boundary may take the lower branch although sextant already counts the
    // next one: mid then equals mx or mn, and both branches give the same channels.
    if (f <= 60000) {
        r = mx, g = mid, b = mn;
    } else if (f <= 120000) {
        r = mid, g = mx, b = mn;
    } else if (f <= 180000) {
        r = mn, g = mx, b = mid;
    } else if (f <= 240000) {
        r = mn, g = mid, b = mx;
    } else if (f <= 300000) {
        r = mid, g = mn, b = mx;
    } else {
        r = mx, g = mn, b = mid;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

// Chroma that fits the lightness: the lightness stays, the chroma shrinks.
void fit_chroma(int saturation, int lightness, std::int64_t& s, std::int64_t& l) {
    // Clamping comes first so that the distance below is at most 50000 and the reduced chroma
    // cannot become negative. For saturation 100000 and lightness 75000 the chroma drops to 50000,
    // giving channels between 50000 and 100000.
    s = clamp_fixed(saturation);
    l = clamp_fixed(lightness);
    const std::int64_t distance = std::llabs(l - 50000);
    if (s + 2 * distance > 100000) s = 100000 - 2 * distance;
}

// The range 0..100000 cut into `steps` equal steps; 100000 itself gives the top step.
std::int64_t scale(std::int64_t v, std::int64_t steps) { return std::min(v * steps / 100000, steps - 1); }

template <class T>
void hsl_8(int hue, int saturation, int lightness, T& red, T& green, T& blue) {
    std::int64_t s, l, c[3];
    fit_chroma(saturation, lightness, s, l);
    hsl_channels(hue, s, l, c);
    // 50000 maps to 128, and 100000 would map to 256 but is held at 255.
    red = T(scale(c[0], 256));
    green = T(scale(c[1], 256));
    blue = T(scale(c[2], 256));
}

template <class T>
void hsl_16(int hue, int saturation, int lightness, T& red, T& green, T& blue) {
    std::int64_t s, l, c[3];
    fit_chroma(saturation, lightness, s, l);
    hsl_channels(hue, s, l, c);
    red = T(scale(c[0], 65536));
    green = T(scale(c[1], 65536));
    blue = T(scale(c[2], 65536));
}

// Rounds to the nearest whole number, with halves going up: 127.5 becomes 128.
std::uint8_t round_channel(float v) {
    // Inputs outside 0..1 would leave the byte range; keep them inside instead of wrapping.
    v = std::min(std::max(v, 0.0f), 255.0f);
    return std::uint8_t(std::lround(v));
}

}  // namespace

void rgb_to_hsv(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int& hue, int& saturation, int& value) {
    double h;
    float s, v;
    hsv_of(red, green, blue, h, s, v);
    // All three results are truncated, not rounded: a grey of 127 has value 0.498 and reads 49.
    hue = int(h);
    saturation = int(s * 100.0f);
    value = int(v * 100.0f);
}

void rgb_to_hsv(std::uint8_t red, std::uint8_t green, std::uint8_t blue, float& hue, float& saturation, float& value) {
    double h;
    hsv_of(red, green, blue, h, saturation, value);
    // Narrowing rounds magenta up to 300 here, while the integer form returns 299.
    hue = float(h);
}

void rgb_to_hsl(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int& hue, int& saturation, int& lightness) {
    hsl_of(red, green, blue, 255, hue, saturation, lightness);
}

void rgb_to_hsl(std::uint16_t red, std::uint16_t green, std::uint16_t blue, int& hue, int& saturation, int& lightness) {
    hsl_of(red, green, blue, 65535, hue, saturation, lightness);
}

void hsl_to_rgb_8(int hue, int saturation, int lightness, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    hsl_8(hue, saturation, lightness, red, green, blue);
}

void hsl_to_rgb_8(int hue, int saturation, int lightness, int& red, int& green, int& blue) {
    hsl_8(hue, saturation, lightness, red, green, blue);
}

void hsl_to_rgb_16(int hue, int saturation, int lightness, std::uint16_t& red, std::uint16_t& green,
                   std::uint16_t& blue) {
    hsl_16(hue, saturation, lightness, red, green, blue);
}

void hsl_to_rgb_16(int hue, int saturation, int lightness, int& red, int& green, int& blue) {
    hsl_16(hue, saturation, lightness, red, green, blue);
}

void hsl_to_rgb_16(int hue, int saturation, int lightness, float& red, float& green, float& blue) {
    hsl_16(hue, saturation, lightness, red, green, blue);
}

void hsl_to_rgb_16_keep_chroma(int hue, int saturation, int lightness, std::uint16_t& red, std::uint16_t& green,
                               std::uint16_t& blue) {
    std::int64_t s = clamp_fixed(saturation);
    std::int64_t l = clamp_fixed(lightness);
    if (s + 2 * std::llabs(l - 50000) > 100000) {
        // The chroma stays; the lightness moves to the nearest one that can hold it.
        l = l <= 50000 ? s / 2 : 100000 - s / 2;
        // An odd chroma loses half a unit in s / 2 and can miss the limit by one. With s = 50001
        // the lightness becomes 25000 or 75000, the sum is 100001, and s drops to 50000.
        const std::int64_t distance = std::llabs(l - 50000);
        if (s + 2 * distance > 100000) s = 100000 - 2 * distance;
    }
    std::int64_t c[3];
    hsl_channels(hue, s, l, c);
    red = std::uint16_t(scale(c[0], 65536));
    green = std::uint16_t(scale(c[1], 65536));
    blue = std::uint16_t(scale(c[2], 65536));
}

rgb8 hsv_to_rgb(float hue, float saturation, float value) {
    const float c = value * 255.0f;
    // Grey ignores the hue and truncates, whereas coloured results are rounded: value 0.5 gives
    // 127 here but a largest channel of 128 below.
    if (saturation <= 0.0f) {
        const float grey = std::min(std::max(c, 0.0f), 255.0f);
        const std::uint8_t g = std::uint8_t(int(grey));
        return {g, g, g};
    }
    float h = std::isfinite(hue) ? hue : 0.0f;
    // -30 becomes 330. A result of exactly 360, as for -360, is brought back to 0 by the next
    // fmod, which also wraps large positive hues.
    if (h < 0.0f) h = std::fmod(h, 360.0f) + 360.0f;
    const float d = std::fmod(h, 360.0f);
    const float e = std::fmod(d, 60.0f);
    const int sextant = int(d / 60.0f);
    // The smallest channel is p, the largest c. In between, t rises and q falls with e, the
    // position inside the sextant. Hue 90 at full saturation and value has e = 30 and q = 127.5,
    // giving (128, 255, 0).
    const float p = (255.0f - saturation * 255.0f) * c / 255.0f;
    float r, g, b;
    switch (sextant) {
        case 0: {
            const float t = (255.0f - saturation * 255.0f * (60.0f - e) / 60.0f) * c / 255.0f;
            r = c, g = t, b = p;
            break;
        }
        case 1: {
            const float q = (255.0f - saturation * 255.0f * e / 60.0f) * c / 255.0f;
            r = q, g = c, b = p;
            break;
        }
        case 2: {
            const float t = (255.0f - saturation * 255.0f * (60.0f - e) / 60.0f) * c / 255.0f;
            r = p, g = c, b = t;
            break;
        }
        case 3: {
            const float q = (255.0f - saturation * 255.0f * e / 60.0f) * c / 255.0f;
            r = p, g = q, b = c;
            break;
        }
        case 4: {
            const float t = (255.0f - saturation * 255.0f * (60.0f - e) / 60.0f) * c / 255.0f;
            r = t, g = p, b = c;
            break;
        }
        // Sextant 5, since d is below 360.
        default: {
            const float q = (255.0f - saturation * 255.0f * e / 60.0f) * c / 255.0f;
            r = c, g = p, b = q;
            break;
        }
    }
    return {round_channel(r), round_channel(g), round_channel(b)};
}

std::uint32_t hsv_to_argb(float hue, float saturation, float value) {
    const rgb8 c = hsv_to_rgb(hue, saturation, value);
    return std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

}  // namespace kv
