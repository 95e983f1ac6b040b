#include "keying_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

#include <kv/core/huge_page_allocations.h>
#include <kv/core/profiling_timer.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/filter/filter.h>
#include <kv/image/store/image_threaded_process.h>

#include "rotation_correction.h"
#include "stain_removal.h"

namespace {

using image8 = keying_engine::image8;

// Step-timer byte counts are ints; a huge photo only loses its throughput figure.
int bytes_of(long long n) { return int(std::min<long long>(std::max<long long>(n, 0), 0x7FFFFFFF)); }

// A correction image of another size than the output starts afresh with "no change" everywhere; the mask
// is left uninitialised (a full run writes all of it). Whether the image was made afresh.
bool fit_to(image8& image, int w, int h, bool neutral) {
    if (image.width() == w && image.height() == h) return false;
    image = image8();
    image = image8(w, h);
    if (neutral) image.fill(kv::image_simple<1, unsigned char>::pixel_type(keying_engine::correction_image_neutral));
    return true;
}

kv::image_access_w8 view_of(image8& image) { return image.to_image_access_w8(); }

// Copies the pixels of one image into another of the same size, striped on the image pool.
void copy_plane(image8& from, image8& to) {
    if (!from.is_valid() || !to.is_valid() || from.size() != to.size()) return;
    const std::size_t width = std::size_t(from.width());
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
        to, to.rect(),
        [&from, width](image8& t, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y) std::memcpy(&t.scanline(y)->v, &from.scanline(y)->v, width);
        },
        false);
}

// Where an image's pixels lie, null for an image without any: the record of what a mask, a search or an update was
// made from keeps these places.
template <class Image>
const void* place_of(const Image& image) {
    return image.is_valid() ? static_cast<const void*>(image.bits()) : nullptr;
}

// A checksum of rows bytes of row_bytes each, pitch bytes apart (not of their padding), striped on the image pool:
// two images of one size with equal sums are taken to hold the same pixels.
std::uint64_t rows_sum(const unsigned char* base, std::size_t pitch, std::size_t width, int rows) {
    if (!base || width == 0 || rows <= 0) return 0;
    const int stripes = 64;
    std::uint64_t sums[stripes] = {};
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
        QRect(0, 0, 1, stripes),
        [&sums, base, pitch, rows, width](QRect r) {
            // Four words at a time into four sums of their own: one chain of multiplications per word would
            // wait on each product, four keep the multiplier busy.
            const auto mix = [](std::uint64_t h, std::uint64_t word) {
                h = (h ^ word) * 0x100000001b3ULL;
                return h ^ (h >> 29);
            };
            for (int k = r.top(); k <= r.bottom(); ++k) {
                const std::uint64_t seed = 0x9e3779b97f4a7c15ULL * std::uint64_t(k + 1);
                std::uint64_t h[4] = {seed, seed + 1, seed + 2, seed + 3};
                for (int y = int(std::int64_t(rows) * k / stripes); y < int(std::int64_t(rows) * (k + 1) / stripes);
                     ++y) {
                    const unsigned char* row = base + std::size_t(y) * pitch;
                    std::size_t x = 0;
                    for (; x + 32 <= width; x += 32) {
                        std::uint64_t words[4];
                        std::memcpy(words, row + x, 32);
                        for (int lane = 0; lane < 4; ++lane) h[lane] = mix(h[lane], words[lane]);
                    }
                    for (; x + 8 <= width; x += 8) {
                        std::uint64_t word;
                        std::memcpy(&word, row + x, 8);
                        h[0] = mix(h[0], word);
                    }
                    for (; x < width; ++x) h[0] = (h[0] ^ row[x]) * 0x100000001b3ULL;
                }
                sums[k] = mix(mix(mix(h[0], h[1]), h[2]), h[3]);
            }
        },
        false);
    std::uint64_t total = 0;
    for (std::uint64_t v : sums) total = (total ^ v) * 0x9e3779b97f4a7c15ULL + 1;
    return total;
}

// The checksum of a one-channel image's pixels.
std::uint64_t pixel_sum(image8& image) {
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return 0;
    const unsigned char* first = &image.scanline(0)->v;
    const std::size_t pitch = image.height() > 1 ? std::size_t(&image.scanline(1)->v - first) : 0;
    return rows_sum(first, pitch, std::size_t(image.width()), image.height());
}

// The checksum of a photo view's pixels.
std::uint64_t pixel_sum(const kv::image_access_argb32& photo) {
    if (!photo.data || photo.width <= 0 || photo.height <= 0) return 0;
    const std::size_t pitch = (std::size_t(photo.width) + std::size_t(std::max(photo.reserved, 0))) * 4;
    return rows_sum(reinterpret_cast<const unsigned char*>(photo.data), pitch, std::size_t(photo.width) * 4,
                    photo.height);
}

}  // namespace

keying_pipeline::keying_pipeline(pipeline_host* h) : keying_engine(h) {}

void keying_pipeline::prepare_images(QSize size) {
    const int W = std::max(size.width(), 0), H = std::max(size.height(), 0);
    if (W == 0 || H == 0) return;
    if (image_output.width() != W || image_output.height() != H) {
        image_output = image_argb();
        image_output = image_argb(W, H);
        if (image_output.isNull()) return;
        // The view kernels write every pixel the update shows; the first writes are taken here.
        kv::image_threaded_process<kv::image_crossbreed, 0>(
            image_output, image_output.rect(),
            [](image_argb& out, QRect r) {
                for (int y = r.top(); y <= r.bottom(); ++y)
                    std::memset(static_cast<void*>(out.scanline(y)), 0, std::size_t(out.bytesPerLine()));
            },
            false);
    }
    fit_to(image_brush, W, H, true);
    fit_to(image_polygon_mask, W, H, true);
    fit_to(image_stain_mask, W, H, true);
    if (image_mask_optimized.width() != W || image_mask_optimized.height() != H) {
        fit_to(image_mask_optimized, W, H, false);
        image_mask_optimized.fill(kv::image_simple<1, unsigned char>::pixel_type(0));
    }
}

QRect keying_pipeline::clamp_region(QRect region, int width, int height) {
    if (region == QRect()) {
        region = QRect(QPoint(0, 0), QPoint(width - 1, height - 1));
    } else {
        // Moved to start inside the photo with its size kept, in 64 bits so that no corner overflows.
        const long long nx = std::max(region.left(), 0), ny = std::max(region.top(), 0);
        const long long w = (long long)region.right() - region.left() + 1;
        const long long h = (long long)region.bottom() - region.top() + 1;
        const long long x2 = nx + std::min(w, width - nx) - 1, y2 = ny + std::min(h, height - ny) - 1;
        auto to_int = [](long long v) { return int(std::clamp<long long>(v, -2147483647LL, 2147483647LL)); };
        region = QRect(QPoint(int(nx), int(ny)), QPoint(to_int(x2), to_int(y2)));
    }
    region = region.normalized();
    auto cx = [width](int v) { return std::clamp(v, 0, std::max(width - 1, 0)); };
    auto cy = [height](int v) { return std::clamp(v, 0, std::max(height - 1, 0)); };
    return QRect(QPoint(cx(region.left()), cy(region.top())), QPoint(cx(region.right()), cy(region.bottom())))
        .normalized();
}

