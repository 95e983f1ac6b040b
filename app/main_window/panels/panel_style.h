#pragma once

#include <kv/pixel.h>

/// Colours of the panels' icon buttons.
namespace panel_style {
inline const kv::pixel_argb icon_highlight = kv::pixel_argb::from_value(0xfff0f0f0u);
inline const kv::pixel_argb icon_colour = kv::pixel_argb::from_value(0xff818885u);
}  // namespace panel_style
