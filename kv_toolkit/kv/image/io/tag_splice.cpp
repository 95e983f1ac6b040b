#include "kv/image/io/tag_splice.h"

#include <cstring>

namespace kv::tag_splice {
namespace {

using u8 = std::uint8_t;
// The largest size_t, which no offset inside a buffer can reach, so offset 0 stays usable.
constexpr std::size_t none = ~std::size_t(0);

constexpr u8 png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk of length 0 and type IDAT with its checksum.
constexpr u8 empty_idat[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
constexpr u8 jpeg_end[2] = {0xFF, 0xD9};

// Big-endian. The casts come before the shifts because a byte of 0x80 or more shifted by 24 would
// overflow int.
std::uint32_t get32(const u8* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Where a PNG's image data lies: [idat_begin, idat_end) holds every IDAT chunk, one run of them.
struct png_parts {
    std::size_t idat_begin = none;
    std::size_t idat_end = none;
    // Count and total data length let `splice` recognise the single empty chunk that `stand_in`
    // put in.
    std::size_t idat_chunks = 0;
    std::uint64_t idat_bytes = 0;
    std::size_t end = none;  ///< just after the IEND chunk
};

// Walks the chunks from the signature to IEND. The least size, 8 + 25, is the signature and a
// whole IHDR chunk: length 4, type 4, data 13, checksum 4.
bool parse_png(const u8* p, std::size_t n, png_parts& parts) {
    if (!p || n < 8 + 25 || std::memcmp(p, png_signature, 8) != 0 || get32(p + 8) != 13 ||
        std::memcmp(p + 12, "IHDR", 4) != 0)
        return false;
    bool run_closed = false;
    std::size_t at = 8;
    while (at < n) {
        if (n - at < 12) return false;
        const std::uint32_t length = get32(p + at);
        // The test above guarantees at least 12 bytes, so this subtraction cannot wrap; comparing
        // what is left also avoids an overflowing sum.
        if (length > 0x7FFFFFFFu || n - at - 12 < length) return false;
        const u8* type = p + at + 4;
        const std::size_t next = at + 12 + length;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (run_closed) return false;
            if (parts.idat_begin == none) parts.idat_begin = at;
            parts.idat_end = next;
            ++parts.idat_chunks;
            parts.idat_bytes += length;
        } else if (parts.idat_begin != none) {
            // Another chunk type ended the run. A later IDAT then fails the parse, since one span
            // could not hold the image data alone.
            run_closed = true;
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            // Bytes after IEND do not fail the parse; `end` lets the caller decide about them.
            parts.end = next;
            return parts.idat_begin != none;
        }
        at = next;
    }
    return false;
}

// Where a JPEG's frame lies: [frame_begin, scan_begin) holds the tables, frame header and the first scan
// header (everything from the first marker that is neither an application segment nor a comment); the
// entropy-coded data starts at scan_begin.
struct jpeg_parts {
    std::size_t frame_begin = none;
    std::size_t scan_begin = none;
};

bool parse_jpeg(const u8* p, std::size_t n, jpeg_parts& parts) {
    if (!p || n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    std::size_t at = 2;
    while (at + 2 <= n) {
        if (p[at] != 0xFF) return false;
        const u8 marker = p[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers without a length have no place before the first scan.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) return false;
        if (at + 4 > n) return false;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // ends at 2 + 2 + 16 = 20.
        const std::size_t length = (std::size_t(p[at + 2]) << 8) | p[at + 3];
        if (length < 2 || at + 2 + length > n) return false;
        const bool tags = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        // The scan header is no tag segment either, so `frame_begin` is set whenever the parse
        // succeeds.
        if (!tags && parts.frame_begin == none) parts.frame_begin = at;
        if (marker == 0xDA) {
            parts.scan_begin = at + 2 + length;
            return true;
        }
        at += 2 + length;
    }
    return false;
}

void append(std::vector<u8>& out, const u8* p, std::size_t n) { out.insert(out.end(), p, p + n); }

}  // namespace

parts split(const std::uint8_t* data, std::size_t size) {
    parts out;
    png_parts png;
    jpeg_parts jpeg;
    if (parse_png(data, size, png)) {
        out.kind = layout::png;
        out.before = {data, png.idat_begin};
        out.image = {{data + png.idat_begin, png.idat_end - png.idat_begin}};
        // Runs to the end of the file, so it includes anything behind IEND.
        out.after = {data + png.idat_end, size - png.idat_end};
    } else if (parse_jpeg(data, size, jpeg)) {
        out.kind = layout::jpeg;
        out.before = {data, jpeg.scan_begin};
        out.image = {{data + jpeg.scan_begin, size - jpeg.scan_begin}};
    }
    return out;
}

std::vector<std::uint8_t> stand_in(const parts& file) {
    std::vector<u8> out;
    const u8* before = static_cast<const u8*>(file.before.data);
    if (file.kind == layout::png) {
        append(out, before, file.before.size);
        append(out, empty_idat, sizeof empty_idat);
        append(out, static_cast<const u8*>(file.after.data), file.after.size);
    } else if (file.kind == layout::jpeg) {
        append(out, before, file.before.size);
        append(out, jpeg_end, sizeof jpeg_end);
    }
    return out;
}

bool splice(const parts& original, const std::uint8_t* tagged, std::size_t tagged_size,
            std::vector<byte_span>& pieces) {
    const u8* t = tagged;
    const std::size_t n = tagged_size;
    const u8* before = static_cast<const u8*>(original.before.data);
    if (original.kind == layout::png) {
        // Same header, the one empty IDAT chunk left where it was, nothing after the end chunk.
        png_parts tp;
        // The size tests come first so that comparing the 25 bytes of IHDR stays inside both
        // buffers.
        if (original.before.size < 8 + 25 || !parse_png(t, n, tp) || tp.idat_chunks != 1 || tp.idat_bytes != 0 ||
            tp.end != n || std::memcmp(t + 8, before + 8, 25) != 0)
            return false;
        // Built apart and swapped in at the end, so `pieces` keeps its old content on failure. The
        // chunks after the image come from the tagged copy, which may hold new tags there.
        std::vector<byte_span> out = {{t, tp.idat_begin}};
        out.insert(out.end(), original.image.begin(), original.image.end());
        out.push_back({t + tp.idat_end, n - tp.idat_end});
        pieces.swap(out);
        return true;
    }
    if (original.kind == layout::jpeg) {
        jpeg_parts oj, tj;
        // `before` ends exactly at the first scan header's end, so it parses on its own. The
        // length test must precede the comparison, which reads two bytes at `scan_begin`.
        if (!parse_jpeg(before, original.before.size, oj) || !parse_jpeg(t, n, tj) || n != tj.scan_begin + 2 ||
            std::memcmp(t + tj.scan_begin, jpeg_end, 2) != 0)
            return false;
        const std::size_t frame = oj.scan_begin - oj.frame_begin;
        // A tag segment behind the first table lies within this range, so a change to it is
        // refused as well.
        if (tj.scan_begin - tj.frame_begin != frame ||
            std::memcmp(t + tj.frame_begin, before + oj.frame_begin, frame) != 0)
            return false;
        std::vector<byte_span> out = {{t, tj.scan_begin}};
        out.insert(out.end(), original.image.begin(), original.image.end());
        pieces.swap(out);
        return true;
    }
    return false;
}

}  // namespace kv::tag_splice
