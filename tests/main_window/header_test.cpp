// The header bar, the view modes and every key of the real main window, offscreen, with the keys typed through
// QTest on the active window.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/prompt_provider.h>

#include "url_recorder.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

#define KV_FIXTURE_APP_NAME "OrvessaHeaderTest"
#include "window_fixture.h"

namespace {

// The window with the save and removal entry points counted: their work comes later, the keys reach them now.
class recording_window : public MainWindow {
public:
    std::vector<bool> single_saves;
    int folder_runs = 0;
    int removals = 0;
    void save_single(bool ask_name) override { single_saves.push_back(ask_name); }
    void slot_save_folder() override { ++folder_runs; }
    void slot_remove_single() override { ++removals; }
};

class header_test : public window_fixture {
protected:
    recording_window& open_recording() {
        auto w = std::make_unique<recording_window>();
        recording_window& r = *w;
        window = std::move(w);
        window->resize(1280, 880);
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_TRUE(settle_until([&] { return r.view_restored; }));  // the deferred view restore has run
        return r;
    }
    recording_window& open_recording_with_photo(int w = 320, int h = 240) {
        recording_window& win = open_recording();
        win.load_photo(photo_file(w, h), true, false, true, true);
        return win;
    }
    QString photo_file(int w, int h) {
        const QString path = folder.path() + QStringLiteral("/photo_%1x%2.png").arg(w).arg(h);
        EXPECT_TRUE(kv_test::make_green_screen_photo(w, h).image.save(path, "PNG"));
        return path;
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(window.get(), Qt::Key(k), m);
        QCoreApplication::processEvents();
    }
};

TEST_F(header_test, header_rows_hold_their_buttons_in_place) {
    MainWindow& w = open_recording();
    const int right = w.centralWidget()->width();
    const auto at = [&](QWidget* b) { return b->mapTo(w.centralWidget(), QPoint(0, 0)); };
    EXPECT_EQ(w.b_reset->size(), QSize(23, 22));
    EXPECT_EQ(at(w.b_reset).x(), 30);
    EXPECT_GE(at(w.b_reset).y(), 5);  // inside row 0 (32 high), below its top margin
    EXPECT_LE(at(w.b_reset).y() + 22, 32);
    EXPECT_EQ(at(w.b_settings).x(), 52 + 10);
    EXPECT_EQ(at(w.b_help).x() + 23, right - 30);
    EXPECT_EQ(at(w.b_about).x() + 23, right - 52 - 10);
    EXPECT_EQ(w.b_mode_photo->size(), QSize(68, 46));
    EXPECT_EQ(at(w.b_mode_photo).x(), 30);
    EXPECT_GE(at(w.b_mode_photo).y(), 32);
    EXPECT_LE(at(w.b_mode_photo).y() + 46, 32 + 66);
    EXPECT_EQ(at(w.b_save_folder).x(), 98 + 30 + 68 + 30 + 68 + 30 + 68 + 68 + 96 + 100 + 10);
    EXPECT_EQ(w.b_save_single->size(), QSize(90, 46));
    EXPECT_TRUE(w.b_mode_photo->isChecked());
    EXPECT_TRUE(w.mode_group->exclusive());
    EXPECT_EQ(w.view_mode_group, w.mode_group);
    for (int id = 0; id < 5; ++id) EXPECT_TRUE(w.mode_group->button(id)->isCheckable());
    EXPECT_EQ(w.b_mode_output->toolTip(), QStringLiteral("Switch to the output view"));
}

TEST_F(header_test, every_row_of_the_shortcut_table_clicks_its_button) {
    recording_window& w = open_recording_with_photo();
    ASSERT_EQ(w.shortcut_table.size(), 19u);
    kv_test::url_recorder help;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &help, "open");
    struct row {
        int key;
        Qt::KeyboardModifiers modifiers;
        QAbstractButton* button;
    };
    // Copy and Paste are the platform's sequences: Ctrl+C and Ctrl+V here.
    const row rows[] = {
        {Qt::Key_F1, Qt::NoModifier, w.b_mode_photo},
        {Qt::Key_F2, Qt::NoModifier, w.b_mode_mask},
        {Qt::Key_F3, Qt::NoModifier, w.b_mode_background},
        {Qt::Key_F4, Qt::NoModifier, w.b_mode_composite},
        {Qt::Key_F5, Qt::NoModifier, w.b_mode_output},
        {Qt::Key_C, Qt::ControlModifier, w.b_copy_markings},
        {Qt::Key_V, Qt::ControlModifier, w.b_paste_markings},
        {Qt::Key_1, Qt::NoModifier, w.b_brush_black},
        {Qt::Key_2, Qt::NoModifier, w.b_brush_white},
        {Qt::Key_3, Qt::NoModifier, w.b_brush_eraser},
        {Qt::Key_4, Qt::NoModifier, w.b_polygon_black},
        {Qt::Key_5, Qt::NoModifier, w.b_polygon_white},
        {Qt::Key_B, Qt::NoModifier, w.b_highlight_markings},
        {Qt::Key_E, Qt::NoModifier, w.b_mask_border},
        {Qt::Key_H, Qt::NoModifier, w.b_help},
        {Qt::Key_Left, Qt::ControlModifier, w.b_photo_prev},
        {Qt::Key_Right, Qt::ControlModifier, w.b_photo_next},
        {Qt::Key_0, Qt::ControlModifier, w.b_zoom_fit},
        {Qt::Key_0, Qt::ControlModifier | Qt::AltModifier, w.b_zoom_100},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(QKeySequence(r.key | int(r.modifiers)).toString().toStdString());
        ASSERT_NE(r.button, nullptr);
        int clicks = 0;
        const auto c = QObject::connect(r.button, &QAbstractButton::clicked, [&] { ++clicks; });
        key(r.key, r.modifiers);
        QObject::disconnect(c);
        EXPECT_EQ(clicks, 1);
    }
    // Their effects: F2 checked the mask view, H opened the help page, the tool keys toggle as clicks do.
    EXPECT_EQ(help.opened.size(), 1);
    key(Qt::Key_F2);
    EXPECT_TRUE(w.b_mode_mask->isChecked());
    EXPECT_EQ(w.view_mode, 1);
    key(Qt::Key_4);
    EXPECT_TRUE(w.b_polygon_black->isChecked());
    key(Qt::Key_4);
    EXPECT_FALSE(w.b_polygon_black->isChecked());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(header_test, keys_with_handlers_of_their_own) {
    recording_window& w = open_recording_with_photo();

    // Ctrl+S and Ctrl+Shift+S reach the single save, with and without asking for a name.
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.single_saves, (std::vector<bool>{false, true}));

