#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <kv/image/filter/filter.h>

#include "keying_engine.h"
#include "pipeline_host.h"
#include "subject_border.h"

/// The keying engine with its whole update: the entry `update_images`, the pipeline sequence in its SSE2 and
/// AVX2 builds, and the steps around the mask that need the engine's state (stain removal, rotation
/// correction, Shrink Mask rectangle and subject border). The main window derives from it, so the members keep
/// their names there (`MainWindow::update_images`, `MainWindow::border_shrink`, ...).
///
/// Threads: GUI thread only; the per-pixel steps run striped on the image pool (the stain searches on two
/// threads of their own) while the GUI thread waits. An update without a record of its own first reads the
/// control values into `controls` through the host; one given a record works on `controls` as they are.
class keying_pipeline : public keying_engine {
public:
    /// host must outlive the pipeline and drop deferred tasks when the pipeline is destroyed.
    explicit keying_pipeline(pipeline_host* host);

    // ---- Update entry and sequence ----

    /// Recomputes the mask and the image of the view mode and refreshes what depends on them. params empty:
    /// nothing happens while `updates_suspended`; otherwise the host fills `controls` (clamped into the
    /// filters' limits) and the update works on the standard record. fast asks for the single mask blur
    /// and the coarse subject search. Chooses the AVX2 build when the processor runs it. Throws
    /// std::bad_alloc when a one-channel image cannot be allocated (the steps after it do not run), and the
    /// toolkit assertion's text when the working photo has not 4 bytes per pixel.
    void update_images(std::unique_ptr<update_images_parameters> params = nullptr, bool fast = false);
    /// The pipeline sequence of one build on params: resizes the record's images to its photo, recomputes
    /// the mask with its corrections, shrink and blur (full runs only), the background and the desaturation
    /// table when they are stale, the view-mode image over the record's region, the shadow and the subject
    /// border, timing every step ("update_images" report on standard output). Rewrites the record's region
    /// (clamped into the photo) and Shrink Mask rectangle. Throws as `update_images`.
    void update_images_sse2(update_images_parameters& params, bool fast);
    void update_images_avx2(update_images_parameters& params, bool fast);

    /// Makes the images that updates of a working photo of that size work on, as the first update would: the
    /// output, the mask, and the brush, polygon and stain images at "no change"; and writes every page of them
    /// once, striped on the image pools, so that the first update after a photo is opened does not pay for
    /// fresh memory. Images that already have the size are kept as they are. Meant to run while the photo
    /// loads, on a thread of its own, as long as nothing else uses these images or the 8-bit and ARGB image
    /// pools meanwhile; the out-of-memory report of the output image runs on that thread. Throws
    /// std::bad_alloc.
    void prepare_images(QSize size);

    /// The update region rule: the null rectangle becomes the whole photo, any other is moved to start inside
    /// the photo with its size kept, then both are normalised and clamped into 0 .. width - 1 and
    /// 0 .. height - 1. Any thread.
    static QRect clamp_region(QRect region, int width, int height);

    // ---- Stain removal ----

    /// Recomputes `image_stain_mask` from the mask and the brush image with the dust and hole sizes of
    /// `controls`; nothing while the host reports a stroke in progress (the previous stains apply again).
    void remove_stains(QRect region);
    /// Applies `image_stain_mask` to `image_mask_optimized` over region.
    void merge_stain_mask(QRect region);

    // ---- Rotation correction ----

    /// Estimates the lean of the subject of the unrotated photo within `subject_bounding_box` (which it clamps
    /// into the photo) into `rotation_correction_angle` and prints it; keeps the angle when fewer than two
    /// sampled rows hold the subject. Rotates nothing. Throws std::bad_alloc.
    void rotation_correction();
    /// Rebuilds `image_mask_rotated` from `image_mask_input`: converted to 8 bits with its tags and file-kind
    /// flags, then turned by the dial's angle plus `rotation_correction_angle` (degrees; bilinear when
    /// "Interpolated pixels" is checked) unless that sum is 0 or not finite. Empty when no mask is loaded.
    /// Throws std::bad_alloc and the conversion's assertion text for masks of 16 bits a channel or more.
    void update_rotated_mask();

