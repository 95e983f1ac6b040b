// Image sizes from file headers, for the formats FreeImage decodes without first telling the size: a
// tiny file must not make the decoder allocate an image of any size it names.

#include "kv/image/io/image_header_size.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <FreeImage.h>

#include <kv/core/saturating.h>

namespace kv {

namespace {

class reader {
public:
    reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    bool has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
    std::uint32_t be16(std::size_t o) const { return std::uint32_t(data_[o]) << 8 | data_[o + 1]; }
    std::uint32_t le16(std::size_t o) const { return std::uint32_t(data_[o + 1]) << 8 | data_[o]; }
    std::uint32_t be32(std::size_t o) const { return be16(o) << 16 | be16(o + 2); }
    std::uint32_t le32(std::size_t o) const { return le16(o + 2) << 16 | le16(o); }
    bool is(std::size_t o, const char* text) const {
        const std::size_t n = std::strlen(text);
        return has(o, n) && std::memcmp(data_ + o, text, n) == 0;
    }
    std::size_t size() const { return size_; }
    unsigned char at(std::size_t o) const { return data_[o]; }
    const char* text(std::size_t o) const { return reinterpret_cast<const char*>(data_ + o); }

private:
    const unsigned char* data_;
    std::size_t size_;
};

struct extent {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool found = false;

    void add(std::uint64_t w, std::uint64_t h) {
        width = std::max(width, w);
        height = std::max(height, h);
        found = true;
    }
};

// Where the first frame's image descriptor starts, after the screen's colour table and any extension blocks; 0 when
// the file is no GIF or has none.
std::size_t gif_first_frame(const reader& r) {
    if (!(r.is(0, "GIF87a") || r.is(0, "GIF89a")) || !r.has(6, 7)) return 0;
    std::size_t p = 13;
    const unsigned packed = r.at(10);
    if (packed & 0x80) p += 3u << ((packed & 7) + 1);
    while (r.has(p, 1)) {
        const unsigned char block = r.at(p);
        if (block == 0x2C) return r.has(p, 10) ? p : 0;
        if (block != 0x21 || !r.has(p, 2)) return 0;
        p += 2;
        while (r.has(p, 1) && r.at(p) != 0) p += 1 + std::size_t(r.at(p));
        ++p;
    }
    return 0;
}

// Logical screen, then the first frame's descriptor.
void gif_size(const reader& r, extent& e) {
    if (!(r.is(0, "GIF87a") || r.is(0, "GIF89a")) || !r.has(6, 7)) return;
    e.add(r.le16(6), r.le16(8));
    if (const std::size_t p = gif_first_frame(r)) e.add(r.le16(p + 5), r.le16(p + 7));
}

// Boxes of a JP2 file: the image header inside "jp2h" and the code stream's size in "jp2c".
void j2k_size(const reader& r, std::size_t p, extent& e) {
    if (!r.has(p, 24) || r.be16(p) != 0xFF4F || r.be16(p + 2) != 0xFF51) return;
    const std::uint64_t x = r.be32(p + 8), y = r.be32(p + 12), x0 = r.be32(p + 16), y0 = r.be32(p + 20);
    if (x0 <= x && y0 <= y) e.add(x - x0, y - y0);
}

void jp2_boxes(const reader& r, std::size_t p, std::size_t end, int depth, extent& e) {
    while (p < end && r.has(p, 8)) {
        std::uint64_t length = r.be32(p);
        std::size_t header = 8;
        if (length == 1) {
            if (!r.has(p, 16)) return;
            length = std::uint64_t(r.be32(p + 8)) << 32 | r.be32(p + 12);
            header = 16;
        } else if (length == 0) {
            length = end - p;
        }
        if (length < header || length > end - p) return;
        if (r.is(p + 4, "ihdr") && r.has(p + header, 8)) e.add(r.be32(p + header + 4), r.be32(p + header));
        if (r.is(p + 4, "jp2c")) j2k_size(r, p + header, e);
        if (r.is(p + 4, "jp2h") && depth == 0) jp2_boxes(r, p + header, std::size_t(p + length), 1, e);
        p += std::size_t(length);
    }
}

// Where the bitmap header chunk of an IFF ILBM or PBM file starts (its name), with its 20 bytes; 0 when none.
std::size_t iff_bitmap_header(const reader& r) {
    if (!r.is(0, "FORM") || !r.has(0, 12)) return 0;
    std::size_t p = 12;
    while (r.has(p, 8)) {
        const std::uint64_t length = r.be32(p + 4);
        if (r.is(p, "BMHD")) return r.has(p + 8, 20) ? p : 0;
        if (length > r.size() - p - 8) return 0;
        p += 8 + std::size_t(length) + (length & 1);
    }
    return 0;
}

void iff_size(const reader& r, extent& e) {
    if (const std::size_t p = iff_bitmap_header(r)) e.add(r.be16(p + 8), r.be16(p + 10));
}

// WBMP's multi-byte integers as FreeImage reads them: 16 bits at most.
bool wbmp_integer(const reader& r, std::size_t& p, std::uint32_t& value) {
    value = 0;
    while (r.has(p, 1)) {
        const unsigned char c = r.at(p++);
        value = (value + (c & 0x7Fu)) & 0xFFFFu;
        if (!(c & 0x80)) return true;
        value = (value << 7) & 0xFFFFu;
    }
    return false;
}

// The header up to the width and height; p is left after it.
bool wbmp_header(const reader& r, std::size_t& p, std::uint32_t& w, std::uint32_t& h) {
    p = 0;
    std::uint32_t type = 0;
    if (!wbmp_integer(r, p, type) || !r.has(p, 1)) return false;
    unsigned char fixed = r.at(p++);
    if (fixed & 0x80) {
        unsigned char extension = 0x80;
        while ((extension & 0x80) && r.has(p, 1)) extension = r.at(p++);
    }
    return wbmp_integer(r, p, w) && wbmp_integer(r, p, h);
}

void wbmp_size(const reader& r, extent& e) {
    std::size_t p = 0;
    std::uint32_t w = 0, h = 0;
    if (wbmp_header(r, p, w, h)) e.add(w, h);
}

// The largest ratios of the coders a file's pixels can be stored with, each counted generously so that the least
// size stays below what any valid file holds:
// - PackBits and the run-length coders make 128 bytes of 2 at most (OpenEXR's of 2 as well; counted as 64);
// - deflate makes 1032 bytes of 1 (a 258-byte match in two bits);
// - Sun raster's run-length coder makes 256 bytes of 3, and PCX's, as its decoder reads it, 256 bytes of 2;
// - Targa's run-length packets hold 128 pixels at most, each packet a count byte and one pixel;
// - GIF's LZW codes are 12 bits at most and stand for 4096 pixels at most: no more than 4096 pixels in 12 bits.
constexpr std::uint64_t packbits_ratio = 64;
constexpr std::uint64_t deflate_ratio = 1032;

// Bytes of a row of width pixels of bits each, without padding.
std::uint64_t row_bytes_of(std::uint64_t width, std::uint64_t bits) { return (saturating_mul(width, bits) + 7) / 8; }
// The header's bytes, then rows × row bytes.
std::uint64_t rows_after(std::uint64_t header, std::uint64_t rows, std::uint64_t row_bytes) {
    return saturating_add(header, saturating_mul(rows, row_bytes));
}

// A Photoshop file (PSD, or PSB for version 2): the header, three sections of their own stated lengths, then the
// merged image's compression and data, raw or PackBits rows of every channel after a table of their lengths.
std::uint64_t photoshop_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.is(0, "8BPS") || !r.has(0, 26)) return 0;
    const std::uint32_t version = r.be16(4);
    if (version != 1 && version != 2) return 0;
    const std::uint64_t channels = r.be16(12), depth = r.be16(22);
    height = r.be32(14);
    width = r.be32(18);
    if (channels == 0 || width == 0 || height == 0 || depth == 0) return 0;
    // Colour mode data and image resources (32-bit lengths), then layers and masks (64-bit in PSB).
    std::uint64_t at = 26;
    for (int section = 0; section < 3; ++section) {
        const bool wide = section == 2 && version == 2;
        if (!r.has(std::size_t(at), wide ? 8 : 4)) return saturating_add(at, wide ? 8 : 4);
        const std::uint64_t length =
            wide ? std::uint64_t(r.be32(std::size_t(at))) << 32 | r.be32(std::size_t(at + 4)) : r.be32(std::size_t(at));
        at = saturating_add(at, saturating_add(wide ? 8 : 4, length));
        if (at >= r.size()) return saturating_add(at, 2);
    }
    const std::uint32_t compression = r.be16(std::size_t(at));
    at += 2;
    const std::uint64_t rows = saturating_mul(channels, height);
    const std::uint64_t row_bytes = row_bytes_of(width, depth);
    if (compression == 0) return rows_after(at, rows, row_bytes);
    if (compression == 1) {
        const std::uint64_t packed_row = 2 * ((row_bytes + 127) / 128);
        return rows_after(at, rows, (version == 2 ? 4 : 2) + packed_row);
    }
    return 0;
}

