// Image sizes from file headers, for the formats FreeImage decodes without first telling the size: a
// tiny file must not make the decoder allocate an image of any size it names.

#include "kv/image/io/image_header_size.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <FreeImage.h>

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

// Logical screen, then the first frame's descriptor after any extension blocks.
void gif_size(const reader& r, extent& e) {
    if (!(r.is(0, "GIF87a") || r.is(0, "GIF89a")) || !r.has(6, 7)) return;
    e.add(r.le16(6), r.le16(8));
    std::size_t p = 13;
    const unsigned packed = r.at(10);
    if (packed & 0x80) p += 3u << ((packed & 7) + 1);
    while (r.has(p, 1)) {
        const unsigned char block = r.at(p);
        if (block == 0x2C) {
            if (r.has(p, 10)) e.add(r.le16(p + 5), r.le16(p + 7));
            return;
        }
        if (block != 0x21 || !r.has(p, 2)) return;
        p += 2;
        while (r.has(p, 1) && r.at(p) != 0) p += 1 + std::size_t(r.at(p));
        ++p;
    }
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

// The bitmap header chunk of an IFF ILBM or PBM file.
void iff_size(const reader& r, extent& e) {
    if (!r.is(0, "FORM") || !r.has(0, 12)) return;
    std::size_t p = 12;
    while (r.has(p, 8)) {
        const std::uint64_t length = r.be32(p);
        if (r.is(p, "BMHD") && r.has(p + 8, 4)) {
            e.add(r.be16(p + 8), r.be16(p + 10));
            return;
        }
        if (length > r.size() - p - 8) return;
        p += 8 + std::size_t(length) + (length & 1);
    }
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

void wbmp_size(const reader& r, extent& e) {
    std::size_t p = 0;
    std::uint32_t type = 0, w = 0, h = 0;
    if (!wbmp_integer(r, p, type) || !r.has(p, 1)) return;
    unsigned char fixed = r.at(p++);
    if (fixed & 0x80) {
        unsigned char extension = 0x80;
        while ((extension & 0x80) && r.has(p, 1)) extension = r.at(p++);
    }
    if (wbmp_integer(r, p, w) && wbmp_integer(r, p, h)) e.add(w, h);
}

// The largest ratio of the coders a file's pixels can be stored with: PackBits and the run-length coders
// make 128 bytes of 2 at most (OpenEXR's of 2 as well, counted as 64 to stay below it), deflate 1032 of 1.
constexpr std::uint64_t packbits_ratio = 64;
constexpr std::uint64_t deflate_ratio = 1032;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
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
    const std::uint64_t row_bytes = (saturating_mul(width, depth) + 7) / 8;
    if (compression == 0) return saturating_add(at, saturating_mul(rows, row_bytes));
    if (compression == 1) {
        const std::uint64_t packed_row = 2 * ((row_bytes + 127) / 128);
        return saturating_add(at, saturating_mul(rows, (version == 2 ? 4 : 2) + packed_row));
    }
    return 0;
}

// An OpenEXR file of one part in scan lines: the header's attributes up to an empty name, the table of its
// chunks' offsets, and each chunk's line number, size and data, its data at the compression's largest ratio where
// that is known. Tiled, multi-part and deep files are not looked at.
std::uint64_t openexr_least_size(const reader& r, std::uint64_t& width, std::uint64_t& height) {
    if (!r.has(0, 8) || r.le32(0) != 20000630u) return 0;
    const std::uint32_t flags = r.le32(4);
    if ((flags & 0xFFu) != 2 || (flags & (0x200u | 0x800u | 0x1000u)) != 0) return 0;
    std::size_t at = 8;
    int compression = -1;
    bool window = false;
    std::uint64_t row_bytes = 0;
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
        if (name == "channels") {
            // name\0, pixel type, linear flag and 3 reserved bytes, x and y sampling; an empty name ends the list.
            std::size_t c = value;
            while (c < value + length && r.at(c) != 0) {
                const std::size_t channel_end = text_end(c);
                if (!channel_end || !r.has(channel_end + 1, 16)) return 0;
                const std::uint32_t type = r.le32(channel_end + 1);
                const bool full = r.le32(channel_end + 9) == 1 && r.le32(channel_end + 13) == 1;
                // Subsampled channels are not counted: the least size only grows with what is certain.
                if (full) row_bytes += type == 1 ? 2 : 4;
                c = channel_end + 17;
            }
        }
        at = value + length;
    }
    if (!window || compression < 0) return 0;
    row_bytes = saturating_mul(row_bytes, width);
    static const std::uint64_t lines_per_chunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    if (compression >= int(sizeof lines_per_chunk / sizeof lines_per_chunk[0])) return 0;
    const std::uint64_t chunks = (height + lines_per_chunk[compression] - 1) / lines_per_chunk[compression];
    const std::uint64_t data = saturating_mul(row_bytes, height);
    std::uint64_t least_data = 0;
    if (compression == 0)
        least_data = data;
    else if (compression == 1)
        least_data = data / packbits_ratio;
    else if (compression == 2 || compression == 3)
        least_data = data / deflate_ratio;
    // An offset and a chunk's line number and size of 4 bytes each per chunk.
    return saturating_add(at, saturating_add(saturating_mul(chunks, 16), least_data));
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
                              std::uint64_t& height) {
    const reader r(data, size);
    width = height = 0;
    if (fif == FIF_PSD) return photoshop_least_size(r, width, height);
    if (fif == FIF_EXR) return openexr_least_size(r, width, height);
    return 0;
}

}  // namespace kv
