/*
 * Builds a complete colour table by running an image that holds every 24-bit colour once through
 * the keying update and copying the output into the table. A pixel's position equals its colour
 * number, so the output rows, read in order, already are the table. The colours must be filled in
 * before the key mask is computed from them, and both must be ready before the update runs. Saving
 * is a separate step that accepts only a table completed this way.
 */
#include "lut_export.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QFileInfo>

#include <kv/core/profiling_timer.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/store/image_threaded_process.h>

#include "keying_kernels.h"
#include "keying_numbers.h"
#include "keying_simd.h"

namespace kv {

namespace {

// 4096 × 4096 is 16,777,216, the same as 256 × 256 × 256, which is what lets pixel number and
// packed colour coincide.
constexpr int side = lut_export_side;
constexpr std::size_t pixels = std::size_t(side) * side;

}  // namespace

unsigned char export_key_mask(int red, int green, int blue, int key_colour, float value_black, float value_white,
                              float value_midrange) {
    // Channels are masked to their low eight bits, so out-of-range values wrap instead of
    // saturating: 256 counts as 0.
    const std::uint32_t px =
        0xFF000000u | (std::uint32_t(red & 255) << 16) | (std::uint32_t(green & 255) << 8) | std::uint32_t(blue & 255);
    // The level table is rebuilt on each call, which suits single colours; compute_export_key_mask
    // builds it once for a whole image.
    return keying::mask_levels(value_black, value_white, value_midrange).table[key_excess_raw(px, key_colour)];
}

void fill_all_colours(keying_engine::image32& image) {
    image_threaded_process<image_simple<1, unsigned char>, 0>(QRect(0, 0, side, side), [&image](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image.scanline(y));
            // The largest colour number, 4095 × 4096 + 4095 = 0xFFFFFF, never carries into the
            // alpha byte. Pixel x = 2, y = 1 gets 4098 = 0x1002: red 0, green 16, blue 2.
            const std::uint32_t first = 0xFF000000u | std::uint32_t(y) * std::uint32_t(side);
            for (int x = 0; x < side; ++x) row[x] = first + std::uint32_t(x);
        }
    });
}

void compute_export_key_mask(const keying_engine::image32& colours, keying_engine::image8& mask, int key_colour,
                             float value_black, float value_white, float value_midrange) {
    const int w = std::min(colours.width(), mask.width()), h = std::min(colours.height(), mask.height());
    if (w <= 0 || h <= 0) return;
    // Built once before the stripes start, then only read by them.
    const keying::mask_levels levels(value_black, value_white, value_midrange);
    const keying_kernel_set& kernels = keying_engine::kernels(cpu_features::instance().avx2);
    image_threaded_process<image_simple<1, unsigned char>, 0>(QRect(0, 0, w, h), [&](QRect r) {
        // A stripe contributes only its rows, each processed at full width w; QRect's bottom is
        // inclusive, hence the <=.
        for (int y = r.top(); y <= r.bottom(); ++y)
            kernels.mask_row(reinterpret_cast<const std::uint32_t*>(colours.scanline(y)), &mask.scanline(y)->v, w,
                             key_colour, levels.table);
    });
}

lut3d build_export_lut(keying_engine& engine, float value_black, float value_white, float value_midrange,
                       const export_update_runner& run) {
    using image8 = keying_engine::image8;
    using image32 = keying_engine::image32;
    using image_argb = keying_engine::image_argb;
    const std::uint64_t bytes = std::uint64_t(pixels) * 4;
    profiling_timer timer("exporting LUT");
    image_argb result(side, side);
    {
        // The inputs go before the packed copy is made: at most the inputs and the result live at once.
        image8 full(side, side);
        // One image stands in for three of the record's inputs, which avoids two further images of
        // this size but requires that the update only read them.
        image8 neutral(side, side);
        image8 key_mask(side, side);
        image32 colours(side, side);
        full.fill(image8::pixel_type(255));
        neutral.fill(image8::pixel_type(keying_engine::correction_image_neutral));
        timer.step("init 0 and 127", int(pixels * 2));
        fill_all_colours(colours);
        timer.step("init LUT", int(bytes));
        compute_export_key_mask(colours, key_mask, engine.chromakey_color, value_black, value_white, value_midrange);
        timer.step("calculate mask", int(bytes));

        // Wraps the pixels of colours without copying them, so colours has to stay alive until the
        // update is done.
        const image_access_argb32 input{reinterpret_cast<pixel_argb*>(colours.scanline(0)), side, side, 0};
        std::unique_ptr<keying_engine::update_images_parameters> record(
            new keying_engine::update_images_parameters{QRect(), &engine, input, full, neutral, key_mask, neutral,
                                                        neutral, result, QRectF(0, 0, side, side), false, 3, false});
        // The runner takes ownership of the record but must finish before returning: the input
        // images die at the end of this block and result is read straight after it.
        run(std::move(record));
    }

    lut3d table(0);
    // The copy below relies on exactly 4096 rows of 4096 pixels, so a null or differently sized
    // result returns the edge 0 table instead.
    if (result.isNull() || result.width() != side || result.height() != side) return table;
    table.values_full = array<std::uint32_t>(lut3d::full_size);
    // Copying row by row keeps the table contiguous whatever the image's row spacing. Output pixel
    // x = 2, y = 1 lands in entry 4098, the number of the colour it was made from.
    for (int y = 0; y < side; ++y)
        std::memcpy(table.values_full.data + std::size_t(y) * side, result.constScanLine(y), std::size_t(side) * 4);
    table.edge_length = 256;
    table.title = "LUT created with Zentavo - Orvessa";
    timer.step("calculate result image", int(bytes));
    return table;
}

bool save_export_lut(const lut3d& table, const QString& path) {
    // The checks come first and short-circuit, so an unusable table never reaches the file system.
    // For "look.v2.kvlut" the name entry is "look.v2".
    return table.has_full_table() && table.edge_length == 256 &&
           table.save_kvlut(path, QFileInfo(path).completeBaseName(), QCoreApplication::applicationName(), QString());
}

}  // namespace kv
