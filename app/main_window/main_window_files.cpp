// Photo and LUT loading, thin over the image core.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <kv/core/exception.h>
#include <kv/core/global_flags.h>
#include <kv/core/huge_page_allocations.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/core/regular_file.h>
#include <kv/core/saturating.h>
#include <kv/image/color/icc_profile_info.h>
#include <kv/image/io/decoder_process.h>
#include <kv/image/io/image_extensions.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/picture_memory.h>
#include <kv/widgets/input_moment.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "files/file_names.h"
#include "files/foreground_fit.h"
#include "files/growing_file.h"
#include "files/photo_listing.h"
#include "files/shared_photo.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "pipeline/identity_table.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "views/scene_image.h"

namespace {

QString couldnt_open(const QString& path) {
    // A file that is there and was refused (damaged, no image of its kind, unreadable) is named with the cause the
    // loader gave: asking after the drive would mislead. The question stays for a file that is gone.
    const std::string cause = kv::image_freeimage::refusal_cause(path);
    if (!cause.empty())
        return QCoreApplication::translate("MainWindow", "Couldn't open: %1\n%2")
            .arg(path, QString::fromStdString(cause));
    return QCoreApplication::translate("MainWindow",
                                       "Couldn't open: %1\nDoes it still exist? Is the drive plugged in / reachable?")
        .arg(path);
}

/// The critical Retry/Cancel box of a file that cannot be opened, without a parent; true for Retry. A file refused
/// for the memory gets the box of a memory failure.
bool retry_couldnt_open(const QString& name, const QString& path) {
    const QString title = QCoreApplication::translate("MainWindow", "Error: Couldn't open %1").arg(name);
    const QMessageBox::StandardButtons buttons = QMessageBox::Retry | QMessageBox::Cancel;
    const int answer = kv::image_freeimage::memory_refusal_cause(path).empty()
                           ? kv::message_box::critical(nullptr, title, couldnt_open(path), buttons, QMessageBox::Retry)
                           : kv::message_box::memory_failure(title, couldnt_open(path), buttons, QMessageBox::Retry);
    return answer == QMessageBox::Retry;
}

// What an open photo costs the window, in bytes a pixel, from what it allocates at the photo's size (a 173-Mpx page
// takes 2.2 GB beyond the window's start, 13 bytes a pixel). Always, besides the photo itself (4, 32-bit as
// loaded): the output picture `image_output` (ARGB32, 4) and five one-byte planes: the key mask
// `image_mask_optimized`, the brush file's two planes `image_brush` and `image_brush_extra`, the polygons
// `image_polygon_mask` and the stains `image_stain_mask`.
constexpr std::uint64_t working_bytes_per_pixel = 4 + 5;
// Where they are made: the photo turned by the dial (`image_input_rotated`), the output view's composed picture
// (`image_output_composed`, of the photo's size under Keep Size). (The 32-bit copy of a photo of 16 bits a channel is
// counted by the weighing itself.)
constexpr std::uint64_t copy_bytes_per_pixel = 4;
// The artificial shadow's planes: its alpha and the two blurred planes kept for the next change.
constexpr std::uint64_t shadow_bytes_per_pixel = 3;

// The log line of a photo a load goes on without.
void log_skipped(const QString& path, const std::string& cause) {
    qWarning().noquote() << "load_photo: skipped" << QString::fromStdString(kv::printable_path(path)) << "-"
                         << QString::fromStdString(cause);
}

// A photo made 32-bit where it is read: a conversion that cannot allocate empties it, which is the allocation's
// failure, not the file's.
void make_32_bits(MainWindow::image_photo& read) {
    if (!read.is_valid()) return;
    read.convert_to_32_bits();
    if (!read.is_valid()) throw std::bad_alloc();
}

}  // namespace

void MainWindow::load_photo(const QString& path) { load_photo(path, true, true, true, true); }

std::uint64_t MainWindow::photo_memory_given_up() const {
    // Its pixels go (the last-images buffer has taken its copy before the new photo is read), and so does a turned
    // copy of its own; its output picture and planes are reused at their size or freed for another.
    const auto pixels = [](std::int64_t w, std::int64_t h) { return std::uint64_t(std::max<std::int64_t>(w * h, 0)); };
    std::uint64_t bytes = 0;
    if (image_input.is_valid()) bytes += std::uint64_t(image_input.pitch()) * std::uint64_t(image_input.height());
    if (image_input_rotated.is_valid() && image_input_rotated.bits() != image_input.bits())
        bytes += std::uint64_t(image_input_rotated.pitch()) * std::uint64_t(image_input_rotated.height());
    bytes += 4 * pixels(image_output.width(), image_output.height());
    for (const image8* plane : {&image_mask_optimized, &image_brush, &image_polygon_mask, &image_stain_mask})
        bytes += pixels(plane->width(), plane->height());
    bytes += pixels(image_brush_extra.width(), image_brush_extra.height());
    if (view_mode == 4) bytes += 4 * pixels(image_output_composed.width(), image_output_composed.height());
    return bytes;
}

