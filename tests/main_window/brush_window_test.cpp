// Brush files through the real window: leaving a photo writes them, reopening restores them, damaged ones load
// without harm, and the thumbnail strip lists, paints and opens the folder's photos. Real files, the real
// metadata tool, an offscreen window.
#define KV_FIXTURE_APP_NAME "brush_window_test"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/core/global_flags.h>
#include <kv/core/hex.h>
#include <kv/core/misc.h>
#include <kv/meta/exiftool.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

#include "brush_test_support.h"
#include "exif_test_support.h"
#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/file_names.h"
#include "main_window/settings_keys.h"
#include "main_window/widget_thumbnail.h"
#include "test_support.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"
#include "window_fixture.h"

namespace {

using plane = brush_file::plane;

// The window with the last-images buffer's answer scripted.
class test_window : public MainWindow {
public:
    bool is_buffered_photo(const QString& path) const override { return buffered.count(path) > 0; }
    std::set<QString> buffered;
};

using brush_test::bytes;
using brush_test::file_state;
using brush_test::same_pixels;
using brush_test::state_of;

bool all_of(const plane& p, unsigned char v, QSize size) {
    if (p.size() != size) return false;
    const auto* b = bytes(p);
    return std::all_of(b, b + std::size_t(size.width()) * size.height(), [v](unsigned char c) { return c == v; });
}

QSize size_of_photo(MainWindow& w) { return QSize(w.working_photo().width(), w.working_photo().height()); }

plane ramp(QSize size, int step) { return brush_test::ramp(size.width(), size.height(), step); }

plane filled(QSize size, unsigned char v) {
    plane p(size.width(), size.height());
    std::fill_n(bytes(p), std::size_t(size.width()) * std::size_t(size.height()), v);
    return p;
}

// A plain blue background image of 320 × 200 at path; the path, or an empty one when it cannot be written.
QString plain_background(const QString& path) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 200));
    return image.save(path, "PNG") ? path : QString();
}

// A neutral brush file for a 320 × 240 photo whose settings bring the background type, with the background's path
// for the image type.
bool brush_with_background(const QString& photo_path, int type, const QString& background) {
    brush_packet::brush_settings stored;
    stored.background_type = std::uint8_t(type);
    stored.background_path = type == 3 ? background : QString();
    const plane marks = brush_file::neutral_plane(QSize(320, 240));
    brush_file::save_request q;
    q.path = file_names::brush_path(photo_path);
    q.brush = &marks;
    q.description = kv::to_hex(brush_packet::make_packet(stored).serialize(false));
    return brush_file::save(q).description_written;
}

class brush_window_test : public window_fixture {
protected:
    static void SetUpTestSuite() {
        kv::exiftool::start();
        kv::exiftool::set_verbose(true);
    }

    test_window& open_test_window() {
        auto w = std::make_unique<test_window>();
        test_window& ref = *w;
        window = std::move(w);
        window->resize(1280, 880);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return ref;
    }
    QString photo(const QString& name, int w = 320, int h = 240) {
        const QString path = folder.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(kv_test::make_green_screen_photo(w, h).image.save(path)) << name.toStdString();
        return path;
    }
    static std::vector<widget_thumbnail*> buttons(MainWindow& w) {
        std::vector<widget_thumbnail*> out;
        for (int i = 0; i < w.thumbnail_layout->count(); ++i)
            if (auto* b = qobject_cast<widget_thumbnail*>(w.thumbnail_layout->itemAt(i)->widget())) out.push_back(b);
        return out;
    }
    // A click on the photo's thumbnail, and the window left to finish what it started.
    static bool click_thumbnail(MainWindow& w, const QString& path) {
        for (widget_thumbnail* t : buttons(w))
            if (t->photo_path == path) {
                QTest::mouseClick(t, Qt::LeftButton);
                return settle_window(w);
            }
        ADD_FAILURE() << "no thumbnail for " << path.toStdString();
        return false;
    }
    static std::string description_of(const QString& brush) {
        const exif_tag_map tags = kv::exiftool::read_tags(brush, false, false);
        const auto it = tags.find(QStringLiteral("Description"));
        return it == tags.end() ? std::string() : it->second.toStdString();
    }
};

// Every value of the packet that has a control on this branch, set away from its default, plus the values that
// travel without one (background path with an image background) and the markings.
void set_every_value(test_window& w, const QString& lut, const QString& background, bool two_planes) {
    const QSize size(w.working_photo().width(), w.working_photo().height());
    w.load_background(background, true, false);
    w.cb_shrink_mask->setChecked(true);
    w.shrink_rect = QRectF(10, 20, 200, 150);
    w.view->background_type = 3;
    w.b_key_blue->click();
    w.cb_mask_blur_alt->setChecked(true);
    w.load_lut(lut);
    w.b_enable_lut->setChecked(false);
    w.lut_disabled = true;
    w.dial_chroma_factor->set_value(3.0f, false);
    w.dial_desaturate_key->set_value(45.0f, false);
    w.dial_lut->set_value(80.0f, false);
    w.bw_optimizer->set_value_black_manual(0.125f);
    w.bw_optimizer->set_value_white_manual(0.875f);
    w.bw_optimizer->set_value_midrange(0.375f);
    w.set_foreground_scale(1.5f);
    for (scene_image* item : {w.foreground_placement, w.external_scene_image}) {
        item->offset_x = -40;
        item->offset_y = 55;
    }
    w.fader_stain_remover->set_value(1000, true);
    w.fader_hole_remover->set_value(1500, true);
    w.fader_mask_blur->set_value(300, true);
    w.fader_mask_enlarge->set_value(700, true);
    // The shadow settings and the background blur, away from their defaults and from the reopening window's.
    if (!w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
    w.fader_shadow_strength->set_value(240, true);
    w.fader_shadow_blur->set_value(420, true);
    w.fader_shadow_vertical_offset->set_value(130, true);
    w.fader_background_blur->set_value(37, true);
    w.polygons = {{{0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 0.125f}, true}, {{-0.5f, 1.5f, 0.0f, 0.0f}, false}};
    w.image_brush = ramp(size, 3);
    w.image_brush_extra = two_planes ? ramp(size, 5) : brush_file::neutral_plane(size);
    w.brush_changed = true;
    w.settings_changed = true;
    w.update_images();
}

QString write_background(const QString& path) {
    QImage studio(400, 300, QImage::Format_ARGB32);
    studio.fill(QColor(40, 60, 200));
    EXPECT_TRUE(studio.save(path, "PNG"));
    return path;
}

QString write_cube(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    return path;
}

}  // namespace

