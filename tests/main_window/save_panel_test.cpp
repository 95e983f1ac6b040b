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
#include <sys/resource.h>

#define KV_FIXTURE_APP_NAME "OrvessaSavePanelTest"
#include "window_fixture.h"

namespace {

using save_panel_test = window_fixture;

// The process's address space held to what it maps now and spare, while it lives: the memory weighings see the
// limit as a machine of that much memory.
struct address_space_limit {
    explicit address_space_limit(std::uint64_t spare) {
        getrlimit(RLIMIT_AS, &before);
        rlimit limited = before;
        limited.rlim_cur = rlim_t(kv::get_memory_info().address_space_used + spare);
        EXPECT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    }
    ~address_space_limit() { setrlimit(RLIMIT_AS, &before); }
    address_space_limit(const address_space_limit&) = delete;
    address_space_limit& operator=(const address_space_limit&) = delete;
    rlimit before{};
};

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
        EXPECT_EQ(e->height(), 20);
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

    w.put_output_text(w.le_output_size_x, QStringLiteral("800"));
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
    w.put_output_text(w.le_output_size_x, QStringLiteral("200"));
    w.put_output_text(w.le_output_size_y, QStringLiteral("200"));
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
    w.put_output_text(w.le_output_size_x, QStringLiteral("50"));
    w.rb_output_only_center->setChecked(true);
    EXPECT_TRUE(calls.empty());
    w.view_mode = 4;
    w.put_output_text(w.le_output_size_x, QStringLiteral("60"));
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
        {"incl. padding:", [&] { w.put_output_text(w.le_output_size_border, QStringLiteral("4")); }},
        {"Keep size of subject", [&] { w.rb_output_keep_motive->click(); }},
        {"% of the margin", [&] { w.rb_output_keep_motive_percent->click(); }},
        {"px of the margin", [&] { w.rb_output_keep_motive_px->click(); }},
        {"plus margin:", [&] { w.put_output_text(w.le_output_keep_motive_border, QStringLiteral("10")); }},
        {"Keep size, only center subject", [&] { w.rb_output_only_center->click(); }},
        {"Keep original size", [&] { w.rb_output_keep_size->click(); }},
        {"X size", [&] { w.put_output_text(w.le_output_size_x, QStringLiteral("80")); }},
        {"Y size", [&] { w.put_output_text(w.le_output_size_y, QStringLiteral("60")); }},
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
    w.put_output_text(w.le_output_keep_motive_border, QString());
    const QSize bare = w.image_output_composed.size();
    w.put_output_text(w.le_output_keep_motive_border, QStringLiteral("10"));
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

// A size stored on a machine of more memory is weighed as the window restores it, as one size, before any photo: a
// picture of that size cannot fit whatever the photo, so it is refused with the memory words and the fields keep no
// size of their own;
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
    // Restored as one size: neither side stays in use alone, nor is stored again.
    EXPECT_TRUE(w.le_output_size_x->text().isEmpty());
    EXPECT_TRUE(w.le_output_size_y->text().isEmpty());
    EXPECT_TRUE(w.output_parameters().size_x.isEmpty());
    EXPECT_EQ(w.image_input.width(), 300);
    w.switch_view_mode(4);
    ASSERT_TRUE(settle_window(w));
    // Without a size of its own, the subject's crop.
    EXPECT_GT(w.image_output_composed.width() * w.image_output_composed.height(), 0);
    EXPECT_LE(w.image_output_composed.width() * w.image_output_composed.height(), 300 * 200);
    w.save_settings();
    EXPECT_TRUE(stored("le_output_size_x").toString().isEmpty());
}

}  // namespace

