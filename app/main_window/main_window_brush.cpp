// Brush files: the window's side of the markings and settings stored beside each photo, thin over app/files.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <QSignalBlocker>

#include <kv/core/hex.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/message_box.h>

#include "files/brush_packet.h"
#include "files/file_names.h"
#include "files/output_names.h"
#include "files/photo_listing.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"

namespace {

void log_lines(const QStringList& lines) {
    for (const QString& line : lines) qWarning().noquote() << line;
}

// The faders of the packet's real values from "Dust remover:" on, in slot order; null where a panel is not built.
std::array<kv::fader*, 7> packet_faders(const MainWindow& w) {
    return {w.fader_stain_remover,         w.fader_hole_remover, w.fader_mask_blur,
            w.fader_mask_enlarge,          w.fader_shadow_blur,  w.fader_shadow_strength,
            w.fader_shadow_vertical_offset};
}

// The number field of a shadow fader, null for any other fader.
kv::lineedit* shadow_field(MainWindow& w, const kv::fader* fader) {
    if (!fader) return nullptr;
    if (fader == w.fader_shadow_strength) return w.le_shadow_strength;
    if (fader == w.fader_shadow_blur) return w.le_shadow_blur;
    if (fader == w.fader_shadow_vertical_offset) return w.le_shadow_vertical_offset;
    return nullptr;
}

std::array<float*, 7> packet_fader_values(brush_packet::brush_settings& s) {
    return {&s.stain_remover,   &s.hole_remover,          &s.mask_blur, &s.mask_enlarge, &s.shadow_blur,
            &s.shadow_strength, &s.shadow_vertical_offset};
}

// The dials of the packet's whole-number values from "Recover Colors" on; the rotation dial is applied apart.
std::array<kv_dial*, 3> packet_dials(const MainWindow& w) {
    return {w.dial_chroma_factor, w.dial_desaturate_key, w.dial_lut};
}

std::array<int*, 3> packet_dial_values(brush_packet::brush_settings& s) {
    return {&s.recover_colors, &s.desaturate_key, &s.lut_intensity};
}

// A dial at the position a brush file holds, its text following; a position outside the dial's range is not taken.
bool put_dial(kv_dial* dial, int position, bool notify) {
    if (!dial) return true;
    if (position < dial->minimum() || position > dial->maximum()) return false;
    dial->set_value(float(position / 1000.0), notify);
    // The float value can miss the stored position by one; the file's own position is what the dial keeps.
    dial->QAbstractSlider::setValue(position);
    return true;
}

// A foreground scale the placement can work with: the view's own wheel keeps it within 0.001 ... 1000, and a scale
// of 0 or below would divide the placement by nothing.
bool usable_scale(float scale) { return scale >= 0.001f && scale <= 1000.0f; }

// Updates held while a brush file's values are put into the controls: each control reports its change, and one
// image update follows the whole load. A load that fails on the way (out of memory) lets updates and the
// optimiser's callbacks run again as they did.
class updates_held {
public:
    explicit updates_held(MainWindow& w)
        : w_(w), were_suspended_(w.updates_suspended), unwinding_(std::uncaught_exceptions()) {
        w.updates_suspended = true;
    }
    ~updates_held() {
        w_.updates_suspended = were_suspended_;
        if (std::uncaught_exceptions() > unwinding_ && w_.bw_optimizer) w_.bw_optimizer->resume_callbacks();
    }
    updates_held(const updates_held&) = delete;
    updates_held& operator=(const updates_held&) = delete;

private:
    MainWindow& w_;
    const bool were_suspended_;
    const int unwinding_;
};

}  // namespace

