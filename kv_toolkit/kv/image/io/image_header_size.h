#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

/// Width and height of the image that FreeImage's decoder for format fif (a FREE_IMAGE_FORMAT) would
/// allocate for these bytes, read from the file's header without decoding it; the largest of the sizes
/// the header names where it names several (a GIF's screen and first frame, a JPEG 2000 file's header
/// and code stream). For the formats whose FreeImage decoder cannot be asked for the size alone and
/// that are decoded at all: Koala, GIF, SGI, IFF, DDS, WBMP, JPEG 2000 (J2K and JP2).
/// False when the format is another one or the header cannot be read.
bool header_image_size(int fif, const unsigned char* data, std::size_t size, std::uint64_t& width,
                       std::uint64_t& height);

/// The least number of bytes a file of format fif can have and hold the pixels its header names, where the header
/// tells it: rows × row bytes for raw pixels, and for coded ones the coder's best case (its longest run per count,
/// deflate's or LZW's largest ratio), generously counted so that no valid file is below it. Photoshop, OpenEXR of
/// one part (scan lines or tiles; every compression), PNG, MNG holding a PNG, BMP (uncompressed and bit fields),
/// Targa, Netpbm and float maps, PCX, Sun raster, SGI, DDS (RGB and DXT1/3/5), GIF (its first frame), IFF, WBMP, ICO
/// (a PNG or an uncompressed BMP inside), PICT (bitmaps and pixel maps; a byte count per packed row) and XBM (text of
/// a few characters per byte of pixels) files. width and height receive the size the header names. 0 for other formats
/// and files, or when the header cannot be read. invalid receives why the file is refused without a size where its
/// decoder would make an image it cannot fill from the file (an icon's header of a negative size or of a bit count
/// icons do not have; a PICT whose opcodes end, or run past the file's end, before any pixels, or whose bitmap's
/// bounds are empty or reversed or whose depth cannot be read); empty otherwise.
std::uint64_t least_file_size(int fif, const unsigned char* data, std::size_t size, std::uint64_t& width,
                              std::uint64_t& height, std::string& invalid);

}  // namespace kv