    // Backspace and Delete remove the selected vertex; Enter and Return end the editing.
    const auto polygon_of = [&](int n) {
        MainWindow::polygon p;
        for (int i = 0; i < n; ++i) p.points.insert(p.points.end(), {0.1f * float(i + 1), 0.2f});
        return p;
    };
    w.polygons = {polygon_of(3)};
    w.selected_polygon = 0;
    w.selected_vertex = 2;  // the last: the selection moves to the new last one
    key(Qt::Key_Backspace);
    EXPECT_EQ(w.polygons[0].points, (std::vector<float>{0.1f, 0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(w.selected_vertex, 1);
    w.selected_vertex = 0;  // a middle one: the place stays and now holds the next vertex
    key(Qt::Key_Delete);
    EXPECT_EQ(w.polygons[0].points, (std::vector<float>{0.2f, 0.2f}));
    EXPECT_EQ(w.selected_vertex, 0);
    key(Qt::Key_Delete);  // the only vertex: the selection ends, the empty polygon stays
    ASSERT_EQ(w.polygons.size(), 1u);
    EXPECT_TRUE(w.polygons[0].points.empty());
    EXPECT_EQ(w.selected_polygon, -1);
    EXPECT_EQ(w.selected_vertex, -1);
    key(Qt::Key_Delete);  // no selection: nothing
    w.polygons = {polygon_of(2)};
    for (int k : {Qt::Key_Return, Qt::Key_Enter}) {
        w.selected_polygon = 0;
        w.selected_vertex = 1;
        listen(w);
        calls.clear();
        key(k);
        EXPECT_EQ(w.selected_polygon, -1);
        EXPECT_EQ(w.selected_vertex, -1);
        EXPECT_EQ(calls.size(), 1u);
    }

    // Escape: every tool off, no selection, out of full screen.
    w.b_brush_white->click();
    w.selected_polygon = 0;
    w.selected_vertex = 0;
    w.showFullScreen();
    ASSERT_TRUE(settle_until([&] { return bool(w.windowState() & Qt::WindowFullScreen); }));
    ASSERT_TRUE(w.windowState() & Qt::WindowFullScreen);
    key(Qt::Key_Escape);
    for (QAbstractButton* b : w.tool_group->buttons()) EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(w.selected_polygon, -1);
    EXPECT_FALSE(w.windowState() & Qt::WindowFullScreen);

    // The platform's Quit sequence closes the window (Ctrl+Q under X11: quit_key_test; the offscreen platform's
    // key scheme has none).
    const QKeySequence quit(QKeySequence::Quit);
    if (!quit.isEmpty()) {
        QTest::keySequence(&w, quit);
        EXPECT_FALSE(w.isVisible());
    }
}

// With the focus in a number field, however it got there (a click, Tab), Return and keypad Enter end that field's
// editing as leaving it does: an emptied shadow field shows its handle's value again and the picture draws with it,
// a typed number stays, and a polygon being edited stays selected. Where no field is being edited, the keys end the
// polygon edit.
TEST_F(header_test, return_and_enter_end_a_fields_editing_and_elsewhere_a_polygon_edit) {
    recording_window& w = open_recording_with_photo();
    w.cb_artificial_shadow->click();
    w.polygons = {MainWindow::polygon{{0.1f, 0.2f, 0.2f, 0.2f}, false}};
    w.selected_polygon = 0;
    w.selected_vertex = 1;
    ASSERT_TRUE(settle_window(w));
    struct shadow_row {
        const char* name;
        kv::fader* fader;
        kv::lineedit* field;
        int keying_settings::*drawn;
    };
    const shadow_row rows[] = {
        {"intensity", w.fader_shadow_strength, w.le_shadow_strength, &keying_settings::shadow_strength},
        {"blur", w.fader_shadow_blur, w.le_shadow_blur, &keying_settings::shadow_blur},
        {"offset", w.fader_shadow_vertical_offset, w.le_shadow_vertical_offset,
         &keying_settings::shadow_vertical_offset},
    };
    struct ending_key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const ending_key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                               {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    // The focus comes to the field by a click on it, or by Tab from the widget before it in the focus chain.
    const auto focus = [](kv::lineedit* field, bool by_tab) {
        if (by_tab) {
            QWidget* before = field->previousInFocusChain();
            while (before != field &&
                   !((before->focusPolicy() & Qt::TabFocus) && before->isVisible() && before->isEnabled()))
                before = before->previousInFocusChain();
            before->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
        } else {
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
        }
        return QApplication::focusWidget() == field;
    };
    for (const shadow_row& row : rows) {
        const int handle = int(row.fader->value());
        for (const bool by_tab : {false, true}) {
            for (const ending_key& k : keys) {
                SCOPED_TRACE(std::string(row.name) + (by_tab ? ", Tab, " : ", click, ") + k.name);
                ASSERT_TRUE(focus(row.field, by_tab));
                QTest::keyClick(row.field, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(row.field, Qt::Key_Backspace);
                ASSERT_TRUE(row.field->text().isEmpty());
                ASSERT_TRUE(settle_window(w));
                ASSERT_EQ(w.controls.*row.drawn, 0);  // what the emptied field draws while it is edited
                QTest::keyClick(row.field, k.key, k.modifiers);
                EXPECT_EQ(row.field->text(), QString::number(handle));
                ASSERT_TRUE(settle_window(w));
                EXPECT_EQ(w.controls.*row.drawn, handle);
                EXPECT_EQ(row.fader->value(), float(handle));
                EXPECT_EQ(w.selected_polygon, 0);
            }
        }
        SCOPED_TRACE(std::string(row.name) + ", typed");
        ASSERT_TRUE(focus(row.field, true));
        QTest::keyClicks(row.field, QStringLiteral("77"));
        QTest::keyClick(row.field, Qt::Key_Return);
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(row.field->text(), QStringLiteral("77"));
        EXPECT_EQ(row.fader->value(), 77.0f);
        EXPECT_EQ(w.controls.*row.drawn, 77);
        EXPECT_EQ(w.selected_polygon, 0);
    }

    // A click in the view takes the focus from the field: the keys end the polygon edit again.
    for (const ending_key& k : keys) {
        SCOPED_TRACE(k.name);
        w.selected_polygon = 0;
        w.selected_vertex = 1;
        QWidget* port = w.view->viewport();
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, port->rect().center());
        ASSERT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), k.key, k.modifiers);
        EXPECT_EQ(w.selected_polygon, -1);
        EXPECT_EQ(w.selected_vertex, -1);
    }
}

TEST_F(header_test, zoom_steps_over_the_combo_items) {
    MainWindow& w = open_recording_with_photo(400, 300);
    // The combo's steps: 1, 2, 5, 10, 25, 50, 100, 150, 200, 500, 1000. Zoom out never zooms in: below the first
    // step it stays.
    struct row {
        float from, in, out;
    };
    const row rows[] = {
        {0.5f, 1, 0.5f},    {1, 2, 1},        {100, 150, 50},    {120, 150, 100},
        {100.05f, 150, 50}, {999, 1000, 500}, {1000, 1000, 500}, {2000, 2000, 2000},
    };
    for (const row& r : rows) {
        for (const bool in : {true, false}) {
            SCOPED_TRACE(std::to_string(r.from) + (in ? " in" : " out"));
            w.set_zoom(r.from);
            key(in ? Qt::Key_Plus : Qt::Key_Minus);
            EXPECT_NEAR(w.view->transform().m11() * 100, in ? r.in : r.out, 1e-3);
        }
    }
    // Ctrl with + and - steps as well.
    w.set_zoom(100);
    key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_NEAR(w.view->transform().m11(), 1.5, 1e-6);
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(w.view->transform().m11(), 1.0, 1e-6);
}

TEST_F(header_test, view_modes_carry_the_zoom_between_photo_and_background) {
    MainWindow& w = open_recording_with_photo(800, 600);
    // A background half as wide as the photo, foreground scale 1: F = 400 / 800.
    const QString background = folder.path() + QStringLiteral("/background.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(400, 300).image.save(background, "PNG"));
    ASSERT_TRUE(w.image_background_work.load(background, true, false));
    w.b_mode_background->click();
    EXPECT_EQ(w.view_mode, 2);
    EXPECT_TRUE(w.b_mode_background->isChecked());
    w.set_zoom(50);
    // Back to the photo: 400 / 800 x 0.5 = 25 %, the photo shows at the size the background had.
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(w.view_mode, 0);
    EXPECT_TRUE(w.b_mode_photo->isChecked());
    EXPECT_NEAR(w.view->transform().m11(), 0.25, 1e-6);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 800, 600));
    // And to the background again: 0.25 / 0.5 = 50 %.
    w.switch_to_background_view();
    EXPECT_NEAR(w.view->transform().m11(), 0.5, 1e-6);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 400, 300));

    // The mask view keeps the zoom of the photo view; each switch shows its own picture.
    w.switch_to_photo_view();
    w.set_zoom(40);
    w.switch_to_mask_view();
    EXPECT_NEAR(w.view->transform().m11(), 0.4, 1e-6);
    EXPECT_TRUE(w.b_mode_mask->isChecked());
    w.switch_to_output_view();
    EXPECT_TRUE(w.b_mode_output->isChecked());
    EXPECT_EQ(w.view_mode, 4);

    // Composite from the background view with no background: checked at once, and a fit queued.
    w.image_background_work = MainWindow::image_photo();
    w.switch_to_background_view();
    w.set_zoom(300);
    w.switch_to_composite_view();
    EXPECT_TRUE(w.b_mode_composite->isChecked());
    ASSERT_TRUE(settle_window(w));
    EXPECT_LT(w.view->transform().m11(), 3.0);  // the fit ran
}

