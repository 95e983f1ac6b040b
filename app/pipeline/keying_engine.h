#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <lcms2.h>

#include <QPoint>
#include <QRect>
#include <QRectF>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/lut/lut17_u8.h>
#include <kv/image/lut/lut3d.h>
#include <kv/image/store/array.h>
#include <kv/image/store/image_access.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

#include "keying_settings.h"
#include "pipeline_host.h"

namespace kv {
struct keying_kernel_set;
}

/// The keying engine without any widget: the images, colour tables, caches and state that one keying update
/// works on, and the pipeline steps that turn the working photo into the mask and the image of a view mode. The
/// main window derives from it, so its members keep their names there (`MainWindow::update_mask`,
/// `MainWindow::image_mask_optimized`, ...).
///
/// Threads: every member is called on the GUI thread, which starts the striped steps on the image pool and
/// waits for them. The kernels read the control values only from `controls`, which the image update fills
/// through the host on the GUI thread before it starts; nothing changes it while stripes run.
/// Allocation failures of one-channel images and tables throw std::bad_alloc; ARGB32 images that cannot be made
/// are reported by the image store's out-of-memory handler and stay null.
class keying_engine {
public:
    using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
    using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;
    using image_argb = kv::image_unified<kv::image_crossbreed>;
    using image_photo = kv::image_unified<kv::image_freeimage>;

    /// Number of entries of a colour table (one per RGB value).
    static constexpr std::size_t colour_table_size = std::size_t(1) << 24;
    /// The correction-image value that changes nothing.
    static constexpr unsigned char correction_image_neutral = 127;

    /// A manual mask polygon: the vertices as x, y pairs of fractions of the working photo's width and
    /// height (they may lie outside 0 ... 1), and whether it makes its area opaque (white) or transparent.
    struct polygon {
        std::vector<float> points;
        bool white = true;
    };

    /// The record one image update works on. It refers to images that outlive it and owns none.
    struct update_images_parameters {
        QRect region;                         ///< inclusive; the null rectangle means the whole photo
        keying_engine* window;                ///< engine whose tables, controls and state the kernels use
        kv::image_access_argb32 image_input;  ///< view of the photo to key; null view when there is none
        image8& image_mask_rotated;
        image8& image_stain_mask;
        image8& image_mask_optimized;
        image8& image_brush;
        image8& image_polygon_mask;
        image_argb& image_output;
        QRectF shrink_rect;  ///< Shrink Mask rectangle in photo pixels, or the whole photo
        bool highlight_markings;
        int view_mode;  ///< 0 photo, 1 mask, 2 background, 3 composite, 4 output
        /// The update works on the engine's own state (mask, corrections, shrink, blur, background, shadow,
        /// subject border): true for the standard, stroke and save records, false for records of images of
        /// their own (the brush-file thumbnail, the LUT export), which get only the resizing and the view image.
        bool full_run = true;
    };

    /// host receives the requests for the window (controls, repaint, timers, profiles); it must outlive the
    /// engine. May be null only while nothing asks for the window. Loads the three desaturation
    /// LUTs from the resource bundle and makes the user LUT the identity of edge 17; the 64 MiB tables are made
    /// when first filled. Throws std::bad_alloc.
    explicit keying_engine(pipeline_host* host);
    virtual ~keying_engine();
    keying_engine(const keying_engine&) = delete;
    keying_engine& operator=(const keying_engine&) = delete;

    /// The standard record: null region, this engine's images, the working photo's view (a null view when
    /// there is no working photo), a copy of `shrink_rect`, highlights on, the current view mode. Throws the
    /// toolkit assertion's text when the working photo has not 4 bytes per pixel.
    std::unique_ptr<update_images_parameters> standard_parameters();

    /// The kernel set of a pipeline build: the AVX2 one when avx2 is true, else the SSE2 one.
    static const kv::keying_kernel_set& kernels(bool avx2);

    // ---- Mask from the key colour ----

    /// Recomputes the whole mask from the photo (region, second and the flag are not read). An empty
    /// `shrink_rect` is first replaced by the whole photo. Runs only when the photo is at least as large as
    /// the mask; the mask then gets every pixel written.
    void update_mask(QRect region, kv::image_access_argb32 photo, kv::image_access_w8 second, kv::image_access_w8 mask,
                     bool);

    // ---- Polygons ----

