/*
 * Reads texts and serialised bytes out of Little CMS profiles. Both readers call the library
 * twice, first without a buffer to learn the size and then to fill one, and return an empty result
 * if either call fails.
 */
#include "kv/image/color/icc_profile_info.h"

#include <vector>

namespace kv {

std::vector<unsigned char> profile_bytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
    std::vector<unsigned char> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
    // The second call may report a different size, so the vector follows it.
    bytes.resize(size);
    return bytes;
}

void clear_profile_date_and_id(unsigned char* data, std::size_t size) {
    struct field {
        std::size_t offset, length;
    };
    // Each field is checked by itself: 50 bytes of data lose the date but keep the bytes from 84
    // on untouched.
    for (const field f : {field{24, 12}, field{84, 16}})
        if (data && size >= f.offset + f.length) std::fill_n(data + f.offset, f.length, static_cast<unsigned char>(0));
}

QString profile_info_text(cmsHPROFILE profile, cmsInfoType field) {
    if (!profile) return {};
    const cmsUInt32Number size = cmsGetProfileInfo(profile, field, "en", "US", nullptr, 0);
    if (size == 0) return {};
    // The size is in bytes. The extra element leaves room for a terminator and for a remainder of
    // the division: 40 bytes with a 4-byte wchar_t give 11 elements.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (cmsGetProfileInfo(profile, field, "en", "US", buffer.data(),
                          cmsUInt32Number(buffer.size() * sizeof(wchar_t))) == 0) {
        return {};
    }
    // Stops at the first terminator so that the padding does not end up in the QString.
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != L'\0') ++length;
    return QString::fromWCharArray(buffer.data(), int(length));
}

QString profile_description(cmsHPROFILE profile) { return profile_info_text(profile, cmsInfoDescription); }
QString profile_manufacturer(cmsHPROFILE profile) { return profile_info_text(profile, cmsInfoManufacturer); }
QString profile_model(cmsHPROFILE profile) { return profile_info_text(profile, cmsInfoModel); }
cmsHPROFILE create_srgb_profile() { return cmsCreate_sRGBProfile(); }

}  // namespace kv
