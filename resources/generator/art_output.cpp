/*
 * Turns drawn pictures into PNG and ICO bytes and collects the results by path. Both encoders
 * first convert to straight alpha, since pictures are drawn premultiplied. `ico_bytes` encodes its
 * entries before writing the directory, which needs their sizes. `output` keeps the picture beside
 * its PNG bytes, so that it can be painted again without decoding.
 */
#include <cstdint>

#include <QBuffer>
#include <QImageWriter>

#include "art.h"

namespace art {

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so the fill is required.
    image.fill(Qt::transparent);
    return image;
}

QByteArray png_bytes(const QImage& image) {
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    // Writer defaults stamp the screen's resolution; a fixed one keeps the bytes the same everywhere.
    straight.setDotsPerMeterX(2835);
    straight.setDotsPerMeterY(2835);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(9);
    if (!writer.write(straight)) {
        qFatal("PNG encoding failed: %s", qPrintable(writer.errorString()));
    }
    return bytes;
}

namespace {

// Low byte first whatever the host's byte order; bits above the sixteenth are dropped.
void put16(QByteArray& out, unsigned v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void put32(QByteArray& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// One icon entry as a bottom-up 32-bit DIB followed by its 1-bit transparency mask.
QByteArray dib_entry(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Mask rows are padded to whole 32-bit words: a width of 48 gives (79 / 32) * 4 = 8 bytes.
    const int mask_stride = ((w + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, std::uint32_t(w));
    put32(out, std::uint32_t(2 * h));  // colour rows plus mask rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    // Pixel bytes plus mask bytes: 1024 + 64 = 1088 for a 16 x 16 image.
    put32(out, std::uint32_t(w * h * 4 + mask_stride * h));
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray mask(mask_stride, '\0');
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Partly
            // transparent pixels stay unmasked and rely on their alpha.
            if (qAlpha(row[x]) == 0) mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(mask);
    }
    return out;
}

}  // namespace

QByteArray ico_bytes(const std::vector<QImage>& images) {
    std::vector<QByteArray> entries;
    for (const QImage& image : images) entries.push_back(dib_entry(image));
    QByteArray out;
    put16(out, 0);
    put16(out, 1);  // icon, not cursor
    put16(out, unsigned(images.size()));
    // Image data starts after the 6-byte header and 16 bytes per directory entry, so at 102 for
    // six images.
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        // The size field is one byte, in which 0 means 256.
        out.append(char(w >= 256 ? 0 : w));
        out.append(char(h >= 256 ? 0 : h));
        out.append(char(0));
        out.append(char(0));
        put16(out, 1);
        put16(out, 32);
        put32(out, std::uint32_t(entries[i].size()));
        put32(out, offset);
        offset += std::uint32_t(entries[i].size());
    }
    for (const QByteArray& entry : entries) out.append(entry);
    return out;
}

void output::add(const QString& path, const QByteArray& bytes) {
    // A path may be added once; a second add ends the program instead of replacing the first.
    if (files_.count(path)) qFatal("drawn twice: %s", qPrintable(path));
    files_[path] = bytes;
}

void output::add_png(const QString& path, const QImage& image) {
    add(path, png_bytes(image));
    images_[path] = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Finds only what `add_png` stored; a path given to `add` alone ends the program here.
QImage output::image(const QString& path) const {
    const auto it = images_.find(path);
    if (it == images_.end()) qFatal("not drawn: %s", qPrintable(path));
    return it->second;
}

}  // namespace art