TEST_F(header_test, a_composite_switch_after_a_photo_load_skips_its_own_update) {
    MainWindow& w = open_recording_with_photo();
    listen(w);
    w.skip_composite_updates = 1;
    w.switch_to_composite_view();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(w.skip_composite_updates, 0);
    w.switch_to_composite_view();
    EXPECT_EQ(calls.size(), 1u);
}

// A change of view right after an update takes that update's mask and shows what a fresh keying shows; markings
// drawn since, without an update, make the switch key the photo again.
TEST_F(header_test, a_view_switch_takes_the_mask_of_the_update_before_it_while_its_inputs_hold) {
    MainWindow& w = open_recording_with_photo(320, 240);
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3 && w.skip_composite_updates == 0; }));
    const auto shown = [&w] { return static_cast<const QImage&>(w.image_output).copy(); };
    const auto fresh = [&w, &shown] {
        w.forget_mask_inputs();
        w.update_images();
        return shown();
    };
    const QImage composite = fresh();
    const int reused = w.reused_mask_runs;
    w.switch_to_mask_view();
    EXPECT_EQ(w.reused_mask_runs, reused + 1);
    EXPECT_EQ(shown(), fresh());
    w.switch_to_photo_view();
    w.switch_to_composite_view();
    EXPECT_EQ(w.reused_mask_runs, reused + 3);
    EXPECT_EQ(shown(), composite);

    // Keep-markings drawn over part of the backdrop without an update: the switch keys the photo again.
    w.switch_to_mask_view();
    for (int y = 10; y < 40; ++y) std::fill_n(&w.image_brush.scanline(y)->v + 5, 30, static_cast<unsigned char>(255));
    w.switch_to_composite_view();
    EXPECT_EQ(w.reused_mask_runs, reused + 4);
    const QImage marked = shown();
    EXPECT_NE(marked, composite);
    EXPECT_EQ(marked, fresh());
}

