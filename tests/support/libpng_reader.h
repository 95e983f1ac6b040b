// A PNG file read back through libpng's own low-level reader, as the PNG reference library sees it: the
// header, the iCCP chunk and the stored rows, without any colour handling. Header only: a test that includes it
// links libpng itself.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

namespace kv_test {

struct libpng_file {
    bool read = false;  ///< libpng read the whole file without an error
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = -1, channels = 0;
    bool has_profile = false;  ///< png_get_iCCP found a profile
    std::string profile_name;
    int profile_compression = -1;
    std::vector<std::uint8_t> profile;
    std::vector<std::uint8_t> pixels;  ///< the rows as stored, top first, without gaps
};

namespace detail {

struct libpng_source {
    const std::uint8_t* at;
    std::size_t left;
};

inline void libpng_read_from(png_structp png, png_bytep data, png_size_t n) {
    auto* source = static_cast<libpng_source*>(png_get_io_ptr(png));
    if (n > source->left) png_error(png, "the file ends early");
    std::memcpy(data, source->at, n);
    source->at += n;
    source->left -= n;
}

// Fills *out; libpng's errors jump back here, so this frame holds nothing that needs destroying and changes no local
// after setjmp.
inline void libpng_read_into(png_structp png, png_infop info, libpng_source* source, libpng_file* out) {
    if (setjmp(png_jmpbuf(png))) return;
    png_set_read_fn(png, source, libpng_read_from);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    png_get_IHDR(png, info, &w, &h, &out->bit_depth, &out->colour_type, nullptr, nullptr, nullptr);
    out->width = w;
    out->height = h;
    png_charp name = nullptr;
    int compression = -1;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
        out->has_profile = true;
        out->profile_name = name ? name : "";
        out->profile_compression = compression;
        out->profile.assign(profile, profile + length);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->channels = png_get_channels(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    out->pixels.resize(row_bytes * h);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out->pixels.data() + row_bytes * y, nullptr);
    png_read_end(png, nullptr);
    out->read = true;
}

}  // namespace detail

/// file read by libpng; `read` false when libpng refused it.
inline libpng_file read_with_libpng(const std::vector<std::uint8_t>& file) {
    libpng_file out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info) {
        detail::libpng_source source{file.data(), file.size()};
        detail::libpng_read_into(png, info, &source, &out);
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return out;
}

}  // namespace kv_test