    // ---- Shrink Mask rectangle and subject border ----

    /// Puts `shrink_rect` at its default place within the working photo and clears `shrink_rect_placed`.
    void mask_shrink();
    /// Searches the subject's bounding box and extreme points (coarse when fast, then a full search 200 ms
    /// later through the host). A search that is neither fast nor forced is dropped within 0.1 s of the last
    /// one; none runs while one is running or when brush, stain and mask images are not of one size larger
    /// than 2 × 2. Rethrows what a stripe throws.
    void border_shrink(bool fast, bool force);
    /// The deferred full search: `border_shrink(false, false)`, then a repaint.
    void border_shrink_later();

    // ---- Helpers for the window's thumbnail ----

    /// Key of a photo's thumbnail: its path up to its last ".", the whole path without one.
    static QString thumbnail_key(const QString& photo_path);
    /// A checksum of rows rows of row_bytes bytes each, pitch bytes apart (their padding not read), striped on the
    /// image pool: two images of one size with equal sums are taken to hold the same pixels.
    static std::uint64_t rows_checksum(const unsigned char* base, std::size_t pitch, std::size_t row_bytes, int rows);
    /// Thumbnail size of an output: 75 × trunc(75 / ratio) for ratio = width / height above 1.5, else
    /// trunc(ratio × 50) × 50.
    static QSize thumbnail_size(QSize output);

    // ---- State ----

