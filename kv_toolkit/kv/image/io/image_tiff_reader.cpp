// TIFF decoding through libtiff itself. FreeImage's TIFF reader overwrites the heap on big-endian files
// that carry an IPTC block and hands over a freed ICC profile when the file also has an Exif IFD; this
// reader takes only the first image directory's pixels and its ICC profile, and nothing else.

#include "kv/image/io/image_tiff_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <tiffio.h>

namespace kv {

namespace {

struct memory_file {
    const unsigned char* data;
    std::size_t size;
    // May lie beyond size, since seek_proc does not clamp to the end; read_proc has to test for
    // that before it subtracts.
    std::size_t pos;
};

// Copies what is left when fewer than n bytes remain and returns that count, so a read at or past
// the end gives 0. With size 100 and pos 90, a request for 20 returns 10 and leaves pos at 100.
tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t n) {
    auto* f = static_cast<memory_file*>(handle);
    if (n <= 0 || f->pos >= f->size) return 0;
    const std::size_t count = std::min<std::size_t>(std::size_t(n), f->size - f->pos);
    std::memcpy(buffer, f->data + f->pos, count);
    f->pos += count;
    return tmsize_t(count);
}

// The file is opened with "r" and the bytes are the caller's, so a write is answered with an
// error.
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

// The new position is base plus delta, where base stays 0 for SEEK_SET.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<memory_file*>(handle);
    // libtiff passes negative relative offsets as two's complement.
    const auto delta = static_cast<std::int64_t>(offset);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = std::int64_t(f->pos);
    if (whence == SEEK_END) base = std::int64_t(f->size);
    // A target before the start or beyond INT64_MAX is refused and pos stays where it was: from
    // base 100, a delta of -101 gives toff_t(-1).
    if ((delta < 0 && base < -delta) || (delta > 0 && base > INT64_MAX - delta)) return toff_t(-1);
    f->pos = std::size_t(base + delta);
    return toff_t(f->pos);
}

// The bytes belong to the caller of read_tiff, so there is nothing to release.
int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return toff_t(static_cast<memory_file*>(handle)->size); }

// The bytes are already in memory: libtiff reads strips straight from them (it never writes there).
int map_proc(thandle_t handle, void** base, toff_t* size) {
    auto* f = static_cast<memory_file*>(handle);
    *base = const_cast<unsigned char*>(f->data);
    *size = toff_t(f->size);
    // Non-zero tells libtiff that base and size are valid, so it can use them in place of
    // read_proc.
    return 1;
}

// map_proc handed out the caller's own buffer, so ending the mapping frees nothing.
void unmap_proc(thandle_t, void*, toff_t) {}

// The first error is the one worth reporting; warnings (unknown tags and the like) are dropped.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    // user is read_tiff's libtiff_error string, registered when the file is opened; its fail
    // helper prefers this text to its own.
    auto* text = static_cast<std::string*>(user);
    if (text->empty()) {
        char buffer[512];
        // Longer messages are cut to 511 characters and a terminator.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        *text = (module && *module ? std::string(module) + ": " : std::string()) + buffer;
    }
    // 1 marks the error as handled; with 0 libtiff would go on to its global handler, which other
    // users of the library share.
    return 1;
}

// Returning 1 here also keeps libtiff's global warning handler from running.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Large enough for any strip or tile a camera or editor writes; a hostile header cannot make libtiff
// allocate more in one go.
constexpr tmsize_t max_single_allocation = tmsize_t(1) << 30;

