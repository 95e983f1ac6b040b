#include "files/result_inputs.h"

bool operator==(const result_inputs& a, const result_inputs& b) {
    return a.photo == b.photo && a.photo_modified == b.photo_modified && a.brush_sum == b.brush_sum &&
           a.brush_extra_sum == b.brush_extra_sum && a.settings == b.settings && a.output_folder == b.output_folder &&
           a.postfix == b.postfix && a.formats == b.formats && a.png_compression == b.png_compression &&
           a.jpeg_quality == b.jpeg_quality && a.output == b.output;
}

QStringList output_choices(const output_composition::output_parameters& p) {
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    return {QString::number(int(p.mode)),
            p.size_x,
            p.size_y,
            p.padding,
            p.margin,
            flag(p.padding_percent),
            flag(p.margin_percent),
            flag(p.fill_canvas),
            flag(p.shrink_rect_as_subject),
            output_names::background_suffix(p.type, p.background_path, p.append_background_name),
            flag(p.fill_transparent_with_white)};
}
