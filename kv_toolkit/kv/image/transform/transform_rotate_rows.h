#pragma once

#include <cstddef>

namespace kv {

/// Inverse mapping of a rotation about the image centre (w / 2, h / 2): target pixel (x, y) shows the
/// source position (c·dx + s·dy + cx, −s·dx + c·dy + cy) with dx = x − cx, dy = y − cy, each product and
/// sum rounded to float on its own. A positive angle turns the picture clockwise on screen.
struct rotate_mapping {
    float c = 1;
    float s = 0;
    float cx = 0;
    float cy = 0;
};

/// Degrees to the radians the rotation works with: the division in float, the product with π in double.
float rotate_radians(float degrees);

/// The mapping for a target (and source) of width × height pixels turned by `radians`.
rotate_mapping make_rotate_mapping(float radians, int width, int height);

/// Rotation row kernels: fill target row `y` (`width` pixels at `dst`) from a source of the same
/// width × height whose rows lie `src_stride` bytes apart. Nearest mode rounds in the vector body and
/// truncates in the tail; the SSE2 body covers columns 0 .. ((w − 1) / 4) · 4 − 1, the AVX2 body
/// ((w − 1) / 8) · 8 − 1. Bilinear 4-byte values round halves to even; 8-bit values round halves away
/// from zero, except in the AVX2 body (halves to even). Positions outside the source take the nearest
/// border pixel. The 8-bit AVX2 kernel reads whole 32-bit words: 3 readable bytes must follow the last
/// source pixel (the slack of `kv::array`). Thread-safe: they read the source and write one target row.
namespace sse2 {
void rotate_row_bpp1(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear);
void rotate_row_bpp3(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear);
void rotate_row_bpp4(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear);
}  // namespace sse2

namespace avx2 {
void rotate_row_bpp1(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear);
void rotate_row_bpp3(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear);
void rotate_row_bpp4(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, unsigned char* dst,
                     int y, const rotate_mapping& m, bool bilinear);
}  // namespace avx2

/// Bilinear sample of a 3-byte image at (x, y), positions outside clamped to the border. Each partial
/// product is rounded on its own (halves up) and each sum limited to 255, so the result can differ by one
/// from a float blend. `out` receives the three bytes.
void bilinear_sample_bpp3(const unsigned char* src, std::ptrdiff_t src_stride, int width, int height, float x, float y,
                          unsigned char* out);

}  // namespace kv
