// The Mask panel on the real main window, offscreen, over the real keying pipeline.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <kv/core/event_wait.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/thread_pool.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer_knot.h>
#include <kv/widgets/kit/widget_fold.h>

#define KV_FIXTURE_APP_NAME "OrvessaMaskTest"
#include "fader_handle.h"
#include "views/kv_graphics_view.h"
#include "window_fixture.h"

namespace {

class mask_panel_test : public window_fixture {
protected:
    // A photo open in the output view with the artificial shadow on; every update counts as long, so the input
    // queued behind it is delivered and merged as after a 24-MP one.
    MainWindow& open_in_the_output_view_with_a_shadow() {
        MainWindow& w = open_with_photo();
        w.coalesce_after_ms = 0;
        w.cb_artificial_shadow->setChecked(true);
        w.switch_view_mode(4);
        EXPECT_TRUE(settle_window(w));
        return w;
    }
};

// What the window shows is what a full update of its values gives: the output, and in the output view its composed
// picture.
void expect_pictures_of_a_full_update(MainWindow& w) {
    const QImage shown = static_cast<const QImage&>(w.image_output).copy();
    const QImage composed = static_cast<const QImage&>(w.image_output_composed).copy();
    w.update_images();
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), shown);
    if (w.view_mode == 4) {
        EXPECT_EQ(static_cast<const QImage&>(w.image_output_composed), composed);
    }
}

TEST(mask_panel_mapping, smoothness_fader_and_field) {
    struct {
        double position;
        const char* text;
    } const texts[] = {{0, "0"}, {100, "0.0"}, {750, "4.4"}, {2010, "100"}, {1135.2, "12"}, {1053, "10"}, {1050, "10"}};
    for (const auto& t : texts)
        EXPECT_EQ(MainWindow::smoothness_text(t.position), QString::fromLatin1(t.text)) << t.position;
    // 10^(1.1352) - 1.26 = 12.39 shows "12"; 10.04 and 9.96 both show "10", not "10.0".
    EXPECT_EQ(MainWindow::smoothness_position(100), 2005);
    EXPECT_EQ(MainWindow::smoothness_position(0), 100);  // log10(1.26) = 0.1004 -> 100
    EXPECT_EQ(MainWindow::smoothness_position(1e9), 2010);
    EXPECT_EQ(MainWindow::smoothness_position(-5), 100);  // no NaN position
}

TEST(mask_panel_mapping, remover_fader_and_field) {
    struct {
        int typed, cap, position;
    } const positions[] = {{0, 999, 0},      {-3, 999, 0},      {1, 999, 1},      {5, 999, 699},   {10, 999, 1000},
                           {999, 999, 3000}, {5000, 999, 3000}, {100, 100, 2000}, {400, 100, 2000}};
    for (const auto& p : positions)
        EXPECT_EQ(MainWindow::remover_position(p.typed, p.cap), p.position) << p.typed << " cap " << p.cap;
    EXPECT_EQ(MainWindow::remover_text(0, 999), QStringLiteral("0"));
    EXPECT_EQ(MainWindow::remover_text(1, 999), QStringLiteral("1"));
    EXPECT_EQ(MainWindow::remover_text(1000, 999), QStringLiteral("10"));
    EXPECT_EQ(MainWindow::remover_text(3000, 999), QStringLiteral("999"));
    EXPECT_EQ(MainWindow::remover_text(2000, 100), QStringLiteral("100"));
}

// Every number a field takes, typed, lands on a position that shows it again: whole numbers over each field's
// range, and one-decimal ones where the smoothness field shows a decimal. The dust and hole fields reach 999 on
// 1000 positions a decade: above 463 some numbers have no position of their own, and come back as a neighbour.
// Positions that files written before the rounding hold (1000 × log10 n cut down) show the number too.
TEST(mask_panel_mapping, every_typed_number_comes_back_from_its_position) {
    for (const int cap : {999, 100}) {
        SCOPED_TRACE(cap);
        std::set<int> shown;
        for (int p = 0; p <= (cap == 999 ? 3000 : 2000); ++p) shown.insert(MainWindow::remover_text(p, cap).toInt());
        for (int n = 0; n <= cap; ++n) {
            const int back = MainWindow::remover_text(MainWindow::remover_position(n, cap), cap).toInt();
            if (n <= 463 || shown.count(n)) {
                EXPECT_EQ(back, n);
            } else {
                EXPECT_NEAR(back, n, 1);
            }
            if (n > 1 && n <= 245) {
                const int cut = int(1000.0 * std::log10(double(n)));
                EXPECT_EQ(MainWindow::remover_text(cut, cap).toInt(), n) << "older position " << cut;
            }
        }
        if (cap == 100) {
            EXPECT_EQ(shown.size(), 101u) << "every whole number up to 100 has a position";
        }
    }
    // Older files: Dust remover 5 was stored as 698, Mask blur 2 as 301.
    EXPECT_EQ(MainWindow::remover_text(698, 999), QStringLiteral("5"));
    EXPECT_EQ(MainWindow::remover_text(301, 100), QStringLiteral("2"));

    for (int tenths = 0; tenths <= 1000; tenths += tenths < 100 ? 1 : 10) {
        const QString typed = tenths < 100 ? QString::number(tenths / 10.0, 'f', 1) : QString::number(tenths / 10);
        const int position = MainWindow::smoothness_position(typed.toDouble());
        EXPECT_EQ(MainWindow::smoothness_text(position), typed) << position;
        // Positions stored before were cut down as well.
        const int cut = std::max(100, int(1000.0 * std::log10(typed.toDouble() + 1.26)));
        EXPECT_EQ(MainWindow::smoothness_text(cut), typed) << "older position " << cut;
    }
}

