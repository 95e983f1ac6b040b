#include "kv/image/io/image_freeimage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <kv/core/huge_page_allocations.h>
#include <kv/core/memory_info.h>
#include <kv/core/misc.h>
#include <kv/core/regular_file.h>
#include <kv/image/color/icc_profile_info.h>
#include <kv/image/io/decoder_process.h>
#include <kv/image/io/freeimage_decode.h>
#include <kv/image/io/freeimage_widen.h>
#include <kv/image/io/image_header_size.h>
#include <kv/image/io/image_png_profile.h>
#include <kv/image/io/image_tiff_reader.h>
#include <kv/image/io/jpeg_direct.h>
#include <kv/image/io/picture_memory.h>
#include <kv/image/store/array.h>
#include <kv/image/toolkit_assert.h>
#include <kv/png/fast_png.h>

namespace kv {

int image_freeimage::d50_fallback_profile = 0;
std::uint64_t image_freeimage::max_pixel_count = 1000000000;
const char* const image_freeimage::data_end_early_text = "The data end early: the file may be incomplete or damaged.";

namespace {

// FreeImage's JPEG loader passes libjpeg's warning of data that end early on to the message handler; counted per
// thread, so that a decode can tell whether its own file raised it.
const char* const jpeg_end_of_data_message = "Premature end of JPEG file";
thread_local int jpeg_end_of_data_messages = 0;

// Files whose last load was refused, by absolute path, with the size and modification time they had then.
struct refused_file {
    std::int64_t size = -1;
    std::int64_t modified_ms = -1;
    std::string cause;
    bool damaged = false;
    bool memory = false;
};
std::mutex refused_files_mutex;
std::map<QString, refused_file>& refused_files() {
    static std::map<QString, refused_file> files;
    return files;
}

refused_file stamp_of(const QString& path) {
    refused_file d;
    const QFileInfo info(path);
    if (!info.isFile()) return d;
    d.size = info.size();
    d.modified_ms = info.lastModified().toMSecsSinceEpoch();
    return d;
}

// Refusals named on this thread, so that a load can tell whether its failure was named.
thread_local int refusals_named = 0;
// FreeImage's last message on this thread: the decoder's own word on why it failed.
thread_local std::string last_library_message;

// A load of a file from its path, under way on some thread. Loads of one file that run at the same time (the
// folder run's read-ahead and the window opening the same newcomer) are one attempt at it for the log: a refusal one
// of them names is not named again by the others.
struct load_under_way {
    QString path;  // absolute
    // Causes named for the file since this load began, by loads that overlapped it.
    std::vector<std::string> named;
    // The load this one runs inside on its thread (events handled during a decode may start another).
    load_under_way* outer = nullptr;
};
std::mutex loads_under_way_mutex;
std::vector<load_under_way*>& loads_under_way() {
    static std::vector<load_under_way*> loads;
    return loads;
}
thread_local load_under_way* this_thread_load = nullptr;

class load_scope {
public:
    explicit load_scope(const QString& path) {
        load_.path = absolute_path(path);
        load_.outer = this_thread_load;
        this_thread_load = &load_;
        const std::lock_guard<std::mutex> lock(loads_under_way_mutex);
        loads_under_way().push_back(&load_);
    }
    ~load_scope() {
        {
            const std::lock_guard<std::mutex> lock(loads_under_way_mutex);
            auto& loads = loads_under_way();
            loads.erase(std::remove(loads.begin(), loads.end(), &load_), loads.end());
        }
        this_thread_load = load_.outer;
    }
    load_scope(const load_scope&) = delete;
    load_scope& operator=(const load_scope&) = delete;

private:
    load_under_way load_;
};

// Whether another load of the file, running beside this thread's own, has named cause already; tells the other loads
// of the file under way that it is named now.
bool named_by_overlapping_load(const QString& absolute, const std::string& cause) {
    const std::lock_guard<std::mutex> lock(loads_under_way_mutex);
    load_under_way* own = this_thread_load && this_thread_load->path == absolute ? this_thread_load : nullptr;
    const bool named = own && std::find(own->named.begin(), own->named.end(), cause) != own->named.end();
    for (load_under_way* l : loads_under_way())
        if (l != own && l->path == absolute) l->named.push_back(cause);
    return named;
}

// What a refusal says of the file besides its cause: nothing, that its data are damaged, or that its picture does not
// fit in memory (or an allocation failed while it was read).
enum class refusal_kind { plain, damaged, memory };

void name_refusal(const QString& path, const std::string& cause, refusal_kind kind = refusal_kind::plain) {
    const QString absolute = absolute_path(path);
    // One write for the whole line: the metadata tool's relay and the workers log from other threads.
    if (!named_by_overlapping_load(absolute, cause))
        std::cerr << ("Can't load " + printable_path(path) + ". " + cause + '\n') << std::flush;
    ++refusals_named;
    refused_file d = stamp_of(path);
    if (d.size < 0) return;
    d.cause = cause;
    d.damaged = kind == refusal_kind::damaged;
    d.memory = kind == refusal_kind::memory;
    const std::lock_guard<std::mutex> lock(refused_files_mutex);
    refused_files()[absolute] = d;
}

// The refusal kept for path while the file is unchanged since; null cause otherwise.
refused_file kept_refusal(const QString& path) {
    if (path.isEmpty()) return refused_file();
    const QString absolute = absolute_path(path);
    refused_file known;
    {
        const std::lock_guard<std::mutex> lock(refused_files_mutex);
        const auto it = refused_files().find(absolute);
        if (it == refused_files().end()) return refused_file();
        known = it->second;
    }
    const refused_file now = stamp_of(absolute);
    return now.size >= 0 && now.size == known.size && now.modified_ms == known.modified_ms ? known : refused_file();
}

const char* const adobe_rgb_resource = ":/data/icc/AdobeRGB1998.icc";

void deinitialise_freeimage() { FreeImage_DeInitialise(); }

void embed_profile(FIBITMAP* bitmap, const std::vector<unsigned char>& bytes) {
    if (bitmap && !bytes.empty()) {
        FreeImage_CreateICCProfile(bitmap, const_cast<unsigned char*>(bytes.data()), long(bytes.size()));
    }
}

// Copies the embedded profile bytes of from into to (nothing for a profile of size 0).
void copy_embedded_profile(FIBITMAP* from, FIBITMAP* to) {
    FIICCPROFILE* p = from ? FreeImage_GetICCProfile(from) : nullptr;
    if (to && p && p->data && p->size > 0) {
        FreeImage_CreateICCProfile(to, p->data, p->size);
    }
}

std::uint32_t big_endian_at(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return icc_swap_bytes(v);
}

// Float channel to 16 bits: above 1 clamps to 65535 rather than wrapping, NaN and negatives give 0.
WORD float_to_word(float v) {
    if (!(v > 0.f)) return 0;
    const float scaled = v * 65535.f;
    return scaled >= 65535.f ? WORD(65535) : WORD(scaled);
}

FIBITMAP* float_to_rgba16(FIBITMAP* src) {
    const unsigned w = FreeImage_GetWidth(src), h = FreeImage_GetHeight(src);
    FIBITMAP* dst = FreeImage_AllocateT(FIT_RGBA16, int(w), int(h), 64);
    if (!dst) return nullptr;
    const bool has_alpha = FreeImage_GetImageType(src) == FIT_RGBAF;
    for (unsigned y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(dst, int(y)));
        if (has_alpha) {
            const auto* in = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(src, int(y)));
            for (unsigned x = 0; x < w; ++x) {
                out[x] = {float_to_word(in[x].red), float_to_word(in[x].green), float_to_word(in[x].blue),
                          float_to_word(in[x].alpha)};
            }
        } else {
            const auto* in = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(src, int(y)));
            for (unsigned x = 0; x < w; ++x) {
                out[x] = {float_to_word(in[x].red), float_to_word(in[x].green), float_to_word(in[x].blue), 0xFFFF};
            }
        }
    }
    return dst;
}

