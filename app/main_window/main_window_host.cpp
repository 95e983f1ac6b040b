// The engine-window seam: every pipeline_host override and the control snapshot.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/core/huge_page_allocations.h>
#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/radio.h>

#include "main_window/main_window.h"
#include "pipeline/external_view_image.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "views/scene_image.h"

held_button_watch::held_button_watch(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool held_button_watch::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const bool was_held = held_;
            held_ = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
            if (was_held && !held_) {
                if (released) released();
                for (std::function<void()>& work : std::exchange(after_release_, {}))
                    QTimer::singleShot(0, this, std::move(work));
            }
            break;
        }
        default:
            break;
    }
    return false;
}

void held_button_watch::after_release(std::function<void()> work) { after_release_.push_back(std::move(work)); }

void MainWindow::update_images(std::unique_ptr<update_images_parameters> params, bool fast) {
    ++update_count;
    if (update_listener) {
        update_call call;
        call.with_record = bool(params);
        call.region = params ? params->region : QRect();
        call.fast = fast;
        update_listener(call);
    }
    const bool refreshes_masks = !params && !fast && !updates_suspended;
    const bool views_picture = !params && !updates_suspended;
    // A full update reads every control now: a waiting request has nothing left to show.
    if (refreshes_masks) update_requested_ = false;
    // A stroke's steps skip the subject search; the box must follow the stroke all the same, also when the
    // stroke ended sooner than the searches' 0.1 s spacing allows.
    if (fast && stroke_in_progress()) {
        subject_search_owed_ = true;
    } else if (subject_search_owed_) {
        subject_search_owed_ = false;
        border_gate.admit_next();
    }
    try {
        keying_pipeline::update_images(std::move(params), fast);
    } catch (const std::bad_alloc&) {
        // The photo is given up instead of the program ending: the load that runs this update does so at once;
        // otherwise, once the update's callers have returned, which still hold its pixels, its refusal is named and
        // the photo shown before it comes back.
        ++allocation_failures_;
        keying_stale = true;
        const QString path = image_input_path;
        photo_loads_.owe_give_up(path);
        // It opens the photo shown before: like every other photo change, never inside the wait of other work.
        QTimer::singleShot(0, this, [this, path] {
            photo_changes.ask_pass(
                QStringLiteral("the give-up of ") + QString::fromStdString(kv::printable_path(path)), [this, path] {
                    // Once: the updates that failed meanwhile share this refusal.
                    if (!photo_loads_.owes_give_up(path) || image_input_path != path || !image_input.is_valid()) return;
                    photo_load_state before = load_state();
                    before.photo = photo_loads_.before();
                    give_up_for_memory(path, before, true);
                });
        });
        return;
    }
    // The pictures of the last photo's size are replaced now (the output view's last one when it is composed).
    if (give_back_after_update_ && refreshes_masks && !update_given_up) {
        give_back_after_update_ = false;
        kv::give_back_kept_blocks();
    }
    if (update_given_up) {
        // Its masks are part made.
        keying_stale = true;
        keyed_by_update_ = -1;
        return;
    }
    // The views show a picture of the photo in place from their next paint on.
    if (views_picture) photo_loads_.pictured();
    if (refreshes_masks) {
        keying_stale = false;
        // The whole picture stands again.
        quick_picture_owed_ = false;
    }
    // The photo keyed for the views: a save that follows with no update in between may take its mask.
    keyed_by_update_ = refreshes_masks ? update_count : -1;
}

void MainWindow::request_update(bool fast, bool deferred) {
    if (update_requested_) ++merged_requests;
    update_requested_ = true;
    requested_fast_ = fast;
    // A value of a control the hand holds in the output view: the picture follows the hand with quick pictures,
    // and the release composes the whole one.
    requested_quick_ = !fast && quick_pictures_while_held && view_mode == 4 && hand_watch_->held();
    // While a requested update delivers the input queued behind it, this request waits for the rest.
    if (request_running_) return;
    // The end of a field's editing asks from inside the input event that ended it: a click elsewhere is still on
    // its way to its button, and its release, let in by the update's event passes, would overtake it. The update
    // runs once that event is through, and a button's own request joins it.
    if (kv::lineedit::editing_ends()) deferred = true;
    if (deferred) {
        if (!request_scheduled_) {
            request_scheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                request_scheduled_ = false;
                if (!request_running_) run_requested_updates();
            });
        }
        return;
    }
    run_requested_updates();
}