void keying_pipeline::update_images_sse2(update_images_parameters& params, bool fast) {
    run_pipeline(params, fast, false);
}

void keying_pipeline::update_images_avx2(update_images_parameters& params, bool fast) {
    run_pipeline(params, fast, true);
}

void keying_pipeline::run_pipeline(update_images_parameters& params, bool fast, bool avx2) {
    // A held control's update keys and filters as a full update does: only its picture is the quick one.
    const bool quick_only = fast && quick_picture_only && !(host && host->stroke_in_progress());
    if (quick_only) fast = false;
    build_cache& cache = avx2 ? cache_avx2_ : cache_sse2_;
    const kv::keying_kernel_set& build = kernels(avx2);
    host->update_output_size_texts();
    host->sync_scene_offsets();
    const bool full_run = params.full_run;
    const int W = std::max(params.image_input.width, 0), H = std::max(params.image_input.height, 0);
    const long long photo_pixels = (long long)W * H;
    kv::profiling_timer timer(
        "update_images", true,
        std::uint64_t(4 * photo_pixels) + std::uint64_t(params.image_mask_rotated.width()) *
                                              std::uint64_t(std::max(params.image_mask_rotated.height(), 0)));

    if (!(controls.shrink_mask && params.shrink_rect.width() > 0 && params.shrink_rect.height() > 0))
        params.shrink_rect = QRectF(0, 0, W, H);
    // A fast update while a stroke or a vertex drag goes on shows the markings as they grow; what does not follow
    // the markings (the settings, the subject search) waits for the update at the release.
    const bool stroke_step = full_run && fast && host && host->stroke_in_progress();
    // An output view's update whose caller composes its picture leaves the end of that picture with it (see
    // `compose_pending_output`).
    const bool left_to_composition = full_run && params.view_mode == 4 && view_mode == 4 && defer_composition;
    // Such an update may be given up between its steps (see `go_on_between_steps`); a stroke's step is not. Given
    // up before its mask is whole, it leaves a mask that is part new.
    const bool asks_between_steps = left_to_composition && !stroke_step && go_on_between_steps;
    // A fast update of the output view while a control is dragged shows a quick picture at the views' scale.
    const bool glance = (fast || quick_only) && full_run && !stroke_step && params.view_mode == 4 && view_mode == 4 &&
                        &params.image_output == &image_output;
    const auto leave_here = [&](bool mask_whole) {
        if (!asks_between_steps) return false;
        left_between_steps_ = ask_between_steps(params, mask_whole) != between_steps::go_on;
        return left_between_steps_;
    };
    if (full_run && !stroke_step) host->save_settings();
    params.region = clamp_region(params.region, W, H);

    image_argb& output = params.image_output;
    if (output.width() != W || output.height() != H) {
        output = image_argb();
        output = image_argb(W, H);
        if (output.isNull() && photo_pixels != 0) {
            // The store has reported it; images of the wrong size must not be worked on.
            output = image_argb();
            image_output_external = image_argb();
            host->repaint_views();
            return;
        }
    }
    const int ow = output.isNull() ? 0 : output.width(), oh = output.isNull() ? 0 : output.height();
    fit_to(params.image_brush, ow, oh, true);
    // The polygons' raster went with the old image: a new photo size (a turn of the dial) rasterises them again
    // even when the list is unchanged.
    if (fit_to(params.image_polygon_mask, ow, oh, true) && &params.image_polygon_mask == &image_polygon_mask)
        forget_polygon_raster();
    fit_to(params.image_mask_optimized, ow, oh, false);
    fit_to(params.image_stain_mask, ow, oh, true);
    image8& mask = params.image_mask_optimized;
    const int M = bytes_of((long long)mask.width() * mask.height());

    std::cout << "params.image_mask_optimized.size()"
              << ": " << mask.width() << "x" << mask.height() << " "
              << "params.image_mask_rotated.size()"
              << ": " << params.image_mask_rotated.width() << "x" << params.image_mask_rotated.height() << " "
              << std::endl;
    timer.step("init");

    const QRect region = params.region;
    const int X = controls.mask_blur;
    const int S = controls.mask_enlarge + (controls.mask_blur_alt ? X : 0);
    // The filters of this run: the shrink, then one blur of X when fast or X is 1, else three of 0.4 X.
    mask_filters filters;
    filters.shrink = std::max(S, 0);
    if (X > 0) {
        if (X <= 1 || fast)
            filters.blurs = {X};
        else
            filters.blurs.assign(3, int(std::lround(float(X) * 0.4f)));
    }
    mask_inputs now;
    now.usable = full_run && !controls.cb_rotation_correction &&
                 &params.image_mask_optimized == &image_mask_optimized &&
                 &params.image_polygon_mask == &image_polygon_mask && &params.image_stain_mask == &image_stain_mask;
    now.photo = params.image_input.data;
    now.mask = place_of(mask);
    now.polygon_raster = place_of(image_polygon_mask);
    now.stain_image = place_of(image_stain_mask);
    now.size = QSize(mask.width(), mask.height());
    now.black = controls.value_black;
    now.white = controls.value_white;
    now.midrange = controls.value_midrange;
    now.key = chromakey_color;
    now.shrink = shrink_rect;
    now.offset = mask_offset;
    // A move of a stroke changes only the brush, which the mask does not read, and keeps the stains: with the
    // key's inputs as they were, the mask differs from the last one only where the stains go now and where they
    // went then. With filters on, that holds for the mask before them, which the stroke's runs keep: the filters
    // are laid again only as far as they carry that difference.
    const bool filtered_move =
        !filters.none() && mask_state_.kept && unfiltered_mask_.is_valid() && unfiltered_mask_.size() == mask.size();
    // A vertex of a polygon that moves with filters on changes the mask before them only where it changes the
    // polygon raster.
    const bool polygons_current = polygon_raster_current();
    const QRect polygons_changed = polygons_current || !filtered_move ? QRect() : polygon_raster_change();
    const bool stroke_move = full_run && fast && incremental_stroke_masks && now.usable && mask_state_.usable &&
                             !region.isEmpty() && host && host->stroke_in_progress() && now.same_key_as(mask_state_) &&
                             (polygons_current || (filtered_move && polygons_changed != QRect(0, 0, W, H))) &&
                             (filtered_move || (filters.none() && mask_state_.filters.none()));
    // A complete run whose caller vouches that nothing changed since the last complete one takes its mask.
    whole_mask whole;
    // The rotation correction's search depends on the subject box of the run before, so it is never taken over.
    whole.valid = full_run && !fast && !stroke_move && !(host && host->stroke_in_progress()) &&
                  !controls.cb_rotation_correction && &params.image_mask_optimized == &image_mask_optimized &&
                  &params.image_polygon_mask == &image_polygon_mask && &params.image_stain_mask == &image_stain_mask &&
                  &params.image_mask_rotated == &image_mask_rotated && &params.image_brush == &image_brush &&
                  region == QRect(0, 0, W, H) && mask.is_valid();
    whole.inputs = now;
    whole.rotated_mask = place_of(image_mask_rotated);
    whole.brush = place_of(image_brush);
    // The brush may be drawn on or replaced without an update: its pixels are compared, not its place.
    if (whole.valid) whole.brush_sum = search_image_sums(true).brush;
    whole.region = region;
    whole.blur = X;
    whole.enlarge = S;
    whole.blur_alt = controls.mask_blur_alt;
    whole.dust = controls.dust_remover;
    whole.hole = controls.hole_remover;
    whole.hole_is_number = controls.hole_remover_is_number;
    whole.rotation_correction = controls.cb_rotation_correction;
    whole.rotation_angle = rotation_correction_angle;
    const bool reuse_mask =
        mask_reusable && whole.valid && whole_mask_.valid && whole.same_as(whole_mask_) && polygon_raster_current();
    mask_reusable = false;
    // A run that keys the photo writes the mask and the stain image.
    if (!reuse_mask) image_sums_hold = false;
    // The input that came while the last picture was composed and shown.
    if (leave_here(true)) return;

    // The brush's checksum, read once per run when a kept result needs it.
    std::uint64_t brush_sum = 0;
    bool brush_summed = false;
    const auto brush_checksum = [&] {
        if (!brush_summed) brush_sum = pixel_sum(image_brush);
        brush_summed = true;
        return brush_sum;
    };
    const bool own_images = full_run && &params.image_mask_optimized == &image_mask_optimized &&
                            &params.image_polygon_mask == &image_polygon_mask &&
                            &params.image_stain_mask == &image_stain_mask && &params.image_brush == &image_brush;
    const bool stroking = host && host->stroke_in_progress();
    // The whole mask of the last run is taken again when the photo, the polygons, the brush and every control of
    // the mask steps are as they were, and nothing wrote the mask and stain images since. The rotation correction
    // reads the subject box of the run before, so with it the mask is made afresh.
    kept_mask mask_now;
    mask_now.valid = keep_step_results && own_images && !reuse_mask && !stroke_move && !stroking &&
                     !controls.cb_rotation_correction && region == QRect(0, 0, W, H) && mask.is_valid() &&
                     params.image_input.data && W == mask.width() && H == mask.height();
    mask_now.inputs = now;
    mask_now.brush = place_of(image_brush);
    mask_now.region = region;
    mask_now.blur = X;
    mask_now.enlarge = S;
    mask_now.blur_alt = controls.mask_blur_alt;
    mask_now.single_blur = X <= 1 || fast;
    mask_now.dust = controls.dust_remover;
    mask_now.hole = controls.hole_remover;
    mask_now.hole_is_number = controls.hole_remover_is_number;
    mask_now.avx2 = avx2;
    mask_now.stripes = kv::detail::stripe_count(0);
    bool keep_mask = false;
    if (mask_now.valid && kept_mask_.valid && mask_now.same_setup(kept_mask_) && polygon_raster_current()) {
        mask_now.photo_sum = pixel_sum(params.image_input);
        mask_now.polygon_sum = pixel_sum(image_polygon_mask);
        mask_now.brush_sum = brush_checksum();
        mask_now.mask_sum = pixel_sum(mask);
        mask_now.stain_sum = pixel_sum(image_stain_mask);
        keep_mask = mask_now.same_sums(kept_mask_);
    }

    if (reuse_mask) {
        ++reused_mask_runs;
        timer.step("mask of the last update");
    } else if (keep_mask) {
        // The steps' labels as a run that makes the mask gives them.
        ++kept_mask_runs;
        for (const char* step :
             {"update_mask", "update_polygons", "merge_polygon_mask", "remove_stains", "merge_stain_mask"})
            timer.step(step, M);
        if (S > 0) timer.step("mask_shrink", M);
        if (X > 0) timer.step("mask_blur", M);
    } else if (full_run) {
        whole_mask_.valid = false;
        kept_mask_.valid = false;
        if (controls.cb_rotation_correction) {
            rotation_correction();
            timer.step("correct_rotation", bytes_of(4 * photo_pixels));
        }
        QRect touched;
        if (stroke_move) {
            image8& keyed = filtered_move ? unfiltered_mask_ : mask;
            touched = region.united(mask_state_.stains).united(polygons_changed);
            update_mask_rect(touched, params.image_input, view_of(keyed));
            timer.step("update_mask", M);
            update_polygons();
            timer.step("update_polygons", M);
            merge_polygon_mask_rect(touched, params.image_polygon_mask, keyed);
            timer.step("merge_polygon_mask", M);
            ++(filtered_move ? filtered_mask_runs : incremental_mask_runs);
        } else {
            update_mask(region, params.image_input, view_of(params.image_mask_rotated), view_of(mask), false);
            timer.step("update_mask", M);
            update_polygons();
            timer.step("update_polygons", M);
            // The mask was recomputed whole, so the polygons go back into all of it whatever the region's width,
            // also on a photo one pixel wide or high, which the region rule of the merge would pass over.
            if (!region.isEmpty()) merge_whole_polygon_mask(params.image_polygon_mask, mask);
            timer.step("merge_polygon_mask", M);
            if (leave_here(false)) return;
        }
        // The stain search (the slow part of the mask) is not repeated while the mask it reads, the brush, the
        // sizes and the region are those of the last search and its image is as that search left it.
        kept_stains stains_now;
        stains_now.valid = keep_step_results && own_images && !stroking &&
                           (controls.dust_remover >= 1 || controls.hole_remover >= 1) &&
                           controls.hole_remover_is_number;
        stains_now.mask = place_of(image_mask_optimized);
        stains_now.brush = place_of(image_brush);
        stains_now.stain = place_of(image_stain_mask);
        stains_now.size = image_mask_optimized.size();
        stains_now.photo_size = QSize(working_photo().width(), working_photo().height());
        stains_now.region = region;
        stains_now.dust = controls.dust_remover;
        stains_now.hole = controls.hole_remover;
        stains_now.hole_is_number = controls.hole_remover_is_number;
        bool stains_summed = false;
        const auto sum_stain_inputs = [&] {
            if (stains_summed) return;
            stains_summed = true;
            stains_now.mask_sum = pixel_sum(image_mask_optimized);
            stains_now.brush_sum = brush_checksum();
        };
        bool keep_stains = false;
        if (stains_now.valid && kept_stains_.valid && stains_now.same_setup(kept_stains_)) {
            sum_stain_inputs();
            keep_stains = stains_now.mask_sum == kept_stains_.mask_sum &&
                          stains_now.brush_sum == kept_stains_.brush_sum &&
                          pixel_sum(image_stain_mask) == kept_stains_.stain_sum;
        }
        if (keep_stains) {
            ++kept_stain_searches;
        } else {
            kept_stains_.valid = false;
            if (stains_now.valid) sum_stain_inputs();
            remove_stains(region);
            if (stains_now.valid) {
                stains_now.stain_sum = pixel_sum(image_stain_mask);
                kept_stains_ = stains_now;
            }
        }
        timer.step("remove_stains", M);
        if (stroke_move && filtered_move)
            kv::merge_stain_mask(region, image_stain_mask, unfiltered_mask_);
        else
            merge_stain_mask(region);
        timer.step("merge_stain_mask", M);
        const bool kept_before = mask_state_.kept;
        const mask_filters filtered_before = mask_state_.filters;
        mask_state_ = now;
        mask_state_.stains = region;
        mask_state_.filters = filters;
        if (stroke_move && filtered_move) {
            mask_state_.kept = true;
            if (filters == filtered_before && kept_before) {
                // The mask holds these filters over the kept one but where the move changed it.
                const int reach = kv::shrink_blur_reach(filters.shrink, filters.blurs);
                kv::shrink_blur_rect_bpp1(unfiltered_mask_, mask, touched.adjusted(-reach, -reach, reach, reach),
                                          filters.shrink, filters.blurs);
                timer.step("mask_filters_rect", M);
                filters = mask_filters();
            } else {
                // Other filters over it (a fast move after the press's run): the kept mask is filtered whole.
                copy_plane(unfiltered_mask_, mask);
            }
        } else if (!filters.none() && now.usable && incremental_stroke_masks && host && host->stroke_in_progress() &&
                   &params.image_mask_optimized == &image_mask_optimized) {
            // A stroke's run keeps the mask before the filters for the moves that follow.
            if (unfiltered_mask_.size() != mask.size()) {
                unfiltered_mask_ = image8();
                unfiltered_mask_ = image8(mask.width(), mask.height());
            }
            copy_plane(mask, unfiltered_mask_);
            mask_state_.kept = true;
        } else if (filters.none() || unfiltered_mask_.size() != mask.size()) {
            unfiltered_mask_ = image8();
        }
        if (filters.shrink > 0) {
            if (leave_here(false)) return;
            mask.shrink_from_transparent(S);
            timer.step("mask_shrink", M);
        }
        if (!filters.blurs.empty()) {
            if (X <= 1 || fast) {
                if (leave_here(false)) return;
                mask.blur_box(X, true, true);
            } else {
                const int r = int(std::lround(float(X) * 0.4f));
                for (int i = 0; i < 3; ++i) {
                    if (leave_here(false)) return;
                    mask.blur_box(r, true, true);
                }
            }
            timer.step("mask_blur", M);
        }
        if (whole.valid) whole_mask_ = whole;
        if (mask_now.valid) {
            mask_now.photo_sum = pixel_sum(params.image_input);
            mask_now.polygon_sum = pixel_sum(image_polygon_mask);
            mask_now.brush_sum = brush_checksum();
            mask_now.mask_sum = pixel_sum(mask);
            mask_now.stain_sum = pixel_sum(image_stain_mask);
            kept_mask_ = mask_now;
        }
    }
    if (leave_here(true)) return;
    if (full_run && image_background.is_valid()) {
        prepare_background(cache);
        timer.step("update background");
    }
    mask_offset = QPoint(0, 0);

    auto empty_output = [&] {
        output = image_argb();
        image_output_external = image_argb();
    };
    // With the shadow off nothing needs its planes, and their memory goes back to the system; switched on again,
    // the shadow is made afresh.
    if (full_run && !(controls.artificial_shadow && controls.shadow_strength > 0) && release_shadow_planes())
        kv::give_back_kept_blocks();
    switch (params.view_mode) {
        case 0:
            if (photo_pixels == 0) {
                empty_output();
                break;
            }
            photo_view(params, build);
            host->update_external_image(image_output, image_output_external);
            break;
        case 1:
            mask_view(params, output_behind_ ? QRect(0, 0, ow, oh) : region, build);
            output_behind_ = false;
            host->update_external_image(image_output, image_output_external);
            break;
        case 3:
        case 4: {
            if (photo_pixels == 0) {
                empty_output();
                break;
            }
            const float a = float(controls.shadow_strength) / 100.0f;
            const bool shadow = controls.artificial_shadow && a > 0 && full_run;
            const float b = float(controls.shadow_blur) / 10000.0f;
            const float d = float(controls.shadow_vertical_offset) / 1000.0f;
            if (glance && show_output_preview(params, fast, shadow, a, b, d, avx2, build)) {
                previewed_ = true;
                output_behind_ = true;
                break;
            }
            const QRect whole(0, 0, ow, oh);
            // The shadow lies in the output's own alpha, so it is laid once over a fresh picture: an update of a
            // region makes the shadow of the region from the alpha around it and lays the kept amounts again around
            // it (see `finish`); without amounts kept, the whole picture is made afresh.
            const bool shadow_kept =
                shadow_plane_.is_valid() && shadow_plane_.width() == ow && shadow_plane_.height() == oh;
            const QRect drawn = (shadow && region != whole && !shadow_kept) || output_behind_ ? whole : region;
            // Row by row, so an update that may be given up is asked again half-way.
            if (asks_between_steps && drawn.height() > 1) {
                const QRect upper = drawn.adjusted(0, 0, 0, -(drawn.height() / 2));
                composite(params, upper, build);
                if (leave_here(true)) return;
                composite(params, drawn.adjusted(0, upper.height(), 0, 0), build);
            } else {
                composite(params, drawn, build);
            }
            output_behind_ = false;
            // While a stroke is drawn, views that show the picture well below its size get the region's shadow made
            // every few pixels, which costs a fraction of its blurs over the wide areas around the region; the
            // release lays the whole shadow.
            const int shadow_step =
                shadow && drawn != whole && host && host->stroke_in_progress() ? host->stroke_shadow_step() : 1;
            // The shadow, the markings and the external view's copy finish the picture.
            // A composition that lets input in asks go_on while the shadow's blurs run (see
            // `compose_pending_output`); false leaves the picture unfinished.
            auto finish = [this, params, drawn, whole, shadow, shadow_step, a, b, d, avx2,
                           &build](const std::function<bool()>& go_on) mutable {
                image_argb& out = params.image_output;
                if (shadow && drawn != whole && shadow_step >= 2) {
                    const int W = out.width(), H = out.height(), k = shadow_step;
                    // The grid's points in photo pixels: the last one of each side stands at the photo's edge.
                    std::vector<int> xs, ys;
                    const auto samples = [&](QRect area, unsigned char* to, std::size_t pitch) {
                        xs.clear();
                        ys.clear();
                        for (int i = area.left(); i <= area.right(); ++i) xs.push_back(std::min(i * k, W - 1));
                        for (int j = area.top(); j <= area.bottom(); ++j) ys.push_back(std::min(j * k, H - 1));
                        if (!composite_alpha_samples(params, xs, ys, to, pitch, build))
                            for (int j = 0; j < area.height(); ++j)
                                for (int i = 0; i < area.width(); ++i)
                                    to[std::size_t(j) * pitch + std::size_t(i)] =
                                        out.scanline(ys[std::size_t(j)])[xs[std::size_t(i)]].a;
                    };
                    kv::shadow_rect_sampled(W, H, k, samples, a, b, 0.666f * b, d, 3.5f * d, shadow_grid_,
                                            shadow_plane_, drawn);
                    ++sampled_region_shadows;
                    shadow_steps_.kept = nullptr;
                    kv::shadow_apply_rect(out.to_image_access_argb32(), shadow_plane_, drawn);
                } else if (shadow && drawn != whole) {
                    // The region's alpha may have changed (a brush cut a hole into the subject): it gets the shadow
                    // its own alpha casts, not the one the last whole update laid there, and keeps it for the
                    // updates that follow. That shadow reads the alpha around the region without the shadow laid
                    // there: it is composed afresh into the shadow's own planes, and the picture is left as it is.
                    const auto alpha = [this, &params, &out, &build](QRect area, unsigned char* to, std::size_t pitch) {
                        if (composite_alpha(params, area, to, pitch, build)) return;
                        for (int y = area.top(); y <= area.bottom(); ++y) {
                            const kv::pixel_argb* from = out.scanline(y) + area.left();
                            unsigned char* row = to + std::size_t(y - area.top()) * pitch;
                            for (int x = 0; x < area.width(); ++x) row[x] = from[x].a;
                        }
                    };
                    kv::shadow_rect(out.width(), out.height(), alpha, a, b, 0.666f * b, d, 3.5f * d, shadow_plane_,
                                    drawn);
                    const kv::image_access_argb32 view = out.to_image_access_argb32();
                    // The kept amounts are no longer those of the last whole shadow alone.
                    shadow_steps_.kept = nullptr;
                    kv::shadow_apply_rect(view, shadow_plane_, drawn);
                } else if (shadow) {
                    const kv::image_access_argb32 view = out.to_image_access_argb32();
                    const bool laid = kv::shadow_artificial_kept(avx2, view, a, b, 0.666f * b, d, 3.5f * d,
                                                                 &shadow_plane_, go_on, shadow_steps_);
                    if (!laid) return false;
                }
                marking_overlay(params, drawn, build);
                if (params.full_run) host->update_external_image(image_output, image_output_external);
                return true;
            };
            if (left_to_composition)
                finish_with_composition_ = std::move(finish);
            else
                finish({});
            break;
        }
        default:
            empty_output();
            break;
    }
    timer.step("image calculation");

    // The subject search, which the composition reads, goes with it.
    shrink_with_composition_ = left_to_composition && !stroke_step && !previewed_;
    shrink_fast_ = fast;
    if (full_run && !stroke_step && !shrink_with_composition_ && !previewed_) {
        border_shrink(fast, false);
        timer.step("border shrink");
    }
    // The output view shows the composed picture: its views are repainted when that is shown.
    if (!finish_with_composition_) host->repaint_views();
}

