#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

namespace kv_test {

/// A stand-in sprite whose every pixel names its own position, so that a painted widget tells which source
/// rectangle was drawn whatever the real sprite looks like. Along the long axis (`tall` true: y) the position is
/// split over two channels; the short axis must stay below 256.
inline QImage coordinate_sprite(QSize size, bool tall) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int shorter = tall ? x : y, longer = tall ? y : x;
            image.setPixel(x, y, qRgb(shorter, longer & 255, longer >> 8));
        }
    }
    return image;
}

/// The sprite position a pixel of `coordinate_sprite` names.
inline QPoint sprite_position(QRgb pixel, bool tall) {
    const int shorter = qRed(pixel), longer = qGreen(pixel) + 256 * qBlue(pixel);
    return tall ? QPoint(shorter, longer) : QPoint(longer, shorter);
}

}  // namespace kv_test