FIBITMAP* allocate_32(int width, int height) {
    FIBITMAP* b = FreeImage_Allocate(width, height, 32, 0xFF0000, 0xFF00, 0xFF);
    if (b) std::memset(FreeImage_GetBits(b), 0, std::size_t(FreeImage_GetPitch(b)) * FreeImage_GetHeight(b));
    return b;
}

FIBITMAP* allocate_8(int width, int height, unsigned char value) {
    FIBITMAP* b = FreeImage_Allocate(width, height, 8);
    if (b) std::memset(FreeImage_GetBits(b), value, std::size_t(FreeImage_GetPitch(b)) * FreeImage_GetHeight(b));
    return b;
}

}  // namespace

// ---- library set-up and helpers ----------------------------------------------------------------------

void freeimage_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(freeimage_message_handler);
        cmsSetLogErrorHandler(lcms_error_handler);
        std::atexit(deinitialise_freeimage);
    });
}

void lcms_error_handler(cmsContext, cmsUInt32Number code, const char* text) {
    std::cerr << "LCMS2 Error (" << code << "): " << (text ? text : "") << std::endl;
}

void refuse_load(const QString& path, const std::string& cause) { name_refusal(path, cause); }

void refuse_for_memory(const QString& path, const std::string& cause) {
    name_refusal(path, cause, refusal_kind::memory);
}

std::string held_picture_refusal(const picture_weighing& picture, std::uint64_t held_bytes) {
    picture_weighing weighed = picture;
    weighed.obtainable = obtainable_memory(get_memory_info()) + held_bytes;
    std::string refusal = memory_refusal(weighed);
    if (refusal.empty()) return refusal;
    // Whatever the allocator keeps goes back before the picture is refused.
    give_back_kept_blocks();
    weighed.obtainable = obtainable_memory(get_memory_info()) + held_bytes;
    return memory_refusal(weighed);
}

void refuse_load_if_missing(const QString& path) {
    std::string cause;
    bool missing = false;
    if (!is_regular_file(path, &cause, &missing) && missing) refuse_load(path, cause);
}

void freeimage_message_handler(FREE_IMAGE_FORMAT fif, const char* message) {
    if (fif == FIF_JPEG && message && std::strcmp(message, jpeg_end_of_data_message) == 0) ++jpeg_end_of_data_messages;
    last_library_message = message ? message : "";
    const char* name = fif == FIF_UNKNOWN ? "Unknown" : FreeImage_GetFormatFromFIF(fif);
    std::cerr << std::endl
              << "FreeImage Error (fif=" << int(fif) << ", format=" << (name ? name : "") << " Format): '"
              << printable_path(QString::fromUtf8(message ? message : "")) << "'" << std::endl;
}