keying_pipeline::between_steps keying_pipeline::ask_between_steps(const update_images_parameters& params,
                                                                  bool mask_whole) {
    // The images the update works on: opening a photo or resetting the window replaces them. The window holds every
    // such change until the update has returned; the engine does not count on its host for that, and gives the update
    // up should they change all the same.
    const auto images = [this, &params] {
        return std::array<const void*, 6>{
            place_of(working_photo()),
            place_of(params.image_mask_optimized),
            place_of(params.image_brush),
            place_of(params.image_polygon_mask),
            place_of(params.image_stain_mask),
            params.image_output.isNull() ? nullptr : static_cast<const void*>(params.image_output.bits())};
    };
    const auto before = images();
    const int entries = update_entries_;
    // The updates the callback runs are not asked themselves.
    const std::function<bool()> go_on = std::move(go_on_between_steps);
    go_on_between_steps = nullptr;
    struct restore {
        keying_pipeline& p;
        const std::function<bool()>& f;
        ~restore() {
            p.go_on_between_steps = f;
            p.asking_between_steps_ = false;
        }
    } restored{*this, go_on};
    asking_between_steps_ = true;
    bool going_on = false;
    try {
        going_on = go_on();
    } catch (...) {
        // The update ends here all the same (an update inside ran out of memory).
        if (!mask_whole) forget_part_made_mask();
        throw;
    }
    if (update_entries_ != entries) return between_steps::taken_over;
    const bool same_images = images() == before && params.image_input.data == before[0];
    if (going_on && same_images) return between_steps::go_on;
    // A mask that is part new, part old, or of images replaced, is not what its inputs say.
    if (!mask_whole || !same_images) forget_part_made_mask();
    update_given_up = true;
    return between_steps::given_up;
}

