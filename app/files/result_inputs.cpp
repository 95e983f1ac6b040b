#include "files/result_inputs.h"

#include <tuple>

#include <QDataStream>
#include <QIODevice>

bool operator==(const result_inputs& a, const result_inputs& b) {
    // Every part is named: one added to result_inputs stops the build here until it is compared.
    const auto parts = [](const result_inputs& r) {
        const auto& [photo, modified, brush, extra, settings, white_brush_rule, folder, postfix, formats, png, jpeg,
                     output] = r;
        return std::tie(photo, modified, brush, extra, settings, white_brush_rule, folder, postfix, formats, png, jpeg,
                        output);
    };
    return parts(a) == parts(b);
}

QByteArray output_choices(const output_composition::output_parameters& p) {
    // Every field is named: one added to output_parameters stops the build here until result_inputs takes it in or
    // it is said below why the result follows without it.
    const auto& [mode, size_x, size_y, padding, margin, padding_percent, margin_percent, fill_canvas, subject_box,
                 shrink_rect_as_subject, shrink_rect, mask_shift, type, append_background_name,
                 fill_transparent_with_white, background_path, background, background_work_size, background_blur,
                 background_ready, photo_width, photo_size, scale, offset_x, offset_y, working_photo] = p;
    // The save finds the subject anew in the masks it keys from the photo, its markings and its settings.
    (void)subject_box;
    // A background is read only when its path changes, and the packet holds the path over a background image: its
    // pictures and their size follow from it and from the blur.
    (void)background;
    (void)background_work_size;
    (void)background_ready;
    // The blur is the Background panel fader's position, which the settings packet holds; p holds the last update's
    // copy of it.
    (void)background_blur;
    // What the working photo is made from: the photo's file, and the rotation the packet holds.
    (void)photo_width;
    (void)photo_size;
    (void)working_photo;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The Shrink Mask rectangle whole: the packet keeps whole pixels of it, the subject search and the composition
    // read its fractions. The background's path counts only as far as it names the result.
    out << int(mode) << size_x << size_y << padding << margin << padding_percent << margin_percent << fill_canvas
        << shrink_rect_as_subject << shrink_rect << mask_shift << type
        << output_names::background_suffix(type, background_path, append_background_name) << fill_transparent_with_white
        << scale << offset_x << offset_y;
    return bytes;
}