TEST_F(mask_panel_test, construction_writes_no_key_and_panel_defaults_reach_the_record) {
    MainWindow& w = open_window();
    EXPECT_TRUE(store().allKeys().isEmpty()) << store().allKeys().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(w.b_key_green->isChecked());
    EXPECT_TRUE(w.b_highlight_markings->isChecked());
    // The restore's defaults of an empty store.
    EXPECT_FALSE(w.b_show_stain_remover->isChecked());
    EXPECT_EQ(w.le_brush_smoothness->text(), QStringLiteral("4.4"));
    EXPECT_EQ(w.tool_group->buttons().size(), 5);
    EXPECT_FALSE(w.tool_group->exclusive());

    // The fields' numbers, not the fader positions, drive the pipeline.
    w.le_mask_blur->setText(QStringLiteral("12"));
    w.le_stain_remover->setText(QStringLiteral("40"));
    w.le_hole_remover->setText(QString());
    w.le_aspect_ratio_numerator->setText(QStringLiteral("abc"));
    keying_settings c;
    w.read_controls(c);
    EXPECT_EQ(c.mask_blur, 12);
    EXPECT_EQ(c.dust_remover, 40);
    EXPECT_FALSE(c.hole_remover_is_number);
    EXPECT_TRUE(c.has_stain_remover_button);
    EXPECT_TRUE(c.b_highlight_markings);
    EXPECT_EQ(c.aspect_ratio_numerator, 0.0f);
    EXPECT_EQ(c.aspect_ratio_denominator, 3.0f);
    EXPECT_EQ(stored("aspect_ratio_numerator").toDouble(), 0.0);
}

// The captions of the two spill dials stand in the panel's header above their dial columns (dial and number).
TEST_F(mask_panel_test, the_spill_dial_captions_stand_above_their_dials) {
    MainWindow& w = open_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_FALSE(w.fold_mask->is_closed());
    const auto middle = [&w](const QWidget* left, const QWidget* right) {
        return (left->mapTo(&w, QPoint(0, 0)).x() + right->mapTo(&w, QPoint(right->width(), 0)).x()) / 2.0;
    };
    const struct {
        const char* name;
        const QWidget* caption;
        const QWidget* dial;
        const QWidget* number;
    } rows[] = {{"Recover Colors", w.label_recover_colors, w.dial_chroma_factor, w.dial_chroma_factor_text},
                {"Desaturate Key", w.label_desaturate_key, w.dial_desaturate_key, w.dial_desaturate_key_text}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.caption->isVisible());
        EXPECT_NEAR(middle(r.caption, r.caption), middle(r.dial, r.number), 8.0);
        // Above the dial, in the header.
        EXPECT_LT(r.caption->mapTo(&w, QPoint(0, r.caption->height())).y(), r.dial->mapTo(&w, QPoint(0, 0)).y());
    }
}

TEST_F(mask_panel_test, key_colour_click_writes_the_key_recomputes_the_histogram_and_updates) {
    MainWindow& w = open_with_photo();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows composited
    // Greens dominate the photo: the green histogram has mass far from 0, the blue one hardly any.
    const std::vector<float> green_bins = w.bw_optimizer->histogram.bins;
    listen(w);
    QTest::mouseClick(w.b_key_blue, Qt::LeftButton);
    EXPECT_EQ(w.chromakey_color, 3);
    EXPECT_EQ(stored("chromakey_color").toInt(), 3);
    EXPECT_NE(w.bw_optimizer->histogram.bins, green_bins);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].fast);
    EXPECT_EQ(w.controls.chroma_factor, 0);

    // The active colour again runs it all again; exactly one stays checked.
    QTest::mouseClick(w.b_key_blue, Qt::LeftButton);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(w.b_key_blue->isChecked());
    EXPECT_FALSE(w.b_key_green->isChecked());
    QTest::mouseClick(w.b_key_red, Qt::LeftButton);
    EXPECT_EQ(w.chromakey_color, 1);
    EXPECT_EQ(stored("chromakey_color").toInt(), 1);

    // The spill dials reach the pipeline's record through their value callbacks.
    calls.clear();
    w.dial_desaturate_key->set_value(50, true);
    w.dial_chroma_factor->set_value(4, true);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(w.controls.desaturate_key, 50000);
    EXPECT_EQ(w.controls.chroma_factor, 4000);
}

TEST_F(mask_panel_test, auto_optimize_on_and_off_restores_the_manual_points_and_a_knot_drag_unchecks_it) {
    MainWindow& w = open_with_photo();
    kv::black_white_point_optimizer& o = *w.bw_optimizer;
    // Manual points as a restore sets them, without knot callbacks.
    o.suspend_callbacks();
    o.set_value_black_manual(0.2f);
    o.set_value_white_manual(0.7f);
    o.set_value_black(0.2f);
    o.set_value_white(0.7f);
    o.resume_callbacks();
    listen(w);

    w.cb_auto_optimize->click();
    EXPECT_FLOAT_EQ(o.value_black, o.histogram.auto_black);
    EXPECT_FLOAT_EQ(o.value_white, o.histogram.auto_white);
    EXPECT_TRUE(stored("auto_optimize").toBool());
    ASSERT_TRUE(settle_until([&] { return !calls.empty(); }));  // from the 10 ms single shot

    w.cb_auto_optimize->click();
    EXPECT_NEAR(o.value_black, 0.2f, 1e-3f);
    EXPECT_NEAR(o.value_white, 0.7f, 1e-3f);
    EXPECT_FALSE(stored("auto_optimize").toBool());

    // A knot drag while Auto Optimize is on unchecks it (no click: no key written) and makes the dragged
    // points the manual ones.
    w.cb_auto_optimize->click();
    ASSERT_TRUE(w.cb_auto_optimize->isChecked());
    const QPointF grip(o.knot_a->x(), o.knot_a->y() + 50);
    const auto mouse = [&](QEvent::Type type, QPointF at_scene, Qt::MouseButton b, Qt::MouseButtons bs) {
        const QPoint at = o.mapFromScene(at_scene);
        QMouseEvent e(type, at, o.viewport()->mapToGlobal(at), b, bs, Qt::NoModifier);
        QApplication::sendEvent(o.viewport(), &e);
    };
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i) mouse(QEvent::MouseMove, grip + QPointF(8 * i, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grip + QPointF(40, 0), Qt::LeftButton, Qt::NoButton);
    o.viewport()->repaint();
    ASSERT_TRUE(settle_until([&] { return !w.cb_auto_optimize->isChecked(); }));
    EXPECT_TRUE(stored("auto_optimize").toBool());
    EXPECT_FLOAT_EQ(o.value_black_manual, o.value_black);
    EXPECT_FLOAT_EQ(o.value_white_manual, o.value_white);
}