    /// Set while the window steps to another photo; updates without a record of their own are skipped.
    bool updates_suspended = false;
    /// Inclusive box of the subject from the last search that found one; null until then.
    QRect subject_bounding_box;
    /// Left-most, right-most, top-most and bottom-most subject pixels of the last search.
    std::array<QPoint, 4> subject_extreme_points{};
    /// Degrees the working photo is turned besides the rotation dial; always finite.
    float rotation_correction_angle = 0.0f;
    /// When subject searches may run.
    kv::subject_search_gate border_gate;
    /// Whether a stroke move recomputes the mask only where it changes (see `run_pipeline`); off, every move
    /// recomputes it whole. For tests and benchmarks.
    bool incremental_stroke_masks = true;
    /// Updates whose mask, without filters, was recomputed only where it changed, since construction.
    int incremental_mask_runs = 0;
    /// Updates whose mask, with Mask blur or a shrink on, was recomputed and filtered only where it changed, since
    /// construction.
    int filtered_mask_runs = 0;
    /// Set by a caller who knows that no update ran since the last one and that the photo's pixels are those it
    /// keyed, so that the next full run may take the mask, the stains and the mask filters' result of the last one
    /// as they are, as a save does after the update that keyed the photo for the views. The run still checks that
    /// the last one was a complete full run over the window's own images with the same photo, images, brush
    /// contents, polygons, key values, mask controls, Shrink Mask rectangle and shift; otherwise it recomputes
    /// them. Cleared by every update.
    bool mask_reusable = false;
    /// Full runs that took the last mask as it was, since construction.
    int reused_mask_runs = 0;
    /// Whether a full run takes a step's result of the last run again when what the step reads is unchanged: the
    /// whole mask (keyed, marked, stains removed, shrunk, blurred) and the stain search. The photo, brush,
    /// polygon, mask and stain images are compared by checksums of their pixels, the controls and the images'
    /// places and sizes as they are; the output is the same as that of a run that recomputes them. Off, every full
    /// run recomputes them. For tests and benchmarks.
    bool keep_step_results = true;
    /// Full runs that took the whole mask kept from the last one, since construction (without a caller's word;
    /// those count in `reused_mask_runs`).
    int kept_mask_runs = 0;
    /// Full runs that took the stain image of the last stain search instead of searching again, since construction.
    int kept_stain_searches = 0;
    /// Times a full subject search or a full run's mask check read the checksums of the mask, brush and stain
    /// images off their pixels, since construction.
    int image_sums_read = 0;
    /// Set by a caller who knows that none of the mask, brush and stain images was written since those checksums
    /// were last read, so that the checks take them as read instead of reading the images again, as a save does
    /// between its two subject searches around an update that takes the views' mask. The checks still compare the
    /// images' places and size with those read; an update that keys the photo anew clears it, and so does the
    /// caller when it is done.
    bool image_sums_hold = false;
    /// Set by a caller who composes the output view's picture itself: a full update in the output view then
    /// leaves its composition to `compose_pending_output` and sets `composition_pending` instead.
    bool defer_composition = false;
    /// Whether the output view's picture waits for the composition of the last update's output.
    bool composition_pending = false;
    /// Set by a caller who composes the output view's picture itself and lets input in while the next one is
    /// made: such an update asks it between its steps (its mask, the mask's blur passes, the picture), before
    /// the step is run. Meanwhile the view still shows the last composed picture. false gives the update up
    /// there (`update_given_up`): it leaves the picture unfinished, and a mask left unfinished too forgets what
    /// it was made from, so that the next update makes both afresh. An update that the callback runs itself (a save
    /// flushes one) takes over from the update that asked: that one returns at once, as finished, and
    /// leaves the pictures to the one that ran. So does an update whose photo or images were replaced
    /// meanwhile, as given up. Not asked by the updates that run inside the callback.
    std::function<bool()> go_on_between_steps;
    /// Whether the last update was given up between its steps (see `go_on_between_steps`).
    bool update_given_up = false;
    /// Whether an update waits for `go_on_between_steps`: its mask and picture are part made meanwhile.
    bool between_steps_now() const { return asking_between_steps_; }
    /// Output pictures whose shadow the composition's go_on stopped while it was made, since construction.
    int stopped_shadows = 0;
    /// Output pictures composed and shown in the output view, since construction.
    int pictures_shown = 0;
    /// The quick picture a fast update of the output view shows while a control is dragged: the composed picture
    /// sampled every step-th pixel over area (see `pipeline_host::output_preview_plan`), shown enlarged by step
    /// until the next composed picture.
    struct output_preview {
        bool shown = false;
        image_argb picture;
        QRect area;
        int step = 1;
        QSize composed;
    };
    output_preview drag_preview;
    /// Quick pictures shown during drags, since construction (they count in `pictures_shown` too).
    int previews_shown = 0;
    /// Region updates of a stroke whose shadow was made every few pixels (`pipeline_host::stroke_shadow_step`), since
    /// construction.
    int sampled_region_shadows = 0;
    /// Set by a caller whose fast update of the output view stands for a control held by the hand: the update makes
    /// its mask and every step as a full update does, and only its picture is the quick one (when the views'
    /// scale allows one; otherwise the whole update runs as a full one). The caller owes a full update at the
    /// release, which composes the whole picture.
    bool quick_picture_only = false;
    /// The view shows the composed picture again.
    void forget_output_preview() { drag_preview.shown = false; }
    /// Finishes the last update's output (shadow, markings, subject search), composes it into the output view's
    /// picture and shows it (the last part of a full update in the output view); clears `composition_pending`.
    /// Before each of these steps go_on, when given, is asked whether to go on: false leaves the rest to the next
    /// update (as `drop_pending_composition`), and the function returns false. It is asked while the shadow's blurs
    /// run too, whose workers hold no image of the pipeline: what go_on runs may open another photo or reset the
    /// window (`forget_kept_results`). An answer after which the photo or an image the picture is made of has been
    /// replaced counts as false.
    bool compose_pending_output(const std::function<bool()>& go_on = {});
    /// Leaves the pending composition (and the subject search that went with it) to the next update.
    void drop_pending_composition() {
        composition_pending = false;
        finish_with_composition_ = nullptr;
        shrink_with_composition_ = false;
        thumbnail_with_composition_ = false;
    }