// An OpenEXR file of one part, in scan lines or in tiles: the header's attributes up to an empty name, the table of
// its chunks' offsets, and each chunk's place, size and data, its data at the compression's largest ratio. Only the
// first level of a tiled file is counted. Multi-part and deep files are not looked at.
std::uint64_t openexr_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(0, 8) || r.le32(0) != 20000630u) return 0;
    const std::uint32_t flags = r.le32(4);
    if ((flags & 0xFFu) != 2 || (flags & (0x800u | 0x1000u)) != 0) return 0;
    const bool tiled = (flags & 0x200u) != 0;
    std::size_t at = 8;
    int compression = -1;
    bool window = false;
    std::uint64_t half_bytes = 0, other_bytes = 0, tile_width = 0, tile_height = 0;
    for (;;) {
        // name\0 type\0 size value
        const auto text_end = [&r](std::size_t from) {
            std::size_t end = from;
            while (end < r.size() && r.at(end) != 0 && end - from < 256) ++end;
            return end < r.size() && r.at(end) == 0 ? end : std::size_t(0);
        };
        if (!r.has(at, 1)) return 0;
        if (r.at(at) == 0) {
            ++at;
            break;
        }
        const std::size_t name_end = text_end(at);
        if (!name_end) return 0;
        const std::size_t type_end = text_end(name_end + 1);
        if (!type_end || !r.has(type_end + 1, 4)) return 0;
        const std::string name(r.text(at), name_end - at);
        const std::uint32_t length = r.le32(type_end + 1);
        const std::size_t value = type_end + 5;
        if (!r.has(value, length)) return 0;
        if (name == "compression" && length == 1) compression = r.at(value);
        if (name == "dataWindow" && length == 16) {
            const auto i32 = [&r](std::size_t o) { return std::int64_t(std::int32_t(r.le32(o))); };
            const std::int64_t w = i32(value + 8) - i32(value) + 1, h = i32(value + 12) - i32(value + 4) + 1;
            if (w <= 0 || h <= 0) return 0;
            width = std::uint64_t(w);
            height = std::uint64_t(h);
            window = true;
        }
        if (name == "tiles" && length == 9) {
            tile_width = r.le32(value);
            tile_height = r.le32(value + 4);
        }
        if (name == "channels") {
            // name\0, pixel type, linear flag and 3 reserved bytes, x and y sampling; an empty name ends the list.
            std::size_t c = value;
            while (c < value + length && r.at(c) != 0) {
                const std::size_t channel_end = text_end(c);
                if (!channel_end || !r.has(channel_end + 1, 16)) return 0;
                const std::uint32_t type = r.le32(channel_end + 1);
                const bool full = r.le32(channel_end + 9) == 1 && r.le32(channel_end + 13) == 1;
                // Subsampled channels are not counted: the least size only grows with what is certain.
                if (full) (type == 1 ? half_bytes : other_bytes) += type == 1 ? 2 : 4;
                c = channel_end + 17;
            }
        }
        at = value + length;
    }
    if (!window || compression < 0 || (tiled && (tile_width == 0 || tile_height == 0))) return 0;
    // Scan lines per chunk of each compression: none, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A, DWAA, DWAB.
    static const std::uint64_t lines_per_chunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    if (compression >= int(sizeof lines_per_chunk / sizeof lines_per_chunk[0])) return 0;
    // Scan-line chunks: an offset, the line number and the size; tiles: an offset, four coordinates and the size.
    const std::uint64_t chunks =
        tiled ? saturating_mul((width + tile_width - 1) / tile_width, (height + tile_height - 1) / tile_height)
              : (height + lines_per_chunk[compression] - 1) / lines_per_chunk[compression];
    const std::uint64_t chunk_bytes = tiled ? 28 : 16;
    const std::uint64_t pixels = saturating_mul(width, height);
    const std::uint64_t half = saturating_mul(half_bytes, pixels), other = saturating_mul(other_bytes, pixels);
    const std::uint64_t data = saturating_add(half, other);
    std::uint64_t least_data = 0;
    switch (compression) {
        case 0:  // none
            least_data = data;
            break;
        case 1:  // run-length
            least_data = data / packbits_ratio;
            break;
        case 2:  // deflate, one line or 16 at a time
        case 3:
        // PIZ: a wavelet keeps the count of 16-bit values, and its Huffman coder needs 10 bits at least for a run
        // of 256 of them (a code for the value, one for the run and 8 bits of length): 409 : 1, below deflate's.
        case 4:
            least_data = data / deflate_ratio;
            break;
        case 5:  // PXR24: 32-bit floats cut to 24 bits, then deflate
            least_data = data / 4 * 3 / deflate_ratio;
            break;
        case 6:  // B44: 4 × 4 half values (32 bytes) in 14 bytes; other channels as they are
            least_data = saturating_add(half / 32 * 14, other);
            break;
        case 7:  // B44A: as B44, and a flat block in 3 bytes
            least_data = saturating_add(half / 32 * 3, other);
            break;
        default:
            // DWAA and DWAB: each 8 × 8 block of a lossy channel keeps a 16-bit DC value, deflated; every other
            // channel is deflated, after a run-length pass for some: 1032 × 128 : 1 at the most.
            least_data = data / (deflate_ratio * 128);
            break;
    }
    return saturating_add(at, saturating_add(saturating_mul(chunks, chunk_bytes), least_data));
}

