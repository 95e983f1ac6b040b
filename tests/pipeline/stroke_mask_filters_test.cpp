// Stroke and polygon moves with Mask blur or a shrink on: the mask after each move and after the release equals
// the mask of an engine that recomputes and filters it whole for every update. With the artificial shadow on, the
// picture each move shows over its region is the one such an engine shows there.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>

#include "instruction_set.h"
#include "pipeline_fixture.h"

namespace {

using image8 = keying_engine::image8;

std::string first_difference(const image8& a, const image8& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.get(x, y).v != b.get(x, y).v)
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(a.get(x, y).v) +
                       " against " + std::to_string(b.get(x, y).v);
    return {};
}

// Two engines on one photo: moves goes the ways a stroke's moves take, whole recomputes every mask.
struct engines {
    kv_test::null_host move_host, whole_host;
    keying_pipeline moves{&move_host}, whole{&whole_host};
    std::vector<keying_pipeline*> both() { return {&moves, &whole}; }
};

struct filter_case {
    const char* name;
    int blur, enlarge;
    bool in;  // "In": the mask is shrunk by the blur amount as well
    std::vector<QRect> path;
    bool polygon_moves;  // a polygon's vertex moves between the brush moves
};

class stroke_mask_filters : public ::testing::Test {
protected:
    static engines* e;
    static void SetUpTestSuite() { e = new engines; }
    static void TearDownTestSuite() {
        delete e;
        e = nullptr;
    }