struct tiff_closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct options_closer {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Where the samples of one pixel go: the bitmap's type, its channels of one element each, and for each of
// the first four samples of a pixel the channels it fills.
struct layout {
    // type and bpp are passed to FreeImage_AllocateT, while channels and element_bytes drive the
    // pointer steps in put_row; the two pairs must describe the same pixel size, for instance
    // FIT_RGB16 with 48 bits and 3 channels of 2 bytes.
    FREE_IMAGE_TYPE type = FIT_UNKNOWN;
    unsigned bpp = 0;
    int channels = 0;
    int element_bytes = 0;
    // Indexed by sample, then by 0 to target_count - 1. Grey with alpha has three targets for
    // sample 0 and one for sample 1; a sample with a count of 0 is dropped.
    int targets[4][3] = {};
    int target_count[4] = {};
    // Applied by put_samples to sample 0 alone, so it suits grey layouts and stays at copy for RGB
    // and palette ones.
    enum class op { copy, invert_unsigned, flip_sign_8 } convert = op::copy;
};

// Appends to the sample's list, so l must have been reset first. The arrays hold samples 0 to 3
// and three channels each, and nothing here checks those limits.
void target(layout& l, int sample, std::initializer_list<int> channels) {
    for (int c : channels) l.targets[sample][l.target_count[sample]++] = c;
}

// Layouts for grey and RGB files of the sample types FreeImage's reader handles; false for the others.
bool direct_layout(std::uint16_t photometric, std::uint16_t bps, std::uint16_t spp, std::uint16_t format, layout& l) {
    // The first match decides, by photometric and then by depth and format. On false, l may be
    // partly filled and must not be used; read_tiff then tries the RGBA path or reports the
    // format.
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
    if (photometric == PHOTOMETRIC_PALETTE) {
        // Palettes of other depths, such as 4 bits, go to decode_rgba, which expands them to
        // colours.
        if (bps != 8 || spp != 1) return false;
        l = {};
        l.type = FIT_BITMAP, l.bpp = 8, l.channels = 1, l.element_bytes = 1;
        target(l, 0, {0});
        return true;
    }
    if (grey && spp >= 1) {
        const bool alpha = spp >= 2;
        l = {};
        if (bps == 8 && (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT)) {
            l.element_bytes = 1;
            // Flipping the top bit moves the signed range onto the unsigned one in order: -128
            // (0x80) becomes 0 and 127 (0x7F) becomes 255.
            l.convert = format == SAMPLEFORMAT_INT ? layout::op::flip_sign_8 : layout::op::copy;
            if (alpha) {
                l.type = FIT_BITMAP, l.bpp = 32, l.channels = 4;
                target(l, 0, {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE});
                target(l, 1, {FI_RGBA_ALPHA});
                // A 32-bit bitmap has no palette to do the inversion, so the grey samples
                // themselves are inverted: 0 becomes 255.
                if (white_is_zero) l.convert = layout::op::invert_unsigned;
            } else {
                // 8-bit grey keeps its palette (inverted for white-is-zero), as FreeImage gives it.
                l.type = FIT_BITMAP, l.bpp = 8, l.channels = 1;
                target(l, 0, {0});
            }
            // Leaves before the general white-is-zero step below; a single-channel image would
            // otherwise be inverted twice, once in its samples and once by set_palette.
            return true;
        }
        if (bps == 16 && format == SAMPLEFORMAT_UINT && alpha) {
            l.type = FIT_RGBA16, l.bpp = 64, l.channels = 4, l.element_bytes = 2;
            target(l, 0, {0, 1, 2});
            target(l, 1, {3});
        } else if (bps == 32 && format == SAMPLEFORMAT_IEEEFP && alpha) {
            l.type = FIT_RGBAF, l.bpp = 128, l.channels = 4, l.element_bytes = 4;
            target(l, 0, {0, 1, 2});
            target(l, 1, {3});
        } else {
            // Also taken by files with extra samples whose type has no alpha layout here: 16-bit
            // signed with two samples becomes FIT_INT16, and the second sample has no target.
            l.channels = 1;
            target(l, 0, {0});
            if (bps == 16 && format == SAMPLEFORMAT_UINT) {
                l.type = FIT_UINT16, l.bpp = 16, l.element_bytes = 2;
            } else if (bps == 16 && format == SAMPLEFORMAT_INT) {
                l.type = FIT_INT16, l.bpp = 16, l.element_bytes = 2;
            } else if (bps == 32 && format == SAMPLEFORMAT_UINT) {
                l.type = FIT_UINT32, l.bpp = 32, l.element_bytes = 4;
            } else if (bps == 32 && format == SAMPLEFORMAT_INT) {
                l.type = FIT_INT32, l.bpp = 32, l.element_bytes = 4;
            } else if (bps == 32 && format == SAMPLEFORMAT_IEEEFP) {
                l.type = FIT_FLOAT, l.bpp = 32, l.element_bytes = 4;
            } else if (bps == 64 && format == SAMPLEFORMAT_IEEEFP) {
                l.type = FIT_DOUBLE, l.bpp = 64, l.element_bytes = 8;
            } else {
                return false;
            }
        }
        // Only unsigned samples are inverted, 16-bit 0 becoming 65535; signed and floating-point
        // values are passed on as stored.
        if (white_is_zero && format == SAMPLEFORMAT_UINT) l.convert = layout::op::invert_unsigned;
        return true;
    }
    if (photometric == PHOTOMETRIC_RGB && spp >= 3) {
        // The fourth sample is taken as alpha whatever the file calls it, and samples after it are
        // ignored.
        const bool alpha = spp >= 4;
        l = {};
        if (bps == 8 && format == SAMPLEFORMAT_UINT) {
            l.type = FIT_BITMAP, l.bpp = alpha ? 32 : 24, l.channels = alpha ? 4 : 3, l.element_bytes = 1;
            // The 8-bit channel positions come from FreeImage's constants because its byte order
            // depends on the platform; the 16-bit and float types below hold red, green, blue and
            // alpha in that order.
            target(l, 0, {FI_RGBA_RED});
            target(l, 1, {FI_RGBA_GREEN});
            target(l, 2, {FI_RGBA_BLUE});
            if (alpha) target(l, 3, {FI_RGBA_ALPHA});
            return true;
        }
        if (bps == 16 && format == SAMPLEFORMAT_UINT) {
            l.type = alpha ? FIT_RGBA16 : FIT_RGB16, l.bpp = alpha ? 64 : 48, l.element_bytes = 2;
        } else if (bps == 32 && format == SAMPLEFORMAT_IEEEFP) {
            l.type = alpha ? FIT_RGBAF : FIT_RGBF, l.bpp = alpha ? 128 : 96, l.element_bytes = 4;
        } else {
            return false;
        }
        l.channels = alpha ? 4 : 3;
        for (int s = 0; s < l.channels; ++s) target(l, s, {s});
        return true;
    }
    return false;
}

// T only sets the width of a sample. Floats travel as uint32_t and doubles as uint64_t, so their
// bits arrive unchanged. in_stride is in bytes, while o advances by whole elements.
template <class T>
void put_samples(const layout& l, const unsigned char* in, std::size_t in_stride, int first_sample, int samples,
                 unsigned char* out, std::size_t count) {
    auto* o = reinterpret_cast<T*>(out);
    const auto* i = in;
    for (std::size_t x = 0; x < count; ++x, i += in_stride, o += l.channels) {
        for (int k = 0; k < samples; ++k) {
            // k counts samples within the block and s within the pixel. For plane 2 of a separate
            // file first_sample is 2 and samples is 1, so only blue is written and the channels
            // from earlier planes are kept.
            const int s = first_sample + k;
            // The test for 4 comes first because it guards the index into target_count; a file may
            // have more samples per pixel than the layout describes.
            if (s >= 4 || l.target_count[s] == 0) continue;
            T v;
            // Copying the bytes avoids any demand on the alignment of the input.
            std::memcpy(&v, i + std::size_t(k) * sizeof(T), sizeof(T));
            // Only the grey sample is converted, never alpha.
            if (s == 0 && l.convert == layout::op::invert_unsigned) v = T(~v);
            if (s == 0 && l.convert == layout::op::flip_sign_8) v = T(v ^ T(0x80));
            for (int t = 0; t < l.target_count[s]; ++t) o[l.targets[s][t]] = v;
        }
    }
}

// Writes count pixels' samples (first_sample onwards, `samples` of them per pixel, pixels in_stride bytes
// apart) into the bitmap row at pixel x0.
void put_row(const layout& l, FIBITMAP* dib, std::uint32_t y, std::uint32_t x0, const unsigned char* in,
             std::size_t in_stride, int first_sample, int samples, std::size_t count) {
    // The offset is in bytes: a tile starting at x0 = 256 in an RGB16 bitmap begins 256 × 3 × 2 =
    // 1536 bytes into the row. The caller must keep x0 + count within the width.
    unsigned char* out =
        FreeImage_GetScanLine(dib, int(y)) + std::size_t(x0) * std::size_t(l.channels) * std::size_t(l.element_bytes);
    switch (l.element_bytes) {
        case 1:
            put_samples<std::uint8_t>(l, in, in_stride, first_sample, samples, out, count);
            break;
        case 2:
            put_samples<std::uint16_t>(l, in, in_stride, first_sample, samples, out, count);
            break;
        case 4:
            put_samples<std::uint32_t>(l, in, in_stride, first_sample, samples, out, count);
            break;
        // The remaining element size is 8, used by FIT_DOUBLE.
        default:
            put_samples<std::uint64_t>(l, in, in_stride, first_sample, samples, out, count);
            break;
    }
}

// A failed allocation leaves bytes null instead of throwing, so users must test it. The contents
// start uninitialised. Callers limit size to max_single_allocation before constructing one.
struct buffer {
    std::unique_ptr<unsigned char[]> bytes;
    explicit buffer(std::uint64_t size) : bytes(new (std::nothrow) unsigned char[std::size_t(size)]) {}
};

// Reads each block into one reused buffer and spreads its rows with put_row. dib must already have
// been allocated with l's type and at w × h. On false, error is set and dib may be partly filled;
// read_tiff unloads it.
bool decode_direct(TIFF* tif, const layout& l, std::uint32_t w, std::uint32_t h, std::uint16_t spp,
                   std::uint16_t planar, FIBITMAP* dib, std::string& error) {
    // With a single sample both planar arrangements store the same bytes, so that case takes the
    // simpler contiguous route.
    const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    const std::uint16_t planes = separate ? spp : 1;
    const int samples_per_block = separate ? 1 : spp;
    const std::size_t sample_bytes = std::size_t(l.element_bytes);
    const std::size_t pixel_stride = sample_bytes * std::size_t(samples_per_block);
    // One more than the highest sample with a target. For separate RGB with five samples it is at
    // most 4, so the fifth plane is never read.
    int used_samples = 0;
    for (int s = 0; s < 4; ++s)
        if (l.target_count[s] > 0) used_samples = s + 1;
    const int used_planes = separate ? std::min<int>(spp, used_samples) : 1;

    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        const std::uint64_t tile_size = TIFFTileSize64(tif);
        const std::uint64_t row_size = TIFFTileRowSize64(tif);
        // Each row must hold tw pixels and the tile tl rows, or put_row would read beyond the
        // buffer. A 256-pixel-wide tile of contiguous 16-bit RGB needs rows of at least 1536
        // bytes.
        if (tw == 0 || tl == 0 || tile_size == 0 || row_size < std::uint64_t(tw) * pixel_stride ||
            tile_size < row_size * tl || tile_size > std::uint64_t(max_single_allocation)) {
            error = "Unsupported tile layout";
            return false;
        }
        buffer tile(tile_size);
        if (!tile.bytes) {
            error = "Not enough memory for a tile";
            return false;
        }
        for (int plane = 0; plane < used_planes; ++plane) {
            for (std::uint32_t y0 = 0; y0 < h; y0 += tl) {
                for (std::uint32_t x0 = 0; x0 < w; x0 += tw) {
                    // The plane matters only for separate files, where each plane has its own run
                    // of tiles.
                    const std::uint32_t index = TIFFComputeTile(tif, x0, y0, 0, std::uint16_t(plane));
                    if (TIFFReadEncodedTile(tif, index, tile.bytes.get(), tmsize_t(tile_size)) < 0) {
                        if (error.empty()) error = "Tile " + std::to_string(index) + " cannot be read";
                        return false;
                    }
                    // Tiles at the right and bottom edges are stored at full size, and their
                    // padding must not reach the bitmap. For a width of 1000 and tiles of 256, the
                    // last starts at 768 and gives 232 pixels.
                    const std::uint32_t rows = std::min(tl, h - y0);
                    const std::size_t count = std::min(tw, w - x0);
                    for (std::uint32_t r = 0; r < rows; ++r) {
                        put_row(l, dib, y0 + r, x0, tile.bytes.get() + std::size_t(r) * row_size, pixel_stride,
                                separate ? plane : 0, samples_per_block, count);
                    }
                }
            }
        }
        return true;
    }

