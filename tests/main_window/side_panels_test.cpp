// The side panels at work on the real main window, offscreen, over the real keying pipeline: every control's
// key, `settings_changed` and image updates, the Background and Image Manipulations panels, the photo steps,
// the foreground fit, the open dialogs, the vertex hits and the Navigator's zoom, external view and pipette.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <kv/core/global_flags.h>
#include <kv/image/io/decoder_process.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer_knot.h>
#include <kv/widgets/kit/widget_fold.h>

#include "main_window/widget_thumbnail.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "views/scene_image.h"

#define KV_FIXTURE_APP_NAME "OrvessaSidePanelsTest"
#include "view_pictures.h"
#include "window_fixture.h"

namespace {

using side_panels_test = window_fixture;

// A plain image as the working background, as the background loader leaves it.
void give_background(MainWindow& w, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 60, 200));
    w.image_background = MainWindow::image_photo(image);
    w.image_background_work = MainWindow::image_photo(image);
}

void give_photo_size(MainWindow& w, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0, 200, 0));
    w.image_input_rotated = MainWindow::image_photo(image);
}

TEST(side_panels_rules, step_from_modifiers_reads_the_injected_query) {
    struct row {
        Qt::KeyboardModifiers held;
        int step;
    };
    const row table[] = {{Qt::NoModifier, 1},
                         {Qt::ShiftModifier, 10},
                         {Qt::ControlModifier, 100},
                         {Qt::ControlModifier | Qt::ShiftModifier, 100},
                         {Qt::AltModifier, 500},
                         {Qt::AltModifier | Qt::ShiftModifier, 500},
                         {Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier, 500},
                         {Qt::MetaModifier, 1}};
    for (const row& r : table) {
        kv::set_modifier_query([&r] { return r.held; });
        EXPECT_EQ(kv::step_from_modifiers(), r.step) << int(r.held);
    }
    kv::set_modifier_query(nullptr);
}

TEST_F(side_panels_test, set_zoom_input_rules_keep_shear_and_the_combo_follows) {
    MainWindow& w = open_window();
    w.view->setTransform(QTransform(2, 0.25, 0, 0.5, 2, 0, 0, 0, 1));
    struct row {
        float percent;
        double scale;
    };
    const row table[] = {{std::numeric_limits<float>::quiet_NaN(), 1.0},
                         {0.01f, 1.0},
                         {-5.0f, 1.0},
                         {20000.0f, 1.0},
                         {0.02f, 0.0002},
                         {10000.0f, 100.0},
                         {150.0f, 1.5}};
    for (const row& r : table) {
        w.set_zoom(r.percent);
        const QTransform t = w.view->transform();
        EXPECT_NEAR(t.m11(), r.scale, 1e-9) << r.percent;
        EXPECT_NEAR(t.m22(), r.scale, 1e-9) << r.percent;
        EXPECT_DOUBLE_EQ(t.m12(), 0.25) << r.percent;
        EXPECT_DOUBLE_EQ(t.m21(), 0.5) << r.percent;
    }
    w.set_zoom(30);
    const int item = w.zoom_combo->findText(QStringLiteral("150%"));
    w.zoom_combo->setCurrentIndex(item);
    emit w.zoom_combo->activated(item);
    EXPECT_DOUBLE_EQ(w.view->transform().m11(), 1.5);
    EXPECT_EQ(w.zoom_combo->currentText(), MainWindow::zoom_text(150));
}

// One row: what the user does, the key it writes (null: none), whether `settings_changed` is set, and how many
// image updates run.
struct control_row {
    const char* name;
    std::function<void(MainWindow&)> action;
    const char* key;
    QVariant value;
    bool changes_settings;
    int updates;
};

TEST_F(side_panels_test, every_control_writes_its_key_marks_settings_and_updates_as_told) {
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(settle_window(w));
    listen(w);
    const auto fader = [](kv::fader* MainWindow::*f, float v) {
        return [f, v](MainWindow& m) { (m.*f)->set_value(v, true); };
    };
    const auto dial = [](kv_dial* MainWindow::*d, float v) {
        return [d, v](MainWindow& m) { (m.*d)->set_value(v, true); };
    };
    const auto button = [](auto member) { return [member](MainWindow& m) { (m.*member)->click(); }; };
    const std::vector<control_row> table = {
        // Image Manipulations: a fader rewrites its field, whose change runs the update.
        {"shadow check box", button(&MainWindow::cb_artificial_shadow), nullptr, {}, true, 1},
        {"shadow intensity fader", fader(&MainWindow::fader_shadow_strength, 250), "shadow_strength", 250.0, true, 1},
        {"shadow blur fader", fader(&MainWindow::fader_shadow_blur, 300), nullptr, {}, true, 1},
        {"mask vertical offset fader", fader(&MainWindow::fader_shadow_vertical_offset, 120), nullptr, {}, true, 1},
        {"shadow blur digit deleted",
         [](MainWindow& m) { QTest::keyClick(m.le_shadow_blur, Qt::Key_Backspace); },
         nullptr,
         {},
         true,
         1},
        // Background: outside the output view no update.
        {"background white", button(&MainWindow::b_background_white), nullptr, {}, true, 0},
        {"background white again", button(&MainWindow::b_background_white), nullptr, {}, false, 0},
        {"background black", button(&MainWindow::b_background_black), nullptr, {}, true, 0},
        {"background transparent", button(&MainWindow::b_background_transparent), nullptr, {}, true, 0},
        {"background image without an image", button(&MainWindow::b_background_image), nullptr, {}, false, 0},
        {"background blur fader", fader(&MainWindow::fader_background_blur, 50), nullptr, {}, true, 0},
        {"background blur release",
         [](MainWindow& m) { emit m.fader_background_blur->sliderReleased(); },
         nullptr,
         {},
         true,
         1},
        // Mask panel.
        {"key colour blue", button(&MainWindow::b_key_blue), "chromakey_color", 3, true, 1},
        {"recover colors dial", dial(&MainWindow::dial_chroma_factor, 5), nullptr, {}, true, 1},
        {"desaturate key dial", dial(&MainWindow::dial_desaturate_key, 50), nullptr, {}, true, 1},
        {"shrink mask", button(&MainWindow::cb_shrink_mask), "shrink_mask", true, true, 1},
        {"aspect ratio", button(&MainWindow::cb_aspect_ratio), "cb_aspect_ratio", true, false, 1},
        {"dust remover fader", fader(&MainWindow::fader_stain_remover, 1000), "stain_remover", 1000.0, true, 1},
        {"hole remover fader", fader(&MainWindow::fader_hole_remover, 2000), "hole_remover", 2000.0, true, 1},
        {"mask enlarge fader", fader(&MainWindow::fader_mask_enlarge, 1000), "mask_enlarge", 1000.0, true, 1},
        {"mask blur In", button(&MainWindow::cb_mask_blur_alt), nullptr, {}, true, 1},
        {"brush smoothness fader", fader(&MainWindow::fader_brush_smoothness, 1100), "brush_smoothness", 1100, false,
         0},
        {"highlight markings", button(&MainWindow::b_highlight_markings), nullptr, {}, false, 1},
        {"mask border", button(&MainWindow::b_mask_border), "b_mask_border", true, false, 1},
        {"stain display", button(&MainWindow::b_show_stain_remover), "b_show_stain_remover", true, false, 1},
        // Navigator and Photo panels.
        {"viewport brightness dial", dial(&MainWindow::slider_background_color, 128), "background_color", 128000, false,
         0},
        {"scale dial", dial(&MainWindow::dial_foreground_scale, 200), nullptr, {}, true, 0},
        {"LUT intensity dial", dial(&MainWindow::dial_lut, 60), "dial_lut", 60.0, true, 1},
        {"detect newcomer", button(&MainWindow::cb_detect_newcomer), "detect_newcomer", true, false, 0},
        {"auto save", button(&MainWindow::cb_auto_save), "auto_save", true, false, 0},
        {"ignore orientation", button(&MainWindow::cb_ignore_orientation), "ignore_orientation", true, false, 0},
        {"shift right", button(&MainWindow::b_shift_right), "settings_file_last_offset_x", 1, true, 0},
        // In the output view the output-only controls update once.
        {"enter output view", [](MainWindow& m) { m.view_mode = 4; }, nullptr, {}, false, 0},
        {"scale dial in the output view", dial(&MainWindow::dial_foreground_scale, 150), nullptr, {}, true, 1},
        {"background white in the output view", button(&MainWindow::b_background_white), nullptr, {}, true, 1},
        {"shift left in the output view", button(&MainWindow::b_shift_left), "settings_file_last_offset_x", 0, true, 1},
        {"ignore orientation in the output view", button(&MainWindow::cb_ignore_orientation), "ignore_orientation",
         false, false, 1},
    };
    // Each row counts the updates of its own control. A long update (on a busy machine) would deliver the events
    // queued behind it, and the timers a row's update starts would be counted with it: merging has its own suite.
    w.coalesce_after_ms = std::numeric_limits<int>::max();
    for (const control_row& r : table) {
        w.settings_changed = false;
        calls.clear();
        r.action(w);
        EXPECT_EQ(w.settings_changed, r.changes_settings) << r.name;
        EXPECT_EQ(int(calls.size()), r.updates) << r.name;
        if (r.key) {
            EXPECT_EQ(stored(r.key), r.value) << r.name;
        }
    }
    // The rewritten fields carry the numbers the pipeline reads.
    EXPECT_EQ(w.le_shadow_strength->text(), QStringLiteral("250"));
    EXPECT_EQ(w.le_background_blur->text(), QStringLiteral("50"));
    EXPECT_EQ(w.le_stain_remover->text(), QStringLiteral("10"));
    keying_settings c;
    w.read_controls(c);
    EXPECT_TRUE(c.artificial_shadow);
    EXPECT_EQ(c.shadow_strength, 250);
    EXPECT_EQ(c.shadow_blur, 30);
    EXPECT_EQ(c.shadow_vertical_offset, 120);
    EXPECT_EQ(c.background_blur, 50);
}

