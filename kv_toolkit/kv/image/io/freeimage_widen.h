#pragma once

#include <FreeImage.h>

namespace kv {

/// The 24-bit bitmap source (rows bottom-up, as FreeImage's decoders leave them) as a new 32-bit bitmap whose
/// row 0 is the top row, alpha 255, with source's metadata and resolution: what turning it top-down and
/// FreeImage_ConvertTo32Bits make of it, in one pass striped over the image pool's threads instead of two passes
/// on one thread. Null when the bitmap cannot be allocated.
FIBITMAP* widen_to_32_top_down(FIBITMAP* source);

}  // namespace kv