    std::uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // A missing tag defaults to a huge value meaning one strip for the whole image, which is cut
    // to h here. The minimum of 1 prevents a division by zero below.
    rows_per_strip = std::min(std::max<std::uint32_t>(rows_per_strip, 1), h);
    const std::uint64_t line = TIFFScanlineSize64(tif);
    // A line shorter than w pixels would let put_row read past its row, and the product is the
    // size of the buffer allocated below.
    if (line < std::uint64_t(w) * pixel_stride || line * rows_per_strip > std::uint64_t(max_single_allocation)) {
        error = "Unsupported strip layout";
        return false;
    }
    // Rounds up: 100 rows in strips of 32 give 99 / 32 + 1 = 4 strips, the last with 4 rows.
    const std::uint32_t strips_per_plane = (h - 1) / rows_per_strip + 1;
    // The count covers all planes, even those not read, so each index computed below exists in the
    // file's strip table.
    if (TIFFNumberOfStrips(tif) < std::uint64_t(strips_per_plane) * planes) {
        error = "Fewer strips than rows";
        return false;
    }
    buffer strip(line * rows_per_strip);
    if (!strip.bytes) {
        error = "Not enough memory for a strip";
        return false;
    }
    for (int plane = 0; plane < used_planes; ++plane) {
        for (std::uint32_t s = 0; s < strips_per_plane; ++s) {
            const std::uint32_t y0 = s * rows_per_strip;
            const std::uint32_t rows = std::min(rows_per_strip, h - y0);
            const tmsize_t wanted = tmsize_t(line * rows);
            // Separate planes follow one another in the table: with 4 strips per plane, strip 1 of
            // plane 2 is number 9.
            const std::uint32_t index = std::uint32_t(plane) * strips_per_plane + s;
            // A short strip fails the read, since the rest of the buffer would be uninitialised or
            // left over from the previous strip.
            if (TIFFReadEncodedStrip(tif, index, strip.bytes.get(), wanted) != wanted) {
                if (error.empty()) error = "Strip " + std::to_string(index) + " cannot be read";
                return false;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                put_row(l, dib, y0 + r, 0, strip.bytes.get() + std::size_t(r) * line, pixel_stride,
                        separate ? plane : 0, samples_per_block, w);
            }
        }
    }
    return true;
}