cmsHPROFILE load_embedded_adobe_rgb_profile() {
    QFile file(adobe_rgb_resource);
    if (!file.open(QIODevice::ReadOnly)) {
        std::cout << "Couldn't load embedded AdobeRGB profile!" << std::endl;
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    return cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
}

std::uint32_t icc_swap_bytes(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

double s15fixed16_to_double(std::int32_t value) {
    const double sign = value < 0 ? -1.0 : 1.0;
    const std::uint32_t magnitude = value < 0 ? std::uint32_t(0) - std::uint32_t(value) : std::uint32_t(value);
    return sign * (double(magnitude >> 16) + double(magnitude & 0xFFFF) / 65536.0);
}

std::int32_t double_to_s15fixed16(double value) { return std::int32_t(std::floor(value * 65536.0 + 0.5)); }

// ---- construction ------------------------------------------------------------------------------------

image_freeimage::image_freeimage() { freeimage_init(); }

image_freeimage::image_freeimage(int width, int height) {
    freeimage_init();
    bitmap_ = allocate_32(width, height);
}

image_freeimage::image_freeimage(int width, int height, const unsigned char& value) {
    freeimage_init();
    bitmap_ = allocate_8(width, height, value);
}

image_freeimage::image_freeimage(int width, int height, int value) {
    freeimage_init();
    bitmap_ = allocate_8(width, height, static_cast<unsigned char>(value));
}

image_freeimage::image_freeimage(int width, int height, const pixel_argb& fill) {
    freeimage_init();
    bitmap_ = allocate_32(width, height);
    if (bitmap_) {
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<pixel_argb*>(scanline(y));
            for (int x = 0; x < width; ++x) row[x] = fill;
        }
    }
}

image_freeimage::image_freeimage(const QString& path, const exif_tag_map& tags) {
    freeimage_init();
    load(path, tags);
}

image_freeimage::image_freeimage(const std::string& path)
    : image_freeimage(QString::fromStdString(path), exif_tag_map()) {}

image_freeimage::image_freeimage(const char* path) : image_freeimage(QString::fromLatin1(path), exif_tag_map()) {}

image_freeimage::image_freeimage(unified_construct_t, int width, int height) : image_freeimage(width, height) {}

image_freeimage::image_freeimage(unified_construct_t, int width, int height, int bytes_per_pixel) {
    freeimage_init();
    width = width < 1 ? 10 : width;
    height = height < 1 ? 10 : height;
    bitmap_ = bytes_per_pixel == 1 ? allocate_8(width, height, 0) : allocate_32(width, height);
}

image_freeimage::image_freeimage(unified_construct_t, const QImage& source)
    : image_freeimage(source.width(), source.height()) {
    if (!bitmap_ || source.width() <= 0 || source.height() <= 0) {
        return;
    }
    // Only these formats share the blue, green, red, alpha byte order of the bitmap; every other one
    // (fewer bits, or another order) is converted so the rows never read past a smaller buffer.
    const QImage::Format f = source.format();
    const bool same_layout =
        f == QImage::Format_ARGB32 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
    const QImage converted = same_layout ? source : source.convertToFormat(QImage::Format_ARGB32);
    const std::size_t row_bytes = std::size_t(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y) {
        std::memcpy(scanline(y), converted.constScanLine(y), row_bytes);
    }
}

image_freeimage::image_freeimage(unified_construct_t, borrowed_pixels_t, unsigned char* bits, int width, int height,
                                 int pitch) {
    freeimage_init();
    // A header over the caller's rows: FreeImage's row y is bits + y * pitch, which is the store's row y.
    if (bits && width > 0 && height > 0 && pitch >= width * 4)
        bitmap_ = FreeImage_ConvertFromRawBitsEx(FALSE, bits, FIT_BITMAP, width, height, pitch, 32, 0xFF0000, 0xFF00,
                                                 0xFF, FALSE);
}

image_freeimage::image_freeimage(const image_freeimage& other) {
    freeimage_init();
    bitmap_ = other.bitmap_ ? FreeImage_Clone(other.bitmap_) : nullptr;
    FIICCPROFILE* p = bitmap_ ? FreeImage_GetICCProfile(bitmap_) : nullptr;
    if (p && p->data && p->size > 0) {
        icc_profile = cmsOpenProfileFromMem(p->data, cmsUInt32Number(p->size));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        create_transform(icc_profile, srgb, 0);
        cmsCloseProfile(srgb);
    }
}

image_freeimage::image_freeimage(image_freeimage&& other) noexcept
    : bitmap_(other.bitmap_),
      icc_profile_transform(other.icc_profile_transform),
      icc_profile_transform_reverse(other.icc_profile_transform_reverse),
      transform_owner_(std::move(other.transform_owner_)),
      transform_reverse_owner_(std::move(other.transform_reverse_owner_)),
      icc_profile(other.icc_profile) {
    other.bitmap_ = nullptr;
    other.icc_profile_transform = nullptr;
    other.icc_profile_transform_reverse = nullptr;
    other.icc_profile = nullptr;
}

image_freeimage& image_freeimage::operator=(const image_freeimage& other) {
    if (this != &other) {
        assign(other);
    }
    return *this;
}

image_freeimage& image_freeimage::operator=(image_freeimage&& other) noexcept {
    if (this != &other) {
        release();
        std::swap(bitmap_, other.bitmap_);
        std::swap(icc_profile_transform, other.icc_profile_transform);
        std::swap(icc_profile_transform_reverse, other.icc_profile_transform_reverse);
        std::swap(transform_owner_, other.transform_owner_);
        std::swap(transform_reverse_owner_, other.transform_reverse_owner_);
        std::swap(icc_profile, other.icc_profile);
    }
    return *this;
}

image_freeimage::~image_freeimage() { release(); }

void image_freeimage::release() {
    if (bitmap_) FreeImage_Unload(bitmap_);
    if (icc_profile) cmsCloseProfile(icc_profile);
    clear_transforms();
    bitmap_ = nullptr;
    icc_profile = nullptr;
}

void image_freeimage::assign(const image_freeimage& other) {
    // The pixel type must match too: a 64-bit RGBA16 and a 64-bit double bitmap have the same depth.
    const bool same_shape = bitmap_ && other.bitmap_ && bytes_per_pixel() == other.bytes_per_pixel() &&
                            width() == other.width() && height() == other.height() &&
                            FreeImage_GetImageType(bitmap_) == FreeImage_GetImageType(other.bitmap_);
    if (same_shape) {
        const std::size_t line = FreeImage_GetLine(other.bitmap_);
        for (int y = 0; y < height(); ++y) std::memcpy(scanline(y), other.scanline(y), line);
    } else {
        // The copy is made before the bitmap it replaces goes: one that cannot be allocated leaves the image as it
        // was, and fails as every allocation of a store does.
        FIBITMAP* copy = other.bitmap_ ? FreeImage_Clone(other.bitmap_) : nullptr;
        if (other.bitmap_ && !copy) throw std::bad_alloc();
        if (bitmap_) FreeImage_Unload(bitmap_);
        bitmap_ = copy;
    }
    set_icc_profile(other.get_icc_profile());
}

// ---- accessors ---------------------------------------------------------------------------------------

bool image_freeimage::is_valid() const { return bytes_per_pixel() != 0; }
int image_freeimage::width() const { return bitmap_ ? int(FreeImage_GetWidth(bitmap_)) : 0; }
int image_freeimage::height() const { return bitmap_ ? int(FreeImage_GetHeight(bitmap_)) : 0; }
int image_freeimage::bytes_per_pixel() const { return bitmap_ ? int(FreeImage_GetBPP(bitmap_) / 8) : 0; }
int image_freeimage::pitch() const { return bitmap_ ? int(FreeImage_GetPitch(bitmap_)) : 0; }
int image_freeimage::planes() const {
    const BITMAPINFOHEADER* h = bitmap_ ? FreeImage_GetInfoHeader(bitmap_) : nullptr;
    return h ? int(h->biPlanes) : 0;
}
unsigned char* image_freeimage::bits() { return bitmap_ ? FreeImage_GetBits(bitmap_) : nullptr; }
const unsigned char* image_freeimage::bits() const { return bitmap_ ? FreeImage_GetBits(bitmap_) : nullptr; }
unsigned char* image_freeimage::scanline(int y) const { return bitmap_ ? FreeImage_GetScanLine(bitmap_, y) : nullptr; }
std::size_t image_freeimage::byte_size() const {
    return std::size_t(bytes_per_pixel()) * std::size_t(width()) * std::size_t(height());
}
FIICCPROFILE* image_freeimage::get_icc_profile() const { return bitmap_ ? FreeImage_GetICCProfile(bitmap_) : nullptr; }

bool image_freeimage::has_d50_illuminant() const {
    FIICCPROFILE* p = get_icc_profile();
    if (!icc_profile || !p || !p->data || p->size < 80) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(p->data);
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    return big_endian_at(bytes + 68) == std::uint32_t(double_to_s15fixed16(d50->X)) &&
           big_endian_at(bytes + 72) == std::uint32_t(double_to_s15fixed16(d50->Y)) &&
           big_endian_at(bytes + 76) == std::uint32_t(double_to_s15fixed16(d50->Z));
}

// ---- pixel views -------------------------------------------------------------------------------------

image_access_argb32 image_freeimage::to_image_access_argb32() {
    if (width() == 0) return {};
    // The checks name their expressions exactly as written.
    // clang-format off
    KV_TOOLKIT_ASSERT(bytes_per_pixel()==4);
    // clang-format on
    return {reinterpret_cast<pixel_argb*>(bits()), width() * bytes_per_pixel() / 4, height(), 0};
}

image_access_w8 image_freeimage::to_image_access_w8() {
    if (width() == 0) return {};
    // clang-format off
    KV_TOOLKIT_ASSERT(bytes_per_pixel()==1);
    KV_TOOLKIT_ASSERT(pitch()==width());
    // clang-format on
    return {reinterpret_cast<pixel_w*>(bits()), width() * bytes_per_pixel(), height(), 0};
}

pixel_argb& image_freeimage::get(int x, int y) const {
    const int bpp_ = bytes_per_pixel();
    // clang-format off
    KV_TOOLKIT_ASSERT(bpp_==4);
    // clang-format on
    return reinterpret_cast<pixel_argb*>(scanline(y))[x];
}

// ---- profiles and transforms -------------------------------------------------------------------------

void image_freeimage::set_icc_profile(FIICCPROFILE* profile) {
    if (profile && profile->data && profile->size > 0) {
        // Copy first: profile may be the embedded profile of this very bitmap.
        const std::vector<unsigned char> bytes(static_cast<unsigned char*>(profile->data),
                                               static_cast<unsigned char*>(profile->data) + profile->size);
        embed_profile(bitmap_, bytes);
        if (icc_profile) cmsCloseProfile(icc_profile);
        icc_profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        create_transform(icc_profile, srgb, 0);
        cmsCloseProfile(srgb);
    } else {
        if (bitmap_) FreeImage_DestroyICCProfile(bitmap_);
        if (icc_profile) cmsCloseProfile(icc_profile);
        icc_profile = nullptr;
    }
}

void image_freeimage::set_icc_profile(const image_freeimage& other) { set_icc_profile(other.get_icc_profile()); }

void image_freeimage::set_icc_profile_handle(cmsHPROFILE profile) {
    if (icc_profile) cmsCloseProfile(icc_profile);
    icc_profile = nullptr;
    if (!profile) {
        if (bitmap_) FreeImage_DestroyICCProfile(bitmap_);
        return;
    }
    const std::vector<unsigned char> bytes = profile_bytes(profile);
    icc_profile = bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    embed_profile(bitmap_, bytes);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    create_transform(icc_profile, srgb, 0);
    cmsCloseProfile(srgb);
}

void image_freeimage::set_target_profile(cmsHPROFILE target) { create_transform(icc_profile, target, 0); }

void image_freeimage::set_null_transform() { create_transform(icc_profile, icc_profile, cmsFLAGS_NULLTRANSFORM); }

void image_freeimage::clear_transforms() {
    transform_owner_.reset();
    transform_reverse_owner_.reset();
    icc_profile_transform = nullptr;
    icc_profile_transform_reverse = nullptr;
}

namespace {

// A profile's bytes as the identity of its content: the creation time (header bytes 24 to 35) and the profile ID
// (84 to 99) are left out, for profiles made on the fly differ in them alone. Empty when it cannot be written.
std::string profile_content(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size < 128) return std::string();
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile, &bytes[0], &size)) return std::string();
    bytes.resize(size);
    std::fill_n(bytes.begin() + 24, 12, '\0');
    std::fill_n(bytes.begin() + 84, 16, '\0');
    return bytes;
}