namespace {

// A photo is weighed as it opens without the frame of a margin or padding: the frame is weighed against the subject it
// frames once that is known, and refused by name if it cannot be composed, never the photo.
output_composition::output_parameters opening(output_composition::output_parameters output, QSize photo) {
    output.margin.clear();
    output.padding.clear();
    return output_composition::with_whole_photo_as_subject(std::move(output), photo);
}

}  // namespace

kv::picture_cost MainWindow::photo_cost() const { return photo_cost(opening(output_parameters(), QSize())); }

output_composition::output_parameters MainWindow::framing_subject(output_composition::output_parameters output) const {
    const QRect photo(QPoint(0, 0), output.photo_size);
    if (output.subject_box.isEmpty() || !photo.contains(output.subject_box))
        return output_composition::with_whole_photo_as_subject(std::move(output), output.photo_size);
    return output;
}

kv::picture_cost MainWindow::photo_cost(const output_composition::output_parameters& weighed) const {
    const output_composition::composed_picture composed = output_composition::planned_composition(weighed);
    kv::picture_cost cost;
    cost.bytes_per_pixel = working_bytes_per_pixel;
    if (dial_rotation && dial_rotation->QAbstractSlider::value() != 0) cost.bytes_per_pixel += copy_bytes_per_pixel;
    // The output view's picture: of the photo's pixels at most, or of the output's own size.
    if (view_mode == 4 && composed.where == output_composition::composed_picture::kind::own_size)
        cost.fixed_bytes = kv::saturating_mul(composed.pixels, 4);
    else if (view_mode == 4) {
        cost.bytes_per_pixel += copy_bytes_per_pixel;
        cost.fixed_bytes = kv::saturating_mul(composed.frame_pixels, 4);
    }
    if (cb_artificial_shadow && cb_artificial_shadow->isChecked()) cost.bytes_per_pixel += shadow_bytes_per_pixel;
    // A photo that opens can be saved: its save's output, composition and encoder with the settings of now, and the
    // identity colour table the save is composed under until the process has one.
    const result_write::save_memory save = save_cost(weighed);
    cost.bytes_per_pixel += save.bytes_per_pixel;
    cost.fixed_bytes = kv::saturating_add(cost.fixed_bytes, save.fixed_bytes);
    if (!identity_lut_.buffer().mapped_bytes)
        cost.fixed_bytes = kv::saturating_add(cost.fixed_bytes, identity_table_entries * sizeof(std::uint32_t));
    cost.given_up = photo_memory_given_up();
    return cost;
}

std::string MainWindow::memory_refusal(const image_photo& incoming) {
    if (!incoming.is_valid()) return std::string();
    const std::uint64_t pixels = std::uint64_t(incoming.width()) * std::uint64_t(incoming.height());
    // The blocks the allocator keeps for buffers of the photo shown go back for one of another pixel count (as they
    // would once it opens), so that what is mapped counts only what is in use.
    if (pixels !=
        std::uint64_t(std::max(working_photo().width(), 0)) * std::uint64_t(std::max(working_photo().height(), 0)))
        kv::give_back_kept_blocks();
    // The photo read is in memory already: the process can get its bytes once more for the amounts the user weighs,
    // the photo's pictures whole.
    const std::uint64_t held = std::uint64_t(incoming.pitch()) * std::uint64_t(incoming.height());
    kv::picture_weighing picture;
    picture.width = std::uint64_t(incoming.width());
    picture.height = std::uint64_t(incoming.height());
    picture.loaded_bytes = unsigned(incoming.bytes_per_pixel());
    picture.cost = photo_cost(opening(output_parameters(), QSize(incoming.width(), incoming.height())));
    return kv::held_picture_refusal(picture, held);
}

std::string MainWindow::output_refusal(const output_composition::output_parameters& output) {
    // Weighed as the photo shown would be if it opened now with this output: what it holds, itself included, is
    // given up for it. Without a photo, what the output takes whatever the photo (a picture of its own size, or what
    // a frame adds).
    kv::picture_weighing picture;
    if (image_input.is_valid()) {
        picture.width = std::uint64_t(image_input.width());
        picture.height = std::uint64_t(image_input.height());
        picture.loaded_bytes = unsigned(image_input.bytes_per_pixel());
    }
    picture.cost = photo_cost(framing_subject(output));
    return kv::held_picture_refusal(picture, 0);
}

bool MainWindow::load_upright() const { return !(cb_ignore_orientation && cb_ignore_orientation->isChecked()); }

MainWindow::photo_reading MainWindow::reading_now() const {
    return {load_upright(), kv::image_freeimage::d50_fallback_profile};
}

