#pragma once

// A recording window for the keying pipeline and a synthetic green-screen photo, shared by the pipeline's
// tests and its benchmark.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QRect>
#include <QRectF>
#include <QSize>

#include "keying_pipeline.h"
#include "pipeline_support.h"
#include "synthetic_photo.h"

namespace pipeline_fixture {

using recording_host = kv_test::recording_host;

using photo_layout = kv_test::block_photo_layout;
using kv_test::layout_of;
using kv_test::paint_photo;

/// Control values that key the synthetic photo: black and white points that separate its backdrop from its
/// subject, everything else as a fresh window has it.
inline keying_settings photo_controls() {
    keying_settings c;
    c.value_black = 0.6f;
    c.value_white = 0.9f;
    return c;
}

/// Gives the pipeline a w × h synthetic photo as loaded and as working photo.
inline void load_photo(keying_pipeline& p, int w, int h, unsigned seed = 1) {
    p.image_input = keying_engine::image_photo(w, h);
    paint_photo(p.image_input, seed);
    p.image_input_rotated = p.image_input;
    p.shrink_rect = QRectF(0, 0, w, h);
}

}  // namespace pipeline_fixture
