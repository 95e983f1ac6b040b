#include "kv/image/io/image_png_profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <libdeflate.h>

namespace kv {
namespace {

std::uint32_t chunk_u32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::vector<unsigned char> inflate_profile(const unsigned char* stream, std::size_t size) {
    constexpr std::size_t most = std::size_t(64) << 20;
    std::vector<unsigned char> out;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return out;
    // The profile's size is only known once it is inflated: the room grows until it fits.
    for (std::size_t room = std::max<std::size_t>(4096, size * 4); room <= most; room *= 2) {
        out.resize(room);
        std::size_t got = 0;
        const libdeflate_result r = libdeflate_zlib_decompress(inflater, stream, size, out.data(), room, &got);
        if (r == LIBDEFLATE_SUCCESS) {
            out.resize(got);
            libdeflate_free_decompressor(inflater);
            return out;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) break;
    }
    libdeflate_free_decompressor(inflater);
    return {};
}

}  // namespace

std::vector<unsigned char> png_embedded_profile(const unsigned char* data, std::size_t size) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 + 12 + 13 || std::memcmp(data, signature, 8) != 0) return {};
    int colour_type = -1;
    std::size_t at = 8;
    while (size - at >= 12) {
        const std::uint32_t length = chunk_u32(data + at);
        const unsigned char* type = data + at + 4;
        if (length > size - at - 12) return {};
        const unsigned char* body = type + 4;
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) colour_type = body[9];
        // The profile comes before the palette and the image data, or not at all.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "PLTE", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return {};
        if (std::memcmp(type, "iCCP", 4) == 0) {
            if (libdeflate_crc32(0, type, std::size_t(length) + 4) != chunk_u32(body + length)) return {};
            const void* end_of_name = std::memchr(body, 0, std::min<std::size_t>(length, 80));
            if (!end_of_name) return {};
            const std::size_t name_length = std::size_t(static_cast<const unsigned char*>(end_of_name) - body);
            if (name_length == 0 || name_length + 2 > length || body[name_length + 1] != 0) return {};
            std::vector<unsigned char> profile =
                inflate_profile(body + name_length + 2, std::size_t(length) - name_length - 2);
            // The profile's own size, in its header, is the size of the inflated bytes.
            if (profile.size() < 132 || chunk_u32(profile.data()) != profile.size()) return {};
            // The loader hands out colour pixels, which only an RGB profile describes.
            const bool colour = colour_type == 2 || colour_type == 3 || colour_type == 6;
            if (!colour || std::memcmp(profile.data() + 16, "RGB ", 4) != 0) return {};
            return profile;
        }
        at += std::size_t(length) + 12;
    }
    return {};
}

}  // namespace kv
