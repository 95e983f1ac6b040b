#pragma once

#include <cstddef>
#include <vector>

namespace kv {

/// The ICC profile of a PNG file held in memory: its iCCP chunk, inflated. Empty when the file has none before
/// its image data, or when the chunk cannot be trusted: a wrong checksum, a compression other than zlib's, a
/// stream that does not inflate whole, a profile of more than 64 MB or one whose header gives another size, and
/// any but an RGB profile of a colour or palette image (grey images are handed out as colour pixels, which a grey
/// profile does not describe). Reads nothing outside data[0, size). Any thread.
std::vector<unsigned char> png_embedded_profile(const unsigned char* data, std::size_t size);

}  // namespace kv