// Leaving a photo by its thumbnail writes the brush file (markings and the packet's hex in "Description") and
// opens the clicked photo; reopening restores every value, both marking planes, the polygons and the preview;
// leaving it again unchanged writes nothing, not even a tag.
TEST_F(brush_window_test, leaving_writes_the_brush_and_reopening_restores_it) {
    const QString lut = write_cube(folder.path() + QStringLiteral("/warm.cube"));
    const QString background = write_background(folder.path() + QStringLiteral("/studio grey.png"));
    for (const bool two_planes : {false, true}) {
        SCOPED_TRACE(two_planes ? "two planes" : "one plane");
        const QString a = photo(two_planes ? QStringLiteral("a2.png") : QStringLiteral("a1.png"));
        const QString b = photo(QStringLiteral("b.png"), 240, 320);
        const QString a_brush = file_names::brush_path(a);
        QFile::remove(a_brush);

        brush_packet::brush_settings written;
        plane brush, extra;
        QImage rendered;
        std::string preview_png;
        {
            test_window& w = open_test_window();
            w.load_photo(a, true, true, true, true);
            set_every_value(w, lut, background, two_planes);
            written = w.brush_settings_from_controls();
            brush = w.image_brush;
            extra = w.image_brush_extra;
            // The strip opens b: a click on its button.
            widget_thumbnail* b_button = nullptr;
            for (widget_thumbnail* t : buttons(w))
                if (t->photo_path == b) b_button = t;
            ASSERT_NE(b_button, nullptr);
            b_button->click();
            EXPECT_EQ(w.le_open_file_input->text(), b);
            rendered = w.thumbnail_images[brush_file::thumbnail_key(a)];
            window.reset();
        }
        ASSERT_TRUE(QFileInfo::exists(a_brush));
        const std::string description = description_of(a_brush);
        EXPECT_EQ(description.substr(0, 4), "0142");
        EXPECT_EQ(description.substr(description.size() - 6), "656E64");
        {
            brush_packet::brush_settings stored;
            EXPECT_TRUE(brush_packet::read_brush_description(description, stored).found);
            // The preview is the composite rendered when the photo was left, at most 75 x 50.
            ASSERT_FALSE(rendered.isNull());
            EXPECT_LE(rendered.width(), 75);
            EXPECT_LE(rendered.height(), 50);
            EXPECT_EQ(stored.preview.convertToFormat(QImage::Format_ARGB32),
                      rendered.convertToFormat(QImage::Format_ARGB32));
            preview_png = stored.preview_png;
            stored.preview_png.clear();
            stored.preview = QImage();
            EXPECT_EQ(brush_packet::make_packet(stored).serialize(false),
                      brush_packet::make_packet(written).serialize(false));
        }
        const file_state saved = state_of(a_brush);

        kv_test::log_capture log;
        test_window& w = open_test_window();
        // The workspace may bring back the values the last window had: the brush file alone must restore them.
        if (w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
        w.fader_shadow_strength->set_value(100, true);
        w.fader_shadow_blur->set_value(150, true);
        w.fader_shadow_vertical_offset->set_value(50, true);
        w.fader_background_blur->set_value(5, true);
        w.load_photo(a, true, true, true, true);
        brush_packet::brush_settings reopened = w.brush_settings_from_controls();
        EXPECT_EQ(brush_packet::make_packet(reopened).serialize(false),
                  brush_packet::make_packet(written).serialize(false));
        EXPECT_EQ(w.view->background_type, 3);
        EXPECT_EQ(w.le_background->text(), background);
        EXPECT_EQ(w.chromakey_color, 3);
        EXPECT_TRUE(w.b_key_blue->isChecked());
        EXPECT_TRUE(w.lut_disabled);
        EXPECT_EQ(w.le_lut_path->text(), lut);
        EXPECT_EQ(w.shrink_rect, QRectF(10, 20, 200, 150));
        EXPECT_EQ(w.foreground_placement->offset_x, -40);
        EXPECT_EQ(w.external_scene_image->offset_y, 55);
        EXPECT_EQ(w.foreground_placement->scale, 1.5f);
        EXPECT_EQ(w.polygons.size(), 2u);
        EXPECT_TRUE(w.cb_artificial_shadow->isChecked());
        EXPECT_EQ(w.fader_shadow_strength->value(), 240.0f);
        EXPECT_EQ(w.fader_shadow_blur->value(), 420.0f);
        EXPECT_EQ(w.fader_shadow_vertical_offset->value(), 130.0f);
        EXPECT_EQ(w.le_shadow_blur->text(), QStringLiteral("420"));
        EXPECT_EQ(w.fader_background_blur->value(), 37.0f);
        EXPECT_EQ(w.le_background_blur->text(), QStringLiteral("37"));
        EXPECT_TRUE(same_pixels(w.image_brush, brush));
        if (two_planes) {
            EXPECT_TRUE(same_pixels(w.image_brush_extra, extra));
        }
        // The preview came back with the file's packet.
        EXPECT_EQ(w.brush_values.preview_png, preview_png);
        EXPECT_FALSE(w.brush_values.preview.isNull());

        // Unchanged, the file is neither rewritten nor tagged, even when the subject search, and with it a preview
        // rendered now, came out a pixel different.
        w.subject_bounding_box = w.subject_bounding_box.adjusted(1, 1, -1, -1);
        (void)w.write_brush();
        EXPECT_TRUE(state_of(a_brush) == saved);
        EXPECT_EQ(log.count(QStringLiteral("-Description=")), 0) << log.dump().toStdString();
        // A changed value rewrites the Description alone; the markings stay as they were.
        w.fader_stain_remover->set_value(2000, true);
        (void)w.write_brush();
        EXPECT_EQ(log.count(QStringLiteral("-Description=")), 1);
        brush_packet::brush_settings after;
        plane b2, e2;
        EXPECT_TRUE(brush_file::load(a_brush, size_of_photo(w), b2, e2, after).packet.found);
        EXPECT_EQ(after.stain_remover, 2000.0f);
        EXPECT_TRUE(same_pixels(b2, brush));
        (void)w.write_brush();
        EXPECT_EQ(log.count(QStringLiteral("-Description=")), 1) << "saved again unchanged";
        window.reset();
    }
}

// What the user typed into the Mask panel's number fields is what a restart (the settings store) and a brush file
// give back; the image update reads these fields. The dust and hole fields take every number up to 463 back as
// typed (see the mapping tests for the rest).
TEST_F(brush_window_test, typed_numbers_come_back_after_a_restart_and_from_the_brush_file) {
    struct row {
        std::vector<QString> typed;  // dust, hole, enlarge, blur, smoothness (kept by the settings store alone)
        QString photo;
    };
    // 5 and 2 came back one less (stored as 698 and 301), 1 shared 0's position, 100 is the enlarge field's end.
    std::vector<row> rows = {{{"5", "1", "100", "2", "4.3"}, {}}};
    const QString other = photo(QStringLiteral("other.png"));
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].photo = photo(QStringLiteral("typed%1.png").arg(k));
    const auto fields = [](MainWindow& w) {
        return std::vector<kv::lineedit*>{w.le_stain_remover, w.le_hole_remover, w.le_mask_enlarge, w.le_mask_blur,
                                          w.le_brush_smoothness};
    };
    const auto expect_typed = [&](MainWindow& w, const row& r, std::size_t count, const char* where) {
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(fields(w)[i]->text(), r.typed[i]) << where << ", field " << i;
    };
    // Each window checks the row typed in the one before it, then types the next row.
    for (std::size_t k = 0; k <= rows.size(); ++k) {
        test_window& w = open_test_window();
        ASSERT_TRUE(settle_window(w));
        if (k > 0) {
            const row& r = rows[k - 1];
            SCOPED_TRACE(r.typed[0].toStdString());
            // The restart restores the store and reopens the photo with its brush file.
            ASSERT_EQ(w.le_open_file_input->text(), QFileInfo(r.photo).absoluteFilePath());
            expect_typed(w, r, r.typed.size(), "after the restart");
            // Another photo with other values, then this one again: its brush file alone brings them back.
            w.load_photo(other, true, true, true, true);
            for (kv::fader* f : {w.fader_stain_remover, w.fader_hole_remover, w.fader_mask_enlarge})
                f->set_value(f->value() == 1500.0f ? 1600.0f : 1500.0f, true);
            w.fader_mask_blur->setValue(w.fader_mask_blur->value() == 500.0f ? 600 : 500);
            ASSERT_TRUE(settle_window(w));
            w.load_photo(r.photo, true, true, true, true);
            ASSERT_TRUE(settle_window(w));
            expect_typed(w, r, 4, "from the brush file");
            keying_settings c;
            w.read_controls(c);
            EXPECT_EQ(c.dust_remover, r.typed[0].toInt());
            EXPECT_EQ(c.mask_blur, r.typed[3].toInt());
        }
        if (k == rows.size()) break;
        const row& r = rows[k];
        w.load_photo(r.photo, true, true, true, true);
        ASSERT_TRUE(settle_window(w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        for (std::size_t i = 0; i < r.typed.size(); ++i) {
            kv::lineedit* field = fields(w)[i];
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, r.typed[i]);
            field->clearFocus();
        }
        ASSERT_TRUE(settle_window(w));
        expect_typed(w, r, r.typed.size(), "typed");
        (void)w.write_brush();
        window.reset();
    }
}

// A number typed into a shadow row and confirmed with Return is the one value everything holds: the picture, the
// field, the handle, the brush file written on leaving the photo, the photo shown again, the settings store and a
// restart. A number above the handle's end is taken as that end; the offset takes what its handle takes, from 0 on.
// An emptied field shows the handle's value again once the editing ends.
TEST_F(brush_window_test, typed_shadow_values_are_what_the_handle_the_brush_file_and_a_restart_keep) {
    struct shadow_row {
        const char* name;
        kv::fader* MainWindow::*fader;
        kv::lineedit* MainWindow::*field;
        int keying_settings::*used;
        float brush_packet::brush_settings::*filed;
        const char* key;
    };
    const shadow_row rows[] = {
        {"intensity", &MainWindow::fader_shadow_strength, &MainWindow::le_shadow_strength,
         &keying_settings::shadow_strength, &brush_packet::brush_settings::shadow_strength, "shadow_strength"},
        {"blur", &MainWindow::fader_shadow_blur, &MainWindow::le_shadow_blur, &keying_settings::shadow_blur,
         &brush_packet::brush_settings::shadow_blur, "shadow_blur"},
        {"offset", &MainWindow::fader_shadow_vertical_offset, &MainWindow::le_shadow_vertical_offset,
         &keying_settings::shadow_vertical_offset, &brush_packet::brush_settings::shadow_vertical_offset,
         "shadow_vertical_offset"},
    };
    struct typing {
        float handle;   // where a drag left the handle
        QString typed;  // then typed and confirmed
        int kept;       // what the row holds afterwards
    };
    // One photo per round, each typing over the three rows in their order.
    struct round {
        std::array<typing, 3> rows;
        QString photo;
    };
    std::vector<round> rounds = {
        {{{{257, "100", 100}, {150, "400", 400}, {50, "120", 120}}}, {}},
        // Beyond the handles' ends 300 and 900; an offset below 10, which its handle reaches too.
        {{{{100, "400", 300}, {400, "950", 900}, {120, "5", 5}}}, {}},
        // Numbers with more digits than the ends (300, 900, 200) have.
        {{{{100, "1000", 300}, {150, "2000", 900}, {50, "1000", 200}}}, {}},
    };
    for (std::size_t k = 0; k < rounds.size(); ++k) rounds[k].photo = photo(QStringLiteral("shadow%1.png").arg(k));
    const QString other = photo(QStringLiteral("other.png"));

    const auto expect_kept = [&](MainWindow& w, const round& r, const char* where) {
        for (std::size_t i = 0; i < 3; ++i) {
            const shadow_row& row = rows[i];
            const int kept = r.rows[i].kept;
            SCOPED_TRACE(std::string(where) + ", " + row.name);
            EXPECT_EQ((w.*row.field)->text(), QString::number(kept));
            EXPECT_EQ((w.*row.fader)->value(), float(kept));
            EXPECT_EQ(w.controls.*row.used, kept);  // what the last update drew with
            EXPECT_EQ(w.brush_settings_from_controls().*row.filed, float(kept));
        }
    };
    const auto expect_filed = [&](const round& r, const char* where) {
        brush_packet::brush_settings filed;
        ASSERT_TRUE(brush_packet::read_brush_description(description_of(file_names::brush_path(r.photo)), filed).found)
            << where;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(filed.*rows[i].filed, float(r.rows[i].kept)) << where << ", " << rows[i].name;
    };

    for (std::size_t k = 0; k <= rounds.size(); ++k) {
        if (k > 0) {
            const round& r = rounds[k - 1];
            // The window of the round before has closed: the store holds the handles' values.
            QSettings s = store();
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(s.value(QString::fromLatin1(rows[i].key)).toDouble(), double(r.rows[i].kept))
                    << "stored, " << rows[i].name;
            expect_filed(r, "written at the close");
        }
        test_window& w = open_test_window();
        ASSERT_TRUE(settle_window(w));
        if (k > 0) {
            const round& r = rounds[k - 1];
            ASSERT_EQ(w.le_open_file_input->text(), QFileInfo(r.photo).absoluteFilePath());
            expect_kept(w, r, "after the restart");
        }
        if (k == rounds.size()) {
            // An emptied field is ignored once the editing ends, by Return or by leaving the field: it shows the
            // handle's value again and the picture uses it. The brush file written on leaving holds that value, and
            // opening the photo again from its thumbnail brings it back into the field.
            const round& r = rounds[k - 1];
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            // A number of any length above a row's end is that end; the last round left the rows at their ends.
            for (const shadow_row& row : rows) {
                kv::lineedit* field = w.*row.field;
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("123456789012"));
                EXPECT_EQ(field->text(), QString::number((w.*row.fader)->maximum())) << row.name;
                field->clearFocus();
            }
            ASSERT_TRUE(settle_window(w));
            expect_kept(w, r, "a long number");
            for (const bool by_return : {true, false}) {
                for (const shadow_row& row : rows) {
                    SCOPED_TRACE(std::string(row.name) + (by_return ? ", Return" : ", left"));
                    kv::lineedit* field = w.*row.field;
                    field->setFocus();
                    field->selectAll();
                    QTest::keyClick(field, Qt::Key_Backspace);
                    ASSERT_TRUE(field->text().isEmpty());
                    if (by_return) QTest::keyClick(field, Qt::Key_Return);
                    field->clearFocus();
                }
                ASSERT_TRUE(settle_window(w));
                expect_kept(w, r, by_return ? "emptied, Return" : "emptied, left");
            }
            ASSERT_TRUE(click_thumbnail(w, r.photo));
            expect_kept(w, r, "emptied, then shown again");
            break;
        }
        const round& r = rounds[k];
        w.load_photo(r.photo, true, true, true, true);
        for (std::size_t i = 0; i < 3; ++i) (w.*rows[i].fader)->set_value(r.rows[i].handle, true);
        ASSERT_TRUE(settle_window(w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // Each key runs one update, by the field's own change: moving the handle runs none of its own.
        w.coalesce_after_ms = std::numeric_limits<int>::max();
        int updates = 0;
        w.update_listener = [&updates](const MainWindow::update_call&) { ++updates; };
        for (std::size_t i = 0; i < 3; ++i) {
            kv::lineedit* field = w.*rows[i].field;
            field->setFocus();
            field->selectAll();
            updates = 0;
            QTest::keyClicks(field, r.rows[i].typed);
            EXPECT_EQ(updates, r.rows[i].typed.size()) << rows[i].name;
            QTest::keyClick(field, Qt::Key_Return);
            field->clearFocus();
        }
        w.update_listener = nullptr;
        ASSERT_TRUE(settle_window(w));
        expect_kept(w, r, "typed");
        // Leaving the photo writes its brush file; the photo shown again takes the values back from it.
        ASSERT_TRUE(click_thumbnail(w, other));
        expect_filed(r, "written on leaving");
        ASSERT_TRUE(click_thumbnail(w, r.photo));
        expect_kept(w, r, "shown again");
        window.reset();
    }
}

// A number typed into the background's Blur field is the blur fader's value: Ctrl+A, the number and Return (or
// leaving the field by Tab) move the handle, the picture is blurred by it, the brush file written on leaving the
// photo holds it, and the photo shown again and a restart bring it back.
TEST_F(brush_window_test, a_number_typed_into_the_background_blur_is_what_the_handle_the_picture_and_a_restart_keep) {
    const QString background = folder.path() + QStringLiteral("/bands.png");
    {
        // Bands, so that a blur shows.
        QImage bands(320, 200, QImage::Format_RGB32);
        for (int y = 0; y < bands.height(); ++y)
            for (int x = 0; x < bands.width(); ++x)
                bands.setPixel(x, y, (x / 8) % 2 ? qRgb(200, 40, 40) : qRgb(40, 60, 200));
        ASSERT_TRUE(bands.save(background, "PNG"));
    }
    const QString blurred = photo(QStringLiteral("blurred.png"));
    const QString other = photo(QStringLiteral("other.png"));
    const auto picture = [](MainWindow& w) { return static_cast<const QImage&>(w.image_background_blurred).copy(); };
    const auto expect_blur = [](MainWindow& w, int blur, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(w.le_background_blur->text(), QString::number(blur));
        EXPECT_EQ(w.fader_background_blur->value(), float(blur));
        EXPECT_EQ(w.controls.background_blur, blur);  // what the last update drew with
        EXPECT_EQ(w.brush_settings_from_controls().background_blur, blur);
    };
    const auto type_into = [](MainWindow& w, const QString& keys, Qt::Key end) {
        kv::lineedit* field = w.le_background_blur;
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, keys);
        QTest::keyClick(field, end);
        ASSERT_TRUE(settle_window(w));
    };

    QImage at_25, at_60;
    {
        test_window& w = open_test_window();
        ASSERT_TRUE(settle_window(w));
        w.load_photo(other, true, true, true, true);
        w.load_photo(blurred, true, true, true, true);
        w.load_background(background, true, true);
        QTest::mouseClick(w.b_background_image, Qt::LeftButton);
        ASSERT_TRUE(settle_window(w));
        ASSERT_TRUE(w.le_background_blur->isVisible());
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // A new background starts unblurred.
        const QImage unblurred = picture(w);
        ASSERT_EQ(w.le_background_blur->text(), QStringLiteral("0"));
        ASSERT_EQ(w.fader_background_blur->value(), 0.0f);

        type_into(w, QStringLiteral("25"), Qt::Key_Tab);
        expect_blur(w, 25, "typed, left by Tab");
        at_25 = picture(w);
        EXPECT_NE(at_25, unblurred);
        type_into(w, QStringLiteral("60"), Qt::Key_Return);
        expect_blur(w, 60, "typed, Return");
        at_60 = picture(w);
        EXPECT_NE(at_60, at_25);

        // The picture is the one the fader gives when it is dragged there and released.
        w.fader_background_blur->set_value(25, true);
        emit w.fader_background_blur->sliderReleased();
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(picture(w), at_25);
        type_into(w, QStringLiteral("60"), Qt::Key_Return);
        EXPECT_EQ(picture(w), at_60);

        // Leaving the photo writes its brush file; shown again, the photo takes the blur back from it.
        ASSERT_TRUE(click_thumbnail(w, other));
        brush_packet::brush_settings filed;
        ASSERT_TRUE(brush_packet::read_brush_description(description_of(file_names::brush_path(blurred)), filed).found);
        EXPECT_EQ(filed.background_blur, 60);
        ASSERT_TRUE(click_thumbnail(w, blurred));
        expect_blur(w, 60, "shown again");
        EXPECT_EQ(picture(w), at_60);
        window.reset();
    }
    // A restart reopens the photo and its background with the blur typed.
    test_window& w = open_test_window();
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(w.le_open_file_input->text(), QFileInfo(blurred).absoluteFilePath());
    ASSERT_EQ(w.view->background_type, 3);
    expect_blur(w, 60, "after the restart");
    EXPECT_EQ(picture(w), at_60);
}

// A click that ends the editing of a number field (it takes the focus, or its button hides the field) acts as any
// click does, and the picture is drawn with the number the editing ended on; Return, Enter and Tab end an editing as
// before. Each row types into a field in the output or the composite view, with updates as long as a large photo's,
// then clicks with the click's release queued behind its press, as a real click arrives.
TEST_F(brush_window_test, a_click_that_ends_a_typed_number_acts_and_the_picture_takes_the_number) {
    const QString background = plain_background(folder.path() + QStringLiteral("/studio.png"));
    const QString first = photo(QStringLiteral("first.png"));
    const QString second = photo(QStringLiteral("second.png"));
    test_window& w = open_test_window();
    ASSERT_TRUE(settle_window(w));
    w.load_photo(second, true, true, true, true);
    w.load_photo(first, true, true, true, true);
    w.load_background(background, true, true);
    ASSERT_TRUE(settle_window(w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Every update is as long as a large photo's: the input queued meanwhile comes in after it.
    w.coalesce_after_ms = 0;

    enum ended_by { shadow_box, white_background, thumbnail, return_key, enter_key, tab_key };
    using reading = std::function<double(MainWindow&)>;
    const auto drawn = [](int keying_settings::*v, double unit) {
        return [v, unit](MainWindow& m) { return double(m.controls.*v) / unit; };
    };
    struct row {
        const char* name;
        std::function<QLineEdit*(MainWindow&)> field;
        const char* input;  // empty: the field emptied
        const char* shown;
        reading drawn_with;
        double number;
        ended_by end;
        bool composite = false;
    };
    const auto blur = [](MainWindow& m) -> QLineEdit* { return m.le_background_blur; };
    const auto intensity = [](MainWindow& m) -> QLineEdit* { return m.le_shadow_strength; };
    const reading blurred = drawn(&keying_settings::background_blur, 1);
    const reading strength = drawn(&keying_settings::shadow_strength, 1);
    const row rows[] = {
        {"Blur, then the shadow box", blur, "40", "40", blurred, 40, shadow_box},
        {"Blur, then the shadow box in the composite view", blur, "30", "30", blurred, 30, shadow_box, true},
        {"Blur, then the white background", blur, "60", "60", blurred, 60, white_background},
        {"Blur, then the white background in the composite view", blur, "20", "20", blurred, 20, white_background,
         true},
        {"Blur, then the other photo's thumbnail", blur, "25", "25", blurred, 25, thumbnail},
        {"Intensity emptied, then the shadow box", intensity, "", "100", strength, 100, shadow_box},
        {"Dust remover, then the shadow box", [](MainWindow& m) -> QLineEdit* { return m.le_stain_remover; }, "7", "7",
         drawn(&keying_settings::dust_remover, 1), 7, shadow_box},
        {"Recover Colors, then the shadow box", [](MainWindow& m) -> QLineEdit* { return m.dial_chroma_factor_text; },
         "3", "3.00", drawn(&keying_settings::chroma_factor, 1000), 3, shadow_box},
        {"Blur, Return", blur, "45", "45", blurred, 45, return_key},
        {"Blur, Enter", blur, "50", "50", blurred, 50, enter_key},
        {"Blur, Tab", blur, "35", "35", blurred, 35, tab_key},
        {"Intensity, Return", intensity, "150", "150", strength, 150, return_key},
        {"Intensity emptied, Tab", intensity, "", "150", strength, 150, tab_key},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts on the first photo over the background image with the shadow on, in its view.
        if (w.image_input_path != first) {
            ASSERT_TRUE(click_thumbnail(w, first));
        }
        if (w.view->background_type != 3) QTest::mouseClick(w.b_background_image, Qt::LeftButton);
        if (!w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
        (r.composite ? w.b_mode_composite : w.b_mode_output)->click();
        ASSERT_TRUE(settle_window(w));
        ASSERT_EQ(w.view_mode, r.composite ? 3 : 4);
        ASSERT_EQ(w.view->background_type, 3);

        QLineEdit* field = r.field(w);
        ASSERT_TRUE(replace_field_text(field, QString::fromLatin1(r.input), false));
        switch (r.end) {
            case shadow_box:
                // On its box: the check box's text ends well before its cell does.
                ASSERT_TRUE(
                    click_with_release_queued(w.cb_artificial_shadow, QPoint(6, w.cb_artificial_shadow->height() / 2)));
                break;
            case white_background:
                ASSERT_TRUE(click_with_release_queued(w.b_background_white));
                break;
            case thumbnail:
                for (widget_thumbnail* t : buttons(w)) {
                    if (t->photo_path == second) {
                        ASSERT_TRUE(click_with_release_queued(t));
                        break;
                    }
                }
                break;
            case return_key:
            case enter_key:
            case tab_key:
                QTest::keyClick(field, r.end == return_key  ? Qt::Key_Return
                                       : r.end == enter_key ? Qt::Key_Enter
                                                            : Qt::Key_Tab);
                break;
        }
        ASSERT_TRUE(settle_window(w));
        // Return and Enter end the editing in the field.
        EXPECT_EQ(QApplication::focusWidget() == field, r.end == return_key || r.end == enter_key);
        EXPECT_EQ(field->text(), QString::fromLatin1(r.shown));
        // The click acted: the box toggled, the background is white, the other photo is open.
        EXPECT_EQ(w.cb_artificial_shadow->isChecked(), r.end != shadow_box);
        EXPECT_EQ(w.controls.artificial_shadow, r.end != shadow_box);
        EXPECT_EQ(w.view->background_type, r.end == white_background ? 1 : 3);
        if (r.end == thumbnail) {
            EXPECT_EQ(w.image_input_path, second);
            // The photo left took the number into its brush file.
            brush_packet::brush_settings filed;
            if (brush_packet::read_brush_description(description_of(file_names::brush_path(first)), filed).found) {
                EXPECT_EQ(filed.background_blur, int(r.number));
            } else {
                ADD_FAILURE() << "no brush file for the photo left";
            }
            continue;
        }
        EXPECT_EQ(w.image_input_path, first);
        // The picture is drawn with the number, and the brush file would keep it.
        EXPECT_FLOAT_EQ(float(r.drawn_with(w)), float(r.number));
        EXPECT_EQ(float(w.controls.background_blur), w.fader_background_blur->value());
        EXPECT_EQ(float(w.brush_settings_from_controls().background_blur), w.fader_background_blur->value());
    }
}

// A brush file written with an image background holds that background's path, so reopening the photo after Reset
// brings its background back. Output names take their suffix from the Background panel's line, none when it is
// empty, and removal looks for the names made the same way.
TEST_F(brush_window_test, brush_files_keep_the_image_background_and_names_follow_its_line) {
    const QString a = photo(QStringLiteral("a.png"));
    const QString b = photo(QStringLiteral("b.png"));
    const QString background = write_background(folder.path() + QStringLiteral("/studio.png"));
    const QString out = folder.path() + QStringLiteral("/out");
    const auto results = [&] { return QDir(out).entryList(QDir::Files, QDir::Name); };
    test_window& w = open_test_window();
    w.load_photo(a, true, true, true, true);
    w.load_background(background, true, true);
    w.view->background_type = 3;
    w.settings_changed = true;
    ASSERT_TRUE(w.photo_next(true, true, true, true));
    EXPECT_EQ(w.image_input_path, b);
    brush_packet::brush_settings stored;
    ASSERT_TRUE(brush_packet::read_brush_description(description_of(file_names::brush_path(a)), stored).found);
    EXPECT_EQ(stored.background_type, 3);
    EXPECT_EQ(stored.background_path, background);

    // Reset empties the line while the last background stays in the settings.
    prompts.button(QMessageBox::No);
    user_click(w.b_reset);
    EXPECT_TRUE(w.le_background->text().isEmpty());
    w.load_photo(b, true, true, true, true);
    w.view->background_type = 3;
    w.path_save = out + QLatin1Char('/');
    w.update_output_file_name();
    QString name;
    save_result(w, name);
    EXPECT_EQ(results(), QStringList{QStringLiteral("b_ov.png")});

    w.load_photo(a, true, true, true, true);
    EXPECT_EQ(w.view->background_type, 3);
    EXPECT_EQ(w.le_background->text(), background);
    ASSERT_EQ(w.image_background.width(), 400);
    name.clear();
    ASSERT_TRUE(save_result(w, name));
    EXPECT_EQ(results(), (QStringList{QStringLiteral("a_ov_studio.png"), QStringLiteral("b_ov.png")}));
    EXPECT_EQ(QImage(out + QStringLiteral("/a_ov_studio.png")).size(), QSize(400, 300));

    prompts.button(QMessageBox::Yes);
    w.slot_remove_single();
    EXPECT_EQ(results(), QStringList{QStringLiteral("b_ov.png")});
    EXPECT_FALSE(QFileInfo::exists(a));
}

// Where a photo's markings come from, one row each; every load resets the stain mask to neutral at the photo's size.
TEST_F(brush_window_test, markings_sources_and_the_stain_reset) {
    const QString own_photo = photo(QStringLiteral("own.png"));
    const QString bare = photo(QStringLiteral("bare.png"));
    const QString other_size = photo(QStringLiteral("other.png"), 160, 120);
    // A brush file for own.png and a 160 x 120 one elsewhere to serve as remote or fallback file.
    const plane own_marks = ramp(QSize(320, 240), 7);
    {
        brush_file::save_request q;
        q.path = file_names::brush_path(own_photo);
        q.brush = &own_marks;
        ASSERT_TRUE(brush_file::save(q).image_written);
    }
    QDir(folder.path()).mkdir(QStringLiteral("elsewhere"));
    const QString spare = folder.path() + QStringLiteral("/elsewhere/spare.brush");
    {
        plane marks = brush_file::neutral_plane(QSize(160, 120));
        std::fill_n(bytes(marks), 160 * 120, 40);
        brush_file::save_request q;
        q.path = spare;
        q.brush = &marks;
        ASSERT_TRUE(brush_file::save(q).image_written);
    }

    const struct {
        const char* name;
        QString photo;
        bool keep;
        bool remote;
        bool fallback;
        QString expect_path;  // brush_path after the load
        int expect_corner;    // the markings' first value
    } rows[] = {
        {"own file", own_photo, true, true, true, file_names::brush_path(own_photo), 0},
        {"keep", bare, true, true, true, file_names::brush_path(bare), 11},
        {"remote", bare, false, true, true, spare, 40},
        {"fallback", bare, false, false, true, spare, 40},
        {"neutral", bare, false, false, false, file_names::brush_path(bare), 127},
    };
    for (const auto& r : rows) {
        test_window& w = open_test_window();
        w.load_photo(other_size, true, true, false, true);
        // Current markings of another size, and a stain mask that is not neutral.
        w.image_brush = brush_file::neutral_plane(QSize(160, 120));
        std::fill_n(bytes(w.image_brush), 160 * 120, 11);
        w.image_stain_mask = ramp(QSize(160, 120), 9);
        w.polygons = {{{0.1f, 0.1f}, true}};
        w.settings.setValue(settings_keys::settings_keep_brush, r.keep);
        w.settings.setValue(settings_keys::settings_fallback_brush, r.fallback ? spare : QString());
        w.remote_brush_file = r.remote ? spare : QString();
        w.load_photo(r.photo, true, true, true, true);
        const QSize size(320, 240);
        EXPECT_EQ(w.image_brush.size(), size) << r.name;
        EXPECT_EQ(bytes(w.image_brush)[0], r.expect_corner) << r.name;
        EXPECT_EQ(w.brush_path, r.expect_path) << r.name;
        EXPECT_TRUE(all_of(w.image_stain_mask, 127, size)) << r.name;
        EXPECT_EQ(w.polygons.empty(), std::string(r.name) != "keep") << r.name;
        w.settings.remove(settings_keys::settings_keep_brush);
        w.settings.remove(settings_keys::settings_fallback_brush);
        window.reset();
        QFile::remove(file_names::brush_path(bare));  // closing the window wrote it
    }
}

// Damaged or crafted brush files: the photo opens with what could be read, keeps working, the log names the file,
// and leaving the untouched photo leaves the file as it was.
TEST_F(brush_window_test, hostile_brush_files_leave_the_photo_usable) {
    const QSize size(320, 240);
    auto grey_png = [&](const QString& file, QSize s) {
        QImage image(s, QImage::Format_Grayscale8);
        image.fill(90);
        EXPECT_TRUE(image.save(file, "PNG"));
    };
    auto tagged = [&](const QString& file, const std::string& description, QSize s = QSize(320, 240)) {
        grey_png(file, s);
        EXPECT_TRUE(
            kv::exiftool::write_tags(file, {{QStringLiteral("Description"), QString::fromStdString(description)}}));
    };
    brush_packet::brush_settings every;
    every.polygons = {{true, {{0.25, 0.5}}}};
    const std::string good = brush_packet::brush_description(every);
    auto with_strings = [&](std::vector<std::string> strings) {
        kv::packet p = brush_packet::make_packet(every);
        p.strings = std::move(strings);
        return kv::to_hex(p.serialize(false));
    };
    const std::string nan_points =
        with_strings({"", "", "",
                      brush_packet::polygons_to_json(std::vector<brush_packet::polygon>{
                          {true, {{std::nan(""), 0.5}, {0.5, 0.5}}}, {false, {{1e30, 0.0}}}}),
                      "end"});
    QImage big(300, 200, QImage::Format_ARGB32);
    big.fill(Qt::red);
    QByteArray big_png;
    {
        QBuffer buffer(&big_png);
        buffer.open(QIODevice::WriteOnly);
        big.save(&buffer, "PNG");
    }

    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        const char* cause;
    } cases[] = {
        {"truncated PNG",
         [&](const QString& f) {
             tagged(f, good);
             QFile file(f);
             file.open(QIODevice::ReadWrite);
             file.resize(file.size() * 2 / 3);
         },
         "neutral markings"},
        {"zero bytes",
         [](const QString& f) {
             QFile file(f);
             file.open(QIODevice::WriteOnly);
         },
         "not a PNG"},
        {"wrong size", [&](const QString& f) { tagged(f, good, QSize(321, 240)); }, "321 x 240"},
        {"odd-length Description", [&](const QString& f) { tagged(f, "0142A" + good.substr(4)); }, "no packet end"},
        {"non-hex text", [&](const QString& f) { tagged(f, "0142XY0C03000000656E64"); }, "not hexadecimal"},
        {"huge counts", [&](const QString& f) { tagged(f, "014215FF0CFFFFFFFF656E64"); }, "damaged"},
        {"missing end", [&](const QString& f) { tagged(f, good.substr(0, good.size() - 6)); }, "no packet end"},
        {"NaN and 1e30 points", [&](const QString& f) { tagged(f, nan_points); }, "polygon"},
        {"values out of range",
         [&](const QString& f) {
             brush_packet::brush_settings absurd = every;
             absurd.scale = 0.0f;
             absurd.background_type = 9;
             absurd.chromakey_color = 0;
             absurd.recover_colors = 2000000000;
             tagged(f, brush_packet::brush_description(absurd));
         },
         "scale, background type, key colour, dial out of range"},
        {"oversized preview",
         [&](const QString& f) {
             tagged(f, with_strings({"", "", big_png.toStdString(), "[]", "end"}));
         },
         "larger than"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString p = photo(QStringLiteral("hostile%1.png").arg(n++));
        const QString brush = file_names::brush_path(p);
        c.make(brush);
        const file_state before = state_of(brush);

        kv_test::log_capture log;
        test_window& w = open_test_window();
        w.load_photo(p, true, true, true, true);
        EXPECT_EQ(w.le_open_file_input->text(), p) << c.name;
        EXPECT_EQ(w.image_brush.size(), size) << c.name;
        EXPECT_GT(w.foreground_placement->scale, 0.0f) << c.name;
        EXPECT_LE(w.view->background_type, 3) << c.name;
        EXPECT_TRUE(w.chromakey_color >= 1 && w.chromakey_color <= 3) << c.name;
        for (const auto& poly : w.polygons)
            for (float v : poly.points) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 1000) << c.name;
        w.update_images();
        EXPECT_EQ(QSize(w.image_output.width(), w.image_output.height()), size) << c.name << ": the photo stays usable";
        const QStringList named = log.lines().filter(QStringLiteral("brush file \"%1\"").arg(brush));
        EXPECT_FALSE(named.isEmpty()) << c.name;
        EXPECT_TRUE(named.join('\n').contains(QString::fromLatin1(c.cause)))
            << c.name << ": " << named.join('\n').toStdString();
        (void)w.write_brush();
        EXPECT_TRUE(state_of(brush) == before) << c.name << ": the file must stay as it was";
        window.reset();
    }
}

// The strip: the folder's photos in name order (dot files only while one is current, brush and other files never),
// buffered names in bold, the preview box of wide and tall photos, the current photo outlined.
TEST_F(brush_window_test, the_strip_lists_and_paints_the_folder) {
    for (const char* name : {"b.png", "a.jpg", "A2.png", ".hidden.png"}) photo(QString::fromLatin1(name));
    QFile notes(folder.path() + QStringLiteral("/notes.txt"));
    notes.open(QIODevice::WriteOnly);
    notes.write("x");
    notes.close();
    const QString dir = folder.path() + QLatin1Char('/');
    {
        const plane marks = brush_file::neutral_plane(QSize(320, 240));
        brush_file::save_request q;
        q.path = dir + QStringLiteral("b.brush");
        q.brush = &marks;
        ASSERT_TRUE(brush_file::save(q).image_written);
    }

    test_window& w = open_test_window();
    w.buffered = {dir + QStringLiteral("A2.png")};
    w.load_photo(dir + QStringLiteral("b.png"), true, true, true, true);
    std::vector<QString> listed;
    for (widget_thumbnail* t : buttons(w)) listed.push_back(t->photo_path);
    EXPECT_EQ(listed, (std::vector<QString>{dir + "A2.png", dir + "a.jpg", dir + "b.png"}));
    for (widget_thumbnail* t : buttons(w)) {
        EXPECT_EQ(t->label->font().weight() == 75, t->photo_path.endsWith("A2.png")) << t->photo_path.toStdString();
        EXPECT_EQ(t->size(), QSize(85, 76));
        EXPECT_EQ(t->toolTip(), QStringLiteral("Load this photo and mask combination."));
    }

    // A step keeps the buttons of the photos still listed and adds or drops only the difference, bold following
    // the buffer.
    const std::vector<widget_thumbnail*> before = buttons(w);
    w.buffered = {dir + QStringLiteral("b.png")};
    w.load_photo(dir + QStringLiteral(".hidden.png"), true, true, true, true);
    listed.clear();
    for (widget_thumbnail* t : buttons(w)) listed.push_back(t->photo_path);
    EXPECT_EQ(listed, (std::vector<QString>{dir + ".hidden.png", dir + "A2.png", dir + "a.jpg", dir + "b.png"}));
    std::vector<widget_thumbnail*> after = buttons(w);
    EXPECT_EQ(std::vector<widget_thumbnail*>(after.begin() + 1, after.end()), before);
    for (widget_thumbnail* t : after)
        EXPECT_EQ(t->label->font().weight() == 75, t->photo_path.endsWith("/b.png")) << t->photo_path.toStdString();
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("a.jpg")));
    photo(QStringLiteral("a2.png"));
    w.load_photo(dir + QStringLiteral(".hidden.png"), true, true, true, true);
    listed.clear();
    for (widget_thumbnail* t : buttons(w)) listed.push_back(t->photo_path);
    EXPECT_EQ(listed, (std::vector<QString>{dir + ".hidden.png", dir + "A2.png", dir + "a2.png", dir + "b.png"}));
    EXPECT_EQ(buttons(w)[3], after[3]);  // b.png's button stays

    // Preview boxes: a 3:1 photo gives 75 x 25 at (5, 35), a 2:3 photo 33 x 50 at (26, 23).
    const QSize button(85, 76);
    EXPECT_EQ(widget_thumbnail::preview_box(keying_pipeline::thumbnail_size(QSize(6000, 2000)), button),
              QRect(5, 35, 75, 25));
    EXPECT_EQ(widget_thumbnail::preview_box(keying_pipeline::thumbnail_size(QSize(2000, 3000)), button),
              QRect(26, 23, 33, 50));
    EXPECT_TRUE(widget_thumbnail::preview_box(QSize(0, 5), button).isEmpty());

    // Painted: a red preview over a white background inside its box, nothing of it outside; the current photo's
    // button outlined.
    w.view->background_type = 1;
    const struct {
        QString name;
        QSize preview;
        QRect box;
    } painted[] = {{dir + "A2.png", QSize(75, 25), QRect(5, 35, 75, 25)},
                   {dir + "a.jpg", QSize(33, 50), QRect(26, 23, 33, 50)}};
    for (const auto& p : painted) {
        QImage red(p.preview, QImage::Format_ARGB32);
        red.fill(Qt::red);
        w.thumbnail_images[brush_file::thumbnail_key(p.name)] = red;
        for (widget_thumbnail* t : buttons(w)) {
            if (t->photo_path != p.name) continue;
            const QImage shot = t->grab().toImage();
            EXPECT_EQ(QColor(shot.pixel(p.box.center())), QColor(Qt::red)) << p.name.toStdString();
            EXPECT_EQ(QColor(shot.pixel(p.box.topLeft())), QColor(Qt::red)) << p.name.toStdString();
            EXPECT_EQ(QColor(shot.pixel(p.box.bottomRight())), QColor(Qt::red)) << p.name.toStdString();
            EXPECT_NE(QColor(shot.pixel(p.box.left() - 1, p.box.center().y())), QColor(Qt::red));
            EXPECT_NE(QColor(shot.pixel(p.box.center().x(), p.box.bottom() + 1)), QColor(Qt::red));
        }
    }
    for (widget_thumbnail* t : buttons(w)) {
        const QImage shot = t->grab().toImage();
        const bool outlined = QColor(shot.pixel(0, 40)) == QColor(198, 213, 210);
        EXPECT_EQ(outlined, t->photo_path == w.le_open_file_input->text()) << t->photo_path.toStdString();
    }
}

// The previews of a folder's brush files are read when the folder is first entered, not again for each photo.
TEST_F(brush_window_test, a_folders_brush_files_are_read_once) {
    const QString a = photo(QStringLiteral("a.png"));
    const QString b = photo(QStringLiteral("b.png"));
    const QString c = photo(QStringLiteral("c.png"));
    {
        test_window& w = open_test_window();
        w.load_photo(c, true, true, true, true);
        w.brush_changed = true;
        (void)w.write_brush();  // c.brush with a preview
        window.reset();
    }
    const QString c_brush = file_names::brush_path(c);
    ASSERT_TRUE(QFileInfo::exists(c_brush));
    {
        // A fresh run that reopens nothing.
        QSettings s = store();
        s.clear();
        s.sync();
    }

    test_window& w = open_test_window();
    kv_test::log_capture first;
    w.load_photo(a, true, true, true, true);
    EXPECT_GE(first.count(c_brush), 1);
    ASSERT_TRUE(w.thumbnail_images.count(brush_file::thumbnail_key(c)));
    EXPECT_FALSE(w.thumbnail_images[brush_file::thumbnail_key(c)].isNull());

    kv_test::log_capture second;
    w.load_photo(b, true, true, true, true);
    EXPECT_EQ(second.count(c_brush), 0) << second.dump().toStdString();
}

// Older, shorter packets: the window takes what each holds and leaves the rest of its controls as they were.
TEST_F(brush_window_test, shorter_packets_apply_only_what_they_hold) {
    brush_packet::brush_settings stored;
    stored.shrink_mask = true;
    stored.background_type = 2;
    stored.offset_x = 33;
    stored.recover_colors = 4000;
    stored.stain_remover = 1200;
    stored.hole_remover = 900;
    stored.mask_blur = 400;
    stored.artificial_shadow = true;
    stored.background_blur = 12;
    stored.shadow_blur = 300;
    stored.shadow_strength = 200;
    stored.shadow_vertical_offset = 20;
    stored.polygons = {{true, {{0.5, 0.5}, {0.6, 0.5}, {0.6, 0.6}}}};
    const kv::packet full = brush_packet::make_packet(stored);
    const struct {
        const char* name;
        std::size_t uint8s, int32s, floats, strings;
        bool shrink_mask, background, offset, dial, hole, blur, polygons, shadow;
    } rows[] = {
        {"full", 7, 13, 11, 5, true, true, true, true, true, true, true, true},
        {"8 whole numbers", 7, 8, 11, 5, true, true, false, false, true, true, true, true},
        {"9 whole numbers", 7, 9, 11, 5, true, true, true, false, true, true, true, true},
        {"6 reals", 7, 13, 6, 5, true, true, true, true, true, false, true, true},
        {"one switch", 1, 13, 11, 5, true, false, true, true, true, true, true, false},
        {"4 strings", 7, 13, 11, 4, true, true, true, true, true, true, false, true},
    };
    int n = 0;
    for (const auto& r : rows) {
        const QString p = photo(QStringLiteral("short%1.png").arg(n++));
        kv::packet packet = full;
        packet.uint8s.resize(r.uint8s);
        packet.int32s.resize(r.int32s);
        packet.floats.resize(r.floats);
        packet.strings.resize(r.strings - 1);
        packet.strings.push_back("end");
        {
            const plane marks = brush_file::neutral_plane(QSize(320, 240));
            brush_file::save_request q;
            q.path = file_names::brush_path(p);
            q.brush = &marks;
            q.description = kv::to_hex(packet.serialize(false));
            ASSERT_TRUE(brush_file::save(q).description_written) << r.name;
        }
        {
            // Each row starts from a window that reopened nothing.
            QSettings s = store();
            s.clear();
            s.sync();
        }
        test_window& w = open_test_window();
        w.view->background_type = 1;
        w.fader_hole_remover->set_value(100, false);
        w.fader_mask_blur->set_value(50, false);
        w.cb_artificial_shadow->setChecked(false);
        w.fader_shadow_blur->set_value(150, false);
        w.fader_background_blur->set_value(5, false);
        w.load_photo(p, true, true, true, true);
        EXPECT_EQ(w.cb_shrink_mask->isChecked(), r.shrink_mask) << r.name;
        EXPECT_EQ(w.view->background_type, r.background ? 2 : 1) << r.name;
        EXPECT_EQ(w.foreground_placement->offset_x, r.offset ? 33 : 0) << r.name;
        EXPECT_EQ(w.dial_chroma_factor->QAbstractSlider::value(), r.dial ? 4000 : 0) << r.name;
        EXPECT_EQ(w.fader_stain_remover->value(), 1200.0f) << r.name;
        EXPECT_EQ(w.fader_hole_remover->value(), r.hole ? 900.0f : 100.0f) << r.name;
        EXPECT_EQ(w.fader_mask_blur->value(), r.blur ? 400.0f : 50.0f) << r.name;
        EXPECT_EQ(w.polygons.size(), r.polygons ? 1u : 0u) << r.name;
        // The shadow check box is switch 6, the background blur whole number 9, the shadow faders reals 9 to 11.
        EXPECT_EQ(w.cb_artificial_shadow->isChecked(), r.shadow) << r.name;
        EXPECT_EQ(w.fader_background_blur->value(), r.int32s >= 9 ? 12.0f : 5.0f) << r.name;
        EXPECT_EQ(w.fader_shadow_blur->value(), r.floats >= 9 ? 300.0f : 150.0f) << r.name;
        EXPECT_EQ(w.fader_shadow_vertical_offset->value(), r.floats >= 11 ? 20.0f : 50.0f) << r.name;
        EXPECT_FALSE(w.settings_changed) << r.name;
        // Suppressed, leaving writes nothing even after an edit.
        w.suppress_brush_save = true;
        w.brush_changed = true;
        const file_state before = state_of(file_names::brush_path(p));
        window.reset();
        EXPECT_TRUE(state_of(file_names::brush_path(p)) == before) << r.name;
    }
}

// A brush file that brings another background type shows it in the panels as the type's own button would: the
// button checked, the image background's placement controls and blur row and "Keep original size" (no
// subject-relative Output Size controls), or for a plain type the reverse; with the one update of the load.
TEST_F(brush_window_test, the_panels_follow_the_background_type_a_brush_file_brings) {
    const QString background = plain_background(folder.path() + QStringLiteral("/background.png"));
    ASSERT_FALSE(background.isEmpty());
    const QString over_image = photo(QStringLiteral("over_image.png"));
    const QString over_black = photo(QStringLiteral("over_black.png"));
    ASSERT_TRUE(brush_with_background(over_image, 3, background));
    ASSERT_TRUE(brush_with_background(over_black, 2, background));

    test_window& w = open_test_window();
    ASSERT_TRUE(settle_until([&] { return w.view_restored; }));
    // White, then Reset: the type goes back to transparent, the image button away. A photo without a brush file
    // is shown first.
    w.b_background_white->click();
    user_click(w.b_reset);
    w.load_photo(photo(QStringLiteral("first.png")), true, true, true, true);
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    const auto shown = [](const std::vector<QWidget*>& ws, bool expected) {
        return std::all_of(ws.begin(), ws.end(), [expected](QWidget* x) { return x && x->isVisible() == expected; });
    };
    const struct {
        const char* name;
        const QString& photo;
        int type;
        kv::button_dark* MainWindow::*button;
    } rows[] = {{"image", over_image, 3, &MainWindow::b_background_image},
                {"black", over_black, 2, &MainWindow::b_background_black}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // From the output view, where a change of the Output Size radios asks for an update of its own.
        w.b_mode_output->click();
        ASSERT_EQ(w.view_mode, 4);
        int updates = 0;
        w.update_listener = [&w, &updates](const MainWindow::update_call&) { updates += !w.updates_suspended; };
        w.load_photo(r.photo, true, true, true, true);
        w.update_listener = nullptr;
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(w.view->background_type, r.type);
        const bool image = r.type == 3;
        EXPECT_TRUE((w.*r.button)->isChecked());
        EXPECT_EQ(w.background_group->checkedButton(), w.*r.button);
        EXPECT_EQ(w.b_background_image->isVisible(), true);
        EXPECT_TRUE(shown(w.foreground_placement_controls(), image));
        EXPECT_TRUE(shown(w.image_background_widgets, image));
        ASSERT_FALSE(w.plain_background_widgets.empty());
        EXPECT_TRUE(shown(w.plain_background_widgets, !image));
        if (image) {
            EXPECT_TRUE(w.rb_output_keep_size->isChecked());
        }
        EXPECT_FALSE(w.settings_changed);
        // The loaded photo shows in the composite view on the next turn.
        ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    }
}

// What f printed: the brush load's timer names the way the markings came, from the buffer or from the drive.
std::string printed_while(const std::function<void()>& f) {
    std::ostringstream out;
    std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
    f();
    std::cout.rdbuf(previous);
    return out.str();
}

// Leaving a photo keeps its markings in the last-images buffer; coming back takes them from there, not from the file,
// and leaves the window as a read of the file leaves it: both planes, the settings, the loaded file's record. Edited
// markings are kept as they were written. A file changed on the drive since (in time, or in size under its old
// time), or a buffer switched off, is read from the drive.
TEST_F(brush_window_test, a_photo_returned_to_takes_its_markings_from_the_buffer_as_from_the_drive) {
    const QSize size(320, 240);
    const QString a = photo(QStringLiteral("a.png"));
    const QString b = photo(QStringLiteral("b.png"));
    const QString a_brush = file_names::brush_path(a);
    brush_packet::brush_settings stored;
    stored.background_type = 1;
    stored.stain_remover = 2.5f;
    stored.mask_blur = 4.75f;
    stored.shrink_rect = QRectF(10, 20, 200, 150);
    stored.preview_png = brush_test::preview_png();
    stored.polygons = {{true, {{0.25, 0.5}, {0.75, 0.5}, {0.5, 0.125}}}};
    const auto write_a = [&](const plane& brush, const plane& extra) {
        brush_file::save_request q;
        q.path = a_brush;
        q.brush = &brush;
        q.extra = &extra;
        q.brush_changed = true;
        q.description = kv::to_hex(brush_packet::make_packet(stored).serialize(false));
        return brush_file::save(q).description_written;
    };
    const plane first_brush = ramp(size, 3), first_extra = ramp(size, 5);
    ASSERT_TRUE(write_a(first_brush, first_extra));

    test_window& w = open_test_window();
    w.load_photo(a, true, true, true, true);
    const std::int64_t on = 64 << 20;
    struct state {
        plane brush, extra;
        std::string values, description, preview;
        QString path, loaded_path;
        QDateTime modified;
        bool damaged, brush_changed, settings_changed, neutral_stains;
    };
    const auto state_now = [&] {
        return state{w.image_brush,
                     w.image_brush_extra,
                     brush_packet::make_packet(w.brush_settings_from_controls()).serialize(false),
                     w.loaded_brush_description,
                     w.brush_values.preview_png,
                     w.brush_path,
                     w.loaded_brush_path,
                     w.brush_last_modified,
                     w.loaded_brush_damaged,
                     w.brush_changed,
                     w.settings_changed,
                     all_of(w.image_stain_mask, 127, size)};
    };
    const auto expect_same = [](const state& x, const state& y) {
        EXPECT_TRUE(same_pixels(x.brush, y.brush));
        EXPECT_TRUE(same_pixels(x.extra, y.extra));
        EXPECT_EQ(x.values, y.values);
        EXPECT_EQ(x.description, y.description);
        EXPECT_EQ(x.preview, y.preview);
        EXPECT_EQ(x.path, y.path);
        EXPECT_EQ(x.loaded_path, y.loaded_path);
        EXPECT_EQ(x.modified, y.modified);
        EXPECT_EQ(x.damaged, y.damaged);
        EXPECT_EQ(x.brush_changed, y.brush_changed);
        EXPECT_EQ(x.settings_changed, y.settings_changed);
        EXPECT_EQ(x.neutral_stains, y.neutral_stains);
    };
    // To b and back to a by their thumbnails, as a user goes; what happened in between runs before the return.
    const auto route_back = [&](const std::function<void()>& meanwhile) {
        w.thumbnail_clicked(b);
        EXPECT_EQ(w.le_open_file_input->text(), b);
        meanwhile();
        const std::string printed = printed_while([&] { w.thumbnail_clicked(a); });
        EXPECT_EQ(w.le_open_file_input->text(), a);
        const bool buffered = printed.find(" from buffered images " + kv::printable_path(a_brush)) != std::string::npos;
        const bool drive = printed.find(" from drive " + kv::printable_path(a_brush)) != std::string::npos;
        EXPECT_NE(buffered, drive) << printed;
        return buffered ? std::string("buffer") : std::string("drive");
    };
    const auto nothing = [] {};

    // Off, the buffer keeps nothing: a is read again.
    w.images_buffer.limit = 0;
    EXPECT_EQ(route_back(nothing), "drive");
    const state from_drive = state_now();
    EXPECT_TRUE(same_pixels(from_drive.brush, first_brush));
    EXPECT_TRUE(same_pixels(from_drive.extra, first_extra));
    EXPECT_FALSE(from_drive.damaged);
    // On, the markings read last are kept when a is left, and taken on the way back.
    w.images_buffer.limit = on;
    EXPECT_EQ(route_back(nothing), "drive");
    EXPECT_EQ(route_back(nothing), "buffer");
    expect_same(state_now(), from_drive);

    // Markings edited after a return from the buffer are written with the file's second plane, kept as written and
    // taken back as a read of the new file gives them; a second plane of one value reads back as 0.
    const struct {
        const char* name;
        plane brush, extra, extra_read;
    } edits[] = {{"two planes", ramp(size, 7), first_extra, first_extra},
                 {"one plane", ramp(size, 9), filled(size, 127), filled(size, 0)}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        w.image_brush = e.brush;
        w.image_brush_extra = e.extra;
        w.brush_changed = true;
        EXPECT_EQ(route_back(nothing), "buffer");
        const state buffered = state_now();
        EXPECT_TRUE(same_pixels(buffered.brush, e.brush));
        EXPECT_TRUE(same_pixels(buffered.extra, e.extra_read));
        w.images_buffer.limit = 0;
        EXPECT_EQ(route_back(nothing), "drive");
        expect_same(buffered, state_now());
        // Switched on again, the entry kept meanwhile still counts: the file is as it was written.
        w.images_buffer.limit = on;
        EXPECT_EQ(route_back(nothing), "buffer");
    }

    // Changed on the drive while b is shown: touched (a new time, the same bytes), rewritten, or rewritten to
    // another size and set back to its old time.
    const plane other_brush = ramp(size, 11), other_extra = ramp(size, 13);
    const auto set_time = [&](const QDateTime& time) {
        QFile f(a_brush);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    const struct {
        const char* name;
        bool rewrite, keep_time;
    } changes[] = {{"touched", false, false}, {"rewritten", true, false}, {"rewritten under its old time", true, true}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(route_back(nothing), "buffer");
        const plane before_brush = w.image_brush;
        const std::string route = route_back([&] {
            const QFileInfo before(a_brush);
            const QDateTime time = before.lastModified();
            const qint64 bytes_before = before.size();
            if (c.rewrite) {
                ASSERT_TRUE(write_a(other_brush, c.keep_time ? other_extra : filled(size, 127)));
            }
            set_time(c.keep_time ? time : time.addSecs(5));
            ASSERT_EQ(QFileInfo(a_brush).lastModified() == time, c.keep_time);
            ASSERT_EQ(QFileInfo(a_brush).size() == bytes_before, !c.rewrite);
        });
        EXPECT_EQ(route, "drive");
        EXPECT_TRUE(same_pixels(w.image_brush, c.rewrite ? other_brush : before_brush));
        // Rewritten while a is shown: the next return reads it, though leaving a wrote its Description into it.
        ASSERT_TRUE(write_a(first_brush, first_extra));
        EXPECT_EQ(route_back(nothing), "drive");
        EXPECT_TRUE(same_pixels(w.image_brush, first_brush));
    }
}

// The Background panel at start-up, with the image background stored or brought by the brush file of the photo
// reopened, is laid out as a click on white and then on the image lays it out: the whole blur row inside the panel.
TEST_F(brush_window_test, the_background_panel_is_laid_out_at_start_as_after_a_click) {
    const QString background = plain_background(folder.path() + QStringLiteral("/background.png"));
    ASSERT_FALSE(background.isEmpty());
    const QString without_brush = photo(QStringLiteral("stored_type.png"));
    const QString with_brush = photo(QStringLiteral("brush_type.png"));
    ASSERT_TRUE(brush_with_background(with_brush, 3, background));
    const struct {
        const char* name;
        const QString& photo;
        int stored_type;
    } rows[] = {{"stored type", without_brush, 3}, {"brush file", with_brush, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        window.reset();
        {
            QSettings s = store();
            s.clear();
            s.setValue(settings_keys::settings_file_last_background, background);
            s.setValue(settings_keys::settings_file_last_photo, r.photo);
            s.setValue(settings_keys::background_type, r.stored_type);
            s.sync();
        }
        test_window& w = open_test_window();
        ASSERT_TRUE(settle_window(w));
        ASSERT_EQ(w.view->background_type, 3);
        // Where the blur row's label, field and fader stand in the panel, and the panel's height.
        const auto layout_now = [&w] {
            std::vector<QRect> out;
            for (QWidget* x : w.image_background_widgets)
                out.push_back(x->isVisible() ? QRect(x->mapTo(w.fold_background, QPoint(0, 0)), x->size()) : QRect());
            out.push_back(QRect(QPoint(0, 0), w.fold_background->size()));
            return out;
        };
        const std::vector<QRect> at_start = layout_now();
        w.b_background_white->click();
        ASSERT_TRUE(settle_window(w));
        w.b_background_image->click();
        ASSERT_TRUE(settle_window(w));
        const std::vector<QRect> after_clicks = layout_now();
        ASSERT_EQ(at_start.size(), after_clicks.size());
        const QRect panel = after_clicks.back();
        for (std::size_t i = 0; i < at_start.size(); ++i) {
            EXPECT_EQ(at_start[i], after_clicks[i]) << i;
            EXPECT_FALSE(at_start[i].isEmpty()) << i;
            EXPECT_TRUE(panel.contains(at_start[i])) << i;
        }
        // The row stands at its own height, not squeezed against the panel's lower edge.
        EXPECT_GE(w.le_background_blur->height(), 20);
    }
}

// A folder run over photos of different sizes, one turned by its Orientation tag, over an image background: the
// preview each brush file stores is the one its photo gives alone, not one of another photo's masks.
TEST_F(brush_window_test, a_folder_run_stores_each_photos_own_preview) {
    const QString run_folder = folder.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(run_folder));
    const QString out = folder.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QSize sizes[] = {{320, 240}, {180, 300}, {260, 260}};
    QStringList photos;
    for (int i = 0; i < 3; ++i) {
        photos << run_folder + QStringLiteral("/p%1.png").arg(i);
        ASSERT_TRUE(kv_test::make_green_screen_photo(sizes[i].width(), sizes[i].height()).image.save(photos.back()));
    }
    photos << run_folder + QStringLiteral("/p3.jpg");
    ASSERT_TRUE(QFile::copy(kv_test::data_path(QStringLiteral("orientation6_landscape.jpg")), photos.back()));
    const QString background = folder.path() + QStringLiteral("/studio.png");
    QImage studio(400, 300, QImage::Format_ARGB32);
    studio.fill(QColor(40, 60, 200));
    ASSERT_TRUE(studio.save(background));

    {
        test_window& w = open_test_window();
        w.load_photo(photos[0], true, true, true, true);
        w.load_background(background, true, true);
        w.view->background_type = 3;
        w.path_save = out + QLatin1Char('/');
        w.update_output_file_name();
        w.slot_save_folder();
        ASSERT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        window.reset();
    }
    for (const QString& p : photos) {
        SCOPED_TRACE(p.toStdString());
        const QString brush_path = file_names::brush_path(p);
        ASSERT_TRUE(QFileInfo::exists(brush_path));
        brush_packet::brush_settings stored;
        ASSERT_TRUE(brush_packet::read_brush_description(description_of(brush_path), stored).found);
        ASSERT_FALSE(stored.preview.isNull());
        // The same photo alone, with the settings its brush file holds.
        test_window& w = open_test_window();
        w.load_photo(p, true, true, true, true);
        const QImage expected = fresh_brush_preview(w);
        const QImage& got = stored.preview;
        ASSERT_EQ(got.size(), expected.size());
        // The subject search may place the box a grid step apart between runs: a few values may differ, not the
        // picture.
        EXPECT_LT(kv_test::mean_channel_difference(got, expected), 2.0);
        window.reset();
    }
}

// A photo marked right after it was opened: the update's own subject search is left out (it follows the load's
// within a tenth of a second), yet the brush file's preview is cut to the subject of the new masks, as a save of
// the same photo a moment later would store it.
TEST_F(brush_window_test, a_preview_saved_right_after_marking_shows_the_marked_subject) {
    test_window& w = open_test_window();
    const QString p = photo(QStringLiteral("marked.png"));
    w.load_photo(p, true, true, true, true);
    // Time stands before the load's search from here on: the gate turns away every search that is not forced.
    w.border_gate.clock = [] { return std::int64_t(0); };
    const QRect box_at_load = w.subject_bounding_box;
    w.cb_shrink_mask->setChecked(true);
    w.shrink_rect = QRectF(40, 30, 150, 180);
    w.brush_changed = true;
    w.update_images();
    ASSERT_EQ(w.subject_bounding_box, box_at_load);
    ASSERT_EQ(w.write_brush().how, MainWindow::brush_write::done);

    brush_packet::brush_settings stored;
    ASSERT_TRUE(brush_packet::read_brush_description(description_of(file_names::brush_path(p)), stored).found);
    ASSERT_FALSE(stored.preview.isNull());
    // A moment later the update's search runs again: the preview a save renders then is the one the file holds.
    w.border_gate.clock = [] { return std::numeric_limits<std::int64_t>::max() / 2; };
    w.update_images();
    const QImage later = fresh_brush_preview(w);
    EXPECT_NE(w.subject_bounding_box, box_at_load);
    ASSERT_EQ(stored.preview.size(), later.size());
    EXPECT_LT(kv_test::mean_channel_difference(stored.preview, later), 2.0);
}

// The preview is rendered by a record of its own: the window's mask and output stay as the last update left them.
TEST_F(brush_window_test, the_preview_is_a_record_of_its_own) {
    test_window& w = open_test_window();
    w.load_photo(photo(QStringLiteral("p.png"), 400, 200), true, true, true, true);
    ASSERT_TRUE(w.subject_bounding_box.isValid());
    const plane mask = w.image_mask_optimized;
    const QImage output = static_cast<const QImage&>(w.image_output).copy();
    listen(w);
    brush_packet::brush_settings read;
    const kv::packet packet = w.make_brush_packet(true);
    ASSERT_TRUE(brush_packet::read_brush_description(kv::to_hex(packet.serialize(false)), read).found);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].with_record);
    EXPECT_TRUE(same_pixels(w.image_mask_optimized, mask));
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), output);
    const QSize subject = w.subject_bounding_box.size();
    const QSize expected = keying_pipeline::thumbnail_size(subject).boundedTo(subject);
    EXPECT_LE(std::abs(read.preview.width() - expected.width()), 1);
    EXPECT_LE(std::abs(read.preview.height() - expected.height()), 1);
    EXPECT_EQ(w.thumbnail_packet_key, brush_file::thumbnail_key(w.le_open_file_input->text()));
    // Without a preview asked for, the third string is empty.
    const kv::packet bare = w.make_brush_packet(false);
    ASSERT_EQ(bare.strings.size(), 5u);
    EXPECT_TRUE(bare.strings[2].empty());
}