void MainWindow::run_requested_updates() {
    request_running_ = true;
    // An update that throws (out of memory) leaves later requests free to run, and later updates compose
    // their own pictures.
    struct running_flag {
        MainWindow& w;
        ~running_flag() {
            w.request_running_ = false;
            w.defer_composition = false;
            w.go_on_between_steps = nullptr;
        }
    } running{*this};
    const bool merging = coalesce_after_ms < std::numeric_limits<int>::max();
    // The output view shows its last composed picture while the next is made, so the input that queued meanwhile
    // is delivered before each step of the update and of its picture: when it asks for another update and no
    // hand holds a control any more (a drag let go, keys typed, a wheel turned), the rest of this picture would
    // be out of date as it appears, and the next update's follows sooner without it. After a few such pictures
    // the next is finished anyway, so a stream of input still shows.
    const auto go_on = [this] {
        kv::process_events();
        return !(update_requested_ && !hand_watch_->held() && dropped_in_a_row_ < max_dropped_in_a_row);
    };
    while (update_requested_) {
        update_requested_ = false;
        QElapsedTimer clock;
        clock.start();
        defer_composition = merging;
        if (merging) go_on_between_steps = go_on;
        // A hand that let go meanwhile gets the full update at once.
        const bool quick = requested_quick_ && hand_watch_->held() && view_mode == 4 && !stroke_in_progress() &&
                           (quick_pictures_after_ms <= 0 || last_whole_picture_ms_ >= quick_pictures_after_ms) &&
                           quick_picture_plannable();
        requested_quick_ = false;
        const int previews_before = previews_shown;
        // Owed from the start: the hand may let go while the quick picture is made.
        if (quick) quick_picture_owed_ = true;
        quick_picture_only = quick;
        const bool fast = requested_fast_;
        try {
            update_images(nullptr, fast || quick);
        } catch (...) {
            quick_picture_only = false;
            throw;
        }
        quick_picture_only = false;
        // Without a quick picture (the views show the picture at half its size or more) the update was a full one.
        if (quick && previews_shown == previews_before && !update_given_up) quick_picture_owed_ = false;
        go_on_between_steps = nullptr;
        defer_composition = false;
        if (update_given_up || (composition_pending && merging && !compose_pending_output(go_on))) {
            ++dropped_compositions;
            ++dropped_in_a_row_;
            // An update given up because its photo was replaced follows the new one.
            update_requested_ = true;
            continue;
        }
        if (composition_pending) compose_pending_output();
        if (!quick && !fast && view_mode == 4) last_whole_picture_ms_ = clock.elapsed();
        // Input that arrived during a long update is stale by the time it is delivered one by one: deliver it
        // all now, let its requests merge, and run only the last one.
        if (clock.elapsed() >= coalesce_after_ms) kv::process_events();
    }
}

void MainWindow::flush_requested_update() {
    // An update that lets input in between its steps has left its masks part made: a reader that comes in then
    // runs a whole one first, which takes over from it.
    if (!update_requested_ && !between_steps_now()) return;
    const bool fast = update_requested_ && requested_fast_;
    update_requested_ = false;
    update_images(nullptr, fast);
}