// Reset empties the background and its path: the same file loads again, through the panel's field too.
TEST_F(header_test, after_reset_the_same_background_loads_again) {
    recording_window& w = open_recording();
    w.load_photo(photo_file(64, 48), true, false, true, true);
    const QString background = QDir(folder.path()).filePath(QStringLiteral("studio.png"));
    ASSERT_TRUE(QImage(80, 60, QImage::Format_ARGB32).save(background, "PNG"));
    w.load_background(background, false, false);
    ASSERT_EQ(w.image_background.width(), 80);
    prompts.button(QMessageBox::No);
    user_click(w.b_reset);
    EXPECT_EQ(w.image_background.width(), 0);
    EXPECT_TRUE(w.le_background->text().isEmpty());
    w.load_background(background, false, false);
    EXPECT_EQ(w.image_background.width(), 80);
    EXPECT_EQ(w.le_background->text(), background);
}

// Reset places the photo in its background as the Fit button does, drops the photo's histogram with the photo, and
// leaves an empty view: fitted to no picture, it paints no checkerboard and its zoom is not stored for the next
// start.
TEST_F(header_test, reset_fits_the_placement_drops_the_histogram_and_leaves_the_empty_view_unstored) {
    recording_window& w = open_recording();
    w.load_photo(photo_file(200, 100), true, false, true, true);
    const QString background = QDir(folder.path()).filePath(QStringLiteral("studio.png"));
    QImage studio(400, 400, QImage::Format_ARGB32);
    studio.fill(QColor(40, 60, 200));
    ASSERT_TRUE(studio.save(background, "PNG"));
    w.load_background(background, false, false);
    ASSERT_TRUE(w.image_background_work.is_valid());
    const std::vector<float>& bins = w.bw_optimizer->histogram.bins;
    ASSERT_TRUE(std::any_of(bins.begin(), bins.end(), [](float b) { return b > 0.0f; }));
    const double zoom = w.view->transform().m11();

    prompts.button(QMessageBox::No);
    user_click(w.b_reset);
    // The 200 × 100 photo fitted into the 400 × 400 background: as wide as it (scale 1), centred from top to bottom.
    EXPECT_EQ(w.foreground_placement->offset_x, 0);
    EXPECT_EQ(w.foreground_placement->offset_y, 100);
    EXPECT_EQ(w.label_offset_y->text(), QStringLiteral("100"));
    EXPECT_FLOAT_EQ(w.foreground_placement->scale, 1.0f);
    EXPECT_TRUE(std::all_of(bins.begin(), bins.end(), [](float b) { return b == 0.0f; }));

    // Fitting the empty view zooms onto its one-pixel scene.
    w.b_zoom_fit->click();
    ASSERT_LT(w.view->sceneRect().width(), 2.0);
    ASSERT_GT(w.view->transform().m11(), 10.0);
    const QImage shown = w.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int tile_pixels = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == qRgb(128, 128, 128)) ++tile_pixels;
    EXPECT_EQ(tile_pixels, 0);
    w.save_settings();
    EXPECT_FLOAT_EQ(stored("view_zoom").toFloat(), float(zoom));
}

