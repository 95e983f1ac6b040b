#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::fast_png {

/// The PNG Paeth residuals of one row of n bytes (pixels of bpp bytes; 1, 3 or 4) into out[0, n); prev is
/// the row above, all zeros for the first row. With swap_red_blue (bpp 4) the pixels are read in blue,
/// green, red, alpha order and the residuals written in red, green, blue, alpha order: the prediction works
/// on each channel alone, so reordering the residuals equals filtering reordered rows.
void paeth_row(const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out, std::size_t n, unsigned bpp,
               bool swap_red_blue);

}  // namespace kv::fast_png
