#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <FreeImage.h>
#include <lcms2.h>

#include <QByteArray>
#include <QString>

#include <kv/image/io/tagged_save.h>
#include <kv/image/store/image_access.h>
#include <kv/image/store/image_store.h>
#include <kv/image/store/pixel.h>
#include <kv/meta/exif_tag_map.h>

class QImage;

namespace kv {

struct picture_weighing;

/// One-time set-up of FreeImage and Little CMS (under a thread-safe guard): initialises FreeImage,
/// installs the two message handlers below and de-initialises FreeImage at process exit.
void freeimage_init();

/// Little CMS error handler: "LCMS2 Error (<code>): <text>" on standard error.
void lcms_error_handler(cmsContext context, cmsUInt32Number code, const char* text);

/// FreeImage message handler: an empty line, then
/// "FreeImage Error (fif=<n>, format=<name> Format): '<message>'" on standard error.
void freeimage_message_handler(FREE_IMAGE_FORMAT fif, const char* message);

/// Refuses the load of the file at path: writes "Can't load <path>. <cause>" to standard error and keeps the cause
/// for `image_freeimage::refusal_cause` while the file stays as it is. Every loader of this library names a file
/// it cannot load once, through this: loads of one file that run at the same time, on any threads, are one attempt
/// at it, and a cause one of them named is not named again by the others. Any thread.
void refuse_load(const QString& path, const std::string& cause);
/// `refuse_load` for a file that is not there, with the system's cause; nothing for a file that is (the loaders leave
/// a missing file to their callers). Any thread.
void refuse_load_if_missing(const QString& path);
/// `refuse_load` for a file refused for the memory its picture needs or because an allocation failed while it was
/// read or opened (the cause in the memory words, `kv/core/memory_words.h`): the cause is kept for
/// `image_freeimage::memory_refusal_cause` as well. Any thread.
void refuse_for_memory(const QString& path, const std::string& cause);
/// Why a picture already held in memory (held_bytes of it, which count as the process's to get again) cannot be
/// opened: `memory_refusal` of picture against what the process can get now (picture.obtainable is set here).
/// Before a refusal the blocks the allocator keeps go back, and the picture is weighed again. Any thread.
std::string held_picture_refusal(const picture_weighing& picture, std::uint64_t held_bytes);

/// The compiled-in Adobe RGB (1998) profile ":/data/icc/AdobeRGB1998.icc", owned by the caller; null
/// (after "Couldn't load embedded AdobeRGB profile!" on standard output) when the resource is missing,
/// null also when Little CMS rejects its bytes.
cmsHPROFILE load_embedded_adobe_rgb_profile();

/// Byte-order swap of a 32-bit value.
std::uint32_t icc_swap_bytes(std::uint32_t value);
/// ICC s15Fixed16Number to double: integer part in the upper 16 bits, fraction in 1/65536 below.
double s15fixed16_to_double(std::int32_t value);
/// double to s15Fixed16Number: floor(value × 65536 + 0.5).
std::int32_t double_to_s15fixed16(double value);

/// Tag of the FreeImage store's constructor that lends it pixels it does not own.
struct borrowed_pixels_t {
    explicit borrowed_pixels_t() = default;
};
constexpr borrowed_pixels_t borrowed_pixels{};

/// Pixel store of images that come from or go to files: one FreeImage bitmap (rows top-down after
/// loading: row 0 is the top row), its ICC colour profile and two Little CMS transforms, from the profile
/// to sRGB (or to a target profile set by the display code) and back. Loaded bitmaps are normalised to
/// 32-bit blue-green-red-alpha (`kv::pixel_argb`) or 64-bit red-green-blue-alpha (FIT_RGBA16).
/// Owns its bitmap, profile and transforms. Not synchronised: one thread at a time, except the pixel
/// work of the striped processing on disjoint rows.
class image_freeimage {
public:
    using pixel_type = pixel_argb;

    /// Profile into which loading converts images whose profile lacks the D50 illuminant: 0 sRGB (the
    /// start value), 1 Adobe RGB (1998); any other value falls back to sRGB with a warning. Read once
    /// per load; written by the main window on the GUI thread.
    static int d50_fallback_profile;