TEST_F(mask_panel_test, shrink_mask_with_and_without_a_rectangle_from_the_brush_file) {
    MainWindow& w = open_with_photo(400, 300);
    w.shrink_rect_from_brush = true;
    w.cb_shrink_mask->click();
    EXPECT_TRUE(stored("shrink_mask").toBool());
    EXPECT_EQ(w.shrink_rect_placed, 0);
    w.cb_shrink_mask->click();
    EXPECT_EQ(w.shrink_rect, QRectF(0, 0, 400, 300));

    w.shrink_rect_from_brush = false;
    w.cb_shrink_mask->click();
    // Computed around the subject: no longer the whole photo, and inside it.
    EXPECT_NE(w.shrink_rect, QRectF(0, 0, 400, 300));
    EXPECT_TRUE(QRectF(0, 0, 400, 300).contains(w.shrink_rect));
}

TEST_F(mask_panel_test, tools_are_chosen_one_at_a_time_and_polygon_buttons_end_editing) {
    MainWindow& w = open_window();
    w.b_brush_white->click();
    EXPECT_EQ(w.tool_group->checkedId(), 1);
    w.b_brush_eraser->click();
    EXPECT_FALSE(w.b_brush_white->isChecked());
    EXPECT_TRUE(w.b_brush_eraser->isChecked());
    w.b_brush_eraser->click();
    for (QAbstractButton* b : w.tool_group->buttons()) EXPECT_FALSE(b->isChecked());

    w.selected_polygon = 0;
    w.selected_vertex = 2;
    w.b_polygon_white->click();
    EXPECT_EQ(w.selected_polygon, -1);
    w.selected_polygon = 0;
    w.b_polygon_white->click();  // unchecking it ends the editing too
    EXPECT_EQ(w.selected_polygon, -1);
    EXPECT_EQ(w.selected_vertex, -1);
}

