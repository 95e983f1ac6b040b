#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <FreeImage.h>

#include <kv/image/io/picture_memory.h>

namespace kv {

/// The flags every FreeImage decode of format fif gets: JPEG_ACCURATE for JPEG, 0x140 for camera RAW (full FBDD
/// noise reduction and a denoising threshold of 150 in the FreeImage build this links), 0 for the rest.
int freeimage_load_flags(FREE_IMAGE_FORMAT fif);

/// What the size a file names allows.
enum class image_size_check {
    fits,        ///< at most the pixel limit: the decode may go on
    too_large,   ///< width × height above the limit (or a side above 2^32 - 1)
    unreadable,  ///< a format without pixel-less load whose header cannot be read
    failed,      ///< FreeImage's pixel-less load found nothing (its message said why)
    unknown      ///< a format whose size is known only once decoded (PICT, XBM, MNG, fax G3): the decoded size is
                 ///< to be checked, and the decoder program's address-space limit bounds what it may allocate meanwhile
};

/// Width and height of the image the bytes of format fif would decode to, read without decoding the pixels:
/// FreeImage's pixel-less load where the format has one (then the header bitmap goes to header when given, the
/// caller's to unload, and stream is put back to its start), else `header_image_size`. Shared by the loader and
/// the decoder program, so that a file is judged the same way in both. `unknown` for the formats neither can
/// size.
image_size_check check_image_size(FREE_IMAGE_FORMAT fif, FIMEMORY* stream, const unsigned char* data, std::size_t size,
                                  std::uint64_t limit, std::uint64_t& width, std::uint64_t& height,
                                  FIBITMAP** header = nullptr);

/// Decodes the bytes of format fif with FreeImage's decoder and the flags given, or, for raw fax pages (G3), which
/// the library as Debian builds it cannot read, with `read_fax_g3`; stream holds the same bytes as data. A fax page
/// of more than limit pixels is not decoded: null, with its size in width and height (0 otherwise). Why nothing was
/// decoded goes to FreeImage's message handler, as the library's own decoders say it. The bitmap is the caller's.
FIBITMAP* decode_bitmap(FREE_IMAGE_FORMAT fif, FIMEMORY* stream, const unsigned char* data, std::size_t size, int flags,
                        std::uint64_t limit, std::uint64_t& width, std::uint64_t& height);

/// Bytes a pixel of the picture the loader makes of a decoded bitmap of this type: 8 for colour of 16 bits a channel
/// or of floating point (made 64-bit RGBA), 4 for everything else (made 32-bit).
unsigned loaded_bytes_per_pixel(FREE_IMAGE_TYPE type);

/// The weighing (`memory_refusal`) of a bitmap of this type and depth (bits a pixel; 0 counts 32) and of width ×
/// height that a decoder is about to make, with the loader's steps from it to the loaded picture (grey of more than 8
/// bits passes through an 8-bit copy, counted as decoder_bytes). The caller adds the cost, what is obtainable and
/// the decoder's own working memory.
picture_weighing decoded_picture(FREE_IMAGE_TYPE type, unsigned bpp, std::uint64_t width, std::uint64_t height);

/// Whether a message of the image library (or of a codec it carries) says that an allocation failed.
bool allocation_failure_message(const std::string& message);

}  // namespace kv
