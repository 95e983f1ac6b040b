#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <FreeImage.h>

#include <QImage>
#include <QPoint>
#include <QRect>

#include <kv/core/profiling_timer.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_access.h>
#include <kv/image/transform/transform_pack_rows.h>

namespace kv {

namespace {

using plane_image = image_unified<image_simple<1, unsigned char>>;

/// Per store: the packed image every pack starts from (w × h pixels of 0xFF000000, no tags, flags false,
/// no profile).
template <class Impl>
struct packed_start;

template <>
struct packed_start<simple4> {
    static image_unified<simple4> make(int width, int height) {
        // The 4-byte store's clearing constructor sets opaque black, 0xFF000000.
        return image_unified<simple4>(width, height, true);
    }
};

template <>
struct packed_start<image_freeimage> {
    static image_unified<image_freeimage> make(int width, int height) {
        image_unified<image_freeimage> image;
        image.store() = image_freeimage(width, height, pixel_argb::from_value(0xFF000000u));
        return image;
    }
};

template <>
struct packed_start<image_crossbreed> {
    static image_unified<image_crossbreed> make(int width, int height) {
        image_unified<image_crossbreed> image;
        image.store() = image_crossbreed(width, height, pixel_argb::from_value(0xFF000000u));
        return image;
    }
};

std::uint64_t byte_volume(int width, int height, int bytes_per_pixel) {
    if (width <= 0 || height <= 0 || bytes_per_pixel <= 0) return 0;
    return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(bytes_per_pixel);
}

// A plane takes part only with the image's size and a buffer behind it (a moved-from plane keeps its size).
bool plane_fits(const plane_image& plane, int width, int height) {
    return plane.width() == width && plane.height() == height && plane.is_valid();
}

// Gives a plane the image's size; a plane that already has it keeps its tags and flags.
void fit_plane(plane_image& plane, int width, int height) {
    if (plane.width() == width && plane.height() == height) {
        if (!plane.is_valid() && width > 0 && height > 0) plane.store() = image_simple<1, unsigned char>(width, height);
        return;
    }
    plane = plane_image(width, height);
}

/// The rows unpack_rg reads: 1 or 4 bytes per pixel (0: leave the planes alone), row y at top + y × stride,
/// and whatever converted copy they belong to.
struct unpack_rows {
    const unsigned char* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0, bytes = 0;
    std::shared_ptr<void> copy;
};

template <class Impl>
struct unpack_source;

template <>
struct unpack_source<simple4> {
    static unpack_rows get(const image_unified<simple4>& image) {
        if (!image.is_valid()) return {};
        return {reinterpret_cast<const unsigned char*>(image.bits()),
                std::ptrdiff_t(image.width()) * 4,
                image.width(),
                image.height(),
                4,
                nullptr};
    }
};

// Bitmaps of other depths (any PNG may be named as a brush file) are read through a converted copy instead of
// as 4-byte pixels past their rows' ends: 16-bit grey keeps its high byte as one byte, the rest becomes 32 bits.
template <>
struct unpack_source<image_freeimage> {
    static unpack_rows get(const image_unified<image_freeimage>& image) {
        FIBITMAP* bitmap = image.bitmap();
        const int bytes = image.bytes_per_pixel();
        if (!bitmap || bytes < 1 || image.width() <= 0 || image.height() <= 0) return {};
        if (bytes == 1 || bytes == 4)
            return {image.scanline(0), std::ptrdiff_t(image.pitch()), image.width(), image.height(), bytes, nullptr};
        FIBITMAP* converted = FreeImage_GetImageType(bitmap) == FIT_UINT16 ? FreeImage_ConvertTo8Bits(bitmap)
                                                                           : FreeImage_ConvertTo32Bits(bitmap);
        if (!converted) return {};
        std::shared_ptr<void> owner(converted, [](void* b) { FreeImage_Unload(static_cast<FIBITMAP*>(b)); });
        const int converted_bytes = int(FreeImage_GetBPP(converted) / 8);
        if (converted_bytes != 1 && converted_bytes != 4) return {};
        return {FreeImage_GetScanLine(converted, 0),
                std::ptrdiff_t(FreeImage_GetPitch(converted)),
                int(FreeImage_GetWidth(converted)),
                int(FreeImage_GetHeight(converted)),
                converted_bytes,
                owner};
    }
};

// Depths 8 to 15 are read as one byte per pixel, 32 as four; other depths of 8 and more through an ARGB32 copy.
template <>
struct unpack_source<image_crossbreed> {
    static unpack_rows get(const image_unified<image_crossbreed>& image) {
        const QImage& q = image;
        if (q.isNull() || q.depth() < 8) return {};
        if (q.depth() <= 15 || q.depth() == 32)
            return {q.constBits(), std::ptrdiff_t(q.bytesPerLine()), q.width(),
                    q.height(),    q.depth() <= 15 ? 1 : 4,          nullptr};
        auto converted = std::make_shared<QImage>(q.convertToFormat(QImage::Format_ARGB32));
        if (converted->isNull()) return {};
        return {converted->constBits(),
                std::ptrdiff_t(converted->bytesPerLine()),
                converted->width(),
                converted->height(),
                4,
                converted};
    }
};

}  // namespace

template <class Impl>
void image_unified<Impl>::pack(const plane_image& plane1, const plane_image& plane2) {
    using rows = transform_access<Impl>;
    const bool had_pixels = rows::has_pixels(*this);
    const profiling_timer timer(
        "pack", true, had_pixels ? byte_volume(this->width(), this->height(), rows::bytes_per_pixel(*this)) : 0);
    const int w = plane1.width(), h = plane1.height();
    *this = packed_start<Impl>::make(w, h);
    if (!rows::has_pixels(*this)) return;

    const unsigned char* red =
        plane_fits(plane1, w, h) ? reinterpret_cast<const unsigned char*>(plane1.bits()) : nullptr;
    const unsigned char* green =
        plane_fits(plane2, w, h) ? reinterpret_cast<const unsigned char*>(plane2.bits()) : nullptr;
    if (!red && !green) return;
    rows::prepare_write(*this);
    image_threaded_process<Impl, 0>(
        *this, QRect(QPoint(0, 0), QPoint(w - 1, h - 1)), [red, green, w](image_unified<Impl>& image, QRect stripe) {
            for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
                const std::size_t offset = std::size_t(y) * std::size_t(w);
                pack_rg_row(red ? red + offset : nullptr, green ? green + offset : nullptr, rows::row(image, y), w);
            }
        });
}

