#include <cstdint>
#include <cstring>

#include <QPoint>
#include <QRect>

#include <kv/image_simple.h>
#include <kv/image_threaded_process.h>
#include <kv/image_unified.h>
#include <kv/profiling_timer.h>
#include <kv/transform_pack_rows.h>
#include <kv/transform_pixel_rows.h>

namespace kv {

namespace {

using plane_image = image_unified<image_simple<1, unsigned char>>;
using simple4 = image_simple<4, unsigned char>;

/// Per store: the packed image every pack starts from (w × h pixels of 0xFF000000, no tags, no profile).
template <class Impl>
struct packed_start;

template <>
struct packed_start<simple4> {
    static image_unified<simple4> make(int width, int height) {
        // The 4-byte store's clearing constructor sets opaque black, 0xFF000000.
        return image_unified<simple4>(width, height, true);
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

/// The image unpack_rg reads: the image itself when it holds 1 or 4 bytes per pixel. Stores whose pixel size
/// is known only at run time give a 32-bit copy of any other size, so no row is read past its end.
template <class Impl>
struct unpack_source {
    static const image_unified<Impl>& get(const image_unified<Impl>& image, image_unified<Impl>&) { return image; }
};

}  // namespace

template <class Impl>
void image_unified<Impl>::pack(const plane_image& plane1, const plane_image& plane2) {
    using rows = transform_pixel_rows<Impl>;
    const bool had_pixels = rows::has_pixels(*this);
    const profiling_timer timer("pack", true,
                                had_pixels ? byte_volume(rows::width(*this), rows::height(*this),
                                                         rows::bytes_per_pixel(*this))
                                           : 0);
    const int w = plane1.width(), h = plane1.height();
    *this = packed_start<Impl>::make(w, h);
    if (!rows::has_pixels(*this)) return;

    const unsigned char* red = plane_fits(plane1, w, h) ? reinterpret_cast<const unsigned char*>(plane1.bits()) : nullptr;
    const unsigned char* green = plane_fits(plane2, w, h) ? reinterpret_cast<const unsigned char*>(plane2.bits()) : nullptr;
    if (!red && !green) return;
    image_threaded_process<Impl, 0>(*this, QRect(QPoint(0, 0), QPoint(w - 1, h - 1)),
                                    [red, green, w](image_unified<Impl>& image, QRect stripe) {
                                        for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
                                            const std::size_t offset = std::size_t(y) * std::size_t(w);
                                            pack_rg_row(red ? red + offset : nullptr, green ? green + offset : nullptr,
                                                        rows::row(image, y), w);
                                        }
                                    });
}

template <class Impl>
void image_unified<Impl>::unpack_rg(plane_image& plane1, plane_image& plane2) const {
    using rows = transform_pixel_rows<Impl>;
    const bool has_pixels = rows::has_pixels(*this);
    const profiling_timer timer(
        "unpack_rg", true,
        has_pixels ? byte_volume(rows::width(*this), rows::height(*this), rows::bytes_per_pixel(*this)) : 0);
    if (!has_pixels) return;

    image_unified converted;
    const image_unified& source = unpack_source<Impl>::get(*this, converted);
    if (!rows::has_pixels(source)) return;
    const int w = rows::width(source), h = rows::height(source);
    const bool one_byte = rows::bytes_per_pixel(source) == 1;

    fit_plane(plane1, w, h);
    fit_plane(plane2, w, h);
    unsigned char* const red = reinterpret_cast<unsigned char*>(plane1.bits());
    unsigned char* const green = reinterpret_cast<unsigned char*>(plane2.bits());
    image_threaded_process<image_simple<1, unsigned char>, 0>(
        QRect(QPoint(0, 0), QPoint(w - 1, h - 1)), [&source, red, green, w, one_byte](QRect stripe) {
            for (int y = stripe.top(); y <= stripe.bottom(); ++y) {
                const std::size_t offset = std::size_t(y) * std::size_t(w);
                const unsigned char* line = rows::row(source, y);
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

}  // namespace kv