// Transforms between profiles of the same content are one transform: Little CMS never changes a transform once made
// (each call works on its own copy of its cache), so every image may share it, on any thread. The last few made
// are kept, so that photo after photo of one camera finds its transforms made.
class transform_cache {
public:
    /// The transform from one profile to the other and back; each profile's content is written out once.
    std::pair<std::shared_ptr<void>, std::shared_ptr<void>> both_ways(cmsHPROFILE from, cmsHPROFILE to,
                                                                      cmsUInt32Number format, cmsUInt32Number flags) {
        const std::string a = profile_content(from), b = profile_content(to);
        return {get(from, to, a, b, format, flags), get(to, from, b, a, format, flags)};
    }

private:
    // a and b: the contents of from and to (empty: not known, the transform is made for this call alone).
    std::shared_ptr<void> get(cmsHPROFILE from, cmsHPROFILE to, const std::string& a, const std::string& b,
                              cmsUInt32Number format, cmsUInt32Number flags) {
        if (a.empty() || b.empty()) return make(from, to, format, flags);
        std::string key = a;
        key += '|';
        key += b;
        key += '|' + std::to_string(format) + '|' + std::to_string(flags);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if (it->first == key) {
                    std::shared_ptr<void> found = it->second;
                    kept_.erase(it);
                    kept_.emplace_back(std::move(key), found);
                    return found;
                }
        }
        std::shared_ptr<void> made = make(from, to, format, flags);
        if (!made) return made;
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() >= kept_count) kept_.erase(kept_.begin());
        kept_.emplace_back(std::move(key), made);
        return made;
    }

    static std::shared_ptr<void> make(cmsHPROFILE from, cmsHPROFILE to, cmsUInt32Number format, cmsUInt32Number flags) {
        cmsHTRANSFORM t = cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, flags);
        if (!t) return nullptr;
        return std::shared_ptr<void>(t, [](void* p) { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(p)); });
    }
    static constexpr std::size_t kept_count = 16;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<void>>> kept_;
};

// Never destroyed: images destroyed at exit may still give back their transforms.
transform_cache& shared_transforms() {
    static transform_cache* cache = new transform_cache;
    return *cache;
}

}  // namespace

void image_freeimage::create_transform(cmsHPROFILE from, cmsHPROFILE to, cmsUInt32Number flags) {
    clear_transforms();
    if (!from) {
        std::cerr << "create_transform"
                  << " from_profile is nullptr. Can't create transform!" << std::endl;
        return;
    }
    if (!to) {
        std::cerr << "create_transform"
                  << " to_profile is nullptr. Can't create transform!" << std::endl;
        return;
    }
    const cmsUInt32Number format = bytes_per_pixel() * 8 <= 32 ? TYPE_BGRA_8 : TYPE_RGBA_16;
    std::tie(transform_owner_, transform_reverse_owner_) = shared_transforms().both_ways(from, to, format, flags);
    icc_profile_transform = static_cast<cmsHTRANSFORM>(transform_owner_.get());
    icc_profile_transform_reverse = static_cast<cmsHTRANSFORM>(transform_reverse_owner_.get());
    if (!icc_profile_transform) {
        std::cerr << "create_transform"
                  << " failed to create icc_profile_transform!" << std::endl;
    }
    if (!icc_profile_transform_reverse) {
        std::cerr << "create_transform"
                  << " failed to create icc_profile_transform_reverse!" << std::endl;
    }
}

// ---- loading -----------------------------------------------------------------------------------------

std::string image_freeimage::damaged_file_cause(const QString& path) {
    const refused_file known = kept_refusal(path);
    return known.damaged ? known.cause : std::string();
}

std::string image_freeimage::refusal_cause(const QString& path) { return kept_refusal(path).cause; }

std::string image_freeimage::memory_refusal_cause(const QString& path) {
    const refused_file known = kept_refusal(path);
    return known.memory ? known.cause : std::string();
}

void image_freeimage::load(QString path, const exif_tag_map& tags) {
    load(path, [&tags]() -> const exif_tag_map& { return tags; });
}

void image_freeimage::load(QString path, const tag_source& tags) {
    const load_scope loading(path);
    QByteArray data;
    std::string cause;
    bool missing = false;
    if (!read_regular_file(path, data, &cause, &missing)) {
        // A missing file empties the store in silence, as an empty one does; anything else is named.
        if (!missing) refuse_load(path, cause);
        release();
        return;
    }
    if (data.isEmpty()) {
        refuse_load(path, "The file is empty.");
        release();
        return;
    }
    load_bytes(data, &path, tags);
}

void image_freeimage::loadFromData(const QByteArray& data, const exif_tag_map& tags) {
    if (data.isEmpty()) {
        release();
        return;
    }
    load_bytes(data, nullptr, [&tags]() -> const exif_tag_map& { return tags; });
}