TEST_F(side_panels_test, knot_drags_in_quick_succession_run_one_border_search_and_ratio_fields_store_numbers) {
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(settle_window(w));
    kv::black_white_point_optimizer& o = *w.bw_optimizer;
    const auto drag = [&o](float dx) {
        const QPointF grip(o.knot_a->x(), o.knot_a->y() + 50);
        const auto mouse = [&o](QEvent::Type type, QPointF at_scene, Qt::MouseButton b, Qt::MouseButtons bs) {
            const QPoint at = o.mapFromScene(at_scene);
            QMouseEvent e(type, at, o.viewport()->mapToGlobal(at), b, bs, Qt::NoModifier);
            QApplication::sendEvent(o.viewport(), &e);
        };
        mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, grip + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, grip + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton);
        o.viewport()->repaint();
    };
    listen(w);
    w.settings_changed = false;
    drag(20);
    ASSERT_TRUE(settle_until([] { return pending_single_shots() == 0; }));  // the knot's own steps, not the search
    drag(20);
    EXPECT_TRUE(calls.empty());
    // The border search and its update run once, after the last move; nothing follows later.
    EXPECT_TRUE(settle_until([&] { return !calls.empty(); }));
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(w.settings_changed);

    // Ratio fields: one update per change, the number stored (0 for no number, which disables the ratio).
    calls.clear();
    w.le_aspect_ratio_denominator->setText(QStringLiteral("0"));
    EXPECT_EQ(stored("aspect_ratio_denominator").toDouble(), 0.0);
    w.le_aspect_ratio_numerator->setText(QStringLiteral("16"));
    EXPECT_EQ(stored("aspect_ratio_numerator").toDouble(), 16.0);
    w.le_aspect_ratio_numerator->setText(QStringLiteral("x"));
    EXPECT_EQ(stored("aspect_ratio_numerator").toDouble(), 0.0);
    EXPECT_EQ(calls.size(), 3u);

    // The background blur field is the fader's too: a typed number moves it as a drag would, without an update;
    // the end of the editing is its release.
    calls.clear();
    w.settings_changed = false;
    w.le_background_blur->setFocus();
    w.le_background_blur->selectAll();
    QTest::keyClicks(w.le_background_blur, QStringLiteral("8"));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(w.settings_changed);
    keying_settings c;
    w.read_controls(c);
    EXPECT_EQ(c.background_blur, 8);
    QTest::keyClick(w.le_background_blur, Qt::Key_Return);
    EXPECT_TRUE(settle_until([&] { return calls.size() == 1; }));
}