std::array<const void*, 6> keying_pipeline::composition_images() {
    return {
        place_of(working_photo()),  place_of(image_mask_optimized),
        place_of(image_brush),      place_of(image_polygon_mask),
        place_of(image_stain_mask), image_output.isNull() ? nullptr : static_cast<const void*>(image_output.bits())};
}

bool keying_pipeline::whole_mask::same_as(const whole_mask& o) const {
    return inputs.same_key_as(o.inputs) && rotated_mask == o.rotated_mask && brush == o.brush && region == o.region &&
           brush_sum == o.brush_sum && blur == o.blur && enlarge == o.enlarge && dust == o.dust && hole == o.hole &&
           blur_alt == o.blur_alt && hole_is_number == o.hole_is_number &&
           rotation_correction == o.rotation_correction && rotation_angle == o.rotation_angle;
}

void keying_pipeline::forget_mask_inputs() {
    mask_state_.usable = false;
    whole_mask_.valid = false;
    last_search_.valid = false;
    kept_mask_.valid = false;
    kept_stains_.valid = false;
}

void keying_pipeline::forget_kept_results() {
    forget_mask_inputs();
    sums_.valid = false;
    mask_state_ = mask_inputs();
    unfiltered_mask_ = image8();
    release_shadow_planes();
    preview_samples_ = image_argb();
    drag_preview = output_preview();
}

