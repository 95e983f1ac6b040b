/*
 * Keeps 32-bit ARGB pixels in a QImage base and fills them from sizes, FreeImage bitmaps, plain
 * four-channel images or other QImages. The converting constructors first delegate to the
 * white-filled one and then overwrite its pixels, so a source without pixels leaves a white image.
 * Failed allocations go to one process-wide handler, or to the log while none is installed. Copies
 * between objects of this class share pixels through QImage until one is written. Two free
 * functions create a zeroed image and tint one.
 */
#include "kv/image/store/image_crossbreed.h"

#include <cmath>
#include <cstring>

#include <QDebug>
#include <QObject>

#include <kv/core/memory_words.h>
#include <kv/image/io/image_freeimage.h>

namespace kv {
namespace {

// The function-local static is built on first use, so a handler can be installed even during
// static initialisation.
std::function<void(QSize)>& installed_handler() {
    static std::function<void(QSize)> handler;
    return handler;
}

// ARGB32 image of width × height whose pixels are not initialised; the report when it is null while
// both sizes are non-zero.
QImage make_argb32(int width, int height, const image_crossbreed& reporter) {
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull() && width != 0 && height != 0) {
        reporter.report_out_of_memory(QSize(width, height));
    }
    return image;
}

}  // namespace

image_crossbreed::image_crossbreed(int width, int height, const pixel_argb& fill) {
    QImage::operator=(make_argb32(width, height, *this));
    QImage::fill(fill.value());
}

// The pixels stay uninitialised, so the caller must write each one before reading it.
image_crossbreed::image_crossbreed(unified_construct_t, int width, int height) {
    QImage::operator=(make_argb32(width, height, *this));
}

image_crossbreed::image_crossbreed(unified_construct_t, int width, int height, bool fill) {
    QImage::operator=(make_argb32(width, height, *this));
    if (fill) {
        // Opaque black: alpha 255, colour channels 0. Without fill the pixels stay uninitialised.
        QImage::fill(0xFF000000u);
    }
}

image_crossbreed::image_crossbreed(unified_construct_t, int width, int height, int /*bytes_per_pixel*/) {
    // Sizes below 1 become 10, each on its own: 0 × 20 gives 10 × 20. The image is therefore null
    // only when allocation fails.
    QImage white = make_argb32(width < 1 ? 10 : width, height < 1 ? 10 : height, *this);
    white.fill(0xFFFFFFFFu);
    QImage::operator=(white.copy());
}

image_crossbreed::image_crossbreed(unified_construct_t, const image_freeimage& source)
    : image_crossbreed(unified_construct, source.width(), source.height(), 4) {
    const int w = source.width(), h = source.height();
    if (w <= 0 || h <= 0 || isNull()) {
        return;
    }
    // 32-bit bitmap rows are exactly 4 × width bytes, as are ARGB32 rows: one block copy. Other depths
    // go through a 32-bit copy; the colour profile does not travel.
    FIBITMAP* converted = source.bytes_per_pixel() == 4 ? nullptr : FreeImage_ConvertTo32Bits(source.bitmap());
    const unsigned char* from = converted ? FreeImage_GetBits(converted) : source.bits();
    if (from) {
        // Widening before multiplying matters: 30000 × 30000 × 4 is 3.6 billion, beyond a 32-bit
        // int.
        std::memcpy(QImage::bits(), from, std::size_t(w) * std::size_t(h) * 4);
    }
    // Only the converted copy belongs to this constructor; the source keeps its own bitmap.
    if (converted) {
        FreeImage_Unload(converted);
    }
}

image_crossbreed::image_crossbreed(unified_construct_t, const image_simple<4, unsigned char>& source)
    : image_crossbreed(unified_construct, source.width(), source.height(), 4) {
    if (source.width() > 0 && source.height() > 0 && !isNull() && source.bits()) {
        std::memcpy(QImage::bits(), source.bits(), std::size_t(source.width()) * std::size_t(source.height()) * 4);
    }
}

// A deep copy, unlike the copy constructor below, so later writes to either image leave the other
// alone.
image_crossbreed::image_crossbreed(unified_construct_t, const QImage& source) { QImage::operator=(source.copy()); }

image_crossbreed::image_crossbreed(const image_crossbreed& other) : image_simple<4, unsigned char>(), QImage(other) {}

image_crossbreed& image_crossbreed::operator=(const image_crossbreed& other) {
    if (other.isNull()) {
        QImage::operator=(QImage());
    } else {
        QImage::operator=(static_cast<const QImage&>(other));
    }
    // QImage makes a deep copy when other is being painted on, and that can fail; differing
    // rectangles reveal it.
    if (rect() != other.rect()) {
        report_out_of_memory(QSize(width(), height()));
    }
    return *this;
}

// Moving takes the copying path: the source keeps its image and shares the pixels.
image_crossbreed& image_crossbreed::operator=(image_crossbreed&& other) {
    return operator=(static_cast<const image_crossbreed&>(other));
}

image_crossbreed::~image_crossbreed() = default;

void image_crossbreed::report_out_of_memory(QSize size) const {
    if (installed_handler()) {
        installed_handler()(size);
        return;
    }
    // The image layer shows no window; start-up installs the box as the handler.
    qCritical().noquote() << QString::fromStdString(image_out_of_memory_text(size.width(), size.height()));
}

// An empty function uninstalls the handler and brings the log message back.
void image_crossbreed::set_out_of_memory_handler(std::function<void(QSize)> handler) {
    installed_handler() = std::move(handler);
}

std::function<void(QSize)> image_crossbreed::out_of_memory_handler() { return installed_handler(); }

void image_crossbreed::clear() { QImage::operator=(QImage()); }

// bits() detaches shared pixels first, so writes through the view do not reach other copies. The
// view dangles once this image is reassigned, cleared or destroyed. A null image gives a null view
// of size 0 × 0.
image_access_argb32 image_crossbreed::to_image_access_argb32() {
    if (isNull()) return {};
    return {reinterpret_cast<pixel_argb*>(QImage::bits()), width(), height(), 0};
}

std::shared_ptr<QImage> make_qimage(const QSize& size, QImage::Format format) {
    auto image = std::make_shared<QImage>(size, format);
    if (!image->isNull()) {
        // The constructor leaves pixels uninitialised; this sets them to 0, which is fully
        // transparent in formats with alpha.
        image->fill(0u);
    } else if (size.width() != 0 || size.height() != 0) {
        image_crossbreed().report_out_of_memory(size);
    }
    return image;
}

QImage tint_image(QImage image, const QColor& color) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    // ARGB32 bytes lie in memory as blue, green, red, alpha on little-endian machines, hence this
    // order; x & 3 below picks the factor.
    const double f[4] = {color.blue() / 255.0, color.green() / 255.0, color.red() / 255.0, color.alpha() / 255.0};
    for (int y = 0; y < image.height(); ++y) {
        // scanLine detaches from shared pixels, so the caller's image keeps its colours.
        unsigned char* p = image.scanLine(y);
        for (int x = 0; x < image.width() * 4; ++x) {
            // A green byte of 200 tinted with green 128 becomes 200 × 128 / 255 = 100.4, rounded
            // to 100.
            const long v = std::lround(p[x] * f[x & 3]);
            p[x] = static_cast<unsigned char>(v > 255 ? 255 : v);
        }
    }
    return image;
}

}  // namespace kv