// Every number field of the panels ends a number typed or pasted into it within its range, the number its handle
// then holds and the picture is drawn with: below the start it is the start, above the end the end, and the field
// shows it without a sign it does not need; the dials' fields take decimals, with a point or a comma, and show the
// point, a whole-number field takes no digit after either mark, and an emptied field shows the number in use again.
// The window is German. Each row clicks into the field, selects all, types (an empty input: Backspace) or pastes,
// and ends the editing with Return (or by Tab to the next field).
TEST_F(side_panels_test, number_fields_end_typed_and_pasted_numbers_within_their_range) {
    const kv_test::window_language german(QStringLiteral("de"));
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_EQ(w.label_brush_smoothness->text(), QStringLiteral("Pinselweichheit:"));
    w.load_background(banded_background(folder.path() + QStringLiteral("/bg.png"), 240, 160), true, true);
    QTest::mouseClick(w.b_background_image, Qt::LeftButton);
    w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_window(w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    using number = std::function<double(MainWindow&)>;
    struct field {
        const char* name;
        std::function<QLineEdit*(MainWindow&)> edit;
        number held;   // the handle's number (or, without a handle, the stored one)
        number drawn;  // what the last update read; empty where the picture does not read it
    };
    const auto linear = [](kv::fader* MainWindow::*f) {
        return [f](MainWindow& m) { return double((m.*f)->value()); };
    };
    const auto sized = [](kv::fader* MainWindow::*f, int cap) {
        return [f, cap](MainWindow& m) { return MainWindow::remover_text((m.*f)->value(), cap).toDouble(); };
    };
    const auto dial = [](kv_dial* MainWindow::*d) { return [d](MainWindow& m) { return double((m.*d)->value); }; };
    const auto record = [](int keying_settings::*v, double unit) {
        return [v, unit](MainWindow& m) { return double(m.controls.*v) / unit; };
    };
    const field fields[] = {
        {"shadow intensity", [](MainWindow& m) { return m.le_shadow_strength; },
         linear(&MainWindow::fader_shadow_strength), record(&keying_settings::shadow_strength, 1)},
        {"shadow blur", [](MainWindow& m) { return m.le_shadow_blur; }, linear(&MainWindow::fader_shadow_blur),
         record(&keying_settings::shadow_blur, 1)},
        {"shadow offset", [](MainWindow& m) { return m.le_shadow_vertical_offset; },
         linear(&MainWindow::fader_shadow_vertical_offset), record(&keying_settings::shadow_vertical_offset, 1)},
        {"background blur", [](MainWindow& m) { return m.le_background_blur; },
         linear(&MainWindow::fader_background_blur), record(&keying_settings::background_blur, 1)},
        {"dust remover", [](MainWindow& m) { return m.le_stain_remover; }, sized(&MainWindow::fader_stain_remover, 999),
         record(&keying_settings::dust_remover, 1)},
        {"hole remover", [](MainWindow& m) { return m.le_hole_remover; }, sized(&MainWindow::fader_hole_remover, 999),
         record(&keying_settings::hole_remover, 1)},
        {"mask enlarge", [](MainWindow& m) { return m.le_mask_enlarge; }, sized(&MainWindow::fader_mask_enlarge, 100),
         record(&keying_settings::mask_enlarge, 1)},
        {"mask blur", [](MainWindow& m) { return m.le_mask_blur; },
         [](MainWindow& m) { return MainWindow::remover_text(m.fader_mask_blur->sliderPosition(), 100).toDouble(); },
         record(&keying_settings::mask_blur, 1)},
        {"brush smoothness",
         [](MainWindow& m) { return m.le_brush_smoothness; },
         [](MainWindow& m) { return MainWindow::smoothness_text(m.fader_brush_smoothness->value()).toDouble(); },
         {}},
        {"aspect ratio numerator", [](MainWindow& m) { return m.le_aspect_ratio_numerator; },
         [this](MainWindow&) { return stored("aspect_ratio_numerator").toDouble(); },
         [](MainWindow& m) { return double(m.controls.aspect_ratio_numerator); }},
        {"recover colors", [](MainWindow& m) { return m.dial_chroma_factor_text; },
         dial(&MainWindow::dial_chroma_factor), record(&keying_settings::chroma_factor, 1000)},
        {"desaturate key", [](MainWindow& m) { return m.dial_desaturate_key_text; },
         dial(&MainWindow::dial_desaturate_key), record(&keying_settings::desaturate_key, 1000)},
        {"LUT intensity", [](MainWindow& m) { return m.dial_lut_text; }, dial(&MainWindow::dial_lut),
         record(&keying_settings::dial_lut, 1000)},
        {"scale",
         [](MainWindow& m) { return m.dial_foreground_scale_text; },
         dial(&MainWindow::dial_foreground_scale),
         {}},
        {"output width",
         [](MainWindow& m) { return m.le_output_size_x; },
         [](MainWindow& m) { return m.output_parameters().size_x.toDouble(); },
         {}},
        {"output height",
         [](MainWindow& m) { return m.le_output_size_y; },
         [](MainWindow& m) { return m.output_parameters().size_y.toDouble(); },
         {}},
    };
    enum how { typed, pasted, typed_then_tab };
    struct row {
        int field;
        const char* input;
        how by;
        const char* shown;
        double held;
    };
    const row rows[] = {
        {0, "+250", typed, "250", 250},
        {0, "-50", typed, "0", 0},
        {0, "400", typed, "300", 300},
        {0, "-50", pasted, "0", 0},
        {0, "2,5", typed, "2", 2},
        {1, "-5", typed, "0", 0},
        {2, "-20", typed, "0", 0},
        {2, "+150", pasted, "150", 150},
        {2, "5", typed, "5", 5},
        {2, "", typed, "5", 5},
        {3, "150", typed, "100", 100},
        {3, "-5", typed_then_tab, "0", 0},
        {3, "60", pasted, "60", 60},
        {3, "12.5", typed, "12", 12},
        {4, "1500", pasted, "999", 999},
        {4, "-5", typed, "0", 0},
        {4, "20,5", typed, "20", 20},
        // A mark before a group of three digits groups thousands in a whole-number field (held at the end here).
        {4, "1,500", typed, "999", 999},
        {0, "1.500", pasted, "300", 300},
        {5, "+20", typed, "20", 20},
        {6, "150", typed, "100", 100},
        {7, "+40", typed_then_tab, "40", 40},
        {7, "-3", typed, "0", 0},
        {8, "150", typed, "100", 100},
        {8, "4,3", typed, "4.3", 4.3},
        {8, "-1", typed, "0", 0},
        {8, "+4.3", typed, "4.3", 4.3},
        {9, "0", typed, "0.1", 0.1},
        {9, "500", pasted, "100", 100},
        {9, "-2", typed, "0.1", 0.1},
        {9, "16", typed, "16", 16},
        {9, "", typed, "16", 16},
        {9, "", typed_then_tab, "16", 16},
        {9, "1,5", typed_then_tab, "1.5", 1.5},
        {10, "20", typed, "10.0", 10},
        {10, "", typed, "10.0", 10},
        {10, "-5", typed, "0.00", 0},
        {10, "2.5", typed, "2.50", 2.5},
        {10, "7.25", pasted, "7.25", 7.25},
        {10, "2,5", typed, "2.50", 2.5},
        {10, "1,75", pasted, "1.75", 1.75},
        {11, "+40", typed, "40.0", 40},
        {11, "-5", pasted, "0.00", 0},
        {11, "87.5", typed, "87.5", 87.5},
        {11, "", typed_then_tab, "87.5", 87.5},
        {11, "2,5", pasted, "2.50", 2.5},
        {12, "-5", typed, "0.00%", 0},
        {12, "150", typed, "100%", 100},
        {12, "25", typed, "25.0%", 25},
        {12, "", typed, "25.0%", 25},
        {12, "12.5", pasted, "12.5%", 12.5},
        {13, "0", typed, "0.10%", 0.1},
        {13, "20000", typed, "10000%", 10000},
        {13, "87,5", typed, "87.5%", 87.5},
        {13, "100", typed, "100%", 100},
        {13, "87.5", typed, "87.5%", 87.5},
        {13, "", typed, "87.5%", 87.5},
        // An output size of its own: a side of 1 up to the loader's pixel limit; emptied, a field gives no size.
        {14, "0", typed, "1", 1},
        {14, "-5", typed_then_tab, "1", 1},
        {15, "+250", typed, "250", 250},
        {15, "007", typed, "7", 7},
        {15, "", typed, "", 0},
        {14, "5000000000", pasted, "1000000000", 1e9},
        {14, "1,500", typed, "1500", 1500},
        {14, "12.5", typed, "12", 12},
        {14, "1.234.567", pasted, "1234567", 1234567},
        // A decimal field keeps the comma as its decimal mark.
        {13, "1,000", typed, "1.00%", 1},
    };
    for (const row& r : rows) {
        const field& f = fields[r.field];
        SCOPED_TRACE(std::string(f.name) + (r.by == pasted ? ", pasted " : ", typed ") + r.input);
        QLineEdit* edit = f.edit(w);
        ASSERT_TRUE(edit->isVisible());
        ASSERT_TRUE(replace_field_text(edit, QString::fromLatin1(r.input), r.by == pasted));
        QTest::keyClick(edit, r.by == typed_then_tab ? Qt::Key_Tab : Qt::Key_Return);
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(edit->text(), QString::fromLatin1(r.shown));
        EXPECT_FLOAT_EQ(float(f.held(w)), float(r.held));
        if (f.drawn) {
            EXPECT_FLOAT_EQ(float(f.drawn(w)), float(r.held));
        }
    }
}

TEST_F(side_panels_test, markings_pasted_on_a_half_size_photo_are_resized_bilinearly) {
    MainWindow& w = open_with_photo(200, 100);
    // One-pixel stripes: a nearest-pixel resize would keep 0 and 255, a bilinear one mixes them.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) w.image_brush.scanline(y)[x] = (x % 2) ? 255 : 0;
    const MainWindow::image8 copied = w.image_brush;
    w.polygons = {MainWindow::polygon{{0.25f, 0.5f}, true}};
    w.b_copy_markings->click();
    w.b_clear_markings->click();
    EXPECT_TRUE(w.polygons.empty());
    EXPECT_EQ(w.image_brush.scanline(40)[41], 127);

    const QString half = folder.path() + QStringLiteral("/half.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(100, 50).image.save(half, "PNG"));
    w.load_photo(half, true, false, true, true);
    w.brush_changed = false;
    w.b_paste_markings->click();
    const MainWindow::image8 expected = copied.scaled_bilinear(100, 50);
    ASSERT_EQ(w.image_brush.width(), 100);
    ASSERT_EQ(w.image_brush.height(), 50);
    int mixed = 0;
    for (int y = 0; y < 50; ++y) {
        const auto* got = reinterpret_cast<const unsigned char*>(w.image_brush.scanline(y));
        const auto* want = reinterpret_cast<const unsigned char*>(expected.scanline(y));
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(got[x], want[x]) << x << "," << y;
            mixed += got[x] > 0 && got[x] < 255;
        }
    }
    EXPECT_GT(mixed, 100 * 50 / 2);
    ASSERT_EQ(w.polygons.size(), 1u);
    EXPECT_FLOAT_EQ(w.polygons[0].points[0], 0.25f);  // fractions keep their place
    EXPECT_TRUE(w.brush_changed);
}

TEST_F(side_panels_test, remote_mode_writes_no_newcomer_auto_save_or_orientation_key) {
    kv::global_flags::set("in_remote_mode", true);
    MainWindow& w = open_window();
    for (kv::checkbox* b : {w.cb_detect_newcomer, w.cb_auto_save, w.cb_ignore_orientation}) {
        b->click();
        b->click();
    }
    // The other handlers write their keys in remote mode too.
    w.b_mask_border->click();
    kv::global_flags::erase("in_remote_mode");
    for (const char* key : {"detect_newcomer", "auto_save", "ignore_orientation"})
        EXPECT_FALSE(stored(key).isValid()) << key;
    EXPECT_TRUE(stored("b_mask_border").toBool());
}

TEST_F(side_panels_test, shadow_at_intensity_zero_draws_nothing) {
    MainWindow& w = open_with_photo(160, 120);
    w.view_mode = 3;
    w.cb_artificial_shadow->setChecked(false);
    w.update_images();
    const QImage plain = static_cast<const QImage&>(w.image_output).copy();
    ASSERT_FALSE(plain.isNull());

    w.cb_artificial_shadow->setChecked(true);
    w.le_shadow_strength->setText(QStringLiteral("0"));  // typed: runs its update
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), plain);
    w.le_shadow_strength->setText(QString());  // an empty field counts as 0 too
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), plain);
    // The same settings with an intensity draw a shadow: the comparison above is not vacuous.
    w.fader_shadow_strength->set_value(200, true);
    EXPECT_NE(static_cast<const QImage&>(w.image_output), plain);
}