brush_packet::brush_settings MainWindow::brush_settings_from_controls() const {
    brush_packet::brush_settings s = brush_values;
    s.preview_png.clear();
    s.preview = QImage();
    if (cb_shrink_mask) s.shrink_mask = cb_shrink_mask->isChecked();
    if (cb_auto_optimize) s.auto_optimize = cb_auto_optimize->isChecked();
    if (view) s.background_type = view->background_type;
    s.chromakey_color = std::uint8_t(chromakey_color);
    if (cb_mask_blur_alt) s.mask_blur_alt = cb_mask_blur_alt->isChecked();
    if (cb_artificial_shadow) s.artificial_shadow = cb_artificial_shadow->isChecked();
    if (b_enable_lut) s.lut_on = b_enable_lut->isChecked();

    s.mask_shift_x = mask_offset.x();
    s.mask_shift_y = mask_offset.y();
    s.shrink_rect = shrink_rect;
    if (foreground_placement) {
        s.offset_x = foreground_placement->offset_x;
        s.offset_y = foreground_placement->offset_y;
        s.scale = foreground_placement->scale;
    }
    if (fader_background_blur) s.background_blur = fader_background_blur->sliderPosition();
    const auto dials = packet_dials(*this);
    const auto dial_values = packet_dial_values(s);
    for (std::size_t k = 0; k < dials.size(); ++k)
        if (dials[k]) *dial_values[k] = dials[k]->QAbstractSlider::value();
    if (dial_rotation) s.rotation_millidegrees = dial_rotation->QAbstractSlider::value();

    if (bw_optimizer) {
        s.black_manual = bw_optimizer->value_black_manual;
        s.white_manual = bw_optimizer->value_white_manual;
        s.midrange = bw_optimizer->value_midrange;
    }
    const auto faders = packet_faders(*this);
    const auto fader_values = packet_fader_values(s);
    for (std::size_t k = 0; k < faders.size(); ++k)
        if (faders[k]) *fader_values[k] = faders[k]->value();

    // The background path travels only with an image background: the one the Background panel shows.
    if (s.background_type == 3)
        s.background_path = background_line();
    else
        s.background_path.clear();
    if (le_lut_path) s.lut_path = le_lut_path->text();
    s.polygons.clear();
    for (const polygon& p : polygons) {
        brush_packet::polygon out;
        out.white = p.white;
        for (std::size_t i = 0; i + 1 < p.points.size(); i += 2) out.points.emplace_back(p.points[i], p.points[i + 1]);
        s.polygons.push_back(std::move(out));
    }
    return s;
}

QString MainWindow::background_line() const { return le_background ? le_background->text() : background_path; }

MainWindow::photo_corrections MainWindow::current_corrections() const {
    return {image_input_path,       image_brush,           image_brush_extra,     polygons, shrink_rect,
            shrink_rect_last_valid, last_brush_photo_size, shrink_rect_from_brush};
}

void MainWindow::fit_corrections_to_photo() {
    const QSize size(std::max(working_photo().width(), 0), std::max(working_photo().height(), 0));
    // A run with the current settings fits each photo from the corrections of the photo it began at, never from
    // the previous photo's fitting, which would add up one resampling per photo.
    const photo_corrections* kept = folder_start_corrections.get();
    if (kept) {
        shrink_rect = kept->shrink_rect;
        shrink_rect_last_valid = kept->shrink_rect_last_valid;
        last_brush_photo_size = kept->photo_size;
        shrink_rect_from_brush = kept->shrink_rect_from_brush;
        // A photo another command opened meanwhile has brought its own polygons, or none.
        polygons = kept->polygons;
        if (image_input_path == kept->photo) {
            // Back at the photo they were made on: exactly as they were.
            image_brush = kept->brush;
            image_brush_extra = kept->extra;
            brush_file::make_neutral(image_stain_mask, size);
            update_polygons();
            return;
        }
    }
    const brush_file::plane& brush = kept ? kept->brush : image_brush;
    const brush_file::plane& extra = kept ? kept->extra : image_brush_extra;
    if (brush.width() > 0 && brush.height() > 0)
        image_brush = brush_file::fit_to(brush, size);
    else
        brush_file::make_neutral(image_brush, size);
    if (extra.width() > 0 && extra.height() > 0)
        image_brush_extra = brush_file::fit_to(extra, size);
    else
        brush_file::make_neutral(image_brush_extra, size);
    brush_file::make_neutral(image_stain_mask, size);
    // The rectangle as it stands now, dragged or not, is the one carried to the new photo.
    if (shrink_rect.width() > 1 && shrink_rect.height() > 1) shrink_rect_last_valid = shrink_rect;
    const brush_packet::shrink_fit fit = brush_packet::fit_shrink_rect(
        shrink_rect, shrink_rect_last_valid, last_brush_photo_size, size, shrink_rect_from_brush);
    shrink_rect = fit.rect;
    if (fit.whole_photo && cb_shrink_mask && cb_shrink_mask->isChecked()) mask_shrink();
    if (!size.isEmpty()) last_brush_photo_size = size;
    if (shrink_rect.width() > 1 && shrink_rect.height() > 1) shrink_rect_last_valid = shrink_rect;
    // The polygons are kept in fractions of the photo: their mask is drawn again at the new size.
    update_polygons();
}

kv::packet MainWindow::make_brush_packet(bool with_thumbnail) {
    brush_packet::brush_settings s = brush_settings_from_controls();
    // A preview that cannot be made (out of memory, or no thread for its steps) is left out: the markings and
    // settings are what the file is for.
    try {
        if (with_thumbnail) render_brush_preview(s);
    } catch (const std::bad_alloc& e) {
        s.preview_png.clear();
        qWarning().noquote() << "make_brush_packet: no preview for"
                             << QString::fromStdString(kv::printable_path(current_photo_path())) << "-" << e.what();
    }
    return brush_packet::make_packet(s);
}

