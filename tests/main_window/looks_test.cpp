// Looks on the real main window, offscreen: the Theme panel and its stored themes, the LUT export, the external
// view's colour-managed copy and the AI mask service the window owns.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QTest>

#include <kv/core/json.h>
#include <kv/image/lut/lut3d.h>
#include <kv/image/ml_integration.h>
#include <kv/widgets/kit/button/button_custom.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/widget_fold.h>

// Drives a real main window through its buttons and path lines, then checks three results: what
// the window holds, what reaches the settings store, and what lands on disk. Tests open the window
// through the fixture, queue answers for the prompts before the click that raises them, and
// compare tiles, the LUT table or the output image afterwards. Settings outlive a window, so a
// test that checks start-up writes them or resets the window before opening the next one. The
// application name has to be defined ahead of the window_fixture.h include.
#define KV_FIXTURE_APP_NAME "OrvessaLooksTest"
#include "files/stored_themes.h"
#include "main_window/panels/widget_theme.h"
#include "views/kv_graphics_view_external.h"
#include "window_fixture.h"

namespace {

// Shared steps for the tests below. The helpers that return a value use EXPECT rather than ASSERT,
// because gtest's ASSERT macros return without a value and compile only in void functions; a
// failed file write is therefore reported while the test runs on.
class looks_test : public window_fixture {
protected:
    // Reads the tiles from the layout at each call, so the result follows additions and deletions,
    // and index 0 is the first tile in layout order. Layout items that are not theme tiles are
    // passed over by the cast.
    std::vector<widget_theme*> tiles(MainWindow& w) {
        std::vector<widget_theme*> out;
        for (int i = 0; i < w.themes_layout->count(); ++i)
            if (auto* t = qobject_cast<widget_theme*>(w.themes_layout->itemAt(i)->widget())) out.push_back(t);
        return out;
    }
    // Takes the paths from the tiles themselves and not from the settings, so a test can check the
    // panel and the stored text independently.
    std::vector<kv::stored_theme> shown(MainWindow& w) {
        std::vector<kv::stored_theme> out;
        for (widget_theme* t : tiles(w)) out.push_back({t->background_path, t->lut_path});
        return out;
    }
    // The button is found by the start of its tooltip, so rewording that tooltip makes this return
    // null. add_theme_from uses the result unchecked; the first test asserts it.
    QPushButton* plus_button(MainWindow& w) {
        for (auto* b : w.fold_theme->findChildren<kv::button_dark*>())
            if (b->toolTip().startsWith(QStringLiteral("Create a new theme"))) return b;
        return nullptr;
    }
    // The Background panel's path line, as that panel will give it.
    void give_background_line(MainWindow& w) {
        // Made only when the window has none, and parented to the window so that it is deleted
        // with it. Call this after each open_window and before add_theme_from, which writes to the
        // line without a null check.
        if (!w.le_background) w.le_background = new kv::lineedit(QString(), &w);
    }
    // Creates a theme as a user does: the new tile takes whatever the two path lines hold at the
    // click. Both lines keep these values afterwards, which later steps must clear if they want to
    // see a theme fill them.
    void add_theme_from(MainWindow& w, const QString& background, const QString& lut) {
        w.le_background->setText(background);
        w.le_lut_path->setText(lut);
        plus_button(w)->click();
    }
    QString stored_themes() { return stored("themes").toString(); }
    QString image_file(const QString& name, int width, int height, QColor colour) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // A 2-point cube file whose blue output is scale times the input.
    QString cube_file(const QString& name, double scale) {
        // Truncating lets a test call this again with the same name to change a LUT already
        // loaded. The file is closed when the function returns, so the text is complete before
        // anyone reads it.
        const QString path = folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text = "LUT_3D_SIZE 2\n";
        // The cube format lets red run fastest and blue slowest, hence blue as the outer loop.
        // With scale 0.5 the last line is "1 1 0.500000", so full blue in gives half blue out.
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r)
                    text += QByteArray::number(r) + " " + QByteArray::number(g) + " " +
                            QByteArray::number(b * scale, 'f', 6) + "\n";
        f.write(text);
        return path;
    }
};

