#pragma once

// A recording window for the keying pipeline and a synthetic green-screen photo, shared by the pipeline's
// tests and its benchmark.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QRect>
#include <QRectF>
#include <QSize>

#include "keying_pipeline.h"

namespace pipeline_fixture {

/// Records what the pipeline asks of the window; deferred tasks wait in `deferred` until run. The window's
/// control values are `controls`.
class recording_host : public pipeline_host {
public:
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::function<void()>>> deferred;
    bool stroke = false;
    int thumbnails = 0;
    keying_settings controls;

    void read_controls(keying_settings& into) override {
        calls.push_back("read_controls");
        into = controls;
    }
    void repaint_views() override { calls.push_back("repaint_views"); }
    void set_scene_rect(const QRectF&) override { calls.push_back("set_scene_rect"); }
    void defer(int delay_ms, std::function<void()> task) override { deferred.emplace_back(delay_ms, std::move(task)); }
    cmsHPROFILE external_view_monitor_profile() override { return nullptr; }
    bool stroke_in_progress() override { return stroke; }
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
    void refresh_thumbnail(const image_argb&) override { ++thumbnails; }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }
};

/// Geometry of the synthetic photo, as fractions of its size so that any size shows the same scene.
struct photo_layout {
    QRect subject;  ///< opaque grey block
    QPoint speck;   ///< grey pixels in the backdrop: a speck of `speck_pixels` in a row
    int speck_pixels;
    QPoint hole;  ///< green pixels in the subject: a hole of `hole_pixels` in a row
    int hole_pixels;
};

inline photo_layout layout_of(int w, int h) {
    return {QRect(QPoint(w * 3 / 10, h / 5), QPoint(w * 7 / 10, h * 9 / 10)), QPoint(w / 10, h / 10), 3,
            QPoint(w / 2, h / 2), 4};
}

/// Fills a 32-bit photo: green backdrop with a gradient and noise, a grey subject with a soft left edge and a
/// green cast (spill) near it, fine hair lines above it, a speck and a hole of known sizes.
inline void paint_photo(keying_engine::image_photo& photo, unsigned seed = 1) {
    const int w = photo.width(), h = photo.height();
    const photo_layout l = layout_of(w, h);
    std::mt19937 rng(seed);
    const kv::image_access_argb32 a = photo.to_image_access_argb32();
    for (int y = 0; y < h; ++y) {
        kv::pixel_argb* row = a.data + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            const int noise = int(rng() & 7);
            unsigned char r = static_cast<unsigned char>(20 + noise),
                          g = static_cast<unsigned char>(150 + 60 * x / std::max(w, 1) + noise),
                          b = static_cast<unsigned char>(30 + noise);
            if (l.subject.contains(x, y)) {
                const int edge = x - l.subject.left();
                r = b = 128;
                g = static_cast<unsigned char>(edge < 8 ? 180 - edge * 6 : 132);  // soft edge with spill
                if (edge < 3) r = b = static_cast<unsigned char>(60 + edge * 30);
            } else if (y < l.subject.top() && y > l.subject.top() - h / 20 && x % 37 == 0) {
                r = g = b = 90;  // hair
            }
            row[x] = kv::pixel_argb{b, g, r, 255};
        }
    }
    for (int i = 0; i < l.speck_pixels; ++i)
        a.data[std::size_t(l.speck.y()) * w + l.speck.x() + i] = {128, 128, 128, 255};
    for (int i = 0; i < l.hole_pixels; ++i) a.data[std::size_t(l.hole.y()) * w + l.hole.x() + i] = {30, 220, 20, 255};
}

/// Control values that key the synthetic photo: black and white points that separate its backdrop from its
/// subject, everything else as a fresh window has it.
inline keying_settings photo_controls() {
    keying_settings c;
    c.value_black = 0.6f;
    c.value_white = 0.9f;
    return c;
}

/// Gives the pipeline a w × h synthetic photo as loaded and as working photo.
inline void load_photo(keying_pipeline& p, int w, int h, unsigned seed = 1) {
    p.image_input = keying_engine::image_photo(w, h);
    paint_photo(p.image_input, seed);
    p.image_input_rotated = p.image_input;
    p.shrink_rect = QRectF(0, 0, w, h);
}

}  // namespace pipeline_fixture