// The least size of a PNG stream whose IHDR chunk starts at p (its length field): its filtered rows (one filter byte
// per row and the pixels at the header's bit depth) at deflate's largest ratio, after the chunk. Interlaced images
// hold more bytes, never fewer.
std::uint64_t png_stream_least_size(const reader& r, std::size_t p, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(p, 25) || !r.is(p + 4, "IHDR")) return 0;
    width = r.be32(p + 8);
    height = r.be32(p + 12);
    const unsigned depth = r.at(p + 16), colour_type = r.at(p + 17);
    const unsigned channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    const std::uint64_t row = row_bytes_of(width, depth * channels) + 1;
    return saturating_add(p + 25, saturating_mul(height, row) / deflate_ratio);
}

// MNG: the first image, when it is a PNG stream (a JNG's JPEG data have no useful least size).
std::uint64_t mng_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.is(0, "\x8AMNG\r\n\x1A\n")) return 0;
    std::size_t p = 8;
    while (r.has(p, 8)) {
        if (r.is(p + 4, "IHDR")) return png_stream_least_size(r, p, width, height);
        if (r.is(p + 4, "JHDR") || r.is(p + 4, "MEND")) return 0;
        const std::uint64_t length = r.be32(p);
        if (length > r.size() - p - 8) return 0;
        p += 12 + std::size_t(length);
    }
    return 0;
}

