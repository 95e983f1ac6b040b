/*
 * Builds a theme tile from two paths and a small picture. A path goes through the loader in the
 * unnamed namespace, which turns every failure it catches into a null image, and then through the
 * scaler, which turns null into black, so the constructor gets a drawable thumbnail either way.
 * The constructor stores that picture before it builds the buttons, and the apply button's paint
 * callback reads it from the tile at each paint.
 */
#include "main_window/panels/widget_theme.h"

#include <exception>
#include <iostream>

#include <QGridLayout>
#include <QPainter>

#include <kv/core/misc.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_unified.h>
#include <kv/widgets/kit/button/button_custom.h>
#include <kv/widgets/kit/button/button_dark.h>

#include "main_window/panels/panel_style.h"

namespace {

// The toolkit's loader, so that every format the photos may have (camera RAW included) gives a thumbnail.
QImage load_thumbnail_source(const QString& path) {
    if (path.isEmpty()) return QImage();
    try {
        kv::image_unified<kv::image_freeimage> image;
        if (!image.load(path, false, false, true) || !image.is_valid()) return QImage();
        image.convert_to_32_bits();
        if (!image.is_valid()) return QImage();
        const kv::image_unified<kv::image_crossbreed> argb(static_cast<const kv::image_freeimage&>(image));
        // copy() gives the result pixels of its own, since image and argb are both destroyed on
        // return.
        return static_cast<const QImage&>(argb).copy();
    } catch (const std::exception&) {
        return QImage();
    } catch (const std::string&) {
        // std::string does not derive from std::exception, so a thrown string needs this handler
        // of its own.
        return QImage();
    }
}

}  // namespace

widget_theme::widget_theme(const QString& background, const QString& lut)
    : widget_theme(background, lut, thumbnail_of_file(background)) {}

widget_theme::widget_theme(const QString& background, const QString& lut, const QImage& made)
    : thumbnail(made), background_path(background), lut_path(lut) {
    std::cout << "background_path"
              << ": " << kv::printable_path(background_path) << " "
              << "lut_path"
              << ": " << kv::printable_path(lut_path) << " " << std::endl;
    init();
}

QImage widget_theme::thumbnail_of_file(const QString& path) { return thumbnail_of(load_thumbnail_source(path)); }

widget_theme::~widget_theme() = default;

QImage widget_theme::thumbnail_of(const QImage& image) {
    if (image.isNull()) {
        // One shared black image serves every tile without a picture.
        static const QImage black = [] {
            // Made on the first call that needs it; later calls return the same image, whose
            // pixels QImage shares until a holder writes to its copy.
            QImage made(75, 50, QImage::Format_ARGB32);
            made.fill(QColor(0, 0, 0, 255));
            return made;
        }();
        return black;
    }
    // The result may be narrower or lower than the box: 6000 × 4000 gives 75 × 50, but 1000 × 1000
    // gives 50 × 50.
    return image.scaled(75, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void widget_theme::init() {
    // The layout is installed on the tile, so each addWidget below makes its button a child of the
    // tile, which deletes it; hence no delete in the destructor.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);

    button_apply = new kv::button_custom;
    button_apply->setFocusPolicy(Qt::NoFocus);
    button_apply->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button_apply->setStyleSheet(QStringLiteral(
        "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "blank_normal.png) 3 stretch;}QPushButton::hover{color:#f0f0f0;}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"));
    button_apply->setFixedHeight(50);
    button_apply->setToolTip(tr("Apply theme (loads lookup table and background image)"));
    button_apply->on_paint = [this](QPainter& painter) {
        const int w = button_apply->width(), h = button_apply->height();
        painter.setPen(QColor(0, 0, 0, 255));
        painter.setBrush(QBrush(QColor(0, 0, 0, 255)));
        // The one-pixel pen extends the outline past the given size, so w - 1 and h - 1 cover the
        // button exactly.
        painter.drawRect(0, 0, w - 1, h - 1);
        // Centred on the black: at a width of 150, a 50 × 50 thumbnail starts at x = (150 - 50) /
        // 2 = 50 and y = 0.
        painter.drawImage((w - thumbnail.width()) / 2, (h - thumbnail.height()) / 2, thumbnail);
    };
    grid->addWidget(button_apply, 0, 0, 1, 2, Qt::AlignTop);

    button_save = new kv::button_dark(tr("Save"));
    button_save->setToolTip(tr("Update theme with current lookup table (Photo section) and background image"));
    button_save->setFixedHeight(22);
    // setStyleSheet replaces the whole sheet, so the padding is appended to the button's existing
    // one.
    button_save->setStyleSheet(button_save->styleSheet() +
                               QStringLiteral("QPushButton{padding-left:0.25em; padding-right:0.25em;}"));
    grid->addWidget(button_save, 1, 0);

    button_delete = new kv::button_dark;
    button_delete->setToolTip(tr("Delete theme"));
    button_delete->setFixedSize(23, 22);
    button_delete->set_icon(QStringLiteral(":/images/trash.png"), -1, -1, panel_style::icon_highlight,
                            panel_style::icon_colour);
    grid->addWidget(button_delete, 1, 1);
}