void MainWindow::render_brush_preview(brush_packet::brush_settings& s) {
    // The preview shows this photo's own keying: masks and subject left by an earlier photo, or part made by an
    // update waiting between its steps, are brought up first. The subject is searched in any case: an update's own
    // search is left out when it follows the last one within a tenth of a second (a photo marked right after its
    // load), and the preview would then be cut to the subject of masks that are gone. A search over the very
    // images of the last one is skipped.
    if (working_photo().is_valid()) {
        if (keying_stale || between_steps_now()) update_images();
        border_shrink(false, true);
    }
    const QRect subject = subject_bounding_box;
    image_photo& photo = working_photo();
    if (subject.left() <= subject.right() && subject.top() <= subject.bottom() && photo.is_valid()) {
        kv::profiling_timer timer("saving thumbnail");
        const int sw = subject.width(), sh = subject.height();
        const QSize preview = thumbnail_size(QSize(sw, sh));
        const float scale = std::min({float(preview.width()) / float(sw), float(preview.height()) / float(sh), 1.0f});
        const QSize scaled(int(float(photo.width()) * scale), int(float(photo.height()) * scale));
        const QRect crop(int(float(subject.left()) * scale), int(float(subject.top()) * scale), int(float(sw) * scale),
                         int(float(sh) * scale));
        if (!scaled.isEmpty() && !crop.isEmpty()) {
            // Every image the composite reads, scaled down and cut to the subject: the preview costs one small run.
            const auto cut = [&](const image8& full, unsigned char outside) {
                if (full.width() <= 0 || full.height() <= 0) return image8();
                return image8(full.scaled_fast(scaled.width(), scaled.height()), crop.x(), crop.y(), crop.width(),
                              crop.height(), image8::pixel_type(outside));
            };
            image8 mask_rotated = cut(image_mask_rotated, 0);
            image8 stain = cut(image_stain_mask, correction_image_neutral);
            image8 mask = cut(image_mask_optimized, 0);
            image8 brush = cut(image_brush, correction_image_neutral);
            image8 polygon_mask = cut(image_polygon_mask, correction_image_neutral);
            image_photo cut_photo(photo.scaled_fast(scaled.width(), scaled.height()), crop.x(), crop.y(), crop.width(),
                                  crop.height(), kv::pixel_argb::from_value(0));
            image_argb canvas(preview.width(), preview.height());
            // The rectangle follows the photo into the preview: scaled, then moved by the cut.
            const QRectF r = shrink_rect;
            const QRectF preview_rect(r.x() * scale - crop.x(), r.y() * scale - crop.y(), r.width() * scale,
                                      r.height() * scale);
            auto params = std::unique_ptr<update_images_parameters>(
                new update_images_parameters{QRect(), this, cut_photo.to_image_access_argb32(), mask_rotated, stain,
                                             mask, brush, polygon_mask, canvas, preview_rect, false, 3, false});
            update_images(std::move(params));
            if (!canvas.isNull()) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                static_cast<const QImage&>(canvas).save(&buffer, "PNG");
                s.preview_png = bytes.toStdString();
                const QString key =
                    brush_file::thumbnail_key(le_open_file_input ? le_open_file_input->text() : photo_path);
                thumbnail_images[key] = static_cast<const QImage&>(canvas).copy();
                thumbnail_packet_key = key;
            }
        }
    }
}