    /// Largest number of pixels (width × height) loading accepts: a larger image is refused from its
    /// header, before its pixels are allocated, with a message naming the file and its size. Starts at
    /// one gigapixel (10^9), far above any camera. Read once per load.
    static std::uint64_t max_pixel_count;

    /// The cause for which loading refused the file at path as damaged (a JPEG whose data end before its last row,
    /// which a decoder would fill with grey), while the file is unchanged since (same size and modification time);
    /// empty otherwise. Lets the caller of a failed load name the cause. Any thread.
    static std::string damaged_file_cause(const QString& path);
    /// The cause `damaged_file_cause` names: "The data end early: the file may be incomplete or damaged."
    static const char* const data_end_early_text;
    /// The cause named by the last refusal to load the file at path (its "Can't load" line: damaged, cannot be
    /// decoded, too large, unreadable...), while the file is unchanged since (same size and modification time);
    /// empty for a file never refused, changed since or gone. Lets the caller of a failed load say why. Any thread.
    static std::string refusal_cause(const QString& path);
    /// `refusal_cause` when that refusal was for memory (the picture would not fit, or an allocation failed while it
    /// was read or decoded); empty otherwise. Such a file is no damaged one: it may open once memory is free. Any
    /// thread.
    static std::string memory_refusal_cause(const QString& path);

    /// Empty store (no bitmap, not valid).
    image_freeimage();
    /// 32-bit bitmap (masks 0xFF0000, 0xFF00, 0xFF), all bytes 0; no profile, no transforms. A bitmap
    /// that cannot be allocated leaves the store empty.
    image_freeimage(int width, int height);
    /// 8-bit grey bitmap, every pixel value.
    image_freeimage(int width, int height, const unsigned char& value);
    image_freeimage(int width, int height, int value);
    /// 32-bit bitmap, every pixel fill.
    image_freeimage(int width, int height, const pixel_argb& fill);
    /// Loads path (see `load`) with tags as the hints for the colour profile.
    image_freeimage(const QString& path, const exif_tag_map& tags);
    /// Loads a UTF-8 path with empty tags.
    explicit image_freeimage(const std::string& path);
    /// Loads a Latin-1 path with empty tags.
    explicit image_freeimage(const char* path);

    /// Sizing constructors of `kv::image_unified<image_freeimage>`: (width, height) a 32-bit bitmap of
    /// zeros; (width, height, bytes_per_pixel) turns a width or height below 1 into 10 and makes an 8-bit
    /// bitmap of zeros for 1, a 32-bit one for any other value.
    image_freeimage(unified_construct_t, int width, int height);
    image_freeimage(unified_construct_t, int width, int height, int bytes_per_pixel);
    /// A 32-bit store holding source's pixels (blue, green, red, alpha as ARGB32 keeps them). Sources
    /// of another layout are converted to ARGB32 first. No profile.
    image_freeimage(unified_construct_t, const QImage& source);
    /// A 32-bit store over width × height pixels (blue, green, red, alpha) at bits, rows pitch bytes apart, row
    /// 0 the top row, which stay the caller's: they must outlive the store, which never frees them, and an
    /// assignment of the same size writes into them. Lets an image held elsewhere (the keyed output) be saved
    /// without a copy; copies of the store own their pixels. No profile.
    image_freeimage(unified_construct_t, borrowed_pixels_t, unsigned char* bits, int width, int height, int pitch);

    /// Clones the bitmap; an embedded profile is opened and given transforms to sRGB. A target profile
    /// set on other is not carried over.
    image_freeimage(const image_freeimage& other);
    image_freeimage(image_freeimage&& other) noexcept;
    /// Same size and depth: copies the rows into the own bitmap; otherwise a clone replaces it. Then
    /// the profile follows other's (see `set_icc_profile`). Throws std::bad_alloc when the clone cannot be made,
    /// the image then left as it was.
    image_freeimage& operator=(const image_freeimage& other);
    image_freeimage& operator=(image_freeimage&& other) noexcept;
    ~image_freeimage();

    /// The copy assignment's work, without the self-assignment test.
    void assign(const image_freeimage& other);

