// The workspace in the settings store: every control of the built panels written, the window closed and started
// again on the same temporary store, and everything back; the defaults of an empty store; the remote-mode rules.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <kv/core/global_flags.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/widget_fold.h>

#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

#define KV_FIXTURE_APP_NAME "OrvessaStoreTest"
#include "window_fixture.h"

namespace {

class settings_store_test : public window_fixture {
protected:
    MainWindow& start() {
        MainWindow& w = open_window();
        EXPECT_TRUE(settle_until([&] { return w.view_restored; }));  // the deferred view restore has run
        return w;
    }
    void close_window() {
        window->close();
        window.reset();
    }
    QPointF view_centre(MainWindow& w) {
        const QWidget* port = w.view->viewport();
        return w.view->mapToScene(QPoint(port->width() / 2, port->height() / 2));
    }
};

TEST_F(settings_store_test, every_control_fold_zoom_and_centre_come_back_after_a_restart) {
    MainWindow& w = start();
    const QString photo = folder.path() + QStringLiteral("/photo.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(1600, 1200).image.save(photo, "PNG"));
    w.load_photo(photo, true, false, true, true);

    w.fader_brush_smoothness->set_value(1200, true);
    w.fader_stain_remover->set_value(1000, true);
    w.fader_hole_remover->set_value(2000, true);
    w.fader_mask_enlarge->set_value(1500, true);
    w.fader_mask_blur->setValue(1300);  // the blur fader reports through its signals: the handler writes an int
    w.cb_mask_blur_alt->setChecked(true);
    w.b_show_stain_remover->setChecked(true);
    w.b_mask_border->setChecked(true);
    w.b_key_blue->click();
    w.dial_chroma_factor->set_value(3, true);
    w.dial_desaturate_key->set_value(40, true);
    w.slider_background_color->set_value(80, true);
    w.view->background_type = 2;
    w.bw_optimizer->suspend_callbacks();
    w.bw_optimizer->set_value_black(0.25f);
    w.bw_optimizer->set_value_white(0.75f);
    w.bw_optimizer->set_value_black_manual(0.125f);
    w.bw_optimizer->set_value_white_manual(0.875f);
    w.bw_optimizer->set_value_midrange(0.4f);
    w.bw_optimizer->resume_callbacks();
    w.dial_foreground_scale->set_value(250, true);
    w.b_shift_right->click();
    w.b_shift_down->click();
    w.b_shift_down->click();
    w.fold_navigator->set_closed(true);
    w.fold_mask->set_closed(true);
    w.fold_theme->set_closed(true);
    w.set_zoom(150);
    w.view->centerOn(700, 500);
    ASSERT_TRUE(settle_window(w));
    const QPointF centre = view_centre(w);
    const float black = w.bw_optimizer->value_black, white = w.bw_optimizer->value_white;
    const float black_manual = w.bw_optimizer->value_black_manual, white_manual = w.bw_optimizer->value_white_manual;
    const float midrange = w.bw_optimizer->value_midrange;
    w.save_settings();
    EXPECT_EQ(stored("settings_file_last_scale").toInt(), 2500000);  // 250 %
    // The store alone: a brush file written on leaving would bring its own values back with the photo.
    w.suppress_brush_save = true;
    close_window();

    // Written as a float by the workspace save, as an int or a text by other writers: the INI store gives such
    // values back as texts, which the restore converts.
    store().setValue(QStringLiteral("mask_blur"), 1300);
    store().setValue(QStringLiteral("stain_remover"), QStringLiteral("1000"));
    store().setValue(QStringLiteral("brush_smoothness"), QStringLiteral("1200.0"));

    MainWindow& again = start();
    EXPECT_EQ(again.le_open_file_input->text(), QFileInfo(photo).absoluteFilePath());
    EXPECT_EQ(again.fader_brush_smoothness->value(), 1200.0f);
    EXPECT_EQ(again.le_brush_smoothness->text(), MainWindow::smoothness_text(1200));
    EXPECT_EQ(again.fader_stain_remover->value(), 1000.0f);
    EXPECT_EQ(again.le_stain_remover->text(), QStringLiteral("10"));
    EXPECT_EQ(again.fader_hole_remover->value(), 2000.0f);
    EXPECT_EQ(again.fader_mask_enlarge->value(), 1500.0f);
    EXPECT_EQ(again.fader_mask_blur->value(), 1300.0f);
    EXPECT_TRUE(again.cb_mask_blur_alt->isChecked());
    EXPECT_TRUE(again.b_show_stain_remover->isChecked());
    EXPECT_TRUE(again.b_mask_border->isChecked());
    EXPECT_EQ(again.chromakey_color, 3);
    EXPECT_TRUE(again.b_key_blue->isChecked());
    EXPECT_EQ(again.dial_chroma_factor->QAbstractSlider::value(), 3000);
    EXPECT_EQ(again.dial_desaturate_key->QAbstractSlider::value(), 40000);
    EXPECT_EQ(again.slider_background_color->QAbstractSlider::value(), 80000);
    EXPECT_EQ(again.view->background_type, 2);
    EXPECT_NEAR(again.bw_optimizer->value_black, black, 1e-3);
    EXPECT_NEAR(again.bw_optimizer->value_white, white, 1e-3);
    EXPECT_NEAR(again.bw_optimizer->value_black_manual, black_manual, 1e-6);
    EXPECT_NEAR(again.bw_optimizer->value_white_manual, white_manual, 1e-6);
    EXPECT_NEAR(again.bw_optimizer->value_midrange, midrange, 1e-6);
    EXPECT_FLOAT_EQ(again.foreground_placement->scale, 2.5f);
    EXPECT_FLOAT_EQ(again.dial_foreground_scale->value, 250.0f);
    EXPECT_EQ(again.foreground_placement->offset_x, 1);
    EXPECT_EQ(again.foreground_placement->offset_y, 2);
    EXPECT_EQ(again.label_offset_y->text(), QStringLiteral("2"));
    EXPECT_TRUE(again.fold_navigator->is_closed());
    EXPECT_FALSE(again.fold_photo->is_closed());
    EXPECT_TRUE(again.fold_mask->is_closed());
    EXPECT_TRUE(again.fold_theme->is_closed());
    EXPECT_NEAR(again.view->transform().m11(), 1.5, 1e-6);
    const QPointF centre_again = view_centre(again);
    EXPECT_NEAR(centre_again.x(), centre.x(), 1.0);
    EXPECT_NEAR(centre_again.y(), centre.y(), 1.0);
}

TEST_F(settings_store_test, an_empty_store_gives_the_defaults) {
    MainWindow& w = start();
    EXPECT_EQ(w.fader_brush_smoothness->value(), 750.0f);
    EXPECT_EQ(w.le_brush_smoothness->text(), QStringLiteral("4.4"));  // 10^0.75 - 1.26 = 4.36
    for (kv::fader* f : {w.fader_stain_remover, w.fader_hole_remover, w.fader_mask_blur, w.fader_mask_enlarge})
        EXPECT_EQ(f->value(), 0.0f);
    EXPECT_FALSE(w.cb_mask_blur_alt->isChecked());
    EXPECT_FALSE(w.b_show_stain_remover->isChecked());
    EXPECT_FALSE(w.b_mask_border->isChecked());
    EXPECT_EQ(w.chromakey_color, 2);
    EXPECT_TRUE(w.b_key_green->isChecked());
    EXPECT_EQ(w.dial_chroma_factor->QAbstractSlider::value(), 0);
    EXPECT_EQ(w.dial_desaturate_key->QAbstractSlider::value(), 0);
    EXPECT_EQ(w.view->background_type, 0);
    EXPECT_FLOAT_EQ(w.bw_optimizer->value_black, 0.0f);
    EXPECT_FLOAT_EQ(w.bw_optimizer->value_white, 1.0f);
    EXPECT_FLOAT_EQ(w.bw_optimizer->value_midrange, 0.5f);
    EXPECT_FLOAT_EQ(w.foreground_placement->scale, 1.0f);
    EXPECT_EQ(w.label_offset_x->text(), QStringLiteral("0"));
    for (kv::widget_fold* f : {w.fold_navigator, w.fold_photo, w.fold_mask, w.fold_theme}) EXPECT_FALSE(f->is_closed());
    EXPECT_TRUE(w.le_open_file_input->text().isEmpty());
    EXPECT_FALSE(w.image_input.is_valid());
    // Nothing was written while the window was built and the view restored.
    EXPECT_TRUE(store().allKeys().isEmpty()) << store().allKeys().join(QLatin1Char(' ')).toStdString();
    // The first whole write: the path of no photo is not written.
    w.save_settings();
    EXPECT_EQ(stored("brush_smoothness").toInt(), 750);
    EXPECT_FALSE(stored("settings_file_last_photo").isValid());
    EXPECT_EQ(stored("settings_file_last_scale").toInt(), 1000000);
}

// A stored key colour is red for 1, green for 2 and blue for any other value, button and keyer alike.
TEST_F(settings_store_test, a_stored_key_colour_outside_the_three_selects_blue) {
    struct row {
        QVariant stored;
        int expected;
    };
    const row table[] = {{1, 1}, {2, 2}, {3, 3}, {0, 3}, {4, 3}, {-7, 3}, {QStringLiteral("green"), 3}};
    for (const row& r : table) {
        store().setValue(QStringLiteral("chromakey_color"), r.stored);
        MainWindow& w = start();
        EXPECT_EQ(w.chromakey_color, r.expected) << r.stored.toString().toStdString();
        kv::button_dark* const expected = r.expected == 1   ? w.b_key_red
                                          : r.expected == 2 ? w.b_key_green
                                                            : w.b_key_blue;
        EXPECT_TRUE(expected->isChecked()) << r.stored.toString().toStdString();
        close_window();
        store().clear();
    }
}

// A stored background type is transparent, white or black for 0, 1 and 2 and the background image for any other
// whole number; what is no whole number is transparent. The type's button is clicked once the window stands.
TEST_F(settings_store_test, a_stored_background_type_outside_the_three_selects_the_image_background) {
    struct row {
        QVariant stored;
        int expected;
    };
    const row table[] = {{0, 0},
                         {1, 1},
                         {2, 2},
                         {3, 3},
                         {7, 3},
                         {QStringLiteral("7"), 3},
                         {-1, 3},
                         {256, 3},
                         {QStringLiteral("abc"), 0},
                         {QStringLiteral("1.5"), 0}};
    for (const row& r : table) {
        SCOPED_TRACE(r.stored.toString().toStdString());
        store().setValue(QStringLiteral("background_type"), r.stored);
        MainWindow& w = start();
        EXPECT_EQ(w.view->background_type, r.expected);
        kv::button_dark* const expected = r.expected == 0   ? w.b_background_transparent
                                          : r.expected == 1 ? w.b_background_white
                                          : r.expected == 2 ? w.b_background_black
                                                            : w.b_background_image;
        EXPECT_TRUE(settle_until([&] { return expected->isChecked(); }));
        close_window();
        store().clear();
    }
}

// The stored wheel speed sets the zoom step of the main and the external view alike: f = delta / 600 × speed / 100
// + 1, a step beyond ×10 becomes ×1.2; a speed below 1 counts as 1 and one that is no number as 100.
TEST_F(settings_store_test, the_stored_wheel_speed_sets_the_zoom_step_of_both_views) {
    MainWindow& w = start();
    const QString photo = folder.path() + QStringLiteral("/photo.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(320, 240).image.save(photo, "PNG"));
    w.load_photo(photo, true, false, true, true);
    w.b_external_view->click();
    ASSERT_TRUE(w.external_view && w.external_view->isVisible());
    const auto step = [](QGraphicsView* view) {
        view->setTransform(QTransform());
        QWidget* port = view->viewport();
        const QPoint c(port->width() / 2, port->height() / 2);
        QWheelEvent e(QPointF(c), QPointF(port->mapToGlobal(c)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &e);
        return view->transform().m11();
    };
    struct row {
        QVariant stored;
        double factor;
    };
    const row table[] = {{100, 1.2},
                         {1000, 3.0},
                         {2000, 5.0},
                         {4500, 10.0},
                         {5000, 1.2},
                         {QStringLiteral("5000"), 1.2},
                         {QStringLiteral("99999999999"), 1.2},
                         {0, 1.002},
                         {-5000, 1.002},
                         {QStringLiteral("abc"), 1.2}};
    for (const row& r : table) {
        SCOPED_TRACE(r.stored.toString().toStdString());
        w.settings.setValue(QStringLiteral("settings_mouse_wheel_speed"), r.stored);
        EXPECT_NEAR(step(w.view), r.factor, 1e-6);
        EXPECT_NEAR(step(w.external_view), r.factor, 1e-6);
    }
    w.b_external_view->click();
}

// A store edited by hand or damaged: each value is clamped, or replaced by its default, where it is read, and the
// next write puts back only what the window's own controls hold.
TEST_F(settings_store_test, damaged_stored_values_are_clamped_where_read_and_written_back_sane) {
    {
        QSettings s = store();
        s.setValue("chromakey_color", "-2147483648");
        s.setValue("background_type", "7");
        s.setValue("background_color", "-99999");
        s.setValue("settings_file_last_scale", "nan");
        s.setValue("settings_file_last_offset_x", "99999999999");
        s.setValue("settings_file_last_offset_y", "abc");
        s.setValue("value_black", "inf");
        s.setValue("value_white", "-3");
        s.setValue("value_midrange", "nan");
        s.setValue("view_zoom", "1e30");
        s.setValue("view_center", "abc");
        s.setValue("settings_images_buffer", "99999999999999");
        s.setValue("settings_mouse_wheel_speed", "abc");
        s.sync();
    }
    MainWindow& w = start();
    EXPECT_EQ(w.chromakey_color, 3);  // a key colour other than red or green is blue
    EXPECT_TRUE(w.b_key_blue->isChecked());
    EXPECT_EQ(w.view->background_type, 3);  // a type other than the three plain ones is the background image
    EXPECT_EQ(w.slider_background_color->QAbstractSlider::value(), 0);
    EXPECT_FLOAT_EQ(w.foreground_placement->scale, 1.0f);
    EXPECT_EQ(w.foreground_placement->offset_x, 1000000);
    EXPECT_EQ(w.foreground_placement->offset_y, 0);
    EXPECT_FLOAT_EQ(w.bw_optimizer->value_black, 0.0f);
    EXPECT_FLOAT_EQ(w.bw_optimizer->value_white, 1.0f);
    EXPECT_FLOAT_EQ(w.bw_optimizer->value_midrange, 0.5f);
    EXPECT_NEAR(w.view->transform().m11(), 1.0, 1e-6);
    EXPECT_GE(w.images_buffer.limit, 0);
    EXPECT_LE(w.images_buffer.limit, std::int64_t(std::numeric_limits<int>::max()) * 1048576);

    // The wheel zooms by the default speed: the same step as with an empty store.
    const double before = w.view->transform().m11();
    QWheelEvent wheel(QPointF(50, 50), w.view->viewport()->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.view->viewport(), &wheel);
    const double step = w.view->transform().m11() / before;
    w.settings.setValue("settings_mouse_wheel_speed", 100);
    const double base = w.view->transform().m11();
    QApplication::sendEvent(w.view->viewport(), &wheel);
    EXPECT_NEAR(w.view->transform().m11() / base, step, 1e-9);
    EXPECT_GT(step, 1.0);

    w.save_settings();
    EXPECT_EQ(stored("chromakey_color").toInt(), 3);
    EXPECT_EQ(stored("background_type").toInt(), 3);
    EXPECT_EQ(stored("background_color").toInt(), 0);
    EXPECT_EQ(stored("settings_file_last_scale").toInt(), 1000000);
    EXPECT_EQ(stored("settings_file_last_offset_x").toInt(), 1000000);
    EXPECT_EQ(stored("settings_file_last_offset_y").toInt(), 0);
    for (const char* key : {"value_black", "value_white", "value_midrange"}) {
        bool number = false;
        const double v = stored(key).toDouble(&number);
        EXPECT_TRUE(number && v >= 0.0 && v <= 1.0) << key << " " << stored(key).toString().toStdString();
    }
}

TEST_F(settings_store_test, remote_mode_skips_auto_save_but_writes_mask_blur_and_the_workspace) {
    kv::global_flags::set("in_remote_mode", true);
    MainWindow& w = start();
    w.cb_auto_save->setChecked(true);
    w.fader_mask_blur->setValue(1000);
    w.save_settings();
    kv::global_flags::erase("in_remote_mode");
    EXPECT_FALSE(stored("auto_save").isValid());
    EXPECT_EQ(stored("mask_blur").toInt(), 1000);
    // The workspace (the view of no picture keeps its zoom to itself).
    EXPECT_TRUE(stored("brush_smoothness").isValid());
    EXPECT_FALSE(stored("view_zoom").isValid());
}

TEST_F(settings_store_test, nothing_is_written_while_the_last_files_reopen) {
    MainWindow& w = start();
    kv::global_flags::set("dz_dont_save_settings", true);
    w.save_settings();
    kv::global_flags::erase("dz_dont_save_settings");
    EXPECT_TRUE(store().allKeys().isEmpty());
}

}  // namespace
