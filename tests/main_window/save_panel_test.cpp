// The Save panel and the window side of the output composition on the real main window, offscreen.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <kv/core/memory_info.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"

#define KV_FIXTURE_APP_NAME "OrvessaSavePanelTest"
#include "window_fixture.h"

namespace {

using save_panel_test = window_fixture;

keying_engine::image_photo grey_image(int w, int h) {
    keying_engine::image_photo image(w, h);
    image.fill(kv::pixel_argb::from_value(0xFF808080u));
    return image;
}

std::vector<kv::radio*> mode_radios(MainWindow& w) {
    return {w.rb_output_keep_size, w.rb_output_size, w.rb_output_keep_motive, w.rb_output_only_center};
}

TEST_F(save_panel_test, builds_with_its_defaults) {
    MainWindow& w = open_window();
    ASSERT_NE(w.fold_save, nullptr);
    EXPECT_EQ(w.b_subject_box, w.b_border_padding) << "the scene item draws the box by this button";
    EXPECT_TRUE(w.b_border_padding->isCheckable());
    EXPECT_TRUE(w.le_output_folder->isReadOnly());
    EXPECT_EQ(w.le_output_folder->text(), w.path_save);
    EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size"));
    EXPECT_EQ(w.rb_output_size->text(), QStringLiteral("X:"));
    EXPECT_EQ(w.rb_output_keep_motive->text(), QStringLiteral("Keep size of subject"));
    EXPECT_EQ(w.rb_output_only_center->text(), QStringLiteral("Keep size, only center subject"));
    ASSERT_EQ(w.combo_output_scaling->count(), 2);
    EXPECT_EQ(w.combo_output_scaling->itemText(0), QStringLiteral("Fit"));
    EXPECT_EQ(w.combo_output_scaling->itemText(1), QStringLiteral("Fill"));
    EXPECT_EQ(w.combo_output_scaling->currentIndex(), 1);
    for (kv::lineedit* e :
         {w.le_output_size_x, w.le_output_size_y, w.le_output_size_border, w.le_output_keep_motive_border}) {
        EXPECT_EQ(e->size(), QSize(40, 20));
        EXPECT_TRUE(e->text().isEmpty());
    }
    EXPECT_TRUE(w.output_size_unit_group->exclusive());
    EXPECT_EQ(w.output_size_unit_group->buttons().size(), 2);
    EXPECT_EQ(w.keep_motive_unit_group->buttons().size(), 2);

    const std::vector<QWidget*> plain{w.rb_output_keep_motive,
                                      w.rb_output_keep_motive_percent,
                                      w.rb_output_keep_motive_px,
                                      w.rb_output_size_percent,
                                      w.rb_output_size_px,
                                      w.rb_output_only_center,
                                      w.le_output_keep_motive_border,
                                      w.le_output_size_border};
    ASSERT_EQ(w.plain_background_widgets.size(), 11u);
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(w.plain_background_widgets[i], plain[i]) << i;
    EXPECT_EQ(w.plain_background_widgets[10], w.combo_output_scaling);

    // No stored values: "Keep size of subject" with pixel units; one mode at a time.
    EXPECT_TRUE(w.rb_output_keep_motive->isChecked());
    EXPECT_TRUE(w.rb_output_size_px->isChecked());
    EXPECT_TRUE(w.rb_output_keep_motive_px->isChecked());
    int checked = 0;
    for (kv::radio* r : mode_radios(w)) checked += r->isChecked();
    EXPECT_EQ(checked, 1);
    QTest::mouseClick(w.rb_output_only_center, Qt::LeftButton);
    EXPECT_TRUE(w.rb_output_only_center->isChecked());
    EXPECT_FALSE(w.rb_output_keep_motive->isChecked());
    EXPECT_TRUE(w.rb_output_size_px->isChecked()) << "the unit pairs are not among the modes";
}

TEST_F(save_panel_test, restores_in_its_order_the_last_true_radio_winning) {
    namespace k = settings_keys;
    struct restore_case {
        std::vector<std::pair<const char*, bool>> stored;
        kv::radio* MainWindow::*mode;
        kv::radio* MainWindow::*size_unit;
        kv::radio* MainWindow::*margin_unit;
    } const cases[] = {
        {{}, &MainWindow::rb_output_keep_motive, &MainWindow::rb_output_size_px, &MainWindow::rb_output_keep_motive_px},
        // keep_size comes after keep_motive, which keeps its default true.
        {{{k::rb_output_keep_size, true}},
         &MainWindow::rb_output_keep_size,
         &MainWindow::rb_output_size_px,
         &MainWindow::rb_output_keep_motive_px},
        {{{k::rb_output_keep_motive, false}, {k::rb_output_only_center, true}, {k::rb_output_size, true}},
         &MainWindow::rb_output_size,
         &MainWindow::rb_output_size_px,
         &MainWindow::rb_output_keep_motive_px},
        // px comes after %: a stored true px wins over a true %.
        {{{k::rb_output_size_percent, true}, {k::rb_output_keep_motive_percent, true}},
         &MainWindow::rb_output_keep_motive,
         &MainWindow::rb_output_size_px,
         &MainWindow::rb_output_keep_motive_px},
        {{{k::rb_output_size_percent, true},
          {k::rb_output_size_px, false},
          {k::rb_output_keep_motive_percent, true},
          {k::rb_output_keep_motive_px, false}},
         &MainWindow::rb_output_keep_motive,
         &MainWindow::rb_output_size_percent,
         &MainWindow::rb_output_keep_motive_percent},
    };
    for (const auto& c : cases) {
        window.reset();
        QSettings s = store();
        s.clear();
        for (const auto& [key, value] : c.stored) s.setValue(QString::fromLatin1(key), value);
        s.sync();
        MainWindow& w = open_window();
        EXPECT_TRUE((w.*c.mode)->isChecked()) << (w.*c.mode)->text().toStdString();
        EXPECT_TRUE((w.*c.size_unit)->isChecked());
        EXPECT_TRUE((w.*c.margin_unit)->isChecked());
    }
}

TEST_F(save_panel_test, restores_fields_and_checks_and_writes_them_back) {
    {
        QSettings s = store();
        s.setValue(settings_keys::le_output_size_x, QStringLiteral("1920"));
        s.setValue(settings_keys::le_output_size_y, QStringLiteral("1080"));
        s.setValue(settings_keys::le_output_size_border, QStringLiteral("12"));
        s.setValue(settings_keys::le_output_keep_motive_border, QStringLiteral("7"));
        s.setValue(settings_keys::cb_output_shrink_rect_as_subject_size, true);
        s.setValue(settings_keys::b_border_padding, true);
        s.setValue(settings_keys::fold_save, true);
        s.sync();
    }
    MainWindow& w = open_window();
    EXPECT_EQ(w.le_output_size_x->text(), QStringLiteral("1920"));
    EXPECT_EQ(w.le_output_size_y->text(), QStringLiteral("1080"));
    EXPECT_EQ(w.le_output_size_border->text(), QStringLiteral("12"));
    EXPECT_EQ(w.le_output_keep_motive_border->text(), QStringLiteral("7"));
    EXPECT_TRUE(w.cb_output_shrink_rect_as_subject_size->isChecked());
    EXPECT_TRUE(w.b_border_padding->isChecked());
    EXPECT_TRUE(w.fold_save->is_closed());
    EXPECT_EQ(w.combo_output_scaling->currentIndex(), 1) << "Fill at every start";

    w.le_output_size_x->setText(QStringLiteral("800"));
    w.rb_output_only_center->setChecked(true);
    w.save_settings();
    EXPECT_EQ(stored(settings_keys::le_output_size_x).toString(), QStringLiteral("800"));
    EXPECT_TRUE(stored(settings_keys::rb_output_only_center).toBool());
    EXPECT_FALSE(stored(settings_keys::rb_output_keep_motive).toBool());
}

TEST_F(save_panel_test, keep_size_text_follows_photo_and_background) {
    MainWindow& w = open_window();
    w.update_output_size_texts();
    EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size"));

    w.image_input = grey_image(320, 240);
    w.update_output_size_texts();
    EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size (320x240 - aspect ratio: 4:3)"));
    w.image_input = grey_image(4001, 3000);
    w.update_output_size_texts();
    EXPECT_EQ(w.rb_output_keep_size->text(),
              QStringLiteral("Keep original size (4001x3000 - aspect ratio: 4001:3000)"));

    w.image_background_work = grey_image(1920, 1080);
    w.view->background_type = 1;
    w.update_output_size_texts();
    EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size (4001x3000 - aspect ratio: 4001:3000)"))
        << "a plain background: the photo's size";
    w.view->background_type = 3;
    w.update_output_size_texts();
    EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size (1920x1080 - aspect ratio: 16:9)"));
}

TEST_F(save_panel_test, keep_size_text_for_a_loaded_photo) {
    MainWindow& w = open_with_photo(300, 200);
    ASSERT_TRUE(settle_until([&] { return !w.image_output.isNull(); }));
    EXPECT_EQ(w.rb_output_keep_size->text(), QStringLiteral("Keep original size (300x200 - aspect ratio: 3:2)"));
}

TEST_F(save_panel_test, foreground_scale_keeps_the_centre) {
    MainWindow& w = open_with_photo(320, 240);
    ASSERT_TRUE(settle_until([&] { return !w.image_output.isNull(); }));
    w.image_background = grey_image(320, 200);
    w.image_background_work = grey_image(320, 200);
    scene_image& item = *w.foreground_placement;
    for (scene_image* i : {w.foreground_placement, w.external_scene_image}) {
        i->offset_x = i->shown_offset_x = 10;
        i->offset_y = i->shown_offset_y = 20;
    }
    w.settings_changed = false;

    w.set_foreground_scale(item.scale);
    EXPECT_EQ(item.offset_x, 10);
    EXPECT_FALSE(w.settings_changed) << "the same scale only writes the settings";

    // 1.0 to 0.5 with an output as wide as the background: the offset moves by (Wo / 4, Ho / 4).
    w.set_foreground_scale(0.5f);
    EXPECT_FLOAT_EQ(item.scale, 0.5f);
    EXPECT_EQ(item.offset_x, 10 + 80);
    EXPECT_EQ(item.offset_y, 20 + 60);
    EXPECT_EQ(item.shown_offset_x, item.offset_x) << "the composition reads the new placement";
    EXPECT_EQ(w.external_scene_image->offset_x, item.offset_x);
    EXPECT_FLOAT_EQ(w.external_scene_image->scale, 0.5f);
    EXPECT_TRUE(w.settings_changed);
    EXPECT_EQ(w.label_offset_x->text(), QStringLiteral("90"));
    EXPECT_EQ(w.label_offset_y->text(), QStringLiteral("80"));
    EXPECT_FLOAT_EQ(w.dial_foreground_scale->value, 50.0f);

    for (float bad : {std::nanf(""), 0.0f, -1.0f, std::numeric_limits<float>::infinity()}) {
        w.set_foreground_scale(bad);
        EXPECT_FLOAT_EQ(item.scale, 0.5f) << bad;
        EXPECT_EQ(item.offset_x, 90) << bad;
    }

    // Back again: the centre is where it was.
    w.set_foreground_scale(1.0f);
    EXPECT_EQ(item.offset_x, 10);
    EXPECT_EQ(item.offset_y, 20);

    // A background twice the photo's width (k = 2): 1.0 to 2.0 moves by -(Wo × k) / 2.
    w.image_background_work = grey_image(640, 400);
    w.set_foreground_scale(2.0f);
    EXPECT_EQ(item.offset_x, 10 - 320);
    EXPECT_EQ(item.offset_y, 20 - 240);
}

TEST_F(save_panel_test, foreground_scale_without_background_is_kept_for_later) {
    MainWindow& w = open_window();
    scene_image& item = *w.foreground_placement;
    item.offset_x = 7;
    w.set_foreground_scale(0.25f);
    EXPECT_FLOAT_EQ(item.scale, 0.25f);
    EXPECT_EQ(item.offset_x, 7);
}

TEST_F(save_panel_test, placement_captions_show_only_over_a_background_image) {
    MainWindow& w = open_window();
    for (int type : {0, 1, 2, 3}) {
        w.view->background_type = std::uint8_t(type);
        w.display_shift_scale(true);
        EXPECT_EQ(w.label_shift->isHidden(), type != 3) << type;
        EXPECT_EQ(w.label_scale->isHidden(), type != 3) << type;
        w.display_shift_scale(false);
        EXPECT_TRUE(w.label_shift->isHidden()) << "a closed Photo panel shows no captions";
        EXPECT_TRUE(w.label_scale->isHidden());
    }
}

TEST_F(save_panel_test, output_view_composes_over_the_chosen_background) {
    MainWindow& w = open_with_photo(320, 240);
    ASSERT_TRUE(settle_until([&] { return !w.image_output.isNull(); }));
    w.rb_output_keep_size->setChecked(true);
    w.view->background_type = 1;
    w.view_mode = 4;
    w.update_images();
    ASSERT_EQ(w.image_output_composed.size(), QSize(320, 240));
    const QImage& composed = w.image_output_composed;
    for (int y = 0; y < composed.height(); y += 7)
        for (int x = 0; x < composed.width(); x += 7) ASSERT_EQ(qAlpha(composed.pixel(x, y)), 255) << x << "," << y;

    // Over a background image twice the photo's size at scale 1: the output is the background's size.
    w.image_background = grey_image(640, 480);
    w.image_background_work = grey_image(640, 480);
    w.view->background_type = 3;
    w.update_images();
    EXPECT_EQ(w.image_output_composed.size(), QSize(640, 480));

    // The given size mode with Fill over white: the canvas is the full size.
    w.view->background_type = 1;
    w.rb_output_size->setChecked(true);
    w.le_output_size_x->setText(QStringLiteral("200"));
    w.le_output_size_y->setText(QStringLiteral("200"));
    w.update_images();
    EXPECT_EQ(w.image_output_composed.size(), QSize(200, 200));
}

}  // namespace