// Expects a bitmap of 8 bits per pixel: the loops write 256 entries and read as many from each
// colour map, which is what 8-bit samples give.
void set_palette(TIFF* tif, FIBITMAP* dib, std::uint16_t photometric) {
    RGBQUAD* pal = FreeImage_GetPalette(dib);
    if (!pal) return;
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
        // Colour maps are 16-bit; some writers put 8-bit values in them.
        bool eight_bit = true;
        for (int i = 0; i < 256; ++i) eight_bit = eight_bit && r[i] < 256 && g[i] < 256 && b[i] < 256;
        // Without this test a map of 8-bit values would be shifted to all zeros, since 255 >> 8 is
        // 0; a true 16-bit 65535 becomes 255.
        const int shift = eight_bit ? 0 : 8;
        for (int i = 0; i < 256; ++i) {
            pal[i].rgbRed = BYTE(r[i] >> shift);
            pal[i].rgbGreen = BYTE(g[i] >> shift);
            pal[i].rgbBlue = BYTE(b[i] >> shift);
            pal[i].rgbReserved = 0;
        }
        return;
    }
    // A grey ramp, reversed for white-is-zero so that the stored indices stay untouched. A palette
    // image without a readable colour map also ends up here, with the plain ramp.
    for (int i = 0; i < 256; ++i) {
        const BYTE v = BYTE(photometric == PHOTOMETRIC_MINISWHITE ? 255 - i : i);
        pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = v;
        pal[i].rgbReserved = 0;
    }
}

