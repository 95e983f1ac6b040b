#pragma once

#include <type_traits>
#include <utility>

#include <QPoint>
#include <lcms2.h>

#include <QRect>
#include <QSize>

#include <kv/exif_tag_map.h>
#include <kv/image_store.h>
#include <kv/pixel.h>

namespace kv {

/// The fill value type of a store's cropping constructor.
template <class Impl>
struct crop_fill {
    using type = typename Impl::pixel_type;
};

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

    // ---- Rotation, scaling, cropping and fast copies (transform_rotate.cpp, transform_scale.cpp) ----
    // Each makes a new image with empty tags and false flags, except where it returns a copy of this image.
    // All block until the result is complete; per-pixel work runs in stripes on the store's worker pool.
    // Call from one thread at a time; this image must not change during the call.

    /// This image turned clockwise by `degrees` about (width / 2, height / 2), same size; nearest pixel or
    /// bilinear samples, uncovered parts repeat the border pixels. 0, -0 and non-finite angles return a copy
    /// with tags and flags. AVX2 or SSE2 build by the processor; the two differ only in nearest mode on the
    /// last columns of each row and on exact halves of 8-bit bilinear values.
    image_unified rotated(float degrees, bool bilinear) const;

    /// 3-byte store: the bilinear sample at (x, y), positions outside clamped to the border.
    pixel<3, unsigned char> get_bilinear(float x, float y) const;

    /// Resized to width × height (values below 1 become 10): bilinear with 8-bit weights when either size
    /// grows, exact area averaging when neither does. FreeImage and QImage stores: asserts 1 or 4 bytes per pixel.
    image_unified scaled_bilinear(int width, int height) const;

    /// Nearest-neighbour resize for thumbnails. A source below the store's size limit comes back as a copy.
    image_unified scaled_fast(int width, int height) const;

    /// QImage store: a copy when the size is unchanged, else scaled_bilinear.
    image_unified scaled(int width, int height) const;

    /// A width × height image whose pixel (x, y) shows source pixel (trunc(x·s + ox), trunc(y·s + oy)); pixels
    /// whose sample falls outside keep the initial value. `centre` is used by the FreeImage store only.
    image_unified scaled_and_translated_fast(int ox, int oy, int width, int height, float s, bool centre) const;

    /// Crop: a width × height window of `source` at (x0, y0) (sizes of 0 or below take the source's); pixels
    /// outside the source take `fill`. Runs on the calling thread.
    image_unified(const image_unified& source, int x0, int y0, int width, int height,
                  const typename crop_fill<Impl>::type& fill);

    /// FreeImage store: converts every pixel in place through `transform` (owned by the caller), one line-stride
    /// call on the calling thread; alpha is left as it is. Asserts 4 bytes per pixel first; a null transform
    /// changes nothing and says so on standard error. (transform_icc.cpp)
    void apply_icc_profile(cmsHTRANSFORM transform);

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