TEST_F(side_panels_test, rotation_dial_is_never_shown_and_restores_silently) {
    {
        QSettings s = store();
        s.setValue(QStringLiteral("dial_rotation"), 12.5);
        s.setValue(QStringLiteral("shadow_strength"), 40.0);
        s.setValue(QStringLiteral("artificial_shadow"), true);
        s.setValue(QStringLiteral("fold_shadow"), true);
    }
    MainWindow& w = open_window();
    EXPECT_EQ(w.dial_rotation->QAbstractSlider::value(), 12500);
    EXPECT_FALSE(w.dial_rotation->isVisible());
    EXPECT_FALSE(w.le_rotation->isVisible());
    EXPECT_FALSE(w.isAncestorOf(w.dial_rotation));
    EXPECT_EQ(w.le_shadow_strength->text(), QStringLiteral("40"));
    EXPECT_EQ(int(w.fader_shadow_strength->value()), 40);
    EXPECT_TRUE(w.cb_artificial_shadow->isChecked());
    EXPECT_TRUE(w.fold_shadow->is_closed());

    // A value from code stores the angle at once and follows with one update 200 ms later.
    listen(w);
    w.settings_changed = false;
    w.dial_rotation->set_value(-3.25f, true);
    EXPECT_FLOAT_EQ(stored("dial_rotation").toFloat(), -3.25f);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(settle_until([&] { return !calls.empty(); }));
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(w.settings_changed);
}

TEST_F(side_panels_test, background_types_show_their_controls) {
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(settle_window(w));
    QWidget plain_only;  // stands for the Save panel's subject-relative controls
    w.plain_background_widgets.push_back(&plain_only);
    const std::vector<QWidget*> placement = w.foreground_placement_controls();
    EXPECT_EQ(placement.size(), 11u);
    for (QWidget* c : {static_cast<QWidget*>(w.label_shift), static_cast<QWidget*>(w.b_shift_right)})
        EXPECT_NE(std::find(placement.begin(), placement.end(), c), placement.end());
    const auto shown = [](const std::vector<QWidget*>& ws, bool expected) {
        for (QWidget* x : ws)
            if (x->isHidden() == expected) return false;
        return true;
    };
    EXPECT_TRUE(shown(w.image_background_widgets, false)) << "blur row at start";

    // Without a background image the image type changes nothing.
    w.b_background_black->click();
    w.settings_changed = false;
    w.b_background_image->click();
    EXPECT_EQ(w.view->background_type, 2);
    EXPECT_FALSE(w.settings_changed);
    EXPECT_TRUE(shown(w.image_background_widgets, false));

    give_background(w, 320, 320);
    struct row {
        kv::button_dark* MainWindow::*button;
        int type;
    };
    const row table[] = {{&MainWindow::b_background_image, 3},
                         {&MainWindow::b_background_white, 1},
                         {&MainWindow::b_background_image, 3},
                         {&MainWindow::b_background_transparent, 0},
                         {&MainWindow::b_background_black, 2}};
    for (const row& r : table) {
        (w.*r.button)->click();
        const bool image = r.type == 3;
        EXPECT_EQ(w.view->background_type, r.type);
        EXPECT_TRUE(shown(placement, image)) << r.type;
        EXPECT_TRUE(shown(w.image_background_widgets, image)) << r.type;
        EXPECT_EQ(plain_only.isHidden(), image) << r.type;
    }
    w.plain_background_widgets.clear();
}

