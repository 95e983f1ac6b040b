#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <kv/core/atomic_file.h>

/// Tags written into an image file without the metadata tool rewriting the whole file.
///
/// In PNG and JPEG files the tags live in chunks or segments apart from the image data. The tool gets a
/// stand-in: the file with its image data left out (a few hundred bytes), writes the tags into it as it would
/// into the whole file, and the image data goes back in between. The result is the file the tool would have
/// written, byte for byte, as long as the tool changed nothing but tags, which `splice` checks.
namespace kv::tag_splice {

enum class layout {
    png,   ///< signature, chunks; the image data is the run of IDAT chunks
    jpeg,  ///< markers; the image data is everything after the first scan header
    other  ///< tags cannot be kept apart from the image data
};

/// A file taken apart around its image data.
struct parts {
    layout kind = layout::other;
    byte_span before;              ///< everything up to the image data
    std::vector<byte_span> image;  ///< PNG: the IDAT chunks; JPEG: everything after the first scan header
    byte_span after;               ///< PNG: the chunks after the image data; JPEG: nothing
};

/// The parts of the file in data[0, size): PNG or JPEG when the file can be taken apart (every chunk or
/// segment up to the image data complete, a PNG's IDAT chunks in one run), otherwise only its kind `other`.
parts split(const std::uint8_t* data, std::size_t size);

/// The stand-in for the tool: a PNG's parts around one empty IDAT chunk, a JPEG's part up to its first scan
/// header closed with an end-of-image marker. Empty for `other`.
std::vector<std::uint8_t> stand_in(const parts& file);

/// The tagged file: the tool's tagged stand-in with the original's image data put back where the stand-in
/// left it out. False (pieces untouched) when the tagged stand-in no longer has the original's frame: a PNG
/// with another header, or other than one empty IDAT chunk; a JPEG whose tables, frame and scan header differ
/// or that has anything after them but the end marker. The pieces point into original's data and tagged.
bool splice(const parts& original, const std::uint8_t* tagged, std::size_t tagged_size, std::vector<byte_span>& pieces);

}  // namespace kv::tag_splice