TEST_F(header_test, reset_asks_only_with_a_photo_folder_and_keeps_links) {
    recording_window& w = open_recording();
    // No photo folder: nothing is asked.
    user_click(w.b_reset);
    EXPECT_TRUE(prompts.asked.empty());

    // A photo folder with brush files, another file and a link named like a brush file.
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("target.brush"));
    const auto touch = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    touch(target);
    const QDir dir(folder.path());
    ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("x.brush"))));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        touch(dir.filePath(QStringLiteral("a.brush")));
        touch(dir.filePath(QStringLiteral("<b>.brush")));
        w.load_photo(photo_file(64, 48), true, false, true, true);
        w.b_enable_lut->setChecked(true);
        w.b_brush_black->click();
        w.b_mask_border->setChecked(true);
        prompts.asked.clear();
        prompts.button(yes ? QMessageBox::Yes : QMessageBox::No);
        const int updates = w.update_count;
        user_click(w.b_reset);
        ASSERT_EQ(prompts.asked.size(), 1u);
        const kv::prompt_request& q = prompts.asked[0];
        EXPECT_EQ(q.title, QStringLiteral("Delete all brush files?"));
        EXPECT_TRUE(q.text.contains(QStringLiteral("\"") + w.photo_folder + QStringLiteral("\"")));
        EXPECT_EQ(q.text_format, Qt::PlainText);
        EXPECT_EQ(q.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(q.default_button, QMessageBox::No);
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("a.brush"))), !yes);
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("<b>.brush"))), !yes);
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("x.brush"))).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("photo_64x48.png"))));
        // Everything else back to its start: no photo, photo view, tools off.
        EXPECT_FALSE(w.image_input.is_valid());
        EXPECT_TRUE(w.le_open_file_input->text().isEmpty());
        EXPECT_TRUE(w.b_mode_photo->isChecked());
        EXPECT_FALSE(w.b_brush_black->isChecked());
        EXPECT_FALSE(w.b_mask_border->isChecked());
        EXPECT_TRUE(w.b_highlight_markings->isChecked());
        EXPECT_FALSE(w.cb_detect_newcomer->isChecked());
        EXPECT_EQ(w.label_offset_x->text(), QStringLiteral("0"));
        EXPECT_EQ(w.view->background_type, 0);
        // Only the Remove LUT button's own update ran, on no photo.
        EXPECT_LE(w.update_count - updates, 1);
    }
}

