/*
 * Renders the application's SVG icons into PNG images of fixed pixel sizes. One table pairs an
 * output name with an SVG name and a size, and the drawing function walks it in order, passing
 * each finished image to the output object. A source that does not load raises an exception, which
 * main catches before it has written any file.
 */
#include <stdexcept>

#include <QPainter>
#include <QSvgRenderer>

#include "art.h"

namespace art {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Output name and SVG name are separate because one drawing can serve several sizes:
// trash.svg becomes icon_trash_big at 28 x 28 and trash at 16 x 16.
const std::vector<icon_entry>& icon_table() {
    // Sizes fit the buttons: 23 x 22 tool buttons, the 17 x 17 fit button, 31 x 31 navigator buttons,
    // 46 x 46 delete, 68 x 46 view modes, 90 x 46 save buttons.
    static const std::vector<icon_entry> table = {
        {"icon_about", "icon_about", 16, 16, false},
        {"icon_help", "icon_help", 16, 16, false},
        {"icon_settings", "icon_settings", 16, 16, false},
        {"icon_open", "icon_open", 16, 16, false},
        {"icon_undo", "icon_undo", 16, 16, false},
        {"icon_undo_small", "icon_undo_small", 11, 11, false},
        {"icon_copy", "icon_copy", 16, 16, false},
        {"icon_paste", "icon_paste", 16, 16, false},
        {"icon_arrow_left", "icon_arrow_left", 16, 16, false},
        {"icon_arrow_right", "icon_arrow_right", 16, 16, false},
        {"icon_arrow_up", "icon_arrow_up", 16, 16, false},
        {"icon_arrow_down", "icon_arrow_down", 16, 16, false},
        {"icon_eye", "icon_eye", 16, 16, false},
        {"icon_eye_disabled", "icon_eye_disabled", 16, 16, true},
        {"icon_mode_0", "icon_mode_0", 40, 30, false},
        {"icon_mode_1", "icon_mode_1", 40, 30, false},
        {"icon_mode_2", "icon_mode_2", 40, 30, true},
        {"icon_mode_3", "icon_mode_3", 40, 30, true},
        {"icon_brush_black", "icon_brush_black", 16, 16, true},
        {"icon_brush_white", "icon_brush_white", 16, 16, true},
        {"icon_brush_eraser", "icon_brush_eraser", 16, 16, false},
        {"icon_polygon_white", "icon_polygon_white", 16, 16, false},
        {"icon_mask_border", "icon_mask_border", 16, 16, false},
        {"icon_stain_on", "icon_stain_on", 16, 16, true},
        {"icon_stain_off", "icon_stain_off", 16, 16, false},
        {"icon_save_picture", "icon_save_picture", 40, 32, true},
        {"icon_save_folder", "icon_save_folder", 40, 32, false},
        {"icon_trash_big", "trash", 28, 28, false},
        {"icon_external_view", "icon_external_view", 20, 20, false},
        {"mask_chroma_red", "mask_chroma_red", 16, 16, true},
        {"mask_chroma_green", "mask_chroma_green", 16, 16, true},
        {"mask_chroma_blue", "mask_chroma_blue", 16, 16, true},
        {"mask_active", "mask_active", 16, 16, false},
        {"mask_inactive", "mask_inactive", 16, 16, true},
        {"button_bg_transparent", "button_bg_transparent", 16, 16, true},
        {"button_bg_white", "button_bg_white", 16, 16, true},
        {"button_bg_black", "button_bg_black", 16, 16, true},
        {"button_bg_image", "button_bg_image", 16, 16, true},
        {"pipette", "pipette", 20, 20, false},
        {"auswahl", "auswahl", 16, 16, false},
        {"trash", "trash", 16, 16, false},
    };
    return table;
}

void draw_icons(output& out, const QString& svg_folder) {
    for (const icon_entry& icon : icon_table()) {
        const QString source = svg_folder + "/" + icon.svg + ".svg";
        QSvgRenderer renderer(source);
        // The renderer's constructor reports no failure by itself; without this check a missing or
        // malformed SVG would leave an empty icon.
        if (!renderer.isValid()) throw std::runtime_error(("does not render: " + source).toStdString());
        QImage image = blank(icon.width, icon.height);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The drawing is stretched to the whole rectangle, so its proportions must match the
        // table's: a 40 x 30 icon needs a 4:3 view box to stay undistorted.
        renderer.render(&p, QRectF(0, 0, icon.width, icon.height));
        // Painting has to end before the image is encoded; the painter would otherwise stay active
        // until the end of the loop body.
        p.end();
        out.add_png("images/" + icon.name + ".png", image);
    }
}

}  // namespace art
