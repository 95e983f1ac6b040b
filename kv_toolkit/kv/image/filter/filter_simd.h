#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

/// The row and column kernels of one instruction-set build of the image filters, on raw pixel rows.
///
/// Every kernel reads `src` and writes `dst`; row y of an image starts y x pitch bytes after its row 0 (pitches in
/// bytes, so padded FreeImage scan lines work). Regions are inclusive. A row kernel handles the rows y1 ... y2,
/// every column 0 ... width - 1; a column kernel handles the columns x1 ... x2 and the rows y1 ... y2, its windows
/// clamped to the rows 0 ... height - 1 of the whole image. Radii are 1 or more. 8-bit kernels take one byte per
/// pixel, argb kernels four (blue, green, red, alpha). Which pixels a kernel rounds to nearest and which it
/// truncates depends on the build and on the region, exactly as the filters' rules say, so callers pass the real
/// stripe. The kernels may be called from any thread on disjoint destination regions; they throw nothing.
struct filter_kernel_set {
    using rows_fn = void (*)(const std::uint8_t* src, std::ptrdiff_t src_pitch, std::uint8_t* dst,
                             std::ptrdiff_t dst_pitch, int width, int y1, int y2, int radius);
    using columns_fn = void (*)(const std::uint8_t* src, std::ptrdiff_t src_pitch, std::uint8_t* dst,
                                std::ptrdiff_t dst_pitch, int height, int x1, int x2, int y1, int y2, int radius);

    const char* name;  ///< "sse2" or "avx2"
    rows_fn blur_box_u8_rows;
    columns_fn blur_box_u8_columns;
    rows_fn blur_box_argb_rows;
    columns_fn blur_box_argb_columns;
    rows_fn blur_transparent_u8_rows;
    columns_fn blur_transparent_u8_columns;
    rows_fn blur_transparent_argb_rows;
    columns_fn blur_transparent_argb_columns;
    /// Writes the flag rows (255 where the row window holds no 0, else 0) from the mask.
    rows_fn shrink_u8_rows;
    /// Reads the flag rows and sets mask bytes to 0 where the column window of flags holds a 0.
    columns_fn shrink_u8_columns;
    /// The shadow's strength step over one stripe of n consecutive bytes, in place; first is the index of the
    /// stripe's first byte in its buffer, from which the AVX2 build counts its 32-byte blocks.
    void (*shadow_strength)(std::uint8_t* shadow, std::size_t n, float strength, std::size_t first);
    /// The shadow's apply step over one stripe of n consecutive 4-byte pixels and their n shadow bytes; first is the
    /// index of the stripe's first pixel in the image's buffer, from which the AVX2 build counts its 32-byte blocks.
    void (*shadow_apply)(std::uint8_t* pixels, const std::uint8_t* shadow, std::size_t n, std::size_t first);
};

namespace sse2 {
/// The SSE2 build; runs on every x86-64 processor.
const filter_kernel_set& filter_kernels();
}  // namespace sse2

namespace avx2 {
/// The AVX2 build; call only when the processor and the system run AVX2 code.
const filter_kernel_set& filter_kernels();
}  // namespace avx2

}  // namespace kv