void MainWindow::read_controls(keying_settings& c) {
    // Controls of panels that are not built count as the record's defaults.
    c = keying_settings();
    c.dial_lut = dial_lut ? dial_lut->QAbstractSlider::value() : 100000;
    c.lut_disabled = lut_disabled;
    c.path_lut = le_lut_path ? le_lut_path->text() : QString();
    c.shrink_mask = cb_shrink_mask && cb_shrink_mask->isChecked();
    // A setting of the settings dialog, not of a panel: every photo is keyed under it, whatever its brush file holds.
    c.settings_white_brush_disables_color_correction = white_brush_rule();
    // Background and Image Manipulations panels: the blur is the fader's position, the shadow the fields' texts,
    // each within its handle's reach: a number typed beyond it (a minus sign on its way to the field's start)
    // draws what the handle holds meanwhile.
    if (fader_background_blur) c.background_blur = fader_background_blur->sliderPosition();
    if (dial_rotation) c.dial_rotation = dial_rotation->QAbstractSlider::value();
    if (cb_artificial_shadow) {
        c.artificial_shadow = cb_artificial_shadow->isChecked();
        const auto shadow_field = [](const kv::lineedit* field, const kv::fader* fader) {
            const QString text = field->text();
            return std::clamp(keying_settings::integer_field(&text), fader->minimum(), fader->maximum());
        };
        c.shadow_strength = shadow_field(le_shadow_strength, fader_shadow_strength);
        c.shadow_blur = shadow_field(le_shadow_blur, fader_shadow_blur);
        c.shadow_vertical_offset = shadow_field(le_shadow_vertical_offset, fader_shadow_vertical_offset);
    }
    if (!bw_optimizer) return;

    c.value_black = bw_optimizer->value_black;
    c.value_white = bw_optimizer->value_white;
    c.value_midrange = bw_optimizer->value_midrange;
    c.chroma_factor = dial_chroma_factor->QAbstractSlider::value();
    c.desaturate_key = dial_desaturate_key->QAbstractSlider::value();
    c.b_highlight_markings = b_highlight_markings->isChecked();
    c.b_mask_border = b_mask_border->isChecked();
    c.has_stain_remover_button = true;
    c.b_show_stain_remover = b_show_stain_remover->isChecked();
    c.cb_aspect_ratio = cb_aspect_ratio->isChecked();
    const QString numerator = le_aspect_ratio_numerator->text();
    const QString denominator = le_aspect_ratio_denominator->text();
    c.aspect_ratio_numerator = keying_settings::float_field(&numerator);
    c.aspect_ratio_denominator = keying_settings::float_field(&denominator);
    const QString blur = le_mask_blur->text();
    const QString enlarge = le_mask_enlarge->text();
    const QString dust = le_stain_remover->text();
    const QString hole = le_hole_remover->text();
    c.mask_blur = keying_settings::integer_field(&blur);
    c.mask_enlarge = keying_settings::integer_field(&enlarge);
    c.mask_blur_alt = cb_mask_blur_alt->isChecked();
    c.dust_remover = keying_settings::integer_field(&dust);
    c.hole_remover = keying_settings::integer_field(&hole);
    bool hole_is_number = false;
    hole.toInt(&hole_is_number);
    c.hole_remover_is_number = hole_is_number;
    // The update clamps the record into the filters' limits.
}

void MainWindow::repaint_views() {
    // The picture item caches nothing, so repainting the viewports of the two views that show it repaints it.
    // An item update would reach them only through the scene's queued processing, after the viewports were
    // painted, and paint them a second time.
    if (view) view->viewport()->update();
    if (navigation_view) navigation_view->viewport()->update();
}

void MainWindow::set_scene_rect(const QRectF& rect) {
    if (!view) return;
    const QRectF old = view->sceneRect();

    // The part of the scene in view, without the scroll bars.
    int w = view->width() - 1;
    int h = view->height() - 1;
    if (view->horizontalScrollBar()->isVisible()) h -= view->horizontalScrollBar()->height();
    if (view->verticalScrollBar()->isVisible()) w -= view->verticalScrollBar()->width();
    QRectF visible = view->mapToScene(QRect(0, 0, w, h)).boundingRect();
    // Whether the picture of the old size was in view whole (give or take two view pixels).
    const double slack = 2.0 / std::max(view->transform().m11(), 1e-6);
    scene_resized_from_whole_ =
        old != rect && old.width() > 1.0 && visible.adjusted(-slack, -slack, slack, slack).contains(old);
    if (!have_center_ || !visible.contains(remembered_center_)) {
        remembered_center_ = visible.center();
        have_center_ = true;
    }

    const float d_old = float(double(old.width()) * old.width() + double(old.height()) * old.height());
    const float d_new = float(double(rect.width()) * rect.width() + double(rect.height()) * rect.height());
    view->setSceneRect(rect);
    last_scene_rect_ = rect;
    if (old == rect || !(old.width() > 1.0)) return;

    // The same part of the picture stays in view at the same apparent size.
    const float f = std::sqrt(d_new) / std::sqrt(d_old);
    visible = QRectF(visible.x() * f, visible.y() * f, visible.width() * f, visible.height() * f);
    remembered_center_ *= f;
    if (!rect.contains(remembered_center_)) remembered_center_ = rect.center();
    view->fitInView(visible, Qt::KeepAspectRatio);
    view->centerOn(remembered_center_);
}

