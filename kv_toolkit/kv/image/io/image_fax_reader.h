#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <FreeImage.h>

namespace kv {

/// What the fax reader hands back.
struct fax_image {
    /// 1 bit a pixel, 0 white and 1 black (its palette says so), 204 × 196 dots per inch; the caller's to unload.
    /// Null when the page was refused or could not be read.
    FIBITMAP* bitmap = nullptr;
    /// The page's size, also when it was refused for it.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    /// More than the pixel limit: nothing was allocated for it.
    bool too_large = false;
    /// Why nothing was read, when nothing was.
    std::string error;
};

/// Decodes a raw CCITT Group 3 fax page (the ".g3" files fax software and ImageMagick's "fax:" write): rows of
/// one-dimensional (Modified Huffman) codes, each after an end-of-line code, bits most significant first, or least
/// significant first when only that order gives rows. The width is the first row's when it is one that T.4 names
/// (1728, 2048, 2432, 3456, 4096 or 4864), else 1728. The page ends at its end of data or at the first empty row
/// (the return-to-control codes that close a page). A damaged row repeats the last good one, as fax receivers do;
/// a page with no good row, or with more damaged rows than good ones, is not read. The height is counted before
/// any pixel is allocated, so that a page of more than max_pixels pixels is refused from its count alone.
/// Any thread.
fax_image read_fax_g3(const unsigned char* data, std::size_t size, std::uint64_t max_pixels);

}  // namespace kv