namespace {

TEST_F(save_panel_test, handlers_choose_the_folder_refresh_only_the_output_and_store_the_shrink_choice) {
    MainWindow& w = open_with_photo(120, 90);
    listen(w);
    // The output folder: a cancelled dialog changes nothing, a chosen one is stored and names the output.
    const QString before = w.path_save;
    prompts.files({});
    w.b_output_folder->click();
    EXPECT_EQ(w.path_save, before);
    const QString chosen = folder.path() + QStringLiteral("/results");
    QDir().mkpath(chosen);
    prompts.files({chosen});
    w.b_output_folder->click();
    EXPECT_EQ(w.path_save, chosen + QLatin1Char('/'));
    EXPECT_EQ(stored("path_save").toString(), chosen + QLatin1Char('/'));
    EXPECT_EQ(w.le_output_folder->text(), chosen + QStringLiteral("/photo_120x90_ov"));
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().title, QStringLiteral("choose directory to save images to"));

    // Output Size controls update only the output view.
    calls.clear();
    w.view_mode = 3;
    w.le_output_size_x->setText(QStringLiteral("50"));
    w.rb_output_only_center->setChecked(true);
    EXPECT_TRUE(calls.empty());
    w.view_mode = 4;
    w.le_output_size_x->setText(QStringLiteral("60"));
    EXPECT_EQ(calls.size(), 1u);

