#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include <kv/image/lut/lut3d.h>

#include "keying_engine.h"

namespace kv {

/// Side of the export's square images: 4096 × 4096 pixels hold every 24-bit colour once.
inline constexpr int lut_export_side = 4096;

/// The key mask of one colour, by the rule the composite view's mask follows: k the key channel (1 red, 2 green,
/// else blue), a and b the others in RGB order; s = 2k − a − b; d = 255 when s < −1, else 255 − s/2; raw = d +
/// |a − b|/2, at most 255; then the mask level of raw for the black, white and midrange points (0 up to the black
/// point, 255 from the white point, rounded steps between).
unsigned char export_key_mask(int red, int green, int blue, int key_colour, float value_black, float value_white,
                              float value_midrange);

/// Writes the all-colours image: pixel n = y × 4096 + x holds 0xFF000000 | n (blue n & 255, green (n >> 8) &
/// 255, red n >> 16). image must be 4096 × 4096. Striped over the image pool.
void fill_all_colours(keying_engine::image32& image);

/// The key mask of every pixel of colours into mask (the smaller common size) by `export_key_mask`'s rule,
/// through the pipeline's own mask row kernel, striped over the 8-bit pool.
void compute_export_key_mask(const keying_engine::image32& colours, keying_engine::image8& mask, int key_colour,
                             float value_black, float value_white, float value_midrange);

/// Runs one update on a record the engine gets (the window passes its own update, so that its listeners see it).
using export_update_runner = std::function<void(std::unique_ptr<keying_engine::update_images_parameters>)>;

/// The current keying look as a table of edge 256: every colour keyed through the composite view of the
/// engine's controls, key colour and tables (recovery, key desaturation, user LUT) with the export's own key
/// mask, and no brush, polygon, stain, Shrink Mask, mask blur or background. The pipeline run gets a record of
/// its own images with `full_run` false, so the engine's images and state are only read, whatever the size of
/// the working photo. The table holds the packed form only (no float nodes), titled "LUT created with Zentavo -
/// Orvessa". Prints its step report ("exporting LUT") to standard output. GUI thread. Throws std::bad_alloc;
/// returns an unusable table (edge 0) when the result image could not be made or computed.
lut3d build_export_lut(keying_engine& engine, float value_black, float value_white, float value_midrange,
                       const export_update_runner& run);

/// Writes table as a ".kvlut" file at path with the name entry the path's complete base name (up to its last
/// dot), the program name the application's and no author; a file that cannot be written completely leaves
/// nothing new behind. False then.
bool save_export_lut(const lut3d& table, const QString& path);

}  // namespace kv
