/*
 * Moves two byte planes into and out of the red and green bytes of four-byte pixels; on those
 * bytes the two functions undo each other. Each takes 16 pixels per step with SSE2, then a scalar
 * loop goes on from the same index for the rest, so both loops must agree on the byte positions.
 * No state outlives a call.
 */
#include "kv/image/transform/transform_pack_rows.h"

#include <cstdint>

#include <emmintrin.h>

namespace kv {

void pack_rg_row(const unsigned char* plane1, const unsigned char* plane2, unsigned char* bgra, int count) {
    if (!plane1 && !plane2) return;
    // Bytes 1 (green) and 2 (red) of each pixel are replaced where a plane is given; the rest is kept.
    const std::uint32_t replaced = (plane1 ? 0x00FF0000u : 0u) | (plane2 ? 0x0000FF00u : 0u);
    // With both planes given, replaced is 0x00FFFF00 and keep is 0xFF0000FF, so the AND below lets
    // only alpha and blue through.
    const __m128i keep = _mm_set1_epi32(int(~replaced));
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        // A null plane is replaced by zeros: its byte stays set in keep, and OR with zero then
        // leaves the old value as it was.
        const __m128i red = plane1 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane1 + i)) : zero;
        const __m128i green = plane2 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane2 + i)) : zero;
        // 16-bit words green | red << 8, then 32-bit words with them in bytes 1 and 2.
        const __m128i gr_lo = _mm_unpacklo_epi8(green, red);
        const __m128i gr_hi = _mm_unpackhi_epi8(green, red);
        // Green 0x12 and red 0x34 form the word 0x3412; widened to 32 bits and shifted by 8 it is
        // 0x00341200, which in memory is green in byte 1 and red in byte 2.
        const __m128i words[4] = {
            _mm_slli_epi32(_mm_unpacklo_epi16(gr_lo, zero), 8),
            _mm_slli_epi32(_mm_unpackhi_epi16(gr_lo, zero), 8),
            _mm_slli_epi32(_mm_unpacklo_epi16(gr_hi, zero), 8),
            _mm_slli_epi32(_mm_unpackhi_epi16(gr_hi, zero), 8),
        };
        for (int k = 0; k < 4; ++k) {
            __m128i* out = reinterpret_cast<__m128i*>(bgra + 4 * (i + 4 * k));
            const __m128i old = _mm_loadu_si128(out);
            _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(old, keep), words[k]));
        }
    }
    for (; i < count; ++i) {
        if (plane1) bgra[4 * i + 2] = plane1[i];
        if (plane2) bgra[4 * i + 1] = plane2[i];
    }
}

// Both planes are written without a test, so unlike in pack_rg_row neither may be null unless
// count is zero or less.
void unpack_rg_row(const unsigned char* bgra, unsigned char* plane1, unsigned char* plane2, int count) {
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i red[4], green[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 4 * (i + 4 * k)));
            // The shift brings red to the bottom of the lane, and the mask drops the alpha that
            // came down with it.
            red[k] = _mm_and_si128(_mm_srli_epi32(px, 16), low_byte);
            green[k] = _mm_and_si128(_mm_srli_epi32(px, 8), low_byte);
        }
        // Values are below 256, so the saturating packs narrow them exactly.
        const __m128i r = _mm_packus_epi16(_mm_packs_epi32(red[0], red[1]), _mm_packs_epi32(red[2], red[3]));
        const __m128i g = _mm_packus_epi16(_mm_packs_epi32(green[0], green[1]), _mm_packs_epi32(green[2], green[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane1 + i), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane2 + i), g);
    }
    for (; i < count; ++i) {
        plane1[i] = bgra[4 * i + 2];
        plane2[i] = bgra[4 * i + 1];
    }
}

}  // namespace kv
