#pragma once

#include <functional>

#include <lcms2.h>

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_unified.h>

#include "keying_settings.h"

/// What the keying engine and its image update ask of the window that shows their results: the control
/// values, and the steps that only a window has (its views, timers, Output Size texts, scene items, settings
/// store, external view, output composition and thumbnails). The main window implements it; tests and the
/// command-line harness use a recording host. Called on the GUI thread only, never from a stripe.
class pipeline_host {
public:
    using image_argb = kv::image_unified<kv::image_crossbreed>;

    virtual ~pipeline_host() = default;

    /// Fill controls with the current control values. The update asks at its start, so no caller has to
    /// remember to refresh the copy the stripes read.
    virtual void read_controls(keying_settings& controls) = 0;
    /// Repaint the main and navigation views (the image item's pixels changed).
    virtual void repaint_views() = 0;
    /// New scene rectangle of the main view, in output pixels.
    virtual void set_scene_rect(const QRectF& rect) = 0;
    /// Run task once on the GUI thread after delay_ms milliseconds (a single-shot timer).
    virtual void defer(int delay_ms, std::function<void()> task) = 0;
    /// The ICC profile of the monitor that shows the external view, owned by the caller; null when that
    /// monitor has none or there is no external view.
    virtual cmsHPROFILE external_view_monitor_profile() = 0;
    /// Whether a mouse button is held down over the main view (a brush stroke or a drag is in progress).
    virtual bool stroke_in_progress() = 0;

    /// Refresh the Output Size radio texts from the working photo's size.
    virtual void update_output_size_texts() = 0;
    /// The previous foreground offset of both scene items becomes their current one.
    virtual void sync_scene_offsets() = 0;
    /// Write the workspace settings to the settings store.
    virtual void save_settings() = 0;
    /// Copy source into target through the external view's colour table when the external view is shown
    /// colour-managed; otherwise nothing.
    virtual void update_external_image(const image_argb& source, image_argb& target) = 0;
    /// Compose output over the background (loaded image or plain background type) into composed.
    virtual void compose_output(const image_argb& output, image_argb& composed) = 0;
    /// After `set_scene_rect` with the composed image's rectangle: give the navigation and external views the
    /// scene rectangle (0, 0, size), fit the navigation view, repaint the main view and its item, refit the
    /// external view when it exists.
    virtual void show_composed(QSize size) = 0;
    /// Where a quick picture of the output can stand in for the composed one while a control is dragged: every
    /// step-th pixel of the composed picture over area, shown enlarged by step. Picture pixel (x, y) shows
    /// foreground pixel (source_origin.x + x × source_scale.x, source_origin.y + y × source_scale.y), each
    /// coordinate rounded down.
    struct output_preview_plan {
        int step = 1;
        QRect area;      ///< the composed pixels covered: top-left the first sample, size whole samples × step
        QSize composed;  ///< the composed picture's size
        QPointF source_origin;
        QPointF source_scale{1, 1};
    };
    /// Fills plan for the output view as it shows the picture now, for an output of fw x fh: the area the views
    /// show in detail at the finest of their scales. false when the picture has no quick form (its composition
    /// or a view shows it near its own pixels): the update then makes the whole picture.
    virtual bool plan_output_preview(int /*fw*/, int /*fh*/, output_preview_plan& /*plan*/) { return false; }
    /// Composes the quick picture from samples (the foreground at the plan's pixels) into picture.
    virtual void compose_output_preview(const image_argb& /*samples*/, const output_preview_plan& /*plan*/, int /*fw*/,
                                        int /*fh*/, image_argb& /*picture*/) {}
    /// The spacing, in photo pixels, at which the region of a brush stroke (or of a drag in the main view) may have its
    /// shadow made while the button is held: about the photo pixels one screen pixel of the finest view showing the
    /// picture stands for, or 1 (the shadow made at every pixel) when a view shows the picture at half its size or
    /// larger.
    virtual int stroke_shadow_step() { return 1; }
    /// Repaint the external view's scene item.
    virtual void repaint_external_view() = 0;
    /// Refresh the current photo's thumbnail from output (may be null) and repaint the thumbnail strip;
    /// `keying_pipeline::thumbnail_key` and `keying_pipeline::thumbnail_size` give its key and size.
    virtual void refresh_thumbnail(const image_argb& output) = 0;
};
