#pragma once

// Builders of hostile and odd image files: files other programs write or attackers craft, made here
// byte for byte so that the tests need no third-party samples.

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

namespace kv_test {

/// A TIFF as libtiff writes it. pixels holds the samples of every pixel in row order, each sample
/// bits_per_sample wide in the machine's byte order (libtiff swaps them for big-endian files).
struct tiff_spec {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint16_t bits_per_sample = 8;
    std::uint16_t samples_per_pixel = 3;
    std::uint16_t sample_format = 1;  // SAMPLEFORMAT_UINT
    std::uint16_t photometric = 2;    // PHOTOMETRIC_RGB
    std::uint16_t compression = 1;    // COMPRESSION_NONE
    std::uint16_t predictor = 1;
    bool planar_separate = false;
    bool big_endian = false;
    bool tiled = false;  // 16 × 16 tiles
    std::uint32_t rows_per_strip = 3;
    std::vector<std::uint16_t> extra_samples;  // EXTRASAMPLE_* per extra sample
    std::vector<std::uint16_t> colour_map;     // red, green, blue runs of 2^bits entries
    std::vector<unsigned char> icc_profile;
    std::vector<std::uint32_t> iptc;  // tag 33723, written as LONGs
    bool exif_ifd = false;            // an Exif IFD with a capture date
    std::vector<unsigned char> pixels;
};

/// The file's bytes; empty when libtiff refused to write it.
QByteArray make_tiff(const tiff_spec& spec);

/// A TIFF spec of width × height 8-bit RGB pixels (red = 10 x + 3, green = 20 y + 1, blue = x + y).
tiff_spec rgb8_tiff(std::uint32_t width, std::uint32_t height);

/// An 8 × 8 big-endian RGB TIFF carrying a 100-byte IPTC block (tag 33723).
QByteArray big_endian_tiff_with_iptc();

/// An 8 × 8 RGB TIFF with the given ICC profile and an Exif IFD, as a photo saved with its tags is.
QByteArray tiff_with_profile_and_exif(const std::vector<unsigned char>& profile);

/// A 16 × 4 grey TIFF of signed 16- or 32-bit samples rising from -1000 (left) to +1000 (right).
QByteArray signed_grey_tiff(int bits);

/// A PNG whose header names width × height pixels, followed by 1 KB of compressed zeros.
QByteArray png_with_header(std::uint32_t width, std::uint32_t height);

/// A GIF whose screen and first frame are 65535 × 65535 pixels, with a few bytes of data.
QByteArray gif_with_huge_frame();

/// A TIFF whose header names 60000 × 60000 RGB pixels, with one short strip.
QByteArray tiff_with_huge_header();

/// 150 zero bytes: a PICT whose decoder never returns.
QByteArray pict_of_zeros();

/// An XBM whose data stand on the line of their declaration; its decoder never returns.
QByteArray one_line_xbm();

/// The serialised bytes of Little CMS's built-in sRGB profile with the description replaced by text.
std::vector<unsigned char> described_srgb_profile(const char* description);

/// Writes bytes to path; false when it could not.
bool write_file(const QString& path, const QByteArray& bytes);

}  // namespace kv_test
