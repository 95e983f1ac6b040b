#pragma once

#include <cstdint>

namespace kv {

/// Per-stripe values of the photo view kernel. Tables are 2^24 entries of 32-bit ARGB words indexed by the
/// colour index (the pixel word with its alpha byte cleared).
struct photo_view_args {
    enum mode_type { display_only = 0, lut_full_strength = 1, lut_blend = 2 };
    const std::uint32_t* icc_profile_lut;
    const std::uint32_t* lut_full;  ///< read only in the two LUT modes
    int mode;
    int weight;  ///< 0 ... 256, the LUT's share in lut_blend mode
};

/// Switches of the three highlights; each false when the record asks for no highlights.
struct highlight_args {
    bool border;
    bool markings;
    bool stain;
};

/// Per-stripe values of the composite kernel.
struct composite_args {
    int key_colour;                        ///< 1 red, 2 green, else blue
    bool white_brush_disables_correction;  ///< the white brush switches recovery and desaturation off
    bool recovery;                         ///< the recovery table applies
    const std::uint16_t* recovery_table;   ///< 256 entries 0 ... 256
    bool desaturation;                     ///< desaturation level not 0
    bool full_desaturation;                ///< level 1024 without the white-brush rule
    float desaturation_fraction;
    const std::uint32_t* desaturation_table;  ///< read only when desaturation is on
    bool user_lut;
    bool user_lut_full_strength;
    float lut_fraction;
    const std::uint32_t* lut_full;  ///< read only when the user LUT is on
};

/// Row kernels of one build of the keying pipeline. Each works on one run of `count` consecutive pixels of a
/// row; photo and output pixels are 32-bit words (bytes blue, green, red, alpha), masks and corrections one
/// byte each. A kernel reads and writes only the `count` pixels it is given; may run on any thread on disjoint
/// rows; throws nothing.
struct keying_kernel_set {
    const char* name;  ///< "sse2" or "avx2"

    /// Mask from the key colour: mask[i] = level_table[raw(photo[i])], raw being the key-excess value 0 ... 255.
    void (*mask_row)(const std::uint32_t* photo, std::uint8_t* mask, int count, int key_colour,
                     const std::uint8_t* level_table);

    /// Applies a correction run to a mask run: m = clamp(m + offset(c), 0, 255), offset 0 for 127, else 2c - 255.
    void (*merge_row)(std::uint8_t* mask, const std::uint8_t* correction, int count);

    /// Photo view: out[i] from photo[i] through the colour tables.
    void (*photo_row)(const std::uint32_t* photo, std::uint32_t* out, int count, const photo_view_args& args);

    /// Mask view: grey pixels of the corrected mask, zero outside [inside_begin, inside_end), with the
    /// highlights; the stain colours alternate with the index from 0, the stripe's first column.
    void (*mask_view_row)(const std::uint8_t* mask, const std::uint8_t* brush, const std::uint8_t* polygon,
                          const std::uint8_t* stain, std::uint32_t* out, int count, int inside_begin, int inside_end,
                          const highlight_args& highlights);

    /// Composite: keyed foreground with spill correction, user LUT and the corrected mask as alpha, the
    /// alpha 0 outside [inside_begin, inside_end).
    void (*composite_row)(const std::uint32_t* photo, const std::uint8_t* mask, const std::uint8_t* brush,
                          std::uint32_t* out, int count, int inside_begin, int inside_end, const composite_args& args);

    /// Marking overlay in place on the output run.
    void (*overlay_row)(std::uint32_t* out, const std::uint8_t* brush, const std::uint8_t* polygon,
                        const std::uint8_t* stain, int count, const highlight_args& highlights);
};

namespace sse2 {
/// The SSE2 build; runs on every x86-64 processor.
const keying_kernel_set& keying_kernels();
}  // namespace sse2

namespace avx2 {
/// The AVX2 build; call only when the processor and the system run AVX2 code.
const keying_kernel_set& keying_kernels();
}  // namespace avx2

}  // namespace kv