namespace {

void refuse_load(const QString* path, const std::string& reason, refusal_kind kind = refusal_kind::plain) {
    if (path) {
        name_refusal(*path, reason, kind);
    } else {
        std::cerr << ("Can't load image. " + reason + '\n') << std::flush;
        ++refusals_named;
    }
}

// What the process can get now.
std::uint64_t obtainable_now() { return obtainable_memory(get_memory_info()); }

// The cause of a decode that failed without naming one, in the words the decoder program's failure uses.
std::string cannot_decode_text(FREE_IMAGE_FORMAT fif) {
    if (!last_library_message.empty())
        return "It cannot be decoded (" + printable_path(QString::fromUtf8(last_library_message.c_str())) + ").";
    return fif == FIF_UNKNOWN ? std::string("It cannot be decoded (the file format is not known).")
                              : std::string("It cannot be decoded.");
}

std::string too_small_text(std::size_t size, std::uint64_t width, std::uint64_t height, std::uint64_t least) {
    return "The file has " + std::to_string(size) + " bytes; its " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels need at least " + std::to_string(least) + ".";
}

std::string too_large_text(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
    return "The image is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the limit of " + std::to_string(limit) + " pixels.";
}

// "10 s", "1.5 s": the time limit as the refusal names it.
std::string seconds_text(int ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

// Why the decoder program did not hand back an image, for the refusal; empty when the size refusals say it.
std::string decoder_failure_text(const decoder_process::result& r) {
    switch (r.state) {
        case decoder_process::outcome::timed_out:
            return "It took longer than " + seconds_text(r.time_limit_ms) + " to decode.";
        case decoder_process::outcome::out_of_memory:
            return "It needed more memory than the decoder may use (" + std::to_string(r.address_space >> 20) + " MB).";
        case decoder_process::outcome::crashed:
            return "It made the decoder fail (" + r.detail + ").";
        case decoder_process::outcome::no_place:
            return "Too many images were being decoded at once.";
        case decoder_process::outcome::not_started:
            return "The decoder program " + printable_path(decoder_process::program_path()) + " could not be run (" +
                   r.detail + ").";
        case decoder_process::outcome::failed:
            return r.detail.empty()
                       ? std::string("It cannot be decoded.")
                       : "It cannot be decoded (" + printable_path(QString::fromUtf8(r.detail.c_str())) + ").";
        default:
            return std::string();
    }
}

}  // namespace

bool image_freeimage::decode(const QByteArray& data, FIMEMORY* stream, FREE_IMAGE_FORMAT fif, const QString* path,
                             bool& weighed) {
    weighed = false;
    if (fif == FIF_UNKNOWN) return false;
    const std::uint64_t limit = max_pixel_count;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const std::size_t size = std::size_t(data.size());
    // What the picture may cost its opener: weighed before any pixel is decoded, wherever its size is known.
    const picture_cost cost = current_picture_cost();
    // Read once per decode, so that every weighing of it agrees.
    std::uint64_t obtainable = 0;
    const auto available = [&obtainable] {
        if (obtainable == 0) obtainable = std::max<std::uint64_t>(obtainable_now(), 1);
        return obtainable;
    };
    // The blocks the allocator keeps for the next buffers of their size count as taken: before a picture is refused
    // they go back to the system, once a decode, and it is weighed again with what that freed.
    bool kept_blocks_given_back = false;
    const auto give_back_kept = [&] {
        if (kept_blocks_given_back) return false;
        kept_blocks_given_back = true;
        give_back_kept_blocks();
        obtainable = 0;
        return true;
    };
    const auto weigh = [&](FREE_IMAGE_TYPE type, unsigned bpp, std::uint64_t width, std::uint64_t height,
                           std::uint64_t decoder_bytes) {
        weighed = cost.weighed();
        if (!weighed) return std::string();
        picture_weighing picture = decoded_picture(type, bpp, width, height);
        picture.decoder_bytes += std::min(decoder_bytes, UINT64_MAX - picture.decoder_bytes);
        picture.cost = cost;
        picture.obtainable = available();
        std::string refusal = memory_refusal(picture);
        if (!refusal.empty() && give_back_kept()) {
            picture.obtainable = available();
            refusal = memory_refusal(picture);
        }
        return refusal;
    };

    if (fif == FIF_TIFF) {
        tiff_weigher tiff_weigh;
        if (cost.weighed())
            tiff_weigh = [&weigh](FREE_IMAGE_TYPE type, unsigned bpp, std::uint32_t width, std::uint32_t height) {
                return weigh(type, bpp, width, height, 0);
            };
        tiff_image tiff = read_tiff(bytes, size, limit, tiff_weigh);
        if (tiff.too_large) {
            refuse_load(path, too_large_text(tiff.width, tiff.height, limit));
        } else if (!tiff.short_of_memory.empty()) {
            refuse_load(path, tiff.short_of_memory, refusal_kind::memory);
        } else if (!tiff.bitmap && tiff.out_of_memory) {
            refuse_load(path, ran_out_of_memory_text("it was decoded"), refusal_kind::memory);
        } else if (!tiff.bitmap) {
            freeimage_message_handler(FIF_TIFF, tiff.error.c_str());
        } else {
            bitmap_ = tiff.bitmap;
            embed_profile(bitmap_, tiff.icc_profile);
        }
        return true;
    }

    // A file far too small for the pixels its header names is refused before any decoder allocates them, where
    // the header tells that cheaply; a header beyond the pixel limit as well is refused for that.
    {
        std::uint64_t width = 0, height = 0;
        std::string invalid;
        const std::uint64_t least = least_file_size(fif, bytes, size, width, height, invalid);
        if (!invalid.empty()) {
            refuse_load(path, "It cannot be decoded (" + invalid + ").");
            return false;
        }
        if (size < least) {
            refuse_load(path, width * height > limit ? too_large_text(width, height, limit)
                                                     : too_small_text(size, width, height, least));
            return false;
        }
    }

    // Formats without a reader hardened here are decoded in a process of their own, under time and memory
    // limits: a decoder that hangs or corrupts memory on a damaged file costs that file, not the program.
    if (decoder_process::enabled && decoder_process::decodes(fif)) {
        // A file the program gave up on before is not waited for again while it is unchanged.
        const std::string earlier = path ? decoder_process::earlier_refusal(*path) : std::string();
        if (!earlier.empty()) {
            refuse_load(path, earlier);
            return false;
        }
        // The program weighs the picture with the memory this process can get, before it decodes it.
        weighed = cost.weighed();
        decoder_process::result r = decoder_process::decode(bytes, size, fif, limit, cost);
        if (r.state == decoder_process::outcome::short_of_memory && weighed && give_back_kept())
            r = decoder_process::decode(bytes, size, fif, limit, cost);
        if (r.state == decoder_process::outcome::decoded) {
            // Top-down already, widened to 32 bits when it had 24 and made 64-bit RGBA when it had 48.
            bitmap_ = r.bitmap;
            return true;
        } else if (r.state == decoder_process::outcome::too_large) {
            refuse_load(path, too_large_text(r.width, r.height, limit));
        } else if (r.state == decoder_process::outcome::size_unreadable) {
            refuse_load(path, "The image size cannot be read.");
        } else if (r.state == decoder_process::outcome::short_of_memory) {
            refuse_load(path, r.detail, refusal_kind::memory);
        } else {
            const std::string reason = decoder_failure_text(r);
            if (r.state == decoder_process::outcome::out_of_memory)
                refuse_load(path, reason, refusal_kind::memory);
            else if (!reason.empty())
                refuse_load(path, reason);
            if (path && decoder_process::refusal_lasts(r)) decoder_process::remember_refusal(*path, reason);
        }
        return false;
    }

    // A JPEG is weighed from its own header first: FreeImage's pixel-less load starts the decoder, which takes all
    // the coefficients of a file of several scans at once. A colour JPEG is decoded straight into 32 bits.
    if (fif == FIF_JPEG && cost.weighed()) {
        const jpeg_header_facts jpeg = read_jpeg_header(bytes, size);
        if (jpeg.read && jpeg.width * jpeg.height > limit) {
            refuse_load(path, too_large_text(jpeg.width, jpeg.height, limit));
            return false;
        }
        const std::string short_of = jpeg.read
                                         ? weigh(FIT_BITMAP, jpeg.components == 3 ? 32 : 8 * unsigned(jpeg.components),
                                                 jpeg.width, jpeg.height, jpeg.working_bytes)
                                         : std::string();
        if (!short_of.empty()) {
            refuse_load(path, short_of, refusal_kind::memory);
            return false;
        }
    }
    // The size first, from the header alone, so that a small file cannot make the decoder allocate
    // whatever it names.
    std::uint64_t width = 0, height = 0;
    FIBITMAP* header_bitmap = nullptr;
    const image_size_check check = check_image_size(fif, stream, bytes, size, limit, width, height, &header_bitmap);
    std::unique_ptr<FIBITMAP, void (*)(FIBITMAP*)> header(header_bitmap, [](FIBITMAP* b) { FreeImage_Unload(b); });
    if (check == image_size_check::failed) return false;
    if (check == image_size_check::unreadable) {
        refuse_load(path, "The image size cannot be read.");
        return false;
    }
    if (check == image_size_check::too_large) {
        refuse_load(path, too_large_text(width, height, limit));
        return false;
    }
    if (check == image_size_check::fits && fif != FIF_JPEG) {
        const FREE_IMAGE_TYPE type = header ? FreeImage_GetImageType(header.get()) : FIT_BITMAP;
        const unsigned bpp = header ? FreeImage_GetBPP(header.get()) : 32;
        const std::string short_of = weigh(type, bpp, width, height, 0);
        if (!short_of.empty()) {
            refuse_load(path, short_of, refusal_kind::memory);
            return false;
        }
    }
    // A JPEG whose data end before its last row would come out with the missing rows grey, like a whole photo: it
    // is refused. Damage the decoder works around (every row there) leaves its warnings in the log and the image.
    const auto refuse_cut_short = [&] {
        refuse_load(path, image_freeimage::data_end_early_text, refusal_kind::damaged);
        return false;
    };
    // Colour JPEGs, nearly every photo, go straight into the 32-bit layout; FreeImage decodes the rest.
    if (fif == FIF_JPEG && header) {
        bool cut_short = false;
        bitmap_ = decode_jpeg_32(bytes, size, header.get(), &cut_short);
        if (bitmap_) return true;
        if (cut_short) return refuse_cut_short();
    }
    const int end_of_data_before = jpeg_end_of_data_messages;
    std::uint64_t refused_width = 0, refused_height = 0;
    // A page counted before its pixels (fax) is held to the pixels that fit in memory as well.
    std::uint64_t fitting = limit;
    if (cost.weighed()) {
        picture_weighing one_bit_page;
        one_bit_page.decoded_bits = 1;
        one_bit_page.cost = cost;
        one_bit_page.obtainable = available();
        fitting = memory_pixel_limit(one_bit_page);
    }
    bitmap_ = decode_bitmap(fif, stream, bytes, size, freeimage_load_flags(fif), std::min(limit, fitting),
                            refused_width, refused_height);
    if (!bitmap_ && refused_width * refused_height > limit) {
        refuse_load(path, too_large_text(refused_width, refused_height, limit));
        return false;
    }
    if (!bitmap_ && refused_width * refused_height > 0) {
        weighed = true;
        refuse_load(path, weigh(FIT_BITMAP, 1, refused_width, refused_height, 0), refusal_kind::memory);
        return false;
    }
    if (fif == FIF_JPEG && bitmap_ && jpeg_end_of_data_messages != end_of_data_before &&
        jpeg_data_end_early(bytes, size)) {
        FreeImage_Unload(bitmap_);
        bitmap_ = nullptr;
        return refuse_cut_short();
    }
    if (bitmap_ && check == image_size_check::unknown &&
        std::uint64_t(FreeImage_GetWidth(bitmap_)) * FreeImage_GetHeight(bitmap_) > limit) {
        refuse_load(path, too_large_text(FreeImage_GetWidth(bitmap_), FreeImage_GetHeight(bitmap_), limit));
        FreeImage_Unload(bitmap_);
        bitmap_ = nullptr;
    }
    // Debian's FreeImage leaves a PNG's profile (its iCCP chunk) out of the bitmap: it is read here.
    if (fif == FIF_PNG && bitmap_) {
        const FIICCPROFILE* own = FreeImage_GetICCProfile(bitmap_);
        if (!own || !own->data || own->size <= 0) embed_profile(bitmap_, png_embedded_profile(bytes, size));
    }
    return false;
}

void image_freeimage::load_bytes(const QByteArray& data, const QString* path, const tag_source& tags) {
    freeimage_init();
    FIMEMORY* stream =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(data.constData())), DWORD(data.size()));
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(stream, 0);
    if (fif == FIF_UNKNOWN) {
        if (!path) {
            FreeImage_CloseMemory(stream);
            release();
            return;
        }
        fif = FreeImage_GetFIFFromFilename(QFile::encodeName(*path).constData());
    }
    if (bitmap_) FreeImage_Unload(bitmap_);
    bitmap_ = nullptr;
    const int named_before = refusals_named;
    last_library_message.clear();
    bool weighed = false;
    const bool decoded_top_down = decode(data, stream, fif, path, weighed);
    FreeImage_CloseMemory(stream);
    if (!bitmap_) {
        // Whatever the decoder left unsaid (a file that is no image of its kind, damaged data) is named here, so
        // that every failure has its one line, in this process as from the decoder program. A decoder that could
        // not allocate is named for the memory, not for the file.
        if (refusals_named == named_before) {
            if (allocation_failure_message(last_library_message))
                refuse_load(path, ran_out_of_memory_text("it was decoded"), refusal_kind::memory);
            else
                refuse_load(path, cannot_decode_text(fif));
        }
        return;
    }
    // A picture whose size only its decode told (a PICT, an XBM decoded here) is weighed now, before it is widened.
    const picture_cost cost = current_picture_cost();
    if (cost.weighed() && !weighed) {
        const std::uint64_t held = std::uint64_t(FreeImage_GetPitch(bitmap_)) * FreeImage_GetHeight(bitmap_);
        picture_weighing decoded;
        decoded.width = FreeImage_GetWidth(bitmap_);
        decoded.height = FreeImage_GetHeight(bitmap_);
        decoded.loaded_bytes = loaded_bytes_per_pixel(FreeImage_GetImageType(bitmap_));
        decoded.cost = cost;
        const std::string short_of = held_picture_refusal(decoded, held);
        if (!short_of.empty()) {
            release();
            refuse_load(path, short_of, refusal_kind::memory);
            return;
        }
    }
    // A conversion of the decoded bitmap that fails has run out of memory: the file is named for it.
    const auto ran_out = [&] {
        release();
        refuse_load(path, ran_out_of_memory_text("it was decoded"), refusal_kind::memory);
    };
    // 24-bit bitmaps (every JPEG) are turned top-down and widened to 32 bits in one striped pass below.
    const bool widen =
        !decoded_top_down && FreeImage_GetImageType(bitmap_) == FIT_BITMAP && FreeImage_GetBPP(bitmap_) == 24;
    if (!widen && !decoded_top_down) FreeImage_FlipVertical(bitmap_);
    if (icc_profile) cmsCloseProfile(icc_profile);
    icc_profile = nullptr;
    clear_transforms();

    // Formats that hold nothing but 1-bit images (XBM, PBM, WBMP, fax G3) are widened to 32 bits through their
    // palette: refused for their depth, they could never load at all. Other 1- and 4-bit images stay refused below.
    const bool one_bit_format =
        fif == FIF_XBM || fif == FIF_PBM || fif == FIF_PBMRAW || fif == FIF_WBMP || fif == FIF_FAXG3;
    if (one_bit_format && FreeImage_GetImageType(bitmap_) == FIT_BITMAP && FreeImage_GetBPP(bitmap_) < 8) {
        FIBITMAP* wide = FreeImage_ConvertTo32Bits(bitmap_);
        if (!wide) return ran_out();
        copy_embedded_profile(bitmap_, wide);
        FreeImage_Unload(bitmap_);
        bitmap_ = wide;
    }

    const unsigned depth = FreeImage_GetBPP(bitmap_) & ~7u;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32 && depth != 48 && depth != 64 && depth != 96 &&
        depth != 128) {
        refuse_load(path, "Unsupported bits per pixel " + std::to_string(depth));
        return;
    }

    // Profile: the embedded one, else a guess from the tags.
    std::vector<unsigned char> profile_copy;
    FIICCPROFILE* embedded = FreeImage_GetICCProfile(bitmap_);
    if (embedded && embedded->data && embedded->size > 0) {
        profile_copy.assign(static_cast<unsigned char*>(embedded->data),
                            static_cast<unsigned char*>(embedded->data) + embedded->size);
        icc_profile = cmsOpenProfileFromMem(profile_copy.data(), cmsUInt32Number(profile_copy.size()));
        std::cout << (path ? printable_path(*path) + " has embedded ICC profile. Description: "
                           : std::string("Image has embedded ICC profile. Description: "))
                  << printable_path(profile_description(icc_profile)) << std::endl;
    } else {
        guess_profile(path, tags());
        profile_copy = profile_bytes(icc_profile);
    }

    // Normalise to 32-bit BGRA or 64-bit RGBA16.
    FIBITMAP* converted = nullptr;
    bool converts = true;
    switch (FreeImage_GetImageType(bitmap_)) {
        case FIT_RGBF:
        case FIT_RGBAF:
            converted = float_to_rgba16(bitmap_);
            break;
        case FIT_RGB16:
            converted = FreeImage_ConvertToRGBA16(bitmap_);
            break;
        case FIT_BITMAP:
            // FreeImage would hand back a copy of a bitmap that is 32 bits already.
            converts = FreeImage_GetBPP(bitmap_) != 32;
            if (!converts) break;
            converted = widen ? widen_to_32_top_down(bitmap_) : FreeImage_ConvertTo32Bits(bitmap_);
            break;
        case FIT_UINT16:
        case FIT_INT16:
        case FIT_UINT32:
        case FIT_INT32:
        case FIT_FLOAT:
        case FIT_DOUBLE:
            // Signed grey too: their linear scaling maps the image's own range onto 0 to 255.
            if (FIBITMAP* standard = FreeImage_ConvertToStandardType(bitmap_, TRUE)) {
                converted = FreeImage_ConvertTo32Bits(standard);
                FreeImage_Unload(standard);
            }
            break;
        default:
            converts = false;
            break;
    }
    if (converts && !converted) return ran_out();
    if (converted) {
        FreeImage_Unload(bitmap_);
        bitmap_ = converted;
    }
    embed_profile(bitmap_, profile_copy);

    // Profiles without the D50 illuminant are converted into the fallback. Only the two normalised
    // layouts match a transform's pixel format; anything else is left as decoded.
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap_);
    const bool normalised = (type == FIT_BITMAP && FreeImage_GetBPP(bitmap_) == 32) || type == FIT_RGBA16;
    if (icc_profile && normalised && !has_d50_illuminant()) {
        std::cout << "Profile does NOT have a D50 illuminant. ";
        cmsHPROFILE fallback = nullptr;
        const int choice = d50_fallback_profile;
        if (choice == 0) {
            fallback = cmsCreate_sRGBProfile();
            std::cout << "Converting to sRGB." << std::endl;
        } else if (choice == 1) {
            fallback = load_embedded_adobe_rgb_profile();
            std::cout << "Converting to AdobeRGB." << std::endl;
        } else {
            std::cerr << "Unknown fallback profile selected. Fallback to sRGB!!!" << std::endl;
            fallback = cmsCreate_sRGBProfile();
        }
        // Without a fallback (the compiled-in profile missing) pixels and profile stay as they were,
        // which keeps them consistent with each other.
        if (fallback) {
            create_transform(icc_profile, fallback, 0);
            if (icc_profile_transform) {
                cmsDoTransformLineStride(icc_profile_transform, bits(), bits(), cmsUInt32Number(width()),
                                         cmsUInt32Number(height()), cmsUInt32Number(pitch()), cmsUInt32Number(pitch()),
                                         cmsUInt32Number(planes()), cmsUInt32Number(planes()));
                cmsCloseProfile(icc_profile);
                icc_profile = fallback;
                const std::vector<unsigned char> bytes = profile_bytes(icc_profile);
                FreeImage_DestroyICCProfile(bitmap_);
                embed_profile(bitmap_, bytes);
            } else {
                cmsCloseProfile(fallback);
            }
        }
    }

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    create_transform(icc_profile, srgb, 0);
    cmsCloseProfile(srgb);
}

