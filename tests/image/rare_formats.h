#pragma once

// Small real files of the formats whose decoders run in the decoder program, made at run time: FreeImage writes
// Photoshop, JNG, OpenEXR and the other formats it can write; PICT, XBM, MNG and camera RAW files are put together
// byte for byte here, since no writer for them is at hand.

#include <cstdint>
#include <vector>

#include <FreeImage.h>

#include <QByteArray>

namespace kv_test {

/// The test pattern's colour at (x, y), row 0 the top row: red 10 x + 3, green 20 y + 1, blue x + y (mod 256).
struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
rgb pattern_at(int x, int y);

/// A 24- or 32-bit bitmap (alpha 255 - x - y) of the pattern, row 0 the top row as FreeImage stores it upside down;
/// the caller's to unload.
FIBITMAP* pattern_bitmap(int width, int height, int bpp);

/// bitmap written by FreeImage as format fif with flags; empty when it cannot write it.
QByteArray encode_with_freeimage(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, int flags = 0);

/// A Photoshop file of the pattern with the given ICC profile.
QByteArray photoshop_file(int width, int height, const std::vector<unsigned char>& profile);
/// A JNG (JPEG inside) of 16 × 16 blocks of flat colour: block (i, j) is `jng_block_colour(i, j)`.
QByteArray jng_file(int width, int height);
rgb jng_block_colour(int i, int j);
/// An OpenEXR file of float RGB: red 0.25, green 0.5 on the left half (1.0 on the right), blue x / 32 (all exact in
/// half floats).
QByteArray openexr_file(int width, int height);
/// A version 2 PICT of one 8-bit PackBitsRect with a four-colour table: pixel (x, y) is colour (x + 2 y) % 4 of
/// `pict_colour`; 8 to 128 pixels wide.
QByteArray pict_file(int width, int height);
rgb pict_colour(int index);
/// An XBM in which pixel (x, y) is set (black) when (x + y) % 3 == 0.
QByteArray xbm_file(int width, int height);
/// An MNG holding one PNG image of the pattern (from FreeImage's PNG writer).
QByteArray mng_file(int width, int height);
/// A camera RAW file of the simplest kind LibRaw knows by its content: a 512-byte header ("NOKIARAW", then at byte
/// 300 the data's offset and size and the width and height, little-endian) and 8-bit Bayer photosites, photosite
/// (x, y) holding (7 x + 3 y) % 200 + 20. At least 22 × 22 (LibRaw refuses smaller ones).
QByteArray camera_raw_file(int width, int height);

}  // namespace kv_test