// ---- Theme panel ----

TEST_F(looks_test, create_update_and_delete_write_the_themes_text) {
    MainWindow& w = open_window();
    give_background_line(w);
    ASSERT_NE(plus_button(w), nullptr);
    EXPECT_TRUE(tiles(w).empty());
    EXPECT_FALSE(store().contains(QStringLiteral("themes"))) << "nothing is written at start";

    // Nothing loaded: empty paths and a black thumbnail.
    add_theme_from(w, QString(), QString());
    ASSERT_EQ(tiles(w).size(), 1u);
    EXPECT_EQ(tiles(w)[0]->thumbnail.size(), QSize(75, 50));
    EXPECT_EQ(tiles(w)[0]->thumbnail.pixel(37, 25), 0xFF000000u);
    // Spelled out in full to pin the stored layout, including indentation and the closing line
    // break; the later checks build their expected text with stored_themes_text and could not
    // notice a change in it.
    EXPECT_EQ(stored_themes(),
              QStringLiteral("[\n    {\n        \"background\": \"\",\n        \"lut\": \"\"\n    }\n]\n"));

    const QString red = image_file(QStringLiteral("red.png"), 150, 50, Qt::red);
    add_theme_from(w, red, QStringLiteral("/luts/a.cube"));
    ASSERT_EQ(tiles(w).size(), 2u);
    // The thumbnail keeps the picture's proportions inside 75 x 50: 150 x 50 is halved to 75 x 25,
    // and the 50 x 100 picture further down becomes 25 x 50.
    EXPECT_EQ(tiles(w)[1]->thumbnail.size(), QSize(75, 25));
    EXPECT_EQ(tiles(w)[1]->thumbnail.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(stored_themes(), kv::stored_themes_text({{QString(), QString()}, {red, QStringLiteral("/luts/a.cube")}}));
    EXPECT_TRUE(stored_themes().indexOf(QStringLiteral("\"background\"")) <
                stored_themes().indexOf(QStringLiteral("\"lut\"")));

    // "Save" takes the current LUT and background into the first tile.
    const QString blue = image_file(QStringLiteral("blue.png"), 50, 100, Qt::blue);
    w.le_background->setText(blue);
    w.le_lut_path->setText(QStringLiteral("/luts/b.3dl"));
    tiles(w)[0]->button_save->click();
    EXPECT_EQ(tiles(w)[0]->thumbnail.size(), QSize(25, 50));
    EXPECT_EQ(tiles(w)[0]->thumbnail.pixel(10, 10), 0xFF0000FFu);
    EXPECT_EQ(stored_themes(),
              kv::stored_themes_text({{blue, QStringLiteral("/luts/b.3dl")}, {red, QStringLiteral("/luts/a.cube")}}));
    // "Save" with a background Qt cannot read gives a black thumbnail.
    w.le_background->setText(folder.filePath(QStringLiteral("missing.png")));
    tiles(w)[0]->button_save->click();
    EXPECT_EQ(tiles(w)[0]->thumbnail.pixel(37, 25), 0xFF000000u);

    // The question's No keeps the tile; Yes removes it.
    prompts.button(QMessageBox::No);
    tiles(w)[1]->button_delete->click();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Delete theme?"));
    EXPECT_EQ(prompts.asked[0].text, QStringLiteral("Are you sure you want to delete this theme?"));
    EXPECT_EQ(prompts.asked[0].default_button, QMessageBox::Yes);
    EXPECT_EQ(tiles(w).size(), 2u);
    prompts.button(QMessageBox::Yes);
    // The tile is out of the layout and out of the stored text by the time the click returns,
    // since both are checked without running the event loop.
    tiles(w)[1]->button_delete->click();
    ASSERT_EQ(tiles(w).size(), 1u);
    // The unreadable background is still stored as the theme's path; only its thumbnail turned
    // black.
    EXPECT_EQ(stored_themes(), kv::stored_themes_text(
                                   {{folder.filePath(QStringLiteral("missing.png")), QStringLiteral("/luts/b.3dl")}}));
    EXPECT_EQ(prompts.unscripted, 0);
}

// Removes the tile between two others, then opens a second window on the same settings, so the
// order is checked both in the stored text and in what start-up makes of it.
TEST_F(looks_test, deleting_the_middle_of_three_keeps_the_order_after_a_restart) {
    const std::vector<kv::stored_theme> three = {{QStringLiteral("/b/1.png"), QStringLiteral("/l/1.cube")},
                                                 {QStringLiteral("/b/2.png"), QStringLiteral("/l/2.cube")},
                                                 {QStringLiteral("/b/3.png"), QStringLiteral("/l/3.cube")}};
    {
        MainWindow& w = open_window();
        give_background_line(w);
        for (const auto& t : three) add_theme_from(w, t.background, t.lut);
        EXPECT_EQ(shown(w), three);
        // A QPointer turns null when its object is destroyed, which shows that the tile itself is
        // deleted and not merely taken out of the layout.
        QPointer<widget_theme> middle = tiles(w)[1];
        prompts.button(QMessageBox::Yes);
        middle->button_delete->click();
        // The deletion may wait for the event loop, so the loop has to run before the pointer is
        // checked.
        QTest::qWait(1);
        EXPECT_TRUE(settle_until([&] { return middle.isNull(); }));
        window.reset();
    }
    MainWindow& again = open_window();
    EXPECT_EQ(shown(again), (std::vector<kv::stored_theme>{three[0], three[2]}));
    // Their thumbnails are black: the files do not exist.
    EXPECT_EQ(tiles(again)[0]->thumbnail.pixel(0, 0), 0xFF000000u);
}

// Start-up must drop what it cannot use without losing the usable themes next to it, and must
// leave the stored text untouched.
TEST_F(looks_test, stored_values_that_are_no_themes_start_with_the_good_tiles_only) {
    const QString red = image_file(QStringLiteral("red.png"), 80, 40, Qt::red);
    const QString good = QStringLiteral(R"({"background":"%1","lut":"/l/good.cube"})").arg(red);
    // The first text is valid JSON whose entries are a number, a string, null, a list, or objects
    // with a missing or wrongly typed path, around one good theme. The second breaks off inside
    // its second entry, and the complete first one must survive.
    const QString texts[] = {
        QStringLiteral("[3, \"x\", null, %1, [1, 2], {\"lut\": \"/l/only-lut.cube\"}, {\"background\": 5, \"lut\": "
                       "\"x\"}, {\"background\":\"a\",\"lut\":false}]")
            .arg(good),
        QStringLiteral("[%1, {\"background\":\"/b/cut.png\", \"lu").arg(good),
    };
    for (const QString& text : texts) {
        {
            // The block ends the settings object after its sync, so the value is in the store
            // before the window reads it.
            QSettings s = store();
            s.setValue(QStringLiteral("themes"), text);
            s.sync();
        }
        MainWindow& w = open_window();
        EXPECT_EQ(shown(w), (std::vector<kv::stored_theme>{{red, QStringLiteral("/l/good.cube")}}))
            << text.toStdString();
        // The start-up thumbnail comes through the toolkit's loader.
        ASSERT_FALSE(tiles(w).empty());
        // 80 x 40 scaled to a width of 75 gives a height of 37.5, which ends up as 37.
        EXPECT_EQ(tiles(w)[0]->thumbnail.size(), QSize(75, 37));
        EXPECT_EQ(tiles(w)[0]->thumbnail.pixel(5, 5), 0xFFFF0000u);
        // Reading wrote nothing back.
        EXPECT_EQ(stored_themes(), text);
        window.reset();
    }
    // None of these yields a list of themes; the last is valid JSON, but a string whose content
    // merely looks like an empty list.
    for (const char* broken : {"{not json", "", "\"[]\""}) {
        {
            QSettings s = store();
            s.setValue(QStringLiteral("themes"), QString::fromLatin1(broken));
            s.sync();
        }
        MainWindow& w = open_window();
        EXPECT_TRUE(tiles(w).empty()) << broken;
        window.reset();
    }
}

// Global because Qt's message handler is a plain function pointer and cannot capture a test's
// local list. Clear it before installing the handler.
QStringList looks_warnings;
// Keeps warnings only. Messages of other types are dropped while this is installed, as it does not
// pass them on to the previous handler.
void record_looks_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) looks_warnings << text;
}