void image_freeimage::guess_profile(const QString* path, const exif_tag_map& tags) {
    std::cout << (path ? printable_path(*path) + " has no embedded ICC profile. Trying EXIF... "
                       : std::string("Image has no embedded ICC profile. Trying EXIF... "));
    const auto colour_space = tags.find(QStringLiteral("ColorSpace"));
    const auto interop = tags.find(QStringLiteral("InteropIndex"));
    if (colour_space == tags.end()) {
        std::cout << "EXIF profile detection failed or not available. Assuming sRGB";
    } else if (colour_space->second == QLatin1String("Uncalibrated") && interop != tags.end() &&
               interop->second.left(3) == QLatin1String("R03")) {
        std::cout << "AdobeRGB profile detected" << std::endl;
        QFile file(adobe_rgb_resource);
        if (!file.open(QIODevice::ReadOnly)) {
            std::cout << "Couldn't load embedded AdobeRGB profile!" << std::endl;
            KV_TOOLKIT_ASSERT(false);
        }
        const QByteArray bytes = file.readAll();
        icc_profile = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
        KV_TOOLKIT_ASSERT(icc_profile);
        return;
    } else if (colour_space->second == QLatin1String("sRGB")) {
        std::cout << "sRGB profile detected";
    } else {
        std::cout << "Can't figure out color profile via EXIF! Assuming sRGB";
    }
    std::cout << std::endl;
    icc_profile = cmsCreate_sRGBProfile();
    KV_TOOLKIT_ASSERT(icc_profile);
}