    /// Rasterises `polygons` into `image_polygon_mask` (the working photo's size; 127, 0 and 255) unless list
    /// and size equal those of the last call; one-point polygons flood-fill `image_mask_optimized` as well,
    /// when it has the working photo's size.
    void update_polygons();
    /// Applies correction to mask over the whole image by the correction-image rule, unless region has a
    /// negative left or top or is narrower or lower than 2 pixels. A correction of another size than the mask
    /// is first re-created at the mask's size (all 127). Throws std::bad_alloc.
    void merge_polygon_mask(QRect region, image8& correction, image8& mask);

    // ---- Colour tables ----

    /// Identity into `icc_profile_lut`, then the working photo's display transform over it; without a transform
    /// the table is a view of the process's shared identity table.
    void calc_icc_profile_lut();
    /// Identity into `external_view_lut`, then the external view's transform over it when there is one. Without
    /// one the table is a view of the process's shared identity table (see identity_table.h).
    void calc_external_view_lut();
    /// Takes over profile (null: asks the host for the external view's monitor), rebuilds the transform from
    /// `monitor_profile` to it and the external view's table.
    void update_external_view_transform(cmsHPROFILE profile);
    /// Makes table a display table holding the identity: a view of the process's shared identity table (see
    /// identity_table.h), or, when the system gives no such view, a table of its own filled with it.
    static void make_identity_display_table(image32& table);
    /// Writes the identity colour table into the first 2^24 entries of table (fewer when it has fewer).
    static void fill_identity_lut(image32& table);
    /// Fills `lut_full` with the user LUT for every colour; a LUT that passes every colour unchanged gives a view
    /// of the process's shared identity table. Throws std::bad_alloc.
    void calc_lut_full();
    /// Fills `desaturation_table` from the key colour's desaturation LUT. Throws std::bad_alloc.
    void fill_desaturation_table();

    // ---- View-mode images (stripes of rows over the output, the record's images all of the output's size) ----

    /// Photo view over the whole output.
    void photo_view(update_images_parameters& params, const kv::keying_kernel_set& build);
    /// Mask view over rect (inclusive, within the output).
    void mask_view(update_images_parameters& params, QRect rect, const kv::keying_kernel_set& build);
    /// Composite over rect.
    void composite(update_images_parameters& params, QRect rect, const kv::keying_kernel_set& build);
    /// The alpha `composite` gives over rect (inclusive, within the output), written into rows of pitch bytes from
    /// alpha instead of into the output. False, with nothing written, when the record's images do not fit.
    bool composite_alpha(update_images_parameters& params, QRect rect, unsigned char* alpha, std::size_t pitch,
                         const kv::keying_kernel_set& build);
    /// The composite and marking overlay at the photo pixels (xs[i], ys[j]) into samples(i, j), for a quick picture
    /// of the output; xs and ys rise (repeats allowed), samples has their sizes, and samples outside the photo are
    /// transparent black. Each sample is the pixel `composite` and `marking_overlay` give there.
    void composite_samples(update_images_parameters& params, const std::vector<int>& xs, const std::vector<int>& ys,
                           image_argb& samples, const kv::keying_kernel_set& build);
    /// The alpha `composite_alpha` gives at the photo pixels (xs[i], ys[j]), written into rows of pitch bytes from
    /// alpha, for the shadow of a stroke's region made every few pixels; xs and ys rise (repeats allowed) and lie
    /// inside the output. Runs on the calling thread. False, with nothing written, when the record's images do not
    /// fit or a coordinate lies outside.
    bool composite_alpha_samples(update_images_parameters& params, const std::vector<int>& xs,
                                 const std::vector<int>& ys, unsigned char* alpha, std::size_t pitch,
                                 const kv::keying_kernel_set& build);
    /// Marking overlay over rect, in place on the output.
    void marking_overlay(update_images_parameters& params, QRect rect, const kv::keying_kernel_set& build);

    // ---- State ----

    pipeline_host* host;
    /// Control values of the current update (filled through the host on the GUI thread, read by the stripes).
    keying_settings controls;

    int view_mode = 0;
    int chromakey_color = 2;  ///< 1 red, 2 green, 3 blue
    QRectF shrink_rect;       ///< rectangle coordinates: photo pixel plus mask_offset
    QPoint mask_offset;
    std::uint8_t shrink_rect_placed = 0;