bool keying_pipeline::release_shadow_planes() {
    const bool held = shadow_plane_.is_valid() || shadow_grid_.is_valid() || shadow_steps_.mask.is_valid() ||
                      shadow_steps_.blurred.is_valid();
    shadow_plane_ = image8();
    shadow_grid_ = image8();
    shadow_steps_ = kv::shadow_steps();
    return held;
}

std::size_t keying_pipeline::kept_bytes() const {
    const auto bytes = [](const image_argb& i) { return i.isNull() ? std::size_t(0) : std::size_t(i.sizeInBytes()); };
    const auto plane = [](const image8& i) { return i.is_valid() ? i.byte_size() : std::size_t(0); };
    return plane(unfiltered_mask_) + plane(shadow_plane_) + plane(shadow_grid_) + plane(shadow_steps_.mask) +
           plane(shadow_steps_.blurred) + bytes(preview_samples_) + bytes(drag_preview.picture);
}

void keying_pipeline::forget_part_made_mask() {
    // The stain image is whole whenever an update stops: its search is checked by its checksums.
    const kept_stains stains = kept_stains_;
    forget_mask_inputs();
    kept_stains_ = stains;
}

bool keying_pipeline::kept_stains::same_setup(const kept_stains& o) const {
    return mask == o.mask && brush == o.brush && stain == o.stain && size == o.size && photo_size == o.photo_size &&
           region == o.region && dust == o.dust && hole == o.hole && hole_is_number == o.hole_is_number;
}