TEST_F(side_panels_test, composite_view_keeps_the_centred_point_when_the_scene_changes) {
    MainWindow& w = open_with_photo(400, 300);
    ASSERT_TRUE(settle_window(w));
    give_background(w, 800, 800);
    w.view_mode = 3;
    w.b_background_white->click();
    w.set_scene_rect(QRectF(0, 0, 400, 300));
    w.set_zoom(400);  // the scene overflows the viewport, so centring is free
    w.view->centerOn(200, 150);
    const QPoint c((w.view->width() - 10) / 2, (w.view->height() - 10) / 2);
    const QPointF before = w.view->mapToScene(c);

    // Towards the background (k = 800 / 400 = 2), and the deferred second click finds type 3 already.
    w.b_background_image->click();
    EXPECT_EQ(w.view->background_type, 3);
    EXPECT_NEAR(w.view->transform().m11(), 2.0, 1e-6);
    ASSERT_TRUE(settle_window(w));
    EXPECT_NEAR(w.view->transform().m11(), 2.0, 1e-6);
    // The point read at c lands at the viewport's centre, a few view pixels from c.
    const QPointF on_background = w.view->mapToScene(c);
    EXPECT_NEAR(on_background.x(), before.x() * 2, 3.0);
    EXPECT_NEAR(on_background.y(), before.y() * 2, 3.0);

    // And back: the zoom percent is multiplied by k.
    w.b_background_white->click();
    EXPECT_NEAR(w.view->transform().m11(), 4.0, 1e-6);
    const QPointF back = w.view->mapToScene(c);
    EXPECT_NEAR(back.x(), before.x(), 2.0);
    EXPECT_NEAR(back.y(), before.y(), 2.0);
}

TEST_F(side_panels_test, open_background_cancelled_still_clicks_the_image_type_later) {
    MainWindow& w = open_window();
    ASSERT_TRUE(settle_window(w));
    int clicks = 0;
    QObject::connect(w.b_background_image, &QPushButton::clicked, [&clicks] { ++clicks; });
    {
        QSettings s = store();
        s.setValue(QStringLiteral("path_background"), folder.path() + QStringLiteral("/gone"));
    }
    prompts.cancel();
    // The open button is the one icon button beside the background line.
    QMetaObject::invokeMethod(
        &w, [&w] { w.open_background_dialog(); }, Qt::DirectConnection);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Open Background"));
    EXPECT_TRUE(prompts.asked[0].filter.startsWith(QStringLiteral("All Supported Image Files (*.png *.jpg")));
    // A stored folder that is gone opens in the Pictures folder, or home where there is none.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString expected =
        QFileInfo(pictures).isDir() ? pictures + QLatin1Char('/') : QDir::homePath() + QLatin1Char('/');
    EXPECT_EQ(prompts.asked[0].directory, expected);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(settle_until([&] { return clicks == 1; }));
    EXPECT_EQ(w.view->background_type, 0);
}

TEST_F(side_panels_test, open_photo_stores_the_folder_and_fits_only_when_the_size_changes) {
    MainWindow& w = open_window();
    ASSERT_TRUE(settle_window(w));
    int fits = 0;
    QObject::connect(w.b_zoom_fit, &QPushButton::clicked, [&fits] { ++fits; });
    const QString a = folder.path() + QStringLiteral("/a.png");
    const QString b = folder.path() + QStringLiteral("/b.png");
    const QString c = folder.path() + QStringLiteral("/c.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(a, "PNG"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120, false, 2).image.save(b, "PNG"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(200, 120).image.save(c, "PNG"));

    // Cancelled: nothing stored, nothing loaded.
    prompts.cancel();
    w.open_photo_dialog();
    EXPECT_FALSE(stored("path_photo").isValid());
    EXPECT_FALSE(w.image_input.is_valid());

    struct row {
        QString file;
        int fits;
    };
    const row table[] = {{a, 1}, {b, 0}, {c, 1}};
    for (const row& r : table) {
        fits = 0;
        prompts.files({r.file});
        w.open_photo_dialog();
        EXPECT_EQ(w.le_open_file_input->text(), r.file);
        EXPECT_EQ(stored("path_photo").toString(), folder.path() + QLatin1Char('/'));
        EXPECT_EQ(fits, 0) << "the Fit click is deferred";
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(fits, r.fits) << r.file.toStdString();
    }
    EXPECT_EQ(prompts.asked.back().directory, folder.path() + QStringLiteral("//"));
    EXPECT_TRUE(w.newcomer_watcher.directories().contains(folder.path()) ||
                w.newcomer_watcher.directories().contains(folder.path() + QLatin1Char('/')));
}

// The background panel's step buttons fit a background of another size into the view, as photo steps do; a step to
// one of the same size keeps the zoom the user chose.
TEST_F(side_panels_test, background_steps_fit_a_background_of_another_size) {
    MainWindow& w = open_with_photo(320, 240);
    const QString dir = folder.path() + QStringLiteral("/backgrounds");
    ASSERT_TRUE(QDir().mkpath(dir));
    const std::pair<const char*, QSize> files[] = {
        {"a.png", {480, 360}}, {"b.png", {2400, 1800}}, {"c.png", {2400, 1800}}};
    for (const auto& [name, size] : files) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 60, 200));
        ASSERT_TRUE(image.save(dir + QLatin1Char('/') + QLatin1String(name), "PNG"));
    }
    w.load_background(dir + QStringLiteral("/a.png"), true, true);
    w.b_background_image->click();
    QAbstractButton* next = nullptr;
    for (QAbstractButton* b : w.fold_background->findChildren<QAbstractButton*>())
        if (b->toolTip() == QStringLiteral("Load next background (alphabetically)")) next = b;
    ASSERT_NE(next, nullptr);
    int fits = 0;
    QObject::connect(w.b_zoom_fit, &QPushButton::clicked, [&fits] { ++fits; });
    const auto events_done = [] {
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        return settle_until([&fired] { return fired; });
    };
    ASSERT_TRUE(events_done());
    w.set_zoom(100);
    ASSERT_TRUE(events_done());
    fits = 0;
    // The whole background inside the viewport, reaching its edges on one side.
    const auto fitted = [&w] {
        const QRect shown =
            w.view->mapFromScene(QRectF(0, 0, w.image_background_work.width(), w.image_background_work.height()))
                .boundingRect();
        const QRect port = w.view->viewport()->rect();
        return port.adjusted(-2, -2, 2, 2).contains(shown) &&
               (shown.width() >= port.width() - 4 || shown.height() >= port.height() - 4);
    };

    next->click();
    EXPECT_EQ(w.background_path, dir + QStringLiteral("/b.png"));
    EXPECT_TRUE(settle_until(fitted)) << "a larger background is fitted";
    EXPECT_EQ(fits, 1);

    w.set_zoom(100);
    ASSERT_TRUE(events_done());
    fits = 0;
    next->click();
    ASSERT_TRUE(events_done());
    EXPECT_EQ(w.background_path, dir + QStringLiteral("/c.png"));
    EXPECT_EQ(fits, 0) << "same size: the zoom stays";
    EXPECT_DOUBLE_EQ(w.view->transform().m11(), 1.0);
}

