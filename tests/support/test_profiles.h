// ICC profiles made with Little CMS for tests, as a colour manager would hand them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <lcms2.h>

namespace kv_test {

/// The bytes of p (closed here) with a description tag of its own.
inline std::vector<unsigned char> described_profile_bytes(cmsHPROFILE p, const char* description) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

/// sRGB's primaries and white with a pure gamma-1.8 curve: mid grey of an sRGB photo shows darker.
inline cmsHPROFILE gamma_18_profile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

/// The bytes of sRGB with a header that names a white point other than D50 (and no profile ID to contradict the
/// change): loading an image that embeds it converts the image into the fallback profile.
inline std::vector<unsigned char> non_d50_profile_bytes() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(srgb, bytes.data(), &size);
    cmsCloseProfile(srgb);
    const unsigned char d65[12] = {0, 0, 0xF3, 0x51, 0, 1, 0, 0, 0, 1, 0x16, 0xCC};
    std::memcpy(bytes.data() + 68, d65, 12);
    std::memset(bytes.data() + 84, 0, 16);
    return bytes;
}

/// The grey value g through transform (BGRA, 8 bits); -1 without a transform.
inline int grey_through(cmsHTRANSFORM transform, std::uint8_t g) {
    if (!transform) return -1;
    const std::uint8_t in[4] = {g, g, g, 255};
    std::uint8_t out[4] = {0, 0, 0, 0};
    cmsDoTransform(transform, in, out, 1);
    return out[1];
}

}  // namespace kv_test
