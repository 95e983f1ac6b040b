#pragma once

namespace kv {

// Row kernels of the mask plane packing. Pixels are 4 bytes blue, green, red, alpha. Groups of 16 pixels
// go through SSE2 unpacking (pack) and saturating packing (unpack) without byte shuffles, so any SSE2
// processor runs them; the rest of a row, and rows under 16 pixels, go byte by byte. No rounding is involved.

/// Writes plane1[i] into the red and plane2[i] into the green byte of pixel i of bgra, for i < count; a null
/// plane leaves its byte alone, as it leaves blue and alpha. Any thread, on disjoint rows.
void pack_rg_row(const unsigned char* plane1, const unsigned char* plane2, unsigned char* bgra, int count);

/// Reads the red byte of pixel i of bgra into plane1[i] and the green byte into plane2[i], for i < count.
void unpack_rg_row(const unsigned char* bgra, unsigned char* plane1, unsigned char* plane2, int count);

}  // namespace kv