namespace {

// Makes the folder out and points w's saves into it.
void save_into(MainWindow& w, const QString& out) {
    ASSERT_TRUE(QDir().mkpath(out));
    w.path_save = out + QLatin1Char('/');
    w.update_output_file_name();
}

// The size of the picture Ctrl+S writes into the output folder out, which it empties first.
QSize ctrl_s_writes(MainWindow& w, const QString& out) {
    for (const QString& f : QDir(out).entryList(QDir::Files)) QFile::remove(QDir(out).filePath(f));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    if (!settle_until([&] { return !QDir(out).entryList(QDir::Files).isEmpty() && !w.is_busy(); }) || !settle_window(w))
        return QSize();
    const QStringList results = QDir(out).entryList(QDir::Files);
    EXPECT_EQ(results.size(), 1) << results.join(' ').toStdString();
    return results.isEmpty() ? QSize() : QImage(QDir(out).filePath(results[0])).size();
}

// Each Output Size field shows the widest number a photographer gives it whole, with the cursor after its last digit
// as a field wide enough shows it: six digits of a size, the widest frame in pixels and in percent.
TEST_F(save_panel_test, the_output_size_fields_show_their_widest_numbers_whole) {
    MainWindow& w = open_window();
    // Beside the fields, with the style they have.
    auto* wide = new kv::lineedit(QString(), w.le_output_size_x->parentWidget());
    wide->setFixedWidth(200);
    wide->show();
    w.rb_output_keep_motive_percent->setChecked(true);
    const struct {
        const char* name;
        QLineEdit* field;
        const char* widest;
    } rows[] = {
        {"X", w.le_output_size_x, "600000"},
        {"Y", w.le_output_size_y, "400000"},
        {"padding in pixels", w.le_output_size_border, "99999"},
        {"margin in percent", w.le_output_keep_motive_border, "999.9"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString text = QString::fromLatin1(r.widest);
        // Typed: a number the window puts into a field is weighed, and one that cannot fit put back.
        EXPECT_EQ(cursor_after_typing(r.field, text), cursor_after_typing(wide, text));
    }
}

// X and Y are one size. Typed key by key, it comes into use when its editing ends, weighed as one: by Return in Y,
// by Enter in X after going back to it, or by a click elsewhere that takes the focus from both; Tab from X to Y goes
// on with the same editing. While the keys come in, nothing is composed and no box opens. A size that cannot fit
// leaves the size in use when its editing began, in both fields, in the output view's picture and in what Ctrl+S
// writes, and is told in a memory box; one that fits comes into use once, with one update.
TEST_F(save_panel_test, x_and_y_are_one_size_weighed_and_put_in_use_when_their_editing_ends) {
    MainWindow& w = open_with_photo(300, 200);
    const QString out = folder.path() + QStringLiteral("/out");
    ASSERT_NO_FATAL_FAILURE(save_into(w, out));
    QTest::mouseClick(w.b_background_white, Qt::LeftButton);
    w.switch_view_mode(4);
    w.rb_output_size->click();
    w.put_output_text(w.le_output_size_x, QStringLiteral("600"));
    w.put_output_text(w.le_output_size_y, QStringLiteral("400"));
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(w.image_output_composed.size(), QSize(600, 400));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    listen(w);

    enum class end { return_in_y, enter_in_x, click_elsewhere };
    const struct {
        const char *x, *y;
        end by;
        QSize in_use;  // after the editing ends
        bool refused;
    } rows[] = {
        {"600000", "400000", end::return_in_y, {600, 400}, true},
        {"700", "500", end::return_in_y, {700, 500}, false},
        {"600000", "400000", end::click_elsewhere, {700, 500}, true},
        {"800", "600", end::click_elsewhere, {800, 600}, false},
        {"600000", "400000", end::enter_in_x, {800, 600}, true},
        {"900", "450", end::enter_in_x, {900, 450}, false},
        // A mark before a group of three digits groups thousands, as English and German write them.
        {"6,000", "4,000", end::return_in_y, {6000, 4000}, false},
        {"3.000", "2.000", end::return_in_y, {3000, 2000}, false},
    };
    const auto size_in_use = [&] {
        const auto p = w.output_parameters();
        return QSize(p.size_x.toInt(), p.size_y.toInt());
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.x) + " x " + r.y +
                     (r.by == end::return_in_y  ? ", Return in Y"
                      : r.by == end::enter_in_x ? ", Enter in X"
                                                : ", a click elsewhere"));
        const QSize began = size_in_use();
        const std::size_t asked = prompts.asked.size(), updates = calls.size();
        const auto nothing_yet = [&] {
            EXPECT_EQ(prompts.asked.size(), asked);
            EXPECT_EQ(calls.size(), updates);
            EXPECT_EQ(size_in_use(), began);
        };
        const auto type = [&](QLineEdit* field, const char* text) {
            for (const char* c = text; *c; ++c) {
                QTest::keyClick(field, *c);
                nothing_yet();
            }
        };
        // The saving dialog of the row before took the window's activation.
        ASSERT_TRUE(settle_until([&] {
            if (QApplication::activeWindow() != &w) w.activateWindow();
            return QApplication::activeWindow() == &w;
        }));
        ASSERT_TRUE(replace_field_text(w.le_output_size_x, QString(), false));
        type(w.le_output_size_x, r.x);
        QTest::keyClick(w.le_output_size_x, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.le_output_size_y);
        nothing_yet();
        type(w.le_output_size_y, r.y);
        // X's own editing ended at Tab, its marks grouping thousands: it shows its number, not yet in use.
        EXPECT_EQ(w.le_output_size_x->text(),
                  QString::fromLatin1(r.x).remove(QLatin1Char(',')).remove(QLatin1Char('.')));
        EXPECT_EQ(w.le_output_size_y->text(), QString::fromLatin1(r.y));
        switch (r.by) {
            case end::return_in_y:
                QTest::keyClick(w.le_output_size_y, Qt::Key_Return);
                break;
            case end::enter_in_x:
                QTest::keyClick(w.le_output_size_y, Qt::Key_Backtab);
                ASSERT_EQ(QApplication::focusWidget(), w.le_output_size_x);
                nothing_yet();
                QTest::keyClick(w.le_output_size_x, Qt::Key_Enter, Qt::KeypadModifier);
                break;
            case end::click_elsewhere:
                QTest::mouseClick(w.le_output_keep_motive_border, Qt::LeftButton);
                ASSERT_EQ(QApplication::focusWidget(), w.le_output_keep_motive_border);
                break;
        }
        ASSERT_TRUE(settle_window(w));

        const QString shown_x = QString::number(r.in_use.width()), shown_y = QString::number(r.in_use.height());
        EXPECT_EQ(w.le_output_size_x->text(), shown_x);
        EXPECT_EQ(w.le_output_size_y->text(), shown_y);
        EXPECT_EQ(size_in_use(), r.in_use);
        EXPECT_EQ(w.image_output_composed.size(), r.in_use);
        if (r.refused) {
            ASSERT_EQ(prompts.asked.size(), asked + 1);
            const kv::prompt_request& box = prompts.asked.back();
            EXPECT_TRUE(box.memory_failure);
            EXPECT_EQ(box.title,
                      QStringLiteral("Error: Output size %1 x %2").arg(QLatin1String(r.x), QLatin1String(r.y)));
            EXPECT_TRUE(box.text.contains(QStringLiteral(" MB are available."))) << box.text.toStdString();
            EXPECT_EQ(calls.size(), updates) << "nothing composed";
        } else {
            EXPECT_EQ(prompts.asked.size(), asked);
            EXPECT_EQ(calls.size(), updates + 1) << "one update, at the end";
        }

        EXPECT_EQ(ctrl_s_writes(w, out), r.in_use);
        calls.clear();
    }
}

