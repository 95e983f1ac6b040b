// The whole image update on a synthetic green-screen photo: step order and labels, guards, sizes, caches,
// thread and build independence, and the update entry's rules.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/store/image_threaded_process.h>

#include "pipeline_fixture.h"

namespace {

using image8 = keying_engine::image8;
using image_argb = keying_engine::image_argb;
using pipeline_fixture::recording_host;

class stripes_scope {
public:
    explicit stripes_scope(int n) { kv::global_ints::set("custom_core_count", n); }
    ~stripes_scope() { kv::global_ints::erase("custom_core_count"); }
};

bool same(const image8& a, const image8& b) {
    return a.size() == b.size() && std::memcmp(a.bits(), b.bits(), a.byte_size()) == 0;
}
bool same(const image_argb& a, const image_argb& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.size() == b.size() && std::memcmp(a.constBits(), b.constBits(), std::size_t(a.sizeInBytes())) == 0;
}

unsigned char at(const image8& img, int x, int y) { return img.get(x, y).v; }

// The labels of the "update_images" report, in order, from captured standard output.
std::vector<std::string> labels_of(const std::string& out) {
    std::vector<std::string> labels;
    const std::size_t start = out.find("<- update_images");
    if (start == std::string::npos) return labels;
    std::size_t pos = out.find('\n', start);
    while (pos != std::string::npos && pos + 1 < out.size()) {
        const std::size_t end = out.find('\n', pos + 1);
        const std::string line = out.substr(pos + 1, end - pos - 1);
        const std::size_t arrow = line.find("<- ");
        if (line.rfind("  ", 0) != 0 || arrow == std::string::npos) break;
        std::string label = line.substr(arrow + 3);
        label = label.substr(label.find(' ') + 1);
        label = label.substr(0, label.find(" \t"));
        labels.push_back(label);
        pos = end;
    }
    return labels;
}

// One engine for the whole suite: building its colour tables is the slow part. Each test starts from the
// state a freshly loaded photo has.
struct pipeline_test : ::testing::Test {
    static recording_host* shared_host;
    static keying_pipeline* shared;
    recording_host& host = *shared_host;
    keying_pipeline& p = *shared;
    static std::int64_t clock;

