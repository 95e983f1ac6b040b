#pragma once

#include <type_traits>
#include <utility>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <kv/byte_block.h>
#include <kv/exif_tag_map.h>
#include <kv/image_store.h>

namespace kv {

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

    /// Writes the pixels to path (format empty: from the suffix), then, unless skip_tags, the tags
    /// through the metadata tool: the image's tags filtered for copying (copy_tags), "Orientation#" 1
    /// instead of "Orientation" (reset_orientation), and the written size. True when the pixels were
    /// written, whatever became of the tags; false for an empty image or a failed write (no tool call
    /// then). quality and type go to the store's writer.
    bool save(const QString& path, const QString& format, int quality, int type, bool copy_tags,
              bool reset_orientation, bool skip_tags) const;
    /// FreeImage store: the same with an empty format name.
    template <class I = Impl, std::enable_if_t<std::is_same<I, image_freeimage>::value, int> = 0>
    bool save(const QString& path, int quality, int type, bool copy_tags, bool reset_orientation,
              bool skip_tags) const {
        return save(path, QString(), quality, type, copy_tags, reset_orientation, skip_tags);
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

private:
    /// is_jpeg and is_tiff from the lower-case text after the last "." of the file name.
    void set_jpeg_tiff_from_suffix(const QString& path);
};

}  // namespace kv
