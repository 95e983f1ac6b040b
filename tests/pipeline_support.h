#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QRectF>
#include <QSize>

#include "keying_engine.h"
#include "pipeline_host.h"

namespace kv_test {

/// Host that records what the engine asks of the window; the external view's profile is whatever the test
/// put into `profile` (handed over on each call, then null), the control values are `controls`.
class recording_host : public pipeline_host {
public:
    void read_controls(keying_settings& into) override {
        calls.push_back("read_controls");
        into = controls;
    }
    void repaint_views() override { calls.push_back("repaint_views"); }
    void set_scene_rect(const QRectF& r) override {
        calls.push_back("set_scene_rect");
        scene_rects.push_back(r);
    }
    void defer(int delay_ms, std::function<void()> task) override {
        calls.push_back("defer " + std::to_string(delay_ms));
        deferred.push_back(std::move(task));
    }
    cmsHPROFILE external_view_monitor_profile() override {
        calls.push_back("external_view_monitor_profile");
        cmsHPROFILE p = profile;
        profile = nullptr;
        return p;
    }
    bool stroke_in_progress() override {
        calls.push_back("stroke_in_progress");
        return stroke;
    }
    void update_output_size_texts() override { calls.push_back("update_output_size_texts"); }
    void sync_scene_offsets() override { calls.push_back("sync_scene_offsets"); }
    void save_settings() override { calls.push_back("save_settings"); }
    void update_external_image(const image_argb&, image_argb&) override { calls.push_back("update_external_image"); }
    void compose_output(const image_argb& output, image_argb& composed) override {
        calls.push_back("compose_output");
        composed = output;
    }
    void show_composed(QSize) override { calls.push_back("show_composed"); }
    void repaint_external_view() override { calls.push_back("repaint_external_view"); }
    void refresh_thumbnail(const image_argb&) override { calls.push_back("refresh_thumbnail"); }

    std::vector<std::string> calls;
    std::vector<QRectF> scene_rects;
    std::vector<std::function<void()>> deferred;
    cmsHPROFILE profile = nullptr;
    bool stroke = false;
    keying_settings controls;
};

/// Sets "custom_core_count" for the life of the object, then removes it again.
class core_count {
public:
    explicit core_count(int n);
    ~core_count();
};

/// A 4-byte working photo of the engine from ARGB32 pixels (row-major, width × height).
void set_photo(keying_engine& engine, int width, int height, const std::vector<std::uint32_t>& pixels);

/// Gives the engine's one-channel images and output the working photo's size (corrections 127, mask 0).
void size_images(keying_engine& engine);

}  // namespace kv_test
