/*
 * Builds image files as byte arrays for tests, some well formed and some whose headers promise far
 * more pixels than their data hold. TIFFs that libtiff can write go through one path: a helper
 * fills a tiff_spec, make_tiff writes it to a temporary file, and the bytes are read back. The
 * other formats, and the TIFF with an oversized header, are put together byte by byte, so their
 * lengths, offsets and checksums must be kept consistent by hand. No state is shared between
 * calls, and an empty array from the libtiff path means failure.
 */
#include "hostile_corpus.h"

#include <algorithm>
#include <cstring>

#include <lcms2.h>

#include <QFile>
#include <QTemporaryDir>

#include "test_profiles.h"
#include <tiffio.h>

namespace kv_test {

namespace {

// A file that can't be opened and an empty file both give an empty array, so callers can't tell
// them apart.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Most significant byte first, as PNG stores its integers: 60000 is 0x0000EA60 and is appended as
// 00 00 EA 60.
void append_be32(QByteArray& out, std::uint32_t v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

std::uint32_t crc32_of(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // The subtraction turns the lowest bit into a mask, all ones for 1 and zero for 0, so the
        // polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length field counts the data alone, while the checksum covers the four type bytes and the
// data. An empty chunk such as IEND therefore has length 0 but still a checksum over its type.
void append_png_chunk(QByteArray& out, const char* type, const QByteArray& data) {
    append_be32(out, std::uint32_t(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out += typed;
    append_be32(out, crc32_of(typed));
}

}  // namespace

QByteArray make_tiff(const tiff_spec& s) {
    QTemporaryDir dir;
    const QString path = dir.filePath("made.tif");
    // The mode letter after "w" fixes the file's byte order whatever the machine's own is: "b" for
    // big-endian, "l" for little-endian.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), s.big_endian ? "wb" : "wl");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits_per_sample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples_per_pixel);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sample_format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar_separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Must precede the JPEG and predictor tags below: libtiff knows a codec's own tags only once
    // that compression is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    if (s.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
        // With this mode the caller hands over RGB samples even when the photometric tag says
        // YCbCr; libtiff converts them while compressing.
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (s.predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
    if (!s.extra_samples.empty())
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(s.extra_samples.size()), s.extra_samples.data());
    if (!s.colour_map.empty()) {
        // The map is three runs laid end to end, and libtiff reads 2^bits entries from each
        // pointer. For 8 bits the vector must hold 768 entries, so n is 256.
        const std::size_t n = s.colour_map.size() / 3;
        TIFFSetField(t, TIFFTAG_COLORMAP, s.colour_map.data(), s.colour_map.data() + n, s.colour_map.data() + 2 * n);
    }
    if (!s.icc_profile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(s.icc_profile.size()), s.icc_profile.data());
    if (!s.iptc.empty()) TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, std::uint32_t(s.iptc.size()), s.iptc.data());
    // The Exif directory's offset isn't known until that directory is written, so the tag starts
    // as 0 and gets its real value after the pixels.
    std::uint64_t exif_offset = 0;
    if (s.exif_ifd) TIFFSetField(t, TIFFTAG_EXIFIFD, exif_offset);

    const std::size_t sample_bytes = s.bits_per_sample / 8;
    const std::size_t spp = s.samples_per_pixel;
    const std::size_t pixel_bytes = sample_bytes * spp;
    // Address of sample k of pixel (x, y); pixels must be interleaved, even for planar output.
    // With 16-bit RGB and width 8, sample 1 of pixel (1, 2) lies at (2 * 8 + 1) * 6 + 2 = 104.
    auto sample_at = [&](std::uint32_t x, std::uint32_t y, std::size_t k) {
        return s.pixels.data() + (std::size_t(y) * s.width + x) * pixel_bytes + k * sample_bytes;
    };
    bool ok = true;
    if (s.tiled) {
        const std::uint32_t tile = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
        // Separate planes need one full set of tiles per sample, each holding a single sample per
        // pixel; contiguous data need one set with whole pixels.
        const std::size_t planes = s.planar_separate ? spp : 1;
        const std::size_t per_pixel = s.planar_separate ? sample_bytes : pixel_bytes;
        std::vector<unsigned char> buffer(std::size_t(tile) * tile * per_pixel);
        for (std::size_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t y0 = 0; y0 < s.height; y0 += tile) {
                for (std::uint32_t x0 = 0; x0 < s.width; x0 += tile) {
                    // Tiles are written at full size even at the right and bottom edges. A width
                    // of 20 fills only 4 columns of the second tile, and without clearing, the
                    // rest would keep pixels of the tile before.
                    std::fill(buffer.begin(), buffer.end(), 0);
                    for (std::uint32_t y = y0; y < std::min(s.height, y0 + tile); ++y) {
                        for (std::uint32_t x = x0; x < std::min(s.width, x0 + tile); ++x) {
                            // The position is relative to the tile's corner: in contiguous 8-bit
                            // RGB, pixel (18, 17) of the tile at (16, 16) goes to (1 * 16 + 2) * 3
                            // = 54.
                            unsigned char* to = buffer.data() + (std::size_t(y - y0) * tile + (x - x0)) * per_pixel;
                            if (s.planar_separate)
                                std::memcpy(to, sample_at(x, y, plane), sample_bytes);
                            else
                                std::memcpy(to, sample_at(x, y, 0), pixel_bytes);
                        }
                    }
                    // Once a write fails, the short circuit skips the remaining ones and ok stays
                    // false to the end.
                    ok = ok && TIFFWriteTile(t, buffer.data(), x0, y0, 0, std::uint16_t(plane)) >= 0;
                }
            }
        }
    } else {
        // The last strip may be shorter: height 8 with 3 rows per strip gives strips of 3, 3 and 2
        // rows.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip);
        if (s.planar_separate) {
            std::vector<unsigned char> row(std::size_t(s.width) * sample_bytes);
            // All rows of one plane are written before the next plane starts, since scanlines must
            // arrive in order within a compressed strip.
            for (std::size_t k = 0; k < spp; ++k) {
                for (std::uint32_t y = 0; y < s.height; ++y) {
                    for (std::uint32_t x = 0; x < s.width; ++x)
                        std::memcpy(row.data() + x * sample_bytes, sample_at(x, y, k), sample_bytes);
                    ok = ok && TIFFWriteScanline(t, row.data(), y, std::uint16_t(k)) >= 0;
                }
            }
        } else {
            for (std::uint32_t y = 0; y < s.height; ++y)
                ok = ok && TIFFWriteScanline(t, const_cast<unsigned char*>(sample_at(0, y, 0)), y, 0) >= 0;
        }
    }
    ok = ok && TIFFWriteDirectory(t);
    if (ok && s.exif_ifd) {
        TIFFCreateEXIFDirectory(t);
        TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, "2024:05:06 07:08:09");
        // The order matters: writing the Exif directory yields its offset, directory 0 is then
        // made current again, and only then can its tag be set and the directory rewritten.
        ok = TIFFWriteCustomDirectory(t, &exif_offset) && TIFFSetDirectory(t, 0) &&
             TIFFSetField(t, TIFFTAG_EXIFIFD, exif_offset) && TIFFRewriteDirectory(t);
    }
    // Closing flushes the file, so it comes before reading back. The read must also finish before
    // dir goes out of scope, which deletes the file.
    TIFFClose(t);
    return ok ? read_file(path) : QByteArray();
}

tiff_spec rgb8_tiff(std::uint32_t width, std::uint32_t height) {
    tiff_spec s;
    s.width = width;
    s.height = height;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Values wrap at 256: red is 253 at x = 25 and 7 at x = 26, green is 241 at y = 12 and
            // 5 at y = 13.
            s.pixels.push_back(static_cast<unsigned char>(10 * x + 3));
            s.pixels.push_back(static_cast<unsigned char>(20 * y + 1));
            s.pixels.push_back(static_cast<unsigned char>(x + y));
        }
    }
    return s;
}