void MainWindow::counted_histogram::count(image_photo& read, int key_colour) {
    make_32_bits(read);
    if (read.bytes_per_pixel() != 4) return;
    histogram.calculate(read, key_colour);
    key = key_colour;
    pixels = read.bits();
}

bool MainWindow::counts_histogram_ahead() const {
    // A photo to be turned gets its histogram from the turned pixels.
    return bw_optimizer && (!dial_rotation || dial_rotation->QAbstractSlider::value() == 0);
}

photo_prefetch::reading_work MainWindow::prepare_ahead(const QString& path) {
    if (path.isEmpty()) return photo_prefetch::reading_work();
    // A read of this photo under way goes on with the work it was given (naming it again takes it as it is): the
    // histogram that work counts stays the one to take.
    const QString absolute = photo_listing::clean_path(path);
    if (photo_ahead.pending() == absolute || photo_ahead.following() == absolute) return photo_prefetch::reading_work();
    if (!counts_histogram_ahead()) return [](image_photo& read) { make_32_bits(read); };
    auto counted = std::make_shared<histogram_ahead>();
    counted->path = absolute;
    // The photo held and the one read after it; an older one was stepped over.
    histograms_ahead_.erase(
        std::remove_if(histograms_ahead_.begin(), histograms_ahead_.end(),
                       [&counted](const std::shared_ptr<histogram_ahead>& h) { return h->path == counted->path; }),
        histograms_ahead_.end());
    if (histograms_ahead_.size() >= 2) histograms_ahead_.erase(histograms_ahead_.begin());
    histograms_ahead_.push_back(counted);
    const int key = chromakey_color;
    return [counted, key](image_photo& read) { counted->counted.count(read, key); };
}

void MainWindow::load_mask(const QString&) {
    // Separately shot masks are not used.
}

bool MainWindow::load_mask(const QString&, bool, bool, bool, bool) { return false; }

void MainWindow::images_buffer_add(const image_photo& image, const QString& path, const QDateTime& last_modified,
                                   int slot) {
    // The buffer only saves reading the file again: a photo whose copy cannot be made is left out of it, and the
    // load goes on.
    if (!images_buffer.add(image, path, last_modified, slot))
        qWarning().noquote() << "load_photo: left out of the last-images buffer"
                             << QString::fromStdString(kv::printable_path(path)) << "-"
                             << QString::fromStdString(kv::ran_out_of_memory_text("it was copied"));
}

MainWindow::image_photo MainWindow::images_buffer_find(const QString& path, QDateTime& last_modified, int slot) {
    return images_buffer.find(path, last_modified, slot);
}

void MainWindow::update_histogram() {
    if (!bw_optimizer) return;
    bw_optimizer->histogram.calculate(image_input_rotated, chromakey_color);
    bw_optimizer->viewport()->update();
}

MainWindow::photo_load_state MainWindow::load_state() const {
    photo_load_state state;
    state.photo = image_input.is_valid() ? image_input_path : QString();
    state.input_path = image_input_path;
    state.input_modified = image_input_last_modified;
    state.folder = photo_folder;
    state.photo_path = photo_path;
    state.line = le_open_file_input ? le_open_file_input->text() : QString();
    state.last_photo = settings.value(settings_keys::settings_file_last_photo);
    state.updates_suspended = updates_suspended;
    state.skip_composite_updates = skip_composite_updates;
    state.force_keep_brush = force_keep_brush;
    return state;
}

void MainWindow::load_photo(const QString& given_path, bool update, bool, bool with_brush, bool auto_save) {
    load_photo_as(load_purpose::opening, given_path, update, with_brush, auto_save);
}

void MainWindow::load_photo_as(load_purpose purpose, const QString& given_path, bool update, bool with_brush,
                               bool auto_save) {
    photo_change::entering("void MainWindow::load_photo(const QString&, bool, bool, bool, bool)");
    if (given_path.isEmpty()) return;
    // An allocation that fails despite the memory check (another program took the memory meanwhile, or a step the
    // check does not count) refuses the photo here instead of ending the program, and the window goes back to the
    // state this one records.
    const photo_load_state before = load_state();
    const photo_loads::ending end =
        photo_loads_.load(before.photo, [&] { load_photo_steps(purpose, given_path, update, with_brush, auto_save); });
    // A window that cannot paint takes no input before it paints again: its photo counts from now.
    if (!main_view_can_paint()) photo_loads_.not_paintable(kv::input_moment::now_ms());
    if (end.out_of_memory) give_up_for_memory(photo_listing::clean_path(given_path), before, end.replaced);
}

void MainWindow::report_out_of_memory(QSize size) {
    ++allocation_failures_;
    // A load names its photo's refusal itself, a save its failure.
    if (shown_out_of_memory_ && !folder_save.running() && !photo_loads_.under_way() && saves_under_way_ == 0) {
        shown_out_of_memory_(size);
        return;
    }
    qWarning().noquote() << QString::fromStdString(kv::image_out_of_memory_text(size.width(), size.height()));
}

