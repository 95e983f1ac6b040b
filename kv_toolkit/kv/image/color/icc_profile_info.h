#pragma once

#include <vector>

#include <lcms2.h>

#include <QString>

namespace kv {

/// Text of an information field of profile (language "en", country "US"); empty for a null profile, a
/// missing field or an empty text.
QString profile_info_text(cmsHPROFILE profile, cmsInfoType field);
QString profile_description(cmsHPROFILE profile);
QString profile_manufacturer(cmsHPROFILE profile);
QString profile_model(cmsHPROFILE profile);
/// Serialised bytes of profile; empty for a null profile or when Little CMS cannot write it.
std::vector<unsigned char> profile_bytes(cmsHPROFILE profile);
/// Little CMS's built-in sRGB profile, owned by the caller.
cmsHPROFILE create_srgb_profile();

}  // namespace kv