    static void SetUpTestSuite() {
        shared_host = new recording_host;
        shared = new keying_pipeline(shared_host);
    }
    static void TearDownTestSuite() {
        delete shared;
        delete shared_host;
    }
    void SetUp() override {
        host.calls.clear();
        host.deferred.clear();
        host.stroke = false;
        host.preview_step = 0;
        host.thumbnails = 0;
        host.controls = pipeline_fixture::photo_controls();
        // Steps called directly, without the update entry, read the engine's copy as it is.
        p.controls = host.controls;
        p.updates_suspended = false;
        p.polygons.clear();
        p.image_background = keying_engine::image_photo();
        p.image_mask_input = keying_engine::image_photo();
        p.background_dirty = true;
        p.image_output_composed = image_argb();
        for (image8* i : {&p.image_mask_rotated, &p.image_mask_optimized, &p.image_brush, &p.image_polygon_mask,
                          &p.image_stain_mask})
            *i = image8();
        p.subject_bounding_box = QRect();
        p.rotation_correction_angle = 0;
        // A second passes between any two clock readings: no subject search is dropped unless a test says so.
        p.border_gate.clock = [] { return clock += 1'000'000'000; };
        pipeline_fixture::load_photo(p, 120, 80);
        p.view_mode = 3;
    }
    std::string run(bool fast = false) {
        ::testing::internal::CaptureStdout();
        p.update_images(nullptr, fast);
        return ::testing::internal::GetCapturedStdout();
    }
};
recording_host* pipeline_test::shared_host = nullptr;
keying_pipeline* pipeline_test::shared = nullptr;
std::int64_t pipeline_test::clock = 0;

TEST_F(pipeline_test, the_step_report_names_every_step_in_order) {
    EXPECT_EQ(labels_of(run()),
              (std::vector<std::string>{"init", "update_mask", "update_polygons", "merge_polygon_mask", "remove_stains",
                                        "merge_stain_mask", "image calculation", "border shrink"}));
    host.controls.cb_rotation_correction = true;
    host.controls.mask_enlarge = 2;
    host.controls.mask_blur = 3;
    p.image_background = keying_engine::image_photo(40, 30);
    const std::string out = run();
    EXPECT_EQ(labels_of(out),
              (std::vector<std::string>{"init", "correct_rotation", "update_mask", "update_polygons",
                                        "merge_polygon_mask", "remove_stains", "merge_stain_mask", "mask_shrink",
                                        "mask_blur", "update background", "image calculation", "border shrink"}));
    EXPECT_NE(out.find("params.image_mask_optimized.size(): 120x80 params.image_mask_rotated.size(): 0x0 \n"),
              std::string::npos);
}

TEST_F(pipeline_test, keys_the_photo_with_stains_and_finds_the_subject) {
    const pipeline_fixture::photo_layout l = pipeline_fixture::layout_of(120, 80);
    host.controls.dust_remover = 10;
    host.controls.hole_remover = 10;
    host.controls.hole_remover_is_number = true;
    run();
    const image8& m = p.image_mask_optimized;
    EXPECT_EQ(at(m, 2, 2), 0);                                           // backdrop
    EXPECT_EQ(at(m, l.subject.center().x(), l.subject.top() + 2), 255);  // subject
    EXPECT_EQ(at(m, l.speck.x() + 1, l.speck.y()), 0);                   // speck removed
    EXPECT_EQ(at(m, l.hole.x() + 1, l.hole.y()), 255);                   // hole filled
    EXPECT_EQ(at(p.image_stain_mask, l.hole.x(), l.hole.y()), 255);
    EXPECT_EQ(at(p.image_stain_mask, l.speck.x(), l.speck.y()), 0);
    // The composite's alpha is the mask.
    EXPECT_EQ(qAlpha(p.image_output.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(p.image_output.pixel(l.subject.center())), 255);
    // The subject: its box, with the hair above it.
    EXPECT_EQ(p.subject_bounding_box.bottom(), l.subject.bottom());
    EXPECT_TRUE(p.subject_bounding_box.contains(l.subject.adjusted(3, 0, 0, 0)));  // its left rim is soft
    EXPECT_LT(p.subject_bounding_box.top(), l.subject.top());
    EXPECT_EQ(p.subject_extreme_points[3].y(), l.subject.bottom());
}

TEST_F(pipeline_test, every_view_mode_gives_its_image) {
    for (int mode : {0, 1, 2, 3, 4}) {
        p.view_mode = mode;
        host.calls.clear();
        run();
        if (mode == 2) {
            EXPECT_TRUE(p.image_output.isNull());
            EXPECT_TRUE(p.image_output_external.isNull());
        } else {
            ASSERT_FALSE(p.image_output.isNull()) << mode;
            EXPECT_EQ(p.image_output.size(), QSize(120, 80));
            EXPECT_EQ(host.count("update_external_image"), 1) << mode;
        }
        EXPECT_EQ(host.count("compose_output"), mode == 4 ? 1 : 0);
        EXPECT_EQ(host.count("show_composed"), mode == 4 ? 1 : 0);
        EXPECT_EQ(host.count("repaint_external_view"), 1);
    }
    // Mode 0 shows the photo, mode 1 the mask as grey.
    p.view_mode = 1;
    run();
    EXPECT_EQ(qGray(p.image_output.pixel(p.image_output.width() / 2, p.image_output.height() / 3)), 255);
    EXPECT_EQ(qGray(p.image_output.pixel(2, 2)), 0);
}

TEST_F(pipeline_test, results_do_not_depend_on_threads_or_build_without_vector_filters) {
    p.controls.dust_remover = 10;
    p.controls.hole_remover = 10;
    p.controls.hole_remover_is_number = true;
    p.controls.mask_enlarge = 2;
    std::vector<image8> masks;
    std::vector<image_argb> outputs;
    for (bool avx2 : {false, true}) {
        if (avx2 && !kv::cpu_features::instance().avx2) continue;
        for (int n : {1, 3, 8}) {
            stripes_scope scope(n);
            auto params = p.standard_parameters();
            ::testing::internal::CaptureStdout();
            if (avx2)
                p.update_images_avx2(*params, false);
            else
                p.update_images_sse2(*params, false);
            ::testing::internal::GetCapturedStdout();
            masks.push_back(p.image_mask_optimized);
            outputs.push_back(image_argb(QImage(p.image_output.copy())));
        }
    }
    for (std::size_t i = 1; i < masks.size(); ++i) {
        EXPECT_TRUE(same(masks[i], masks[0])) << i;
        EXPECT_TRUE(same(outputs[i], outputs[0])) << i;
    }
}

TEST_F(pipeline_test, mask_blur_is_one_pass_when_fast_else_three_of_four_tenths) {
    run();
    const image8 plain = p.image_mask_optimized;
    struct row {
        int amount;
        bool fast;
        std::vector<int> radii;
    };
    const row rows[] = {
        {1, false, {1}}, {2, false, {1, 1, 1}}, {5, false, {2, 2, 2}}, {10, true, {10}}, {10, false, {4, 4, 4}}};
    for (const row& r : rows) {
        host.controls.mask_blur = r.amount;
        run(r.fast);
        image8 expected = plain;
        for (int radius : r.radii) expected.blur_box(radius, true, true);
        EXPECT_TRUE(same(p.image_mask_optimized, expected)) << r.amount << (r.fast ? " fast" : "");
        image8 other = plain;
        other.blur_box(r.amount, true, true);
        EXPECT_TRUE(r.radii.size() == 1 || !same(p.image_mask_optimized, other)) << r.amount;
    }
    // "In": the mask is shrunk by the blur amount before it is blurred.
    host.controls.mask_blur = 5;
    host.controls.mask_blur_alt = true;
    run();
    image8 expected = plain;
    expected.shrink_from_transparent(5);
    for (int i = 0; i < 3; ++i) expected.blur_box(2, true, true);
    EXPECT_TRUE(same(p.image_mask_optimized, expected));
}

TEST(keying_pipeline_region, follows_the_region_rules) {
    struct row {
        QRect in, out;
    };
    const row rows[] = {{QRect(), QRect(0, 0, 100, 100)},
                        {QRect(QPoint(-10, -10), QPoint(49, 49)), QRect(QPoint(0, 0), QPoint(59, 59))},
                        {QRect(QPoint(90, 90), QPoint(119, 119)), QRect(QPoint(90, 90), QPoint(99, 99))},
                        {QRect(QPoint(5, 6), QPoint(5, 6)), QRect(QPoint(5, 6), QPoint(5, 6))},
                        {QRect(QPoint(200, 200), QPoint(210, 210)), QRect(QPoint(99, 99), QPoint(99, 99))}};
    for (const row& r : rows) EXPECT_EQ(keying_pipeline::clamp_region(r.in, 100, 100), r.out) << r.in.x();
}

TEST_F(pipeline_test, correction_images_are_recreated_only_when_their_size_changes) {
    run();
    p.image_brush.get(10, 10).v = 255;
    p.image_polygon_mask = image8(7, 7);
    run();
    EXPECT_EQ(at(p.image_brush, 10, 10), 255);  // same size: kept
    EXPECT_EQ(p.image_polygon_mask.size(), QSize(120, 80));
    EXPECT_EQ(at(p.image_polygon_mask, 3, 3), 127);
    // A new photo size: every correction starts afresh.
    pipeline_fixture::load_photo(p, 90, 60);
    run();
    EXPECT_EQ(p.image_brush.size(), QSize(90, 60));
    EXPECT_EQ(at(p.image_brush, 10, 10), 127);
}

TEST_F(pipeline_test, the_background_is_prepared_only_when_its_blur_changes_or_it_is_dirty) {
    p.image_background = keying_engine::image_photo(40, 30);
    // A background without a profile has no display transform: the preparation says so and goes on.
    ::testing::internal::CaptureStderr();
    run();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("apply_icc_profile No icc_profile_transform\n"),
              std::string::npos);
    ASSERT_FALSE(p.image_background_blurred.isNull());
    EXPECT_FALSE(p.background_dirty);
    p.image_background_blurred = image_argb(5, 5, true);  // a marker: survives while nothing is prepared
    run();
    EXPECT_EQ(p.image_background_blurred.size(), QSize(5, 5));
    host.controls.background_blur = 3;
    run();
    EXPECT_EQ(p.image_background_blurred.size(), QSize(40, 30));
    p.image_background_blurred = image_argb(5, 5, true);
    p.background_dirty = true;
    run();
    EXPECT_EQ(p.image_background_blurred.size(), QSize(40, 30));
    // The blur rounds by its stripes: under other stripes it is prepared again.
    p.image_background_blurred = image_argb(5, 5, true);
    {
        stripes_scope other(kv::detail::stripe_count(0) + 2);
        run();
    }
    EXPECT_EQ(p.image_background_blurred.size(), QSize(40, 30));
}

TEST_F(pipeline_test, a_record_of_its_own_images_is_no_full_run) {
    run();
    const image8 mask = p.image_mask_optimized;
    host.calls.clear();
    host.thumbnails = 0;
    image8 rotated, stain, m, brush, polygon;
    image_argb out(60, 40, true);
    kv::image_access_argb32 photo = p.image_input_rotated.to_image_access_argb32();
    auto params = std::unique_ptr<keying_engine::update_images_parameters>(new keying_engine::update_images_parameters{
        QRect(), &p, photo, rotated, stain, m, brush, polygon, out, QRectF(0, 0, 120, 80), false, 3, false});
    p.controls.mask_enlarge = 5;
    ::testing::internal::CaptureStdout();
    p.update_images(std::move(params), false);
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(labels_of(report), (std::vector<std::string>{"init", "image calculation"}));
    EXPECT_EQ(host.count("save_settings"), 0);
    EXPECT_EQ(host.count("update_external_image"), 0);
    EXPECT_EQ(host.thumbnails, 0);
    EXPECT_EQ(out.size(), QSize(120, 80));  // still resized to its photo
    EXPECT_EQ(brush.size(), QSize(120, 80));
    EXPECT_TRUE(same(p.image_mask_optimized, mask));  // the engine's mask untouched
}

TEST_F(pipeline_test, an_output_that_cannot_be_made_ends_the_run) {
    std::vector<QSize> reported;
    kv::image_crossbreed::set_out_of_memory_handler([&](QSize s) { reported.push_back(s); });
    // Larger than any QImage can be: the photo's pixels are never read.
    auto params = p.standard_parameters();
    params->image_input.width = 600000000;
    params->image_input.height = 2;
    ::testing::internal::CaptureStdout();
    p.update_images_sse2(*params, false);
    ::testing::internal::GetCapturedStdout();
    kv::image_crossbreed::set_out_of_memory_handler(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], QSize(600000000, 2));
    EXPECT_TRUE(p.image_output.isNull());
    EXPECT_EQ(p.image_mask_optimized.width(), 0);  // nothing sized to the failed output
    EXPECT_EQ(host.calls.back(), "repaint_views");
}

TEST_F(pipeline_test, a_stroke_in_progress_applies_the_previous_stains_again) {
    const pipeline_fixture::photo_layout l = pipeline_fixture::layout_of(120, 80);
    host.controls.dust_remover = 10;
    host.controls.hole_remover = 10;
    host.controls.hole_remover_is_number = true;
    run();
    const image8 stains = p.image_stain_mask;
    host.stroke = true;
    // A stroke's record brings no reading of the controls: the engine's copy is what the update uses.
    p.controls.dust_remover = 0;  // would remove nothing if the stains were recomputed
    p.controls.hole_remover = 0;
    auto params = p.standard_parameters();
    params->region = QRect(QPoint(l.speck.x() - 2, l.speck.y() - 1), QPoint(l.speck.x() + 5, l.speck.y() + 1));
    const int saves = host.count("save_settings");
    const std::size_t deferred = host.deferred.size();
    ::testing::internal::CaptureStdout();
    p.update_images(std::move(params), true);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same(p.image_stain_mask, stains));
    EXPECT_EQ(at(p.image_mask_optimized, l.speck.x(), l.speck.y()), 0);  // inside the stroke's region
    EXPECT_EQ(at(p.image_mask_optimized, l.hole.x(), l.hole.y()), 0);    // outside: the mask as keyed
    // A stroke's fast run leaves the settings and the subject search to the update at the release.
    EXPECT_EQ(host.count("save_settings"), saves);
    EXPECT_EQ(host.deferred.size(), deferred);
    // Without a stroke, a fast run writes the settings, searches coarsely and defers the full search.
    host.stroke = false;
    ::testing::internal::CaptureStdout();
    p.update_images(nullptr, true);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.count("save_settings"), saves + 1);
    ASSERT_EQ(host.deferred.size(), deferred + 1);
    EXPECT_EQ(host.deferred.back().first, 200);
}