TEST_F(mask_panel_test, paste_before_copy_copy_paste_and_paste_onto_another_size) {
    MainWindow& w = open_with_photo(200, 100);
    w.image_brush.fill(255);
    w.polygons.push_back({{0.1f, 0.1f, 0.5f, 0.5f}, true});

    // Nothing copied yet: the polygons go, the brush markings stay.
    w.b_paste_markings->click();
    EXPECT_TRUE(w.polygons.empty());
    EXPECT_EQ(w.image_brush.width(), 200);
    EXPECT_EQ(*w.image_brush.scanline(50), 255);

    w.polygons.push_back({{0.1f, 0.1f, 0.5f, 0.5f}, false});
    w.b_copy_markings->click();
    w.b_clear_markings->click();
    EXPECT_TRUE(w.polygons.empty());
    EXPECT_EQ(*w.image_brush.scanline(50), 127);
    EXPECT_TRUE(w.brush_changed);

    // Another photo of another size: the markings are rescaled to it.
    const QString path = folder.path() + QStringLiteral("/other.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(100, 60).image.save(path, "PNG"));
    w.load_photo(path, true, false, true, true);
    listen(w);
    w.b_paste_markings->click();
    ASSERT_EQ(w.polygons.size(), 1u);
    EXPECT_FALSE(w.polygons[0].white);
    EXPECT_EQ(w.image_brush.width(), 100);
    EXPECT_EQ(w.image_brush.height(), 60);
    EXPECT_EQ(w.image_brush.scanline(30)[40], 255);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(mask_panel_test, clear_without_a_photo_leaves_an_empty_brush_image) {
    MainWindow& w = open_window();
    w.b_clear_markings->click();
    EXPECT_EQ(w.image_brush.width(), 0);
    EXPECT_EQ(w.image_brush.height(), 0);
}

TEST_F(mask_panel_test, field_typing_moves_the_faders) {
    MainWindow& w = open_window();
    listen(w);
    w.le_brush_smoothness->setFocus();
    w.le_brush_smoothness->selectAll();
    QTest::keyClicks(w.le_brush_smoothness, QStringLiteral("100"));
    EXPECT_EQ(w.fader_brush_smoothness->sliderPosition(), 2005);
    EXPECT_FALSE(calls.empty());

    // Dust "1" has a position of its own, apart from 0's; the field, which has the focus, keeps "1".
    w.le_stain_remover->setFocus();
    w.le_stain_remover->selectAll();
    QTest::keyClicks(w.le_stain_remover, QStringLiteral("50"));
    EXPECT_EQ(w.fader_stain_remover->sliderPosition(), 1699);
    w.le_stain_remover->selectAll();
    QTest::keyClicks(w.le_stain_remover, QStringLiteral("1"));
    EXPECT_EQ(w.fader_stain_remover->sliderPosition(), 1);
    EXPECT_EQ(w.le_stain_remover->text(), QStringLiteral("1"));
    ASSERT_TRUE(settle_until([&] { return stored("stain_remover").isValid(); }));
}

TEST_F(mask_panel_test, mask_blur_drag_gives_fast_updates_and_one_full_update_at_the_release) {
    MainWindow& w = open_with_photo();
    listen(w);
    kv::fader& blur = *w.fader_mask_blur;
    blur.setSliderDown(true);
    for (int p : {400, 1000, 2000}) blur.setSliderPosition(p);  // emits sliderMoved while down
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) EXPECT_TRUE(c.fast);
    EXPECT_EQ(w.le_mask_blur->text(), QStringLiteral("100"));
    EXPECT_EQ(stored("mask_blur").toInt(), 2000);
    calls.clear();
    blur.setSliderDown(false);  // emits sliderReleased, and valueChanged with tracking
    ASSERT_GE(calls.size(), 1u);
    for (const auto& c : calls) EXPECT_FALSE(c.fast);
    EXPECT_EQ(w.controls.mask_blur, 100);
}

// In the output view of a photo larger than the view shows it, a drag of the Mask blur fader, the Shadow Intensity
// fader or the Recover Colors dial shows a quick picture at the view's scale at every move, and the release shows
// the composed picture of a full update: over white and over a background image.
TEST_F(mask_panel_test, a_control_drag_in_the_output_view_shows_quick_pictures_then_the_composed_one) {
    MainWindow& w = open_with_photo(2400, 1800);
    w.cb_artificial_shadow->setChecked(true);
    // Quick pictures however fast the whole picture of this photo is made.
    w.quick_pictures_after_ms = 0;
    // A fader reports its values as it paints them: the Image Manipulations panel is open, as for a user's hand.
    w.fold_shadow->set_closed(false);
    // Over white, so that the pictures are compared without the checkerboard behind them.
    w.view->background_type = 1;
    w.switch_view_mode(4);
    ASSERT_TRUE(settle_window(w));
    kv::fader& blur = *w.fader_mask_blur;
    kv::fader& strength = *w.fader_shadow_strength;
    kv_dial& dial = *w.dial_chroma_factor;
    const auto fader_points = [](kv::fader& f) {
        const QRect handle = kv_test::fader_handle(f);
        std::vector<QPoint> points;
        for (int i = 0; i <= 4; ++i) points.push_back(handle.center() + QPoint(i * f.width() / 8, 0));
        return points;
    };
    const auto dial_points = [&dial] {
        const QPointF centre(dial.width() / 2.0, dial.height() / 2.0);
        std::vector<QPoint> points;
        for (int i = 0; i <= 4; ++i) {
            const double angle = (210.0 - 30.0 * i) * M_PI / 180.0;  // from the lower left over the top
            points.push_back((centre + 15.0 * QPointF(std::cos(angle), -std::sin(angle))).toPoint());
        }
        return points;
    };
    struct row {
        const char* name;
        QWidget* control;
        std::function<std::vector<QPoint>()> points;
        std::function<void()> reset;
        std::function<void()> moved;
    };
    const row rows[] = {
        {"mask blur fader", &blur, [&] { return fader_points(blur); }, [&] { blur.setValue(0); },
         [&] { EXPECT_GT(w.controls.mask_blur, 0); }},
        {"shadow intensity fader", &strength, [&] { return fader_points(strength); },
         [&] { strength.set_value(100, true); }, [&] { EXPECT_GT(w.controls.shadow_strength, 100); }},
        {"recover colors dial", &dial, dial_points, [&] { dial.set_value(0, true); },
         [&] { EXPECT_GT(w.controls.chroma_factor, 0); }},
    };
    for (const char* over : {"white", "background image"}) {
        SCOPED_TRACE(over);
        if (over != std::string("white")) {
            // A background of vertical bands, wider than the photo: the placement scales the photo.
            output_composition::image_photo background(3000, 2000);
            for (int y = 0; y < 2000; ++y)
                for (int x = 0; x < 3000; ++x)
                    background.get(x, y) =
                        kv::pixel_argb::from_value(0xFF000000u | std::uint32_t((x / 100) * 8) << 16 | 0x6080u);
            w.image_background = std::move(background);
            w.image_background_work = w.image_background;
            w.background_dirty = true;
            w.view->background_type = 3;
        }
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            // In view in the panel column, where it paints its values.
            for (QWidget* up = r.control->parentWidget(); up; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up))
                    if (area->widget() && area->widget()->isAncestorOf(r.control)) area->ensureWidgetVisible(r.control);
            r.reset();
            w.update_images();
            w.b_zoom_fit->click();
            ASSERT_TRUE(settle_window(w));
            ASSERT_LT(w.view->transform().m11(), 0.5);
            const QImage composed_before = static_cast<const QImage&>(w.image_output_composed).copy();
            calls.clear();
            listen(w);
            QWidget& control = *r.control;
            const auto send = [&control](QEvent::Type type, QPoint at) {
                const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
                const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
                QMouseEvent e(type, at, control.mapToGlobal(at), button, held, Qt::NoModifier);
                QApplication::sendEvent(&control, &e);
            };

            const std::vector<QPoint> points = r.points();
            send(QEvent::MouseButtonPress, points.front());
            QImage last_shown;
            for (std::size_t i = 1; i < points.size(); ++i) {
                const int previews = w.previews_shown;
                send(QEvent::MouseMove, points[i]);
                ASSERT_TRUE(settle_window(w));
                EXPECT_EQ(w.previews_shown, previews + 1) << i;
                EXPECT_TRUE(w.drag_preview.shown) << i;
                EXPECT_GE(w.drag_preview.step, 2) << i;
                // The composed picture waits for the release.
                EXPECT_EQ(static_cast<const QImage&>(w.image_output_composed), composed_before) << i;
                last_shown = w.view->viewport()->grab().toImage();
            }
            for (const auto& c : calls) EXPECT_TRUE(c.fast);
            r.moved();
            calls.clear();
            send(QEvent::MouseButtonRelease, points.back());
            ASSERT_TRUE(settle_window(w));
            ASSERT_GE(calls.size(), 1u);
            EXPECT_FALSE(calls.back().fast);
            EXPECT_FALSE(w.drag_preview.shown);
            expect_pictures_of_a_full_update(w);
            // The last quick picture showed what the composed picture of the same value shows, but for the
            // resampling.
            const QImage shown = w.view->viewport()->grab().toImage();
            ASSERT_EQ(shown.size(), last_shown.size());
            long long off = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y), b = last_shown.pixel(x, y);
                    off += std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 ||
                           std::abs(qBlue(a) - qBlue(b)) > 48;
                }
            EXPECT_LT(double(off) / (double(shown.width()) * shown.height()), 0.01);
        }
    }
}