// A click elsewhere ends the editing of the size from its press, and a size that cannot fit is refused at once; its box
// waits for the click's release, which reaches the clicked check box as any click's does.
TEST_F(save_panel_test, the_box_of_a_size_that_a_click_ends_waits_for_the_release_of_that_click) {
    MainWindow& w = open_with_photo(300, 200);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(replace_field_text(w.le_output_size_x, QStringLiteral("600000"), true));
    ASSERT_TRUE(replace_field_text(w.le_output_size_y, QStringLiteral("400000"), true));
    kv::checkbox* target = w.cb_output_shrink_rect_as_subject_size;
    const QPoint on_box(6, target->height() / 2);
    const bool was_checked = target->isChecked();

    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, on_box);
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(QApplication::focusWidget(), target);
    EXPECT_TRUE(w.le_output_size_x->text().isEmpty()) << "refused at the press";
    EXPECT_TRUE(w.le_output_size_y->text().isEmpty());
    EXPECT_TRUE(prompts.asked.empty()) << "no box while the button is held";

    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, on_box);
    ASSERT_TRUE(settle_window(w));
    EXPECT_NE(target->isChecked(), was_checked) << "the click reached its box";
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].memory_failure);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Output size 600000 x 400000"));
}

// A frame around the subject that cannot fit, a margin in pixels or in percent of the subject's larger side or a
// padding where no size of its own scales the subject's crop, is refused as a size is when its editing ends (a number
// typed past the field's end too, whose text the number rule rewrote while it was typed), weighed as the photo shown
// would be with it around the subject it frames: the memory words in a box and a log line, the field shows the number
// in use again and nothing is composed, the window's resident memory staying near what the photo takes. A
// normal frame composes afterwards, the subject plus the frame on each side. Switching the unit of a margin in use to
// one that makes it a frame that cannot fit is refused the same way, and the unit in use stays.
TEST_F(save_panel_test, a_frame_around_the_subject_that_cannot_fit_is_refused_and_a_normal_one_composes) {
    // A wide photo: a frame of ten times its larger side cannot fit on any machine.
    MainWindow& w = open_with_photo(12000, 500);
    QTest::mouseClick(w.b_background_white, Qt::LeftButton);
    w.switch_view_mode(4);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(settle_window(w));
    const QRect box = w.subject_bounding_box;
    ASSERT_FALSE(box.isEmpty());
    const int larger_side = std::max(box.width(), box.height());
    const auto enter = [&](QLineEdit* field, const QString& text, bool paste) {
        ASSERT_TRUE(replace_field_text(field, text, paste));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(settle_window(w));
    };
    const struct {
        const char* what;
        kv::radio* mode;
        kv::radio* unit;
        kv::lineedit* field;
        const char* refused;  // pasted, or typed key by key
        bool typed;
        const char* named;   // in the box's title
        const char* logged;  // in the log line
        const char* normal;  // typed
        int frame;           // of the normal number
    } rows[] = {
        // Typed past the field's end: the number rule shows its end from the sixth key on, still the user's typing,
        // weighed only at Return.
        {"margin in pixels", w.rb_output_keep_motive, w.rb_output_keep_motive_px, w.le_output_keep_motive_border,
         "100000", true, "margin 99999 px", "margin: 99999 px", "20", 20},
        {"margin in percent", w.rb_output_keep_motive, w.rb_output_keep_motive_percent, w.le_output_keep_motive_border,
         "1000", false, "margin 1000 %", "margin: 1000 %", "10", larger_side / 10},
        {"padding of the crop in pixels", w.rb_output_size, w.rb_output_size_px, w.le_output_size_border, "99999",
         false, "padding 99999 px", "padding: 99999 px", "15", 15},
    };
    const QRegularExpression memory_words(
        QStringLiteral("It needs (\\d+) MB of memory, but only (\\d+) MB are available\\."));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        QTest::mouseClick(r.mode, Qt::LeftButton);
        QTest::mouseClick(r.unit, Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(enter(r.field, QString(), false));
        const QSize bare = w.image_output_composed.size();
        ASSERT_FALSE(bare.isEmpty());
        listen(w);
        calls.clear();
        const std::size_t asked = prompts.asked.size();
        const std::uint64_t resident = kv::get_memory_info().working_set;
        warnings_seen.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep_warnings);
        ASSERT_TRUE(replace_field_text(r.field, QString::fromLatin1(r.refused), !r.typed, [&] {
            EXPECT_EQ(prompts.asked.size(), asked) << "no box while the number is typed";
            EXPECT_TRUE(calls.empty()) << "nothing composed while the number is typed";
        }));
        if (r.typed) {
            EXPECT_EQ(r.field->text(), QStringLiteral("99999"));
        }
        QTest::keyClick(r.field, Qt::Key_Return);
        ASSERT_TRUE(settle_window(w));
        qInstallMessageHandler(previous);
        ASSERT_EQ(prompts.asked.size(), asked + 1);
        const kv::prompt_request& refusal = prompts.asked.back();
        EXPECT_TRUE(refusal.memory_failure);
        EXPECT_EQ(refusal.title, QStringLiteral("Error: Output ") + QLatin1String(r.named));
        const QRegularExpressionMatch m = memory_words.match(refusal.text);
        ASSERT_TRUE(m.hasMatch()) << refusal.text.toStdString();
        EXPECT_GT(m.captured(1).toULongLong(), m.captured(2).toULongLong());
        EXPECT_EQ(
            warnings_seen.filter(QStringLiteral("output %1 refused - It needs").arg(QLatin1String(r.logged))).size(), 1)
            << warnings_seen.join('\n').toStdString();
        EXPECT_TRUE(r.field->text().isEmpty());
        EXPECT_TRUE(calls.empty()) << "nothing composed";
        EXPECT_EQ(w.image_output_composed.size(), bare);
        EXPECT_LT(kv::get_memory_info().working_set, resident + (std::uint64_t(256) << 20));

        enter(r.field, QString::fromLatin1(r.normal), false);
        EXPECT_EQ(prompts.asked.size(), asked + 1);
        EXPECT_EQ(w.image_output_composed.size(), bare + QSize(2 * r.frame, 2 * r.frame));
    }

    // A margin of 999 pixels fits; as 999 % of the subject's larger side it cannot.
    QTest::mouseClick(w.rb_output_keep_motive, Qt::LeftButton);
    QTest::mouseClick(w.rb_output_keep_motive_px, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(enter(w.le_output_keep_motive_border, QStringLiteral("999"), false));
    const QSize framed = w.image_output_composed.size();
    const std::size_t asked = prompts.asked.size();
    QTest::mouseClick(w.rb_output_keep_motive_percent, Qt::LeftButton);
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(prompts.asked.size(), asked + 1);
    EXPECT_EQ(prompts.asked.back().title, QStringLiteral("Error: Output margin 999 %"));
    EXPECT_TRUE(w.rb_output_keep_motive_px->isChecked());
    EXPECT_FALSE(w.output_parameters().margin_percent);
    EXPECT_EQ(w.image_output_composed.size(), framed);
}