void MainWindow::defer(int delay_ms, std::function<void()> task) {
    QTimer::singleShot(delay_ms, this, std::move(task));
}

cmsHPROFILE MainWindow::external_view_monitor_profile() {
    if (!external_view) return nullptr;
    return external_monitor_profile.get_profile(external_view);
}

bool MainWindow::stroke_in_progress() { return view && view->stroke_dirty; }

void MainWindow::update_output_size_texts() {
    if (!rb_output_keep_size) return;
    if (!working_photo().is_valid()) {
        rb_output_keep_size->setText(tr("Keep original size"));
        return;
    }
    const bool over_image = view && view->background_type == 3 && image_background_work.is_valid();
    const image_photo& shown = over_image ? image_background_work : working_photo();
    const int w = shown.width(), h = shown.height();
    const QSize ratio = output_composition::aspect_ratio(w, h);
    rb_output_keep_size->setText(
        tr("Keep original size (%1x%2 - aspect ratio: %3:%4)").arg(w).arg(h).arg(ratio.width()).arg(ratio.height()));
}

void MainWindow::sync_scene_offsets() {
    for (scene_image* item : {foreground_placement, external_scene_image}) {
        if (!item) continue;
        item->shown_offset_x = item->offset_x;
        item->shown_offset_y = item->offset_y;
    }
}

void MainWindow::update_external_image(const image_argb& source, image_argb& target) {
    // The copies keep their last contents while nothing would show them; the next update after the window
    // shows again brings them up to date.
    if (!external_view || !external_view->isVisible() || !color_managed_external_view || !external_view_transform)
        return;
    kv::profiling_timer timer(
        "void MainWindow::update_external_image(const kv::image_unified<kv::image_crossbreed>&, "
        "kv::image_unified<kv::image_crossbreed>&)");
    const std::size_t entries = external_view_lut.is_valid()
                                    ? std::size_t(external_view_lut.width()) * std::size_t(external_view_lut.height())
                                    : 0;
    kv::convert_external_view_image(
        source, target, entries ? reinterpret_cast<const std::uint32_t*>(external_view_lut.scanline(0)) : nullptr,
        entries);
}

void MainWindow::compose_output(const image_argb& output, image_argb& composed) {
    // The preview's name is composed like the saved one's and thrown away.
    QString name;
    keep_frame_composable();
    if (view && view->background_type == 3)
        save_with_background(composed, name, output);
    else
        output_composition::compose_plain_for_view(composed, name, output, output_parameters());
    // The first picture of a photo of another pixel count freed the last photo's.
    if (give_back_after_composition_) {
        give_back_after_composition_ = false;
        kv::give_back_kept_blocks();
    }
}

bool MainWindow::quick_picture_plannable() {
    output_preview_plan plan;
    return !image_output.isNull() && plan_output_preview(image_output.width(), image_output.height(), plan) &&
           plan.step >= 2;
}

