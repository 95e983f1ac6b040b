#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include <lcms2.h>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <kv/image/io/tagged_save.h>
#include <kv/image/store/byte_block.h>
#include <kv/image/store/image_store.h>
#include <kv/image/store/pixel.h>
#include <kv/meta/exif_tag_map.h>

namespace kv {

/// The fill value type of a store's cropping constructor.
template <class Impl>
struct crop_fill {
    using type = typename Impl::pixel_type;
};

class image_freeimage;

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

    // ---- Tone, orientation, files, fill and translation (transform_gamma.cpp, transform_levels.cpp,
    // transform_orientation.cpp, transform_io.cpp, transform_fill.cpp). Members that change the image
    // block until every stripe is done; call them from one thread at a time.

    /// Loading constructor of the FreeImage-backed image: is_jpeg and is_tiff from the suffix, then
    /// `load(path, direct, false, correct_orientation)`; its result is not kept (test the image).
    template <class I = Impl, std::enable_if_t<std::is_same<I, image_freeimage>::value, int> = 0>
    image_unified(const QString& path, bool direct, bool correct_orientation) {
        set_jpeg_tiff_from_suffix(path);
        load(path, direct, false, correct_orientation);
    }

    /// Raises every colour channel to the power g through a table (8-bit for 1 and 4 bytes per pixel,
    /// 16-bit for 8); alpha, tags and flags stay. Other pixel sizes print a line on standard output and
    /// leave the image as it was. Pixel blocks run on fresh threads; timed as "gamma".
    void gamma(float g);

    /// Stretches the colour channels so that percent of the pixels (by R + G + B) become black and as
    /// many white; 4 and 8 bytes per pixel, other sizes print a line and change nothing. Throws
    /// std::bad_alloc when a histogram cannot be allocated. Timed as "adjust_black_white".
    void adjust_black_white(float percent);

    /// Fills the image from a file: file-kind flags from the suffix, tags through the metadata tool,
    /// pixels through the store's loader, upright from "Orientation" when apply_orientation, camera RAW
    /// toned with gamma 0.45454544 and a 0.1 % stretch. pixels_only, or a path beginning with ":"
    /// (a compiled-in resource), loads the pixels alone; callers make user-given paths absolute first.
    /// Pixels that FreeImage's camera-RAW decoder produced are already upright and are not turned again
    /// (a line is logged). Only the FreeImage store turns TIFF files. `reserved` is unused. True when
    /// the store holds pixels afterwards. Blocks while the metadata tool answers (at most its reply
    /// timeout).
    bool load(const QString& path, bool pixels_only, bool reserved, bool apply_orientation);
    /// The same with reserved false.
    bool load(const QString& path, bool direct, bool correct_orientation) {
        return load(path, direct, false, correct_orientation);
    }

    /// Turns or mirrors the image by the system's orientation code (2 mirror left to right, 3 half turn,
    /// 4 mirror top to bottom, 5 transpose, 6 quarter turn counter-clockwise, 7 transverse, 8 quarter
    /// turn clockwise); other codes do nothing. Tags and flags stay. FreeImage store: 4- and 8-byte
    /// bitmaps are turned with their profile; other depths are left as they are with a line on
    /// standard output.
    void correct_orientation(int code);