namespace {

// What the window shows of its background: the panel, the main view's scene and zoom, the placement and the picture.
struct shown_background {
    int type = -1;
    QAbstractButton* checked = nullptr;
    bool image_button = false;
    std::vector<bool> placement_controls, image_widgets, plain_widgets;
    QString line;
    int view_mode = -1;
    QRectF scene;
    // The whole picture in the view, and the zoom. A zoom comes back from the store at float precision, and a fit
    // made a moment later can differ in the third digit by a pixel of the layout: the zooms agree within 1 %.
    bool whole_in_view = false;
    float zoom = 0;
    float scale = 0;
    int offset_x = 0, offset_y = 0;
    QImage picture;

    bool operator==(const shown_background& o) const {
        return type == o.type && checked == o.checked && image_button == o.image_button &&
               placement_controls == o.placement_controls && image_widgets == o.image_widgets &&
               plain_widgets == o.plain_widgets && line == o.line && view_mode == o.view_mode && scene == o.scene &&
               whole_in_view == o.whole_in_view && std::abs(zoom - o.zoom) <= 0.01f * std::max(zoom, o.zoom) &&
               scale == o.scale && offset_x == o.offset_x && offset_y == o.offset_y && picture == o.picture;
    }
};

std::ostream& operator<<(std::ostream& out, const shown_background& s) {
    const auto shown = [](const std::vector<bool>& v) {
        std::string t;
        for (bool b : v) t += b ? '1' : '0';
        return t;
    };
    return out << std::setprecision(17) << "type " << s.type << ", checked "
               << (s.checked ? s.checked->toolTip().toStdString() : "none") << ", image button " << s.image_button
               << ", placement " << shown(s.placement_controls) << ", blur row " << shown(s.image_widgets)
               << ", subject sizes " << shown(s.plain_widgets) << ", line \"" << s.line.toStdString() << "\", view "
               << s.view_mode << ", scene " << s.scene.width() << "x" << s.scene.height()
               << (s.whole_in_view ? ", whole in view" : ", not whole in view") << ", zoom " << s.zoom << ", scale "
               << s.scale << ", offset " << s.offset_x << "," << s.offset_y << ", picture " << s.picture.width() << "x"
               << s.picture.height();
}

shown_background shown_now(MainWindow& w) {
    const auto visible = [](const std::vector<QWidget*>& ws) {
        std::vector<bool> out;
        for (QWidget* x : ws) out.push_back(x && x->isVisible());
        return out;
    };
    shown_background s;
    s.type = w.view->background_type;
    s.checked = w.background_group->checkedButton();
    s.image_button = w.b_background_image->isVisible();
    s.placement_controls = visible(w.foreground_placement_controls());
    s.image_widgets = visible(w.image_background_widgets);
    s.plain_widgets = visible(w.plain_background_widgets);
    s.line = w.le_background->text();
    s.view_mode = w.view_mode;
    s.scene = w.view->sceneRect();
    const QRect shown = w.view->mapFromScene(s.scene).boundingRect();
    s.whole_in_view = w.view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(shown);
    s.zoom = float(w.view->transform().m11());
    s.scale = w.foreground_placement->scale;
    s.offset_x = w.foreground_placement->offset_x;
    s.offset_y = w.foreground_placement->offset_y;
    s.picture = static_cast<const QImage&>(w.image_output).convertToFormat(QImage::Format_ARGB32);
    return s;
}

kv::button_dark* type_button(MainWindow& w, int type) {
    return type == 0 ? w.b_background_transparent : type == 1 ? w.b_background_white : w.b_background_image;
}

// Runs the events of the window under construction at chosen moments of its start, as a wait for the metadata tool
// inside one of the start's loads does when the tool's answer is not there yet; when all answers come in time, no
// event runs until the window stands.
class start_events : public QObject {
public:
    enum class moment {
        // At every step of the reopening of the last files: the first load's wait runs what is queued.
        every_step,
        // Only once the reopened photo's brush file has brought its background type: the loads before it found
        // their answers there. Calls queued to the window's buttons (clicks) meanwhile wait for that moment.
        after_the_brush_file,
    };
    start_events(moment when, int brush_type) : when_(when), brush_type_(brush_type) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // What is still held runs once the window stands.
    ~start_events() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QAbstractButton>& b : held_)
            if (b) QTimer::singleShot(0, b.data(), &QAbstractButton::click);
    }

    bool eventFilter(QObject* receiver, QEvent* e) override {
        MainWindow* w = MainWindow::instance;
        if (!w || w->constructed || running_) return false;
        auto* button = qobject_cast<QAbstractButton*>(receiver);
        const bool brush_applied =
            !w->loaded_brush_path.isEmpty() && w->view && w->view->background_type == brush_type_;
        if (when_ == moment::after_the_brush_file && !brush_applied) {
            if (e->type() != QEvent::MetaCall || !button || !w->isAncestorOf(button)) return false;
            // Held back: it comes again once the brush file has been applied.
            held_.push_back(button);
            return true;
        }
        const bool reopening = kv::global_flags::get("dz_dont_save_settings", false);
        if (when_ == moment::every_step && !reopening) return false;
        if (when_ == moment::after_the_brush_file && done_) return false;
        done_ = true;
        running_ = true;
        for (const QPointer<QAbstractButton>& b : held_)
            if (b) QTimer::singleShot(0, b.data(), &QAbstractButton::click);
        held_.clear();
        kv::process_events(QEventLoop::ExcludeUserInputEvents);
        running_ = false;
        return false;
    }