// A frame stored on a machine of more memory is weighed as the window restores it, before any photo: a margin or a
// padding in pixels that cannot fit whatever the photo is refused with the memory words and its field keeps none; the
// photos open and compose as without it.
TEST_F(save_panel_test, a_stored_frame_that_cannot_fit_is_refused_as_it_is_restored_and_photos_open) {
    const struct {
        const char* mode;
        const char* field;
        const char* title;
        kv::lineedit* MainWindow::*edit;
    } rows[] = {
        {"rb_output_keep_motive", "le_output_keep_motive_border", "Error: Output margin 99999 px",
         &MainWindow::le_output_keep_motive_border},
        {"rb_output_size", "le_output_size_border", "Error: Output padding 99999 px",
         &MainWindow::le_output_size_border},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        window.reset();
        prompts.asked.clear();
        {
            QSettings s = store();
            s.clear();
            s.setValue(QString::fromLatin1(r.mode), true);
            s.setValue(QString::fromLatin1(r.field), QStringLiteral("99999"));
        }
        MainWindow& w = open_with_photo(300, 200);
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_TRUE(prompts.asked[0].memory_failure);
        EXPECT_EQ(prompts.asked[0].title, QString::fromLatin1(r.title));
        EXPECT_TRUE(prompts.asked[0].text.contains(QStringLiteral(" MB are available.")))
            << prompts.asked[0].text.toStdString();
        EXPECT_TRUE((w.*r.edit)->text().isEmpty());
        EXPECT_EQ(w.image_input.width(), 300);
        w.switch_view_mode(4);
        ASSERT_TRUE(settle_window(w));
        // The subject's crop, with no frame.
        EXPECT_GT(w.image_output_composed.width() * w.image_output_composed.height(), 0);
        EXPECT_LE(w.image_output_composed.width() * w.image_output_composed.height(), 300 * 200);
        w.save_settings();
        EXPECT_TRUE(stored(r.field).toString().isEmpty());
    }
}