MainWindow::brush_write MainWindow::write_brush(const QString& file_name) {
    kv::profiling_timer timer("save_brush");
    const QString photo = le_open_file_input ? le_open_file_input->text() : photo_path;
    // Suppressed (the photo is being removed): no file is touched, and no preview is rendered for nothing.
    if (photo.isEmpty() || suppress_brush_save) return brush_write::done;
    // A name from the remote peer has passed its folder checks before it reaches here.
    const QString own = file_names::brush_path(photo);
    QString path = file_name.isEmpty() ? own : file_name;
    if (image_brush.width() <= 0 || image_brush.height() <= 0) {
        if (!brush_changed) return brush_write::done;
        if (QFileInfo(path).isFile()) {
            try {
                load_brush(false, path);
            } catch (const std::bad_alloc&) {
                // Markings that cannot be read now are not replaced by empty ones.
                qWarning().noquote() << "save_brush:" << QString::fromStdString(kv::printable_path(path))
                                     << "not written: its markings could not be read (out of memory)";
                return {brush_write::out_of_memory, QString::fromStdString(kv::ran_out_of_memory_text("it was read"))};
            }
        }
        if (image_brush.width() <= 0 || image_brush.height() <= 0)
            image_brush = brush_file::neutral_plane(QSize(100, 100));
    }
    timer.step("save_brush pre saving");

    brush_file::save_request request;
    request.path = path;
    request.brush = &image_brush;
    request.extra = &image_brush_extra;
    // A preview rendered again can differ from the stored one by the timing of the subject search alone: with the
    // markings and every other value as loaded, the file's own text (and preview) stands and nothing is rendered.
    const std::string kept_preview = brush_values.preview_png;
    bool as_loaded = false;
    if (!brush_changed && !loaded_brush_damaged && path == loaded_brush_path) {
        brush_packet::brush_settings current = brush_settings_from_controls();
        current.preview_png = kept_preview;
        as_loaded = brush_packet::brush_description(current) == loaded_brush_description;
    }
    kv::packet packet;
    try {
        if (as_loaded) {
            request.description = loaded_brush_description;
        } else {
            packet = make_brush_packet(true);
            request.description = kv::to_hex(packet.serialize(false));
        }
    } catch (const std::bad_alloc&) {
        // Settings that cannot be put into words now are not written as other ones: the file stays as it is.
        const QString words = QString::fromStdString(kv::ran_out_of_memory_text("it was saved"));
        qWarning().noquote() << "save_brush:" << QString::fromStdString(kv::printable_path(path)) << "not written -"
                             << words;
        return {brush_write::out_of_memory, words};
    }
    request.brush_changed = brush_changed;
    request.settings_changed = settings_changed;
    request.suppress = suppress_brush_save;
    request.loaded_path = loaded_brush_path;
    request.loaded_description = loaded_brush_description;
    request.loaded_damaged = loaded_brush_damaged;
    if (!brush_on_disk.path.isEmpty() && brush_on_disk.path == path) {
        // A file rewritten by someone else since holds planes of its own: a Description written into it says
        // nothing of them.
        const QFileInfo before(path);
        if (before.lastModified() != brush_on_disk.modified || before.size() != brush_on_disk.bytes)
            brush_on_disk = brush_file_state();
    }
    const brush_file::save_result result = brush_file::save(request);
    log_lines(result.messages);
    if (path == brush_path && result.image_written) {
        // A second plane of one value is written as a grey image, which reads back with a plane of 0: the planes
        // become what the file now gives.
        if (image_brush_extra.size() != image_brush.size() || !brush_file::has_two_values(image_brush_extra)) {
            if (image_brush_extra.size() != image_brush.size())
                image_brush_extra = brush_file::plane(image_brush.width(), image_brush.height());
            image_brush_extra.fill(0);
        }
        const QFileInfo written(path);
        note_brush_on_disk(path, written.lastModified(), written.size());
    } else if (result.description_written && !brush_on_disk.path.isEmpty() && brush_on_disk.path == path) {
        // The metadata tool rewrote the file around the same planes.
        const QFileInfo written(path);
        brush_on_disk.modified = written.lastModified();
        brush_on_disk.bytes = written.size();
    }
    if (result.description_written) {
        // The file now holds these settings: saving again unchanged asks nothing of the metadata tool.
        loaded_brush_path = path;
        loaded_brush_description = request.description;
        loaded_brush_damaged = false;
    }
    brush_values = brush_settings_from_controls();
    brush_values.preview_png = as_loaded || packet.strings.size() < 3 ? kept_preview : packet.strings[2];
    timer.step("save_brush image saving");
    // The photo's own file holds what the user made: there is nothing left to lose on leaving it.
    if (path == own) {
        if (result.image_written || result.messages.isEmpty()) brush_changed = false;
        if (result.description_written || result.messages.isEmpty()) settings_changed = false;
    }
    if (result.image_written || result.description_written || result.messages.isEmpty()) return brush_write::done;
    return {result.out_of_memory ? brush_write::out_of_memory : brush_write::failed, result.cause};
}

MainWindow::brush_answer MainWindow::write_brush_asking(const QString& file_name, bool leaving) {
    // What the user made since the photo was opened or its file last written; the window's own work at the opening
    // (settings restored, the optimiser's automatic run, the file's defaults) marks nothing.
    const bool markings = brush_changed, settings_made = settings_changed;
    for (;;) {
        const brush_write written = write_brush(file_name);
        if (written.how == brush_write::done) return brush_answer::written;
        const QString photo = current_photo_path();
        const QString printable = QString::fromStdString(kv::printable_path(photo));
        const QString target = file_name.isEmpty() ? file_names::brush_path(photo) : file_name;
        if (leaving && !QFileInfo(photo).isFile()) {
            qWarning().noquote() << "save_brush: left" << printable
                                 << "without its brush file: the photo is no longer on the drive";
            return brush_answer::left_without;
        }
        if (leaving && !markings && !settings_made) {
            qWarning().noquote() << "save_brush: left" << printable << "without its brush file:" << written.cause
                                 << "- nothing was changed on it";
            return brush_answer::left_without;
        }
        const QString title = tr("Saving failed: %1").arg(target);
        QMessageBox::StandardButtons buttons = QMessageBox::Retry | QMessageBox::Cancel;
        if (leaving) buttons |= QMessageBox::Discard;
        int answer = QMessageBox::Cancel;
        // Memory that runs short now may still be short while the box is made: it goes the memory box's way.
        if (written.how == brush_write::out_of_memory) {
            answer = kv::message_box::memory_failure(
                title,
                tr("Can't save:\n\"%1\"\n%2")
                    .arg(target, QString::fromStdString(kv::ran_out_of_memory_text("it was saved"))),
                buttons, QMessageBox::Retry);
        } else {
            const QString text =
                written.cause.isEmpty()
                    ? tr("Can't save:\n\"%1\"\nIs the dir writeable and reachable? Is the drive plugged in / "
                         "reachable?")
                          .arg(target)
                    : tr("Can't save:\n\"%1\"\n%2").arg(target, written.cause);
            answer = kv::message_box::critical(nullptr, title, text, buttons, QMessageBox::Retry);
        }
        if (answer == QMessageBox::Retry) continue;
        if (answer == QMessageBox::Discard) {
            const QString lost = markings && settings_made ? QStringLiteral("its markings and settings")
                                 : markings                ? QStringLiteral("its markings")
                                                           : QStringLiteral("its settings");
            qWarning().noquote() << "save_brush: left" << printable << "without its brush file:" << lost
                                 << "left unwritten -" << written.cause;
            return brush_answer::left_without;
        }
        if (leaving)
            qWarning().noquote() << "save_brush: stays on" << printable
                                 << "with its markings: its brush file could not be written";
        return brush_answer::stay;
    }
}

