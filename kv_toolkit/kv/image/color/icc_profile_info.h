#pragma once

#include <cstddef>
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
/// Sets to 0 the header fields in which profiles made alike on the fly differ: the creation date and time (bytes 24
/// to 35) and the profile ID (bytes 84 to 99) of the size bytes at data; a field that does not fit is left alone.
/// Two profiles whose bytes are equal after it describe the same colours.
void clear_profile_date_and_id(unsigned char* data, std::size_t size);
/// Little CMS's built-in sRGB profile, owned by the caller.
cmsHPROFILE create_srgb_profile();

}  // namespace kv