    image_photo image_input;  ///< the photo as loaded
    /// The photo turned by the rotation dial, 4 bytes a pixel; empty while the photo needs no turning, so that
    /// such a photo is never copied: `working_photo` is then the photo itself. The window instead keeps it over
    /// `image_input`'s own rows (`share_photo`): there it lets go before `image_input` is replaced.
    image_photo image_input_rotated;
    /// The photo the steps key: `image_input_rotated`, or `image_input` while there is no turned copy.
    image_photo& working_photo() { return image_input_rotated.is_valid() ? image_input_rotated : image_input; }
    const image_photo& working_photo() const {
        return image_input_rotated.is_valid() ? image_input_rotated : image_input;
    }
    image_photo image_mask_input;
    image_photo image_background;
    image_photo image_background_work;

    image8 image_mask_rotated;
    image8 image_mask_optimized;
    image8 image_brush;
    image8 image_polygon_mask;
    image8 image_stain_mask;

    image_argb image_output;
    image_argb image_output_external;
    image_argb image_output_composed;
    image_argb image_background_blurred;
    image_argb image_background_external;

    bool background_dirty = true;
    std::vector<polygon> polygons;

    /// Display tables: 4096 × 4097 entries, the first 2^24 the table; made at their first fill (the photo view
    /// makes the display table the identity when it has none yet).
    image32 icc_profile_lut;
    /// True while `icc_profile_lut` holds the identity: no display transform was laid over it.
    bool icc_profile_lut_is_identity = false;
    image32 external_view_lut;
    /// The user LUT for every colour: 2^24 entries once computed.
    kv::array<std::uint32_t> lut_full;
    std::vector<std::uint32_t> desaturation_table;
    /// The key colour whose desaturation LUT `desaturation_table` holds; 0 before the first fill.
    int desaturation_table_key = 0;
    kv::lut3d lut;
    kv::lut17_u8 lut_desaturate_red;
    kv::lut17_u8 lut_desaturate_green;
    kv::lut17_u8 lut_desaturate_blue;

    /// Profile of the monitor showing the main window; owned by whoever sets it.
    cmsHPROFILE monitor_profile = nullptr;
    /// Profile of the external view's monitor and the transform to it; owned here.
    cmsHPROFILE external_view_profile = nullptr;
    cmsHTRANSFORM external_view_transform = nullptr;

protected:
    /// `merge_polygon_mask` without its region rule: the whole mask whatever its size, also a photo one pixel
    /// wide or high. Throws std::bad_alloc.
    void merge_whole_polygon_mask(image8& correction, image8& mask);
    /// The key of `update_mask` over rect alone (inclusive; clamped into the mask), under the same conditions.
    void update_mask_rect(QRect rect, kv::image_access_argb32 photo, kv::image_access_w8 mask);
    /// The merge of `merge_whole_polygon_mask` over rect alone (inclusive; clamped into both images, which must
    /// have one size).
    void merge_polygon_mask_rect(QRect rect, image8& correction, image8& mask);
    /// Whether `update_polygons` would find list and size as it last rasterised them and leave every image alone.
    bool polygon_raster_current() const;
    /// Where rasterising the list now would change the polygon image from the last rasterisation (inclusive, within
    /// the working photo; empty when nothing changes): the corners around a moved vertex, else the bounds of every
    /// polygon that changed. The whole photo when that cannot be told: a flood fill, which reaches the mask, in
    /// either list, no rasterisation to start from, or an image of another size.
    QRect polygon_raster_change() const;
    /// After `image_polygon_mask` was made afresh: the next `update_polygons` rasterises even an unchanged list.
    void forget_polygon_raster() { polygon_cache.assign(1, polygon{}); }

private:
    void flood_fill(int px, int py, unsigned char value);
    /// The key colour's mask rows over rect (inclusive, within both images).
    void key_rows(QRect rect, kv::image_access_argb32 photo, kv::image_access_w8 mask);
    /// Makes the tables that the kernels will read under the current controls whole (GUI thread, before the
    /// stripes): the user LUT and, for the current key colour, the desaturation table filled. Tables whose
    /// control is off are left alone: a fresh process never fills them for nothing.
    void prepare_tables();
    static bool is_display_table(const image32& table);
    /// Gives table 4096 × 4097 entries of its own (not filled) unless it has them.
    static void make_display_table(image32& table);

    /// The list as last rasterised; starts as one empty white polygon, which no real list equals.
    std::vector<polygon> polygon_cache{polygon{}};
    std::vector<std::pair<std::int32_t, std::int32_t>> flood_queue;
};