// BMP: uncompressed and bit-field rows (the run-length coders may leave pixels out: their end codes stand for the
// rest). Windows headers of 40 bytes or more, and OS/2's first one of 12.
std::uint64_t bmp_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.is(0, "BM") || !r.has(14, 12)) return 0;
    const std::uint32_t header = r.le32(14);
    std::int64_t w = 0, h = 0;
    std::uint32_t bits = 0, compression = 0;
    if (header == 12) {
        w = r.le16(18);
        h = r.le16(20);
        bits = r.le16(24);
    } else if (header >= 40 && r.has(14, 20)) {
        w = std::int32_t(r.le32(18));
        h = std::int32_t(r.le32(22));
        bits = r.le16(28);
        compression = r.le32(30);
        // Bit fields (3, and 6 with alpha) are rows as they are; OS/2's 64-byte header names its own coders so.
        if ((compression == 3 || compression == 6) && header != 64) compression = 0;
    } else {
        return 0;
    }
    if (compression != 0 || w <= 0 || h == 0 || bits == 0 || bits > 32) return 0;
    width = std::uint64_t(w);
    height = std::uint64_t(h < 0 ? -h : h);
    return rows_after(14 + std::uint64_t(header), height, row_bytes_of(width, bits));
}

// Targa: the header, the image ID and the colour map, then the pixels, raw or in run-length packets.
std::uint64_t targa_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(0, 18)) return 0;
    const unsigned type = r.at(2), depth = r.at(16);
    width = r.le16(12);
    height = r.le16(14);
    if (width == 0 || height == 0 || depth == 0) return 0;
    const std::uint64_t map = r.at(1) == 1 ? std::uint64_t(r.le16(5)) * ((r.at(7) + 7u) / 8) : 0;
    const std::uint64_t at = 18 + r.at(0) + map, pixel = (depth + 7) / 8;
    const std::uint64_t pixels = width * height;
    if (type >= 1 && type <= 3) return rows_after(at, pixels, pixel);
    if (type >= 9 && type <= 11) return rows_after(at, (pixels + 127) / 128, 1 + pixel);
    return 0;
}

// A number of a Netpbm header or plain data as its decoder reads it: blanks, other characters and comments ("#" to
// the line's end) up to a digit, the digits, and the one character after them. False when the data end first or the
// number is beyond any size.
bool netpbm_number(const reader& r, std::size_t& p, std::uint64_t& value) {
    for (;;) {
        if (!r.has(p, 1)) return false;
        const unsigned char c = r.at(p++);
        if (c >= '0' && c <= '9') {
            value = c - '0';
            break;
        }
        if (c == '#')
            while (r.has(p, 1) && r.at(p) != '\n') ++p;
    }
    for (;;) {
        if (!r.has(p, 1) || value > 0x7FFFFFFFu) return false;
        const unsigned char c = r.at(p++);
        if (c < '0' || c > '9') return true;
        value = value * 10 + (c - '0');
    }
}

// Netpbm bitmaps, greymaps and pixmaps: raw rows of 1 bit or 1 or 2 bytes a sample, or plain samples of a digit
// each, with a separator between two numbers (a plain bitmap's digits need none).
std::uint64_t netpbm_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(0, 2) || r.at(0) != 'P' || r.at(1) < '1' || r.at(1) > '6') return 0;
    const int kind = r.at(1) - '0';
    std::size_t p = 2;
    std::uint64_t maximum = 1;
    if (!netpbm_number(r, p, width) || !netpbm_number(r, p, height)) return 0;
    const bool bitmap = kind == 1 || kind == 4;
    if (!bitmap && (!netpbm_number(r, p, maximum) || maximum == 0 || maximum > 65535)) return 0;
    if (width == 0 || height == 0) return 0;
    const std::uint64_t samples = kind == 3 || kind == 6 ? 3 : 1;
    if (kind == 1) return rows_after(p, width, height);
    if (kind <= 3) return rows_after(p, saturating_mul(width, height), 2 * samples) - 1;
    if (bitmap) return rows_after(p, height, row_bytes_of(width, 1));
    return rows_after(p, height, saturating_mul(width, samples * (maximum > 255 ? 2 : 1)));
}

// Portable float maps: rows of 32-bit floats, three a pixel ("PF") or one ("Pf"), after the size and the scale's line
// (counted from the size's end: the least).
std::uint64_t pfm_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.is(0, "PF") && !r.is(0, "Pf")) return 0;
    std::size_t p = 2;
    if (!netpbm_number(r, p, width) || !netpbm_number(r, p, height) || width == 0 || height == 0) return 0;
    return rows_after(p, height, saturating_mul(width, r.at(1) == 'F' ? 12 : 4));
}

// PCX: the 128-byte header, then every plane's rows, raw or run-length coded.
std::uint64_t pcx_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(0, 128) || r.at(0) != 0x0A || r.at(2) > 1) return 0;
    const std::uint32_t left = r.le16(4), top = r.le16(6), right = r.le16(8), bottom = r.le16(10);
    if (left >= right || top >= bottom || r.at(3) == 0 || r.at(65) == 0) return 0;
    width = right - left + 1;
    height = bottom - top + 1;
    const std::uint64_t data = saturating_mul(height, r.at(65) * row_bytes_of(width, r.at(3)));
    return saturating_add(128, r.at(2) == 1 ? data / 128 : data);
}