private:
    moment when_;
    int brush_type_;
    bool running_ = false;
    bool done_ = false;
    std::vector<QPointer<QAbstractButton>> held_;
};

const char* moment_name(start_events::moment m) {
    return m == start_events::moment::every_step ? "events at every step" : "events after the brush file";
}

}  // namespace

// The photo reopened at start shows its background as its brush file holds it, whatever type the Background panel
// stored and whenever the start's loads run events: panel, scene, zoom, placement and picture as a click on its
// thumbnail shows them, and its untouched brush file keeps its bytes when the user steps away.
TEST_F(brush_window_test, the_reopened_photos_brush_file_decides_its_background_at_start) {
    const QString background = write_background(folder.path() + QStringLiteral("/studio.png"));
    const QString away = photo(QStringLiteral("away.png"), 240, 320);
    const int types[] = {0, 1, 3};
    std::map<int, QString> photos;
    for (int type : types) photos[type] = photo(QStringLiteral("brush_type_%1.png").arg(type));

    // Each photo's brush file is written as a user leaves it: the type clicked, the image background placed.
    std::map<int, file_state> brushes;
    {
        test_window& w = open_test_window();
        ASSERT_TRUE(settle_window(w));
        for (int type : types) {
            w.load_photo(photos[type], true, true, true, true);
            ASSERT_TRUE(settle_window(w));
            if (type == 3) {
                w.load_background(background, true, true);
                QTest::mouseClick(w.b_background_image, Qt::LeftButton);
                for (int i = 0; i < 3; ++i) QTest::mouseClick(w.b_shift_left, Qt::LeftButton);
            } else {
                QTest::mouseClick(type_button(w, type), Qt::LeftButton);
            }
            ASSERT_TRUE(settle_window(w));
            ASSERT_TRUE(click_thumbnail(w, away));
        }
        window.reset();
    }
    for (int type : types) {
        const QString path = file_names::brush_path(photos[type]);
        brush_packet::brush_settings held;
        ASSERT_TRUE(brush_packet::read_brush_description(description_of(path), held).found);
        ASSERT_EQ(held.background_type, type);
        if (type == 3) {
            ASSERT_NE(held.offset_x, 0);
        }
        brushes[type] = state_of(path);
    }

    for (int stored : types)
        for (int held : types)
            for (const auto when : {start_events::moment::every_step, start_events::moment::after_the_brush_file}) {
                // Where both types agree, when the events run makes no difference.
                if (stored == held && when == start_events::moment::every_step) continue;
                SCOPED_TRACE(testing::Message() << "stored type " << stored << ", brush file's type " << held << ", "
                                                << moment_name(when));
                const QString& reopened = photos[held];
                QFile::remove(file_names::brush_path(away));
                // Each row starts from the brush file as it was written, whatever an earlier row did to it.
                const QString brush = file_names::brush_path(reopened);
                if (state_of(brush).bytes != brushes[held].bytes) {
                    QFile f(brush);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    f.write(brushes[held].bytes);
                }
                const file_state written = state_of(brush);
                {
                    QSettings s = store();
                    s.clear();
                    s.setValue(settings_keys::settings_file_last_photo, reopened);
                    s.setValue(settings_keys::settings_file_last_background, background);
                    s.setValue(settings_keys::background_type, stored);
                    s.sync();
                }
                test_window* started = nullptr;
                {
                    start_events events(when, held);
                    started = &open_test_window();
                }
                test_window& w = *started;
                ASSERT_TRUE(settle_window(w));
                const shown_background at_start = shown_now(w);
                EXPECT_EQ(at_start.type, held);
                EXPECT_EQ(at_start.checked, type_button(w, held));
                EXPECT_TRUE(at_start.whole_in_view);
                ASSERT_TRUE(click_thumbnail(w, away));
                EXPECT_TRUE(state_of(brush) == written) << "brush file rewritten";
                ASSERT_TRUE(click_thumbnail(w, reopened));
                EXPECT_EQ(at_start, shown_now(w));
                window.reset();
                EXPECT_TRUE(state_of(brush) == written) << "brush file rewritten";
            }
}