// A file chosen in the open dialog that is not opened (unreadable, its retry box cancelled) changes nothing around
// the photo shown: its folder, the stored start folder, the folder watch, the known files and the strip stay, and a
// newcomer arriving in the shown photo's folder still opens.
TEST_F(side_panels_test, open_photo_that_fails_leaves_the_folder_and_its_watch_as_they_were) {
    MainWindow& w = open_window();
    const QString shown = folder.path() + QStringLiteral("/shown");
    const QString other = folder.path() + QStringLiteral("/other");
    const QString staging = folder.path() + QStringLiteral("/staging");
    for (const QString& d : {shown, other, staging}) ASSERT_TRUE(QDir().mkpath(d));
    const QString a = shown + QStringLiteral("/a.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(a, "PNG"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(other + QStringLiteral("/b.png"), "PNG"));
    const QString bad = other + QStringLiteral("/broken.jpg");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, '\x5a'));
    }
    prompts.files({a});
    w.open_photo_dialog();
    ASSERT_EQ(w.image_input_path, a);
    w.cb_detect_newcomer->setChecked(true);
    const auto strip = [&w] {
        QStringList paths;
        for (int i = 0; i < w.thumbnail_layout->count(); ++i)
            if (QWidget* t = w.thumbnail_layout->itemAt(i)->widget()) paths << t->property("path").toString();
        return paths;
    };
    const QStringList strip_before = strip();
    const QStringList watched_before = w.newcomer_watcher.directories();
    ASSERT_TRUE(watched_before.contains(shown) || watched_before.contains(shown + QLatin1Char('/')));

    prompts.files({bad});
    prompts.button(QMessageBox::Cancel);
    w.open_photo_dialog();
    ASSERT_EQ(prompts.asked.size(), 3u);
    EXPECT_TRUE(prompts.asked[2].title.contains(QStringLiteral("broken"))) << prompts.asked[2].title.toStdString();
    EXPECT_EQ(w.image_input_path, a);
    EXPECT_EQ(w.photo_folder, shown + QLatin1Char('/'));
    EXPECT_EQ(stored("path_photo").toString(), shown + QLatin1Char('/'));
    EXPECT_EQ(w.newcomer_watcher.directories(), watched_before);
    EXPECT_FALSE(w.newcomers.is_known(other + QStringLiteral("/b.png")));
    EXPECT_EQ(strip(), strip_before);

    // The shown photo's folder is still watched: a photo arriving there opens.
    ASSERT_TRUE(kv_test::make_green_screen_photo(200, 150).image.save(staging + QStringLiteral("/new.png"), "PNG"));
    ASSERT_TRUE(QFile::rename(staging + QStringLiteral("/new.png"), shown + QStringLiteral("/new.png")));
    EXPECT_TRUE(settle_until([&] { return w.image_input_path == shown + QStringLiteral("/new.png"); }) ||
                settle_until([&] { return w.image_input_path == shown + QStringLiteral("/new.png"); }));
}