void MainWindow::give_up_for_memory(const QString& path, const photo_load_state& before, bool replaced) {
    photo_change::entering("void MainWindow::give_up_for_memory(const QString&, const photo_load_state&, bool)");
    photo_loads_.settle_give_up();
    if (replaced) {
        // The photo half opened lets go of everything of its size before anything else is asked of the memory.
        image_input_rotated = image_photo();
        image_input = image_photo();
        forget_kept_results();
        image_output = image_argb();
        for (image8* plane : {&image_mask_optimized, &image_brush, &image_polygon_mask, &image_stain_mask})
            *plane = image8();
        image_brush_extra = brush_file::plane();
        keying_stale = true;
        kv::give_back_kept_blocks();
    }
    // Whatever the steps left half done: updates and the optimiser's callbacks run again, and the photo's names
    // are the ones shown before (the refused photo is not the last one to reopen).
    updates_suspended = before.updates_suspended;
    if (bw_optimizer) bw_optimizer->resume_callbacks();
    skip_composite_updates = before.skip_composite_updates;
    force_keep_brush = before.force_keep_brush;
    if (replaced) {
        image_input_path = before.input_path;
        image_input_last_modified = before.input_modified;
        photo_folder = before.folder;
        photo_path = before.photo_path;
        if (le_open_file_input) le_open_file_input->setText(before.line);
    }
    if (before.last_photo.isValid())
        settings.setValue(settings_keys::settings_file_last_photo, before.last_photo);
    else
        settings.remove(settings_keys::settings_file_last_photo);
    // A brush file that could not be held is named as such: it is no damaged file, and it stays as it is.
    const QString brush = std::exchange(brush_being_read_, QString());
    kv::refuse_for_memory(path, kv::ran_out_of_memory_text(
                                    brush.isEmpty() ? std::string("it was opened")
                                                    : "its brush file " + kv::printable_path(brush) + " was read"));
    // The refusal's line names the photo with the memory words; a folder run shows no box.
    const QFileInfo info(path);
    if (!folder_save.running())
        kv::message_box::memory_failure(
            QCoreApplication::translate("MainWindow", "Error: Couldn't open %1").arg(info.baseName()),
            couldnt_open(info.absoluteFilePath()), QMessageBox::Ok, QMessageBox::Ok);
    // The photo shown before comes back with its brush file, from the last-images buffer or read again. A folder run
    // goes on with its own next photo instead.
    if (replaced && !before.photo.isEmpty() && before.photo != path && !folder_save.running())
        load_photo_as(load_purpose::reopening, before.photo, true, true, false);
}