// Reset after a white or an image background: every panel shows the transparent type, no photo and no background,
// and keeps showing what is in use once the next photo is open.
TEST_F(header_test, after_reset_every_panel_shows_the_state_reset_made) {
    recording_window& w = open_recording();
    kv::button_dark* open_background = nullptr;
    for (kv::button_dark* b : w.findChildren<kv::button_dark*>())
        if (b->toolTip() == QStringLiteral("Load background image")) open_background = b;
    ASSERT_NE(open_background, nullptr);
    const QString background = QDir(folder.path()).filePath(QStringLiteral("studio.png"));
    QImage studio(300, 200, QImage::Format_ARGB32);
    studio.fill(QColor(40, 60, 200));
    ASSERT_TRUE(studio.save(background, "PNG"));
    const auto open_photo = [&](int width, int height) {
        prompts.files({photo_file(width, height)});
        user_click(w.b_open_photo);
        ASSERT_TRUE(settle_window(w));
        ASSERT_EQ(w.image_input_rotated.width(), width);
    };
    const auto all_visible = [](const std::vector<QWidget*>& ws, bool visible) {
        return std::all_of(ws.begin(), ws.end(), [visible](QWidget* x) { return x->isVisible() == visible; });
    };
    // The Background panel with the transparent type and no image to choose, the Photo panel without placement
    // controls, the Save panel with the subject-relative controls of a plain background.
    const auto shows_plain_transparent = [&] {
        EXPECT_EQ(w.view->background_type, 0);
        EXPECT_EQ(w.background_group->checkedButton(), w.b_background_transparent);
        for (kv::button_dark* b : {w.b_background_white, w.b_background_black, w.b_background_image})
            EXPECT_FALSE(b->isChecked()) << b->toolTip().toStdString();
        EXPECT_FALSE(w.b_background_image->isVisible());
        EXPECT_TRUE(all_visible(w.image_background_widgets, false)) << "blur row";
        EXPECT_TRUE(all_visible(w.plain_background_widgets, true)) << "subject-relative Output Size controls";
        EXPECT_TRUE(all_visible(w.foreground_placement_controls(), false)) << "placement controls";
    };
    // With no photo the output line names the output folder alone.
    const QString output_folder = QDir::cleanPath(w.path_save) + QLatin1Char('/');

    struct row {
        const char* name;
        bool image;  // the image background, else white
        QSize before, after;
    };
    const row rows[] = {{"white", false, {600, 400}, {400, 300}}, {"image", true, {640, 480}, {500, 250}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        open_photo(r.before.width(), r.before.height());
        if (r.image) {
            prompts.files({background});
            QTest::mouseClick(open_background, Qt::LeftButton);
            ASSERT_TRUE(settle_until([&] { return w.view->background_type == 3; }));
            ASSERT_TRUE(settle_window(w));
            ASSERT_TRUE(all_visible(w.image_background_widgets, true));
            ASSERT_EQ(w.rb_output_keep_size->text(),
                      QStringLiteral("Keep original size (300x200 - aspect ratio: 3:2)"));
        } else {
            QTest::mouseClick(w.b_background_white, Qt::LeftButton);
            ASSERT_TRUE(settle_window(w));
            ASSERT_EQ(w.view->background_type, 1);
            ASSERT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size (%1x%2 - aspect ratio: 3:2)")
                                                         .arg(r.before.width())
                                                         .arg(r.before.height()));
        }
        ASSERT_TRUE(w.le_output_folder->text().contains(
            QStringLiteral("photo_%1x%2").arg(r.before.width()).arg(r.before.height())));

        prompts.button(QMessageBox::No);
        user_click(w.b_reset);
        ASSERT_TRUE(settle_window(w));
        shows_plain_transparent();
        EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size"));
        EXPECT_EQ(w.le_output_folder->text(), output_folder) << "the output name of no photo";
        EXPECT_TRUE(w.le_open_file_input->text().isEmpty());
        EXPECT_TRUE(w.le_background->text().isEmpty());
        EXPECT_TRUE(w.b_mode_photo->isChecked());

        // The next photo is keyed over transparency, as the panel shows: its backdrop corner is not opaque.
        open_photo(r.after.width(), r.after.height());
        shows_plain_transparent();
        ASSERT_TRUE(settle_until([&] { return w.view_mode == 3 && !w.image_output.isNull(); }));
        EXPECT_LT(qAlpha(static_cast<const QImage&>(w.image_output).pixel(0, 0)), 255);
        const QSize ratio = r.after / std::gcd(r.after.width(), r.after.height());
        EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size (%1x%2 - aspect ratio: %3:%4)")
                                                     .arg(r.after.width())
                                                     .arg(r.after.height())
                                                     .arg(ratio.width())
                                                     .arg(ratio.height()));
        EXPECT_TRUE(w.le_output_folder->text().contains(
            QStringLiteral("photo_%1x%2").arg(r.after.width()).arg(r.after.height())));
    }
}