    // The shrink choice is stored at its click; the subject box is searched again with one update.
    calls.clear();
    w.view_mode = 3;
    w.cb_output_shrink_rect_as_subject_size->click();
    EXPECT_TRUE(stored("cb_output_shrink_rect_as_subject_size").toBool());
    EXPECT_TRUE(calls.empty());
    w.b_border_padding->click();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(w.subject_bounding_box.isValid());
}

}  // namespace

namespace {

// In the output view every Output Size control that shapes the output redraws it with one update, whether it is
// a mode, a unit, a size, a padding or a margin; the margin's picture is the one the view shows.
TEST_F(save_panel_test, every_output_size_control_refreshes_the_output_view_once) {
    MainWindow& w = open_with_photo(120, 90);
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows in the composite view
    w.switch_view_mode(4);
    listen(w);
    struct row {
        const char* control;
        std::function<void()> change;
    };
    const row table[] = {
        {"X:", [&] { w.rb_output_size->click(); }},
        {"% of the padding", [&] { w.rb_output_size_percent->click(); }},
        {"px of the padding", [&] { w.rb_output_size_px->click(); }},
        {"incl. padding:", [&] { w.le_output_size_border->setText(QStringLiteral("4")); }},
        {"Keep size of subject", [&] { w.rb_output_keep_motive->click(); }},
        {"% of the margin", [&] { w.rb_output_keep_motive_percent->click(); }},
        {"px of the margin", [&] { w.rb_output_keep_motive_px->click(); }},
        {"plus margin:", [&] { w.le_output_keep_motive_border->setText(QStringLiteral("10")); }},
        {"Keep size, only center subject", [&] { w.rb_output_only_center->click(); }},
        {"Keep original size", [&] { w.rb_output_keep_size->click(); }},
        {"X size", [&] { w.le_output_size_x->setText(QStringLiteral("80")); }},
        {"Y size", [&] { w.le_output_size_y->setText(QStringLiteral("60")); }},
        {"Fit", [&] { w.combo_output_scaling->setCurrentIndex(0); }},
    };
    for (const row& r : table) {
        calls.clear();
        r.change();
        EXPECT_EQ(calls.size(), 1u) << r.control;
    }
    // Clicking the mode already chosen changes nothing and redraws nothing.
    calls.clear();
    w.rb_output_keep_size->click();
    EXPECT_TRUE(calls.empty());

    // The margin around the cropped subject: 10 px more on each side than without it.
    w.rb_output_keep_motive->click();
    w.le_output_keep_motive_border->setText(QString());
    const QSize bare = w.image_output_composed.size();
    w.le_output_keep_motive_border->setText(QStringLiteral("10"));
    EXPECT_EQ(w.image_output_composed.size(), bare + QSize(20, 20));
}

// The subject-relative Output Size modes mean nothing over a background image: choosing it keeps the original size.
TEST_F(save_panel_test, choosing_the_image_background_keeps_the_original_size) {
    MainWindow& w = open_with_photo(120, 90);
    w.rb_output_size->setChecked(true);
    w.image_background_work = grey_image(320, 200);
    w.b_background_image->click();
    EXPECT_EQ(w.view->background_type, 3);
    EXPECT_TRUE(w.rb_output_keep_size->isChecked());
    EXPECT_FALSE(w.rb_output_size->isChecked());
}

}  // namespace

