#pragma once

namespace kv {

/// Profile into which loading converts images that carry no usable D50 profile: 0 sRGB (the start
/// value), 1 Adobe RGB. Written by the main window on the GUI thread after its settings dialog has
/// closed; read by image loading on the GUI thread.
extern int d50_fallback_profile;

}  // namespace kv