    // ---- accessors (an empty store gives 0 or null) ----
    /// True when the bitmap has at least 8 bits per pixel.
    bool is_valid() const;
    int width() const;
    int height() const;
    /// Bits per pixel / 8.
    int bytes_per_pixel() const;
    /// Bytes per row, a multiple of 4.
    int pitch() const;
    /// The planes field of the bitmap's info header (1).
    int planes() const;
    /// Row 0, the top row.
    unsigned char* bits();
    const unsigned char* bits() const;
    /// Row y; no bounds check.
    unsigned char* scanline(int y) const;
    /// bytes per pixel × width × height.
    std::size_t byte_size() const;
    FIICCPROFILE* get_icc_profile() const;
    cmsHTRANSFORM get_icc_profile_transform() const { return icc_profile_transform; }
    cmsHTRANSFORM get_icc_profile_transform_reverse() const { return icc_profile_transform_reverse; }
    cmsHPROFILE get_icc_profile_handle() const { return icc_profile; }
    /// True when the embedded profile's header names the D50 illuminant (0xF6D6, 0x10000, 0xD32D).
    bool has_d50_illuminant() const;
    FIBITMAP* bitmap() const { return bitmap_; }

    // ---- pixel views ----
    /// View of a 32-bit bitmap; the all-zero view for width 0. Throws the assertion text of
    /// "bytes_per_pixel()==4" for other depths.
    image_access_argb32 to_image_access_argb32();
    /// View of an 8-bit bitmap; the all-zero view for width 0. Throws the assertion text of
    /// "bytes_per_pixel()==1" for other depths, and of "pitch()==width()" for a bitmap whose rows
    /// are padded (width not a multiple of 4), which a view of gap-less rows cannot describe.
    image_access_w8 to_image_access_w8();
    /// Pixel x of row y of a 32-bit bitmap; throws the assertion text of "bpp_==4" for other depths.
    pixel_argb& get(int x, int y) const;

    // ---- profiles and transforms ----
    /// With a profile that has data: embeds it, opens it as the store's profile and builds transforms
    /// to sRGB. Otherwise removes the embedded profile and releases the store's (transforms stay).
    void set_icc_profile(FIICCPROFILE* profile);
    void set_icc_profile(const image_freeimage& other);
    /// Serialises profile (the caller keeps it) and takes it as the store's profile as above; null
    /// removes the profile.
    void set_icc_profile_handle(cmsHPROFILE profile);
    /// Transforms between the store's profile and target (the caller keeps target).
    void set_target_profile(cmsHPROFILE target);
    /// Transforms that copy pixels unchanged.
    void set_null_transform();
    void clear_transforms();
    /// Replaces both transforms by from → to and to → from with the bitmap's pixel format (BGRA 8 up to
    /// 32 bits per pixel, RGBA 16 above), perceptual intent and flags. Neither profile is taken over.
    void create_transform(cmsHPROFILE from, cmsHPROFILE to, cmsUInt32Number flags);

    // ---- loading ----
    /// Reads path whole and decodes it from memory: turned top-down, normalised, given its embedded
    /// profile or one guessed from tags ("ColorSpace", "InteropIndex"), converted into the fallback
    /// profile when that profile lacks the D50 illuminant, with transforms to sRGB. A file that cannot
    /// be read empties the store; one that cannot be decoded and one of more than `max_pixel_count` pixels
    /// leave it without bitmap. A file that is there and is not loaded is named once, with the cause (see
    /// `refuse_load`); a missing file is not named. TIFF files are decoded by libtiff, JPEG and PNG files by FreeImage
    /// in this process, every other format by FreeImage in the decoder program (`kv::decoder_process`), whose time and
    /// memory limits end a decoder that hangs or runs wild; a file refused that way leaves the store without
    /// bitmap, with a message naming the file and the cause. The pixels, profile and orientation are the same
    /// either way. Under a `picture_cost_scope` of this thread the picture is weighed from the file's header, before
    /// any pixel is decoded (by the decoder program too), and after its decode where only that tells its size: one
    /// that cannot fit in the memory the process can get is refused with the memory words, and so is a file whose
    /// read, decode or normalisation ran out of memory (`memory_refusal_cause`). Signed integer grey images are
    /// normalised like unsigned ones. Messages go to standard
    /// output and error. Throws the assertion text of "false" when the Exif guess needs the compiled-in Adobe RGB
    /// profile and it is missing. Blocks the calling thread; one with an event dispatcher handles its events
    /// other than user input while the decoder program runs.
    void load(QString path, const exif_tag_map& tags);
    /// The tags as the loader asks for them: only when the profile guess needs them, after the decode.
    using tag_source = std::function<const exif_tag_map&()>;
    /// The same with the tags fetched only when needed, so that the metadata tool can read them while the
    /// pixels are decoded.
    void load(QString path, const tag_source& tags);
    /// The same from bytes in memory (no file name to fall back on for the format).
    void loadFromData(const QByteArray& data, const exif_tag_map& tags);