template <class Impl>
void image_unified<Impl>::unpack_rg(plane_image& plane1, plane_image& plane2) const {
    using rows = transform_access<Impl>;
    const bool has_pixels = rows::has_pixels(*this);
    const profiling_timer timer(
        "unpack_rg", true, has_pixels ? byte_volume(this->width(), this->height(), rows::bytes_per_pixel(*this)) : 0);
    if (!has_pixels) return;

    const unpack_rows source = unpack_source<Impl>::get(*this);
    if (source.bytes == 0) return;
    const int w = source.width, h = source.height;
    const bool one_byte = source.bytes == 1;

    fit_plane(plane1, w, h);
    fit_plane(plane2, w, h);
    unsigned char* const red = reinterpret_cast<unsigned char*>(plane1.bits());
    unsigned char* const green = reinterpret_cast<unsigned char*>(plane2.bits());
    image_threaded_process<image_simple<1, unsigned char>, 0>(
        QRect(QPoint(0, 0), QPoint(w - 1, h - 1)), [&source, red, green, w, one_byte](QRect stripe) {
            for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
                const std::size_t offset = std::size_t(y) * std::size_t(w);
                const unsigned char* line = source.top + std::ptrdiff_t(y) * source.stride;
                // Exactly w bytes: a padded row's tail never reaches the plane.
                if (one_byte)
                    std::memcpy(red + offset, line, std::size_t(w));
                else
                    unpack_rg_row(line, red + offset, green + offset, w);
            }
        });
    if (one_byte) plane2.store().fill(0);
}

template void image_unified<simple4>::pack(const plane_image&, const plane_image&);
template void image_unified<simple4>::unpack_rg(plane_image&, plane_image&) const;
template void image_unified<image_freeimage>::pack(const plane_image&, const plane_image&);
template void image_unified<image_freeimage>::unpack_rg(plane_image&, plane_image&) const;
template void image_unified<image_crossbreed>::pack(const plane_image&, const plane_image&);
template void image_unified<image_crossbreed>::unpack_rg(plane_image&, plane_image&) const;

}  // namespace kv
