#pragma once

#include <QSize>

#include <kv/image_crossbreed.h>
#include <kv/image_unified.h>

#include "keying_host.h"

/// What the image update asks of the window besides the engine's requests: the steps that only a window has
/// (its Output Size texts, scene items, settings store, external view, output composition and thumbnails).
/// The main window implements it; tests and the command-line harness use a recording host. GUI thread only.
class pipeline_host : public keying_host {
public:
    using image_argb = kv::image_unified<kv::image_crossbreed>;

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
    /// Repaint the external view's scene item.
    virtual void repaint_external_view() = 0;
    /// Refresh the current photo's thumbnail from output (may be null) and repaint the thumbnail strip;
    /// `keying_pipeline::thumbnail_key` and `keying_pipeline::thumbnail_size` give its key and size.
    virtual void refresh_thumbnail(const image_argb& output) = 0;
};
