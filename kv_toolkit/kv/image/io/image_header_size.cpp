// Image sizes from file headers, for the formats FreeImage decodes without first telling the size: a
// tiny file must not make the decoder allocate an image of any size it names.

#include "kv/image/io/image_header_size.h"

#include <algorithm>
#include <cstring>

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

}  // namespace kv