// Sun raster: the 32-byte header and the colour map, then the rows, raw or run-length coded.
std::uint64_t sun_raster_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(0, 32) || r.be32(0) != 0x59A66A95u) return 0;
    width = r.be32(4);
    height = r.be32(8);
    const std::uint32_t depth = r.be32(12), type = r.be32(20);
    if (width == 0 || height == 0 || depth == 0 || depth > 32) return 0;
    const std::uint64_t at = 32 + std::uint64_t(r.be32(28));
    const std::uint64_t data = saturating_mul(height, row_bytes_of(width, depth));
    if (type == 0 || type == 1 || type == 3) return saturating_add(at, data);
    if (type == 2) return saturating_add(at, data / 256 * 3);
    return 0;
}

// SGI: the 512-byte header, then each channel's rows of one byte a sample, or the two tables of the run-length
// rows' offsets and lengths (rows may share their data).
std::uint64_t sgi_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(0, 12) || r.be16(0) != 474 || r.at(3) != 1) return 0;
    const std::uint32_t dimension = r.be16(4);
    const std::uint64_t channels = dimension < 3 ? 1 : r.be16(10);
    width = r.be16(6);
    height = dimension < 2 ? 1 : r.be16(8);
    if (width == 0 || height == 0 || channels == 0 || channels > 4) return 0;
    if (r.at(2) == 0) return rows_after(512, height * channels, width);
    if (r.at(2) == 1) return rows_after(512, height * channels, 8);
    return 0;
}

// DirectDraw surfaces: the 128-byte header, then rows of RGB pixels, or DXT1, DXT3 or DXT5 blocks of 4 × 4 pixels
// (only whole blocks across).
std::uint64_t dds_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.is(0, "DDS ") || !r.has(0, 128)) return 0;
    height = r.le32(12);
    width = r.le32(16);
    if (width == 0 || height == 0) return 0;
    const std::uint32_t format = r.le32(80);
    if (format & 0x40u) {
        const std::uint64_t line = row_bytes_of(width, r.le32(88));
        // Rows of the stated pitch when the header gives one; they may overlap when it is short.
        const std::int64_t pitch = (r.le32(8) & 0x8u) ? std::int32_t(r.le32(20)) : std::int64_t(line);
        return saturating_add(128 + line, pitch > 0 ? saturating_mul(height - 1, std::uint64_t(pitch)) : 0);
    }
    if (format & 0x4u) {
        const std::uint64_t block = r.is(84, "DXT1") ? 8 : r.is(84, "DXT3") || r.is(84, "DXT5") ? 16 : 0;
        return block ? rows_after(128, (height + 3) / 4, saturating_mul(width / 4, block)) : 0;
    }
    return 0;
}

// GIF: the first frame (the image its decoder makes), after its descriptor, colour table and code size, in LZW
// codes of 12 bits at most for 4096 pixels at most.
std::uint64_t gif_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    const std::size_t p = gif_first_frame(r);
    if (!p) return 0;
    width = r.le16(p + 5);
    height = r.le16(p + 7);
    const unsigned local = r.at(p + 9);
    const std::uint64_t table = local & 0x80 ? 3u << ((local & 7) + 1) : 0;
    return saturating_add(p + 11 + table, width * height * 12 / 4096 / 8);
}

// IFF: the bitmap header, then the body's rows, raw or in ByteRun1 runs (128 bytes of 2 at most): ILBM rows of every
// plane (the mask's too) in 16-pixel words, PBM rows of a byte a pixel (three for 24 planes) in even counts.
std::uint64_t iff_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    const std::size_t p = iff_bitmap_header(r);
    if (!p || !(r.is(8, "ILBM") || r.is(8, "PBM "))) return 0;
    width = r.be16(p + 8);
    height = r.be16(p + 10);
    const std::uint64_t planes = r.at(p + 16) + (r.at(p + 17) & 1u);
    if (width == 0 || height == 0 || planes == 0 || (planes > 8 && planes != 24)) return 0;
    const std::uint64_t row =
        r.is(8, "PBM ") ? (width * (planes > 8 ? 3 : 1) + 1) & ~std::uint64_t(1) : planes * ((width + 15) / 16 * 2);
    const std::uint64_t data = height * row;
    return p + 28 + (r.at(p + 18) ? data / packbits_ratio : data);
}

// ICO: the directory's first image, the one its decoder reads: a PNG stream, or a BMP info header (whose height
// counts the image and its mask) and the image's rows, uncompressed. The palette and the mask are not counted. The
// decoder makes an image of any width and height the info header names, their signs dropped, and reads its rows at
// the header's bit count whatever depth it gave the image: a header it cannot read as an icon is refused.
std::uint64_t ico_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height, std::string& invalid) {
    if (!r.has(0, 22) || r.le16(0) != 0 || r.le16(2) != 1 || r.le16(4) == 0) return 0;
    const std::size_t at = r.le32(18);
    if (r.is(at, "\x89PNG\r\n\x1A\n")) return png_stream_least_size(r, at + 8, width, height);
    if (!r.has(at, 16)) {
        invalid = "The icon's image header lies past the end of the file";
        return 0;
    }
    const std::int64_t w = std::int32_t(r.le32(at + 4)), h = std::int32_t(r.le32(at + 8)) / 2;
    const std::uint32_t bits = r.le16(at + 14);
    if (w < 0 || h < 0) {
        // Icons are stored bottom-up, their mask after them; the decoder would read all that follows the header
        // into the rows of a top-down one.
        invalid = "The icon's image header names a negative " + std::string(w < 0 ? "width" : "height");
        return 0;
    }
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        invalid = "The icon's image header names " + std::to_string(bits) + " bits per pixel";
        return 0;
    }
    if (w == 0 || h == 0) return 0;
    width = std::uint64_t(w);
    height = std::uint64_t(h);
    return rows_after(at + 40, height, row_bytes_of(width, bits));
}