// Counts the events of a burst as they reach a control and notes the updates made before the last one.
class burst_watch : public QObject {
public:
    burst_watch(int total, std::function<int()> updates_so_far) : total_(total), updates_(std::move(updates_so_far)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease ||
            t == QEvent::KeyPress) {
            if (++delivered == total_) updates_before_last = updates_();
        }
        return false;
    }
    int delivered = 0;
    int updates_before_last = -1;

private:
    int total_;
    std::function<int()> updates_;
};

TEST_F(mask_panel_test, a_burst_of_queued_control_events_ends_in_one_update_with_the_last_value) {
    MainWindow& w = open_with_photo();
    // Every update counts as long, so the input queued behind it is delivered and merged as after a 24-MP one.
    w.coalesce_after_ms = 0;
    struct seen {
        bool fast;
        int blur;
        int chroma;
        QString shadow;
    };
    std::vector<seen> updates;
    w.update_listener = [&](const MainWindow::update_call& c) {
        updates.push_back({c.fast, w.fader_mask_blur->sliderPosition(), w.dial_chroma_factor->QAbstractSlider::value(),
                           w.le_shadow_strength->text()});
    };
    const auto mouse = [](QEvent::Type type, QWidget* target, QPoint at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        return new QMouseEvent(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    };
    // Posted events stand for input that queued up while the window was busy: they arrive in one go.
    const auto drag = [&mouse](QWidget* target, const std::vector<QPoint>& path) {
        std::vector<QEvent*> events{mouse(QEvent::MouseButtonPress, target, path.front())};
        for (size_t i = 1; i < path.size(); ++i) events.push_back(mouse(QEvent::MouseMove, target, path[i]));
        events.push_back(mouse(QEvent::MouseButtonRelease, target, path.back()));
        return events;
    };

    kv::fader& blur = *w.fader_mask_blur;
    const QRect handle = kv_test::fader_handle(blur);
    std::vector<QPoint> blur_path;
    for (int i = 0; i <= 30; ++i) blur_path.push_back(handle.center() + QPoint(i * blur.width() / 30, 0));

    kv_dial& dial = *w.dial_chroma_factor;
    const QPointF centre(dial.width() / 2.0, dial.height() / 2.0);
    std::vector<QPoint> dial_path;
    for (int i = 0; i <= 30; ++i) {
        const double angle = (210.0 - 8.0 * i) * M_PI / 180.0;  // over the top, from lower left to lower right
        dial_path.push_back((centre + 15.0 * QPointF(std::cos(angle), -std::sin(angle))).toPoint());
    }

    const auto typing = [] {
        std::vector<QEvent*> keys;
        for (const char c : {'2', '5', '0'})
            keys.push_back(new QKeyEvent(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c))));
        return keys;
    };

    struct row {
        const char* name;
        QWidget* target;
        std::function<std::vector<QEvent*>()> events;
        std::function<void()> prepare;
        std::function<void(const seen&)> shows_last_value;
        bool fast_while_dragging;
    };
    const row rows[] = {
        {"mask blur fader", &blur, [&] { return drag(&blur, blur_path); }, [&] { blur.setValue(0); },
         [&](const seen& s) {
             EXPECT_GT(blur.sliderPosition(), 0);
             EXPECT_EQ(s.blur, blur.sliderPosition());
             EXPECT_EQ(w.controls.mask_blur, w.le_mask_blur->text().toInt());
         },
         true},
        {"spill dial", &dial, [&] { return drag(&dial, dial_path); }, [&] { dial.set_value(0, true); },
         [&](const seen& s) {
             EXPECT_GT(dial.QAbstractSlider::value(), 5000);
             EXPECT_EQ(s.chroma, dial.QAbstractSlider::value());
             EXPECT_EQ(w.controls.chroma_factor, dial.QAbstractSlider::value());
         },
         false},
        {"shadow intensity field", w.le_shadow_strength, typing,
         [&] {
             w.le_shadow_strength->setFocus();
             w.le_shadow_strength->clear();
         },
         [&](const seen& s) {
             EXPECT_EQ(s.shadow, QStringLiteral("250"));
             EXPECT_EQ(w.controls.shadow_strength, 250);
         },
         false},
    };
    // In the output view the picture of an update whose input was overtaken by the burst is not composed; the
    // picture shown is the one of the last values all the same.
    for (const int mode : {3, 4}) {
        // The output view's pass with the artificial shadow, which the picture gets once per update.
        w.cb_artificial_shadow->setChecked(mode == 4);
        w.switch_view_mode(mode);
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (mode == 4 ? " in the output view" : ""));
            r.prepare();
            ASSERT_TRUE(settle_window(w));
            updates.clear();
            const int merged_before = w.merged_requests;
            const int dropped_before = w.dropped_compositions;
            const std::vector<QEvent*> events = r.events();
            const int total = int(events.size());
            burst_watch watch(total, [&updates] { return int(updates.size()); });
            r.target->installEventFilter(&watch);
            for (QEvent* e : events) QCoreApplication::postEvent(r.target, e);
            ASSERT_TRUE(settle_until([&] { return watch.delivered == total && !w.update_requested(); }));
            ASSERT_TRUE(settle_window(w));
            r.target->removeEventFilter(&watch);

            // One update after the last event, a full one, showing the last value; the rest were merged.
            ASSERT_FALSE(updates.empty());
            EXPECT_EQ(int(updates.size()) - watch.updates_before_last, 1);
            EXPECT_LE(updates.size(), 3u);
            EXPECT_GT(w.merged_requests, merged_before);
            EXPECT_FALSE(updates.back().fast);
            // The fader that previews while it is dragged still does so; its release gives the full update.
            if (r.fast_while_dragging) {
                EXPECT_TRUE(updates.front().fast);
            }
            r.shows_last_value(updates.back());
            EXPECT_FALSE(w.composition_pending);
            if (mode == 4) {
                EXPECT_GT(w.dropped_compositions, dropped_before);
            } else {
                EXPECT_EQ(w.dropped_compositions, dropped_before);
            }
            // The view is what a full update of these values gives.
            expect_pictures_of_a_full_update(w);
        }
    }
    w.update_listener = nullptr;
}