    /// Full subject searches left out because the last one had searched the same pixels, rectangle and shift and
    /// its results still stand, since construction.
    int repeated_searches_skipped = 0;
    /// Forgets what the last mask was made from: the photo's contents change in place or are replaced (a new
    /// photo may be given the memory of the last), so no later run may take the mask as it is.
    void forget_mask_inputs();
    /// Forgets every result of the photo kept between updates and gives their memory back: what `forget_mask_inputs`
    /// forgets, the mask before its filters, the shadow's planes, blur steps and the picture kept round a region, and
    /// the quick-picture buffers. The next update makes them afresh, as the first update of a new pipeline does; its
    /// output is the same either way. The prepared background, which does not depend on the photo, stays
    /// (`background_dirty` makes it afresh). For Reset and a photo of another size.
    void forget_kept_results();
    /// Bytes held by the planes and buffers that `forget_kept_results` gives back.
    std::size_t kept_bytes() const;

private:
    /// What the last full run left to `compose_pending_output`: the end of its picture (shadow, markings, the
    /// external view's copy), its subject search with its fast flag, and the strip's thumbnail. The end is given
    /// the composition's go_on and says false when that stopped it.
    using finishing = std::function<bool(const std::function<bool()>& go_on)>;
    finishing finish_with_composition_;
    /// Where the working photo, the mask, brush, polygon and stain images and the output have their pixels: what the
    /// composition finishes the picture on.
    std::array<const void*, 6> composition_images();
    bool shrink_with_composition_ = false;
    bool shrink_fast_ = false;
    bool thumbnail_with_composition_ = false;

    /// What a build prepared last: the background blur value and the image pool's stripe count (the blur rounds by
    /// its stripes).
    struct build_cache {
        int background_blur = -1;
        int stripes = 0;
    };
    void run_pipeline(update_images_parameters& params, bool fast, bool avx2);
    /// The quick picture of a fast update in the output view, made from samples of what the picture shows at the
    /// views' scale, then shown; false when the host gives no plan for one (nothing was made). The subject
    /// search runs first, as the picture's frame follows it. The shadow's values are those of the update.
    bool show_output_preview(update_images_parameters& params, bool fast, bool shadow, float strength, float blur,
                             float offset, bool avx2, const kv::keying_kernel_set& build);
    /// The foreground samples of the last quick picture (reused while the size holds).
    image_argb preview_samples_;
    /// The update running showed a quick picture: the output it leaves is not whole.
    bool previewed_ = false;
    /// The output holds an older picture than the views showed: the next composite makes it whole.
    bool output_behind_ = false;
    /// What an update found when it asked `go_on_between_steps` (see there).
    enum class between_steps { go_on, given_up, taken_over };
    between_steps ask_between_steps(const update_images_parameters& params, bool mask_whole);
    /// Whether the update running was given up or taken over between its steps; it returns at once.
    bool left_between_steps_ = false;
    bool asking_between_steps_ = false;
    /// `update_images` calls since construction, to tell an update that ran inside another's callback.
    int update_entries_ = 0;
    void prepare_background(build_cache& cache);
    void aspect_fit(update_images_parameters& params);

    build_cache cache_sse2_;
    build_cache cache_avx2_;

    /// The shrink and the blur radii laid over the mask after its key, polygons and stains, in that order.
    struct mask_filters {
        int shrink = 0;
        std::vector<int> blurs;
        bool none() const { return shrink <= 0 && blurs.empty(); }
        bool operator==(const mask_filters& o) const { return shrink == o.shrink && blurs == o.blurs; }
    };
    /// What the mask of the last run over the window's own images was made from, and where it got the stains
    /// (elsewhere it holds the key and the polygons alone). usable only without rotation correction, which reaches
    /// beyond a rectangle. With filters, the mask holds them over what the inputs give; kept tells that
    /// `unfiltered_mask_` holds what the inputs give.
    struct mask_inputs {
        bool usable = false;
        bool kept = false;
        mask_filters filters;
        QRect stains;
        const void* photo = nullptr;
        const void* mask = nullptr;
        const void* polygon_raster = nullptr;
        const void* stain_image = nullptr;
        QSize size;
        float black = 0, white = 0, midrange = 0;
        int key = 0;
        QRectF shrink;
        QPoint offset;
        bool same_key_as(const mask_inputs& o) const;
    };
    mask_inputs mask_state_;
    /// The mask before its shrink and blur, kept by the runs of a stroke while Mask blur or a shrink is on, so that
    /// a move of the stroke filters only what it changed (one byte a pixel; released when the filters are off).
    image8 unfiltered_mask_;
    /// The alpha the artificial shadow added at the last whole update that laid it, and over the regions of the
    /// region updates since, the alpha their own shadow added there; empty until then.
    image8 shadow_plane_;
    /// The shadow's blurred mask and alpha of that update (two planes of one byte a pixel): a change of the shadow's
    /// strength, or of what the alpha does not read, lays the shadow without blurring again.
    kv::shadow_steps shadow_steps_;
    /// The grid of a stroke's shadow made every few pixels (see `kv::shadow_rect_sampled`).
    image8 shadow_grid_;
    /// Gives back `shadow_plane_`, `shadow_grid_` and the planes of `shadow_steps_`; true when any was held.
    bool release_shadow_planes();

