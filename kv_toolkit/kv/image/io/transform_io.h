#pragma once

#include <QString>

namespace kv {

/// The tone every camera RAW photo gets on loading: gamma 1 / 2.2 in single precision (0.45454544, one
/// step below the float nearest 1 / 2.2), then a black and white stretch of 0.1 %.
constexpr float raw_tone_gamma = 0.45454544f;
constexpr float raw_tone_stretch_percent = 0.1f;

/// The orientation code for the metadata tool's text of the "Orientation" tag: the first of "Rotate 180"
/// (3), "Mirror vertical" (4), "Mirror horizontal and rotate 270 CW" (5), "Rotate 270 CW" (6), "Mirror
/// horizontal and rotate 90 CW" (7), "Rotate 90 CW" (8), "Mirror horizontal" (2) that the text contains
/// (case-sensitive); 0 when none does.
int orientation_code_from_text(const QString& text);

}  // namespace kv