std::optional<MainWindow::leaving_photo> MainWindow::leave_photo() {
    written_on_leaving_.reset();
    if (write_brush_asking(QString(), true) == brush_answer::stay) return std::nullopt;
    return std::optional<leaving_photo>(std::in_place, *this);
}

void MainWindow::note_brush_on_disk(const QString& path, const QDateTime& modified, std::int64_t bytes) {
    brush_on_disk = brush_file_state();
    if (images_buffer.limit <= 0 || !image_brush.is_valid() || image_brush_extra.size() != image_brush.size()) return;
    brush_on_disk.path = path;
    brush_on_disk.modified = modified;
    brush_on_disk.bytes = bytes;
    brush_on_disk.planes = image_brush.size();
    brush_on_disk.brush_sum = brush_file::checksum(image_brush);
    brush_on_disk.extra_sum = brush_file::checksum(image_brush_extra);
}

void MainWindow::keep_brush_in_buffer() {
    const brush_file_state& d = brush_on_disk;
    if (d.path.isEmpty() || d.path != brush_path || image_brush.size() != d.planes ||
        image_brush_extra.size() != d.planes)
        return;
    if (brush_file::checksum(image_brush) != d.brush_sum || brush_file::checksum(image_brush_extra) != d.extra_sum)
        return;
    if (!images_buffer.add(image_brush, image_brush_extra, d.path, d.modified, d.bytes, last_images_buffer::slot_brush))
        qWarning().noquote() << "keep_brush_in_buffer: left out of the last-images buffer"
                             << QString::fromStdString(kv::printable_path(d.path)) << "-"
                             << QString::fromStdString(kv::ran_out_of_memory_text("it was copied"));
}

MainWindow::leaving_photo::leaving_photo(MainWindow& w) : w_(w) { w.written_on_leaving_ = w.markings_now(); }

MainWindow::leaving_photo::~leaving_photo() { w_.written_on_leaving_.reset(); }

MainWindow::written_markings MainWindow::markings_now() const {
    written_markings m;
    m.photo = le_open_file_input ? le_open_file_input->text() : photo_path;
    m.loads = photo_loads_.count();
    m.brush = brush_file::checksum(image_brush);
    m.polygons = polygons;
    m.shrink_rect = shrink_rect;
    return m;
}

bool MainWindow::write_marks_made_while_leaving() {
    if (!written_on_leaving_ || written_on_leaving_->loads != photo_loads_.count()) return false;
    const written_markings& written = *written_on_leaving_;
    const written_markings now = markings_now();
    const auto same_polygon = [](const polygon& a, const polygon& b) {
        return a.white == b.white && a.points == b.points;
    };
    if (now.brush == written.brush && now.shrink_rect == written.shrink_rect &&
        std::equal(now.polygons.begin(), now.polygons.end(), written.polygons.begin(), written.polygons.end(),
                   same_polygon))
        return false;
    const QString photo = written.photo;
    written_on_leaving_.reset();
    // A photo deleted meanwhile (with its brush file, by another program) is not given a brush file of its own again.
    if (!QFileInfo(photo).isFile()) {
        qInfo().noquote() << "write_marks_made_while_leaving: not writing the brush file of"
                          << QString::fromStdString(kv::printable_path(photo)) << "- the photo is gone";
        return false;
    }
    // Stepping names the next photo in the path line before it reads it: the file and its preview are the left one's.
    const QString named = le_open_file_input ? le_open_file_input->text() : photo;
    const auto name = [this](const QString& text) {
        const QSignalBlocker quiet(le_open_file_input);
        le_open_file_input->setText(text);
    };
    if (named != photo) name(photo);
    // The next photo is already on its way in: a failure here is logged, and asks nothing.
    (void)write_brush();
    if (named != photo) name(named);
    return true;
}

