#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

/// The 8-bit gamma table: entry i = roundf(p × 255) with p = (i / 255)^g, the division and product in
/// single precision and the power in double precision rounded to single.
std::array<unsigned char, 256> gamma_table_8bit(float g);

/// The 16-bit gamma table: entry i = (i / 65535)^g × 65535 in double precision, rounded half away from
/// zero.
std::vector<int> gamma_table_16bit(float g);

/// Block kernels of the gamma member: map the bytes (1-byte pixels), the bytes 0 to 2 of every 4 (4-byte
/// pixels) or the words 0 to 2 of every 4 (8-byte pixels) from begin up to end through the table.
/// end - begin is a whole number of pixels.
void gamma_block_bpp1(unsigned char* begin, unsigned char* end, const unsigned char* table);
void gamma_block_bpp4(unsigned char* begin, unsigned char* end, const unsigned char* table);
void gamma_block_bpp8(unsigned char* begin, unsigned char* end, const int* table);

}  // namespace kv
