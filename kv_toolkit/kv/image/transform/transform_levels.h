#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

/// Black and white point of a brightness histogram (bins of R + G + B, `bins` of them, the top bin
/// T = bins - 1 holding every brighter sum) for a count threshold n: black is (i - 1) / 3 for the first
/// index i from 0 up whose running sum exceeds n (0 for i = 0, top_value when none does); white is
/// (i + 1) / 3 for the first index i from T down whose running sum exceeds n (top_value for i = T, 0
/// when none does). top_value is the float nearest T / 3.
struct black_white_points {
    float black = 0.0f;
    float white = 0.0f;
};
black_white_points find_black_white(const int* histogram, int bins, int n, float top_value);

/// Stretch kernels: every colour byte (bytes 0 to 2 of every 4) or colour word (words 0 to 2 of every
/// 4) v from begin up to end becomes (v - black) × factor truncated toward zero and clamped to 0 .. full,
/// the clamp taken in float first so that no product beyond the int range wraps; NaN gives 0, and an
/// infinite factor (black equal to white) gives 0. Alpha is not touched.
void stretch_block_bpp4(unsigned char* begin, unsigned char* end, float black, float factor);
void stretch_block_bpp8(unsigned char* begin, unsigned char* end, float black, float factor);

/// One channel value of the stretch kernels.
int stretch_value(float v, float black, float factor, float full);

}  // namespace kv
