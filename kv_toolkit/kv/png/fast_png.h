#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kv/core/atomic_file.h>

/// The toolkit's own PNG writer and reader over libdeflate.
///
/// The writer produces plain 8-bit PNG files (grey, RGB or RGBA, no interlace) that every PNG reader
/// accepts; rows are filtered and compressed in strips on several threads, and the strips are joined
/// into one zlib stream. Every file it writes carries the private ancillary chunk "fdEC" ahead of its
/// image data; the reader decodes exactly those files and refuses PNG files of other writers.
namespace kv::fast_png {

/// Encoder flag: the slower mode, which tries every row filter and compresses harder for smaller files.
/// Without it the encoder runs its fast mode.
constexpr std::uint32_t slower = 1;
/// Encoder flag: the 4-channel pixels are in blue, green, red, alpha order (32-bit FreeImage bitmaps, ARGB32
/// QImages); they are written as red, green, blue, alpha, row by row, without a reordered copy of the image.
constexpr std::uint32_t bgra = 2;

/// Largest width or height the reader accepts, and largest pixel count.
constexpr std::uint32_t max_dimension = 16777216;
constexpr std::uint64_t max_pixels = 1073741824;

/// An ICC profile for a file's iCCP chunk, which the chunk holds as libpng writes it: the name, compression
/// method 0 and the profile's bytes as one zlib stream. The name is Latin-1 and is written as a PNG keyword:
/// printable characters, each run of spaces or other characters one space, no space at either end, at most 79
/// characters; "ICC profile" when nothing is left. A profile is written only when it is one readers accept for the
/// image: at least a header, whose size field is the profile's size, with the "acsp" signature and the colour
/// space of the pixels ("GRAY" for grey, "RGB " for colour). The bytes are the caller's and are only read.
struct icc_profile {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::string name;
};

/// Results of `decode_memory`; 0 is success, every other value a reason for refusing the data.
enum decode_result : int {
    ok = 0,
    not_png = 1,        ///< no PNG signature, or the first chunk is not a header
    not_ours = 2,       ///< a PNG without the marker chunk ahead of its image data
    unsupported = 3,    ///< bit depth other than 8, interlaced, palette or grey+alpha, unknown methods
    bad_size = 4,       ///< width or height 0 or above `max_dimension`, or more than `max_pixels` pixels
    bad_crc = 5,        ///< a chunk whose checksum does not match
    damaged = 6,        ///< truncated data, chunks out of order, an unknown critical chunk, bad image data
    out_of_memory = 7,  ///< the output could not be allocated
    bad_channels = 8,   ///< desired channel count other than 3 or 4
};

/// An encoded file kept in the pieces the encoder made, so that it can be written out without first being
/// joined in memory: the signature and header chunks, the image data chunks (IDAT), the end chunk.
class encoded_png {
public:
    /// The pieces in file order; they stay valid while this object lives unchanged.
    std::vector<byte_span> pieces() const;
    /// pieces()[image_data_begin(), image_data_end()) are the IDAT chunks, every chunk whole.
    std::size_t image_data_begin() const { return image_data_begin_; }
    std::size_t image_data_end() const { return image_data_end_; }
    /// Bytes of the whole file.
    std::size_t size() const;
    void clear();

private:
    friend bool encode(const void*, std::uint32_t, std::uint32_t, std::uint32_t, encoded_png&, std::uint32_t, int,
                       const icc_profile*);
    struct freer {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    struct chunk {
        std::unique_ptr<std::uint8_t, freer> data;
        std::size_t size = 0;
    };
    std::vector<std::uint8_t> head_;
    std::vector<chunk> chunks_;
    std::vector<std::uint8_t> tail_;
    std::size_t image_data_begin_ = 0;
    std::size_t image_data_end_ = 0;
};

/// Encodes width x height pixels of `channels` bytes each (1 grey, 3 RGB, 4 RGBA, or BGRA with the
/// `bgra` flag; rows top first, without gaps) into `out`, which is replaced. Rows are filtered and
/// compressed in strips of at most a few megabytes, shared out among `threads` threads (0 takes the
/// run-time integer "custom_core_count", else the hardware thread count; 1 keeps all work on the calling
/// thread; a thread count above 1 cuts the image into at least that many strips). Returns false (and
/// leaves `out` empty) for an unsupported channel count, a zero or oversized size, or a failed
/// allocation. With a profile the file carries it in an iCCP chunk after its header (see `icc_profile`).
/// Thread-safe: calls share nothing.
bool encode(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels, encoded_png& out,
            std::uint32_t flags = 0, int threads = 0, const icc_profile* profile = nullptr);

/// Receives the image data chunks of `encode_image_data` in file order; false stops the encoder.
using chunk_sink = std::function<bool(const byte_span&)>;

/// The file's pieces around its image data, as `encode` makes them for that size, flags and profile: the
/// signature with the header, profile and marker chunks, and the end chunk.
std::vector<std::uint8_t> header_of(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                    std::uint32_t flags = 0, const icc_profile* profile = nullptr);
std::vector<std::uint8_t> trailer_of();

/// `encode`'s image data chunks (IDAT) handed to sink in file order as they are done, each strip's as soon as
/// the strips before it are, so that they can be written while later strips are still compressed; a strip's
/// memory is given back once sink has it. sink is called from the encoder's threads, one call at a time. The
/// file is `header_of`, these chunks, `trailer_of`. False when encode would fail or sink returns false.
bool encode_image_data(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                       const chunk_sink& sink, std::uint32_t flags = 0, int threads = 0);

/// `encode`, the pieces joined into `out`.
bool encode_to_memory(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                      std::vector<std::uint8_t>& out, std::uint32_t flags = 0, int threads = 0,
                      const icc_profile* profile = nullptr);

/// Encodes as `encode_to_memory` and writes the file at `path` (UTF-8) in one step
/// (`kv::write_file_atomically`), so the old file, if any, stays intact unless the new one was written
/// completely. True exactly when the whole file was written and named.
bool encode_to_file(const char* path, const void* pixels, std::uint32_t width, std::uint32_t height,
                    std::uint32_t channels, std::uint32_t flags = 0, int threads = 0);

/// Decodes a PNG written by this encoder from memory into `out` (width x height x `desired_channels`
/// bytes, red, green, blue[, alpha], rows top first; grey expands to equal red, green and blue, a
/// missing alpha becomes 255). `desired_channels` must be 3 or 4. Every chunk checksum is verified and
/// the zlib checksum of the image data too. `width` and `height` stay 0 until a header with a valid
/// checksum has been read and keep its values after a later failure; `channels_in_file` is the
/// header's channel count. Returns a `decode_result`.
int decode_memory(const void* data, std::size_t size, std::vector<std::uint8_t>& out, std::uint32_t& width,
                  std::uint32_t& height, std::uint32_t& channels_in_file, std::uint32_t desired_channels);

/// Receives the rows of `decode_rows`: row y, width x channels_in_file bytes as the file holds them (grey; red,
/// green, blue; or red, green, blue, alpha). The row is valid only during the call.
using row_sink = std::function<void(std::uint32_t y, const std::uint8_t* row)>;

/// Decodes a PNG written by this encoder as `decode_memory` does, but hands its rows to sink top first as they
/// are unfiltered, in the file's own channels, instead of gathering them: a caller that keeps the pixels in
/// another layout copies them once. width, height and channels_in_file are set before the first row. A failure
/// can come after some rows were handed out. Returns a `decode_result`.
int decode_rows(const void* data, std::size_t size, std::uint32_t& width, std::uint32_t& height,
                std::uint32_t& channels_in_file, const row_sink& sink);

}  // namespace kv::fast_png
