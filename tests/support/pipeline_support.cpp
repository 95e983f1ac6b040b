/*
 * Prepares a keying_engine's images from plain pixel data, with no file involved. set_photo fills
 * the working photo, and size_images reads that photo's size to make the correction images, mask
 * and output anew, so set_photo has to run first.
 */
#include "pipeline_support.h"

#include <cstring>

#include <kv/core/global_flags.h>

namespace kv_test {

void set_photo(keying_engine& engine, int width, int height, const std::vector<std::uint32_t>& pixels) {
    // pixels must hold at least width * height values, or the row copies read past its end.
    keying_engine::image_photo photo(width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(photo.scanline(y), pixels.data() + std::size_t(y) * std::size_t(width), std::size_t(width) * 4);
    engine.image_input_rotated = photo;
    engine.image_input = photo;
}

void size_images(keying_engine& engine) {
    const int w = engine.image_input_rotated.width(), h = engine.image_input_rotated.height();
    for (keying_engine::image8* c : {&engine.image_brush, &engine.image_polygon_mask, &engine.image_stain_mask}) {
        *c = keying_engine::image8(w, h);
        c->fill(keying_engine::correction_image_neutral);
    }
    engine.image_mask_optimized = keying_engine::image8(w, h);
    engine.image_mask_optimized.fill(0);
    engine.image_output = keying_engine::image_argb(w, h);
    engine.image_output.fill(kv::pixel_argb::from_value(0));
}

}  // namespace kv_test