// A photo chosen in the open dialog whose decoder hangs is named in a box with its cause; the window keeps its photo.
TEST_F(side_panels_test, open_photo_names_a_photo_whose_decoder_hangs_with_the_cause) {
    MainWindow& w = open_window();
    const QString a = folder.path() + QStringLiteral("/a.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(a, "PNG"));
    const QString hanging = folder.path() + QStringLiteral("/zeros.pct");
    {
        QFile f(hanging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    prompts.files({a});
    w.open_photo_dialog();
    ASSERT_TRUE(w.image_input.is_valid());
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 1000;
    prompts.files({hanging});
    prompts.button(QMessageBox::Ok);
    w.open_photo_dialog();
    kv::decoder_process::time_limit_ms = time_limit;
    kv::decoder_process::forget_refusals();
    ASSERT_FALSE(prompts.asked.empty());
    const kv::prompt_request& box = prompts.asked.back();
    EXPECT_EQ(box.title, QStringLiteral("Error: Couldn't load zeros.pct"));
    EXPECT_EQ(box.text, hanging + QStringLiteral(" cannot be loaded: It took longer than 1 s to decode."));
    EXPECT_EQ(box.text_format, Qt::PlainText);
    EXPECT_EQ(w.image_input_path, a);
    EXPECT_TRUE(w.image_input.is_valid());
}

// A named pipe chosen in the open dialog is refused at once and named with its kind in a box with only Ok; no box
// asks whether it still exists, and the window keeps its photo.
TEST_F(side_panels_test, open_photo_refuses_a_named_pipe_with_its_cause) {
    MainWindow& w = open_window();
    const QString a = folder.path() + QStringLiteral("/a.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(a, "PNG"));
    prompts.files({a});
    w.open_photo_dialog();
    ASSERT_TRUE(w.image_input.is_valid());
    const QString pipe = folder.path() + QStringLiteral("/pipe.png");
    ASSERT_TRUE(kv_test::make_fifo(pipe));
    prompts.asked.clear();
    prompts.files({pipe});
    {
        const kv_test::fifo_guard guard(pipe);
        w.open_photo_dialog();
        EXPECT_FALSE(guard.fired()) << "the window waited on the pipe";
    }
    ASSERT_EQ(prompts.asked.size(), 2u);
    const kv::prompt_request& box = prompts.asked.back();
    EXPECT_EQ(box.title, QStringLiteral("Error: Couldn't load pipe.png"));
    EXPECT_EQ(box.text, pipe + QStringLiteral(" cannot be loaded: not a regular file but a named pipe"));
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(w.image_input_path, a);
    EXPECT_TRUE(w.image_input.is_valid());
}

TEST_F(side_panels_test, photo_steps_always_release_the_held_updates) {
    MainWindow& w = open_window();
    ASSERT_TRUE(settle_window(w));
    listen(w);

    // Nothing to step from: the closing step still runs its one update.
    w.settings_changed = true;
    w.brush_changed = true;
    user_click(w.b_photo_next);
    EXPECT_FALSE(w.updates_suspended);
    EXPECT_FALSE(w.settings_changed);
    EXPECT_FALSE(w.brush_changed);
    EXPECT_EQ(calls.size(), 1u);

    const QString a = folder.path() + QStringLiteral("/a.png");
    const QString b = folder.path() + QStringLiteral("/b.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(a, "PNG"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(160, 120, false, 2).image.save(b, "PNG"));
    w.load_photo(a, true, false, true, true);
    user_click(w.b_photo_next);
    EXPECT_EQ(w.photo_path, b);
    user_click(w.b_photo_prev);
    EXPECT_EQ(w.photo_path, a);

    // A step that throws midway: updates are not left held back.
    w.update_listener = [&w](const MainWindow::update_call&) {
        if (w.updates_suspended) throw std::runtime_error("step failed");
    };
    EXPECT_THROW(w.step_photo_clicked(false), std::runtime_error);
    EXPECT_FALSE(w.updates_suspended);
    w.update_listener = nullptr;
}

TEST_F(side_panels_test, fit_foreground_fills_one_side_and_centres_the_other) {
    MainWindow& w = open_window();
    ASSERT_TRUE(settle_window(w));
    struct row {
        int pw, ph, bw, bh;
        float scale;
        int x, y;
    };
    // The 4000 x 3000 and 3000 x 4000 examples over 3000 x 3000, and smaller ones of the same rule.
    const row table[] = {{4000, 3000, 3000, 3000, 1.0f, 0, 375},
                         {3000, 4000, 3000, 3000, 0.75f, 375, 0},
                         {400, 300, 300, 300, 1.0f, 0, 37},
                         {300, 600, 600, 300, 0.25f, 225, 0}};
    for (const row& r : table) {
        give_photo_size(w, r.pw, r.ph);
        give_background(w, r.bw, r.bh);
        w.foreground_placement->offset_x = w.foreground_placement->offset_y = 99;
        w.settings_changed = false;
        w.fit_foreground();
        for (scene_image* item : {w.foreground_placement, w.external_scene_image}) {
            EXPECT_FLOAT_EQ(item->scale, r.scale) << r.pw << "x" << r.ph;
            EXPECT_EQ(item->offset_x, r.x) << r.pw << "x" << r.ph;
            EXPECT_EQ(item->offset_y, r.y) << r.pw << "x" << r.ph;
            EXPECT_EQ(item->shown_offset_y, r.y);
        }
        EXPECT_EQ(w.label_offset_x->text(), QString::number(r.x));
        EXPECT_EQ(w.label_offset_y->text(), QString::number(r.y));
        EXPECT_TRUE(w.settings_changed);
    }
    // Without a background only the offsets go to 0.
    w.image_background_work = MainWindow::image_photo();
    w.foreground_placement->offset_x = 12;
    w.fit_foreground();
    EXPECT_EQ(w.foreground_placement->offset_x, 0);
    EXPECT_FLOAT_EQ(w.foreground_placement->scale, 0.25f);
}

TEST_F(side_panels_test, vertex_hits_by_zoom_and_right_click_rules) {
    MainWindow& w = open_with_photo(400, 300);
    ASSERT_TRUE(settle_window(w));
    w.set_zoom(200);
    const auto frac = [](double x, double y) { return std::vector<float>{float(x / 400.0), float(y / 300.0)}; };
    const auto press = [&w](QPointF scene, Qt::MouseButton button) {
        w.view->centerOn(scene);
        QTest::mouseClick(w.view->viewport(), button, Qt::NoModifier, w.view->mapFromScene(scene));
    };
    // Radius 7 view pixels at 200 % is 3.5 photo pixels, 11 (the selected vertex) 5.5.
    struct hit_row {
        bool selected;
        double offset;
        bool removed;
    };
    const hit_row hits[] = {{false, 3, true}, {false, 4, false}, {true, 5, true}, {true, 6, false}};
    for (const hit_row& r : hits) {
        std::vector<float> points = frac(100, 100);
        const std::vector<float> more = frac(300, 200);
        points.insert(points.end(), more.begin(), more.end());
        w.polygons = {MainWindow::polygon{points, true}};
        w.selected_polygon = r.selected ? 0 : -1;
        w.selected_vertex = r.selected ? 0 : -1;
        press(QPointF(100 + r.offset, 100), Qt::RightButton);
        EXPECT_EQ(w.polygons.at(0).points.size(), r.removed ? 2u : 4u) << r.selected << " " << r.offset;
    }

    // Right-click deletions: the vertex before becomes selected; the first's removal selects the last.
    struct delete_row {
        int vertices;
        int clicked;
        int selected_after;
    };
    const delete_row deletions[] = {{3, 0, 1}, {3, 1, 0}, {3, 2, 1}};
    const QPointF corners[] = {{100, 100}, {300, 100}, {300, 200}};
    for (const delete_row& r : deletions) {
        std::vector<float> points;
        for (int i = 0; i < r.vertices; ++i) {
            const std::vector<float> p = frac(corners[i].x(), corners[i].y());
            points.insert(points.end(), p.begin(), p.end());
        }
        w.polygons = {MainWindow::polygon{points, false}};
        press(corners[r.clicked], Qt::RightButton);
        EXPECT_EQ(w.polygons.at(0).points.size(), size_t(2 * (r.vertices - 1))) << r.clicked;
        EXPECT_EQ(w.selected_vertex, r.selected_after) << r.clicked;
        EXPECT_EQ(w.selected_polygon, 0);
    }

    // Two polygons sharing a vertex: the first in the list gets it; the only vertex of a polygon takes it along.
    w.polygons = {MainWindow::polygon{frac(100, 100), true}, MainWindow::polygon{frac(100, 100), false}};
    listen(w);
    press(QPointF(100, 100), Qt::RightButton);
    ASSERT_EQ(w.polygons.size(), 1u);
    EXPECT_FALSE(w.polygons[0].white);
    EXPECT_EQ(w.selected_polygon, -1);
    EXPECT_EQ(w.selected_vertex, -1);
    EXPECT_EQ(calls.size(), 1u);
    // A left click selects the polygon and vertex and deletes nothing.
    press(QPointF(101, 99), Qt::LeftButton);
    EXPECT_EQ(w.selected_polygon, 0);
    EXPECT_EQ(w.selected_vertex, 0);
    EXPECT_EQ(w.polygons[0].points.size(), 2u);
}

TEST_F(side_panels_test, external_view_toggles_and_shows_with_one_update_when_colour_managed) {
    {
        QSettings s = store();
        s.setValue(QStringLiteral("color_managed_external_view"), true);
    }
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(settle_window(w));
    listen(w);
    for (int round = 0; round < 2; ++round) {
        calls.clear();
        w.b_external_view->click();
        EXPECT_TRUE(w.external_view->isVisible());
        EXPECT_EQ(calls.size(), 1u);
        w.b_external_view->click();
        EXPECT_FALSE(w.external_view->isVisible());
        EXPECT_EQ(calls.size(), 1u);
    }
}

TEST_F(side_panels_test, pipette_only_in_remote_mode_and_never_while_picking) {
    {
        MainWindow& w = open_window();
        EXPECT_FALSE(w.b_pick_color->isEnabled());
        EXPECT_TRUE(w.b_pick_color->isHidden());
    }
    window.reset();
    kv::global_flags::set("in_remote_mode", true);
    MainWindow& w = open_window();
    kv::global_flags::erase("in_remote_mode");
    EXPECT_TRUE(w.b_pick_color->isEnabled());
    int cancelled = 0;
    QObject::connect(&w.colorpicker, &kv::colorpicker::cancelled, [&cancelled] { ++cancelled; });
    w.b_pick_color->click();
    EXPECT_TRUE(w.colorpicker.is_picking());
    // A second press while the pick runs changes nothing: no restart, no cancel.
    w.b_pick_color->click();
    EXPECT_TRUE(w.colorpicker.is_picking());
    EXPECT_EQ(cancelled, 0);
    w.colorpicker.stop_pick();
    EXPECT_FALSE(w.colorpicker.is_picking());
}

// ---- What the views show ----

// White and the composite view first, then a background of two thirds of the photo's width (as a 4000 x 2667
// background for a 6000 x 4000 photo) chosen through the open dialog: the view shows the photo over it at once.
TEST_F(side_panels_test, an_image_background_chosen_in_the_composite_view_shows_at_once) {
    MainWindow& w = open_window();
    ASSERT_TRUE(settle_window(w));
    const QString photo = folder.path() + QStringLiteral("/photo.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(300, 200).image.save(photo, "PNG"));
    w.load_photo(photo, true, false, true, true);
    w.b_background_white->click();
    w.b_mode_composite->click();
    ASSERT_TRUE(settle_window(w));
    const QString background = banded_background(folder.path() + QStringLiteral("/background.png"), 200, 133);
    prompts.files({background});
    w.open_background_dialog();
    ASSERT_TRUE(settle_until([&] { return w.view->background_type == 3; }));
    ASSERT_TRUE(settle_window(w));

    // The expected composite: the background, and the keyed photo magnified by scale x bw / pw at the offsets.
    QImage scene = QImage(background).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(w.image_output.isNull());
    {
        QPainter p(&scene);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const scene_image& item = *w.foreground_placement;
        const double m = double(item.scale) * scene.width() / w.image_output.width();
        p.translate(item.shown_offset_x, item.shown_offset_y);
        p.scale(m, m);
        p.drawImage(QPointF(0, 0), static_cast<const QImage&>(w.image_output));
    }
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 200, 133));
    EXPECT_LT(mismatch(w.view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32), w.view, scene),
              0.03);
}

// The blur row appears with the image background: the Background panel grows for it, so that no part of the row
// lies under the next panel, and shrinks again without it.
TEST_F(side_panels_test, the_background_panel_grows_and_shrinks_with_its_blur_row) {
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(settle_window(w));
    const int without = w.fold_background->height();
    const auto bottom_in = [](QWidget* x, QWidget* ancestor) { return x->mapTo(ancestor, QPoint(0, x->height())).y(); };
    give_background(w, 320, 200);
    w.b_background_image->click();
    ASSERT_TRUE(settle_window(w));
    EXPECT_GT(w.fold_background->height(), without);
    const int next_top = w.fold_shadow->mapTo(&w, QPoint(0, 0)).y();
    for (QWidget* x : w.image_background_widgets) {
        ASSERT_TRUE(x->isVisible());
        EXPECT_LE(bottom_in(x, w.fold_background), w.fold_background->height()) << "inside its panel";
        EXPECT_LE(bottom_in(x, &w), next_top) << "above the next panel";
    }
    w.b_background_white->click();
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.fold_background->height(), without);
}

// The image type's button appears with the first loaded background, so that the user can come back to it after
// trying the plain ones.
TEST_F(side_panels_test, the_loaded_image_stays_choosable_after_the_plain_backgrounds) {
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(settle_window(w));
    EXPECT_TRUE(w.b_background_image->isHidden());
    w.load_background(banded_background(folder.path() + QStringLiteral("/bg.png"), 240, 160), true, true);
    EXPECT_FALSE(w.b_background_image->isHidden());
    for (kv::button_dark* plain : {w.b_background_white, w.b_background_black, w.b_background_transparent}) {
        QTest::mouseClick(plain, Qt::LeftButton);
        EXPECT_NE(w.view->background_type, 3);
        ASSERT_TRUE(w.b_background_image->isVisible());
        QTest::mouseClick(w.b_background_image, Qt::LeftButton);
        EXPECT_EQ(w.view->background_type, 3);
    }
}

// Opening a photo shows it keyed in the composite view, also from another view, and keyed once when the composite
// view was shown already; a photo of the same size keeps the user's zoom and position, one of another size is
// fitted.
TEST_F(side_panels_test, an_opened_photo_shows_composited_and_keeps_the_zoom_while_the_size_stays) {
    MainWindow& w = open_window();
    ASSERT_TRUE(settle_window(w));
    const QString a = folder.path() + QStringLiteral("/a.png");
    const QString b = folder.path() + QStringLiteral("/b.png");
    const QString c = folder.path() + QStringLiteral("/c.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240).image.save(a, "PNG"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240, false, 2).image.save(b, "PNG"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(200, 300).image.save(c, "PNG"));
    w.load_photo(a, true, true, true, true);
    EXPECT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    ASSERT_TRUE(settle_window(w));
    const auto keyed_for_the_view = [&w] {
        const QImage shown = static_cast<const QImage&>(w.image_output).copy();
        w.update_images();
        return shown == static_cast<const QImage&>(w.image_output);
    };
    EXPECT_TRUE(keyed_for_the_view());

    w.set_zoom(300);
    w.view->centerOn(100, 80);
    const QPoint middle(w.view->viewport()->width() / 2, w.view->viewport()->height() / 2);
    const QPointF centre = w.view->mapToScene(middle);
    listen(w);
    w.load_photo(b, true, true, true, true);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(calls.size(), 1u) << "the composite view does not key the photo a second time";
    EXPECT_EQ(w.skip_composite_updates, 0);
    EXPECT_NEAR(w.view->transform().m11(), 3.0, 1e-6);
    const QPointF kept = w.view->mapToScene(middle);
    EXPECT_NEAR(kept.x(), centre.x(), 1.0);
    EXPECT_NEAR(kept.y(), centre.y(), 1.0);

    // From the mask view: the composite view shows the photo keyed, not the mask view's picture.
    w.b_mode_mask->click();
    w.load_photo(a, true, true, true, true);
    EXPECT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    ASSERT_TRUE(settle_window(w));
    EXPECT_TRUE(keyed_for_the_view());
    EXPECT_NEAR(w.view->transform().m11(), 3.0, 1e-6);

    w.load_photo(c, true, true, true, true);
    ASSERT_TRUE(settle_window(w));
    EXPECT_LT(w.view->transform().m11(), 3.0) << "another size is fitted";
    EXPECT_TRUE(w.view->mapToScene(w.view->viewport()->rect()).boundingRect().contains(QRectF(2, 2, 196, 296)))
        << "the whole photo in view";
}

// Without a background image the Navigator shows the placeholder box whole inside its frame at a readable size,
// not scaled up to fill (and overflow) the frame.
TEST_F(side_panels_test, the_navigator_shows_the_no_background_box_whole) {
    MainWindow& w = open_with_photo(160, 120);
    ASSERT_TRUE(settle_window(w));
    w.b_mode_background->click();
    ASSERT_TRUE(settle_window(w));
    const QImage nav = w.navigation_view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QRect border;
    for (int y = 0; y < nav.height(); ++y)
        for (int x = 0; x < nav.width(); ++x) {
            const QRgb c = nav.pixel(x, y);
            if (std::abs(qRed(c) - 140) <= 8 && std::abs(qGreen(c) - 140) <= 8 && std::abs(qBlue(c) - 140) <= 8)
                border |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(border.isEmpty());
    EXPECT_GT(border.left(), 0);
    EXPECT_GT(border.top(), 0);
    EXPECT_LT(border.right(), nav.width() - 1);
    EXPECT_LT(border.bottom(), nav.height() - 1);
    EXPECT_LE(border.width(), 204) << "no larger than on the screen";
    // The two lines of light text inside the box.
    QRect text;
    for (int y = border.top() + 3; y < border.bottom() - 3; ++y)
        for (int x = border.left() + 3; x < border.right() - 3; ++x) {
            const QRgb c = nav.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) text |= QRect(x, y, 1, 1);
        }
    EXPECT_GE(text.height(), 20) << "two lines of readable text";
    EXPECT_GE(text.width(), border.width() / 2);
}

// A caption wider than the thumbnail is cut in its middle, so that names of one session that differ only at their
// end still read apart; a short one stands whole.
TEST_F(side_panels_test, thumbnail_captions_are_elided_in_the_middle) {
    open_window();
    QStringList captions;
    for (const char* name : {"2024-11-04_session_0101", "2024-11-04_session_0102"}) {
        const QString base = QString::fromLatin1(name);
        widget_thumbnail thumbnail(folder.path() + QLatin1Char('/') + base + QStringLiteral(".png"), QString(),
                                   nullptr);
        const QString caption = thumbnail.label->text();
        EXPECT_TRUE(caption.startsWith(QStringLiteral("20"))) << caption.toStdString();
        EXPECT_TRUE(caption.endsWith(base.right(2))) << caption.toStdString();
        EXPECT_TRUE(caption.contains(QChar(0x2026))) << caption.toStdString();
        EXPECT_LE(QFontMetrics(thumbnail.label->font()).horizontalAdvance(caption), 75);
        EXPECT_EQ(thumbnail.label->toolTip(), base);
        captions << caption;
    }
    EXPECT_NE(captions[0], captions[1]);
    widget_thumbnail short_one(folder.path() + QStringLiteral("/n6.png"), QString(), nullptr);
    EXPECT_EQ(short_one.label->text(), QStringLiteral("n6"));
}

}  // namespace
