#pragma once

#include <cstdint>

namespace kv {

// Row kernels of the fill member. The 1- and 4-byte kernels store single pixels up to the first 16-byte
// boundary, then whole 16-byte blocks with non-temporal stores, then single pixels to the row's last
// pixel; nothing is stored outside the count pixels from row. The caller issues `fill_rows_done` before
// the written rows are read by another thread. A row whose start is not a multiple of the pixel size off
// a 16-byte boundary is written pixel by pixel.

/// Sets count bytes from row to value.
void fill_row_bpp1(unsigned char* row, int count, unsigned char value);
/// Sets count 3-byte pixels from row to the bytes value[0], value[1], value[2]; plain byte stores.
void fill_row_bpp3(unsigned char* row, int count, const unsigned char* value);
/// Sets count 4-byte pixels from row to the little-endian word value.
void fill_row_bpp4(unsigned char* row, int count, std::uint32_t value);
/// Orders the non-temporal stores of the kernels above before anything that follows (a store fence).
void fill_rows_done();

}  // namespace kv