// A unit switch ends the margin's number by the new unit's rule, so that a frame stays: 12.5 % becomes 12 whole pixels
// (never a text the composition reads as no margin), in the field, in the output view and in what Ctrl+S writes. The
// same for a stored 12.5 with pixels at start.
TEST_F(save_panel_test, a_margin_keeps_its_frame_across_a_unit_switch_and_from_the_store) {
    for (const bool stored_in_px : {false, true}) {
        SCOPED_TRACE(stored_in_px ? "stored 12.5 with px" : "12.5 % typed, then px");
        window.reset();
        {
            QSettings s = store();
            s.clear();
            s.setValue(QStringLiteral("rb_output_keep_motive"), true);
            if (stored_in_px) s.setValue(QStringLiteral("le_output_keep_motive_border"), QStringLiteral("12.5"));
        }
        MainWindow& w = open_with_photo(300, 200);
        const QString out = folder.path() + QStringLiteral("/out");
        ASSERT_NO_FATAL_FAILURE(save_into(w, out));
        QTest::mouseClick(w.b_background_white, Qt::LeftButton);
        w.switch_view_mode(4);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(settle_window(w));
        const QSize subject = w.subject_bounding_box.size();
        ASSERT_FALSE(subject.isEmpty());
        if (!stored_in_px) {
            QTest::mouseClick(w.rb_output_keep_motive_percent, Qt::LeftButton);
            ASSERT_TRUE(replace_field_text(w.le_output_keep_motive_border, QStringLiteral("12.5"), false));
            QTest::keyClick(w.le_output_keep_motive_border, Qt::Key_Return);
            ASSERT_TRUE(settle_window(w));
            const int frame = std::max(subject.width(), subject.height()) * 125 / 1000;
            ASSERT_EQ(w.image_output_composed.size(), subject + QSize(2 * frame, 2 * frame));
            QTest::mouseClick(w.rb_output_keep_motive_px, Qt::LeftButton);
            ASSERT_TRUE(settle_window(w));
        }
        EXPECT_TRUE(w.rb_output_keep_motive_px->isChecked());
        EXPECT_EQ(w.le_output_keep_motive_border->text(), QStringLiteral("12"));
        EXPECT_EQ(w.output_parameters().margin, QStringLiteral("12"));
        EXPECT_EQ(w.image_output_composed.size(), subject + QSize(24, 24));
        EXPECT_EQ(ctrl_s_writes(w, out), subject + QSize(24, 24));
        EXPECT_TRUE(prompts.asked.empty());
    }
}