    /// Writes the pixels to path (format empty: from the suffix) with, unless skip_tags, the tags: the
    /// image's tags filtered for copying (copy_tags), "Orientation#" 1 instead of "Orientation"
    /// (reset_orientation), and the written size. The metadata tool writes the tags into the new file
    /// before it takes the name (`kv::write_tagged_file`), so the name holds the earlier file or the
    /// whole new one at every moment. `save_status::tags_failed` when the pixels were written but the
    /// tags could not be (a warning names the file and the cause); `not_written` for an empty image or
    /// a failed write. quality and type go to the store's encoder.
    save_status save_with_status(const QString& path, const QString& format, int quality, int type, bool copy_tags,
                                 bool reset_orientation, bool skip_tags) const;
    /// `save_with_status`; true when the pixels were written, whatever became of the tags.
    bool save(const QString& path, const QString& format, int quality, int type, bool copy_tags, bool reset_orientation,
              bool skip_tags) const;
    /// FreeImage store: the same with an empty format name.
    template <class I = Impl, std::enable_if_t<std::is_same<I, image_freeimage>::value, int> = 0>
    bool save(const QString& path, int quality, int type, bool copy_tags, bool reset_orientation,
              bool skip_tags) const {
        return save(path, QString(), quality, type, copy_tags, reset_orientation, skip_tags);
    }
    template <class I = Impl, std::enable_if_t<std::is_same<I, image_freeimage>::value, int> = 0>
    save_status save_with_status(const QString& path, int quality, int type, bool copy_tags, bool reset_orientation,
                                 bool skip_tags) const {
        return save_with_status(path, QString(), quality, type, copy_tags, reset_orientation, skip_tags);
    }
    /// FreeImage store: its own writers, pixels only (`kv::image_freeimage::save`), which the members
    /// above would otherwise hide.
    template <class I = Impl, std::enable_if_t<std::is_same<I, image_freeimage>::value, int> = 0>
    bool save(const QString& path, int value, int type, const QString& format) const {
        return static_cast<const I&>(*this).save(path, value, type, format);
    }
    template <class I = Impl, std::enable_if_t<std::is_same<I, image_freeimage>::value, int> = 0>
    bool save(const QString& path, const QString& format, int value, int type) const {
        return static_cast<const I&>(*this).save(path, format, value, type);
    }

    /// The pixels as PNG bytes from the fast PNG kit's fast mode; the caller frees the block. An empty
    /// image, or one the kit refuses, gives the empty block.
    byte_block encode_png() const;

    /// Replaces the store by the PNG in block, decoded by the fast PNG kit's reader (which reads only
    /// its own files). False for an empty block (image unchanged) or data the reader refuses (the
    /// image is then replaced by one of the header's size, pixels not set, or by an empty image).
    /// Tags and flags stay. The block stays the caller's.
    bool decode_png(const byte_block& block);

    /// Sets every pixel to p; size, tags and flags stay. Stripes of rows on the store's pool. The
    /// FreeImage store must hold 4 bytes per pixel: other depths throw the toolkit assertion's text
    /// before any pixel is written (also in `translated`).
    void fill(const typename Impl::pixel_type& p);

    /// A new image of this size whose pixel (x, y) is this image's (x + dx, y - dy) where that lies
    /// inside, else p. A zero shift returns a copy with tags and flags; any other an image without.
    image_unified translated(int dx, int dy, const typename Impl::pixel_type& p) const;

    /// The whole image as the inclusive rectangle region callbacks receive: corners (0, 0) and
    /// (width - 1, height - 1); a 0 × 0 image gives right and bottom -1.
    QRect rect() const { return QRect(QPoint(0, 0), QPoint(Impl::width() - 1, Impl::height() - 1)); }

    /// QSize(width, height).
    QSize size() const { return QSize(Impl::width(), Impl::height()); }

    // Filter members, defined with the filters (kv/image/filter/filter.h) for the 8-bit, 4-byte, FreeImage- and
    // QImage-backed stores. Each changes the image in place on the calling thread's behalf (the passes run on the
    // store's striped processing) and runs the AVX2 build exactly when the processor runs AVX2.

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

    // ---- Polygon fill, line and brush drawing, mask plane packing, running-sum blur, tilt estimate ----
    // (transform_polygon.cpp, transform_draw.cpp, transform_pack.cpp, transform_blur.cpp, transform_tilt.cpp)
    // Positions are whole pixels, (0, 0) the top-left one. Everything runs on the calling thread, which pack
    // and unpack_rg only leave to wait for their row stripes on the store's pool; nothing else may use the
    // image (or the planes) during a call. Stores whose pixel size is known only at run time check it first
    // with the toolkit assertion (a std::string is thrown) where a member needs 4 bytes per pixel.

    /// The store's pixel: the value the drawing members write.
    using value_type = typename Impl::pixel_type;

    /// Fills the polygon through `points` (closed from the last point to the first; points may lie outside)
    /// with value by the even-odd rule, scan line by scan line: a pixel (x, y) is filled when an odd number of
    /// the row's edge crossings (x truncated toward zero, an edge counting on the rows below its upper end down
    /// to its lower end) are ≤ x. An axis-aligned rectangle x0 < x1, y0 < y1 fills rows y0 + 1 .. y1 and
    /// columns x0 .. x1 - 1. With alpha_only a 4-byte store writes only the value's alpha byte. Returns the
    /// number of pixels written. Throws std::bad_alloc.
    int fill_polygon(const std::vector<QPoint>& points, const value_type& value, bool alpha_only = false);