void MainWindow::load_brush(bool apply_auto_optimize, QString& path) {
    kv::profiling_timer timer("load_brush");
    mask_offset = QPoint(0, 0);
    if (bw_optimizer && bw_optimizer->value_white_manual < 0.001f) {
        bw_optimizer->set_value_black_manual(0.0f);
        bw_optimizer->set_value_white_manual(1.0f);
        bw_optimizer->suspend_callbacks();
        if (cb_auto_optimize && cb_auto_optimize->isChecked()) {
            bw_optimizer->update();
            bw_optimizer->set_value_black_manual(bw_optimizer->value_black);
            bw_optimizer->set_value_white_manual(bw_optimizer->value_white);
        }
        bw_optimizer->reset_knots();
        bw_optimizer->set_value_black_manual(bw_optimizer->value_black_manual);
        bw_optimizer->set_value_white_manual(bw_optimizer->value_white_manual);
        bw_optimizer->resume_callbacks();
        bw_optimizer->update();
    }
    const QString photo = le_open_file_input ? le_open_file_input->text() : photo_path;
    if (path.isEmpty()) path = file_names::brush_path(photo);
    timer.step("pre loading");

    // Every control that follows the packet reports its change; one image update follows the whole load.
    const updates_held held(*this);

    const QSize size(working_photo().width(), working_photo().height());
    const bool keep = force_keep_brush || settings.value(settings_keys::settings_keep_brush, false).toBool();
    const brush_file::source_choice choice =
        brush_file::choose_source(path, keep, image_brush.width() > 0 && image_brush.height() > 0, remote_brush_file,
                                  settings.value(settings_keys::settings_fallback_brush).toString());
    // Markings of another file than the photo's own (the remote peer's, the fallback) are scaled to it.
    const bool own = choice.source == brush_file::source::file &&
                     photo_listing::clean_path(path) == photo_listing::clean_path(file_names::brush_path(photo));
    // The photo's own file whose planes are buffered: the metadata tool reads its settings from now on, while the
    // markings being left are stored and the buffered ones taken.
    std::unique_ptr<brush_file::settings_read> buffered_settings;
    if (own && images_buffer.holds_brush(path, last_images_buffer::slot_brush, size))
        buffered_settings = std::make_unique<brush_file::settings_read>(path);

    // The markings being left, as their file holds them, stay at hand for a return to their photo.
    if (image_brush.is_valid() && !brush_path.isEmpty() && images_buffer.limit > 0) keep_brush_in_buffer();
    brush_on_disk = brush_file_state();

    brush_packet::brush_settings s = brush_settings_from_controls();
    brush_file::load_result loaded;
    brush_file::make_neutral(image_brush_extra, size);
    switch (choice.source) {
        case brush_file::source::file:
        case brush_file::source::remote:
        case brush_file::source::fallback: {
            if (choice.source != brush_file::source::file) path = choice.path;
            kv::profiling_timer read_timer("load brush");
            QDateTime modified;
            std::int64_t bytes = -1;
            bool buffered = false;
            if (buffered_settings) {
                // The planes as the unchanged file holds them.
                buffered = images_buffer.find_brush(path, modified, bytes, last_images_buffer::slot_brush, size,
                                                    image_brush, image_brush_extra);
                if (buffered) {
                    note_brush_on_disk(path, modified, bytes);
                    loaded = buffered_settings->finish(s, apply_auto_optimize);
                    read_timer.name += " from buffered images ";
                }
            }
            if (!buffered) {
                // Taken before the read: a file that changes meanwhile is never taken for the planes read.
                const QFileInfo before(path);
                modified = before.lastModified();
                bytes = before.size();
                loaded = brush_file::load(path, size, image_brush, image_brush_extra, s, apply_auto_optimize, !own);
                read_timer.name += " from drive ";
                if (own && loaded.image_read) note_brush_on_disk(path, modified, bytes);
            }
            brush_last_modified = modified;
            read_timer.name += kv::printable_path(path);
            break;
        }
        case brush_file::source::keep:
            image_brush = brush_file::fit_to(image_brush, size);
            break;
        case brush_file::source::neutral:
            brush_file::make_neutral(image_brush, size);
            // Markings are brush and polygons together: a photo without its own is not marked by the last one's.
            polygons.clear();
            break;
    }
    brush_path = path;
    force_keep_brush = false;
    log_lines(choice.messages);
    log_lines(loaded.messages);
    timer.step("actual loading/creating");

    brush_file::make_neutral(image_stain_mask, size);
    const brush_packet::shrink_fit fit = brush_packet::fit_shrink_rect(
        shrink_rect, shrink_rect_last_valid, last_brush_photo_size, size, shrink_rect_from_brush);
    shrink_rect = fit.rect;
    if (fit.whole_photo && cb_shrink_mask && cb_shrink_mask->isChecked()) mask_shrink();
    last_brush_photo_size = size;
    if (shrink_rect.width() > 1 && shrink_rect.height() > 1) shrink_rect_last_valid = shrink_rect;
    timer.step("A");

    if (loaded.exists) {
        loaded_brush_description = loaded.description;
        loaded_brush_path = path;
        loaded_brush_damaged = loaded.damaged();
        polygons.clear();
        // Values that could not be taken count as damage: saving the untouched photo must not replace them.
        if (loaded.packet.found && !apply_brush_settings(s, loaded.packet, apply_auto_optimize, timer))
            loaded_brush_damaged = true;
    } else {
        loaded_brush_description.clear();
        loaded_brush_path.clear();
        loaded_brush_damaged = false;
    }
    brush_values = s;
    timer.step("B");

    if (foreground_placement) sync_scene_offsets();
    if (bw_optimizer && cb_auto_optimize && cb_auto_optimize->isChecked()) {
        bw_optimizer->histogram.calculate(working_photo(), chromakey_color);
        bw_optimizer->update();
        bw_optimizer->suspend_callbacks();
        bw_optimizer->set_value_black(bw_optimizer->histogram.auto_black);
        bw_optimizer->set_value_white(bw_optimizer->histogram.auto_white);
        bw_optimizer->resume_callbacks();
    }
    timer.step("C");

    update_thumbnails();
    update_polygons();
    brush_changed = false;
    settings_changed = false;
}

