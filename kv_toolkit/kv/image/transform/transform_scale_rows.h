#pragma once

#include <cstddef>
#include <vector>

namespace kv {

/// Sample table of one axis of the bilinear enlarging path: for target index i the two source indices
/// `first[i]` and `second[i]` (the next one, or the same at the last source index) and the weight of the
/// second, 0 .. 255 against a full weight of 256.
struct enlarge_axis {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<int> weight;
};

/// The 8-bit mapping in 1/1024 source pixel: k = S·1024 / T (double, then float), X = T / S + trunc(i·k) − 480,
/// at least 0; index X >> 10, weight (X mod 1024) >> 2. Indices past the source (targets more than about 480
/// times the source) are held at its last index. `source_size` and `target_size` at least 1.
enlarge_axis make_enlarge_axis_fixed1024(int source_size, int target_size);

/// The 4-byte mapping: r = S / T in float, s = i·r, index trunc(s), weight trunc((s − index) · 256).
enlarge_axis make_enlarge_axis_ratio(int source_size, int target_size);

/// One target row of the enlarging path from source rows `upper` and `lower` (the vertical neighbours,
/// `lower` weighted `fy`): the vertical blend first, then the horizontal one, each truncating (>> 8).
/// `bpp` is 1 or 4; every byte of a pixel is blended alike. `dst` takes columns.first.size() pixels.
void enlarge_row(const unsigned char* upper, const unsigned char* lower, int fy, const enlarge_axis& columns, int bpp,
                 unsigned char* dst);

/// The exact area average of a line of S values into T values (S >= T): every source value carries T units of
/// coverage, every target value collects S units; sums in float, each target rounded half away from zero from
/// T / S · sum. One step per target value, in the order the sums are formed.
struct area_schedule {
    struct step {
        int carry_index;     // source value whose rest opens the sum, or -1 for a sum starting at 0
        float carry_weight;  // its share
        int full_begin;      // source values counted whole: [full_begin, full_end)
        int full_end;
        int part_index;  // source value whose first share closes the sum, or -1
        float part_weight;
    };
    int source_size = 0;
    int target_size = 0;
    float ratio = 0;  // T / S
    std::vector<step> steps;
};

/// The schedule for S source values into T target values; S >= T >= 1.
area_schedule make_area_schedule(int source_size, int target_size);

/// Horizontal pass: `src` holds S pixels of `bpp` bytes side by side, `dst` receives T pixels.
void area_reduce_row(const unsigned char* src, int bpp, const area_schedule& schedule, unsigned char* dst);

/// Vertical pass over a band of `bytes` bytes of every row: source rows at src + j·src_stride (j < S), target
/// rows at dst + k·dst_stride (k < T). Each byte is averaged down its own column.
void area_reduce_columns(const unsigned char* src, std::ptrdiff_t src_stride, int bytes, const area_schedule& schedule,
                         unsigned char* dst, std::ptrdiff_t dst_stride);

/// Nearest-neighbour source index per target index for the fast resize: trunc(i · (S / T)) with the ratio
/// and product in float (truncating), trunc(i · (S / T) + 0.5) with the 0.5 added in double (rounding), or
/// (i · ((S · 1024) / T) + 1536) >> 10 in integers (fixed point, one and a half source pixels ahead); each
/// limited to 0 .. S − 1. `source_size` and `target_size` at least 1.
std::vector<int> fast_axis_truncating(int source_size, int target_size);
std::vector<int> fast_axis_rounding(int source_size, int target_size);
std::vector<int> fast_axis_fixed1536(int source_size, int target_size);

/// Copies source pixels `columns[i]` of one row to target pixel i, for i < count; `bpp` 1, 3 or 4.
void pick_row(const unsigned char* src_row, const int* columns, int count, int bpp, unsigned char* dst);

/// Source index trunc(i · s + o) of the scaled and translated copy (float product, then float sum), or -1
/// when the sum is not a number, below -1 or past `size` - 1 (sums in (-1, 0) sample index 0).
int translated_index(int i, float s, int offset, int size);

/// One row of the scaled and translated copy: target pixel x becomes source pixel translated_index(x, s, ox,
/// src_width) where that lies inside, and is left alone elsewhere.
void translated_row(const unsigned char* src_row, int src_width, int bpp, float s, int ox, unsigned char* dst,
                    int width);

/// One row of a crop: target pixel x shows source pixel x0 + x when that lies in 0 .. src_width − 1 (and the
/// row exists: `src_row` not null), else `fill` (bpp bytes).
void crop_row(const unsigned char* src_row, int src_width, int x0, int bpp, const unsigned char* fill,
              unsigned char* dst, int width);

}  // namespace kv