TEST_F(pipeline_test, the_subject_search_follows_its_gate) {
    std::int64_t now = clock + 1'000'000'000'000;
    p.border_gate.clock = [&] { return now; };
    run();  // the first search runs
    const QRect found = p.subject_bounding_box;
    p.subject_bounding_box = QRect();
    now += 50'000'000;
    run();  // 50 ms later: dropped
    EXPECT_EQ(p.subject_bounding_box, QRect());
    p.border_shrink(false, true);  // forced
    EXPECT_EQ(p.subject_bounding_box, found);
    p.subject_bounding_box = QRect();
    now += 150'000'000;
    run();
    EXPECT_EQ(p.subject_bounding_box, found);
    // A fast search trims the rectangle to the brush image and defers the full one.
    p.shrink_rect = QRectF(100, 0, 50, 80);
    host.deferred.clear();
    p.border_shrink(true, false);
    EXPECT_EQ(p.shrink_rect, QRectF(100, 0, 20, 80));
    ASSERT_EQ(host.deferred.size(), 1u);
    now += 200'000'000;
    const auto fast_extremes = p.subject_extreme_points;
    host.deferred[0].second();
    ASSERT_NE(p.subject_extreme_points, fast_extremes);  // the full search refines the coarse one...
    EXPECT_EQ(host.calls.back(), "repaint_views");       // ...and the views show it
    // A search that finds what the views already draw leaves them alone: a later deferred call, which skips
    // the search over the same images, and a forced search over them.
    const int repaints = host.count("repaint_views");
    now += 200'000'000;
    host.deferred[0].second();
    p.border_shrink(false, true);
    EXPECT_EQ(host.count("repaint_views"), repaints);
    const QRect box = p.subject_bounding_box;
    p.subject_bounding_box = QRect();
    p.border_shrink(false, true);
    EXPECT_EQ(p.subject_bounding_box, box);
    EXPECT_EQ(host.count("repaint_views"), repaints + 1);
    clock = now;
}