    // One update in both engines; the mask after it must be the same.
    static void update(const char* what, QRect region, bool fast, bool stroke) {
        SCOPED_TRACE(what);
        for (keying_pipeline* p : e->both()) {
            static_cast<kv_test::null_host*>(p == &e->moves ? &e->move_host : &e->whole_host)->stroke = stroke;
            std::unique_ptr<keying_engine::update_images_parameters> params;
            if (stroke) {
                params = p->standard_parameters();
                params->region = region;
                params->highlight_markings = true;
            }
            ::testing::internal::CaptureStdout();
            p->update_images(std::move(params), fast);
            ::testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(first_difference(e->moves.image_mask_optimized, e->whole.image_mask_optimized), "");
    }
};
engines* stroke_mask_filters::e = nullptr;

TEST_F(stroke_mask_filters, moves_filter_where_they_reach_as_a_whole_filter_does) {
    const int W = 300, H = 200;
    // Strokes across the subject, along the photo's edges and into its corners; the stains wait along them.
    const std::vector<QRect> across = {QRect(60, 90, 30, 20), QRect(80, 92, 30, 20), QRect(100, 95, 30, 20),
                                       QRect(120, 97, 30, 22), QRect(140, 99, 28, 20)};
    const std::vector<QRect> corners = {QRect(0, 0, 14, 14),     QRect(8, 3, 14, 14),   QRect(286, 0, 14, 12),
                                        QRect(280, 186, 20, 14), QRect(0, 190, 25, 10), QRect(-5, 100, 12, 12)};
    const std::vector<QRect> edges = {QRect(0, 60, 300, 6), QRect(150, 0, 6, 200), QRect(290, 20, 10, 160)};
    const std::vector<filter_case> cases = {
        {"blur 1", 1, 0, false, across, false},
        {"blur 2", 2, 0, false, across, false},
        {"blur 5", 5, 0, false, corners, false},
        {"blur 2 with In", 2, 0, true, across, false},
        {"blur 3 with In and enlarge 2", 3, 2, true, corners, false},
        {"shrink only", 0, 3, false, across, false},
        {"shrink only, edges", 0, 1, false, edges, false},
        {"blur 4, edges", 4, 0, false, edges, false},
        {"blur 2, polygon moves", 2, 0, false, across, true},
        {"blur 2 with In, polygon moves in corners", 2, 0, true, corners, true},
    };
    std::vector<bool> builds = {true};
    if (kv_test::has_avx2()) builds.push_back(false);
    for (const filter_case& c : cases) {
        for (bool sse2 : builds) {
            for (int stripes : {1, 3, 8}) {
                SCOPED_TRACE(std::string(c.name) + (sse2 ? ", SSE2" : ", AVX2") + ", stripes " +
                             std::to_string(stripes));
                kv_test::instruction_set_scope isa(sse2);
                kv_test::core_count cores(stripes);
                keying_settings controls = pipeline_fixture::photo_controls();
                controls.mask_blur = c.blur;
                controls.mask_enlarge = c.enlarge;
                controls.mask_blur_alt = c.in;
                controls.dust_remover = 10;
                for (keying_pipeline* p : e->both()) {
                    pipeline_fixture::load_photo(*p, W, H, 3);
                    p->view_mode = 1;
                    p->polygons.clear();
                    keying_engine::polygon white;
                    white.white = true;
                    white.points = {0.1f, 0.1f, 0.4f, 0.15f, 0.3f, 0.6f};
                    p->polygons.push_back(white);
                    p->incremental_stroke_masks = p == &e->moves;
                }
                e->move_host.controls = e->whole_host.controls = controls;
                update("whole update", QRect(), false, false);
                // Stains across the paths, in both engines alike: the moves merge them where they pass.
                for (keying_pipeline* p : e->both())
                    for (int y = 0; y < H; ++y)
                        for (int x = (y * 7) % 5; x < W; x += 5)
                            p->image_stain_mask.scanline(y)[x].v = (x + y) % 3 == 0 ? 255 : 0;
                const int filtered_before = e->moves.filtered_mask_runs;
                update("press", c.path.front(), false, true);
                int n = 0, polygon_moves = 0;
                for (const QRect& r : c.path) {
                    if (c.polygon_moves && n % 2 == 1) {
                        // The vertex goes where the brush is; the update's region is the brush's alone, smaller
                        // than what the polygon's edges sweep.
                        for (keying_pipeline* p : e->both()) {
                            p->polygons[0].points[2] = float(r.center().x()) / W;
                            p->polygons[0].points[3] = float(r.center().y()) / H;
                        }
                        update("polygon move", r, true, true);
                        ++polygon_moves;
                    }
                    update(("move " + std::to_string(++n)).c_str(), r, true, true);
                }
                // Every move recomputed the mask before its filters where it reached.
                EXPECT_EQ(e->moves.filtered_mask_runs - filtered_before, int(c.path.size()) + polygon_moves);
                update("release", QRect(), false, false);
            }
        }
    }
}

// A black stroke across the subject's foot with the artificial shadow on, moving right: over each move's region
// the picture is what a whole update of the same markings shows there (the shadow the marked alpha casts, faint in
// the middle of the hole), never the dark shadow the uncut subject cast under the hole.
TEST_F(stroke_mask_filters, a_strokes_moves_show_the_shadow_of_the_marked_alpha) {
    const int W = 240, H = 160;
    keying_settings controls = pipeline_fixture::photo_controls();
    controls.artificial_shadow = true;
    controls.shadow_strength = 100;
    controls.shadow_blur = 150;
    controls.shadow_vertical_offset = 50;
    for (keying_pipeline* p : e->both()) {
        pipeline_fixture::load_photo(*p, W, H, 3);
        p->view_mode = 3;
        p->polygons.clear();
        p->incremental_stroke_masks = true;
        // The updates below bring records of their own, which read no controls: the engines' copies are used.
        p->controls = controls;
    }
    e->move_host.controls = e->whole_host.controls = controls;
    // The moves engine runs the stroke's updates over their regions; the other one a whole update each time.
    const auto run = [](keying_pipeline& p, kv_test::null_host& host, QRect region, bool stroke) {
        host.stroke = stroke;
        auto params = p.standard_parameters();
        params->region = region;
        params->highlight_markings = true;
        ::testing::internal::CaptureStdout();
        p.update_images(std::move(params), stroke);
        ::testing::internal::GetCapturedStdout();
    };
    run(e->moves, e->move_host, QRect(), false);
    run(e->whole, e->whole_host, QRect(), false);
    const kv_test::block_photo_layout l = kv_test::layout_of(W, H);
    const int y = l.subject.bottom() - 6, radius = 8;
    const keying_engine::image8::value_type black(0);
    QPoint before(0, 0);
    int n = 0;
    for (int x = l.subject.left() - 10; x + 12 <= l.subject.right() + 10; x += 12) {
        SCOPED_TRACE("move " + std::to_string(++n));
        for (keying_pipeline* p : e->both())
            p->image_brush.draw_line_thick(x, y, x + 12, y, black, float(radius), 1.0f, before.x(), before.y());
        before = QPoint(x, y);
        const QRect region(QPoint(x - radius, y - radius), QPoint(x + 12 + radius, y + radius));
        run(e->moves, e->move_host, region, true);
        run(e->whole, e->whole_host, QRect(), false);
        int worst = 0;
        QPoint worst_at;
        for (int j = region.top(); j <= region.bottom(); ++j)
            for (int i = region.left(); i <= region.right(); ++i) {
                const QRgb a = e->moves.image_output.pixel(i, j), b = e->whole.image_output.pixel(i, j);
                const int d = std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                        std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                if (d > worst) {
                    worst = d;
                    worst_at = QPoint(i, j);
                }
            }
        // The box blurs may round single bytes otherwise over a part than over the whole picture.
        EXPECT_LE(worst, 2) << "at (" << worst_at.x() << ", " << worst_at.y() << "): alpha "
                            << qAlpha(e->moves.image_output.pixel(worst_at)) << " during the stroke, "
                            << qAlpha(e->whole.image_output.pixel(worst_at)) << " from a whole update";
    }
    // The release's picture is a whole update's.
    run(e->moves, e->move_host, QRect(), false);
    EXPECT_EQ(std::memcmp(e->moves.image_output.constBits(), e->whole.image_output.constBits(),
                          std::size_t(e->whole.image_output.sizeInBytes())),
              0);
}

}  // namespace
