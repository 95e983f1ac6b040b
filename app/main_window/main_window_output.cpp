// The window side of the output composition: the Output Size controls, background and placement copied into the
// composition's parameters; the rules themselves live in files/output_composition.
#include <vector>

#include <QComboBox>

#include <kv/image/color/icc_profile_info.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>

#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "pipeline/keying_pipeline.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"

namespace oc = output_composition;

// Gathers one snapshot of the controls and images for a composition. It is built anew on each
// call, so a caller that needs several values to agree takes it once and passes it on. The image
// pointers in it are borrowed from the window: it must not be kept past a change of the photo or
// the background.
oc::output_parameters MainWindow::output_parameters() const {
    oc::output_parameters p;
    // A radio button that does not exist counts as not checked.
    const auto checked = [](const kv::radio* r) { return r && r->isChecked(); };
    // With none of the first three checked the mode falls to keep_size, also when
    // rb_output_keep_size itself is null.
    p.mode = output_mode_of(checked(rb_output_size)          ? rb_output_size
                            : checked(rb_output_keep_motive) ? rb_output_keep_motive
                            : checked(rb_output_only_center) ? rb_output_only_center
                                                             : rb_output_keep_size);
    // The numbers in use: a field being edited shows its text, which comes into use, weighed, when its editing ends.
    p.size_x = output_texts_in_use_.size_x;
    p.size_y = output_texts_in_use_.size_y;
    p.padding = output_texts_in_use_.padding;
    p.margin = output_texts_in_use_.margin;
    p.padding_percent = checked(rb_output_size_percent);
    p.margin_percent = checked(rb_output_keep_motive_percent);
    // Index 1 fills the canvas, and so does a missing combo box; index 0, or -1 for no selection,
    // does not.
    p.fill_canvas = !combo_output_scaling || combo_output_scaling->currentIndex() == 1;

    p.subject_box = subject_bounding_box;
    p.shrink_rect_as_subject =
        cb_output_shrink_rect_as_subject_size && cb_output_shrink_rect_as_subject_size->isChecked();
    p.shrink_rect = shrink_rect;
    p.mask_shift = mask_offset;

    p.type = view ? view->background_type : 0;
    p.append_background_name = settings.value(settings_keys::settings_append_background_name, true).toBool();
    p.fill_transparent_with_white = settings.value(settings_keys::fill_transparent_with_white, false).toBool();

    // The name's suffix is the background the Background panel shows; an empty line gives none.
    p.background_path = background_line();
    // Set even when no background is loaded: readers have to ask is_valid(), a non-null pointer
    // says nothing.
    p.background = &image_background;
    if (image_background_work.is_valid())
        p.background_work_size = QSize(image_background_work.width(), image_background_work.height());
    p.background_blur = controls.background_blur;
    p.photo_width = image_input.is_valid() ? image_input.width() : 0;
    // Without a placement, scale and offsets keep the defaults of output_parameters.
    if (foreground_placement) {
        p.scale = foreground_placement->scale;
        p.offset_x = foreground_placement->shown_offset_x;
        p.offset_y = foreground_placement->shown_offset_y;
    }
    p.working_photo = &working_photo();
    if (working_photo().is_valid()) p.photo_size = QSize(working_photo().width(), working_photo().height());
    return p;
}

// The null test on mode comes first because the members may be null too: a null mode would
// otherwise equal a missing rb_output_size and give given_size instead of keep_size.
output_composition::size_mode MainWindow::output_mode_of(const kv::radio* mode) const {
    if (mode && mode == rb_output_size) return oc::size_mode::given_size;
    if (mode && mode == rb_output_keep_motive) return oc::size_mode::keep_subject;
    if (mode && mode == rb_output_only_center) return oc::size_mode::only_center;
    return oc::size_mode::keep_size;
}

template <class Img>
void MainWindow::save_without_background(Img& out, QString& name, const image_argb& foreground) {
    oc::compose_plain(out, name, foreground, output_parameters());
}