QByteArray big_endian_tiff_with_iptc() {
    tiff_spec s = rgb8_tiff(8, 8);
    s.big_endian = true;
    // An IPTC record (1:90 coded character set, 2:05 object name) padded to whole LONGs, as cameras and
    // editors write it.
    QByteArray iptc("\x1c\x01\x5a\x00\x03\x1b\x25\x47\x1c\x02\x05\x00\x0bhostile tif", 24);
    iptc.append(QByteArray(100 - iptc.size(), '\0'));
    // libtiff takes this tag's count in LONGs, not bytes: 25 * 4 = 100, which must match the
    // padded length above.
    s.iptc.resize(25);
    std::memcpy(s.iptc.data(), iptc.constData(), 100);
    return make_tiff(s);
}

QByteArray tiff_with_profile_and_exif(const std::vector<unsigned char>& profile) {
    tiff_spec s = rgb8_tiff(8, 8);
    // An empty profile leaves the ICC tag out; the Exif directory is written all the same.
    s.icc_profile = profile;
    s.exif_ifd = true;
    return make_tiff(s);
}

// bits must be 16 or 32: every value but 16 stores four bytes per sample.
QByteArray signed_grey_tiff(int bits) {
    tiff_spec s;
    s.width = 16;
    s.height = 4;
    s.bits_per_sample = std::uint16_t(bits);
    s.samples_per_pixel = 1;
    s.sample_format = SAMPLEFORMAT_INT;
    s.photometric = PHOTOMETRIC_MINISBLACK;
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
            // The casts keep the arithmetic signed, and multiplying before dividing keeps the
            // precision: x = 0, 1 and 15 give -1000, -867 and 1000.
            const std::int32_t v = -1000 + std::int32_t(x) * 2000 / std::int32_t(s.width - 1);
            if (bits == 16) {
                const auto v16 = std::int16_t(v);
                const auto* b = reinterpret_cast<const unsigned char*>(&v16);
                s.pixels.insert(s.pixels.end(), b, b + 2);
            } else {
                const auto* b = reinterpret_cast<const unsigned char*>(&v);
                s.pixels.insert(s.pixels.end(), b, b + 4);
            }
        }
    }
    return make_tiff(s);
}