// The brush-file question keeps the files when answered with its default button: Return on the real box.
TEST_F(header_test, reset_answered_with_the_default_button_keeps_every_brush_file) {
    // Shows the real box and presses Return on it once it is the active modal window.
    class return_on_box : public kv::prompt_provider {
    public:
        return_on_box() : previous_(kv::prompt_provider::install(this)) {}
        ~return_on_box() override { kv::prompt_provider::install(previous_); }
        kv::prompt_answer ask(const kv::prompt_request& request,
                              const std::function<kv::prompt_answer()>& show) override {
            asked.push_back(request);
            QTimer poll;
            poll.setInterval(5);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) return;
                poll.stop();
                default_text = box->defaultButton() ? box->defaultButton()->text() : QString();
                QTest::keyClick(box, Qt::Key_Return);
            });
            poll.start();
            return show();
        }
        std::vector<kv::prompt_request> asked;
        QString default_text;

    private:
        kv::prompt_provider* previous_;
    };

    recording_window& w = open_recording();
    const QDir dir(folder.path());
    const QStringList brush_files = {QStringLiteral("a.brush"), QStringLiteral("photo_64x48.brush"),
                                     QStringLiteral(".hidden.brush")};
    w.load_photo(photo_file(64, 48), true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    for (const QString& name : brush_files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("corrections");
    }
    {
        return_on_box answerer;
        user_click(w.b_reset);
        ASSERT_EQ(answerer.asked.size(), 1u);
        EXPECT_EQ(answerer.asked[0].title, QStringLiteral("Delete all brush files?"));
        EXPECT_EQ(answerer.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(answerer.asked[0].default_button, QMessageBox::No);
        EXPECT_EQ(
            answerer.default_text,
            QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::No).button(QMessageBox::No)->text());
    }
    for (const QString& name : brush_files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(f.readAll(), QByteArray("corrections")) << name.toStdString();
    }
    EXPECT_FALSE(w.image_input.is_valid());
}

