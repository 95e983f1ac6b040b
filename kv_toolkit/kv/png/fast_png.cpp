#include "kv/png/fast_png.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <libdeflate.h>

#include <QString>

#include <kv/core/atomic_file.h>
#include <kv/core/global_flags.h>
#include <kv/png/deflate_fast.h>
#include <kv/png/deflate_join.h>
#include <kv/png/fast_png_filter.h>
#include <kv/png/png_paeth.h>

#include <sys/mman.h>

namespace kv::fast_png {
namespace {

using u8 = std::uint8_t;

constexpr u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char marker_type[4] = {'f', 'd', 'E', 'C'};
constexpr u8 marker_version = 1;
// PNG chunk lengths are limited to 2^31 - 1; image data is cut well below that.
constexpr std::size_t max_idat_length = std::size_t(1) << 30;
// Automatic threading never cuts strips smaller than this (filtered bytes): below it the per-strip
// cost and the lost matches across strip boundaries outweigh the parallel gain.
constexpr std::size_t min_strip_bytes = 256 * 1024;
// The filtered rows and compressor output that all workers hold at once stay near this: each worker holds one
// strip of each, so strips are cut smaller the more threads work. In the slower mode every strip but the last is
// walked to join it to the next, so few threads get few, large strips.
constexpr std::size_t working_bytes = 32 * 1024 * 1024;
// Strips never get smaller than this (filtered bytes) for the sake of the memory bound: the per-strip costs
// would outweigh it.
constexpr std::size_t min_bounded_strip_bytes = 2 * 1024 * 1024;

// The slower mode's filter choice leaves data that libdeflate's level 6 already packs smaller than zlib at its
// default, at well under half of zlib's time; level 7 gains a few per cent for nearly twice the time.
constexpr int slower_level = 6;
// The fast mode's own coder builds a Huffman code per block of filtered rows of about this size: small
// enough to follow the image from sky to subject to transparent backdrop and to stay in the cache while
// it is filtered, counted and coded, large enough that the code tables cost nothing.
constexpr std::size_t fast_block_bytes = 256 * 1024;

// Every fresh 4 KiB page costs a fault on first touch, which on virtual machines adds up to a third of
// a second per 100 MB; big buffers therefore ask for huge pages.
void advise_huge_pages(void* p, std::size_t n) {
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(huge - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

// An uninitialised heap block for the large intermediate buffers.
struct big_buffer {
    struct release {
        void operator()(u8* p) const { std::free(p); }
    };
    std::unique_ptr<u8, release> data;
    std::size_t size = 0;

    big_buffer(big_buffer&&) = default;
    big_buffer& operator=(big_buffer&&) = default;

    explicit big_buffer(std::size_t n = 0) { allocate(n); }
    u8* release_data() {
        size = 0;
        return data.release();
    }
    void allocate(std::size_t n) {
        data.reset(n ? static_cast<u8*>(std::malloc(n)) : nullptr);
        if (n && !data) {
            throw std::bad_alloc();
        }
        size = n;
        advise_huge_pages(data.get(), n);
    }
    u8* get() const { return data.get(); }
};

void put32(std::vector<u8>& out, std::uint32_t v) {
    const u8 b[4] = {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)};
    out.insert(out.end(), b, b + 4);
}

std::uint32_t get32(const u8* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put_chunk(std::vector<u8>& out, const char type[4], const u8* data, std::size_t length) {
    put32(out, std::uint32_t(length));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) {
        out.insert(out.end(), data, data + length);
    }
    put32(out, libdeflate_crc32(0, out.data() + type_at, length + 4));
}

// ---- strips ------------------------------------------------------------------------------------------

// A strip of rows compressed on its own into one IDAT chunk; every strip but the last ends on a byte boundary
// with a non-final block, so the strips join into one deflate stream.
struct strip {
    std::uint32_t row_begin = 0;
    std::uint32_t row_end = 0;
    bool last = false;
    big_buffer chunk;  // length, "IDAT", the raw deflate data, the chunk's checksum
    std::size_t chunk_size = 0;
    std::uint32_t adler = 1;
    std::uint64_t filtered_size = 0;
    bool ok = false;
};

// What one worker thread reuses from strip to strip: its compressor and its buffers, so that an image costs
// no more memory than a few strips per thread beyond its compressed data.
struct worker {
    libdeflate_compressor* compressor = nullptr;
    big_buffer filtered;
    big_buffer deflated;
    deflate_fast::workspace coder_memory;
    std::unique_ptr<u8[]> rows;  // zero row, two reordered rows, the slower mode's candidates
    std::size_t rows_size = 0;
    ~worker() {
        if (compressor) libdeflate_free_compressor(compressor);
    }
};

// Blue, green, red, alpha to red, green, blue, alpha.
void bgra_to_rgba(const u8* in, u8* out, std::size_t bytes) {
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, in + i, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(out + i, &v, 4);
    }
}

void put_be32(u8* p, std::uint32_t v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

// The slower mode's strip: each row filtered by the filter that suits it (kv/png/fast_png_filter.h), the strip
// compressed by libdeflate and made joinable by a walk over its blocks.
void run_strip(strip& s, worker& w, const u8* pixels, std::size_t row_bytes, unsigned bpp, bool bgra) noexcept {
    try {
        const std::size_t rows = s.row_end - s.row_begin;
        const std::size_t line = row_bytes + 1;
        const std::size_t filtered_size = rows * line;
        s.filtered_size = filtered_size;
        if (w.filtered.size < filtered_size) w.filtered.allocate(filtered_size);
        const std::size_t rows_size = row_bytes * 3 + filter::scratch_bytes(row_bytes);
        if (w.rows_size < rows_size) {
            w.rows.reset(new u8[rows_size]());
            w.rows_size = rows_size;
        }
        u8* zero_row = w.rows.get();
        u8* reordered[2] = {zero_row + row_bytes, zero_row + 2 * row_bytes};
        u8* scratch = zero_row + 3 * row_bytes;
        std::memset(zero_row, 0, row_bytes);
        if (bgra && s.row_begin > 0) bgra_to_rgba(pixels + (s.row_begin - 1) * row_bytes, reordered[1], row_bytes);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t y = s.row_begin + r;
            const u8* row = pixels + y * row_bytes;
            const u8* prev = y == 0 ? zero_row : row - row_bytes;
            if (bgra) {
                // The row above was reordered last time (or before the loop).
                u8* current = reordered[r & 1];
                bgra_to_rgba(row, current, row_bytes);
                prev = y == 0 ? zero_row : reordered[(r + 1) & 1];
                row = current;
            }
            filter::filter_adaptive(row, prev, w.filtered.get() + r * line, row_bytes, bpp, scratch);
        }
        s.adler = libdeflate_adler32(1, w.filtered.get(), filtered_size);

        if (!w.compressor) w.compressor = libdeflate_alloc_compressor(slower_level);
        if (!w.compressor) return;
        const std::size_t bound = libdeflate_deflate_compress_bound(w.compressor, filtered_size);
        // Room for the joining marker, and zeroed slack so the block walker may read past the end.
        if (w.deflated.size < bound + deflate_join::slack_bytes) w.deflated.allocate(bound + deflate_join::slack_bytes);
        std::size_t n =
            libdeflate_deflate_compress(w.compressor, w.filtered.get(), filtered_size, w.deflated.get(), bound);
        if (n == 0) return;
        std::memset(w.deflated.get() + n, 0, deflate_join::slack_bytes);
        if (!s.last) {
            n = deflate_join::make_joinable(w.deflated.get(), n);
            if (n == 0) return;
        }
        if (n > max_idat_length) return;
        // The strip's own chunk, exactly as large as it is: the compressed data is all that stays per strip.
        s.chunk.allocate(n + 12);
        u8* c = s.chunk.get();
        put_be32(c, std::uint32_t(n));
        std::memcpy(c + 4, "IDAT", 4);
        std::memcpy(c + 8, w.deflated.get(), n);
        put_be32(c + 8 + n, libdeflate_crc32(0, c + 4, n + 4));
        s.chunk_size = n + 12;
        s.ok = true;
    } catch (...) {
        // bad_alloc: reported through ok == false
    }
}

// The fast mode: Paeth on every row, coded by deflate_fast in blocks of whole rows that are filtered,
// checksummed and coded while they are in the cache. The strip ends with the final block or on a byte
// boundary after a sync flush, so strips join by plain concatenation.
void run_strip_fast(strip& s, worker& w, const u8* pixels, std::size_t row_bytes, unsigned bpp, bool bgra) noexcept {
    try {
        const std::size_t rows = s.row_end - s.row_begin;
        const std::size_t line = row_bytes + 1;
        const std::size_t filtered_size = rows * line;
        s.filtered_size = filtered_size;
        const std::size_t block_rows = std::min(rows, std::max<std::size_t>(1, fast_block_bytes / line));
        const std::size_t blocks = (rows + block_rows - 1) / block_rows;
        // One byte ahead of the block: the last byte of the block before, which a run may repeat.
        if (w.filtered.size < block_rows * line + 1) w.filtered.allocate(block_rows * line + 1);
        if (w.rows_size < row_bytes) {
            w.rows.reset(new u8[row_bytes]);
            w.rows_size = row_bytes;
        }
        const u8* zero_row = w.rows.get();
        std::memset(w.rows.get(), 0, row_bytes);
        const std::size_t cap = deflate_fast::bound(filtered_size, blocks);
        s.chunk.allocate(cap + 12);
        deflate_fast::writer coder(s.chunk.get() + 8, w.coder_memory);
        // A block of one huge row keeps to runs, rather than hold a list of repeats as large as itself.
        if (block_rows * line <= 4 * fast_block_bytes) coder.use_repeats();
        u8* block = w.filtered.get() + 1;
        std::uint32_t adler = 1;
        for (std::size_t r0 = 0; r0 < rows; r0 += block_rows) {
            const std::size_t count = std::min(block_rows, rows - r0);
            for (std::size_t r = 0; r < count; ++r) {
                const std::size_t y = s.row_begin + r0 + r;
                const u8* row = pixels + y * row_bytes;
                u8* out = block + r * line;
                out[0] = 4;
                paeth_row(row, y == 0 ? zero_row : row - row_bytes, out + 1, row_bytes, bpp, bgra);
            }
            const std::size_t size = count * line;
            adler = libdeflate_adler32(adler, block, size);
            coder.write_block(block, size, r0 > 0, s.last && r0 + count == rows);
            block[-1] = block[size - 1];
        }
        if (!s.last) coder.sync_flush();
        const std::size_t n = coder.finish();
        if (n > max_idat_length) {
            s.chunk.allocate(0);
            return;
        }
        // Hand back the unused part of the bound: the compressed data is all that stays per strip.
        u8* c = s.chunk.release_data();
        if (u8* shrunk = static_cast<u8*>(std::realloc(c, n + 12))) c = shrunk;
        s.chunk.data.reset(c);
        s.chunk.size = n + 12;
        put_be32(c, std::uint32_t(n));
        std::memcpy(c + 4, "IDAT", 4);
        put_be32(c + 8 + n, libdeflate_crc32(0, c + 4, n + 4));
        s.chunk_size = n + 12;
        s.adler = adler;
        s.ok = true;
    } catch (...) {
        // bad_alloc: reported through ok == false
    }
}

// Adler-32 of two concatenated pieces from their own checksums and the second piece's length.
std::uint32_t adler_combine(std::uint32_t a1, std::uint32_t a2, std::uint64_t len2) {
    constexpr std::uint64_t base = 65521;
    const std::uint64_t s1a = a1 & 0xFFFF, s2a = a1 >> 16, s1b = a2 & 0xFFFF, s2b = a2 >> 16;
    const std::uint64_t s1 = (s1a + s1b + base - 1) % base;
    const std::uint64_t s2 = (s2a + s2b + (len2 % base) * ((s1a + base - 1) % base)) % base;
    return std::uint32_t((s2 << 16) | s1);
}

int thread_count(int threads) {
    if (threads > 0) {
        return threads;
    }
    const int hw = int(std::thread::hardware_concurrency());
    const int n = kv::global_ints::get("custom_core_count", hw > 0 ? hw : 1);
    return n < 1 ? 1 : n;
}

// ---- decoding helpers --------------------------------------------------------------------------------

// Paeth rows. Where the row above repeats itself at the pixel's distance (above == above-left, as over every flat
// area of a plane or a backdrop), Paeth predicts the left neighbour: such a stretch is a running sum of its
// residuals, done 16 bytes at a time for one- and four-byte pixels. Elsewhere the prediction runs byte by byte.
void unpaeth_row(u8* cur, const u8* prev, std::size_t n, unsigned bpp) {
    for (std::size_t i = 0; i < bpp && i < n; ++i) cur[i] = u8(cur[i] + prev[i]);
    const bool in_blocks = bpp == 1 || bpp == 4;
    std::size_t i = bpp;
    while (i < n) {
        if (in_blocks && n - i >= 16) {
            const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            const __m128i above_left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - bpp));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(above, above_left)) == 0xFFFF) {
                __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
                __m128i left;
                if (bpp == 1) {
                    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
                    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
                    left = _mm_set1_epi8(char(cur[i - 1]));
                } else {
                    std::int32_t pixel;
                    std::memcpy(&pixel, cur + i - 4, 4);
                    left = _mm_set1_epi32(pixel);
                }
                sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
                sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(sum, left));
                i += 16;
                continue;
            }
        }
        for (const std::size_t end = std::min(n, i + 16); i < end; ++i)
            cur[i] = u8(cur[i] + paeth_predict(cur[i - bpp], prev[i], prev[i - bpp]));
    }
}