    /// One-pixel line from (x1, y1) to (x2, y2), both ends included, clipped to the image (kv::clip_line).
    void draw_line(int x1, int y1, int x2, int y2, const value_type& value);

    /// One segment of a soft brush stroke, clipped to the image first: pixels nearer the segment than
    /// radius move toward value, fully within hardness × radius (hardness used as at most 0.9999), then
    /// linearly less, in steps of 1/1024. radius > 1 draws this soft part, radius < 4 a one-pixel centre line
    /// (so radius ≤ 1, 0 included, only the centre line). (prev_x, prev_y) ≠ (0, 0) names the start of the
    /// previous segment of the stroke, which ended at (x1, y1) and was drawn with prev_radius and
    /// prev_hardness (negative: this segment's); pixels that segment already moved are moved only by what
    /// their larger coverage still needs, so joints do not darken. 4-byte stores blend through alpha (a
    /// value of alpha 0 erases), the 3-byte store paints the soft part in the value's grey mean.
    /// Throws std::bad_alloc.
    void draw_line_thick(int x1, int y1, int x2, int y2, const value_type& value, float radius, float hardness,
                         int prev_x = 0, int prev_y = 0, float prev_radius = -1.0f, float prev_hardness = -1.0f);

    /// draw_line_thick from each point to the next, without joint correction, and from the last back to the
    /// first when closed. Fewer than two points draw nothing.
    void draw_polyline(const std::vector<QPoint>& points, const value_type& value, float radius, float hardness,
                       bool closed);

    /// 4-byte stores: replaces the image (pixels, tags, flags, profile) by one of plane1's size whose pixels
    /// read 0xFF000000 + plane1 × 65536 + plane2 × 256: plane 1 in red, plane 2 in green, blue 0, alpha 255.
    /// A plane2 of another size is left out (green 0). Rows run as stripes on the store's pool. Prints a
    /// "pack" timing report. Throws what the store's constructor throws.
    void pack(const image_unified<image_simple<1, unsigned char>>& plane1,
              const image_unified<image_simple<1, unsigned char>>& plane2);

    /// 4-byte stores: fills plane1 with the red and plane2 with the green bytes of every pixel; planes of
    /// another size are first replaced by new ones of the image's size (tags empty). An 8-bit image gives its
    /// bytes to plane1 and clears plane2; other pixel sizes are read through a 32-bit copy. An image without
    /// pixels leaves the planes untouched. The planes must be two different objects. Prints an "unpack_rg"
    /// timing report.
    void unpack_rg(image_unified<image_simple<1, unsigned char>>& plane1,
                   image_unified<image_simple<1, unsigned char>>& plane2) const;

    /// Stack blur in place: every channel (alpha too) by the triangular kernel of 2 × radius + 1 taps in
    /// rows, then in columns, each pass rounding down; positions outside repeat the edge pixels. radius ≤ 0
    /// and images without pixels stay unchanged. Prints a "blur" timing report. Throws kv::exception for pixels
    /// of other than 4 bytes and for a radius above 2900 (its sums would overflow); std::bad_alloc before any
    /// pixel changes when its 16 bytes per pixel of working memory are missing.
    void blur(int radius);

    /// Angle in degrees (positive when the centre of the bright pixels lies further right on lower rows) of the
    /// drift of that centre within region (inclusive; a null QRect means the whole image; limited to the
    /// image): rows top + 1, top + 16, ... above bottom - 1 are sampled, each giving the middle between its
    /// first and last bright pixel (column right itself not tested), and the trimmed mean of the slopes
    /// between successive samples is turned into degrees. Bright: a byte above 128, or a colour sum (alpha
    /// ignored) of at least 387. 0 without two samples; never NaN.
    float estimate_tilt(QRect region = QRect()) const;

private:
    /// is_jpeg and is_tiff from the lower-case text after the last "." of the file name.
    void set_jpeg_tiff_from_suffix(const QString& path);
};

}  // namespace kv