TEST_F(pipeline_test, rotation_correction_measures_the_photo_and_never_stores_nan) {
    // A subject leaning 10 pixels right per 100 rows.
    const int w = 300, h = 600;
    pipeline_fixture::load_photo(p, w, h);
    const kv::image_access_argb32 a = p.image_input.to_image_access_argb32();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int mid = 100 + 10 * y / 100;
            a.data[std::size_t(y) * w + x] =
                std::abs(x - mid) <= 20 ? kv::pixel_argb{128, 128, 128, 255} : kv::pixel_argb{30, 200, 20, 255};
        }
    p.image_input_rotated = p.image_input;
    p.subject_bounding_box = QRect(QPoint(-5, 0), QPoint(5000, h - 1));
    ::testing::internal::CaptureStdout();
    p.rotation_correction();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nrotation_correction: 5.71059 \n"), std::string::npos) << out;
    EXPECT_EQ(p.subject_bounding_box, QRect(QPoint(0, 0), QPoint(w - 1, h - 1)));
    // One sampled row: no slope, the angle stays.
    p.subject_bounding_box = QRect(QPoint(0, 0), QPoint(w - 1, 50));
    ::testing::internal::CaptureStdout();
    p.rotation_correction();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::isfinite(p.rotation_correction_angle));
    EXPECT_NEAR(p.rotation_correction_angle, 5.71059f, 1e-4f);
}

TEST_F(pipeline_test, the_rotated_mask_follows_the_loaded_mask_and_the_angle) {
    // No mask loaded: an empty copy, also when a previous one was there.
    p.image_mask_rotated = image8(4, 4, true);
    p.update_rotated_mask();
    EXPECT_EQ(p.image_mask_rotated.size(), QSize(0, 0));

    // An asymmetric 8-bit mask with tags and a file kind, so that a turn or a lost tag shows.
    const int w = 90, h = 60;
    keying_engine::image_photo loaded(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) loaded.scanline(y)[x] = (x > 20 && x < 40 && y > 5) ? 255 : (x * 7 + y) & 0x3F;
    loaded.tags["Make"] = "Test";
    loaded.is_tiff = true;
    p.image_mask_input = loaded;
    const image8 upright(static_cast<const kv::image_freeimage&>(loaded));

    struct angle_case {
        int dial;  // thousandths of a degree
        float correction;
        bool bilinear;
        float turned;  // what the mask must be turned by; 0: an unturned copy with tags and flags
    };
    const float nan = std::nanf("");
    for (const angle_case& c : {angle_case{0, 0.0f, false, 0.0f}, angle_case{0, nan, true, 0.0f},
                                angle_case{2000, -2.0f, false, 0.0f}, angle_case{5000, 1.5f, true, 6.5f},
                                angle_case{-12345, 0.0f, false, -12.345f}, angle_case{3000, INFINITY, false, 0.0f}}) {
        SCOPED_TRACE(c.dial);
        p.controls.dial_rotation = c.dial;
        p.controls.cb_rotation_bilinear = c.bilinear;
        p.rotation_correction_angle = c.correction;
        p.update_rotated_mask();
        if (c.turned == 0.0f) {
            EXPECT_TRUE(same(p.image_mask_rotated, upright));
            EXPECT_EQ(p.image_mask_rotated.tags, loaded.tags);
            EXPECT_TRUE(p.image_mask_rotated.is_tiff);
        } else {
            const image8 direct = upright.rotated(c.turned, c.bilinear);
            EXPECT_FALSE(same(direct, upright));
            EXPECT_TRUE(same(p.image_mask_rotated, direct));
        }
    }

    // A colour mask is reduced to 8 bits first.
    keying_engine::image_photo colour(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x) colour.scanline(y)[x] = static_cast<unsigned char>(x * 3 + y);
    p.image_mask_input = colour;
    p.controls.dial_rotation = 0;
    p.rotation_correction_angle = 0;
    p.update_rotated_mask();
    EXPECT_TRUE(same(p.image_mask_rotated, image8(static_cast<const kv::image_freeimage&>(p.image_mask_input))));
}

