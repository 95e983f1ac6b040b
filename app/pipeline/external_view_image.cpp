/*
 * Recolours an image by looking up the low 24 bits of each pixel in a table and keeping the
 * pixel's own alpha byte. The conversion settles the target's size and format and takes raw row
 * pointers on the calling thread. The pool then runs the row function over separate rows, so no
 * two stripes write the same memory.
 */
#include "external_view_image.h"

#include <kv/image/store/image_threaded_process.h>

namespace kv {

void external_view_row(const std::uint32_t* in, std::uint32_t* out, int n, const std::uint32_t* table) {
    constexpr std::uint32_t alpha = 0xFF000000u, colour = 0x00FFFFFFu;
    int x = 0;
    // Four loads, four lookups, then four stores: the lookups of a group overlap in the memory system.
    for (; x + 4 <= n; x += 4) {
        const std::uint32_t s0 = in[x], s1 = in[x + 1], s2 = in[x + 2], s3 = in[x + 3];
        // The mask keeps the index below 2^24, and the top byte of the entry is dropped: pixel
        // 0x80102030 with entry 0xFF112233 becomes 0x80112233.
        const std::uint32_t t0 = table[s0 & colour], t1 = table[s1 & colour];
        const std::uint32_t t2 = table[s2 & colour], t3 = table[s3 & colour];
        out[x] = (s0 & alpha) | (t0 & colour);
        out[x + 1] = (s1 & alpha) | (t1 & colour);
        out[x + 2] = (s2 & alpha) | (t2 & colour);
        out[x + 3] = (s3 & alpha) | (t3 & colour);
    }
    for (; x < n; ++x) {
        const std::uint32_t s = in[x];
        out[x] = (s & alpha) | (table[s & colour] & colour);
    }
}

bool convert_external_view_image(const image_unified<image_crossbreed>& source, image_unified<image_crossbreed>& target,
                                 const std::uint32_t* table, std::size_t entries, bool all_workers) {
    if (!table || entries < external_table_entries) return false;
    if (source.isNull()) {
        target = image_unified<image_crossbreed>();
        return false;
    }
    const int w = source.width(), h = source.height();
    // A target that already fits is written again as it is, which spares an allocation at each
    // conversion of the same size.
    if (target.isNull() || target.width() != w || target.height() != h || target.format() != QImage::Format_ARGB32) {
        // Emptied first, so the target lets go of its old pixels before the new ones are
        // allocated.
        target = image_unified<image_crossbreed>();
        target = image_unified<image_crossbreed>(w, h);
        if (target.isNull()) return false;
    }
    // Detached here, on the calling thread: the stripes then only write through plain pointers.
    unsigned char* const out_bits = target.bits();
    const unsigned char* const in_bits = source.constBits();
    const std::size_t out_stride = std::size_t(target.bytesPerLine());
    const std::size_t in_stride = std::size_t(source.bytesPerLine());
    const std::function<void(QRect)> rows = [=](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            external_view_row(reinterpret_cast<const std::uint32_t*>(in_bits + std::size_t(y) * in_stride),
                              reinterpret_cast<std::uint32_t*>(out_bits + std::size_t(y) * out_stride), w, table);
    };
    const QRect whole(0, 0, w, h);
    if (all_workers)
        image_threaded_process<0>(whole, rows);
    else
        image_threaded_process<1>(whole, rows);
    return true;
}

}  // namespace kv