QByteArray png_with_header(std::uint32_t width, std::uint32_t height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    append_be32(header, width);
    append_be32(header, height);
    header.append("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter method, no interlace
    append_png_chunk(png, "IHDR", header);
    // A zlib stream of stored blocks of zeros: valid data that ends long before the image does.
    QByteArray data("\x78\x01", 2);
    // A stored block's header: not the final block, length 0x0400 = 1024, then the length's
    // complement, both low byte first. At width 60000 one RGB row takes 180001 bytes with its
    // filter byte, so not even the first row is complete.
    data.append("\x00\x00\x04\xff\xfb", 5);
    data.append(QByteArray(1024, '\0'));
    append_png_chunk(png, "IDAT", data);
    append_png_chunk(png, "IEND", QByteArray());
    return png;
}

QByteArray gif_with_huge_frame() {
    // The explicit lengths here and below are needed because the literals contain zero bytes,
    // where a plain C string would end.
    QByteArray gif("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13);  // screen 65535 × 65535, 2-colour table
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    gif.append("\x2c\x00\x00\x00\x00\xff\xff\xff\xff\x00", 10);  // frame 65535 × 65535 at 0, 0
    gif.append("\x02\x02\x44\x01\x00\x3b", 6);
    return gif;
}

QByteArray tiff_with_huge_header() {
    // Little-endian, one directory of eight entries right after the header, one 64-byte strip.
    QByteArray tiff("II\x2a\x00\x08\x00\x00\x00", 8);
    auto u16 = [&](std::uint16_t v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) tiff.append(char((v >> (8 * k)) & 0xFF));
    };
    // Writes one 12-byte directory entry with a count of 1. A SHORT (type 3) fills the first two
    // bytes of the value field and is padded with two zeros; other types take all four. Entries
    // must be added in ascending tag order.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(std::uint16_t(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    // Header, entry count, eight entries and the next-directory offset: 8 + 2 + 96 + 4 = 110,
    // where the pixel data start. Adding an entry means changing both this sum and the count
    // below.
    const std::uint32_t strip = 8 + 2 + 8 * 12 + 4;
    u16(8);
    entry(256, 4, 60000);  // width
    entry(257, 4, 60000);  // height
    entry(258, 3, 8);      // bits per sample
    entry(262, 3, 2);      // RGB
    entry(273, 4, strip);  // strip offset
    entry(277, 3, 3);      // samples per pixel
    entry(278, 4, 60000);  // rows per strip
    entry(279, 4, 64);     // strip byte count
    // A next-directory offset of 0 marks this directory as the last.
    u32(0);
    // These 64 bytes stand where 60000 * 60000 * 3 = 10.8 billion would be needed.
    tiff.append(QByteArray(64, '\x7f'));
    return tiff;
}

QByteArray pict_of_zeros() { return QByteArray(150, '\0'); }

// The data are complete, one byte for each of the two 8-pixel rows; only the line layout is
// unusual.
QByteArray one_line_xbm() {
    return QByteArray("#define t_width 8\n#define t_height 2\nstatic char t_bits[] = {0x01,0x02};\n");
}

std::vector<unsigned char> described_srgb_profile(const char* description) {
    return kv_test::described_profile_bytes(cmsCreate_sRGBProfile(), description);
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as failure, and so does an error, whose -1 matches no size. Opening
    // truncates an existing file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace kv_test