// A cache of one entry: the prepared background is made again only when something it depends on
// differs from the last call. The reference returned points into kept_background_, so its content
// lasts only until a later call replaces or drops it.
const oc::image_photo& MainWindow::kept_background(const oc::output_parameters& p) {
    static const image_photo none;
    const image_photo* b = p.background;
    if (!b || !b->is_valid() || b->width() <= 0 || b->height() <= 0) {
        // With no usable background the kept picture is dropped as well, which frees its pixels.
        kept_background_ = background_kept();
        return none;
    }
    // What the prepared background is made from: the pixels (by their checksum, the loaded background may be
    // replaced in the same memory), both profiles (as the colours they describe: a profile made at a photo's load
    // carries its creation time), the blur and the image pool's stripes, by which the blur rounds.
    const auto profile = [](const image_photo& image) {
        std::vector<unsigned char> bytes = kv::profile_bytes(image.store().get_icc_profile_handle());
        kv::clear_profile_date_and_id(bytes.data(), bytes.size());
        return bytes;
    };
    background_kept now;
    now.pixels = b->bits();
    now.size = QSize(b->width(), b->height());
    now.bytes_per_pixel = b->store().bytes_per_pixel();
    // The row length counts only the pixels, 4000 of 4 bytes giving 16000, and is passed apart
    // from the pitch, which may be longer. The casts come before the multiplication so that it is
    // done in size_t.
    now.sum = keying_pipeline::rows_checksum(b->bits(), std::size_t(b->store().pitch()),
                                             std::size_t(b->width()) * std::size_t(now.bytes_per_pixel), b->height());
    now.source_profile = profile(*b);
    // Without a working photo the profile stays empty, and two empty ones compare equal.
    if (p.working_photo) now.working_profile = profile(*p.working_photo);
    now.blur = p.background_blur;
    now.stripes = kv::detail::stripe_count(0);
    background_kept& k = kept_background_;
    // Validity is tested first: an entry just reset, or one whose preparation gave no valid image,
    // is never reused. The same pixels at another address count as a change and are prepared
    // again.
    if (k.image.is_valid() && k.pixels == now.pixels && k.size == now.size &&
        k.bytes_per_pixel == now.bytes_per_pixel && k.sum == now.sum && k.source_profile == now.source_profile &&
        k.working_profile == now.working_profile && k.blur == now.blur && k.stripes == now.stripes)
        return k.image;
    // The old one goes before the new one is made.
    k = background_kept();
    // The kept entry is empty while this runs; if it throws, the next call finds nothing to reuse
    // and starts afresh.
    now.image = oc::prepared_background(p);
    // Counts real preparations; a reused picture returns before this.
    ++backgrounds_prepared;
    k = std::move(now);
    return k.image;
}

template <class Img>
void MainWindow::save_with_background(Img& out, QString& name, const image_argb& foreground) {
    oc::output_parameters p = output_parameters();
    // Never null: without a valid background it points to an empty image. The composition reads
    // through this pointer, so kept_background must not be called with other inputs until it is
    // done.
    p.background_ready = &kept_background(p);
    oc::compose_over_background(out, name, foreground, p);
}

template <class Img>
Img MainWindow::center_image(Img& image, int dx, int dy) const {
    return oc::center_image(image, dx, dy, oc::canvas_colour(view ? view->background_type : 0));
}

// Measures the border for the caller's subject, whereas add_border takes the subject box from the
// parameters.
int MainWindow::border_size(const QRect& subject) const { return oc::border_size(output_parameters(), subject); }

template <class Img>
Img MainWindow::add_border(Img& image) {
    // One snapshot serves both the border's width and its fill, so the two cannot come from
    // different control states.
    const oc::output_parameters p = output_parameters();
    return oc::add_border(image, oc::border_size(p, p.subject_box), p.type, p.fill_transparent_with_white);
}

// The template bodies are in this file, so other files can link only to the instantiations listed
// here: each of the four templates for image_photo and image_argb. Another image type needs its
// own lines.
template void MainWindow::save_without_background(oc::image_photo&, QString&, const image_argb&);
template void MainWindow::save_without_background(oc::image_argb&, QString&, const image_argb&);
template void MainWindow::save_with_background(oc::image_photo&, QString&, const image_argb&);
template void MainWindow::save_with_background(oc::image_argb&, QString&, const image_argb&);
template oc::image_photo MainWindow::center_image(oc::image_photo&, int, int) const;
template oc::image_argb MainWindow::center_image(oc::image_argb&, int, int) const;
template oc::image_photo MainWindow::add_border(oc::image_photo&);
template oc::image_argb MainWindow::add_border(oc::image_argb&);
