#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QRectF>
#include <QSize>

#include "instruction_set.h"
#include "keying_engine.h"
#include "pipeline_host.h"

namespace kv_test {

/// Host that answers every call and does nothing: the control values are `controls`, a stroke is in progress
/// while `stroke` is true, the composed output is left as it was.
class null_host : public pipeline_host {
public:
    void read_controls(keying_settings& into) override { into = controls; }
    void repaint_views() override {}
    void set_scene_rect(const QRectF&) override {}
    void defer(int, std::function<void()>) override {}
    cmsHPROFILE external_view_monitor_profile() override { return nullptr; }
    bool stroke_in_progress() override { return stroke; }
    void update_output_size_texts() override {}
    void sync_scene_offsets() override {}
    void save_settings() override {}
    void update_external_image(const image_argb&, image_argb&) override {}
    void compose_output(const image_argb&, image_argb&) override {}
    void show_composed(QSize) override {}
    void repaint_external_view() override {}
    void refresh_thumbnail(const image_argb&) override {}

    keying_settings controls;
    bool stroke = false;
};

/// Host that records what the engine asks of the window, by name in `calls`. Deferred tasks wait in `deferred`
/// with their delay until a test runs them; the external view's profile is whatever the test put into `profile`
/// (handed over on each call, then null); the control values are `controls`; the composed output is the output.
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
        deferred.emplace_back(delay_ms, std::move(task));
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
    void refresh_thumbnail(const image_argb&) override {
        calls.push_back("refresh_thumbnail");
        ++thumbnails;
    }

    /// A quick picture of every preview_step-th output pixel over the whole output while preview_step is 2 or
    /// more; its composition is the samples as they are.
    bool plan_output_preview(int fw, int fh, output_preview_plan& plan) override {
        calls.push_back("plan_output_preview");
        if (preview_step < 2) return false;
        plan.step = preview_step;
        plan.composed = QSize(fw, fh);
        plan.area = QRect(0, 0, (fw + preview_step - 1) / preview_step * preview_step,
                          (fh + preview_step - 1) / preview_step * preview_step);
        return true;
    }
    void compose_output_preview(const image_argb& samples, const output_preview_plan&, int, int,
                                image_argb& picture) override {
        calls.push_back("compose_output_preview");
        picture = samples;
    }

    /// How often the call of that name was made.
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }

    std::vector<std::string> calls;
    std::vector<QRectF> scene_rects;
    std::vector<std::pair<int, std::function<void()>>> deferred;
    cmsHPROFILE profile = nullptr;
    bool stroke = false;
    int thumbnails = 0;
    int preview_step = 0;
    keying_settings controls;
};

/// A 4-byte working photo of the engine from ARGB32 pixels (row-major, width × height).
void set_photo(keying_engine& engine, int width, int height, const std::vector<std::uint32_t>& pixels);

/// Gives the engine's one-channel images and output the working photo's size (corrections 127, mask 0).
void size_images(keying_engine& engine);

}  // namespace kv_test