namespace {

QStringList warnings_seen;
void keep_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) warnings_seen << message;
}

// An output size is weighed as a photo is before the window composes at it. Over a white background in the output
// view of a 3000 x 2000 photo, a size of its own that fits composes at once (6000 x 4000 typed, 3000 x 2000 pasted);
// one whose composition cannot fit (24 gigapixels), in either field, is refused with the memory words in a box and a
// log line, never composed: the window's resident memory stays near what the photo takes, and the fields and the
// picture keep the size in use.
TEST_F(save_panel_test, an_output_size_whose_composition_cannot_fit_is_refused_and_the_size_in_use_stays) {
    MainWindow& w = open_with_photo(3000, 2000);
    QTest::mouseClick(w.b_background_white, Qt::LeftButton);
    w.switch_view_mode(4);
    w.rb_output_size->click();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const auto enter = [&](QLineEdit* field, const char* text, bool paste) {
        ASSERT_TRUE(replace_field_text(field, QString::fromLatin1(text), paste));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(settle_window(w));
    };
    ASSERT_NO_FATAL_FAILURE(enter(w.le_output_size_x, "6000", false));
    ASSERT_NO_FATAL_FAILURE(enter(w.le_output_size_y, "4000", false));
    EXPECT_EQ(w.image_output_composed.size(), QSize(6000, 4000));
    EXPECT_TRUE(prompts.asked.empty());
    const std::uint64_t resident = kv::get_memory_info().working_set;

    const QRegularExpression memory_words(
        QStringLiteral("It needs (\\d+) MB of memory, but only (\\d+) MB are available\\."));
    // Pasted: typed a key at a time, the sizes on the way would compose, and on a machine of much memory the way to
    // a size that cannot fit here passes sizes that fit there.
    const struct {
        const char* field;
        const char* text;
        const char* refused;
    } rows[] = {{"X", "6000000", "6000000 x 4000"}, {"Y", "4000000", "6000 x 4000000"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.field) + " " + r.text);
        QLineEdit* field = *r.field == 'X' ? w.le_output_size_x : w.le_output_size_y;
        const std::size_t asked = prompts.asked.size();
        warnings_seen.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep_warnings);
        enter(field, r.text, true);
        qInstallMessageHandler(previous);
        ASSERT_EQ(prompts.asked.size(), asked + 1);
        const kv::prompt_request& box = prompts.asked.back();
        EXPECT_EQ(box.title, QStringLiteral("Error: Output size %1").arg(QLatin1String(r.refused)));
        const QRegularExpressionMatch m = memory_words.match(box.text);
        ASSERT_TRUE(m.hasMatch()) << box.text.toStdString();
        EXPECT_GT(m.captured(1).toULongLong(), m.captured(2).toULongLong());
        EXPECT_EQ(
            warnings_seen.filter(QStringLiteral("output size: %1 refused - It needs").arg(QLatin1String(r.refused)))
                .size(),
            1)
            << warnings_seen.join('\n').toStdString();
        EXPECT_EQ(w.le_output_size_x->text(), QStringLiteral("6000"));
        EXPECT_EQ(w.le_output_size_y->text(), QStringLiteral("4000"));
        EXPECT_EQ(w.image_output_composed.size(), QSize(6000, 4000));
        EXPECT_LT(kv::get_memory_info().working_set, resident + (std::uint64_t(256) << 20));
    }

    const std::size_t asked = prompts.asked.size();
    ASSERT_NO_FATAL_FAILURE(enter(w.le_output_size_x, "3000", true));
    ASSERT_NO_FATAL_FAILURE(enter(w.le_output_size_y, "2000", true));
    EXPECT_EQ(w.image_output_composed.size(), QSize(3000, 2000));
    EXPECT_EQ(prompts.asked.size(), asked);
}