TEST_F(pipeline_test, the_entry_keeps_its_rules) {
    // Suspended: a call without a record changes nothing at all.
    p.updates_suspended = true;
    run();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(p.image_output_composed.isNull());
    p.updates_suspended = false;
    // Only a call without a record refreshes the thumbnail.
    run();
    EXPECT_EQ(host.thumbnails, 1);
    EXPECT_EQ(p.image_output_composed.size(), QSize(100, 100));
    ::testing::internal::CaptureStdout();
    p.update_images(p.standard_parameters(), false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.thumbnails, 1);
    // No photo: the controls are read, the output is emptied and nothing runs.
    p.image_input = keying_engine::image_photo();
    host.calls.clear();
    run();
    EXPECT_TRUE(p.image_output.isNull());
    EXPECT_EQ(host.calls, std::vector<std::string>{"read_controls"});
}

TEST_F(pipeline_test, aspect_ratio_fits_the_shrink_rectangle) {
    host.controls.shrink_mask = true;
    host.controls.cb_aspect_ratio = true;
    host.controls.aspect_ratio_numerator = 1;
    host.controls.aspect_ratio_denominator = 1;
    p.shrink_rect = QRectF(100, -10, 30, 60);
    run();
    // Height 50 after the top clip, width 50 by the ratio, moved back inside the right edge.
    EXPECT_EQ(p.shrink_rect, QRectF(70, 0, 50, 50));
    // No ratio: unchanged.
    host.controls.aspect_ratio_numerator = 0;
    p.shrink_rect = QRectF(10, 10, 30, 20);
    run();
    EXPECT_EQ(p.shrink_rect, QRectF(10, 10, 30, 20));
    // Shrink Mask off: the whole working photo.
    host.controls.shrink_mask = false;
    run();
    EXPECT_EQ(p.shrink_rect, QRectF(0, 0, 120, 80));
}

TEST_F(pipeline_test, every_update_without_a_record_reads_the_controls_through_the_host) {
    p.view_mode = 1;
    run();
    EXPECT_EQ(host.calls.front(), "read_controls");
    const image8 keyed = p.image_mask_optimized;
    // Only the window's control changes; nobody touches the engine's copy.
    host.controls.mask_enlarge = 3;
    host.calls.clear();
    run();
    EXPECT_EQ(host.count("read_controls"), 1);
    EXPECT_EQ(p.controls.mask_enlarge, 3);
    image8 expected = keyed;
    expected.shrink_from_transparent(3);
    EXPECT_TRUE(same(p.image_mask_optimized, expected));
    // An update given a record works on the copy as it is.
    host.controls.mask_enlarge = 6;
    host.calls.clear();
    ::testing::internal::CaptureStdout();
    p.update_images(p.standard_parameters(), false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.count("read_controls"), 0);
    EXPECT_EQ(p.controls.mask_enlarge, 3);
    EXPECT_TRUE(same(p.image_mask_optimized, expected));
}