// The Desaturate Key dial flicked down, up and down again in the output view, each flick's events queued while the
// update of its first value runs (which delivers them between its steps): after every flick the field, the knob, the
// value the keying uses and the one a brush file receives are the release point's.
TEST_F(mask_panel_test, flicks_of_a_spill_dial_in_the_output_view_end_with_field_knob_and_keying_together) {
    MainWindow& w = open_with_photo();
    w.coalesce_after_ms = 0;
    w.switch_view_mode(4);
    ASSERT_TRUE(settle_window(w));
    kv_dial& dial = *w.dial_desaturate_key;
    // The same dial on its own: where its knob stops for the same events.
    kv_dial plain(0, 100, 0);
    plain.setFixedSize(dial.size());
    const QPointF centre(dial.width() / 2.0, dial.height() / 2.0);
    const auto at = [&centre](double degrees) {
        const double a = degrees * M_PI / 180.0;
        return (centre + 15.0 * QPointF(std::cos(a), -std::sin(a))).toPoint();
    };
    const auto mouse = [](QEvent::Type type, QWidget* target, QPoint point) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        return new QMouseEvent(type, point, target->mapToGlobal(point), button, held, Qt::NoModifier);
    };
    for (int flick = 0; flick < 3; ++flick) {
        SCOPED_TRACE(flick);
        // Down from the top towards the lower left, then up over the top towards the lower right; each released
        // a little past its last move.
        const bool down = flick % 2 == 0;
        std::vector<QPoint> path;
        for (int i = 0; i <= 5; ++i) path.push_back(at(down ? 90.0 + 22.0 * i : 200.0 - 42.0 * i));
        path.push_back(at(down ? 205.0 : -20.0));
        std::vector<QEvent*> events{mouse(QEvent::MouseButtonPress, &dial, path.front())};
        for (std::size_t i = 1; i + 1 < path.size(); ++i) events.push_back(mouse(QEvent::MouseMove, &dial, path[i]));
        events.push_back(mouse(QEvent::MouseButtonRelease, &dial, path.back()));
        for (QEvent* e : events) {
            std::unique_ptr<QEvent> copy(mouse(e->type(), &plain, static_cast<QMouseEvent*>(e)->pos()));
            QCoreApplication::sendEvent(&plain, copy.get());
        }
        const int total = int(events.size());
        burst_watch watch(total, [] { return 0; });
        dial.installEventFilter(&watch);
        for (QEvent* e : events) QCoreApplication::postEvent(&dial, e);
        ASSERT_TRUE(settle_until([&] { return watch.delivered == total && !w.update_requested(); }));
        ASSERT_TRUE(settle_window(w));
        dial.removeEventFilter(&watch);

        const int position = dial.QAbstractSlider::value();
        EXPECT_EQ(position, plain.QAbstractSlider::value());
        EXPECT_EQ(dial.value, float(position / 1000.0));
        EXPECT_EQ(w.dial_desaturate_key_text->text().toStdString(),
                  QString::number(position / 1000.0, 'f', dial.decimals_for(dial.value)).toStdString());
        EXPECT_EQ(w.controls.desaturate_key, position);
        EXPECT_EQ(w.brush_settings_from_controls().desaturate_key, position);
        EXPECT_FALSE(dial.isSliderDown());
    }
    expect_pictures_of_a_full_update(w);
}

TEST_F(mask_panel_test, a_stream_of_keys_in_the_output_view_still_shows_every_third_picture) {
    MainWindow& w = open_with_photo();
    w.coalesce_after_ms = 0;
    w.switch_view_mode(4);
    w.le_shadow_strength->setFocus();
    w.le_shadow_strength->clear();
    ASSERT_TRUE(settle_window(w));
    // Each update finds the next key queued behind it, as while keys are held (the field's width has a limit:
    // the keys take the last digit away and type it again).
    int keys = 0, given_up = 0;
    w.update_listener = [&](const MainWindow::update_call&) {
        // The last update, when this one follows it; the key that overtook it came in between its steps.
        if (keys > 0 && w.update_given_up) ++given_up;
        if (++keys > 8) return;
        const bool erase = keys % 2 == 1;
        QCoreApplication::postEvent(
            w.le_shadow_strength, new QKeyEvent(QEvent::KeyPress, erase ? Qt::Key_Backspace : Qt::Key_2, Qt::NoModifier,
                                                erase ? QString() : QStringLiteral("2")));
    };
    const int dropped_before = w.dropped_compositions;
    QTest::keyClick(w.le_shadow_strength, Qt::Key_1);
    ASSERT_TRUE(settle_until([&] { return keys >= 9 && !w.update_requested(); }));
    w.update_listener = nullptr;
    EXPECT_EQ(keys, 9);
    EXPECT_EQ(w.le_shadow_strength->text(), QStringLiteral("2"));
    // Nine updates: two pictures given up and one shown, three times over; the last had nothing after it.
    EXPECT_EQ(w.dropped_compositions - dropped_before, 6);
    // Each was given up in its update, before its picture was begun.
    EXPECT_EQ(given_up, 6);
    EXPECT_FALSE(w.composition_pending);
}