bool keying_pipeline::kept_mask::same_setup(const kept_mask& o) const {
    return inputs.same_key_as(o.inputs) && brush == o.brush && region == o.region && blur == o.blur &&
           enlarge == o.enlarge && dust == o.dust && hole == o.hole && stripes == o.stripes && blur_alt == o.blur_alt &&
           single_blur == o.single_blur && hole_is_number == o.hole_is_number && avx2 == o.avx2;
}

bool keying_pipeline::kept_mask::same_sums(const kept_mask& o) const {
    return photo_sum == o.photo_sum && polygon_sum == o.polygon_sum && brush_sum == o.brush_sum &&
           mask_sum == o.mask_sum && stain_sum == o.stain_sum;
}

bool keying_pipeline::subject_search::same_as(const subject_search& o) const {
    return mask == o.mask && brush == o.brush && stain == o.stain && size == o.size && shrink == o.shrink &&
           offset == o.offset && box == o.box && extremes == o.extremes;
}

bool keying_pipeline::mask_inputs::same_key_as(const mask_inputs& o) const {
    return photo == o.photo && mask == o.mask && polygon_raster == o.polygon_raster && stain_image == o.stain_image &&
           size == o.size && black == o.black && white == o.white && midrange == o.midrange && key == o.key &&
           shrink == o.shrink && offset == o.offset;
}

void keying_pipeline::prepare_background(build_cache& cache) {
    const int v = controls.background_blur;
    const int stripes = kv::detail::stripe_count(0);
    if (v != cache.background_blur || stripes != cache.stripes || background_dirty) {
        image_background_work = image_background;
        image_background_work.apply_icc_profile(image_background.get_icc_profile_transform());
        for (int i = 0; i < 5; ++i) image_background_work.blur_box(v, true, true);
        image_background_blurred = image_argb(image_background_work);
        host->update_external_image(image_background_blurred, image_background_external);
    }
    background_dirty = false;
    cache.background_blur = v;
    cache.stripes = stripes;
}

// ---------------------------------------------------------------------------------------------------------------
// Update entry

void keying_pipeline::aspect_fit(update_images_parameters& params) {
    const double a = controls.aspect_ratio_numerator, b = controls.aspect_ratio_denominator;
    if (!(a > 0 && b > 0)) return;
    const double Wp = working_photo().width(), Hp = working_photo().height();
    const double Wi = params.image_input.width;
    QRectF& R = params.shrink_rect;
    QRectF& M = shrink_rect;
    if (R.y() + R.height() >= Hp) R.setHeight(Hp - 1 - R.y());
    if (M.y() < 0) {
        M.setHeight(M.height() + M.y());
        M.moveTop(0);
    }
    M.setWidth(M.height() * a / b);
    R.setWidth(a * R.height() / b);
    // Past the right edge: moved back left with its size kept; the left clip and the width cap follow.
    if (M.x() + M.width() > Wp) M.moveLeft(Wp - M.width());
    if (R.x() + R.width() > Wi) R.moveLeft(Wi - R.width());
    for (QRectF* r : {&M, &R}) {
        if (r->x() < 0) {
            r->setWidth(r->width() + r->x());
            r->moveLeft(0);
        }
    }
    if (M.width() > Wp) {
        M.setWidth(Wp);
        M.setHeight(double(float(Wp) * float(b) / float(a)));
    }
}

void keying_pipeline::update_images(std::unique_ptr<update_images_parameters> params, bool fast) {
    // The caller's word holds for this update alone, also when it ends early.
    const bool reusable = mask_reusable;
    mask_reusable = false;
    ++update_entries_;
    update_given_up = false;
    if (updates_suspended && !params) return;
    // An update that finds the last one's picture unfinished finishes it first: it may work on the same images.
    if (composition_pending) compose_pending_output();
    // What an update that failed part-way left for its composition is not this one's.
    drop_pending_composition();
    const bool own_record = !params;
    if (own_record) {
        host->read_controls(controls);
        controls.clamp_to_limits();
        params = standard_parameters();
    }
    if (view_mode == 4) params->highlight_markings = false;
    if (image_output_composed.isNull()) image_output_composed = image_argb(100, 100, true);
    // A record of its own images (full_run false) keys its own photo: it runs without a working photo and
    // leaves the window's Shrink Mask rectangle alone.
    const bool full_run = params->full_run;
    if (full_run ? !image_input.is_valid() : !params->image_input.data) {
        params->image_output = image_argb();
        return;
    }
    if (full_run && controls.shrink_mask && controls.cb_aspect_ratio) aspect_fit(*params);
    if (full_run && !controls.shrink_mask)
        shrink_rect = QRectF(0, 0, working_photo().width(), working_photo().height());

    mask_reusable = reusable;
    left_between_steps_ = false;
    previewed_ = false;
    if (kv::cpu_features::instance().avx2)
        update_images_avx2(*params, fast);
    else
        update_images_sse2(*params, fast);
    // Given up or taken over between its steps: the pictures are left to the next update, or were made by the one
    // that took over.
    if (left_between_steps_) {
        left_between_steps_ = false;
        return;
    }

    // A quick picture is shown already; the output and the thumbnail wait for the update that follows the drag.
    const bool previewed = previewed_;
    previewed_ = false;
    if (full_run) composition_pending = view_mode == 4 && defer_composition && !previewed;
    thumbnail_with_composition_ = own_record && composition_pending;
    if (view_mode == 4 && full_run && !composition_pending && !previewed)
        compose_pending_output();
    else
        host->repaint_external_view();
    if (own_record && !thumbnail_with_composition_ && !previewed) host->refresh_thumbnail(image_output);
}