// Bytes of data after a PICT opcode below 0xA2 that its decoder skips by a fixed count (the text and region opcodes
// among them, which it takes for opcodes without data); -1 for those that carry a 16-bit length after them, -2 for
// those it reads itself (clip region, patterns, polygons, bitmaps and pixel maps, long comments).
int pict_opcode_data(unsigned op) {
    static const signed char first[0x24] = {0,  -2, 8,  2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4, 8, 1,
                                            -2, -2, -2, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6, 8, 4, 6, 2};
    if (op < 0x24) return first[op];
    if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
        (op >= 0x9B && op <= 0x9F))
        return -1;
    if (op >= 0x30 && op <= 0x6F) {
        const unsigned kind = op & 0x0F, group = op >> 4;
        if (group == 6) return kind < 8 ? 12 : 4;
        return kind < 8 ? 8 : 0;
    }
    if (op >= 0x70 && op <= 0x77) return -2;
    if (op == 0xA0) return 2;
    if (op == 0x90 || op == 0x91 || op >= 0x98) return -2;
    // Text (0x28-0x2B), the same-polygon and region opcodes (0x78-0x8F).
    return 0;
}

// Where a PICT opcode's walk stands: the offset reached, or why it cannot go on.
struct pict_step {
    std::uint64_t to = 0;
    const char* stop = nullptr;
};

// A colour pattern (BkPixPat, PnPixPat, FillPixPat) as the decoder reads it from p: its type, then 13 bytes for a
// dither pattern (the next opcode's alignment takes the 14th), or the pattern's bytes, a pixel map, a colour table
// and the rows, each packed row after its byte count.
pict_step pict_pattern(const reader& r, std::uint64_t p) {
    pict_step s;
    s.stop = "runs past the end of the file before any pixels";
    if (!r.has(std::size_t(p), 2)) return s;
    const unsigned type = r.be16(std::size_t(p));
    if (type == 2) {
        s.to = p + 15;
        s.stop = nullptr;
        return s;
    }
    if (type != 1) {
        s.stop = "holds a colour pattern of no known type";
        return s;
    }
    // Type and 8 bytes of pattern, row bytes, bounds, the pixel map's 36 bytes, the colour table's seed and flags.
    std::uint64_t at = p + 2 + 8;
    if (!r.has(std::size_t(at), 2 + 8 + 36 + 8)) return s;
    unsigned row_bytes = r.be16(std::size_t(at));
    const std::int64_t rows = std::int64_t(r.be16(std::size_t(at + 6))) - r.be16(std::size_t(at + 2));
    const std::int64_t columns = std::int64_t(r.be16(std::size_t(at + 8))) - r.be16(std::size_t(at + 4));
    const unsigned depth = r.be16(std::size_t(at + 10 + 18));
    const std::uint64_t colours = (r.be16(std::size_t(at + 46 + 6)) + 1u) & 0xFFFFu;
    at += 46 + 8 + 8 * colours;
    if (depth <= 8) row_bytes &= 0x7FFFu;
    if (row_bytes == 0) row_bytes = (std::uint32_t(columns) * (depth == 16 ? 2 : 1)) & 0xFFFFu;
    if (row_bytes < 8) {
        if (rows < 0 && row_bytes > 0) {
            s.stop = "holds a colour pattern whose rows would be read backwards";
            return s;
        }
        at += std::uint64_t(rows > 0 ? rows : 0) * row_bytes;
    } else {
        for (std::int64_t y = 0; y < rows; ++y) {
            const std::size_t count = row_bytes > 250 ? 2 : 1;
            if (at > r.size() || !r.has(std::size_t(at), count)) return s;
            at += count + (count == 2 ? r.be16(std::size_t(at)) : r.at(std::size_t(at)));
        }
    }
    if (at > r.size()) return s;
    s.to = at;
    s.stop = nullptr;
    return s;
}