TEST_F(pipeline_test, absurd_control_values_work_as_their_limits) {
    // Each row: values from a corrupt store, and the limits they must act as. Mask and composite of the two
    // runs must be the same bytes.
    struct row {
        const char* name;
        std::function<void(keying_settings&)> absurd, limit;
    };
    const int huge = std::numeric_limits<int>::max();
    const row rows[] = {
        {"enlarge, In",  // the shrink's radius is the sum of both
         [huge](keying_settings& c) {
             c.mask_enlarge = huge;
             c.mask_blur = 5;
             c.mask_blur_alt = true;
         },
         [](keying_settings& c) {
             c.mask_enlarge = keying_settings::radius_limit;
             c.mask_blur = 5;
             c.mask_blur_alt = true;
         }},
        {"blur",  // three passes of 0.4 times the limit still reach the filters' own cap
         [huge](keying_settings& c) { c.mask_blur = huge; },
         [](keying_settings& c) { c.mask_blur = keying_settings::mask_blur_limit; }},
        {"negative blur, In",
         [](keying_settings& c) {
             c.mask_enlarge = 3;
             c.mask_blur = -2;
             c.mask_blur_alt = true;
         },
         [](keying_settings& c) {
             c.mask_enlarge = 3;
             c.mask_blur_alt = true;
         }},
        {"shadow",
         [huge](keying_settings& c) {
             c.artificial_shadow = true;
             c.shadow_strength = huge;
             c.shadow_blur = huge;
             c.shadow_vertical_offset = -huge;
         },
         [](keying_settings& c) {
             c.artificial_shadow = true;
             c.shadow_strength = keying_settings::shadow_strength_limit;
             c.shadow_blur = keying_settings::shadow_blur_limit;
             c.shadow_vertical_offset = -keying_settings::shadow_offset_limit;
         }},
        {"non-finite white point", [](keying_settings& c) { c.value_white = INFINITY; },
         [](keying_settings& c) { c.value_white = 1.0f; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        host.controls = pipeline_fixture::photo_controls();
        r.limit(host.controls);
        run();
        const image8 mask = p.image_mask_optimized;
        const image_argb output(QImage(p.image_output.copy()));
        host.controls = pipeline_fixture::photo_controls();
        r.absurd(host.controls);
        run();
        EXPECT_TRUE(same(p.image_mask_optimized, mask));
        EXPECT_TRUE(same(p.image_output, output));
    }
}

TEST_F(pipeline_test, polygons_reach_the_mask_of_a_photo_one_pixel_wide_or_high) {
    for (const QSize size : {QSize(1, 40), QSize(40, 1)}) {
        SCOPED_TRACE(size.width());
        pipeline_fixture::load_photo(p, size.width(), size.height());
        // One white polygon over all of the photo: every mask pixel opaque, the green backdrop included. A list
        // of its own for each size, so that only the merge is under test here.
        const float far = float(size.width());
        p.polygons = {keying_engine::polygon{{-1, -1, far, -1, far, far, -1, far}, true}};
        run();
        ASSERT_EQ(p.image_mask_optimized.size(), size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) ASSERT_EQ(at(p.image_mask_optimized, x, y), 255) << x << "," << y;
    }
}

TEST_F(pipeline_test, polygons_are_rasterised_again_for_a_new_photo_size) {
    // A white rectangle over the subject's upper left, in fractions: it covers backdrop on every size.
    p.polygons = {keying_engine::polygon{{0.0f, 0.0f, 0.5f, 0.5f}, true}};
    for (const QSize size : {QSize(120, 80), QSize(90, 60), QSize(60, 90)}) {
        SCOPED_TRACE(size.width());
        // A new size with the same list, as after turning the photo by the rotation dial.
        pipeline_fixture::load_photo(p, size.width(), size.height());
        run();
        ASSERT_EQ(p.image_polygon_mask.size(), size);
        EXPECT_EQ(at(p.image_polygon_mask, 2, 2), 255);
        EXPECT_EQ(at(p.image_mask_optimized, 2, 2), 255);
        EXPECT_EQ(at(p.image_mask_optimized, size.width() - 2, size.height() - 2), 0);  // backdrop outside it
    }
}

// What one update left: the mask, the stain image and the view's image, with the kept results it took.
struct update_result {
    image8 mask, stains;
    image_argb output;
    int kept_masks = 0, kept_stains = 0;
};

// Stains, shrink, blur, the shadow and a background: every step whose result may be kept has work to do.
void kept_results_controls(keying_settings& c) {
    c.dust_remover = 10;
    c.hole_remover = 10;
    c.hole_remover_is_number = true;
    c.mask_enlarge = 1;
    c.mask_blur = 3;
    c.artificial_shadow = true;
    c.shadow_strength = 80;
    c.shadow_blur = 150;
    c.shadow_vertical_offset = 50;
    c.background_blur = 2;
}

// An update changing only what comes after the mask (the shadow, the background, the colour controls) takes the
// mask and the stains of the last one, and its mask, stains and image equal those of an update that makes them
// afresh, byte for byte.
TEST_F(pipeline_test, a_change_after_the_mask_keeps_the_mask_and_the_stains_and_shows_the_same) {
    p.forget_kept_results();
    p.image_background = keying_engine::image_photo(40, 30);
    kept_results_controls(host.controls);
    for (int mode : {1, 3}) {
        p.view_mode = mode;
        const auto update = [this] {
            update_result r;
            const int masks = p.kept_mask_runs, stains = p.kept_stain_searches;
            run();
            r.mask = p.image_mask_optimized;
            r.stains = p.image_stain_mask;
            r.output = image_argb(QImage(p.image_output.copy()));
            r.kept_masks = p.kept_mask_runs - masks;
            r.kept_stains = p.kept_stain_searches - stains;
            return r;
        };
        // Every kept result forgotten, as in a new pipeline.
        const auto fresh = [this, &update] {
            p.forget_kept_results();
            p.background_dirty = true;
            return update();
        };
        EXPECT_EQ(fresh().kept_masks, 0);
        const std::vector<std::pair<const char*, std::function<void(keying_settings&)>>> changes = {
            {"shadow intensity", [](keying_settings& c) { c.shadow_strength = 150; }},
            {"shadow blur", [](keying_settings& c) { c.shadow_blur = 400; }},
            {"shadow offset", [](keying_settings& c) { c.shadow_vertical_offset = 120; }},
            {"shadow off", [](keying_settings& c) { c.artificial_shadow = false; }},
            {"background blur", [](keying_settings& c) { c.background_blur = 5; }},
            {"recover colors", [](keying_settings& c) { c.chroma_factor = 7000; }},
            {"desaturate key", [](keying_settings& c) { c.desaturate_key = 60000; }},
            {"lut intensity", [](keying_settings& c) { c.dial_lut = 40000; }},
            {"highlights", [](keying_settings& c) { c.b_mask_border = true; }},
        };
        for (const auto& change : changes) {
            change.second(host.controls);
            const update_result kept = update();
            EXPECT_EQ(kept.kept_masks, 1) << change.first << " in mode " << mode;
            const update_result made = fresh();
            EXPECT_EQ(made.kept_masks, 0);
            EXPECT_TRUE(same(kept.mask, made.mask)) << change.first << " in mode " << mode;
            EXPECT_TRUE(same(kept.stains, made.stains)) << change.first << " in mode " << mode;
            EXPECT_TRUE(same(kept.output, made.output)) << change.first << " in mode " << mode;
        }
        kept_results_controls(host.controls);
    }
    // Switched off, every run makes them afresh.
    p.keep_step_results = false;
    const int masks = p.kept_mask_runs, stains = p.kept_stain_searches;
    run();
    run();
    EXPECT_EQ(p.kept_mask_runs, masks);
    EXPECT_EQ(p.kept_stain_searches, stains);
    p.keep_step_results = true;
}

// The box blurs of the mask, the shadow and the background round by their stripes: after a change of the stripe
// count (the core count in the settings, the console's "multithreading") no result kept under the old one is taken,
// and the view's image and the prepared background equal those of updates that make everything afresh.
TEST_F(pipeline_test, results_kept_under_other_stripes_are_made_afresh) {
    p.image_background = keying_engine::image_photo(90, 70);
    pipeline_fixture::paint_photo(p.image_background, 7);
    kept_results_controls(host.controls);
    for (const int mode : {3, 4}) {
        p.view_mode = mode;
        p.forget_kept_results();
        stripes_scope first(3);
        run();
        for (const int n : {5, 1}) {
            stripes_scope other(n);
            run();
            const image_argb kept(QImage(p.image_output.copy()));
            const image_argb kept_background(QImage(p.image_background_blurred.copy()));
            p.forget_kept_results();
            p.background_dirty = true;
            run();
            EXPECT_TRUE(same(kept, p.image_output)) << n << " stripes in mode " << mode;
            EXPECT_TRUE(same(kept_background, p.image_background_blurred)) << n << " stripes in mode " << mode;
        }
    }
}

// Planes kept for the next update are given back when nothing needs them: the shadow's when a full update runs
// without it, all of them when every kept result is forgotten (Reset, a photo of another size).
TEST_F(pipeline_test, kept_planes_are_given_back_when_nothing_needs_them) {
    kept_results_controls(host.controls);
    run();
    // The laid shadow and the two planes of its blur steps, one byte a pixel each.
    EXPECT_GE(p.kept_bytes(), std::size_t(3 * 120 * 80));
    host.controls.artificial_shadow = false;
    run();
    EXPECT_EQ(p.kept_bytes(), 0u);
    host.controls.artificial_shadow = true;
    run();
    EXPECT_GE(p.kept_bytes(), std::size_t(3 * 120 * 80));
    host.controls.shadow_strength = 0;
    run();
    EXPECT_EQ(p.kept_bytes(), 0u);
    // A stroke with Mask blur keeps the mask before its filters too.
    host.controls.shadow_strength = 80;
    run();
    host.stroke = true;
    run();
    EXPECT_GE(p.kept_bytes(), std::size_t(4 * 120 * 80));
    host.stroke = false;
    p.forget_kept_results();
    EXPECT_EQ(p.kept_bytes(), 0u);

    // Whatever an update of a region with the shadow keeps goes with the shadow's planes.
    const auto region_update = [this] {
        run();
        auto params = p.standard_parameters();
        params->region = QRect(50, 30, 10, 10);
        ::testing::internal::CaptureStdout();
        p.update_images(std::move(params), false);
        ::testing::internal::GetCapturedStdout();
        EXPECT_GT(p.kept_bytes(), 0u);
    };
    for (const bool shadow_off : {true, false}) {
        host.controls.artificial_shadow = true;
        region_update();
        if (shadow_off) {
            host.controls.artificial_shadow = false;
            run();
        } else {
            p.forget_kept_results();
        }
        EXPECT_EQ(p.kept_bytes(), 0u) << (shadow_off ? "shadow off" : "every kept result forgotten");
    }
}

// A change to what the mask steps read makes the mask afresh, and to what the stain search reads searches again,
// also when it is written into the images without an update: the result equals a fresh update's.
TEST_F(pipeline_test, a_change_to_what_a_step_reads_makes_its_result_afresh) {
    const pipeline_fixture::photo_layout l = pipeline_fixture::layout_of(120, 80);
    kept_results_controls(host.controls);
    struct change {
        const char* name;
        std::function<void()> apply;
        bool stains_kept;  ///< the stain search reads nothing that changed
    };
    const auto fill = [](image8& image, QRect r, unsigned char v) {
        for (int y = r.top(); y <= r.bottom(); ++y) std::fill_n(&image.scanline(y)->v + r.left(), r.width(), v);
    };
    const QRect backdrop(4, 4, 10, 6);
    const std::vector<change> changes = {
        {"mask blur", [this] { host.controls.mask_blur = 6; }, true},
        {"mask enlarge", [this] { host.controls.mask_enlarge = 3; }, true},
        {"in", [this] { host.controls.mask_blur_alt = true; }, true},
        {"fast blur", [] {}, true},
        {"black point", [this] { host.controls.value_black = 0.55f; }, false},
        {"dust remover", [this] { host.controls.dust_remover = 40; }, false},
        {"hole remover", [this] { host.controls.hole_remover = 3; }, false},
        {"brush drawn", [&] { fill(p.image_brush, backdrop, 255); }, false},
        {"photo painted in place",
         [&] {
             const kv::image_access_argb32 a = p.working_photo().to_image_access_argb32();
             for (int y = backdrop.top(); y <= backdrop.bottom(); ++y)
                 for (int x = backdrop.left(); x <= backdrop.right(); ++x)
                     a.data[std::size_t(y) * std::size_t(a.width) + std::size_t(x)] =
                         kv::pixel_argb{128, 128, 128, 255};
         },
         false},
        {"polygon",
         [this] {
             p.polygons.push_back({{0.02f, 0.02f, 0.2f, 0.02f, 0.2f, 0.2f}, true});
         },
         false},
        {"mask written", [&] { fill(p.image_mask_optimized, QRect(l.subject.center(), QSize(5, 5)), 7); }, true},
        {"stains written", [&] { fill(p.image_stain_mask, backdrop, 255); }, false},
        {"shrink rectangle cutting the subject",
         [&] {
             host.controls.shrink_mask = true;
             p.shrink_rect = QRectF(0, 0, l.subject.center().x(), 80);
         },
         false},
    };
    for (const change& c : changes) {
        pipeline_fixture::load_photo(p, 120, 80);
        p.polygons.clear();
        p.image_brush = image8();
        p.image_stain_mask = image8();
        host.controls = pipeline_fixture::photo_controls();
        kept_results_controls(host.controls);
        p.forget_mask_inputs();
        run();
        const int masks = p.kept_mask_runs, stains = p.kept_stain_searches;
        c.apply();
        run(std::string(c.name) == "fast blur");
        EXPECT_EQ(p.kept_mask_runs, masks) << c.name;
        EXPECT_EQ(p.kept_stain_searches - stains, c.stains_kept ? 1 : 0) << c.name;
        const image8 mask = p.image_mask_optimized, stain = p.image_stain_mask;
        const image_argb output(QImage(p.image_output.copy()));
        p.forget_mask_inputs();
        run(std::string(c.name) == "fast blur");
        EXPECT_TRUE(same(mask, p.image_mask_optimized)) << c.name;
        EXPECT_TRUE(same(stain, p.image_stain_mask)) << c.name;
        EXPECT_TRUE(same(output, p.image_output)) << c.name;
    }
}

// A fast update of the output view whose host plans a quick picture shows the composite at the sampled pixels,
// leaves the output and the thumbnail to the update after the drag, and that update makes the whole output, also
// when it is an update of a region only.
TEST_F(pipeline_test, a_fast_update_of_the_output_view_shows_the_composite_at_the_sampled_pixels) {
    p.forget_mask_inputs();
    kept_results_controls(host.controls);
    host.controls.artificial_shadow = false;
    // Without a blur the fast and the full masks agree, so that the region's update is compared with a whole one.
    host.controls.mask_blur = 0;
    p.view_mode = 4;
    const auto output_of = [this](const keying_settings& c) {
        host.controls = c;
        host.preview_step = 0;
        p.forget_mask_inputs();
        run();
        return image_argb(QImage(p.image_output.copy()));
    };
    keying_settings before = host.controls;
    keying_settings after = before;
    after.desaturate_key = 60000;
    after.chroma_factor = 7000;
    const image_argb full_before = output_of(before);
    // The reference: the same fast update without a plan.
    host.controls = after;
    host.preview_step = 0;
    run(true);
    const image_argb fast_after = image_argb(QImage(p.image_output.copy()));
    EXPECT_FALSE(p.drag_preview.shown);

    output_of(before);
    host.controls = after;
    for (int step : {2, 3, 7}) {
        host.preview_step = step;
        host.calls.clear();
        const int thumbnails = host.thumbnails, shown = p.pictures_shown;
        run(true);
        ASSERT_TRUE(p.drag_preview.shown) << step;
        EXPECT_EQ(p.drag_preview.step, step);
        EXPECT_EQ(p.pictures_shown, shown + 1);
        EXPECT_EQ(host.count("compose_output"), 0) << step;
        EXPECT_EQ(host.count("compose_output_preview"), 1) << step;
        EXPECT_EQ(host.count("show_composed"), 1) << step;
        EXPECT_EQ(host.thumbnails, thumbnails) << step;
        // The output itself is as the last full update left it.
        EXPECT_TRUE(same(p.image_output, full_before)) << step;
        const image_argb& quick = p.drag_preview.picture;
        ASSERT_EQ(quick.size(), QSize((120 + step - 1) / step, (80 + step - 1) / step));
        int differing = 0;
        for (int j = 0; j < quick.height(); ++j)
            for (int i = 0; i < quick.width(); ++i)
                differing += quick.pixel(i, j) != fast_after.pixel(i * step, j * step);
        EXPECT_EQ(differing, 0) << step;
    }
    // The release's update of a region makes the whole output anew: it is the composite of the mask and the
    // controls now everywhere, not the picture from before the drag around the region.
    std::unique_ptr<keying_pipeline::update_images_parameters> record = p.standard_parameters();
    record->region = QRect(2, 2, 8, 8);
    ::testing::internal::CaptureStdout();
    p.update_images(std::move(record), false);
    ::testing::internal::GetCapturedStdout();
    const image_argb made = image_argb(QImage(p.image_output.copy()));
    std::unique_ptr<keying_pipeline::update_images_parameters> whole = p.standard_parameters();
    whole->highlight_markings = false;
    const kv::keying_kernel_set& build = keying_engine::kernels(kv::cpu_features::instance().avx2);
    p.composite(*whole, QRect(0, 0, 120, 80), build);
    p.marking_overlay(*whole, QRect(0, 0, 120, 80), build);
    EXPECT_TRUE(same(made, p.image_output));
    EXPECT_FALSE(same(made, full_before));
    // And the composed picture takes the place of the quick one.
    host.preview_step = 3;
    run(true);
    ASSERT_TRUE(p.drag_preview.shown);
    host.calls.clear();
    run();
    EXPECT_FALSE(p.drag_preview.shown);
    EXPECT_EQ(host.count("compose_output"), 1);
}

// With the artificial shadow on, the quick picture lays a shadow of the same reach at its own scale.
TEST_F(pipeline_test, a_quick_picture_lays_the_shadow_at_its_scale) {
    kept_results_controls(host.controls);
    host.controls.shadow_strength = 200;
    host.controls.shadow_vertical_offset = 100;
    p.view_mode = 4;
    run(true);
    const image_argb full = image_argb(QImage(p.image_output.copy()));
    host.preview_step = 2;
    run(true);
    ASSERT_TRUE(p.drag_preview.shown);
    const image_argb& quick = p.drag_preview.picture;
    long long alpha_full = 0, alpha_quick = 0, cells = 0;
    for (int j = 0; j < quick.height(); ++j)
        for (int i = 0; i < quick.width(); ++i) {
            alpha_full += qAlpha(full.pixel(i * 2, j * 2));
            alpha_quick += qAlpha(quick.pixel(i, j));
            ++cells;
        }
    // The shadow adds alpha around the subject in both; the two agree to a few percent of the picture's alpha.
    ASSERT_GT(alpha_full, 0);
    EXPECT_NEAR(double(alpha_quick) / double(alpha_full), 1.0, 0.08);
    host.controls.artificial_shadow = false;
    host.preview_step = 0;
    run(true);
    long long unshadowed = 0;
    for (int j = 0; j < quick.height(); ++j)
        for (int i = 0; i < quick.width(); ++i) unshadowed += qAlpha(p.image_output.pixel(i * 2, j * 2));
    EXPECT_GT(double(alpha_quick) / double(unshadowed), 1.05);
}

TEST(keying_pipeline_thumbnail, size_and_key) {
    EXPECT_EQ(keying_pipeline::thumbnail_size(QSize(300, 200)), QSize(75, 50));
    EXPECT_EQ(keying_pipeline::thumbnail_size(QSize(200, 100)), QSize(75, 37));
    EXPECT_EQ(keying_pipeline::thumbnail_size(QSize(100, 100)), QSize(50, 50));
    EXPECT_EQ(keying_pipeline::thumbnail_size(QSize(100, 200)), QSize(25, 50));
    EXPECT_EQ(keying_pipeline::thumbnail_key("/photos/a.b/img"), "/photos/a");
    EXPECT_EQ(keying_pipeline::thumbnail_key("/photos/img.jpg"), "/photos/img");
    EXPECT_EQ(keying_pipeline::thumbnail_key("noext"), "noext");
}

}  // namespace