TEST_F(header_test, process_folder_needs_a_photo_then_asks_and_queues_the_run) {
    recording_window& w = open_recording();
    user_click(w.b_save_folder);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.asked[0].text,
              QStringLiteral("There's no output image which could be saved.\nYou need to load a photo first."));
    EXPECT_EQ(prompts.asked[0].icon, QMessageBox::Critical);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.folder_runs, 0);

    // A photo without brush files beside it: the current settings, without a question.
    w.load_photo(photo_file(64, 48), true, false, true, true);
    prompts.asked.clear();
    user_click(w.b_save_folder);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(w.use_current_settings_for_folder);
    EXPECT_EQ(w.folder_runs, 0);  // queued, not run yet
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.folder_runs, 1);

    // With a brush file the answer decides; No ("Settings from brush files") is the default. Each run is asked once
    // the one before has run (a click while one is asked joins it, without the question).
    QFile brush(folder.path() + QStringLiteral("/photo_64x48.brush"));
    ASSERT_TRUE(brush.open(QIODevice::WriteOnly));
    brush.close();
    for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        prompts.asked.clear();
        prompts.button(answer);
        user_click(w.b_save_folder);
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Use current settings or settings from brush files?"));
        EXPECT_EQ(prompts.asked[0].default_button, QMessageBox::No);
        EXPECT_EQ(w.use_current_settings_for_folder, answer == QMessageBox::Yes);
        ASSERT_TRUE(settle_window(w));
    }
    EXPECT_EQ(w.folder_runs, 3);
}

TEST_F(header_test, header_buttons_reach_their_handlers_and_the_changelog_opens_once) {
    recording_window& w = open_recording();
    user_click(w.b_delete);
    EXPECT_EQ(w.removals, 1);
    w.b_save_single->click();
    EXPECT_EQ(w.single_saves, (std::vector<bool>{false}));
    w.show_changelog();
    QWidget* log = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == QStringLiteral("Changelog")) log = top;
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(log->testAttribute(Qt::WA_QuitOnClose));
    log->close();
    w.show_changelog();
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == QStringLiteral("Changelog")) ++count;
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(log->isVisible());
    log->close();
}

}  // namespace
