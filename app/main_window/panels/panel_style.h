#pragma once

#include <memory>

#include <QImage>
#include <QPainter>
#include <QString>

#include <kv/load_shared_image.h>
#include <kv/pixel.h>

/// Colours of the panels' icon buttons and the dials' paint callbacks.
namespace panel_style {
inline const kv::pixel_argb icon_highlight = kv::pixel_argb::from_value(0xfff0f0f0u);
inline const kv::pixel_argb icon_colour = kv::pixel_argb::from_value(0xff818885u);

/// Paint callback of the scale, LUT intensity, Recover Colors, Desaturate Key and rotation dials: the raster
/// behind the knob, which sits 2 pixels left.
inline void raster_paint(QPainter& p, int& x, int& y) {
    static std::shared_ptr<QImage> image;
    if (!image) kv::load_shared_image(image, QStringLiteral(":/gui/poti/raster.png"));
    p.drawImage(0, 0, *image);
    x = -2;
    y = 0;
}

/// Paint callback of the viewport brightness dial, whose knob sits 16 pixels right.
inline void brightness_paint(QPainter& p, int& x, int& y) {
    static std::shared_ptr<QImage> image;
    if (!image) kv::load_shared_image(image, QStringLiteral(":/gui/poti/background.png"));
    p.drawImage(0, 0, *image);
    x = 16;
    y = 0;
}
}  // namespace panel_style
