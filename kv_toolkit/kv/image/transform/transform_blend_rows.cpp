/*
 * Blends a row of four-byte pixels in integer arithmetic, each pixel on its own.
 */
#include "kv/image/transform/transform_blend_rows.h"

namespace kv {

void blend_alpha_row(const unsigned char* a, const unsigned char* b, unsigned char* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, a += 4, b += 4, out += 4) {
        const unsigned ba = b[3], aa = a[3];
        const unsigned keep = 255 - ba;
        // Read everything first: out may alias a or b.
        const unsigned blue = divide_by_255(a[0] * keep + b[0] * ba);
        const unsigned green = divide_by_255(a[1] * keep + b[1] * ba);
        const unsigned red = divide_by_255(a[2] * keep + b[2] * ba);
        // With ba = 0 this gives back aa, and with either alpha at 255 it gives 255. For aa = ba =
        // 128, 127 × 127 / 255 is 63, so the result is 192.
        const unsigned alpha = 255 - divide_by_255((255 - aa) * keep);
        out[2] = static_cast<unsigned char>(red);
        out[1] = static_cast<unsigned char>(green);
        out[0] = static_cast<unsigned char>(blue);
        out[3] = static_cast<unsigned char>(alpha);
    }
}

}  // namespace kv
