/*
 * Builds small image files in memory whose pixels follow from their position, so a reader can
 * compute what a decoder should return. One group fills a FreeImage bitmap and passes it through
 * encode_with_freeimage; the other appends headers and pixels itself, with big-endian helpers for
 * PICT and MNG, little-endian fields for the RAW header and text for XBM. The MNG joins both ways
 * by wrapping chunks taken from an encoded PNG. Each builder unloads the bitmap it made, and an
 * encoding that fails comes back as an empty array.
 */
#include "rare_formats.h"

#include <cstring>
#include <string>

namespace kv_test {

namespace {

void put16(QByteArray& b, unsigned v) {
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

void put32(QByteArray& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// The bitwise CRC-32 that PNG and MNG chunks use. Subtracting the low bit from zero gives a mask
// of all ones or all zeros, so the polynomial is applied only when the bit shifted out is 1.
std::uint32_t crc32_of(const char* data, int size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers the type as well. An empty chunk
// such as MEND therefore has length 0 but still a checksum over its four letters.
void put_chunk(QByteArray& b, const char* type, const QByteArray& data) {
    put32(b, std::uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    b.append(body);
    put32(b, crc32_of(body.constData(), body.size()));
}

}  // namespace

// The mask wraps large values: at x = 26 red is 263 & 255 = 7.
rgb pattern_at(int x, int y) { return {(10 * x + 3) & 255, (20 * y + 1) & 255, (x + y) & 255}; }

FIBITMAP* pattern_bitmap(int width, int height, int bpp) {
    FIBITMAP* b = FreeImage_Allocate(width, height, bpp, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    const int step = bpp / 8;
    for (int y = 0; y < height; ++y) {
        // FreeImage's scanline 0 is the bottom row, so y = 0 of the pattern goes to scanline
        // height - 1.
        BYTE* row = FreeImage_GetScanLine(b, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const rgb c = pattern_at(x, y);
            row[step * x + FI_RGBA_RED] = BYTE(c.r);
            row[step * x + FI_RGBA_GREEN] = BYTE(c.g);
            row[step * x + FI_RGBA_BLUE] = BYTE(c.b);
            if (step == 4) row[step * x + FI_RGBA_ALPHA] = BYTE(255 - x - y);
        }
    }
    return b;
}

QByteArray encode_with_freeimage(FIBITMAP* bitmap, FREE_IMAGE_FORMAT fif, int flags) {
    FIMEMORY* memory = FreeImage_OpenMemory();
    QByteArray out;
    if (FreeImage_SaveToMemory(fif, bitmap, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The pointer leads into the stream's own buffer, which closing frees, so the bytes are
        // copied out before that.
        if (FreeImage_AcquireMemory(memory, &data, &size))
            out = QByteArray(reinterpret_cast<const char*>(data), int(size));
    }
    FreeImage_CloseMemory(memory);
    return out;
}

QByteArray photoshop_file(int width, int height, const std::vector<unsigned char>& profile) {
    FIBITMAP* b = pattern_bitmap(width, height, 24);
    if (!profile.empty())
        FreeImage_CreateICCProfile(b, const_cast<unsigned char*>(profile.data()), long(profile.size()));
    const QByteArray out = encode_with_freeimage(b, FIF_PSD);
    FreeImage_Unload(b);
    return out;
}

// Channels fit a byte up to i = 4 and j = 5, that is for images up to 80 x 96; beyond that the
// cast to BYTE wraps them.
rgb jng_block_colour(int i, int j) { return {40 + 50 * i, 200 - 40 * j, 120}; }

QByteArray jng_file(int width, int height) {
    FIBITMAP* b = FreeImage_Allocate(width, height, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // Blocks of 16 line up with JPEG's 8 x 8 blocks even where colour is stored at half
            // resolution, so no coded block mixes two colours.
            const rgb c = jng_block_colour(x / 16, y / 16);
            row[3 * x + FI_RGBA_RED] = BYTE(c.r);
            row[3 * x + FI_RGBA_GREEN] = BYTE(c.g);
            row[3 * x + FI_RGBA_BLUE] = BYTE(c.b);
        }
    }
    const QByteArray out = encode_with_freeimage(b, FIF_JNG, JPEG_QUALITYSUPERB);
    FreeImage_Unload(b);
    return out;
}

QByteArray openexr_file(int width, int height) {
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(b, height - 1 - y));
        for (int x = 0; x < width; ++x) row[x] = {0.25f, x < width / 2 ? 0.5f : 1.0f, float(x) / 32.0f};
    }
    const QByteArray out = encode_with_freeimage(b, FIF_EXR, EXR_NONE);
    FreeImage_Unload(b);
    return out;
}

rgb pict_colour(int index) {
    static const rgb colours[] = {{255, 0, 0}, {0, 128, 0}, {16, 32, 250}, {200, 200, 10}};
    return colours[index & 3];
}

QByteArray pict_file(int width, int height) {
    // Each row is one PackBits literal run (a count byte, then the indices) after the row's packed length; rows of 8
    // to 128 pixels.
    QByteArray b(512, '\0');
    put16(b, 0);  // picture size of version 1 files
    for (unsigned v : {0u, 0u, unsigned(height), unsigned(width)}) put16(b, v);
    for (unsigned v : {0x0011u, 0x02FFu, 0x0C00u, 0xFFFEu, 0u}) put16(b, v);
    put32(b, 0x00480000);
    put32(b, 0x00480000);
    for (unsigned v : {0u, 0u, unsigned(height), unsigned(width)}) put16(b, v);
    put32(b, 0);
    put16(b, 0x001E);  // default highlight
    put16(b, 0x0001);  // clip region: the frame
    // The region's size includes its own two bytes: 2 + 4 * 2 = 10.
    put16(b, 10);
    for (unsigned v : {0u, 0u, unsigned(height), unsigned(width)}) put16(b, v);
    put16(b, 0x0098);  // PackBitsRect of a pixel map
    // The high bit marks a pixel map instead of a plain bitmap. The rest is the bytes per row,
    // equal to the width at 8 bits per pixel.
    put16(b, 0x8000u | unsigned(width));
    for (unsigned v : {0u, 0u, unsigned(height), unsigned(width)}) put16(b, v);
    put16(b, 0);           // version
    put16(b, 0);           // pack type
    put32(b, 0);           // pack size
    put32(b, 0x00480000);  // 72 dpi
    put32(b, 0x00480000);
    put16(b, 0);  // pixel type: indexed
    put16(b, 8);  // bits per pixel
    put16(b, 1);  // components
    put16(b, 8);  // bits per component
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);  // colour table seed
    put16(b, 0);  // flags
    // The table stores its count less one.
    put16(b, 3);  // four colours
    for (int i = 0; i < 4; ++i) {
        const rgb c = pict_colour(i);
        put16(b, unsigned(i));
        // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 128 becomes
        // 0x8080 and 255 becomes 0xFFFF.
        put16(b, unsigned(c.r * 257));
        put16(b, unsigned(c.g * 257));
        put16(b, unsigned(c.b * 257));
    }
    // Source and destination rectangles are the same, so nothing is scaled.
    for (int r = 0; r < 2; ++r)
        for (unsigned v : {0u, 0u, unsigned(height), unsigned(width)}) put16(b, v);
    put16(b, 0);  // transfer mode
    for (int y = 0; y < height; ++y) {
        // A row of 8 pixels is written as 9, 7 and eight indices: 9 bytes follow, and a count of 7
        // means 8 literal bytes. Above 128 pixels the count byte would no longer mean a literal
        // run.
        b.append(char(width + 1));
        b.append(char(width - 1));
        for (int x = 0; x < width; ++x) b.append(char((x + 2 * y) % 4));
    }
    // Version 2 opcodes start at even offsets, and rows of width + 2 bytes can leave an odd total.
    if (b.size() & 1) b.append('\0');
    put16(b, 0x00FF);
    return b;
}

QByteArray xbm_file(int width, int height) {
    std::string text = "#define rare_width " + std::to_string(width) + "\n#define rare_height " +
                       std::to_string(height) + "\nstatic char rare_bits[] = {\n";
    const int row_bytes = (width + 7) / 8;
    char hex[8];
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < row_bytes; ++i) {
            int byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = 8 * i + bit;
                // The lowest bit is the leftmost pixel. In row 0 of a width of 10, pixels 0, 3 and
                // 6 give 0x49 and pixel 9 gives 0x02; the padding bits stay 0.
                if (x < width && (x + y) % 3 == 0) byte |= 1 << bit;
            }
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            text += std::string(hex) + ", ";
        }
        text += "\n";
    }
    text += "};\n";
    return QByteArray::fromStdString(text);
}