    /// What the mask of the last complete full run (no stroke move, whole photo, not fast) was made from, beyond
    /// mask_inputs: the controls of the mask steps and the rotation correction.
    struct whole_mask {
        bool valid = false;
        mask_inputs inputs;
        const void* rotated_mask = nullptr;
        const void* brush = nullptr;
        std::uint64_t brush_sum = 0;
        QRect region;
        int blur = 0, enlarge = 0, dust = 0, hole = 0;
        bool blur_alt = false, hole_is_number = false, rotation_correction = false;
        float rotation_angle = 0;
        bool same_as(const whole_mask& o) const;
    };
    whole_mask whole_mask_;

    /// What the stain image of the last stain search was made from, and its checksum after it: the search is not
    /// repeated while the mask (key and polygons merged), the brush, the sizes and the region are those.
    struct kept_stains {
        bool valid = false;
        const void* mask = nullptr;
        const void* brush = nullptr;
        const void* stain = nullptr;
        QSize size, photo_size;
        QRect region;
        int dust = 0, hole = 0;
        bool hole_is_number = false;
        std::uint64_t mask_sum = 0, brush_sum = 0, stain_sum = 0;
        bool same_setup(const kept_stains& o) const;
    };
    kept_stains kept_stains_;
    /// What the whole mask of the last full run over the window's own images was made from, with checksums of the
    /// photo, polygon raster and brush it read and of the mask and stain images it left. The box blur's rounding
    /// follows the build and the stripes, so they are part of it.
    struct kept_mask {
        bool valid = false;
        mask_inputs inputs;
        const void* brush = nullptr;
        QRect region;
        int blur = 0, enlarge = 0, dust = 0, hole = 0, stripes = 0;
        bool blur_alt = false, single_blur = false, hole_is_number = false, avx2 = false;
        std::uint64_t photo_sum = 0, polygon_sum = 0, brush_sum = 0, mask_sum = 0, stain_sum = 0;
        bool same_setup(const kept_mask& o) const;
        bool same_sums(const kept_mask& o) const;
    };
    kept_mask kept_mask_;
    /// `forget_mask_inputs` for an update that stops with its mask part made; the stain search is kept.
    void forget_part_made_mask();

    /// What the last full subject search searched (checksums of the mask, brush and stain images, the Shrink
    /// Mask rectangle and shift) and what it left in the subject box and extreme points.
    struct subject_search {
        bool valid = false;
        std::uint64_t mask = 0, brush = 0, stain = 0;
        QSize size;
        QRectF shrink;
        QPoint offset;
        QRect box;
        std::array<QPoint, 4> extremes{};
        bool same_as(const subject_search& o) const;
    };
    subject_search last_search_;

    /// The checksums last read off the mask, brush and stain images, with the images' places and size then.
    struct image_sums {
        bool valid = false;
        const void* mask_bits = nullptr;
        const void* brush_bits = nullptr;
        const void* stain_bits = nullptr;
        QSize size;
        std::uint64_t mask = 0, brush = 0, stain = 0;
    };
    image_sums sums_;
    /// The checksums of the three images: those last read while `image_sums_hold` is set and the images are where
    /// and as large as then, otherwise read afresh (only the brush's when `brush_only`).
    const image_sums& search_image_sums(bool brush_only = false);
};
