#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QRectF>
#include <QSize>

#include "instruction_set.h"
#include "keying_engine.h"
#include "keying_host.h"

namespace kv_test {

/// Host that records what the engine asks of the window; the external view's profile is whatever the test
/// put into `profile` (handed over on each call, then null).
class recording_host : public keying_host {
public:
    void repaint_views() override { calls.push_back("repaint_views"); }
    void set_scene_rect(const QRectF& r) override {
        calls.push_back("set_scene_rect");
        scene_rects.push_back(r);
    }
    void defer(int delay_ms, std::function<void()> task) override {
        calls.push_back("defer " + std::to_string(delay_ms));
        deferred.push_back(std::move(task));
    }
    void report_out_of_memory(QSize size) override {
        calls.push_back("report_out_of_memory " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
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

    std::vector<std::string> calls;
    std::vector<QRectF> scene_rects;
    std::vector<std::function<void()>> deferred;
    cmsHPROFILE profile = nullptr;
    bool stroke = false;
};

/// A 4-byte working photo of the engine from ARGB32 pixels (row-major, width × height).
void set_photo(keying_engine& engine, int width, int height, const std::vector<std::uint32_t>& pixels);

/// Gives the engine's one-channel images and output the working photo's size (corrections 127, mask 0).
void size_images(keying_engine& engine);

}  // namespace kv_test