// PICT: the opcodes up to the first bitmap or pixel map, walked as its decoder walks them (a 512-byte header, the
// frame, the version; version 2 opcodes are words at even offsets; the reserved opcodes' lengths as it counts them),
// then its rows. Packed rows (8 bytes or more when unpacked) each carry a byte count (two bytes when the row is longer
// than 250) and their PackBits data, counted at 128 bytes a byte; rows stored as they are count a byte. A file whose
// walk ends, or runs past the file's end, before any pixels is refused, as is a bitmap or pixel map whose bounds are
// empty or reversed (the decoder would make an image of their size and read no row into it) or whose depth it cannot
// read. A JPEG picture inside gets no least size; nor does a file that ends before its version opcode.
std::uint64_t pict_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height, std::string& invalid) {
    std::size_t p = 522;
    while (r.has(p, 1) && r.at(p) == 0) ++p;
    if (!r.has(p, 2) || r.at(p) != 0x11) return 0;
    const unsigned version = r.at(p + 1);
    p += 2;
    if (version == 2) {
        if (!r.has(p, 1) || r.at(p) != 0xFF) return 0;
        ++p;
    }
    const auto hex = [](unsigned op) {
        static const char digits[] = "0123456789ABCDEF";
        std::string text = "0x";
        for (int shift = 12; shift >= 0; shift -= 4) text += digits[(op >> shift) & 0xF];
        return text;
    };
    const auto refuse = [&](unsigned op, std::size_t at, const std::string& why) {
        invalid = "The picture's opcode " + hex(op) + " at byte " + std::to_string(at) + " " + why;
        return std::uint64_t(0);
    };
    const std::string past_end = "runs past the end of the file before any pixels";
    for (;;) {
        const std::size_t op_at = p;
        // A byte (version 1, or the byte before a version 2 word at an odd offset) and a word; the decoder reads
        // neither at even offsets of any other version, and gives up there.
        unsigned op = 0;
        bool read = false;
        if (version == 1 || p % 2 != 0) {
            if (!r.has(p, 1)) break;
            op = r.at(p++);
            read = true;
        }
        if (version == 2) {
            if (!r.has(p, 2)) break;
            op = r.be16(p);
            p += 2;
            read = true;
        }
        if (!read) break;
        std::uint64_t skip = 0;
        if (op == 0x90 || op == 0x91 || op == 0x98 || op == 0x99 || op == 0x9A) {
            // The bounds and, for a pixel map, its depth: after the row bytes, or after a 6-byte lead for 0x9A.
            if (!r.has(p, 36)) return refuse(op, op_at, past_end);
            const unsigned row_field = op == 0x9A ? 0 : r.be16(p);
            const bool pixel_map = op == 0x9A || (row_field & 0x8000u);
            const std::size_t bounds = op == 0x9A ? p + 6 : p + 2;
            const std::int64_t w = std::int64_t(r.be16(bounds + 6)) - r.be16(bounds + 2),
                               h = std::int64_t(r.be16(bounds + 4)) - r.be16(bounds);
            const unsigned depth = pixel_map ? r.be16(bounds + 26) : 1;
            if (w <= 0 || h <= 0)
                return refuse(
                    op, op_at,
                    "names bounds that are empty or reversed (" + std::to_string(w) + " x " + std::to_string(h) + ")");
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 32)
                return refuse(op, op_at, "names a pixel map of " + std::to_string(depth) + " bits per pixel");
            width = std::uint64_t(w);
            height = std::uint64_t(h);
            // The row bytes the decoder goes by: the file's (its flag kept for 32 bits), or the row's own when 0.
            std::uint64_t row_bytes = depth <= 8 ? (row_field & 0x7FFFu) : row_field;
            if (row_bytes == 0) row_bytes = depth == 32 ? width * 4 : depth == 16 ? width * 2 : width;
            // Rows of 32 bits hold three components at least.
            const std::uint64_t data = row_bytes_of(width, depth == 32 ? 24 : depth);
            const std::uint64_t row = row_bytes < 8 ? 1 : (row_bytes > 250 ? 2 : 1) + data / 128;
            return rows_after(p, height, row);
        }
        if (op == 0xFF || op == 0xFFFF) return refuse(op, op_at, "ends the picture before any bitmap or pixel map");
        if (op == 0x8200) return 0;
        if (op < 0xA2) {
            const int data = pict_opcode_data(op);
            if (op == 0x01 || (op >= 0x70 && op <= 0x77)) {
                // Clip region, polygons: a length that counts itself. The decoder steps back by what a clip
                // region's is short of 2, and takes a polygon's of 0 or 1 for 65534 or 65535 bytes more.
                if (!r.has(p, 2)) return refuse(op, op_at, past_end);
                const unsigned length = r.be16(p);
                skip = op == 0x01 ? length : 2 + ((length - 2) & 0xFFFFu);
            } else if (op >= 0x12 && op <= 0x14) {
                const pict_step s = pict_pattern(r, p);
                if (s.stop) return refuse(op, op_at, s.stop);
                skip = s.to - p;
            } else if (op == 0xA1) {  // long comment: kind, length, data
                if (!r.has(p, 4)) return refuse(op, op_at, past_end);
                skip = 4 + std::uint64_t(r.be16(p + 2));
            } else if (data == -1) {
                if (!r.has(p, 2)) return refuse(op, op_at, past_end);
                skip = 2 + std::uint64_t(r.be16(p));
            } else {
                skip = std::uint64_t(data);
            }
        } else if (op == 0x0C00) {
            skip = 24;
        } else if (op <= 0xAF) {
            if (!r.has(p, 2)) return refuse(op, op_at, past_end);
            skip = 2 + std::uint64_t(r.be16(p));
        } else if (op <= 0xCF || (op >= 0x8000 && op <= 0x80FF)) {
            skip = 0;
        } else if (op <= 0xFE || op >= 8100) {
            // The decoder takes a 32-bit length from 8100 (decimal) on, below the 0x8100 where the format starts it.
            if (!r.has(p, 4)) return refuse(op, op_at, past_end);
            skip = 4 + std::uint64_t(r.be32(p));
        } else {
            // 0x0100 to 8099: twice the high byte, and the low byte's top bit, as the decoder counts them.
            skip = (op >> 7) & 0xFFu;
        }
        if (skip > r.size() - p) return refuse(op, op_at, past_end);
        p += std::size_t(skip);
    }
    invalid = "The picture ends before any bitmap or pixel map";
    return 0;
}