bool keying_pipeline::compose_pending_output(const std::function<bool()>& go_on) {
    // What the rest of the picture is made of. What go_on runs may open another photo or reset the window, which
    // gives these back: the picture is then no longer this one's to finish, whatever go_on says. An update that ran
    // inside made its own picture of what it found, and the rest works on that.
    std::array<const void*, 6> images = composition_images();
    int entries_seen = update_entries_;
    const auto going_on = [this, &go_on, &images, &entries_seen] {
        const bool asked_on = go_on();
        const std::array<const void*, 6> now = composition_images();
        if (update_entries_ != entries_seen) {
            entries_seen = update_entries_;
            images = now;
        }
        return asked_on && now == images;
    };
    // Before each step the caller may give the rest up: it is left to the next update. The picture counts as
    // pending until it is composed, so an update the caller runs meanwhile finishes it first.
    const auto given_up = [this, &go_on, &going_on] {
        if (!go_on || going_on()) return false;
        drop_pending_composition();
        return true;
    };
    if (given_up()) return false;
    if (finish_with_composition_) {
        const finishing finish = std::move(finish_with_composition_);
        finish_with_composition_ = nullptr;
        // The shadow's blurs run on workers meanwhile: the caller is asked as they go. An update run inside its
        // answer (a save flushes one) makes the picture itself.
        const int entries = update_entries_;
        bool taken_over = false;
        std::function<bool()> asked;
        if (go_on)
            asked = [&] {
                const bool asked_on = going_on();
                taken_over = update_entries_ != entries;
                return asked_on && !taken_over;
            };
        const bool finished = finish(asked);
        if (taken_over) return true;
        if (!finished) {
            ++stopped_shadows;
            drop_pending_composition();
            return false;
        }
        if (given_up()) return false;
    }
    if (shrink_with_composition_) {
        shrink_with_composition_ = false;
        border_shrink(shrink_fast_, false);
        if (given_up()) return false;
    }
    composition_pending = false;
    host->compose_output(image_output, image_output_composed);
    forget_output_preview();
    const int w = image_output_composed.isNull() ? 0 : image_output_composed.width();
    const int h = image_output_composed.isNull() ? 0 : image_output_composed.height();
    host->set_scene_rect(QRectF(0, 0, w, h));
    host->show_composed(QSize(w, h));
    ++pictures_shown;
    host->repaint_external_view();
    if (thumbnail_with_composition_) {
        thumbnail_with_composition_ = false;
        host->refresh_thumbnail(image_output);
    }
    return true;
}

bool keying_pipeline::show_output_preview(update_images_parameters& params, bool fast, bool shadow, float strength,
                                          float blur, float offset, bool avx2, const kv::keying_kernel_set& build) {
    const int fw = params.image_output.width(), fh = params.image_output.height();
    pipeline_host::output_preview_plan plan;
    if (fw <= 0 || fh <= 0 || !host->plan_output_preview(fw, fh, plan)) return false;
    // Keep Subject frames the subject the search finds.
    border_shrink(fast, false);
    if (!host->plan_output_preview(fw, fh, plan) || plan.step < 2) return false;
    const int nx = plan.area.width() / plan.step, ny = plan.area.height() / plan.step;
    if (nx <= 0 || ny <= 0) return false;
    // The samples on the picture's grid beyond the area, before and after it, that still show the foreground:
    // the shadow falls from all of it, as it does over the whole output.
    const auto beyond = [&plan](double origin, double scale, int first, int count, int size, int& before, int& after) {
        before = after = 0;
        if (!(scale > 0)) return;
        const double lo = -origin / scale, hi = (double(size) - origin) / scale;
        const double last = double(first) + double(count - 1) * plan.step;
        before = int(std::clamp(std::ceil((double(first) - lo) / plan.step), 0.0, 1e6));
        after = int(std::clamp(std::ceil((hi - 1.0 - last) / plan.step), 0.0, 1e6));
    };
    int left = 0, right = 0, top = 0, bottom = 0;
    if (shadow) {
        beyond(plan.source_origin.x(), plan.source_scale.x(), plan.area.x(), nx, fw, left, right);
        beyond(plan.source_origin.y(), plan.source_scale.y(), plan.area.y(), ny, fh, top, bottom);
        // A photo enlarged far beyond the view would ask for more samples than it has pixels at the view's step:
        // its shadow is then laid over the samples in view alone.
        const long long all = (long long)(left + nx + right) * (long long)(top + ny + bottom);
        if (all > (long long)nx * ny + 2LL * fw * fh / ((long long)plan.step * plan.step))
            left = right = top = bottom = 0;
    }
    const int NX = left + nx + right, NY = top + ny + bottom;
    if (preview_samples_.isNull() || preview_samples_.width() != NX || preview_samples_.height() != NY) {
        preview_samples_ = image_argb();
        preview_samples_ = image_argb(NX, NY);
        if (preview_samples_.isNull()) return false;
    }
    // The foreground pixels the samples show, rounded down from the plan's mapping.
    const auto coordinates = [&plan](int count, int first, double origin, double scale) {
        std::vector<int> c(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double at = std::floor(origin + double(first + i * plan.step) * scale);
            c[std::size_t(i)] = int(std::clamp(at, -1.0, double(std::numeric_limits<int>::max())));
        }
        return c;
    };
    const std::vector<int> xs =
        coordinates(NX, plan.area.x() - left * plan.step, plan.source_origin.x(), plan.source_scale.x());
    const std::vector<int> ys =
        coordinates(NY, plan.area.y() - top * plan.step, plan.source_origin.y(), plan.source_scale.y());
    composite_samples(params, xs, ys, preview_samples_, build);
    image_argb shown_samples = preview_samples_;
    if (shadow) {
        // The shadow's sizes are fractions of the output's longer side: a sample stands for step × scale pixels
        // of the output.
        const double spacing = double(plan.step) * std::max(plan.source_scale.x(), plan.source_scale.y());
        const float k = float(double(std::max(fw, fh)) / (spacing * double(std::max(NX, NY))));
        const kv::image_access_argb32 view = preview_samples_.to_image_access_argb32();
        const float sb = blur * k, sd = offset * k;
        if (avx2)
            kv::shadow_artificial_avx2(view, strength, sb, 0.666f * sb, sd, 3.5f * sd);
        else
            kv::shadow_artificial_sse2(view, strength, sb, 0.666f * sb, sd, 3.5f * sd);
        if (NX != nx || NY != ny)
            shown_samples = image_argb(preview_samples_, left, top, nx, ny, kv::pixel_argb::from_value(0));
    }
    host->compose_output_preview(shown_samples, plan, fw, fh, drag_preview.picture);
    if (drag_preview.picture.isNull()) return false;
    drag_preview.shown = true;
    drag_preview.area = plan.area;
    drag_preview.step = plan.step;
    drag_preview.composed = plan.composed;
    host->set_scene_rect(QRectF(0, 0, plan.composed.width(), plan.composed.height()));
    host->show_composed(plan.composed);
    ++pictures_shown;
    ++previews_shown;
    return true;
}

std::uint64_t keying_pipeline::rows_checksum(const unsigned char* base, std::size_t pitch, std::size_t row_bytes,
                                             int rows) {
    return rows_sum(base, pitch, row_bytes, rows);
}