void unfilter_row(u8* cur, const u8* prev, std::size_t n, unsigned bpp, u8 type) {
    switch (type) {
        case 0:
            break;
        case 1:
            for (std::size_t i = bpp; i < n; ++i) cur[i] = u8(cur[i] + cur[i - bpp]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) cur[i] = u8(cur[i] + prev[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < bpp; ++i) cur[i] = u8(cur[i] + (prev[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i) cur[i] = u8(cur[i] + ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
            break;
        default:
            unpaeth_row(cur, prev, n, bpp);
            break;
    }
}

bool is_letter(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::vector<byte_span> encoded_png::pieces() const {
    std::vector<byte_span> out;
    out.reserve(chunks_.size() + 3);
    out.push_back({head_.data(), head_.size()});
    for (const chunk& c : chunks_) out.push_back({c.data.get(), c.size});
    out.push_back({tail_.data(), tail_.size()});
    return out;
}

std::size_t encoded_png::size() const {
    std::size_t n = head_.size() + tail_.size();
    for (const chunk& c : chunks_) n += c.size;
    return n;
}

void encoded_png::clear() {
    head_.clear();
    chunks_.clear();
    tail_.clear();
    image_data_begin_ = image_data_end_ = 0;
}

namespace {

bool valid_request(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                   std::uint32_t flags) {
    const bool bgra = (flags & fast_png::bgra) != 0;
    return pixels && width != 0 && height != 0 && width <= max_dimension && height <= max_dimension &&
           std::uint64_t(width) * height <= max_pixels && (channels == 1 || channels == 3 || channels == 4) &&
           (!bgra || channels == 4);
}

std::vector<u8> idat_chunk(const u8* data, std::size_t length) {
    std::vector<u8> bytes;
    put_chunk(bytes, "IDAT", data, length);
    return bytes;
}

// Filters and compresses the strips on the threads. With a sink, every strip's chunk goes to it in file order
// as soon as it and the strips before it are done, from whichever worker finished it last, and is freed then.
// adler receives the zlib checksum of all filtered rows.
bool compress_strips(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                     std::uint32_t flags, int threads, std::vector<strip>& strips, std::uint32_t& adler,
                     const chunk_sink* sink) {
    const bool bgra = (flags & fast_png::bgra) != 0;
    const bool adaptive = (flags & slower) != 0;
    const std::size_t row_bytes = std::size_t(width) * channels;
    const std::size_t line = row_bytes + 1;
    const std::size_t filtered_total = line * height;

    int n = thread_count(threads);
    if (threads <= 0) {
        n = int(std::min<std::size_t>(std::size_t(n), std::max<std::size_t>(1, filtered_total / min_strip_bytes)));
    }
    n = int(std::min<std::uint32_t>(std::uint32_t(n), height));
    // At least one strip per thread (a thread count given by the caller cuts the image into that many), and
    // strips small enough that the workers' buffers stay near working_bytes.
    const std::size_t strip_cap = std::max(min_bounded_strip_bytes, working_bytes / std::size_t(n));
    const std::size_t rows_cap = std::max<std::size_t>(1, strip_cap / line);
    const std::size_t strip_count =
        std::max<std::size_t>(std::size_t(n), (std::size_t(height) + rows_cap - 1) / rows_cap);
    strips = std::vector<strip>(strip_count);
    for (std::size_t i = 0; i < strip_count; ++i) {
        strips[i].row_begin = std::uint32_t(std::uint64_t(height) * i / strip_count);
        strips[i].row_end = std::uint32_t(std::uint64_t(height) * (i + 1) / strip_count);
        strips[i].last = i + 1 == strip_count;
    }
    const u8* px = static_cast<const u8*>(pixels);
    std::mutex emit_lock;
    std::vector<char> done(strip_count, 0);
    std::size_t emitted = 0;
    bool sink_failed = false;
    {
        // Workers take the strips in order; the calling thread is one of them.
        std::atomic<std::size_t> next{0};
        auto work = [&]() noexcept {
            worker w;
            for (std::size_t i; (i = next.fetch_add(1)) < strip_count;) {
                if (adaptive) {
                    run_strip(strips[i], w, px, row_bytes, channels, bgra);
                } else {
                    run_strip_fast(strips[i], w, px, row_bytes, channels, bgra);
                }
                if (!sink) continue;
                const std::lock_guard<std::mutex> guard(emit_lock);
                done[i] = 1;
                while (emitted < strip_count && done[emitted] && !sink_failed) {
                    strip& s = strips[emitted];
                    if (!s.ok) break;
                    try {
                        sink_failed = !(*sink)({s.chunk.get(), s.chunk_size});
                    } catch (...) {
                        sink_failed = true;
                    }
                    s.chunk.allocate(0);
                    ++emitted;
                }
            }
        };
        std::vector<std::thread> workers;
        try {
            for (int i = 1; i < n; ++i) workers.emplace_back(work);
        } catch (...) {
            // A thread that cannot start: the others take its strips.
        }
        work();
        for (auto& w : workers) w.join();
    }
    adler = 1;
    for (const strip& s : strips) {
        if (!s.ok) {
            return false;
        }
        adler = adler_combine(adler, s.adler, s.filtered_size);
    }
    return !sink || (!sink_failed && emitted == strip_count);
}

// The profile's name as a PNG keyword: printable Latin-1 characters, each run of spaces or other characters one
// space, none at either end, at most 79 characters.
std::string profile_keyword(const std::string& name) {
    std::string key;
    bool gap = false;
    for (const char c : name) {
        if (key.size() >= 79) break;
        const u8 ch = u8(c);
        if ((ch > 32 && ch < 127) || ch > 160) {
            if (gap && !key.empty()) key += ' ';
            if (key.size() < 79) key += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    if (!key.empty() && key.back() == ' ') key.pop_back();
    return key.empty() ? std::string("ICC profile") : key;
}

// What an iCCP chunk holds for profile in an image of that many channels: the keyword, its terminator, compression
// method 0 and the zlib stream of the profile. Empty when readers would refuse the profile for the image.
std::vector<u8> profile_chunk_body(const icc_profile& profile, std::uint32_t channels) {
    const u8* p = profile.data;
    const std::size_t n = profile.size;
    if (!p || n < 132 || n > max_idat_length || get32(p) != n || std::memcmp(p + 36, "acsp", 4) != 0) return {};
    if (std::memcmp(p + 16, channels == 1 ? "GRAY" : "RGB ", 4) != 0) return {};
    const std::string key = profile_keyword(profile.name);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (!compressor) return {};
    std::vector<u8> body(key.begin(), key.end());
    body.push_back(0);
    body.push_back(0);
    const std::size_t at = body.size();
    body.resize(at + libdeflate_zlib_compress_bound(compressor, n));
    const std::size_t packed = libdeflate_zlib_compress(compressor, p, n, body.data() + at, body.size() - at);
    libdeflate_free_compressor(compressor);
    if (packed == 0) return {};
    body.resize(at + packed);
    return body;
}

}  // namespace

std::vector<std::uint8_t> header_of(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                    std::uint32_t flags, const icc_profile* profile) {
    std::vector<u8> head;
    head.reserve(8 + 25 + 14);
    head.insert(head.end(), signature, signature + 8);
    const std::uint32_t w = width, h = height;
    const u8 colour_type = channels == 1 ? 0 : (channels == 3 ? 2 : 6);
    const u8 header[13] = {u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w), u8(h >> 24), u8(h >> 16), u8(h >> 8), u8(h), 8,
                           colour_type, 0,           0,          0};
    put_chunk(head, "IHDR", header, 13);
    if (profile) {
        const std::vector<u8> body = profile_chunk_body(*profile, channels);
        if (!body.empty()) put_chunk(head, "iCCP", body.data(), body.size());
    }
    const u8 marker[2] = {marker_version, u8((flags & slower) != 0 ? 1 : 0)};
    put_chunk(head, marker_type, marker, 2);
    return head;
}

std::vector<std::uint8_t> trailer_of() {
    std::vector<u8> tail;
    put_chunk(tail, "IEND", nullptr, 0);
    return tail;
}

bool encode(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels, encoded_png& out,
            std::uint32_t flags, int threads, const icc_profile* profile) {
    out.clear();
    if (!valid_request(pixels, width, height, channels, flags)) return false;
    std::vector<strip> strips;
    std::uint32_t adler = 1;
    if (!compress_strips(pixels, width, height, channels, flags, threads, strips, adler, nullptr)) return false;
    try {
        out.head_ = header_of(width, height, channels, flags, profile);
        out.image_data_begin_ = 1;
        // One zlib stream over all IDAT chunks: its two header bytes and its checksum are chunks of their
        // own, every strip is one chunk between them.
        const u8 zlib_header[2] = {0x78, u8((flags & slower) != 0 ? 0xDA : 0x01)};
        const u8 zlib_trailer[4] = {u8(adler >> 24), u8(adler >> 16), u8(adler >> 8), u8(adler)};
        auto small_chunk = [&out](const u8* data, std::size_t length) {
            const std::vector<u8> bytes = idat_chunk(data, length);
            big_buffer copy(bytes.size());
            std::memcpy(copy.get(), bytes.data(), bytes.size());
            encoded_png::chunk c;
            c.size = bytes.size();
            c.data.reset(copy.release_data());
            out.chunks_.push_back(std::move(c));
        };
        out.chunks_.reserve(strips.size() + 2);
        small_chunk(zlib_header, 2);
        for (strip& s : strips) {
            encoded_png::chunk c;
            c.size = s.chunk_size;
            c.data.reset(s.chunk.release_data());
            out.chunks_.push_back(std::move(c));
        }
        small_chunk(zlib_trailer, 4);
        out.image_data_end_ = out.chunks_.size() + 1;
        out.tail_ = trailer_of();
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

bool encode_image_data(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                       const chunk_sink& sink, std::uint32_t flags, int threads) {
    if (!valid_request(pixels, width, height, channels, flags) || !sink) return false;
    try {
        const u8 zlib_header[2] = {0x78, u8((flags & slower) != 0 ? 0xDA : 0x01)};
        const std::vector<u8> opening = idat_chunk(zlib_header, 2);
        if (!sink({opening.data(), opening.size()})) return false;
        std::vector<strip> strips;
        std::uint32_t adler = 1;
        if (!compress_strips(pixels, width, height, channels, flags, threads, strips, adler, &sink)) return false;
        const u8 zlib_trailer[4] = {u8(adler >> 24), u8(adler >> 16), u8(adler >> 8), u8(adler)};
        const std::vector<u8> closing = idat_chunk(zlib_trailer, 4);
        return sink({closing.data(), closing.size()});
    } catch (...) {
        return false;
    }
}

bool encode_to_memory(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                      std::vector<std::uint8_t>& out, std::uint32_t flags, int threads, const icc_profile* profile) {
    out.clear();
    encoded_png file;
    if (!encode(pixels, width, height, channels, file, flags, threads, profile)) return false;
    try {
        out.reserve(file.size());
        advise_huge_pages(out.data(), out.capacity());
        for (const byte_span& piece : file.pieces()) {
            const u8* p = static_cast<const u8*>(piece.data);
            out.insert(out.end(), p, p + piece.size);
        }
    } catch (const std::bad_alloc&) {
        std::vector<u8>().swap(out);
        return false;
    }
    return true;
}

bool encode_to_file(const char* path, const void* pixels, std::uint32_t width, std::uint32_t height,
                    std::uint32_t channels, std::uint32_t flags, int threads) {
    std::vector<u8> bytes;
    if (!path || !encode_to_memory(pixels, width, height, channels, bytes, flags, threads)) {
        return false;
    }
    return write_file_atomically(QString::fromUtf8(path), {{bytes.data(), bytes.size()}});
}

namespace {

struct idat_range {
    const u8* data;
    std::size_t size;
};

// Checks the signature, the header and every chunk of an encoder's file, and finds its image data.
int read_chunks(const void* data, std::size_t size, std::uint32_t& width, std::uint32_t& height,
                std::uint32_t& channels_in_file, std::vector<idat_range>& idat) {
    const u8* p = static_cast<const u8*>(data);
    if (!p || size < 8 + 25 || std::memcmp(p, signature, 8) != 0) {
        return not_png;
    }
    if (get32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) {
        return not_png;
    }
    if (libdeflate_crc32(0, p + 12, 17) != get32(p + 29)) {
        return bad_crc;
    }
    width = get32(p + 16);
    height = get32(p + 20);
    const u8 depth = p[24], colour = p[25], compression = p[26], filter = p[27], interlace = p[28];
    channels_in_file = colour == 0 ? 1 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
    if (width == 0 || height == 0 || width > max_dimension || height > max_dimension ||
        std::uint64_t(width) * height > max_pixels) {
        return bad_size;
    }
    if (depth != 8 || channels_in_file == 0 || compression != 0 || filter != 0 || interlace != 0) {
        return unsupported;
    }

    // Walk the chunks: every checksum is verified, the marker must come before the image data, the image
    // data chunks must follow each other, and the file must end with its end chunk.
    bool marker_seen = false, idat_done = false, end_seen = false;
    std::size_t at = 8 + 25;
    while (at < size) {
        if (size - at < 12) {
            return damaged;
        }
        const std::uint32_t length = get32(p + at);
        const u8* type = p + at + 4;
        if (length > 0x7FFFFFFFu || size - at - 12 < length) {
            return damaged;
        }
        if (!is_letter(type[0]) || !is_letter(type[1]) || !is_letter(type[2]) || !is_letter(type[3])) {
            return damaged;
        }
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != get32(type + 4 + length)) {
            return bad_crc;
        }
        const u8* body = type + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (idat_done) {
                return damaged;
            }
            if (!marker_seen) {
                return not_ours;
            }
            idat.push_back({body, length});
        } else {
            if (!idat.empty()) {
                idat_done = true;
            }
            if (std::memcmp(type, marker_type, 4) == 0) {
                marker_seen = true;
            } else if (std::memcmp(type, "IEND", 4) == 0) {
                end_seen = true;
                break;
            } else if (std::memcmp(type, "IHDR", 4) == 0) {
                return damaged;
            } else if ((type[0] & 0x20) == 0 && std::memcmp(type, "PLTE", 4) != 0) {
                return damaged;  // a critical chunk this reader does not know
            }
        }
        at += std::size_t(length) + 12;
    }
    if (!marker_seen) {
        return not_ours;
    }
    if (!end_seen || idat.empty()) {
        return damaged;
    }
    return ok;
}

// The image data of the ranges as one zlib stream: the single chunk itself, or the chunks joined into holder.
std::pair<const u8*, std::size_t> zlib_stream(const std::vector<idat_range>& idat, std::vector<u8>& holder) {
    if (idat.size() == 1) return {idat.front().data, idat.front().size};
    std::size_t total = 0;
    for (const idat_range& r : idat) total += r.size;
    holder.reserve(total);
    for (const idat_range& r : idat) holder.insert(holder.end(), r.data, r.data + r.size);
    return {holder.data(), holder.size()};
}

// Inflates the image data into exactly size bytes at out.
int inflate_image_data(const std::vector<idat_range>& idat, u8* out, std::size_t size) {
    std::vector<u8> joined;
    const auto [zdata, zsize] = zlib_stream(idat, joined);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) {
        return out_of_memory;
    }
    const libdeflate_result r = libdeflate_zlib_decompress(d, zdata, zsize, out, size, nullptr);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS ? ok : damaged;
}

// Inflates the image data and hands out its rows unfiltered, top first.
int inflate_rows(const std::vector<idat_range>& idat, std::uint32_t width, std::uint32_t height, std::size_t bpp,
                 const row_sink& sink) {
    const std::size_t row_bytes = std::size_t(width) * bpp;
    const std::size_t line = row_bytes + 1;
    try {
        big_buffer raw{static_cast<std::size_t>(std::uint64_t(line) * height)};
        const int inflated = inflate_image_data(idat, raw.get(), raw.size);
        if (inflated != ok) {
            return inflated;
        }
        // Rows are unfiltered in place, each against the row above as already unfiltered.
        const std::vector<u8> zero(row_bytes, 0);
        for (std::size_t y = 0; y < height; ++y) {
            u8* cur = raw.get() + y * line;
            if (cur[0] > 4) {
                return damaged;
            }
            unfilter_row(cur + 1, y ? cur + 1 - line : zero.data(), row_bytes, unsigned(bpp), cur[0]);
            sink(std::uint32_t(y), cur + 1);
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    }
    return ok;
}

}  // namespace

int decode_rows(const void* data, std::size_t size, std::uint32_t& width, std::uint32_t& height,
                std::uint32_t& channels_in_file, const row_sink& sink) {
    width = 0;
    height = 0;
    channels_in_file = 0;
    std::vector<idat_range> idat;
    const int read = read_chunks(data, size, width, height, channels_in_file, idat);
    return read != ok ? read : inflate_rows(idat, width, height, channels_in_file, sink);
}

int decode_memory(const void* data, std::size_t size, std::vector<std::uint8_t>& out, std::uint32_t& width,
                  std::uint32_t& height, std::uint32_t& channels_in_file, std::uint32_t desired_channels) {
    width = 0;
    height = 0;
    channels_in_file = 0;
    out.clear();
    if (desired_channels != 3 && desired_channels != 4) {
        return bad_channels;
    }
    std::vector<idat_range> idat;
    const int read = read_chunks(data, size, width, height, channels_in_file, idat);
    if (read != ok) {
        return read;
    }
    const std::size_t bpp = channels_in_file;
    if (bpp != desired_channels) {
        // Converted row by row as the rows are unfiltered.
        const int decoded = inflate_rows(idat, width, height, bpp, [&](std::uint32_t y, const std::uint8_t* src) {
            if (y == 0) {
                out.reserve(std::size_t(width) * height * desired_channels);
                advise_huge_pages(out.data(), out.capacity());
                out.resize(std::size_t(width) * height * desired_channels);
            }
            u8* dst = out.data() + std::size_t(y) * width * desired_channels;
            for (std::size_t x = 0; x < width; ++x, dst += desired_channels) {
                if (bpp == 1) {
                    dst[0] = dst[1] = dst[2] = src[x];
                    if (desired_channels == 4) dst[3] = 255;
                } else if (bpp == 3) {
                    dst[0] = src[3 * x];
                    dst[1] = src[3 * x + 1];
                    dst[2] = src[3 * x + 2];
                    dst[3] = 255;
                } else {
                    dst[0] = src[4 * x];
                    dst[1] = src[4 * x + 1];
                    dst[2] = src[4 * x + 2];
                }
            }
        });
        if (decoded != ok) std::vector<u8>().swap(out);
        return decoded;
    }
    const std::size_t row_bytes = std::size_t(width) * bpp;
    const std::size_t line = row_bytes + 1;
    const std::uint64_t raw_size64 = std::uint64_t(line) * height;
    try {
        const std::vector<u8> zero(row_bytes, 0);
        // Inflate straight into the output, then unfilter row by row moving each row down over its
        // filter byte; a row's target never reaches the rows still to be read.
        out.reserve(std::size_t(raw_size64));
        advise_huge_pages(out.data(), out.capacity());
        out.resize(std::size_t(raw_size64));
        const int inflated = inflate_image_data(idat, out.data(), out.size());
        if (inflated != ok) {
            std::vector<u8>().swap(out);
            return inflated;
        }
        for (std::size_t y = 0; y < height; ++y) {
            const u8 type = out[y * line];
            if (type > 4) {
                std::vector<u8>().swap(out);
                return damaged;
            }
            u8* cur = out.data() + y * row_bytes;
            std::memmove(cur, out.data() + y * line + 1, row_bytes);
            unfilter_row(cur, y ? cur - row_bytes : zero.data(), row_bytes, unsigned(bpp), type);
        }
        out.resize(row_bytes * height);
    } catch (const std::bad_alloc&) {
        std::vector<u8>().swap(out);
        return out_of_memory;
    }
    return ok;
}

}  // namespace kv::fast_png