TEST_F(mask_panel_test, a_key_typed_while_the_output_views_shadow_is_made_stops_it) {
    MainWindow& w = open_in_the_output_view_with_a_shadow();
    w.le_shadow_strength->setFocus();
    w.le_shadow_strength->setText(QStringLiteral("10"));
    w.le_shadow_strength->end(false);
    ASSERT_TRUE(settle_window(w));
    // Once the picture waits to be composed, a key is posted: the next delivery is the first while its shadow
    // is made.
    int tries = 0;
    bool typed = false;
    std::function<void()> type_when_composing = [&] {
        if (!w.composition_pending && ++tries < 100) {
            QMetaObject::invokeMethod(&w, type_when_composing, Qt::QueuedConnection);
            return;
        }
        typed = true;
        QCoreApplication::postEvent(w.le_shadow_strength,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0")));
    };
    w.update_listener = [&](const MainWindow::update_call&) {
        if (!typed && tries == 0) QMetaObject::invokeMethod(&w, type_when_composing, Qt::QueuedConnection);
    };
    const int stopped_before = w.stopped_shadows, dropped_before = w.dropped_compositions;
    w.dial_chroma_factor->set_value(2.5f, true);
    ASSERT_TRUE(settle_until([&] { return typed && !w.update_requested(); }));
    ASSERT_TRUE(settle_window(w));
    w.update_listener = nullptr;
    EXPECT_EQ(w.stopped_shadows - stopped_before, 1);
    EXPECT_EQ(w.dropped_compositions - dropped_before, 1);
    EXPECT_FALSE(w.composition_pending);
    EXPECT_EQ(w.le_shadow_strength->text(), QStringLiteral("100"));
    // The picture shown is the one of the typed value, with its shadow.
    expect_pictures_of_a_full_update(w);
}

// A photo opened while a requested update waits between its steps, without an update of its own (as a folder run
// opens its next one), replaces the images the update works on: the update is given up, and the next shows the new
// photo.
TEST_F(mask_panel_test, a_photo_opened_between_an_updates_steps_gives_it_up) {
    MainWindow& w = open_in_the_output_view_with_a_shadow();
    const QString other = folder.path() + QStringLiteral("/other_200x150.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(200, 150).image.save(other, "PNG"));
    int requested = 0;
    bool given_up = false;
    // Opened from the update's own event pass, as a way in that bypassed the window's photo change would (every way
    // in of the window waits for the update instead): the update still copes.
    w.update_listener = [&](const MainWindow::update_call&) {
        if (++requested == 1)
            QMetaObject::invokeMethod(
                &w, [&] { w.load_photo(other, false, false, true, true); }, Qt::QueuedConnection);
        else if (requested == 2)
            given_up = w.update_given_up;
    };
    const int dropped_before = w.dropped_compositions;
    w.dial_chroma_factor->set_value(2.0f, true);
    ASSERT_TRUE(settle_until([&] { return requested >= 2 && !w.update_requested(); }));
    ASSERT_TRUE(settle_window(w));
    w.update_listener = nullptr;
    expect_reported_entries(1);
    EXPECT_TRUE(given_up);
    EXPECT_EQ(w.dropped_compositions - dropped_before, 1);
    EXPECT_FALSE(w.composition_pending);
    EXPECT_EQ(w.image_output.width(), 200);
    EXPECT_EQ(w.image_output.height(), 150);
    expect_pictures_of_a_full_update(w);
}

// Holds every worker of the 8-bit image pool, on which the shadow's chains stripe their passes: a stripe queued
// behind a hold runs only once it is released. So the test, not the machine's timing, decides what a chain has done
// when the window's event pass runs.
class stripe_pool_hold {
public:
    stripe_pool_hold()
        : pool_(kv::detail::stripe_pool<kv::image_simple<1, unsigned char>, 0>(kv::detail::stripe_count(0))) {}
    ~stripe_pool_hold() { release_all(); }
    int workers() const { return int(pool_.workers.size()); }
    // Queues a blocker for every worker and gives the hold's number; with wait, returns once all of them run.
    int hold(bool wait) {
        auto g = std::make_shared<gate>();
        int index = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = int(gates_.size());
            gates_.push_back(g);
        }
        for (int i = 0; i < workers(); ++i)
            pool_.add_task([g](kv::thread&) {
                std::unique_lock<std::mutex> lock(g->mutex);
                ++g->running;
                g->changed.notify_all();
                g->changed.wait(lock, [&g] { return g->opened; });
            });
        if (wait) held(index);
        return index;
    }
    // Whether every blocker of the hold runs (false after 30 s).
    bool held(int index) {
        const std::shared_ptr<gate> g = at(index);
        std::unique_lock<std::mutex> lock(g->mutex);
        return g->changed.wait_for(lock, std::chrono::seconds(30), [&] { return g->running == workers(); });
    }
    void release(int index) { open(*at(index)); }
    void release_all() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& g : gates_) open(*g);
    }
    // Tasks queued and not yet begun.
    std::size_t queued() {
        std::lock_guard<std::mutex> lock(pool_.mutex);
        return pool_.tasks.size();
    }
    // Polls until queued() reaches count or more, for at most 30 s.
    bool wait_queued(std::size_t count, const std::function<bool()>& or_else = {}) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (queued() < count && !(or_else && or_else())) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

private:
    struct gate {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        bool opened = false;
    };
    static void open(gate& g) {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.opened = true;
        g.changed.notify_all();
    }
    std::shared_ptr<gate> at(int index) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::size_t(index) < gates_.size() ? gates_[std::size_t(index)] : std::make_shared<gate>();
    }
    kv::thread_pool<void>& pool_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<gate>> gates_;
};