// A size stored on a machine of more memory is weighed as the window restores it, before any photo: a picture of that
// size cannot fit whatever the photo, so it is refused with the memory words and the fields keep no size of their own;
// the photos open and compose as without it.
TEST_F(save_panel_test, a_stored_output_size_that_cannot_fit_is_refused_as_it_is_restored_and_photos_open) {
    {
        QSettings s = store();
        s.setValue(QStringLiteral("rb_output_size"), true);
        s.setValue(QStringLiteral("le_output_size_x"), QStringLiteral("6000000"));
        s.setValue(QStringLiteral("le_output_size_y"), QStringLiteral("4000000"));
    }
    MainWindow& w = open_with_photo(300, 200);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Output size 6000000 x 4000000"));
    EXPECT_TRUE(prompts.asked[0].text.contains(QStringLiteral(" MB are available.")))
        << prompts.asked[0].text.toStdString();
    EXPECT_TRUE(w.rb_output_size->isChecked());
    EXPECT_TRUE(w.le_output_size_y->text().isEmpty());
    EXPECT_EQ(w.image_input.width(), 300);
    w.switch_view_mode(4);
    ASSERT_TRUE(settle_window(w));
    // Without a size of its own, the subject's crop.
    EXPECT_GT(w.image_output_composed.width() * w.image_output_composed.height(), 0);
    EXPECT_LE(w.image_output_composed.width() * w.image_output_composed.height(), 300 * 200);
}

}  // namespace
