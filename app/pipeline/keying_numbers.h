#pragma once

// The scalar values the keying kernels derive from the controls once per stripe, with their exact rounding.

#include <cmath>
#include <cstdint>
#include <limits>

#include "keying_settings.h"

namespace keying {

/// v truncated toward zero, saturated to the int range; NaN gives 0. Coordinates and levels from outside
/// (brush files, the remote peer, option files) may be NaN or huge: no conversion is left undefined.
inline int saturate_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

/// Nearest integer of v with ties to even (the default rounding mode), saturated as above.
inline int round_even_int(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483520.0f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
    return int(std::nearbyint(v));
}

/// Level of a dial 0 ... 100 % (slider value v, 1000 × percent): (float)(v / 1000.0) / 100 × 1024, truncated;
/// 100 % gives 1024.
inline int dial_level(int v) { return saturate_int(float(float(v / 1000.0) / 100.0f) * 1024.0f); }

/// The LUT's share in the photo view's blend: (float)(v / 1000.0) × 256 / 100, rounded half away from zero.
inline int dial_weight(int v) {
    const float w = float(float(v / 1000.0) * 256.0f) / 100.0f;
    return saturate_int(std::round(w));
}

/// The mask's value for each raw key-excess value 0 ... 255, from the black, white and midrange points.
struct mask_levels {
    int black;
    int white;
    int midrange;
    float lower_factor;
    float upper_factor;
    unsigned char table[256];

    // a - b as a float; exact for the usual levels, and no int overflow for saturated ones.
    static float diff(int a, int b) { return float(double(a) - double(b)); }

    mask_levels(float value_black, float value_white, float value_midrange) {
        black = saturate_int(value_black * 255.0f);
        white = saturate_int(255.0f * value_white);
        midrange = saturate_int(diff(white, black) * value_midrange + float(black));
        lower_factor = midrange == black ? 127.0f : 127.0f / diff(midrange, black);
        upper_factor = white == midrange ? 128.0f : 128.0f / diff(white, midrange);
        for (int raw = 0; raw < 256; ++raw) {
            long long v;
            if (midrange <= raw && raw < white)
                v = (long long)round_even_int(diff(raw, midrange) * upper_factor) + 128;
            else if (black < raw && raw < midrange)
                v = round_even_int(diff(raw, black) * lower_factor);
            else if (raw >= white)
                v = 255;
            else
                v = 0;
            table[raw] = (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
};

/// Recovery exponent of the "Recover Colors" slider value: r = (float)(v / 1000.0) / 10, e = r², e², × 10,
/// capped at 10.
inline float recovery_exponent(int v) {
    const float r = float(v / 1000.0) / 10.0f;
    float e = r * r;
    e = e * e;
    e = e * 10.0f;
    return e > 10.0f ? 10.0f : e;
}

/// The composite kernel's per-stripe values.
struct composite_values {
    bool recovery;
    std::uint16_t recovery_table[256];
    int desaturation_level;
    float desaturation_fraction;
    float lut_fraction;

    explicit composite_values(const keying_settings& c) {
        const float e = recovery_exponent(c.chroma_factor);
        recovery = e != 0.0f;
        // One call of a callable holding e per entry.
        const auto entry = [e](int i) {
            const float base = float(255 - i) / 255.0f;
            const float p = float(std::pow(double(base), double(e)));
            const int t = saturate_int(p * 256.0f);
            return std::uint16_t(t < 0 ? 0 : (t > 256 ? 256 : t));
        };
        for (int i = 0; i < 256; ++i) recovery_table[i] = entry(i);
        desaturation_level = dial_level(c.desaturate_key);
        desaturation_fraction = float(c.desaturate_key / 1000.0) / 100.0f;
        lut_fraction = float(c.dial_lut / 1000.0) / 100.0f;
    }
};

}  // namespace keying