// A remote LoadFiles of a photo of another size, or Reset, handled in the event pass that the output view's composition
// runs while the shadow's two chains make the whole shadow: nothing that it gives back (the shadow's planes kept for
// the next picture, the output) may still be written by them. The chains are held so that the one of the shadow has
// begun to keep its blurred plane when the pass comes (the shadow's blur is 0: that is its first pass), and go on
// once the photo is replaced; an address sanitizer build reports any write into what was given back.
TEST_F(mask_panel_test, a_photo_opened_or_a_reset_while_the_shadow_is_made_frees_nothing_its_chains_use) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "Reset" : "remote LoadFiles");
        MainWindow& w = open_in_the_output_view_with_a_shadow();
        w.le_shadow_blur->setText(QStringLiteral("0"));
        ASSERT_TRUE(settle_window(w));
        ASSERT_EQ(w.view_mode, 4);
        const QString other = folder.path() + QStringLiteral("/other_200x150.png");
        ASSERT_TRUE(kv_test::make_green_screen_photo(200, 150).image.save(other, "PNG"));
        if (reset) prompts.button(QMessageBox::No);
        const std::size_t stripes = std::size_t(kv::detail::stripe_count(0));
        ASSERT_LE(int(stripes), w.image_output.height());

        stripe_pool_hold pool;
        std::atomic<bool> replaced{false};
        std::thread conductor;
        std::string failed;
        int passes = 0;
        bool done = false;
        // Set when the round ends: a watch still queued then finds nothing of it.
        const auto over = std::make_shared<bool>(false);
        // Delivered once in every event pass (it posts itself again): the first pass of the composition comes before
        // its shadow, the second is the wait's first while the chains run.
        std::function<void()> watch = [&, over] {
            if (*over || done) return;
            if (w.composition_pending && kv::event_wait::depth() > 0) ++passes;
            if (passes == 1 && !conductor.joinable()) {
                // The chains' workers wait behind this hold; the shadow's copy of the alpha, made here before
                // them, is let through, then all that follows is held again.
                const int first = pool.hold(true);
                conductor = std::thread([&, first] {
                    if (!pool.wait_queued(stripes)) failed = "the shadow's copy of the alpha never came";
                    const int second = pool.hold(false);
                    pool.release(first);
                    if (!pool.held(second)) failed = "the hold was not taken";
                    // Held until the photo is replaced; a stripe queued by anything else comes through, so that
                    // the window never waits for the hold.
                    if (!pool.wait_queued(2 * stripes + 1, [&] { return replaced.load(); }))
                        failed = "the photo was never replaced";
                    pool.release(second);
                });
            }
            if (passes == 2) {
                done = true;
                // Both chains wait for their first stripes: the mask's row blur and the shadow's kept blurred
                // plane.
                if (!pool.held(1) || !pool.wait_queued(2 * stripes)) failed = "the chains never began";
                // Reset waits for the composition; the LoadFiles is handed to the window from the composition's
                // own event pass, as a way in that bypassed the window's photo change would.
                if (reset) {
                    w.b_reset->click();
                    replaced = true;
                } else {
                    w.ipc_load_files(QVariantMap{{QStringLiteral("Photo"), other}});
                }
                return;
            }
            QMetaObject::invokeMethod(&w, watch, Qt::QueuedConnection);
        };
        w.update_listener = [&](const MainWindow::update_call&) {
            // The update of the new photo, after the old one's planes were given back.
            if (done) replaced = true;
        };
        QMetaObject::invokeMethod(&w, watch, Qt::QueuedConnection);
        // A new offset of the shadow's mask (the window may have kept the last round's): the shadow is made whole
        // again.
        const bool sixty = w.le_shadow_vertical_offset->text() == QStringLiteral("60");
        w.le_shadow_vertical_offset->setText(sixty ? QStringLiteral("70") : QStringLiteral("60"));
        const bool settled = settle_until([&] { return done && !w.update_requested(); });
        *over = true;
        pool.release_all();
        if (conductor.joinable()) conductor.join();
        ASSERT_TRUE(settled);
        ASSERT_TRUE(settle_window(w));
        w.update_listener = nullptr;
        EXPECT_EQ(failed, "");
        EXPECT_FALSE(w.composition_pending);
        expect_reported_entries(reset ? 0 : 1);
        if (reset) {
            // Nothing of the photo is kept: the shadow's chains handed nothing over after the reset.
            EXPECT_TRUE(w.image_output.isNull());
            EXPECT_EQ(w.kept_bytes(), 0u);
        } else {
            // The photo's own update showed it.
            EXPECT_EQ(w.image_output.width(), 200);
            EXPECT_EQ(w.image_output.height(), 150);
            expect_pictures_of_a_full_update(w);
        }
        // The next round starts from an empty store, as the first did.
        window.reset();
        QSettings stored = store();
        stored.clear();
        stored.sync();
    }
}

TEST_F(mask_panel_test, an_update_that_runs_before_the_output_views_picture_is_finished_finishes_it_first) {
    MainWindow& w = open_in_the_output_view_with_a_shadow();
    // A direct update, as a stroke runs one, delivered while the requested update is between its steps or while
    // its picture waits to be composed; and a save's first call between the steps, which finds no request
    // waiting but the masks part made.
    struct row {
        const char* name;
        bool while_composing;
        bool flush;
    };
    for (const row& r : {row{"between the update's steps", false, false}, row{"while the picture waits", true, false},
                         row{"a save between the update's steps", false, true}}) {
        SCOPED_TRACE(r.name);
        const bool while_composing = r.while_composing;
        int direct_updates = 0, tries = 0;
        bool found_pending = false;
        std::function<void()> direct = [&] {
            if (while_composing && !w.composition_pending && ++tries < 100) {
                QMetaObject::invokeMethod(&w, direct, Qt::QueuedConnection);
                return;
            }
            found_pending = w.composition_pending;
            ++direct_updates;
            if (r.flush) {
                EXPECT_FALSE(w.update_requested());
                w.flush_requested_update();
            } else {
                w.update_images();
            }
        };
        int requested = 0;
        w.update_listener = [&](const MainWindow::update_call&) {
            if (++requested == 1) QMetaObject::invokeMethod(&w, direct, Qt::QueuedConnection);
        };
        const int dropped_before = w.dropped_compositions;
        w.dial_chroma_factor->set_value(while_composing ? 3.0f : r.flush ? 5.0f : 4.0f, true);
        ASSERT_TRUE(settle_until([&] { return direct_updates == 1 && !w.update_requested(); }));
        w.update_listener = nullptr;
        EXPECT_EQ(found_pending, while_composing);
        // The requested update's picture is not given up: the direct update made it, or finished it first.
        EXPECT_EQ(requested, 2);
        EXPECT_EQ(w.dropped_compositions, dropped_before);
        EXPECT_FALSE(w.composition_pending);
        expect_pictures_of_a_full_update(w);
    }
}

}  // namespace