QString keying_pipeline::thumbnail_key(const QString& photo_path) {
    const int dot = photo_path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? photo_path : photo_path.left(dot);
}

QSize keying_pipeline::thumbnail_size(QSize output) {
    if (output.height() <= 0 || output.width() <= 0) return QSize(75, 50);
    const double ratio = double(output.width()) / double(output.height());
    if (ratio > 1.5) return QSize(75, int(75 / ratio));
    return QSize(int(ratio * 50), 50);
}

// ---------------------------------------------------------------------------------------------------------------
// Stain removal

void keying_pipeline::remove_stains(QRect region) {
    // While a stroke is drawn the previous stains stay and are merged again.
    if (host && host->stroke_in_progress()) return;
    kv::stain_sizes sizes;
    sizes.dust = controls.dust_remover;
    sizes.hole = controls.hole_remover;
    sizes.hole_is_number = controls.hole_remover_is_number;
    kv::compute_stain_mask(image_stain_mask, image_mask_optimized, image_brush,
                           QSize(working_photo().width(), working_photo().height()), region, sizes);
}

void keying_pipeline::merge_stain_mask(QRect region) {
    kv::merge_stain_mask(region, image_stain_mask, image_mask_optimized);
}

// ---------------------------------------------------------------------------------------------------------------
// Rotation correction

void keying_pipeline::rotation_correction() {
    const int W = image_input.width(), H = image_input.height();
    image8 t(W, H, true);
    subject_bounding_box = kv::clamp_subject_box(subject_bounding_box, W, H);
    if (W > 0 && H > 0 && t.is_valid()) {
        update_mask(QRect(0, 0, W, H), image_input.to_image_access_argb32(), view_of(image_mask_rotated), view_of(t),
                    false);
        merge_polygon_mask(subject_bounding_box, image_polygon_mask, t);
    }
    const kv::subject_midpoints samples = kv::sample_subject_midpoints(t, subject_bounding_box);
    if (samples.x.empty()) return;
    // One sampled row gives no slope: the angle stays as it was.
    if (const std::optional<float> angle = kv::lean_angle(samples)) rotation_correction_angle = *angle;
    std::cout << "rotation_correction"
              << ": " << double(rotation_correction_angle) << " " << std::endl;
}

void keying_pipeline::update_rotated_mask() {
    image8 mask(static_cast<const kv::image_freeimage&>(image_mask_input));
    mask.tags = image_mask_input.tags;
    mask.is_jpeg = image_mask_input.is_jpeg;
    mask.is_tiff = image_mask_input.is_tiff;
    mask.is_raw = image_mask_input.is_raw;
    image_mask_rotated = std::move(mask);
    // The dial's thousandths become single precision before the correction is added, as the photo's own
    // rotation computes them, so that mask and photo turn by the same angle.
    const float angle = kv::finite_angle(float(double(controls.dial_rotation) / 1000.0) + rotation_correction_angle);
    if (angle != 0.0f) image_mask_rotated = image_mask_rotated.rotated(angle, controls.cb_rotation_bilinear);
}

// ---------------------------------------------------------------------------------------------------------------
// Shrink Mask rectangle and subject border

void keying_pipeline::mask_shrink() {
    shrink_rect_placed = 0;
    kv::profiling_timer timer("mask_shrink");
    shrink_rect = kv::default_shrink_rect(working_photo().width(), working_photo().height());
}

void keying_pipeline::border_shrink(bool fast, bool force) {
    const QSize size = image_brush.size();
    auto usable = [&size](const image8& image) {
        return image.is_valid() && image.size() == size && size.width() > 2 && size.height() > 2;
    };
    if (!usable(image_brush) || !usable(image_stain_mask) || !usable(image_mask_optimized)) return;
    // A search the gate turns away costs nothing: the sums below read three photo-sized images.
    if (!border_gate.would_admit(fast, force)) return;
    // A full search over the very images, rectangle and shift of the last one would find what it found (a save
    // searches before and after keying, right after the views' update searched).
    subject_search now;
    if (!fast) {
        const image_sums& sums = search_image_sums();
        now.valid = true;
        now.mask = sums.mask;
        now.brush = sums.brush;
        now.stain = sums.stain;
        now.size = size;
        now.shrink = shrink_rect;
        now.offset = mask_offset;
        now.box = subject_bounding_box;
        now.extremes = subject_extreme_points;
        if (last_search_.valid && now.same_as(last_search_)) {
            ++repeated_searches_skipped;
            return;
        }
    }
    last_search_.valid = false;
    if (!border_gate.admit(fast, force)) return;
    kv::subject_search_gate::running_guard running(border_gate);
    kv::profiling_timer timer("border_shrink");
    const auto extremes_before = subject_extreme_points;
    const QRect box_before = subject_bounding_box;
    subject_extreme_points.fill(QPoint(-1, -1));
    if (fast) {
        if (shrink_rect.x() + shrink_rect.width() > image_brush.width())
            shrink_rect.setWidth(image_brush.width() - shrink_rect.x());
        if (shrink_rect.y() + shrink_rect.height() > image_brush.height())
            shrink_rect.setHeight(image_brush.height() - shrink_rect.y());
    }
    const kv::subject_border found =
        kv::search_subject(image_mask_optimized, image_brush, image_stain_mask, shrink_rect, mask_offset, fast);
    subject_extreme_points = found.extremes;
    if (found.found) subject_bounding_box = found.box;
    if (now.valid) {
        last_search_ = now;
        last_search_.box = subject_bounding_box;
        last_search_.extremes = subject_extreme_points;
    }
    border_gate.finished();
    if (fast) host->defer(200, [this] { border_shrink_later(); });
    // The views draw the extremes and the box: a search that found them where they were leaves the views as
    // they are.
    if (subject_extreme_points != extremes_before || subject_bounding_box != box_before) host->repaint_views();
}

void keying_pipeline::border_shrink_later() { border_shrink(false, false); }

const keying_pipeline::image_sums& keying_pipeline::search_image_sums(bool brush_only) {
    image_sums now;
    now.valid = true;
    now.mask_bits = place_of(image_mask_optimized);
    now.brush_bits = place_of(image_brush);
    now.stain_bits = place_of(image_stain_mask);
    now.size = image_brush.size();
    const bool held = image_sums_hold && sums_.valid && sums_.mask_bits == now.mask_bits &&
                      sums_.brush_bits == now.brush_bits && sums_.stain_bits == now.stain_bits &&
                      sums_.size == now.size && image_mask_optimized.size() == now.size &&
                      image_stain_mask.size() == now.size;
    if (held) return sums_;
    ++image_sums_read;
    now.brush = pixel_sum(image_brush);
    if (brush_only) {
        // A brush read alone leaves no checksums of all three to take.
        now.valid = false;
    } else {
        now.mask = pixel_sum(image_mask_optimized);
        now.stain = pixel_sum(image_stain_mask);
    }
    sums_ = now;
    return sums_;
}