// A photo that alone fits opens whatever margin is in use: the margin is weighed against the subject it frames, found
// once the photo is keyed. Under an address-space limit set here (1.5 GiB beside what the process maps), a margin of
// 1000 % around a small subject and one of 50 % around the small subject of a panorama compose, though a subject as
// large as the photo would take gigabytes; a margin of 1000 % around a large subject cannot be composed and is refused
// by name, once: the photo stays open, the output falls back to no frame and the field to none, and the photo opened
// again asks nothing; in a folder run every photo is written with no frame, and the box comes once the run is over.
TEST_F(save_panel_test, a_photo_opens_whatever_margin_is_in_use_and_a_margin_that_cannot_frame_its_subject_is_refused) {
    const struct {
        const char* what;
        QSize photo;
        QRect subject;
        const char* margin;  // percent, stored
        bool composes;
        bool folder_run;  // the photo and another one saved by a folder run, from the composite view
    } rows[] = {
        {"1000 % around a small subject", {1200, 800}, {540, 360, 120, 80}, "1000", true, false},
        {"50 % around a panorama's small subject", {12000, 500}, {5900, 200, 200, 100}, "50", true, false},
        {"1000 % around a large subject", {1500, 1000}, {150, 100, 1200, 800}, "1000", false, false},
        {"1000 % around large subjects, a folder run", {1500, 1000}, {150, 100, 1200, 800}, "1000", false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        window.reset();
        prompts.asked.clear();
        {
            QSettings s = store();
            s.clear();
            s.setValue(QStringLiteral("rb_output_keep_motive"), true);
            s.setValue(QStringLiteral("rb_output_keep_motive_percent"), true);
            s.setValue(QStringLiteral("rb_output_keep_motive_px"), false);
            s.setValue(QStringLiteral("le_output_keep_motive_border"), QString::fromLatin1(r.margin));
        }
        const QString photos = folder.path() + QStringLiteral("/photos_%1").arg(&r - rows);
        const QString path = photos + QStringLiteral("/photo.png");
        ASSERT_TRUE(QDir().mkpath(photos));
        const QImage photo = kv_test::make_key_colour_photo(r.photo.width(), r.photo.height(), 2, r.subject).image;
        ASSERT_TRUE(photo.save(path, "PNG"));
        if (r.folder_run) {
            ASSERT_TRUE(photo.save(photos + QStringLiteral("/other.png"), "PNG"));
        }
        MainWindow& w = open_window();
        QTest::mouseClick(w.b_background_white, Qt::LeftButton);
        if (!r.folder_run) w.switch_view_mode(4);
        ASSERT_TRUE(settle_window(w));
        ASSERT_TRUE(prompts.asked.empty());
        const QString out = folder.path() + QStringLiteral("/out_%1").arg(&r - rows);
        {
            const address_space_limit limit(std::uint64_t(3) << 29);
            for (int opened = 0; opened < (r.folder_run ? 1 : 2); ++opened) {
                w.load_photo(path, true, false, true, true);
                ASSERT_TRUE(settle_window(w));
                ASSERT_EQ(w.image_input_path, path) << "the photo opens";
            }
            if (r.folder_run) {
                ASSERT_NO_FATAL_FAILURE(save_into(w, out));
                w.use_current_settings_for_folder = true;
                w.slot_save_folder();
                ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
                EXPECT_TRUE(prompts.asked.empty()) << "no box while the run goes on";
                ASSERT_TRUE(settle_until([&] { return !prompts.asked.empty(); }));
                ASSERT_TRUE(settle_window(w));
            }
        }
        const QSize subject = w.subject_bounding_box.size();
        ASSERT_FALSE(subject.isEmpty());
        if (r.folder_run) {
            // Both written around their subjects with no frame.
            const QStringList results = QDir(out).entryList(QDir::Files);
            EXPECT_EQ(results.size(), 2) << results.join(' ').toStdString();
            for (const QString& f : results)
                EXPECT_EQ(QImage(QDir(out).filePath(f)).size(), subject) << f.toStdString();
        }
        if (r.composes) {
            const int frame = std::max(subject.width(), subject.height()) * QString::fromLatin1(r.margin).toInt() / 100;
            EXPECT_TRUE(prompts.asked.empty());
            EXPECT_EQ(w.le_output_keep_motive_border->text(), QString::fromLatin1(r.margin));
            EXPECT_EQ(w.image_output_composed.size(), subject + QSize(2 * frame, 2 * frame));
        } else {
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_TRUE(prompts.asked[0].memory_failure);
            EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Output margin 1000 %"));
            EXPECT_TRUE(prompts.asked[0].text.contains(QStringLiteral(" MB are available.")))
                << prompts.asked[0].text.toStdString();
            EXPECT_TRUE(w.le_output_keep_motive_border->text().isEmpty());
            EXPECT_TRUE(w.output_parameters().margin.isEmpty());
            if (!r.folder_run) {
                EXPECT_EQ(w.image_output_composed.size(), subject);
            }
        }
    }
}

}  // namespace
