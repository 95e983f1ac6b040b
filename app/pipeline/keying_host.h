#pragma once

#include <functional>

#include <lcms2.h>

#include <QRectF>
#include <QSize>

/// What the keying engine asks of the window that shows its results. The main window implements it; tests and
/// the command-line harness use a recording host. Called on the GUI thread only, never from a stripe.
class keying_host {
public:
    virtual ~keying_host() = default;

    /// Repaint the main and navigation views (the image item's pixels changed).
    virtual void repaint_views() = 0;
    /// New scene rectangle of the main view, in output pixels.
    virtual void set_scene_rect(const QRectF& rect) = 0;
    /// Run task once on the GUI thread after delay_ms milliseconds (a single-shot timer).
    virtual void defer(int delay_ms, std::function<void()> task) = 0;
    /// An ARGB32 image of this size could not be created: tell the user; the work goes on without it.
    virtual void report_out_of_memory(QSize size) = 0;
    /// The ICC profile of the monitor that shows the external view, owned by the caller; null when that
    /// monitor has none or there is no external view.
    virtual cmsHPROFILE external_view_monitor_profile() = 0;
    /// Whether a mouse button is held down over the main view (a brush stroke or a drag is in progress).
    virtual bool stroke_in_progress() = 0;
};