// Colour models libtiff converts itself: 8-bit RGBA rows, top row first as stored.
FIBITMAP* decode_rgba(TIFF* tif, std::uint32_t w, std::uint32_t h, std::string& error) {
    // libtiff writes its reason here without being given a length; 1024 characters is the size its
    // RGBA interface expects.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) {
        error = message;
        return nullptr;
    }
    TIFFRGBAImage img;
    // The 1 makes libtiff stop at the first read error instead of returning a partly decoded
    // image.
    if (!TIFFRGBAImageBegin(&img, tif, 1, message)) {
        error = message;
        return nullptr;
    }
    // Rows in stored order, as every other path gives them: the Exif orientation is applied later.
    img.req_orientation = img.orientation;
    FIBITMAP* dib = FreeImage_Allocate(int(w), int(h), 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    // libtiff fills w × h pixels without gaps, so the bitmap can serve as its raster only if its
    // rows have no padding.
    if (!dib || FreeImage_GetPitch(dib) != w * 4) {
        if (dib) FreeImage_Unload(dib);
        TIFFRGBAImageEnd(&img);
        error = "Not enough memory";
        return nullptr;
    }
    auto* raster = reinterpret_cast<std::uint32_t*>(FreeImage_GetBits(dib));
    const int ok = TIFFRGBAImageGet(&img, raster, w, h);
    // Ends the image state before the result is looked at, so success and failure both release it.
    TIFFRGBAImageEnd(&img);
    if (!ok) {
        if (error.empty()) error = "The image data cannot be read";
        FreeImage_Unload(dib);
        return nullptr;
    }
    // libtiff packs red into the low byte; the bitmap holds blue, green, red, alpha.
    const std::size_t n = std::size_t(w) * h;
    for (std::size_t i = 0; i < n; ++i) {
        // The conversion is done in place: the packed pixel is copied out before its four bytes
        // are overwritten.
        const std::uint32_t p = raster[i];
        auto* out = reinterpret_cast<BYTE*>(raster + i);
        out[FI_RGBA_RED] = BYTE(TIFFGetR(p));
        out[FI_RGBA_GREEN] = BYTE(TIFFGetG(p));
        out[FI_RGBA_BLUE] = BYTE(TIFFGetB(p));
        out[FI_RGBA_ALPHA] = BYTE(TIFFGetA(p));
    }
    return dib;
}

