#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QImage>
#include <QSize>

#include <kv/image/store/image_access.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_store.h>
#include <kv/image/store/pixel.h>

namespace kv {

class image_freeimage;

/// Pixel store held in a `QImage` of format ARGB32 (pixels `kv::pixel_argb`, rows top first, 4 × width
/// bytes each), so the same pixels go to the image algorithms and to Qt's painter without a copy. The
/// `QImage` is the primary base: a pointer to the store is a pointer to its image. The plain four-byte
/// part stays empty. Copies share pixels as `QImage` does. When a `QImage` cannot be allocated the
/// out-of-memory report runs and the store stays null; nothing is thrown. GUI thread for construction
/// (the report shows a box); the striped processing may work on disjoint rows from several threads.
class image_crossbreed : public image_simple<4, unsigned char>, public QImage {
public:
    using pixel_type = pixel_argb;

    /// A null image.
    image_crossbreed() = default;
    /// width × height ARGB32 pixels, every one fill; the report when the image cannot be made while
    /// both sizes are non-zero.
    image_crossbreed(int width, int height, const pixel_argb& fill);

    /// Sizing and conversion constructors of `kv::image_unified<image_crossbreed>`:
    /// (width, height) pixels not initialised; (width, height, bool fill) opaque black when fill;
    /// (width, height, int) a width or height below 1 becomes 10, opaque white, a deep copy;
    /// (image_freeimage) the source's pixels converted to 32 bits, no profile;
    /// (image_simple<4>) the source's bytes over a white image; (QImage) a deep copy in source's format.
    image_crossbreed(unified_construct_t, int width, int height);
    image_crossbreed(unified_construct_t, int width, int height, bool fill);
    image_crossbreed(unified_construct_t, int width, int height, int bytes_per_pixel);
    image_crossbreed(unified_construct_t, const image_freeimage& source);
    image_crossbreed(unified_construct_t, const image_simple<4, unsigned char>& source);
    image_crossbreed(unified_construct_t, const QImage& source);

    image_crossbreed(const image_crossbreed& other);
    /// A null other makes this image null, else shares other's pixels; then the report when the two
    /// rectangles differ. The plain part is not touched.
    image_crossbreed& operator=(const image_crossbreed& other);
    /// As the copy assignment: the pixels are shared, not stolen.
    image_crossbreed& operator=(image_crossbreed&& other);
    ~image_crossbreed() override;

    /// Calls the handler installed with `set_out_of_memory_handler` (the program installs the critical box
    /// "Out Of Memory while creating an image." through `kv::install_out_of_memory_box`); without one the
    /// size is logged. Returns when the handler returns.
    void report_out_of_memory(QSize size) const;
    /// Installs handler (the box, tests, batch runs); an empty handler leaves only the log line.
    static void set_out_of_memory_handler(std::function<void(QSize)> handler);
    /// The handler installed now (empty for none), for one that passes reports on to it.
    static std::function<void(QSize)> out_of_memory_handler();

    /// Releases the pixels (the image becomes null).
    void clear();

    int width() const { return QImage::width(); }
    int height() const { return QImage::height(); }
    static constexpr int bytes_per_pixel() { return 4; }
    bool is_valid() const { return !isNull(); }
    std::size_t byte_size() const { return isNull() ? 0 : std::size_t(bytesPerLine()) * std::size_t(height()); }
    unsigned char* bits() { return QImage::bits(); }
    const unsigned char* bits() const { return QImage::bits(); }
    pixel_argb* scanline(int y) { return reinterpret_cast<pixel_argb*>(QImage::scanLine(y)); }
    const pixel_argb* scanline(int y) const { return reinterpret_cast<const pixel_argb*>(QImage::constScanLine(y)); }
    pixel_argb& get(int x, int y) { return scanline(y)[x]; }
    const pixel_argb& get(int x, int y) const { return scanline(y)[x]; }
    using QImage::fill;
    void fill(const pixel_argb& value) { QImage::fill(value.value()); }
    /// View for the kernels; the all-zero view for a null image.
    image_access_argb32 to_image_access_argb32();
};

template <>
struct image_store_traits<image_crossbreed> {
    using pixel_type = pixel_argb;
    static int width(const image_crossbreed& s) { return s.width(); }
    static int height(const image_crossbreed& s) { return s.height(); }
    static unsigned char* row(image_crossbreed& s, int r) {
        if (s.isNull()) return nullptr;
        return s.bits() + std::size_t(r) * std::size_t(s.bytesPerLine());
    }
};

/// A heap `QImage` of size and format with every 32-bit pixel 0, shared; the out-of-memory report when
/// it cannot be made for a non-empty size (the pointer then holds a null image).
std::shared_ptr<QImage> make_qimage(const QSize& size, QImage::Format format);

/// image as ARGB32 with red, green, blue and alpha multiplied by color's channels / 255, rounded and
/// capped at 255.
QImage tint_image(QImage image, const QColor& color);

}  // namespace kv
