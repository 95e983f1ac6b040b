#pragma once

#include <lcms2.h>

#include <QString>

/// Little CMS sampler of the LUT export's AToB0 CLUT. cargo is the exporter's context (the LUT
/// and its sRGB-to-XYZ transform): interpolates the LUT at the grid point In (red, green, blue),
/// reads the result as 16-bit sRGB and writes it to Out in the 16-bit XYZ encoding. Returns TRUE.
int sample_kv_lut_rgba_variable(const cmsUInt16Number In[], cmsUInt16Number Out[], void* cargo);

namespace kv {

/// Writes text as a one-entry multi-localised text ("en", "US") under signature; false (with a
/// logged warning where Little CMS reports the failure) when the tag could not be written.
bool write_profile_text_tag(cmsHPROFILE profile, cmsTagSignature signature, const QString& text);

}  // namespace kv