void MainWindow::load_photo_steps(load_purpose purpose, const QString& given_path, bool update, bool with_brush,
                                  bool auto_save) {
    kv::profiling_timer timer("void MainWindow::load_photo(QString, bool, bool, bool, bool)");
    // Loaders and the metadata tool only ever see absolute paths.
    QString path = photo_listing::clean_path(given_path);
    const bool for_folder_run = purpose == load_purpose::run_turn;
    const bool is_folder = QFileInfo(path).isDir();
    if (is_folder && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');

    // The folder run's next photo, read ahead while the previous one was saved, when its file is unchanged since.
    const bool upright = load_upright();
    const photo_reading reading = reading_now();
    // The photo shown, read under other choices than these, is neither buffered nor taken from memory again.
    const bool shown_reusable = image_input.is_valid() && image_input_read_as_ == reading;
    image_photo prefetched;
    QDateTime prefetched_modified;
    // A read ahead, or a read during the wait, that failed on a file that stayed as it was is the load's one read
    // of it: it has named the file and its cause already.
    bool failed_while_waiting = false;
    bool from_prefetch =
        !is_folder && photo_ahead.take(path, upright, prefetched, prefetched_modified, &failed_while_waiting);
    // The folder run's photo that another command's photo replaced is opened again from memory, as it was read.
    const bool from_aside = !from_prefetch && for_folder_run && !is_folder && folder_run_aside_.path == path &&
                            folder_run_aside_.image.is_valid() &&
                            QFileInfo(path).lastModified() == folder_run_aside_.last_modified;
    // A buffered or prefetched photo whose file kept its time is no file being written: it needs no wait. Any
    // other is read during the wait, unless it is the current photo, which the buffer is about to hold.
    image_photo read_while_waiting;
    // The rest of the wait's first turn makes the photo 32-bit and, when it will not be turned, its histogram for
    // the key colour of now; both are taken when they still fit the photo and key once it is in place.
    counted_histogram counted;
    const bool counts_histogram = counts_histogram_ahead();
    const settled_read::waiting_work while_waiting = [&](image_photo& read) {
        if (counts_histogram)
            counted.count(read, chromakey_color);
        else
            make_32_bits(read);
    };
    if (!from_prefetch && !from_aside && !failed_while_waiting &&
        !images_buffer.holds(path, last_images_buffer::slot_photo)) {
        const bool from_buffer_next = path == image_input_path && shown_reusable && images_buffer.limit > 0;
        // The photo is weighed from its file's header, before it is decoded.
        photo_wait_read.cost = photo_cost();
        const bool complete = from_buffer_next || is_folder
                                  ? wait_until_complete(path, growing_file_limit_ms)
                                  : photo_wait_read.wait_and_read(path, upright, growing_file_limit_ms,
                                                                  read_while_waiting, nullptr, while_waiting);
        failed_while_waiting = !from_buffer_next && !is_folder && photo_wait_read.read_failed();
        if (!complete) {
            qWarning().noquote() << "load_photo: gave up waiting for"
                                 << QString::fromStdString(kv::printable_path(path)) << "to stop growing";
            return;
        }
    }
    // A read that was dropped may leave its memory to the next read of that size: its histogram is not taken.
    if (!read_while_waiting.is_valid()) counted.pixels = nullptr;
    // A photo read ahead brings the histogram its reading thread counted, under the same conditions.
    for (auto it = histograms_ahead_.begin(); it != histograms_ahead_.end(); ++it) {
        if ((*it)->path != path) continue;
        if (from_prefetch && (*it)->counted.pixels) counted = std::move((*it)->counted);
        histograms_ahead_.erase(it);
        break;
    }
    // A press of the markings tools belongs to the photo it began on: it ends there, as its release would.
    if (view) view->end_press();
    // Marks made on that photo since the work leaving it wrote its brush file reach that file too (a press begun
    // while they are written ends there as well).
    if (write_marks_made_while_leaving() && view) view->end_press();
    const QString folder = is_folder ? path : QFileInfo(path).absolutePath() + QLatin1Char('/');
    timer.step("init");
    // The view keeps the user's zoom and position while the photos keep their size.
    const QSize size_before =
        image_input_rotated.is_valid() ? QSize(image_input_rotated.width(), image_input_rotated.height()) : QSize();

    if (shown_reusable) {
        images_buffer_add(image_input, image_input_path, image_input_last_modified, last_images_buffer::slot_photo);
        timer.step("store buffered",
                   int(std::int64_t(image_input.width()) * image_input.height() * image_input.bytes_per_pixel()));
    }

    // A photo from the drive is read into a temporary, so that a file that cannot be read leaves the window
    // wholly on the photo it shows. A buffered photo cannot fail: it is copied straight into the photo's own
    // memory. The unturned working photo borrows the photo's rows: it lets go of them before they change.
    image_photo loaded;
    QDateTime loaded_modified;
    // The folder run's photo that waits for its save, when another command's photo takes its place, is set aside for
    // the run, which opens it again on its next turn: read once, not twice.
    const auto set_aside_folder_run_photo = [&] {
        if (for_folder_run || !shows_folder_run_photo() || !folder_save.waits_at(image_input_path) ||
            !image_input.is_valid())
            return;
        image_input_rotated = image_photo();
        folder_run_aside_.path = image_input_path;
        folder_run_aside_.last_modified = image_input_last_modified;
        folder_run_aside_.image = std::move(image_input);
        image_input = image_photo();
    };
    {
        kv::profiling_timer load_timer("load photo");
        // A photo read ahead whose pictures would not fit is read again below, where it is refused.
        if (from_prefetch && !memory_refusal(prefetched).empty()) {
            prefetched = image_photo();
            counted.pixels = nullptr;
            from_prefetch = false;
        }
        if (from_aside) {
            load_timer.name += " set aside";
            loaded_modified = folder_run_aside_.last_modified;
            image_input_rotated = image_photo();
            photo_loads_.replaced();
            image_input = std::move(folder_run_aside_.image);
            folder_run_aside_ = folder_run_aside();
        } else if (from_prefetch) {
            set_aside_folder_run_photo();
            load_timer.name += " read ahead";
            loaded_modified = prefetched_modified;
            image_input_rotated = image_photo();
            photo_loads_.replaced();
            image_input = std::move(prefetched);
        } else if (images_buffer.holds(path, last_images_buffer::slot_photo)) {
            set_aside_folder_run_photo();
            image_input_rotated = image_photo();
            photo_loads_.replaced();
            images_buffer.find_into(path, loaded_modified, last_images_buffer::slot_photo, image_input);
            load_timer.name += " from buffered images";
        } else {
            while (!is_folder) {
                if (read_while_waiting.is_valid())
                    loaded = std::move(read_while_waiting);
                else if (!failed_while_waiting) {
                    loaded = photo_prefetch::read(path, upright, photo_cost());
                    if (!loaded.is_valid()) kv::refuse_load_if_missing(path);
                }
                failed_while_waiting = false;
                // Its pictures are weighed before any of them is made, from the file's header and once more as read
                // (the read ahead was weighed when its read began): one that cannot fit is refused like a file that
                // cannot be read, and the window stays on the photo it shows.
                if (loaded.is_valid()) {
                    const std::string short_of = memory_refusal(loaded);
                    if (short_of.empty()) break;
                    loaded = image_photo();
                    kv::refuse_for_memory(path, short_of);
                }
                // Refused for memory, by a weighing or by an allocation that failed while it was read: the memory is
                // named, never the file or the drive, and a folder run goes on without a box. The refusal's line
                // is the photo's one line.
                const std::string short_of = kv::image_freeimage::memory_refusal_cause(path);
                if (!short_of.empty()) {
                    if (folder_save.running()) return;
                    const QFileInfo info(path);
                    if (!retry_couldnt_open(info.baseName(), info.absoluteFilePath())) return;
                    continue;
                }
                // A file whose decoder hung, ran out of memory or crashed is no file to retry: it is reported, and
                // a folder run, stepping or the folder watch goes on with the next photo.
                const std::string refused = kv::decoder_process::earlier_refusal(path);
                if (!refused.empty()) {
                    log_skipped(path, refused);
                    return;
                }
                // A damaged file (its data end early) is named in the box below; a folder run reports it and
                // goes on with the next photo without waiting for an answer.
                const std::string damaged = kv::image_freeimage::damaged_file_cause(path);
                if (!damaged.empty() && folder_save.running()) {
                    log_skipped(path, damaged);
                    return;
                }
                // Nor is a path that exists but is no regular file (a named pipe, a device, a link to one): asking
                // whether it still exists would be the wrong question, and Retry would only ask it again.
                const QFileInfo info(path);
                std::string cause;
                if (info.exists() && !info.isFile() && !kv::is_regular_file(path, &cause)) {
                    log_skipped(path, cause);
                    return;
                }
                if (!retry_couldnt_open(info.baseName(), info.absoluteFilePath())) return;
            }
            loaded_modified = QFileInfo(path).lastModified();
            load_timer.name += " from drive";
            // Made 32-bit while the photo shown is still in place.
            make_32_bits(loaded);
            set_aside_folder_run_photo();
            image_input_rotated = image_photo();
            photo_loads_.replaced();
            image_input = std::move(loaded);
        }
        make_32_bits(image_input);
        image_input_read_as_ = reading;

        // Unturned, the working photo is the photo itself: a second full copy would only cost time and memory.
        const float angle = dial_rotation ? float(double(dial_rotation->QAbstractSlider::value()) / 1000.0) : 0.0f;
        if (angle != 0.0f && image_input.is_valid())
            image_input_rotated = image_input.rotated(angle, false);
        else
            image_input_rotated = share_photo(image_input);
        if (image_input_rotated.is_valid() && monitor_icc_profile)
            image_input_rotated.set_target_profile(monitor_icc_profile);
    }
    timer.step("load photo");

    photo_folder = folder;
    watch_photo_folder();
    settings.setValue(settings_keys::settings_file_last_photo, path);
    image_input_path = path;
    image_input_last_modified = loaded_modified;
    const std::uint64_t put_in_place = photo_loads_.put_in_place(path);
    // The first photo after none is fitted, as the photo after another of its size keeps the zoom the user set. Until
    // the view is restored after the start, its zoom is the one the user left it with.
    if (view_restored && !size_before.isValid() && image_input_rotated.is_valid()) fit_owed_ = true;
    if (for_folder_run)
        folder_run_load_ = put_in_place;
    else
        opening_load_ = put_in_place;
    // An opening by another command (with the remote command that makes it, if any) or the user is the folder run's
    // record's to know: the photo the window ends on, and whether the run's result answers it.
    if (purpose == load_purpose::opening)
        folder_save.note_opened(path, ipc_server.running_command(), cb_auto_save && cb_auto_save->isChecked());
    keying_stale = true;
    // Planes kept for a photo of another size serve no later update: their memory goes back at once.
    const QSize size_now(image_input_rotated.width(), image_input_rotated.height());
    if (size_now != size_before)
        forget_kept_results();
    else
        forget_mask_inputs();
    // The allocator keeps freed blocks for the next ones of their length: of no use for a photo of another pixel
    // count (a turned one has the same), so they go back to the system now, and the last photo's pictures as they are
    // replaced, never into the keep, where this photo's smaller pictures would take them and leave the rest mapped.
    // What its first update and the output view's first composition free goes back as well.
    if (std::int64_t(size_now.width()) * size_now.height() !=
        std::int64_t(size_before.width()) * size_before.height()) {
        kv::give_back_blocks_of_earlier_sizes();
        give_back_after_update_ = true;
        give_back_after_composition_ = true;
    }
    photo_path = path;

    if (bw_optimizer && counted.pixels && image_input_rotated.is_valid() &&
        static_cast<const void*>(image_input_rotated.bits()) == counted.pixels && counted.key == chromakey_color) {
        bw_optimizer->histogram = std::move(counted.histogram);
        bw_optimizer->viewport()->update();
    } else {
        update_histogram();
    }
    if (le_open_file_input) {
        const QFileInfo info(path);
        const QFileInfo parent(info.absolutePath());
        le_open_file_input->setText(info.exists()    ? path
                                    : parent.isDir() ? parent.absoluteFilePath() + QLatin1Char('/')
                                                     : path);
    }
    timer.step("optimizer");

    if (with_brush) {
        // The photo's own markings and settings (or kept, fallback or neutral ones), before the first update.
        QString own_brush;
        const QString own = file_names::brush_path(path);
        brush_being_read_ = QFileInfo(own).isFile() ? own : QString();
        load_brush(true, own_brush);
        brush_being_read_.clear();
        timer.step("load_brush");
    } else {
        // Without its brush file (a run with the current settings) the photo takes the user's corrections as
        // they stand, brought to its size.
        fit_corrections_to_photo();
    }

    update_output_file_name();
    // A folder run (under way or ended) that announced the photo's result after the command opening it came in
    // answers that command with the result: the photo counts as saved while a save of it would write what that
    // result was made from (`shown_result_on_drive`).
    const folder_run::photo_record* record = folder_save.record(path);
    if (purpose == load_purpose::opening && record && record->written_by == folder_run::writer::run &&
        record->answers_opening())
        qInfo().noquote() << "load_photo:" << QString::fromStdString(kv::printable_path(path))
                          << "has its result from the folder run, announced after the command that opened it came in";
    display_profile_changed = true;
    const bool size_changed = !image_input_rotated.is_valid() ||
                              QSize(image_input_rotated.width(), image_input_rotated.height()) != size_before;
    if (update) {
        // Pictures that cannot be made refuse the photo now, before it is shown or saved half made.
        const std::uint64_t failures = allocation_failures_;
        update_images();
        if (allocation_failures_ != failures) throw std::bad_alloc();
        refresh_views(size_changed);
        if (auto_save && settings.value(settings_keys::auto_save_only_when_loading, false).toBool()) this->auto_save();
    } else if (fit_owed_) {
        // The caller's update makes the pictures: the view is fitted before it can paint them at the zoom of no
        // picture.
        refresh_views(false);
    }
    // A loaded photo is shown keyed: the composite view follows on the next turn of the event loop. Its own
    // update is skipped only when the one above keyed the photo for it; from another view the photo is keyed anew.
    if (image_input_rotated.is_valid() && b_mode_composite) {
        if (update && view_mode == 3) ++skip_composite_updates;
        QTimer::singleShot(0, b_mode_composite, &QPushButton::click);
    }
    if (navigation_view) kv::fit_view_to_items(navigation_view);
    newcomers.add_known(path);
    timer.step("A");
    load_thumbnails(path);
    timer.step("load_thumbnails");
    // The display table depends only on the photo's profile and the monitor's: photos of one camera share it.
    QByteArray key(reinterpret_cast<const char*>(&monitor_icc_profile), sizeof(monitor_icc_profile));
    const FIICCPROFILE* profile = image_input_rotated.is_valid() ? image_input_rotated.get_icc_profile() : nullptr;
    if (profile && profile->data) {
        key.append(static_cast<const char*>(profile->data), int(profile->size));
        // Profiles made on the fly differ only in their creation time and ID.
        kv::clear_profile_date_and_id(reinterpret_cast<unsigned char*>(key.data()) + sizeof(monitor_icc_profile),
                                      std::size_t(profile->size));
    }
    key.append(char(image_input_rotated.get_icc_profile_transform() != nullptr));
    if (key != icc_profile_lut_key || !icc_profile_lut.is_valid()) {
        calc_icc_profile_lut();
        icc_profile_lut_key = key;
    }
    // The external view's table does not depend on the photo; its transform's changes refill it.
    if (!external_view_lut.is_valid()) calc_external_view_lut();
}

void MainWindow::load_background(const QString& given_path, bool update, bool place) {
    if (given_path.isEmpty()) return;
    kv::profiling_timer timer("load_background");
    const QString path = photo_listing::clean_path(given_path);
    // A new background starts unblurred; a brush file's own blur is applied after its background.
    reset_background_blur();

    if (view_mode < 3) {
        view_mode = 3;
        check_view_mode_button(3);
        if (update) update_images();
        if (external_view) {
            external_view->viewport()->update();
            kv::fit_view_to_scene(external_view);
        }
        this->update();
    }

    if (background_path != path) {
        // Read into a temporary: a background that cannot be read keeps the previous one with its names.
        image_photo loaded;
        for (;;) {
            loaded = photo_prefetch::read(path, true);
            if (loaded.is_valid()) break;
            const QFileInfo info(path);
            if (info.isDir()) return;
            kv::refuse_load_if_missing(path);
            if (!retry_couldnt_open(info.baseName(), info.absoluteFilePath())) return;
        }
        std::cout << "load_background: reading " << kv::printable_path(path) << std::endl;
        loaded.convert_to_32_bits();
        if (monitor_icc_profile) loaded.set_target_profile(monitor_icc_profile);
        image_background = std::move(loaded);
        // The composition works in the working profile: the background's pixels go through its transform once.
        image_background_work = image_background;
        image_background_work.apply_icc_profile(image_background.get_icc_profile_transform());
        background_path = path;
        // The views show the new background at once, unblurred as the reset above leaves it; the next update
        // rebuilds the working copy with the blur in force.
        image_background_blurred = image_argb(image_background_work);
        update_external_image(image_background_blurred, image_background_external);
        background_dirty = true;
    }
    if (le_background) le_background->setText(path);
    settings.setValue(settings_keys::settings_file_last_background, path);
    settings.setValue(settings_keys::path_background, QFileInfo(path).absolutePath() + QLatin1Char('/'));

    if (place && image_input_rotated.is_valid() && image_background.is_valid()) {
        const foreground_fit fit = ::fit_foreground(image_input_rotated.width(), image_input_rotated.height(),
                                                    image_background.width(), image_background.height());
        set_foreground_scale(fit.scale);
        for (scene_image* item : {foreground_placement, external_scene_image}) {
            if (!item) continue;
            item->offset_x = fit.offset_x;
            item->offset_y = fit.offset_y;
        }
        if (label_offset_x) label_offset_x->setText(QString::number(fit.offset_x));
        if (label_offset_y) label_offset_y->setText(QString::number(fit.offset_y));
    }
    sync_scene_offsets();
    if (b_background_image && image_background_work.is_valid()) b_background_image->show();
    // The composite and output views switch to no other view above, so no update ran there: the blur the load reset
    // reaches the picture, and the record every save is made from, now. A record that holds it already leaves the
    // new background's composition to the callers' own updates (the image type chosen, the theme's LUT).
    if (update && fader_background_blur && fader_background_blur->sliderPosition() != controls.background_blur)
        update_images();
}

void MainWindow::load_lut(const QString& given_path) {
    for (;;) {
        if (given_path.isEmpty()) break;
        const QString path = photo_listing::clean_path(given_path);
        const QFileInfo info(path);
        if (info.isFile()) {
            const QDateTime modified = info.lastModified();
            if (le_lut_path && le_lut_path->text() == path && last_lut_modified.isValid() &&
                !(last_lut_modified < modified))
                return;
            // Read into a temporary, made where the handlers below cover it (it begins with a table of its own): a
            // file that fails to read, or runs short of memory, keeps the LUT in use and its names.
            std::optional<kv::lut3d> fresh;
            try {
                fresh.emplace();
                std::cout << "load_lut: reading " << kv::printable_path(path) << std::endl;
                if (path.endsWith(QLatin1String(".kvlut")))
                    fresh->load_kvlut(path);
                else if (path.endsWith(QLatin1String(".cube")))
                    fresh->load_cube(path);
                else
                    fresh->load_3dl(path);
            } catch (const std::bad_alloc&) {
                // The memory is named, not the file; the LUT in use stays.
                const std::string words = kv::ran_out_of_memory_text("it was read");
                qWarning().noquote() << "load_lut:" << QString::fromStdString(kv::printable_path(path)) << "not read -"
                                     << QString::fromStdString(words);
                kv::message_box::memory_failure(tr("Error"),
                                                tr("Couldn't open: %1\n%2").arg(path, QString::fromStdString(words)));
                return;
            } catch (const std::exception& e) {
                kv::message_box::critical(this, tr("Error"), QString::fromUtf8(e.what()));
                return;
            }
            lut = std::move(*fresh);
            last_lut_modified = modified;
            if (le_lut_path) le_lut_path->setText(path);
            settings.setValue(settings_keys::path_lut, path);
            calc_lut_full();
            return;
        }
        if (!retry_couldnt_open(given_path, given_path)) break;
    }
    // No LUT: the identity table. An absent key already reads as none.
    if (!settings.value(settings_keys::path_lut).toString().isEmpty())
        settings.setValue(settings_keys::path_lut, QString());
    const bool had_lut = !le_lut_path || !le_lut_path->text().isEmpty();
    if (le_lut_path) le_lut_path->clear();
    last_lut_modified = QDateTime();
    // An identity already in place keeps its full table (it costs half a second).
    if (!had_lut) return;
    lut = kv::lut3d();
    lut.set_identity(1.0f);
    calc_lut_full();
}

void MainWindow::color_picked(QColor color) { send_picked_color(color); }

void MainWindow::reset_background_blur() {
    if (fader_background_blur) fader_background_blur->set_value(0.0f, false);
    if (le_background_blur) le_background_blur->setText(QStringLiteral("0"));
}