// ---- depth conversions -------------------------------------------------------------------------------

void image_freeimage::convert_to_bytes_per_pixel(int bytes) {
    FIBITMAP* converted = nullptr;
    switch (bytes) {
        case 1:
            converted = FreeImage_ConvertTo8Bits(bitmap_);
            break;
        case 2:
            converted = FreeImage_ConvertToUINT16(bitmap_);
            break;
        case 3:
            converted = FreeImage_ConvertTo24Bits(bitmap_);
            break;
        case 4:
            converted = FreeImage_ConvertTo32Bits(bitmap_);
            break;
        case 6:
            converted = FreeImage_ConvertToRGB16(bitmap_);
            break;
        case 8:
            converted = FreeImage_ConvertToRGBA16(bitmap_);
            break;
        default:
            return;
    }
    if (bitmap_) FreeImage_Unload(bitmap_);
    bitmap_ = converted;
}

void image_freeimage::convert_to_8_bits() {
    if (!bitmap_ || FreeImage_GetBPP(bitmap_) < 16) {
        return;
    }
    const int bpp = bytes_per_pixel();
    // clang-format off
    KV_TOOLKIT_ASSERT(bpp==4||bpp==8);
    // clang-format on
    const int w = width(), h = height();
    FIBITMAP* grey = FreeImage_Allocate(w, h, 8);
    if (!grey) {
        FreeImage_Unload(bitmap_);
        bitmap_ = nullptr;
        return;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* out = FreeImage_GetScanLine(grey, y);
        if (bpp == 4) {
            const unsigned char* in = scanline(y);
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<unsigned char>((in[4 * x] + in[4 * x + 1] + in[4 * x + 2]) / 3);
        } else {
            const auto* in = reinterpret_cast<const WORD*>(scanline(y));
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<unsigned char>((unsigned(in[4 * x]) + in[4 * x + 1] + in[4 * x + 2]) / 768);
        }
    }
    FreeImage_Unload(bitmap_);
    bitmap_ = grey;
}

void image_freeimage::convert_to_32_bits() {
    if (!bitmap_ || bytes_per_pixel() == 4) {
        return;
    }
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap_);
    copy_embedded_profile(bitmap_, converted);
    FreeImage_Unload(bitmap_);
    bitmap_ = converted;
}

void image_freeimage::convert_to_64_bits() {
    if (!bitmap_ || bytes_per_pixel() == 8) {
        return;
    }
    FIBITMAP* converted = FreeImage_ConvertToRGBA16(bitmap_);
    copy_embedded_profile(bitmap_, converted);
    FreeImage_Unload(bitmap_);
    bitmap_ = converted;
}

// ---- saving ------------------------------------------------------------------------------------------

int image_freeimage::save_flags(int fif, int value) {
    if (fif == FIF_PNG) {
        if (value == -1) return PNG_Z_BEST_SPEED;
        if (value < 10) return PNG_Z_NO_COMPRESSION;
        return (value < 99 ? value : 99) / 10;
    }
    if (fif == FIF_JPEG) {
        if (value == -1 || value > 100) return 0x8064;
        if (value < 0) return JPEG_SUBSAMPLING_422;
        return value + JPEG_SUBSAMPLING_422;
    }
    if (fif == FIF_TIFF) return TIFF_LZW;
    return 0;
}

