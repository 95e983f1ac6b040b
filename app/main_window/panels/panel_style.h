#pragma once

#include <memory>

#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QVBoxLayout>

#include <kv/image/io/load_shared_image.h>
#include <kv/image/store/pixel.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/widget_fold.h>

/// Colours of the panels' icon buttons and the dials' paint callbacks.
namespace panel_style {
inline const kv::pixel_argb icon_highlight = kv::pixel_argb::from_value(0xfff0f0f0u);
inline const kv::pixel_argb icon_colour = kv::pixel_argb::from_value(0xff818885u);

/// A 23 x 22 icon button with the plain icon form and a tooltip.
inline kv::button_dark* plain_button(const QString& icon, const QString& tooltip) {
    auto* b = new kv::button_dark;
    b->set_icon(icon, -1, -1, icon_highlight, icon_colour);
    b->setFixedSize(23, 22);
    b->setToolTip(tooltip);
    return b;
}

/// A 23 x 22 icon button with the shaded icon form and a tooltip.
inline kv::button_dark* shaded_button(const QString& icon, const QString& tooltip) {
    auto* b = new kv::button_dark;
    b->set_icon_shaded(icon, -1, -1, icon_highlight, icon_colour);
    b->setFixedSize(23, 22);
    b->setToolTip(tooltip);
    return b;
}

/// A panel's fold, open, with a 300 ms animation, in a kit panel of width 400 appended to the side-panel column.
inline kv::widget_fold* add_fold(QVBoxLayout* panels, const QString& title) {
    auto* fold = new kv::widget_fold(title, nullptr, 300, true);
    auto* frame = new kv::panel(fold, false);
    frame->setFixedWidth(400);
    panels->addWidget(frame, 0);
    return fold;
}

/// The content grid of a panel: margins 10, 0, 15, 10 and spacing 4 both ways.
inline QGridLayout* content_grid() {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 0, 15, 10);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    return grid;
}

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