// Reset answered No keeps the brush files; after a quit the store holds the transparent type and the unplaced
// foreground. The photo reopened at the next start comes back over the image background its brush file holds, placed
// as the file places it, as a click on its thumbnail shows it, and stepping away leaves its brush file as it was.
TEST_F(brush_window_test, after_a_reset_and_a_restart_the_reopened_photo_shows_its_brush_files_background) {
    const QString background = write_background(folder.path() + QStringLiteral("/studio.png"));
    const QString held = photo(QStringLiteral("held.png"));
    const QString away = photo(QStringLiteral("away.png"), 240, 320);
    const QString brush = file_names::brush_path(held);
    for (const auto when : {start_events::moment::every_step, start_events::moment::after_the_brush_file}) {
        SCOPED_TRACE(moment_name(when));
        QFile::remove(brush);
        QFile::remove(file_names::brush_path(away));
        {
            test_window& w = open_test_window();
            ASSERT_TRUE(settle_window(w));
            w.load_photo(held, true, true, true, true);
            ASSERT_TRUE(settle_window(w));
            w.load_background(background, true, true);
            QTest::mouseClick(w.b_background_image, Qt::LeftButton);
            for (int i = 0; i < 2; ++i) QTest::mouseClick(w.b_shift_up, Qt::LeftButton);
            ASSERT_TRUE(settle_window(w));
            ASSERT_TRUE(click_thumbnail(w, away));
            ASSERT_TRUE(click_thumbnail(w, held));
            ASSERT_EQ(w.view->background_type, 3);
            prompts.button(QMessageBox::No);
            QTest::mouseClick(w.b_reset, Qt::LeftButton);
            ASSERT_TRUE(settle_window(w));
            window.reset();
        }
        ASSERT_EQ(store().value(settings_keys::background_type).toInt(), 0);
        brush_packet::brush_settings kept;
        ASSERT_TRUE(brush_packet::read_brush_description(description_of(brush), kept).found);
        ASSERT_EQ(kept.background_type, 3);
        ASSERT_NE(kept.offset_y, 0);
        const file_state written = state_of(brush);

        test_window* started = nullptr;
        {
            start_events events(when, 3);
            started = &open_test_window();
        }
        test_window& w = *started;
        ASSERT_TRUE(settle_window(w));
        const shown_background at_start = shown_now(w);
        EXPECT_EQ(at_start.type, 3);
        EXPECT_EQ(at_start.checked, w.b_background_image);
        EXPECT_EQ(at_start.offset_y, kept.offset_y);
        EXPECT_EQ(at_start.line, background);
        ASSERT_TRUE(click_thumbnail(w, away));
        EXPECT_TRUE(state_of(brush) == written) << "brush file rewritten";
        ASSERT_TRUE(click_thumbnail(w, held));
        EXPECT_EQ(at_start, shown_now(w));
        window.reset();
        EXPECT_TRUE(state_of(brush) == written) << "brush file rewritten";
    }
}
