// Conversions of the plain stores from the FreeImage store and from image files read through Qt.
#include <cstring>

#include <QImage>
#include <QString>

#include <kv/core/exception.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_simple.h>

namespace kv {
namespace {

// Copies width × bytes of each row of a FreeImage bitmap into gap-less rows.
void copy_rows(const image_freeimage& source, unsigned char* to, int bytes) {
    // The length comes from the pixel width, not from the bitmap's stride: FreeImage pads rows to
    // 4 bytes, so a row of 5 three-byte pixels copies 15 bytes and leaves the padding behind.
    // Hence one memcpy per row, not one for the whole block.
    const std::size_t line = std::size_t(source.width()) * std::size_t(bytes);
    for (int y = 0; y < source.height(); ++y) std::memcpy(to + std::size_t(y) * line, source.scanline(y), line);
}

// The sizing constructor keeps sizes as given, so a negative one is turned into 0 before it gets
// there.
int positive(int v) { return v > 0 ? v : 0; }

}  // namespace

template <>
image_simple<1, unsigned char>::image_simple(const image_freeimage& source)
    : image_simple(positive(source.width()), positive(source.height())) {
    if (!source.is_valid() || !bits()) return;
    if (source.bytes_per_pixel() == 1) {
        copy_rows(source, reinterpret_cast<unsigned char*>(bits()), 1);
        return;
    }
    // The conversion changes the image it is called on, so it runs on a copy and the const source
    // keeps its depth.
    image_freeimage grey(source);
    grey.convert_to_8_bits();
    if (grey.bytes_per_pixel() == 1) copy_rows(grey, reinterpret_cast<unsigned char*>(bits()), 1);
}

template <>
image_simple<3, unsigned char>::image_simple(const image_freeimage& source)
    : image_simple(positive(source.width()), positive(source.height())) {
    if (!source.is_valid() || !bits()) return;
    // The delegated constructor has already finished, so this throw runs the destructor, which
    // releases the buffer.
    if (source.bytes_per_pixel() != 3) throw kv::exception("ERROR: unsupported image conversion.");
    copy_rows(source, reinterpret_cast<unsigned char*>(bits()), 3);
}

template <>
image_simple<4, unsigned char>::image_simple(const image_freeimage& source)
    : image_simple(positive(source.width()), positive(source.height())) {
    if (!source.is_valid() || !bits()) return;
    if (source.bytes_per_pixel() == 4) {
        copy_rows(source, reinterpret_cast<unsigned char*>(bits()), 4);
        return;
    }
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(source.bitmap());
    if (!converted) return;
    const std::size_t line = std::size_t(width()) * 4;
    for (int y = 0; y < height(); ++y) {
        std::memcpy(reinterpret_cast<unsigned char*>(bits()) + std::size_t(y) * line,
                    FreeImage_GetScanLine(converted, y), line);
    }
    // FreeImage_ConvertTo32Bits returns a new bitmap owned by this constructor.
    FreeImage_Unload(converted);
}

namespace {

template <int N>
void load_through_qt(image_simple<N, unsigned char>& store, const QString& path) {
    // A file Qt cannot read gives a null image, which stays null here with size 0 × 0, so the loop
    // below is skipped.
    const QImage image = QImage(path.trimmed()).convertToFormat(QImage::Format_ARGB32);
    image_simple<N, unsigned char> loaded(image.width(), image.height());
    for (int y = 0; y < loaded.height() && loaded.bits(); ++y) {
        const unsigned char* in = image.constScanLine(y);
        auto* out = reinterpret_cast<unsigned char*>(loaded.scanline(y));
        for (int x = 0; x < loaded.width(); ++x, in += 4) {
            if constexpr (N == 1) {
                // The sum is formed as int, so it cannot wrap; the division rounds down: 200, 100
                // and 31 give 331 / 3 = 110. Alpha is ignored.
                out[x] = static_cast<unsigned char>((in[0] + in[1] + in[2]) / 3);
            } else if constexpr (N == 3) {
                out[3 * x] = in[2];
                out[3 * x + 1] = in[1];
                out[3 * x + 2] = in[0];
            } else {
                std::memcpy(out + 4 * x, in, 4);
            }
        }
    }
    // Assigned last, so an allocation failure above leaves the store's earlier pixels in place.
    store = std::move(loaded);
}

}  // namespace

template <>
void image_simple<1, unsigned char>::load_qimage(const QString& path) {
    load_through_qt(*this, path);
}
template <>
void image_simple<3, unsigned char>::load_qimage(const QString& path) {
    load_through_qt(*this, path);
}
template <>
void image_simple<4, unsigned char>::load_qimage(const QString& path) {
    load_through_qt(*this, path);
}

}  // namespace kv
