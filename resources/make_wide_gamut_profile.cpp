// Build-time tool: writes the toolkit's Adobe RGB (1998) compatible ICC profile, made with Little CMS
// from the colour space's published definition: D65 white, its three primaries and a pure gamma of
// 563/256 on each channel. Little CMS adapts the colorants to D50, which the header names as the
// illuminant, as every display profile must.
#include <cstdio>

#include <lcms2.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.icc>\n", argv[0]);
        return 2;
    }
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    if (!profile) {
        std::fprintf(stderr, "cannot create the profile\n");
        return 1;
    }
    // Version 2 keeps the profile readable by every colour-managed program.
    cmsSetProfileVersion(profile, 2.1);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Orvessa Wide RGB (Adobe RGB 1998 compatible)");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
    cmsWriteTag(profile, cmsSigCopyrightTag, copyright);
    cmsMLUfree(copyright);
    const bool ok = cmsSaveProfileToFile(profile, argv[1]);
    cmsCloseProfile(profile);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