bool MainWindow::plan_output_preview(int fw, int fh, output_preview_plan& plan) {
    if (view_mode != 4 || !view) return false;
    output_composition::preview_mapping mapping;
    if (!output_composition::preview_frame(output_parameters(), fw, fh, mapping)) return false;
    const QSize composed = mapping.size;
    // What the views show of the picture in detail, and the finest scale they show it at. The Navigator shows it
    // whole but small: it shows what the area covers, and the last composed picture elsewhere.
    const QRectF picture(0, 0, composed.width(), composed.height());
    QRectF seen;
    double scale = 0;
    for (QGraphicsView* v : {static_cast<QGraphicsView*>(view), static_cast<QGraphicsView*>(external_view)}) {
        if (!v || !v->isVisible()) continue;
        const QRectF shown = v->mapToScene(v->viewport()->rect()).boundingRect() & picture;
        if (shown.isEmpty()) continue;
        seen |= shown;
        scale = std::max(scale, v->transform().m11() * v->viewport()->devicePixelRatioF());
    }
    if (seen.isEmpty() || !(scale > 0)) return false;
    // Views that show the picture at half its size or larger get the composed picture.
    const int step = scale < 0.5 ? int(std::floor(1.0 / scale)) : 1;
    if (step < 2) return false;
    const int x0 = int(std::floor(seen.left() / step)) * step, y0 = int(std::floor(seen.top() / step)) * step;
    const int x1 = std::min(composed.width(), int(std::ceil(seen.right())));
    const int y1 = std::min(composed.height(), int(std::ceil(seen.bottom())));
    if (x1 <= x0 || y1 <= y0) return false;
    plan.step = step;
    plan.area = QRect(x0, y0, (x1 - x0 + step - 1) / step * step, (y1 - y0 + step - 1) / step * step);
    plan.composed = composed;
    plan.source_origin = mapping.origin;
    plan.source_scale = mapping.scale;
    return true;
}

int MainWindow::stroke_shadow_step() {
    if (!view || (view_mode != 3 && view_mode != 4) || image_output.width() <= 0) return 1;
    // Scene units per photo pixel: over a background image the composite view places the photo scaled to it.
    double placed = 1.0;
    if (view_mode == 3 && view->background_type == 3 && image_background_work.is_valid() && foreground_placement &&
        foreground_placement->scale > 0)
        placed = double(image_background_work.width()) / double(image_output.width()) * foreground_placement->scale;
    double scale = 0;
    for (QGraphicsView* v : {static_cast<QGraphicsView*>(view), static_cast<QGraphicsView*>(external_view)}) {
        if (!v || !v->isVisible()) continue;
        scale = std::max(scale, v->transform().m11() * v->viewport()->devicePixelRatioF() * placed);
    }
    // As the output view's quick picture: a view that shows the picture at half its size or larger gets every pixel.
    if (!(scale > 0) || scale >= 0.5) return 1;
    return int(std::min(std::floor(1.0 / scale), 1024.0));
}

void MainWindow::compose_output_preview(const image_argb& samples, const output_preview_plan& plan, int fw, int fh,
                                        image_argb& picture) {
    const output_composition::output_parameters p = output_parameters();
    output_composition::compose_preview(picture, samples, plan.area.topLeft(), plan.step, p, fw, fh,
                                        p.type == output_composition::image ? &kept_background(p) : nullptr);
}

void MainWindow::show_composed(QSize size) {
    dropped_in_a_row_ = 0;
    photo_loads_.composed();
    const QRectF r(0, 0, size.width(), size.height());
    if (navigation_view) {
        navigation_view->setSceneRect(r);
        kv::fit_view_to_items(navigation_view);
    }
    if (external_view) external_view->setSceneRect(r);
    repaint_views();
    if (external_view) kv::fit_view_to_scene(external_view);
    // An output of another size than the one shown whole before (another background, another Output Size) is
    // fitted whole again: kept at the old zoom it would be cut or sit small. A view zoomed into a part keeps it.
    if (view_mode == 4 && scene_resized_from_whole_) refresh_views(true);
}

void MainWindow::repaint_external_view() {
    if (external_scene_image) external_scene_image->update();
    if (external_view) external_view->viewport()->update();
}

void MainWindow::refresh_thumbnail(const image_argb& output) {
    const QString photo = le_open_file_input ? le_open_file_input->text() : photo_path;
    const QString key = brush_file::thumbnail_key(photo);
    // The preview a brush file was written with stays what the strip shows for it.
    if (photo.isEmpty() || key == thumbnail_packet_key || output.isNull()) return;
    const QSize size = thumbnail_size(QSize(output.width(), output.height()));
    thumbnail_images[key] = static_cast<const QImage&>(output.scaled_fast(size.width(), size.height())).copy();
    repaint_thumbnails();
}
