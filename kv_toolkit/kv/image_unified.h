#pragma once

#include <type_traits>
#include <utility>

#include <QPoint>
#include <QRect>
#include <QSize>

#include <kv/exif_tag_map.h>
#include <kv/image_store.h>

namespace kv {

/// The image every algorithm takes: the pixel store `Impl` (its members are the image's), the tags of
/// the file it was loaded from and three flags saying what kind of file that was. Images made in memory
/// have no tags and all flags false; only loading sets them. Owned by value; copies copy the store, the
/// tags and the flags. A moved-from image may only be assigned to or destroyed. Not synchronised.
template <class Impl>
class image_unified : public Impl {
public:
    using store_type = Impl;

    /// An empty store, no tags, flags false.
    image_unified() = default;

    /// Builds the store as `Impl(kv::unified_construct, args...)`; the store decides what the
    /// arguments mean (sizes, fill, file). Tags empty, flags false. Throws what the store throws.
    template <class A0, class... A,
              class = std::enable_if_t<std::is_constructible<Impl, unified_construct_t, A0, A...>::value>>
    explicit image_unified(A0&& a0, A&&... args)
        : Impl(unified_construct, std::forward<A0>(a0), std::forward<A>(args)...) {}

    image_unified(const image_unified&) = default;

    /// The tags are moved; other's map is left empty.
    image_unified(image_unified&& other) noexcept(std::is_nothrow_move_constructible<Impl>::value)
        : Impl(std::move(static_cast<Impl&>(other))),
          tags(std::move(other.tags)),
          is_jpeg(other.is_jpeg),
          is_tiff(other.is_tiff),
          is_raw(other.is_raw) {
        other.tags.clear();
    }

    image_unified& operator=(const image_unified& other) {
        if (this != &other) {
            Impl::operator=(static_cast<const Impl&>(other));
            tags = other.tags;
            is_jpeg = other.is_jpeg;
            is_tiff = other.is_tiff;
            is_raw = other.is_raw;
        }
        return *this;
    }

    /// The store is moved as the store defines; the tags are moved (other's map is left empty); the
    /// flags are copied.
    image_unified& operator=(image_unified&& other) {
        if (this != &other) {
            Impl::operator=(std::move(static_cast<Impl&>(other)));
            tags = std::move(other.tags);
            other.tags.clear();
            is_jpeg = other.is_jpeg;
            is_tiff = other.is_tiff;
            is_raw = other.is_raw;
        }
        return *this;
    }

    /// The whole image as the inclusive rectangle region callbacks receive: corners (0, 0) and
    /// (width - 1, height - 1); a 0 × 0 image gives right and bottom -1.
    QRect rect() const { return QRect(QPoint(0, 0), QPoint(Impl::width() - 1, Impl::height() - 1)); }

    /// QSize(width, height).
    QSize size() const { return QSize(Impl::width(), Impl::height()); }

    // Filter members, defined with the filters (kv/filter.h) for the 8-bit, 4-byte, FreeImage- and QImage-backed
    // stores. Each changes the image in place on the calling thread's behalf (the passes run on the store's
    // striped processing) and runs the AVX2 build exactly when the processor runs AVX2.

    /// Box blur with the given radius (0 or less: nothing), running the row pass, the column pass or both.
    /// Throws kv::exception "ERROR: box blur currently only available for a bpp of 1 or 4." for other pixel sizes.
    void blur_box(int radius, bool rows, bool columns);
    /// Blur next to transparent pixels (0 or less: nothing). Throws kv::exception
    /// "ERROR: blur_transparent_adjacent currently only available for a bpp of 4." for unsupported pixel sizes.
    void blur_transparent_adjacent(int radius);
    /// Erosion from the transparent edge (0 or less: nothing). Throws kv::exception
    /// "ERROR: shrink_from_transparent currently only available for a bpp of 1." for unsupported pixel sizes.
    void shrink_from_transparent(int radius);
    /// The artificial shadow (kv::shadow_artificial_sse2). Asserts 4 bytes per pixel first (the toolkit
    /// assertion's std::string), then does nothing for a strength of 0 or less.
    void shadow_artificial(float strength, float shadow_blur, float mask_blur, float mask_shift, float mask_row_blur);

    /// The store alone.
    Impl& store() { return *this; }
    const Impl& store() const { return *this; }

    /// Tags of the file the image was loaded from; empty for images made in memory.
    exif_tag_map tags;
    /// The file's suffix was "jpg" or "jpeg".
    bool is_jpeg = false;
    /// The file's suffix was "tif" or "tiff".
    bool is_tiff = false;
    /// The file's suffix is one of the camera RAW extensions.
    bool is_raw = false;
};

}  // namespace kv