namespace {

// The encoded file in memory. Writers skip bytes by seeking (libtiff aligns its directories that way);
// what they skip reads as zeros here, as in a real file, and never as old heap contents.
struct memory_sink {
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
    /// The bytes could not be held: the encoder was told the write failed.
    bool out_of_memory = false;
};

unsigned DLL_CALLCONV sink_write(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<memory_sink*>(handle);
    const std::size_t n = std::size_t(size) * count;
    if (n == 0) return count;
    // Nothing may leave this call by an exception: the encoder calling it may be C code.
    try {
        if (sink->pos + n > sink->bytes.size()) sink->bytes.resize(sink->pos + n);
    } catch (const std::bad_alloc&) {
        sink->out_of_memory = true;
        return 0;
    }
    std::memcpy(sink->bytes.data() + sink->pos, buffer, n);
    sink->pos += n;
    return count;
}

unsigned DLL_CALLCONV sink_read(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<memory_sink*>(handle);
    if (size == 0 || sink->pos >= sink->bytes.size()) return 0;
    const std::size_t items = std::min<std::size_t>(count, (sink->bytes.size() - sink->pos) / size);
    std::memcpy(buffer, sink->bytes.data() + sink->pos, items * size);
    sink->pos += items * size;
    return unsigned(items);
}

int DLL_CALLCONV sink_seek(fi_handle handle, long offset, int origin) {
    auto* sink = static_cast<memory_sink*>(handle);
    const long base = origin == SEEK_CUR ? long(sink->pos) : origin == SEEK_END ? long(sink->bytes.size()) : 0;
    if (offset < -base) return -1;
    sink->pos = std::size_t(base + offset);
    return 0;
}

long DLL_CALLCONV sink_tell(fi_handle handle) { return long(static_cast<memory_sink*>(handle)->pos); }

// Little CMS's own sRGB profile, in which photos without a profile of their own are worked on, its date and ID
// cleared.
const std::vector<unsigned char>& builtin_srgb_bytes() {
    static const std::vector<unsigned char> bytes = [] {
        cmsHPROFILE srgb = create_srgb_profile();
        std::vector<unsigned char> b = profile_bytes(srgb);
        if (srgb) cmsCloseProfile(srgb);
        clear_profile_date_and_id(b.data(), b.size());
        return b;
    }();
    return bytes;
}

// The profile a fast PNG of bitmap carries, named by its description: the bitmap's embedded one, unless that is
// the built-in sRGB profile. A PNG without a profile is shown as sRGB, so the files of such photos stay as they were.
bool fast_png_profile(FIBITMAP* bitmap, cmsHPROFILE handle, fast_png::icc_profile& out) {
    const FIICCPROFILE* embedded = bitmap ? FreeImage_GetICCProfile(bitmap) : nullptr;
    if (!embedded || !embedded->data || embedded->size <= 0) return false;
    const auto* data = static_cast<const unsigned char*>(embedded->data);
    const std::size_t size = std::size_t(embedded->size);
    const std::vector<unsigned char>& srgb = builtin_srgb_bytes();
    if (size == srgb.size()) {
        std::vector<unsigned char> undated(data, data + size);
        clear_profile_date_and_id(undated.data(), undated.size());
        if (undated == srgb) return false;
    }
    out.data = data;
    out.size = size;
    out.name = profile_description(handle).toLatin1().toStdString();
    return true;
}

FreeImageIO sink_io() {
    FreeImageIO io;
    io.read_proc = sink_read;
    io.write_proc = sink_write;
    io.seek_proc = sink_seek;
    io.tell_proc = sink_tell;
    return io;
}

}  // namespace

namespace {

// Whether the fast PNG kit takes a picture of this size: within it, the kit fails for nothing but its memory.
bool fast_png_takes(int width, int height) {
    return width > 0 && height > 0 && std::uint32_t(width) <= fast_png::max_dimension &&
           std::uint32_t(height) <= fast_png::max_dimension &&
           std::uint64_t(width) * std::uint64_t(height) <= fast_png::max_pixels;
}

}  // namespace

bool image_freeimage::encode(const QString& path, int value, int type, const QString& format, encoded_file& out) const {
    out = encoded_file();
    if (type == 2 && bytes_per_pixel() == 4) {
        const int w = width(), h = height();
        if (!fast_png_takes(w, h)) return false;
        const std::uint32_t mode = value <= 49 ? fast_png::slower : 0u;
        fast_png::icc_profile profile;
        const fast_png::icc_profile* with = fast_png_profile(bitmap_, icc_profile, profile) ? &profile : nullptr;
        if (pitch() == w * 4) {
            // The kit reads the rows as they are and puts each pixel's bytes in order itself.
            auto png = std::make_shared<fast_png::encoded_png>();
            // Of a picture of this size and layout the kit refuses nothing but what it cannot allocate.
            if (!fast_png::encode(bits(), std::uint32_t(w), std::uint32_t(h), 4, *png, mode | fast_png::bgra, 0, with))
                throw std::bad_alloc();
            out.pieces = png->pieces();
            out.image_begin = png->image_data_begin();
            out.image_end = png->image_data_end();
            out.owner = std::move(png);
            return true;
        }
        array<unsigned char> rgba(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y) {
            const unsigned char* in = scanline(y);
            unsigned char* o = rgba.data + std::size_t(y) * std::size_t(w) * 4;
            for (int x = 0; x < w; ++x) {
                o[4 * x] = in[4 * x + 2];
                o[4 * x + 1] = in[4 * x + 1];
                o[4 * x + 2] = in[4 * x];
                o[4 * x + 3] = in[4 * x + 3];
            }
        }
        auto png = std::make_shared<fast_png::encoded_png>();
        if (!fast_png::encode(rgba.data, std::uint32_t(w), std::uint32_t(h), 4, *png, mode, 0, with))
            throw std::bad_alloc();
        out.pieces = png->pieces();
        out.image_begin = png->image_data_begin();
        out.image_end = png->image_data_end();
        out.owner = std::move(png);
        return true;
    }

    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
    if (!format.isEmpty()) {
        fif =
            FreeImage_GetFIFFromFormat(format.toUpper() == QLatin1String("JPG") ? "JPEG" : format.toUtf8().constData());
    }
    if (format.isEmpty() || fif < 0) {
        fif = FreeImage_GetFIFFromFilename(path.toUtf8().constData());
    }
    if (!bitmap_) {
        return false;
    }

    FIBITMAP* to_write = nullptr;
    const unsigned bpp = FreeImage_GetBPP(bitmap_);
    const bool jpeg_needs_rgb = fif == FIF_JPEG && bpp == 32 && FreeImage_GetColorType(bitmap_) != FIC_CMYK;
    // FreeImage answers "which depths" for standard bitmaps only; 16-bit and float types are asked by
    // type, so a writer that stores them (PNG and TIFF take RGBA16) keeps their depth and alpha.
    const FREE_IMAGE_TYPE image_type = FreeImage_GetImageType(bitmap_);
    const bool writable = image_type == FIT_BITMAP ? FreeImage_FIFSupportsExportBPP(fif, int(bpp)) != 0
                                                   : FreeImage_FIFSupportsExportType(fif, image_type) != 0;
    // FreeImage writes row 0 as the bottom row. A copy is turned, never the store's own bitmap, which
    // another thread may be reading meanwhile.
    if (!writable || jpeg_needs_rgb) {
        to_write = FreeImage_ConvertTo24Bits(bitmap_);
        if (to_write) copy_embedded_profile(bitmap_, to_write);
    } else {
        to_write = FreeImage_Clone(bitmap_);
    }
    // The copy of a bitmap that is there can fail for nothing but its memory.
    if (!to_write) throw std::bad_alloc();
    FreeImage_FlipVertical(to_write);
    auto sink = std::make_shared<memory_sink>();
    FreeImageIO io = sink_io();
    last_library_message.clear();
    const bool ok = FreeImage_SaveToHandle(fif, to_write, &io, sink.get(), save_flags(fif, value)) != 0;
    FreeImage_Unload(to_write);
    if (sink->out_of_memory || (!ok && allocation_failure_message(last_library_message))) throw std::bad_alloc();
    if (!ok || sink->bytes.empty()) {
        return false;
    }
    out.pieces = {{sink->bytes.data(), sink->bytes.size()}};
    out.owner = std::move(sink);
    return true;
}

bool image_freeimage::encode_stream(int value, int type, streamed_file& out) const {
    if (type != 2 || bytes_per_pixel() != 4 || pitch() != width() * 4 || !fast_png_takes(width(), height()))
        return false;
    const std::uint32_t w = std::uint32_t(width()), h = std::uint32_t(height());
    const std::uint32_t mode = (value <= 49 ? fast_png::slower : 0u) | fast_png::bgra;
    fast_png::icc_profile profile;
    out.head = fast_png::header_of(w, h, 4, mode, fast_png_profile(bitmap_, icc_profile, profile) ? &profile : nullptr);
    out.tail = fast_png::trailer_of();
    const unsigned char* pixels = bits();
    out.produce = [pixels, w, h, mode](const std::function<bool(const byte_span&)>& sink) {
        return fast_png::encode_image_data(pixels, w, h, 4, sink, mode);
    };
    return true;
}

bool image_freeimage::save(const QString& path, int value, int type, const QString& format) const {
    encoded_file file;
    return encode(path, value, type, format, file) && write_untagged_file(path, file);
}

bool image_freeimage::save(const QString& path, const QString& format, int value, int type) const {
    return save(path, value, type, format);
}

}  // namespace kv