// The profile is kept only when it describes the pixels handed back.
bool profile_fits(const std::vector<unsigned char>& icc, bool rgb_pixels) {
    // The colour space signature occupies bytes 16 to 19 of an ICC header, so 20 bytes are the
    // least that can be tested.
    if (icc.size() < 20) return false;
    const std::string space(reinterpret_cast<const char*>(icc.data() + 16), 4);
    // An RGB profile is accepted for grey pixels too, a grey one only for pixels that are not RGB.
    // Anything else, such as the CMYK profile of an image converted to RGB, is dropped.
    return space == "RGB " || (!rgb_pixels && space == "GRAY");
}

}  // namespace

// Failures are told apart by the result's fields: too_large for the pixel limit, short_of_memory
// for weigh's refusal, out_of_memory for a failed allocation, and error for the text. A refusal by
// weigh leaves error empty.
tiff_image read_tiff(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, const tiff_weigher& weigh) {
    tiff_image result;
    std::string libtiff_error;
    std::unique_ptr<TIFFOpenOptions, options_closer> options(TIFFOpenOptionsAlloc());
    if (!options) {
        result.error = "Not enough memory";
        return result;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), max_single_allocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &libtiff_error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, nullptr);
    // file and libtiff_error are declared before tif, so they are destroyed after it; closing the
    // TIFF can still call back into both.
    memory_file file{data, size, 0};
    std::unique_ptr<TIFF, tiff_closer> tif(TIFFClientOpenExt("TIFF", "r", &file, read_proc, write_proc, seek_proc,
                                                             close_proc, size_proc, map_proc, unmap_proc,
                                                             options.get()));
    // libtiff's first message replaces what when there is one, as it usually names the cause. A
    // partly filled bitmap is unloaded here, so callers need not do it.
    auto fail = [&](const std::string& what) {
        if (result.bitmap) FreeImage_Unload(result.bitmap);
        result.bitmap = nullptr;
        result.error = libtiff_error.empty() ? what : libtiff_error;
        return result;
    };
    const auto no_memory = [&] {
        result.out_of_memory = true;
        return fail("Not enough memory");
    };
    // The bitmap about to be allocated is weighed first.
    const auto refused = [&](FREE_IMAGE_TYPE type, unsigned bpp, std::uint32_t width, std::uint32_t height) {
        // An empty answer from weigh means go ahead; with no weigh function nothing is refused.
        if (weigh) result.short_of_memory = weigh(type, bpp, width, height);
        return !result.short_of_memory.empty();
    };
    if (!tif) return fail("Not a readable TIFF file");

    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    result.width = w;
    result.height = h;
    // FreeImage takes int dimensions, so anything above 0x7FFFFFFF would turn negative in the
    // casts below.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return fail("The image has no pixels");
    // Multiplied in 64 bits, as 65536 × 65536 would wrap to 0 in 32. This returns without fail so
    // that an earlier libtiff message cannot replace the text.
    if (std::uint64_t(w) * h > max_pixels) {
        result.too_large = true;
        result.error = "too large";
        return result;
    }

    std::uint16_t bps = 1, spp = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    // Without a guess, photometric would stay 0, which is white-is-zero, and an untagged image
    // would come out inverted.
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    if (spp == 0) return fail("The image has no samples");
    // Camera data in a TIFF container (DNG): linear RGB comes as stored, like RGB, and a colour filter
    // mosaic as grey, as FreeImage's own reader gave them.
    constexpr std::uint16_t linear_raw = 34892;  // DNG's LinearRaw, not named by libtiff
    if (photometric == linear_raw) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (photometric == PHOTOMETRIC_CFA) photometric = PHOTOMETRIC_MINISBLACK;

    std::uint32_t icc_size = 0;
    void* icc = nullptr;
    // The bytes belong to the TIFF handle, so they are copied before it closes. Whether the
    // profile suits the pixels is decided once the path is known.
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
        const auto* bytes = static_cast<const unsigned char*>(icc);
        result.icc_profile.assign(bytes, bytes + icc_size);
    }

    // JPEG-compressed YCbCr comes out of libtiff's JPEG codec as RGB.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bps == 8 && spp == 3) {
        // Has to come before decode_direct asks for tile, row and line sizes, which change from
        // subsampled YCbCr to full RGB. Changing photometric as well makes direct_layout choose
        // the 24-bit layout.
        TIFFSetField(tif.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }

    const bool bilevel = bps == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
                                      photometric == PHOTOMETRIC_PALETTE);
    if (bilevel) {
        // The loader refuses 1-bit images by their depth; their pixels are not needed for that.
        result.bitmap = FreeImage_Allocate(int(w), int(h), 1);
        if (!result.bitmap) return no_memory();
        result.icc_profile.clear();
        return result;
    }

    layout l;
    if (direct_layout(photometric, bps, spp, format, l)) {
        // Nothing has been allocated yet, so a refusal returns with a null bitmap.
        if (refused(l.type, unsigned(l.bpp), w, h)) return result;
        result.bitmap = FreeImage_AllocateT(l.type, int(w), int(h), int(l.bpp), FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                            FI_RGBA_BLUE_MASK);
        if (!result.bitmap) return no_memory();
        // Only the 8-bit bitmaps are indexed; the other layouts carry their values in the pixels.
        if (l.type == FIT_BITMAP && l.bpp == 8) set_palette(tif.get(), result.bitmap, photometric);
        std::string error;
        if (!decode_direct(tif.get(), l, w, h, spp, planar, result.bitmap, error)) return fail(error);
        // Palette entries are RGB colours, so a grey profile does not describe them although the
        // bitmap has one channel.
        const bool rgb_pixels = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_PALETTE;
        if (!profile_fits(result.icc_profile, rgb_pixels)) result.icc_profile.clear();
        return result;
    }

    // What remains is left to libtiff's converter, which takes unsigned samples of up to 16 bits.
    // 8-bit CMYK goes on from here, while 32-bit unsigned RGB ends with this message.
    if (format != SAMPLEFORMAT_UINT || bps > 16) {
        return fail("Unsupported sample format (" + std::to_string(bps) + " bits, format " + std::to_string(format) +
                    ", photometric " + std::to_string(photometric) + ")");
    }
    if (refused(FIT_BITMAP, 32, w, h)) return result;
    std::string error;
    result.bitmap = decode_rgba(tif.get(), w, h, error);
    if (!result.bitmap) {
        // Compares with the exact text decode_rgba sets, so the two must change together. The flag
        // is set before fail, which may put libtiff's message in place of this one.
        result.out_of_memory = error == "Not enough memory";
        return fail(error);
    }
    // The converted pixels are RGB even if the file was grey, so only an RGB profile is kept.
    if (!profile_fits(result.icc_profile, true)) result.icc_profile.clear();
    return result;
}

}  // namespace kv