// A stored value of 20,000 themes: the first thousand become tiles (one thumbnail read for the background they
// share), the rest is named once in the log and written back after the tiles, so a change loses none of them.
// A background that is a named pipe gives a black thumbnail without waiting.
TEST_F(looks_test, only_the_first_thousand_stored_themes_become_tiles_and_none_is_lost) {
    const QString red = image_file(QStringLiteral("red.png"), 80, 40, Qt::red);
    const QString pipe = folder.filePath(QStringLiteral("pipe.png"));
    ASSERT_TRUE(kv_test::make_fifo(pipe));
    std::vector<kv::stored_theme> themes;
    // Only the second theme points at the pipe; the others share one picture.
    for (int i = 0; i < 20000; ++i) themes.push_back({i == 1 ? pipe : red, QStringLiteral("/l/%1.cube").arg(i)});
    const QString text = kv::stored_themes_text(themes);
    {
        QSettings s = store();
        s.setValue(QStringLiteral("themes"), text);
        s.sync();
    }
    looks_warnings.clear();
    // Installed before the window opens, because the warning about the surplus themes comes during
    // start-up, and put back before the checks so that later messages take their usual way.
    const QtMessageHandler previous = qInstallMessageHandler(record_looks_warning);
    testing::internal::CaptureStdout();
    {
        // Opening a named pipe for reading normally blocks until a writer appears, so a thumbnail
        // loader that simply opened the file would hang the start. The guard shows whether that
        // happened.
        const kv_test::fifo_guard guard(pipe);
        open_window();
        EXPECT_FALSE(guard.fired()) << "a thumbnail waited on the pipe";
    }
    testing::internal::GetCapturedStdout();
    qInstallMessageHandler(previous);
    MainWindow& w = *window;
    ASSERT_EQ(tiles(w).size(), kv::max_shown_themes);
    EXPECT_EQ(shown(w), std::vector<kv::stored_theme>(themes.begin(), themes.begin() + 1000));
    EXPECT_EQ(tiles(w)[0]->thumbnail.pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(tiles(w)[1]->thumbnail.pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(looks_warnings.filter(QStringLiteral("Themes:")).size(), 1) << looks_warnings.join('\n').toStdString();
    EXPECT_TRUE(looks_warnings.filter(QStringLiteral("Themes:")).value(0).contains(QStringLiteral("19000 more")));

    // Deleting the first tile writes the other 19,999 in their order.
    prompts.button(QMessageBox::Yes);
    tiles(w)[0]->button_delete->click();
    QTest::qWait(0);
    // The 999 tiles left and the 19,000 themes that never became tiles add up to 19,999, and the
    // tiles come first, so the original order holds.
    EXPECT_EQ(kv::parse_stored_themes(stored_themes()),
              std::vector<kv::stored_theme>(themes.begin() + 1, themes.end()));
}

// Applies four cases in turn: a LUT while LUTs are switched off, the same file with new content, a
// theme without a LUT, and one whose file is gone. Blue at full input tells which table is loaded.
TEST_F(looks_test, applying_a_theme_loads_its_lut_switches_it_on_and_runs_one_update) {
    const QString cube = cube_file(QStringLiteral("look.cube"), 0.5);
    MainWindow& w = open_window();
    give_background_line(w);
    add_theme_from(w, QString(), cube);
    // add_theme_from left the cube's path in the line. Clearing the line and the loaded table
    // means that both can only come back through the theme.
    w.le_lut_path->clear();
    w.load_lut(QString());
    // The LUT switched off first: applying switches it on.
    w.b_enable_lut->click();
    ASSERT_TRUE(w.lut_disabled);
    // Listening starts after the set-up, so the count covers the apply click alone: loading the
    // LUT and switching it on must share one update.
    listen(w);
    tiles(w)[0]->button_apply->click();
    EXPECT_EQ(w.le_lut_path->text(), cube);
    EXPECT_TRUE(w.b_enable_lut->isChecked());
    EXPECT_FALSE(w.lut_disabled);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_NEAR(w.lut.sample(0, 0, 255).blue, 0.5f, 1e-4);

    // The loaded LUT changed on disk: applying reads it again; the LUT already on gets one update.
    cube_file(QStringLiteral("look.cube"), 0.25);
    calls.clear();
    tiles(w)[0]->button_apply->click();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(w.le_lut_path->text(), cube);
    EXPECT_NEAR(w.lut.sample(0, 0, 255).blue, 0.25f, 1e-4);

    // A theme without a LUT removes the loaded one: the line is emptied and the table is the identity.
    add_theme_from(w, QString(), QString());
    // Creating the empty theme has just emptied this line; it is filled again so that the check
    // below sees the theme empty it.
    w.le_lut_path->setText(cube);
    calls.clear();
    tiles(w)[1]->button_apply->click();
    EXPECT_TRUE(w.le_lut_path->text().isEmpty());
    EXPECT_NEAR(w.lut.sample(0, 0, 255).blue, 1.0f, 1e-4);
    EXPECT_EQ(w.lut.edge_length, 17);
    EXPECT_EQ(calls.size(), 1u);

    // A theme whose LUT is missing shows the loader's message and leaves the identity.
    add_theme_from(w, QString(), folder.filePath(QStringLiteral("gone.cube")));
    prompts.button(QMessageBox::Cancel);
    tiles(w)[2]->button_apply->click();
    EXPECT_EQ(prompts.asked.size(), 1u);
    // The line held the missing file's path since the theme was created, so the failed load must
    // have cleared it.
    EXPECT_TRUE(w.le_lut_path->text().isEmpty());
    EXPECT_NEAR(w.lut.sample(0, 0, 255).blue, 1.0f, 1e-4);
    // Applying never writes the themes.
    EXPECT_EQ(kv::parse_stored_themes(stored_themes()).size(), 3u);
}

TEST_F(looks_test, applying_a_theme_loads_its_background_and_places_the_photo_in_it) {
    const QString background = image_file(QStringLiteral("studio.png"), 640, 480, QColor(20, 40, 200));
    MainWindow& w = open_with_photo(320, 240);
    give_background_line(w);
    add_theme_from(w, background, QString());
    ASSERT_EQ(tiles(w).size(), 1u);
    // Creating a theme only records the background's path; the picture is loaded when the theme is
    // applied.
    ASSERT_FALSE(w.image_background.is_valid());
    // Clicked so that view mode 3, checked below, has to come from applying the theme.
    w.b_mode_photo->click();

    tiles(w)[0]->button_apply->click();
    EXPECT_EQ(w.background_path, QFileInfo(background).absoluteFilePath());
    ASSERT_TRUE(w.image_background.is_valid());
    EXPECT_EQ(w.image_background.width(), 640);
    EXPECT_EQ(w.image_background.height(), 480);
    // Loaded with its update: the composite view shows the photo over it.
    EXPECT_EQ(w.view_mode, 3);
    EXPECT_EQ(stored("settings_file_last_background").toString(), QFileInfo(background).absoluteFilePath());

    // The same theme again keeps the loaded background (nothing is read twice) and stays on it.
    tiles(w)[0]->button_apply->click();
    EXPECT_EQ(w.background_path, QFileInfo(background).absoluteFilePath());
    EXPECT_TRUE(w.image_background.is_valid());
}

// ---- LUT export ----

kv::lut3d reload(const QString& path) {
    kv::lut3d t;
    t.load_kvlut(path);
    return t;
}

// Reads the "name" entry straight from the file's JSON. The two markers differ, so a failed
// comparison shows whether the file could not be opened or had no such entry.
std::string file_name_entry(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    std::string text = f.readAll().toStdString();
    const kv::json::value root = kv::json::value::from_json(text);
    for (const auto& m : root.members)
        if (m.first == "name") return m.second.string_value;
    return "<none>";
}

TEST_F(looks_test, export_holds_the_worked_key_values_and_follows_the_name_rule) {
    MainWindow& w = open_window();
    ASSERT_TRUE(w.b_key_green->isChecked());
    const QString path = folder.filePath(QStringLiteral("studio.green.kvlut"));
    prompts.files({path});
    w.b_export_lut->click();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, kv::prompt_kind::save_file);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Export LUT"));
    EXPECT_EQ(prompts.asked[0].filter, QStringLiteral("KV LUT (*.kvlut)"));
    EXPECT_EQ(stored("path_lut").toString(), path);
    ASSERT_TRUE(QFileInfo::exists(path));
    // Only the last suffix is cut off: "studio.green.kvlut" gives "studio.green".
    EXPECT_EQ(file_name_entry(path), "studio.green");

    const kv::lut3d t = reload(path);
    ASSERT_TRUE(t.has_full_table());
    EXPECT_EQ(t.title, "LUT created with Zentavo - Orvessa");
    // The table is indexed by the colour as 0xRRGGBB and each entry is ARGB, so shifting by 24
    // leaves the opacity: 0 is fully keyed out, 255 fully kept.
    EXPECT_EQ(t.values_full.data[0x00FF00] >> 24, 0u);    // pure key colour
    EXPECT_EQ(t.values_full.data[0xFF0000] >> 24, 255u);  // another primary
    EXPECT_EQ(t.values_full.data[0x808080] >> 24, 255u);  // grey
    EXPECT_EQ(t.values_full.data[0xFF0000] & 0xFFFFFF, 0xFF0000u);

    // The next export starts where this one went; a cancelled dialog leaves "path_lut" as it was.
    prompts.cancel();
    w.b_export_lut->click();
    EXPECT_EQ(prompts.asked.back().directory, path);
    EXPECT_EQ(stored("path_lut").toString(), path);
}

// The exported table must give the same pixel as the composite view for the same settings,
// whatever photo is loaded. The small photo proves the first part pixel by pixel, the large one
// the second by comparing whole tables.
TEST_F(looks_test, export_equals_the_composite_view_and_ignores_a_working_photo_of_its_own_size) {
    // A photo of sample colours, keyed in the composite view without markings.
    const int pw = 96, ph = 64;
    QImage colours(pw, ph, QImage::Format_ARGB32);
    // The fixed seed makes the same colours on each run, so a failure can be repeated.
    std::mt19937 g(11);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) colours.setPixel(x, y, 0xFF000000u | (g() & 0xFFFFFF));
    const QString photo = folder.filePath(QStringLiteral("colours.png"));
    ASSERT_TRUE(colours.save(photo));
    MainWindow& w = open_window();
    w.load_photo(photo, true, false, true, true);
    // A table gives a colour one result wherever it lies in the picture, so processing that
    // depends on neighbouring pixels would break the comparison; both removers are set to 0.
    w.le_stain_remover->setText(QStringLiteral("0"));
    w.le_hole_remover->setText(QStringLiteral("0"));
    w.dial_chroma_factor->set_value(3, true);
    w.dial_desaturate_key->set_value(40, true);
    w.bw_optimizer->value_black = 0.2f;
    w.bw_optimizer->value_white = 0.85f;
    w.bw_optimizer->value_midrange = 0.45f;
    w.view_mode = 3;
    w.update_images();
    // A deep copy, so that the export cannot change the reference it is compared with.
    const QImage view = w.image_output.copy();
    ASSERT_EQ(view.size(), QSize(pw, ph));

    const QString small = folder.filePath(QStringLiteral("small.kvlut"));
    prompts.files({small});
    w.b_export_lut->click();
    const kv::lut3d t = reload(small);
    ASSERT_TRUE(t.has_full_table());
    // The lookup uses the photo the window works on, not the file, because the view was computed
    // from those pixels. The mask drops the alpha byte, leaving the table's index.
    const keying_engine::image_photo& working = w.working_photo();
    for (int y = 0; y < ph; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(working.scanline(y));
        for (int x = 0; x < pw; ++x) ASSERT_EQ(t.values_full.data[in[x] & 0xFFFFFF], view.pixel(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(w.image_output == view);

    // A working photo of exactly 4096 × 4096: the same table, and the window's own output stays as it was.
    const QString big = folder.filePath(QStringLiteral("big.png"));
    // 4096 x 4096 is 16,777,216 pixels, exactly the number of 24-bit colours and so of table
    // entries. A photo of that size must not be confused with the picture of all colours behind
    // the export.
    ASSERT_TRUE(kv_test::make_green_screen_photo(4096, 4096).image.save(big));
    w.load_photo(big, true, false, true, true);
    w.update_images();
    const QImage big_view = w.image_output.copy();
    const QRectF shrink = w.shrink_rect;
    // Started after the view's own update, so the single call expected below is the export's.
    listen(w);
    const QString large = folder.filePath(QStringLiteral("large.kvlut"));
    prompts.files({large});
    w.b_export_lut->click();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].with_record);
    EXPECT_TRUE(w.image_output == big_view);
    EXPECT_EQ(w.shrink_rect, shrink);
    const kv::lut3d t2 = reload(large);
    ASSERT_TRUE(t2.has_full_table());
    // Four bytes for each entry. The settings were not touched between the exports, so the tables
    // must agree byte for byte even though the photos differ.
    EXPECT_EQ(std::memcmp(t2.values_full.data, t.values_full.data, kv::lut3d::full_size * 4), 0);
    // The files differ in their name entry and their uuid only.
    QFile a(small), b(large);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QList<QByteArray> la = a.readAll().split('\n'), lb = b.readAll().split('\n');
    ASSERT_EQ(la.size(), lb.size());
    int differing = 0;
    // Each unequal pair of lines adds one; the equal line counts asserted above keep the index
    // valid in both lists.
    for (int i = 0; i < la.size(); ++i) differing += la[i] != lb[i];
    EXPECT_EQ(differing, 2);
}

// Covers two ways a target can fail, a folder in its place and a parent folder that is missing.
// Each needs two queued answers, one for the file dialog and one for the error box.
TEST_F(looks_test, an_unwritable_target_is_named_in_an_error_and_leaves_no_file) {
    MainWindow& w = open_window();
    // The chosen name is taken by a folder: the file cannot be put there.
    QDir(folder.path()).mkdir(QStringLiteral("taken.kvlut"));
    const QString path = folder.filePath(QStringLiteral("taken.kvlut"));
    prompts.files({path});
    prompts.button(QMessageBox::Ok);
    w.b_export_lut->click();
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(prompts.asked[1].text.contains(QDir::toNativeSeparators(path))) << prompts.asked[1].text.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // A folder that does not exist.
    const QString missing = folder.filePath(QStringLiteral("no/such/x.kvlut"));
    prompts.files({missing});
    prompts.button(QMessageBox::Ok);
    w.b_export_lut->click();
    EXPECT_TRUE(prompts.asked.back().text.contains(QDir::toNativeSeparators(missing)));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// ---- External view and AI mask service ----

TEST_F(looks_test, external_copy_only_while_shown_colour_managed_with_a_transform) {
    // The copy needs a visible external view, colour management switched on and a transform. Each
    // call of untouched takes away just one of these while the other two hold, so a failure points
    // to the condition that was ignored.
    MainWindow& w = open_window();
    cmsHPROFILE main_profile = cmsCreate_sRGBProfile();
    w.monitor_profile = main_profile;
    w.update_external_view_transform(cmsCreate_sRGBProfile());
    ASSERT_NE(w.external_view_transform, nullptr);
    // A hand-filled table: red and blue swapped.
    auto* table = reinterpret_cast<std::uint32_t*>(w.external_view_lut.scanline(0));
    // Filled after the transform is set up, so these values are the ones looked up. The index is
    // 0xRRGGBB: entry 0x112233 becomes 0xFF332211, a swap that is easy to recognise in the result.
    for (std::uint32_t i = 0; i < (1u << 24); ++i)
        table[i] = 0xFF000000u | ((i & 0xFF) << 16) | (i & 0xFF00) | ((i >> 16) & 0xFF);
    // The alpha values differ on purpose, from 0x00 to 0xFF, while the table holds 0xFF
    // throughout; this shows whose alpha reaches the copy.
    const std::uint32_t source_pixels[] = {0x80112233u, 0x00445566u, 0xFFABCDEFu, 0x01000001u, 0x7F123456u};
    MainWindow::image_argb source(5, 1);
    for (int x = 0; x < 5; ++x) source.setPixel(x, 0, source_pixels[x]);
    // Passes a new 2 x 2 target, which starts out opaque black. A copy would have resized it to
    // the source's 5 x 1, so the unchanged size and first pixel show that nothing was written.
    auto untouched = [&](const char* why) {
        MainWindow::image_argb target(2, 2, true);
        w.update_external_image(source, target);
        EXPECT_EQ(target.size(), QSize(2, 2)) << why;
        EXPECT_EQ(target.pixel(0, 0), 0xFF000000u) << why;
    };

    w.color_managed_external_view = true;
    untouched("external view hidden");
    w.external_view->show();
    QTest::qWait(5);
    MainWindow::image_argb target(2, 2, true);
    w.update_external_image(source, target);
    ASSERT_EQ(target.size(), QSize(5, 1));
    for (int x = 0; x < 5; ++x) {
        const std::uint32_t s = source_pixels[x];
        // Alpha and green stay, red and blue change places: 0x80112233 becomes 0x80332211, with
        // the source's alpha and not the table's.
        EXPECT_EQ(target.pixel(x, 0), (s & 0xFF00FF00u) | ((s & 0xFF) << 16) | ((s >> 16) & 0xFF)) << x;
    }
    w.color_managed_external_view = false;
    untouched("not colour-managed");
    w.color_managed_external_view = true;
    // Without a monitor profile the update must end with no transform, replacing the one set
    // earlier. The local handle still refers to the profile, so it can be closed at the end.
    w.monitor_profile = nullptr;
    w.update_external_view_transform(cmsCreate_sRGBProfile());
    EXPECT_EQ(w.external_view_transform, nullptr);
    untouched("no transform");
    w.external_view->hide();
    // The window goes first, because it was given the profile's handle; the test created that
    // profile and closes it only once the window no longer exists.
    window.reset();
    cmsCloseProfile(main_profile);
}

TEST_F(looks_test, the_window_owns_a_disabled_ai_mask_service) {
    MainWindow& w = open_window();
    ASSERT_NE(w.ml_integration, nullptr);
    // Being the QObject parent, the window deletes the service along with itself.
    EXPECT_EQ(w.ml_integration->parent(), &w);
    EXPECT_FALSE(w.ml_integration->is_enabled());
    // While disabled, a request for a mask returns null, so a caller has to check the result
    // before using it.
    EXPECT_EQ(w.ml_integration->get_background_mask(keying_engine::image_photo(8, 8, 4), {}), nullptr);
}

}  // namespace