void MainWindow::restore_folder_start_settings() {
    if (!folder_start_settings) return;
    // Every group the controls hold; the Shrink Mask rectangle and the polygons go with the run's corrections
    // (`fit_corrections_to_photo`).
    brush_packet::read_result all;
    all.found = true;
    all.groups = brush_packet::g_mask_shift | brush_packet::g_optimizer | brush_packet::g_scale |
                 brush_packet::g_faders | brush_packet::g_switches | brush_packet::g_paths | brush_packet::g_placement |
                 brush_packet::g_dials;
    all.fader_count = 7;
    all.switch_count = 7;
    all.dial_count = 4;
    kv::profiling_timer timer("restore the folder run's settings");
    const updates_held held(*this);
    apply_brush_settings(*folder_start_settings, all, true, timer);
    brush_values = *folder_start_settings;
}

bool MainWindow::apply_brush_settings(const brush_packet::brush_settings& s, const brush_packet::read_result& r,
                                      bool apply_auto_optimize, kv::profiling_timer& timer) {
    QStringList refused;
    // The composite view's spot before the file's values move anything: a type that brings the other scene shows
    // the same photo point at the same size there, as choosing the type does.
    const auto background_shown = [this] {
        return view && view->background_type == 3 && image_background_work.is_valid();
    };
    const bool composite = view_mode == 3;
    const bool was_over_background = background_shown();
    const QSize background_before(image_background_work.width(), image_background_work.height());
    view_spot spot;
    const bool spot_known = composite && composite_view_spot(was_over_background, spot);
    if (r.has(brush_packet::g_mask_shift)) mask_offset = QPoint(s.mask_shift_x, s.mask_shift_y);
    if (r.has(brush_packet::g_scale) && !usable_scale(s.scale)) refused << QStringLiteral("scale");

    if (r.has(brush_packet::g_optimizer) && bw_optimizer) {
        kv::black_white_point_optimizer& o = *bw_optimizer;
        o.suspend_callbacks();
        o.set_value_black_manual(s.black_manual);
        o.set_value_white_manual(s.white_manual);
        for (int twice = 0; twice < 2; ++twice) {
            o.set_value_black(s.black_manual);
            o.set_value_white(s.white_manual);
        }
        o.set_value_midrange(s.midrange);
        if (r.has(brush_packet::g_scale) && usable_scale(s.scale)) set_foreground_scale(s.scale);
        o.place_midrange();
        o.resume_callbacks();
    } else if (r.has(brush_packet::g_scale) && usable_scale(s.scale)) {
        set_foreground_scale(s.scale);
    }

    if (r.has(brush_packet::g_faders)) {
        brush_packet::brush_settings values = s;
        const auto faders = packet_faders(*this);
        const auto fader_values = packet_fader_values(values);
        for (int k = 0; k < r.fader_count; ++k) {
            kv::fader* fader = faders[std::size_t(k)];
            if (!fader) continue;
            fader->set_value(*fader_values[std::size_t(k)], true);
            // A file holding a shadow fader's own value moves nothing, so its field is written here: the picture
            // reads the field, which may hold other text (emptied, or typed with a leading zero).
            if (kv::lineedit* field = shadow_field(*this, fader)) {
                const QString text = QStringLiteral("%1").arg(fader->value());
                if (field->text() != text) field->setText(text);
            }
        }
    }

    if (r.has(brush_packet::g_switches)) {
        const int n = r.switch_count;
        if (cb_shrink_mask) cb_shrink_mask->setChecked(s.shrink_mask);
        if (n >= 2 && apply_auto_optimize && cb_auto_optimize) cb_auto_optimize->setChecked(s.auto_optimize);
        // Values no control can show are not taken: the current ones stay.
        if (n >= 3 && view && s.background_type <= 3) view->background_type = s.background_type;
        if (n >= 3 && s.background_type > 3) refused << QStringLiteral("background type");
        if (n >= 4 && (s.chromakey_color < 1 || s.chromakey_color > 3)) refused << QStringLiteral("key colour");
        if (n >= 4 && s.chromakey_color >= 1 && s.chromakey_color <= 3) {
            chromakey_color = s.chromakey_color;
            if (b_key_red)
                (chromakey_color == 1 ? b_key_red : chromakey_color == 3 ? b_key_blue : b_key_green)->setChecked(true);
        }
        if (n >= 5 && cb_mask_blur_alt) cb_mask_blur_alt->setChecked(s.mask_blur_alt);
        if (n >= 6 && cb_artificial_shadow) cb_artificial_shadow->setChecked(s.artificial_shadow);
        if (n >= 7 && b_enable_lut) {
            b_enable_lut->setChecked(s.lut_on);
            lut_disabled = !s.lut_on;
        }
    }

    if (r.has(brush_packet::g_shrink_rect)) {
        shrink_rect = s.shrink_rect;
        shrink_rect_from_brush = true;
        if (shrink_rect.width() > 1 && shrink_rect.height() > 1) shrink_rect_last_valid = shrink_rect;
    }
    timer.step("set optimizer");

    if (r.has(brush_packet::g_paths)) {
        load_background(s.background_path, true, false);
        timer.step("load_background");
        load_lut(s.lut_path);
        timer.step("load_lut");
    }
    // The panels show the type the file brought, once its background (when it names one) is loaded.
    if (r.has(brush_packet::g_switches) && r.switch_count >= 3) follow_background_type();
    if (r.has(brush_packet::g_preview)) {
        kv::profiling_timer preview_timer("loading thumbnail");
        thumbnail_images[brush_file::thumbnail_key(brush_path)] = s.preview;
    }
    if (r.has(brush_packet::g_polygons)) {
        for (const brush_packet::polygon& p : s.polygons) {
            polygon out;
            out.white = p.white;
            for (const QPointF& point : p.points) {
                out.points.push_back(float(point.x()));
                out.points.push_back(float(point.y()));
            }
            polygons.push_back(std::move(out));
        }
    }

    if (r.has(brush_packet::g_placement)) {
        for (scene_image* item : {foreground_placement, external_scene_image}) {
            if (!item) continue;
            item->offset_x = s.offset_x;
            item->offset_y = s.offset_y;
        }
        if (label_offset_x) label_offset_x->setText(QString::number(s.offset_x));
        if (label_offset_y) label_offset_y->setText(QString::number(s.offset_y));
        sync_scene_offsets();
        if (fader_background_blur) {
            // Without its callback: the field shows the position the fader took (a value out of range is clamped).
            fader_background_blur->set_value(float(s.background_blur), false);
            if (le_background_blur)
                le_background_blur->setText(QString::number(fader_background_blur->sliderPosition()));
        }
        brush_packet::brush_settings values = s;
        const auto dials = packet_dials(*this);
        const auto dial_values = packet_dial_values(values);
        for (int k = 0; k < std::min(r.dial_count, 3); ++k)
            if (!put_dial(dials[std::size_t(k)], *dial_values[std::size_t(k)], false))
                refused << QStringLiteral("dial");
        if (r.dial_count >= 4 && !put_dial(dial_rotation, s.rotation_millidegrees, true))
            refused << QStringLiteral("rotation");
    }
    sync_scene_offsets();
    if (composite && view_mode == 3) {
        const bool over_background = background_shown();
        const bool type_changed = over_background != was_over_background;
        const bool background_resized =
            over_background && was_over_background &&
            QSize(image_background_work.width(), image_background_work.height()) != background_before;
        if (type_changed && spot_known) show_composite_view_spot(spot, over_background);
        // The views follow the new scene as after the type buttons and the Open Background click: a background of
        // another size keeps the same part in view (the scene rectangle's own rescaling) and the Navigator is
        // fitted to the new picture. The update that follows the load shows its pixels.
        if (type_changed || background_resized) refresh_views(false);
    }
    if (!refused.isEmpty())
        qWarning().noquote() << QStringLiteral("brush file \"%1\": settings: %2 out of range, the current value kept")
                                    .arg(QString::fromStdString(kv::printable_path(brush_path)),
                                         refused.join(QStringLiteral(", ")));
    return refused.isEmpty();
}