    // ---- depth conversions and saving ----
    /// 1 → 8 bits, 2 → UINT16, 3 → 24 bits, 4 → 32 bits, 6 → RGB16, 8 → RGBA16; other values do nothing.
    /// A failed conversion leaves the store empty. The embedded profile is not carried over.
    void convert_to_bytes_per_pixel(int bytes);
    /// Mean of the colour channels into an 8-bit bitmap (no profile); 8-bit and smaller are left
    /// alone; throws the assertion text of "bpp==4||bpp==8" for other depths, leaving the store as it was.
    void convert_to_8_bits();
    /// To 32 or 64 bits with the embedded profile carried over; a failed conversion empties the store.
    void convert_to_32_bits();
    void convert_to_64_bits();

    /// Writes the store to path. type 2 with a 32-bit bitmap goes through the fast PNG encoder (slower
    /// mode for value 49 or less), which stores the embedded profile in the file unless it is Little CMS's own
    /// sRGB profile (a PNG without one is taken as sRGB); otherwise FreeImage writes the format named by format (or the
    /// path's suffix) with the flags of `save_flags`, from a 24-bit copy when the writer cannot store
    /// the depth (and always for 32-bit JPEG that is not CMYK). The file is replaced only when the
    /// whole new file was written. The store is unchanged afterwards. True when the file was written; throws
    /// std::bad_alloc, with nothing written, when the encoder runs out of memory.
    bool save(const QString& path, int value, int type, const QString& format) const;
    bool save(const QString& path, const QString& format, int value, int type) const;
    /// The file `save` writes, encoded in memory; false (out empty) when the store cannot be encoded in that
    /// format, std::bad_alloc when the encoder or its copy of the picture cannot get its memory. The encoded bytes do
    /// not depend on the store afterwards.
    bool encode(const QString& path, int value, int type, const QString& format, encoded_file& out) const;
    /// The fast PNG kit's file of type 2 as a stream (`kv::write_tagged_stream`), for a 32-bit bitmap whose rows
    /// have no gaps; false for anything else. The stream reads the store's rows while it is produced.
    bool encode_stream(int value, int type, streamed_file& out) const;

    /// FreeImage save flags for format fif and the quality or compression value: PNG -1 → best speed,
    /// other values below 10 → no compression, else min(value, 99) / 10; JPEG -1 or above 100 → 0x8064,
    /// other negatives 0x8000, else value + 0x8000; TIFF → LZW; anything else 0.
    static int save_flags(int fif, int value);

private:
    void release();
    void load_bytes(const QByteArray& data, const QString* path, const tag_source& tags);
    /// Decodes data of format fif into the store's bitmap (left null on failure, with a message). True
    /// when the bitmap's row 0 is already the top row. weighed: the picture was weighed with the thread's
    /// `picture_cost` before its decode (or by the decoder program).
    bool decode(const QByteArray& data, FIMEMORY* stream, FREE_IMAGE_FORMAT fif, const QString* path, bool& weighed);
    void guess_profile(const QString* path, const exif_tag_map& tags);

    FIBITMAP* bitmap_ = nullptr;
    cmsHTRANSFORM icc_profile_transform = nullptr;
    cmsHTRANSFORM icc_profile_transform_reverse = nullptr;
    /// The two transforms are shared with every image between profiles of the same content; these own them.
    std::shared_ptr<void> transform_owner_, transform_reverse_owner_;
    cmsHPROFILE icc_profile = nullptr;
};

template <>
struct image_store_traits<image_freeimage> {
    using pixel_type = pixel_argb;
    static int width(const image_freeimage& s) { return s.width(); }
    static int height(const image_freeimage& s) { return s.height(); }
    /// FreeImage's row pitch, padding included.
    static unsigned char* row(image_freeimage& s, int r) {
        unsigned char* b = s.bits();
        return b ? b + std::size_t(r) * std::size_t(s.pitch()) : nullptr;
    }
};

}  // namespace kv
