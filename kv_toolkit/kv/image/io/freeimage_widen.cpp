/*
 * Copies a 24-bit bitmap into a new 32-bit one, turning the row order over and adding opaque alpha
 * on the way, with the rows shared out in stripes.
 */
#include "kv/image/io/freeimage_widen.h"

#include <cstring>

#include <QRect>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_threaded_process.h>

namespace kv {

FIBITMAP* widen_to_32_top_down(FIBITMAP* source) {
    const int w = int(FreeImage_GetWidth(source)), h = int(FreeImage_GetHeight(source));
    FIBITMAP* wide = FreeImage_Allocate(w, h, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!wide) return nullptr;
    FreeImage_CloneMetadata(wide, source);
    // The rectangle stands for rows only, so the lambda covers the full width itself. Each stripe
    // writes just its own rows of wide, so no lock is needed.
    image_threaded_process<0>(QRect(0, 0, 1, h), [source, wide, w, h](QRect stripe) {
        for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
            // Mirrors the row: with h = 4, output row 0 reads source row 3.
            const BYTE* in = FreeImage_GetScanLine(source, h - 1 - y);
            BYTE* out = FreeImage_GetScanLine(wide, y);
            for (int x = 0; x < w; ++x, in += 3, out += 4) {
                // Blue, green, red as decoded, then an opaque alpha: a 32-bit word per pixel.
                const std::uint32_t v =
                    std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) | 0xFF000000u;
                std::memcpy(out, &v, 4);
            }
        }
    });
    return wide;
}

}  // namespace kv