QByteArray mng_file(int width, int height) {
    FIBITMAP* b = pattern_bitmap(width, height, 24);
    const QByteArray png = encode_with_freeimage(b, FIF_PNG);
    FreeImage_Unload(b);
    // Covers a failed encoding, which leaves no 8-byte signature to skip below.
    if (png.size() < 8) return QByteArray();
    QByteArray out("\x8aMNG\r\n\x1a\n", 8);
    QByteArray header;
    for (std::uint32_t v : {std::uint32_t(width), std::uint32_t(height), 1u, 0u, 0u, 0u, 1u}) put32(header, v);
    put_chunk(out, "MHDR", header);
    // The PNG signature is dropped because the MNG one stands in its place; the chunks carry their
    // own checksums and need no change.
    out.append(png.mid(8));  // the PNG's chunks, IHDR to IEND
    put_chunk(out, "MEND", QByteArray());
    return out;
}

QByteArray camera_raw_file(int width, int height) {
    const int offset = 512;
    QByteArray b(offset, '\0');
    // Eight bytes replace eight, so the header keeps its 512 bytes and the offsets below hold.
    b.replace(0, 8, "NOKIARAW");
    const auto put_le = [&b](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put_le(300, offset, 4);
    put_le(304, std::uint32_t(width) * std::uint32_t(height), 4);
    put_le(308, std::uint32_t(width), 2);
    put_le(310, std::uint32_t(height), 2);
    b.reserve(offset + width * height);
    // One byte per photosite in row order, which matches the size stored at 304. The values run
    // from 20 to 219.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.append(char((7 * x + 3 * y) % 200 + 20));
    return b;
}

}  // namespace kv_test