// XBM: "#define" lines naming the width and height ("<name>_width"), then the array's declaration, a line the
// decoder reads whole; the values follow it, each byte a hex digit and a separator at least ("static char"), or each
// two an "x" and four hex digits ("static short", whose rows of 1 to 8 pixels past a multiple of 16 carry a byte
// more).
std::uint64_t xbm_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    std::int64_t w = -1, h = -1;
    std::size_t p = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (p < r.size()) {
        std::size_t end = p;
        while (end < r.size() && r.at(end) != '\n') ++end;
        // The decoder's line buffer: a longer line ends the read.
        if (end - p >= 511) return 0;
        const std::string line(r.text(p), end - p);
        p = end + 1;
        std::size_t at = 0;
        const auto skip_blanks = [&] {
            while (at < line.size() && blank(line[at])) ++at;
        };
        const auto word = [&] {
            skip_blanks();
            const std::size_t from = at;
            while (at < line.size() && !blank(line[at])) ++at;
            return line.substr(from, at - from);
        };
        if (line.compare(0, 7, "#define") == 0) {
            at = 7;
            const std::string name = word();
            skip_blanks();
            std::int64_t value = 0;
            const std::size_t digits = at;
            while (at < line.size() && line[at] >= '0' && line[at] <= '9' && value < 0x7FFFFFFF)
                value = value * 10 + (line[at++] - '0');
            if (name.empty() || at == digits) continue;
            const std::size_t underscore = name.rfind('_');
            const std::string suffix = underscore == std::string::npos ? name : name.substr(underscore + 1);
            if (suffix == "width") w = value;
            if (suffix == "height") h = value;
            continue;
        }
        if (line.compare(0, 6, "static") != 0) continue;
        at = 6;
        std::string type = word();
        if (type == "unsigned") type = word() == "char" ? "char" : "";
        if ((type != "char" && type != "short") || word().empty()) continue;
        if (w <= 0 || h <= 0) return 0;
        width = std::uint64_t(w);
        height = std::uint64_t(h);
        const bool shorts = type == "short";
        const std::uint64_t padding = shorts && width % 16 >= 1 && width % 16 <= 8 ? 1 : 0;
        const std::uint64_t bytes = ((width + 7) / 8 + padding) * height;
        return saturating_add(std::min(p, r.size()), shorts ? (bytes + 1) / 2 * 5 : bytes * 2);
    }
    return 0;
}

// WBMP: its header, then rows of one bit a pixel.
std::uint64_t wbmp_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    std::size_t p = 0;
    std::uint32_t w = 0, h = 0;
    if (!wbmp_header(r, p, w, h) || w == 0 || h == 0) return 0;
    width = w;
    height = h;
    return rows_after(p, height, row_bytes_of(width, 1));
}

}  // namespace

bool header_image_size(int fif, const unsigned char* data, std::size_t size, std::uint64_t& width,
                       std::uint64_t& height) {
    const reader r(data, size);
    extent e;
    switch (fif) {
        case FIF_KOALA:
            e.add(320, 200);
            break;
        case FIF_GIF:
            gif_size(r, e);
            break;
        case FIF_SGI:
            if (r.has(0, 12) && r.be16(0) == 474) e.add(r.be16(6), r.be16(8));
            break;
        case FIF_LBM:
            iff_size(r, e);
            break;
        case FIF_DDS:
            if (r.is(0, "DDS ") && r.has(0, 20)) e.add(r.le32(16), r.le32(12));
            break;
        case FIF_WBMP:
            wbmp_size(r, e);
            break;
        case FIF_J2K:
            j2k_size(r, 0, e);
            break;
        case FIF_JP2:
            jp2_boxes(r, 0, size, 0, e);
            break;
        default:
            break;
    }
    width = e.width;
    height = e.height;
    return e.found;
}

std::uint64_t least_file_size(int fif, const unsigned char* data, std::size_t size, std::uint64_t& width,
                              std::uint64_t& height, std::string& invalid) {
    const reader r(data, size);
    width = height = 0;
    invalid.clear();
    switch (fif) {
        case FIF_PSD:
            return photoshop_least_size(r, width, height);
        case FIF_EXR:
            return openexr_least_size(r, width, height);
        case FIF_PNG:
            return r.is(0, "\x89PNG\r\n\x1A\n") ? png_stream_least_size(r, 8, width, height) : 0;
        case FIF_MNG:
            return mng_least_size(r, width, height);
        case FIF_BMP:
            return bmp_least_size(r, width, height);
        case FIF_TARGA:
            return targa_least_size(r, width, height);
        case FIF_PBM:
        case FIF_PBMRAW:
        case FIF_PGM:
        case FIF_PGMRAW:
        case FIF_PPM:
        case FIF_PPMRAW:
            return netpbm_least_size(r, width, height);
        case FIF_PCX:
            return pcx_least_size(r, width, height);
        case FIF_RAS:
            return sun_raster_least_size(r, width, height);
        case FIF_SGI:
            return sgi_least_size(r, width, height);
        case FIF_DDS:
            return dds_least_size(r, width, height);
        case FIF_GIF:
            return gif_least_size(r, width, height);
        case FIF_WBMP:
            return wbmp_least_size(r, width, height);
        case FIF_LBM:
            return iff_least_size(r, width, height);
        case FIF_PFM:
            return pfm_least_size(r, width, height);
        case FIF_ICO:
            return ico_least_size(r, width, height, invalid);
        case FIF_PICT:
            return pict_least_size(r, width, height, invalid);
        case FIF_XBM:
            return xbm_least_size(r, width, height);
        default:
            return 0;
    }
}

}  // namespace kv
