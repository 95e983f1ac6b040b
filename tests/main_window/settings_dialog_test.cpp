// The settings dialog on the real main window, offscreen: the values it shows, its paired faders and fields,
// the companion program's colour variables, the memory report, the fallback brush and the grid colours, and
// the checks and writes of its "Ok".
#include <algorithm>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <kv/core/global_flags.h>
#include <kv/core/language.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/qt_hybrid.h>
#include <kv/widgets/kit/radio.h>

// Exercises the settings dialog from outside: a test fills the persistent store, opens the dialog
// on a real window, types, clicks or sets its widgets, presses "Ok" and reads the stored keys back
// through the window's own settings object. The dialog under test lives in the fixture, and
// opening another one replaces it while the window and its store stay. Memory figures are injected
// as callbacks, so the report's numbers do not depend on the machine. Message boxes, file choices
// and colour choices go through scripted prompts: answers are queued before the click that needs
// them, and the requests are recorded for checking. Two pure functions, the report text and the
// worker count, are also tested without a dialog.
#define KV_FIXTURE_APP_NAME "OrvessaSettingsDialogTest"
#include "main_window/dialogs/dz_dialog_settings.h"
#include "window_fixture.h"

namespace {

// Held in 64 bits because the byte counts outgrow 32: 16000 MB is 16,777,216,000 bytes.
constexpr std::uint64_t MB = 1048576;

// Takes the amounts in whole MB and stores bytes, so the numbers in a test are the ones the report
// prints. A member not set here keeps the default of kv::memory_info.
kv::memory_info figures(std::uint64_t total_mb, std::uint64_t available_mb, std::uint64_t working_mb) {
    kv::memory_info m;
    m.total_physical = total_mb * MB;
    m.available_physical = available_mb * MB;
    m.working_set = working_mb * MB;
    return m;
}

// Both callbacks capture by value, so the source can be moved into a dialog that outlives this
// call. They give the same answer however often they are asked, which leaves the buffer field as
// the one thing that can change a shown report.
dz_dialog_settings::memory_source fixed(kv::memory_info m, std::int64_t buffered = 0) {
    dz_dialog_settings::memory_source source;
    source.figures = [m] { return m; };
    source.buffered_image_bytes = [buffered] { return buffered; };
    return source;
}

// Adds the dialog under test to the window fixture. The dialog is built with a raw pointer to the
// fixture's window, so it has to go before the window does.
class settings_dialog_test : public window_fixture {
protected:
    // The order matters: the dialog is destroyed first, while the window it was given still
    // exists, and the base fixture cleans up last.
    void TearDown() override {
        dialog.reset();
        // The companion's store is a different one from the window's, so it is emptied by name;
        // otherwise the metadata one test writes would fill the colour list of the next test's
        // dialog.
        QSettings("Zentavo", "Quorvel").clear();
        window_fixture::TearDown();
    }
    // Opens the window only when there is none, so several calls in one test share one window and
    // one store. The new dialog is built before the assignment destroys the old one, and a
    // reference returned by an earlier call dangles from then on.
    dz_dialog_settings& open_dialog(dz_dialog_settings::memory_source memory = fixed(figures(16000, 8100, 300))) {
        if (!window) open_window();
        dialog = std::make_unique<dz_dialog_settings>(window.get(), std::move(memory));
        dialog->show();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }
    // Finds the button by its exact text in the dialog that is current at the time of the call, so
    // the pointer must be fetched again after open_dialog. Returns null when no button bears that
    // text.
    kv::button_dark* ok_button() {
        for (auto* b : dialog->findChildren<kv::button_dark*>())
            if (b->text() == QLatin1String("Ok")) return b;
        return nullptr;
    }
    // Reads through the window's settings object, so the window must be open. A missing key gives
    // an invalid QVariant, which tests use to tell "not written" from a written false or 0.
    QVariant written(const char* key) { return window->settings.value(QString::fromLatin1(key)); }

    std::unique_ptr<dz_dialog_settings> dialog;
};

// Pins the default of each control for a store without keys, and that showing the dialog stores no
// format key: a default must reach the store through "Ok", not by merely looking at the dialog.
TEST_F(settings_dialog_test, an_empty_store_shows_the_defaults) {
    dz_dialog_settings& d = open_dialog();
    EXPECT_TRUE(d.cb_format_png->isChecked());
    EXPECT_FALSE(d.cb_format_tiff->isChecked());
    EXPECT_FALSE(d.cb_format_jpeg->isChecked());
    EXPECT_FALSE(d.cb_format_bmp->isChecked());
    EXPECT_EQ(d.le_png_compression->text(), "1");
    EXPECT_EQ(d.fader_png_compression->value(), 1.0f);
    EXPECT_EQ(d.le_jpeg_quality->text(), "100");
    EXPECT_EQ(d.fader_jpeg_quality->value(), 100.0f);
    EXPECT_EQ(d.le_file_postfix->text(), "_ov");
    EXPECT_TRUE(d.cb_reopen->isChecked());
    EXPECT_TRUE(d.cb_append_background_name->isChecked());
    EXPECT_FALSE(d.cb_keep_brush->isChecked());
    EXPECT_EQ(d.le_mouse_wheel_speed->text(), "100");
    EXPECT_EQ(d.fader_mouse_wheel_speed->value(), 100.0f);
    EXPECT_FALSE(d.cb_custom_core_count->isChecked());
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1. There
    // is no upper limit here: with 128 hardware threads the field is expected to show 128, beyond
    // the 100 that a custom count allows.
    EXPECT_EQ(d.le_custom_core_count->text(), QString::number(std::max(1u, std::thread::hardware_concurrency())));
    EXPECT_FALSE(d.cb_white_brush_disables_color_correction->isChecked());
    EXPECT_TRUE(d.rb_srgb->isChecked());
    EXPECT_FALSE(d.rb_adobe->isChecked());
    EXPECT_FALSE(d.cb_color_managed_external_view->isChecked());
    EXPECT_FALSE(d.cb_auto_save_only_when_loading->isChecked());
    // No fixed code is expected: with nothing stored, the selected entry has to agree with what
    // kv::current_language reports for the same key.
    EXPECT_EQ(d.combo_language->currentData().toString(), kv::current_language(QStringLiteral("lang")));
    EXPECT_EQ(d.combo_language->count(), 3);
    EXPECT_EQ(d.le_fallback_brush->text(), "");
    EXPECT_EQ(d.le_grid_size->text(), "20");
    EXPECT_EQ(d.fader_grid_size->value(), 20.0f);
    // The colours are compared as 0xAARRGGBB, so the leading ff also checks that the defaults are
    // opaque.
    EXPECT_EQ(d.grid_color_1.rgba(), 0xff808080u);
    EXPECT_EQ(d.grid_color_2.rgba(), 0xffffffffu);
    EXPECT_FALSE(d.cb_fill_transparent_with_white->isChecked());
    EXPECT_FALSE(d.cb_pick_qv_color_metadata->isChecked());
    EXPECT_EQ(d.combo_qv_color_metadata->count(), 0);
    EXPECT_EQ(d.le_images_buffer->text(), "0");
    ASSERT_NE(d.label_memory_report, nullptr);
    EXPECT_EQ(d.windowTitle(), "Settings");
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    ASSERT_NE(ok_button(), nullptr);
    // Being the default button is what lets Return in a text field run "Ok"; the tests that end a
    // field with Return depend on it.
    EXPECT_TRUE(ok_button()->isDefault());
    // These two are the colour swatches of the grid, which a later test clicks.
    EXPECT_EQ(d.findChildren<tqgui::qt_hybrid*>().size(), 2);
    // Building it wrote nothing.
    EXPECT_TRUE(window->settings.allKeys().filter("settings_format").isEmpty());
}

// Mixes native values with text, since an INI file hands numbers back as strings, and picks values
// that differ from the defaults, so that a control which ignored the store would show up.
TEST_F(settings_dialog_test, stored_values_are_shown_and_text_from_the_store_is_converted) {
    QSettings s = store();
    s.setValue("settings_format_png", false);
    s.setValue("settings_format_tiff", true);
    s.setValue("settings_format_png_compression", "7");  // as an INI file gives it back
    s.setValue("settings_format_jpeg_quality", 85);
    s.setValue("settings_grid_size", "37");
    s.setValue("settings_grid_color_1", 0xff102030u);
    // The same word that "Ok" writes when neither profile button is checked, so both buttons have
    // to come up unchecked.
    s.setValue("d50_fallback_profile", "invalid");
    s.setValue("lang", "fr");
    s.setValue("settings_mouse_wheel_speed", 800);  // typed values may lie beyond the fader
    // Written out before open_dialog, because the window and the dialog read the store through
    // another QSettings object.
    s.sync();
    dz_dialog_settings& d = open_dialog();
    EXPECT_FALSE(d.cb_format_png->isChecked());
    EXPECT_TRUE(d.cb_format_tiff->isChecked());
    EXPECT_EQ(d.le_png_compression->text(), "7");
    EXPECT_EQ(d.fader_png_compression->value(), 7.0f);
    EXPECT_EQ(d.le_jpeg_quality->text(), "85");
    EXPECT_EQ(d.le_grid_size->text(), "37");
    EXPECT_EQ(d.fader_grid_size->value(), 37.0f);
    EXPECT_EQ(d.grid_color_1.rgba(), 0xff102030u);
    EXPECT_FALSE(d.rb_srgb->isChecked());
    EXPECT_FALSE(d.rb_adobe->isChecked());
    EXPECT_EQ(d.combo_language->currentData().toString(), "fr");
    EXPECT_EQ(d.le_mouse_wheel_speed->text(), "800");
    EXPECT_EQ(d.fader_mouse_wheel_speed->value(), 400.0f);
    // Showing and painting the faders reports nothing back into the fields.
    ASSERT_TRUE(settle_window(*window));
    EXPECT_EQ(d.le_mouse_wheel_speed->text(), "800");
}

// A store edited by hand or damaged: what the dialog shows, and writes back with "Ok", is only what its own
// controls accept (the default where the text is no number, the nearest end of the range otherwise).
TEST_F(settings_dialog_test, damaged_stored_values_are_shown_and_written_back_within_the_controls_ranges) {
    QSettings s = store();
    s.setValue("settings_format_png_compression", "99");
    // Qt's text to number conversion accepts "nan" and "inf" as valid doubles, so a check for a
    // failed conversion alone would let both through. They must end as the defaults, 100 for the
    // quality and 20 for the grid size, and not as an end of the range.
    s.setValue("settings_format_jpeg_quality", "nan");
    s.setValue("settings_mouse_wheel_speed", "abc");
    s.setValue("settings_grid_size", "inf");
    s.setValue("settings_grid_color_1", "abc");
    s.setValue("settings_grid_color_2", "-1");
    // The smallest int: it parses, so it is brought to the nearest end of the range, 0, as "99" is
    // brought to 9 for the PNG compression.
    s.setValue("settings_images_buffer", "-2147483648");
    s.sync();
    dz_dialog_settings& d = open_dialog();
    EXPECT_EQ(d.le_png_compression->text(), "9");
    EXPECT_EQ(d.le_jpeg_quality->text(), "100");
    EXPECT_EQ(d.le_mouse_wheel_speed->text(), "100");
    EXPECT_EQ(d.le_grid_size->text(), "20");
    EXPECT_EQ(d.grid_color_1.rgba(), 0xff808080u);
    EXPECT_EQ(d.grid_color_2.rgba(), 0xffffffffu);
    EXPECT_EQ(d.le_images_buffer->text(), "0");
    QTest::mouseClick(ok_button(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(written("settings_format_png_compression").toInt(), 9);
    EXPECT_EQ(written("settings_format_jpeg_quality").toInt(), 100);
    EXPECT_EQ(written("settings_mouse_wheel_speed").toInt(), 100);
    EXPECT_EQ(written("settings_grid_size").toDouble(), 20.0);
    EXPECT_EQ(written("settings_grid_color_1").toUInt(), 0xff808080u);
    EXPECT_EQ(written("settings_images_buffer").toInt(), 0);

    // A wheel field left empty writes nothing: the stored speed stays.
    dz_dialog_settings& again = open_dialog();
    // The first "Ok" stored 100. Emptying the field in the second dialog and accepting must leave
    // that 100 in place and not replace it with 0.
    again.le_mouse_wheel_speed->setText("");
    QTest::mouseClick(ok_button(), Qt::LeftButton);
    EXPECT_EQ(written("settings_mouse_wheel_speed").toInt(), 100);
}

TEST_F(settings_dialog_test, every_field_drives_its_fader_and_the_wheel_speeds_fader_stops_at_its_end) {
    dz_dialog_settings& d = open_dialog();
    d.activateWindow();
    // Typed keys need a field that really holds the focus, and setFocus takes effect only in an
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Selecting all first makes the typed text replace the old one. The keys arrive one at a time,
    // so the fader link runs for each intermediate text: "8", "80" and then "800".
    const auto type = [](kv::lineedit* field, const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
    };
    type(d.le_png_compression, "7");
    EXPECT_EQ(d.fader_png_compression->value(), 7.0f);
    // 0 lies below the quality range of 1 to 100. While the field is being edited the fader stops
    // at 1 and the text is left alone; the Tab below ends the editing and turns the text into "1".
    type(d.le_jpeg_quality, "0");
    EXPECT_EQ(d.fader_jpeg_quality->value(), 1.0f);
    QTest::keyClick(d.le_jpeg_quality, Qt::Key_Tab);  // the end of the editing shows the number in use
    EXPECT_EQ(d.le_jpeg_quality->text(), "1");

    type(d.le_mouse_wheel_speed, "800");
    type(d.le_grid_size, "50");
    // Lets pending events run before the comparison. If the fader, stopped at 400, reported its
    // value back, the wheel field would now read 400 instead of 800.
    ASSERT_TRUE(settle_window(*window));
    EXPECT_EQ(d.fader_mouse_wheel_speed->value(), 400.0f);
    EXPECT_EQ(d.fader_grid_size->value(), 50.0f);
    EXPECT_EQ(d.le_mouse_wheel_speed->text(), "800");
    EXPECT_EQ(d.le_grid_size->text(), "50");

    // Every fader writes its field, whole values without decimals.
    d.fader_png_compression->setValue(0);
    d.fader_mouse_wheel_speed->setValue(250);
    d.fader_grid_size->setValue(37);
    d.update();
    // The texts are polled, not read at once, so the test does not depend on the faders updating
    // their fields within setValue itself.
    EXPECT_TRUE(settle_until([&] {
        return d.le_png_compression->text() == "0" && d.le_mouse_wheel_speed->text() == "250" &&
               d.le_grid_size->text() == "37";
    }));
}

// A speed beyond the field's end of 1000 typed ends as 1000 (see the table of number fields), but one stored by an
// earlier version or by hand is shown as stored (the views bound large steps themselves), so that "Ok" leaves it
// unchanged.
TEST_F(settings_dialog_test, a_stored_wheel_speed_beyond_1000_is_shown_and_written_back) {
    QSettings s = store();
    s.setValue("settings_mouse_wheel_speed", 5000);
    s.sync();
    dz_dialog_settings& d = open_dialog();
    EXPECT_EQ(d.le_mouse_wheel_speed->text(), "5000");
    EXPECT_EQ(d.fader_mouse_wheel_speed->value(), 400.0f);
    QTest::mouseClick(ok_button(), Qt::LeftButton);
    // No box appears for 5000: the refusal text for this field asks for 1 or more and names no
    // upper end. The 1000 applies to a number typed into the field.
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(written("settings_mouse_wheel_speed").toInt(), 5000);
}

// Every number field of the dialog follows the kit's number rule, and "Ok" stores the number the field ends on.
// Each row clicks into the field, selects all, types key by key (the dialog's events handled between the keys, as
// they are between a user's keys) or pastes, and ends with Return (which runs "Ok") or by clicking "Ok" while the
// field still has the focus. The field then shows the number within its range, without a sign it does not need;
// an emptied field shows again the number it held; what is stored, and a paired fader, hold that number.
TEST_F(settings_dialog_test, number_fields_end_typed_and_pasted_numbers_within_their_range_and_ok_stores_them) {
    // Describes a number field without holding a widget: the dialog is rebuilt for every row, so
    // the field is named by a pointer to member and the fader by a function, and both are resolved
    // against the current dialog.
    struct field {
        kv::lineedit* dz_dialog_settings::*edit;
        const char* key;
        kv::fader* (*fader)(dz_dialog_settings&);  // a fader the typed number moves
    };
    const field png{&dz_dialog_settings::le_png_compression, "settings_format_png_compression",
                    [](dz_dialog_settings& d) -> kv::fader* { return d.fader_png_compression; }};
    const field jpeg{&dz_dialog_settings::le_jpeg_quality, "settings_format_jpeg_quality",
                     [](dz_dialog_settings& d) -> kv::fader* { return d.fader_jpeg_quality; }};
    const field wheel{&dz_dialog_settings::le_mouse_wheel_speed, "settings_mouse_wheel_speed",
                      [](dz_dialog_settings& d) -> kv::fader* { return d.fader_mouse_wheel_speed; }};
    // No fader function: this field and the image buffer have no paired fader, so the fader check
    // at the end of the loop is skipped for them.
    const field cores{&dz_dialog_settings::le_custom_core_count, "settings_custom_core_count", nullptr};
    const field grid{&dz_dialog_settings::le_grid_size, "settings_grid_size",
                     [](dz_dialog_settings& d) -> kv::fader* { return d.fader_grid_size; }};
    const field buffer{&dz_dialog_settings::le_images_buffer, "settings_images_buffer", nullptr};
    enum how { typed, pasted, emptied };
    enum end_by { return_key, ok_click };
    struct row {
        // A reference to one of the field descriptions above, which therefore have to outlive the
        // table.
        const field& f;
        const char* input;
        how by;
        end_by end;
        const char* shown;
    };
    // Too small goes to the low end and too large to the high end: PNG "-5" ends as 0 and "12" as
    // 9, grid "3" as 5 and "150" as 100. A plus sign is dropped, "+250" becoming 250. The emptied
    // rows expect the numbers stored at the start of each pass: 120, 6 and 500.
    const row rows[] = {
        {png, "-5", typed, ok_click, "0"},        {png, "12", typed, return_key, "9"},
        {png, "0", typed, ok_click, "0"},         {jpeg, "-50", typed, ok_click, "1"},
        {jpeg, "150", pasted, return_key, "100"}, {wheel, "5000", typed, return_key, "1000"},
        {wheel, "-20", typed, ok_click, "1"},     {wheel, "+250", typed, return_key, "250"},
        {wheel, "800", typed, ok_click, "800"},   {wheel, "", emptied, ok_click, "120"},
        {cores, "0", typed, ok_click, "1"},       {cores, "250", typed, return_key, "100"},
        {cores, "", emptied, ok_click, "6"},      {grid, "50", typed, return_key, "50"},
        {grid, "3", typed, ok_click, "5"},        {grid, "150", pasted, ok_click, "100"},
        {buffer, "-5", typed, ok_click, "0"},     {buffer, "+300", pasted, return_key, "300"},
        {buffer, "", emptied, return_key, "500"},
    };
    open_window();
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.f.key) +
                     (r.by == pasted    ? ", pasted "
                      : r.by == emptied ? ", emptied"
                                        : ", typed ") +
                     r.input + (r.end == ok_click ? ", Ok clicked" : ", Return"));
        QSettings& s = window->settings;
        // Each row starts from the same store; without this the values that the previous row's
        // "Ok" wrote would be what the next dialog shows.
        s.clear();
        s.setValue("settings_mouse_wheel_speed", 120);
        // The custom count has to be on: while it is off, "Ok" does not check the count, and the
        // rows for the core count would not test the range that applies in use.
        s.setValue("settings_custom_core_count_enabled", true);
        s.setValue("settings_custom_core_count", 6);
        s.setValue("settings_images_buffer", 500);
        // Opened after the store is filled, since the numbers an emptied field returns to are
        // those the dialog was built with.
        dz_dialog_settings& d = open_dialog();
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        kv::lineedit* edit = d.*r.f.edit;
        ASSERT_TRUE(replace_field_text(edit, QString::fromLatin1(r.input), r.by == pasted,
                                       [this] { EXPECT_TRUE(settle_window(*window)); }));
        // Drops what was asked up to here, so that the check below sees the boxes raised by "Ok"
        // alone.
        prompts.asked.clear();
        if (r.end == ok_click) {
            // The field must still have the focus, so that the click itself ends the editing. This
            // covers the order of events in which the number is corrected and stored by one and
            // the same click.
            ASSERT_EQ(QApplication::focusWidget(), edit);
            QTest::mouseClick(ok_button(), Qt::LeftButton);
        } else {
            QTest::keyClick(edit, Qt::Key_Return);
        }
        EXPECT_TRUE(prompts.asked.empty()) << (prompts.asked.empty() ? "" : prompts.asked[0].title.toStdString());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(edit->text(), QString::fromLatin1(r.shown));
        // Compared as doubles, so that one check serves the integer keys as well as the grid size,
        // which is stored as a float.
        EXPECT_EQ(written(r.f.key).toDouble(), QString::fromLatin1(r.shown).toDouble());
        if (r.f.fader) {
            // The fader follows, stopping at its end (the wheel's at 400).
            const kv::fader* fader = r.f.fader(d);
            EXPECT_EQ(fader->value(), std::clamp(QString::fromLatin1(r.shown).toFloat(), float(fader->minimum()),
                                                 float(fader->maximum())));
        }
    }
}

// Each narrow number field shows the widest number it takes whole: with the cursor after its last digit, the field
// has scrolled none of them out of view, as a field wide enough shows them.
TEST_F(settings_dialog_test, every_narrow_number_field_shows_its_widest_number_whole) {
    dz_dialog_settings& d = open_dialog();
    // The yardstick: a field of the same class with ample room. The dialog is its parent and
    // deletes it.
    auto* wide = new kv::lineedit(QString(), &d);
    wide->setFixedWidth(200);
    wide->show();
    struct row {
        const char* name;
        kv::lineedit* field;
        const char* widest;
    };
    const row rows[] = {
        {"PNG compression", d.le_png_compression, "9"},
        {"JPEG quality", d.le_jpeg_quality, "100"},
        {"wheel speed", d.le_mouse_wheel_speed, "1000"},
        {"core count", d.le_custom_core_count, "100"},
        {"grid size", d.le_grid_size, "100"},
    };
    for (const auto& [name, field, widest] : rows) {
        SCOPED_TRACE(name);
        const QString text = QString::fromLatin1(widest);
        // Equal positions mean that the narrow field has not scrolled. A field too narrow for
        // "1000" would shift its text left to keep the cursor visible, and its cursor would stand
        // further left than in the wide field.
        EXPECT_EQ(cursor_after_typing(field, text), cursor_after_typing(wide, text));
    }
}

// Entries of type 5 become list items; other types, elements that are not objects and text that is
// no JSON array add nothing. The index therefore counts list items: "shirt" is the fourth element
// of the array but item 1 of the list.
TEST_F(settings_dialog_test, the_companion_store_fills_the_colour_variables) {
    struct row {
        const char* metadata;
        const char* stored_code;  // null: none stored
        QStringList names;
        // The expected selection; -1 means that no item is selected, as when the stored code
        // matches none.
        int current;
    };
    const char* variables = R"([
        {"display_name":"Hintergrund","code":"bg","type":5},
        {"display_name":"Count","code":"n","type":2},
        "junk",
        {"display_name":"Shirt colour","code":"shirt","type":5}])";
    const row table[] = {
        {variables, "shirt", {"Hintergrund", "Shirt colour"}, 1},
        {variables, "Shirt", {"Hintergrund", "Shirt colour"}, -1},  // codes match case-sensitively
        {variables, nullptr, {"Hintergrund", "Shirt colour"}, -1},
        {R"({"display_name":"x","code":"x","type":5})", "x", {}, -1},  // no array: nothing
        {"not json at all", "x", {}, -1},
    };
    for (const row& r : table) {
        // The temporary QSettings is destroyed at the end of the statement, which writes the
        // metadata out before the dialog is opened.
        QSettings("Zentavo", "Quorvel").setValue("metadata", QString::fromUtf8(r.metadata));
        QSettings s = store();
        if (r.stored_code)
            s.setValue("qv_color_metadata", r.stored_code);
        else
            s.remove("qv_color_metadata");
        s.sync();
        dz_dialog_settings& d = open_dialog();
        QStringList names;
        for (int i = 0; i < d.combo_qv_color_metadata->count(); ++i) names << d.combo_qv_color_metadata->itemText(i);
        EXPECT_EQ(names, r.names) << r.metadata;
        EXPECT_EQ(d.combo_qv_color_metadata->currentIndex(), r.current) << r.metadata;
        // Checked only where an item is expected to be selected; elsewhere stored_code may be null
        // and there is no current data to compare.
        if (r.current >= 0) {
            EXPECT_EQ(d.combo_qv_color_metadata->currentData().toString(), r.stored_code);
        }
        EXPECT_FALSE(d.combo_qv_color_metadata->isEditable());
    }
    // Read only: the companion's store is as it was written.
    EXPECT_EQ(QSettings("Zentavo", "Quorvel").allKeys(), QStringList{"metadata"});
}

// Needs neither window nor dialog, as the text depends only on the arguments and the application's
// name. In the last case the requested buffer would overflow when turned into bytes; the expected
// 8589934892 MB is the 300 MB in use plus a buffer held to 8589934592 MB, which is 2 to the power
// of 33.
TEST(settings_dialog_memory, report_text_from_fixed_figures) {
    const QString name = QCoreApplication::applicationName();
    // The use is 300 + 100 = 400 MB, and 400 of 8100 is 4.9 %, shown as 4 because the fraction is
    // cut off. With 100 MB already buffered, as below, it is 300 - 100 + 100 = 300 MB, 3.7 % and
    // so shown as 3.
    EXPECT_EQ(dz_dialog_settings::memory_report_text(figures(16000, 8100, 300), 0, 100),
              "Currently a total of 8100 MB of 16000 MB physical memory are available.\n" + name +
                  " currently uses 300 MB. With a full buffer and the currently\nloaded images it would use 400 MB "
                  "which is 4% of the available memory.");
    // Buffered images are part of the working set; a full buffer takes their place.
    EXPECT_TRUE(dz_dialog_settings::memory_report_text(figures(16000, 8100, 300), 100 * MB, 100)
                    .endsWith("it would use 300 MB which is 3% of the available memory."));
    // Nothing available: no percentage, no division.
    EXPECT_EQ(dz_dialog_settings::memory_report_text(figures(16000, 0, 300), 0, 100),
              "Currently a total of 0 MB of 16000 MB physical memory are available.\n" + name +
                  " currently uses 300 MB. With a full buffer and the currently\nloaded images it would use 400 MB.");
    // A buffer too large for any machine stays a number.
    EXPECT_TRUE(dz_dialog_settings::memory_report_text(figures(16000, 8100, 300), 0, 9223372036854775807LL)
                    .contains("it would use 8589934892 MB"));
}

TEST_F(settings_dialog_test, memory_report_follows_the_buffer_field_and_is_left_out_without_figures) {
    dz_dialog_settings& d = open_dialog();
    d.le_images_buffer->setText("100");
    EXPECT_TRUE(d.label_memory_report->text().endsWith("it would use 400 MB which is 4% of the available memory."));
    // An empty field counts as a buffer of 0, which leaves the 300 MB in use.
    d.le_images_buffer->setText("");
    EXPECT_TRUE(d.label_memory_report->text().endsWith("it would use 300 MB which is 3% of the available memory."));

    // This destroys the first dialog, so the code from here on goes through the member and no
    // longer through d.
    open_dialog(fixed(figures(16000, 0, 300)));
    dialog->le_images_buffer->setText("100");
    EXPECT_TRUE(dialog->label_memory_report->text().endsWith("it would use 400 MB."));

    // Figures left at their defaults stand for a system that reports none: the label is not
    // created at all, so code that refreshes it must cope with a null pointer.
    open_dialog(fixed(kv::memory_info{}));
    EXPECT_EQ(dialog->label_memory_report, nullptr);
    dialog->le_images_buffer->setText("5");  // nothing to refresh
    auto* grid = static_cast<QGridLayout*>(dialog->layout());
    // row starts at -1 because getItemPosition leaves its outputs alone for an index that is not
    // in the grid; a button missing from the layout then fails the comparison instead of reading
    // an unset value.
    int row = -1, column, row_span, column_span;
    grid->getItemPosition(grid->indexOf(ok_button()), &row, &column, &row_span, &column_span);
    EXPECT_EQ(row, 22);
}

TEST_F(settings_dialog_test, fallback_brush_and_grid_colours_are_chosen_through_the_prompts) {
    QSettings s = store();
    s.setValue("path_photo", folder.path());
    s.sync();
    dz_dialog_settings& d = open_dialog();
    std::vector<kv::button_dark*> icons;
    for (auto* b : d.findChildren<kv::button_dark*>())
        if (b->text().isEmpty()) icons.push_back(b);
    ASSERT_EQ(icons.size(), 2u);
    // The two icon buttons have no text, so the tooltip tells them apart: the one that clears has
    // a tooltip and the one that opens has none. Their order among the children does not matter.
    kv::button_dark* open = icons[0]->toolTip().isEmpty() ? icons[0] : icons[1];
    kv::button_dark* clear = open == icons[0] ? icons[1] : icons[0];
    EXPECT_EQ(clear->toolTip(), "Clears the fallback brush.");

    // Answers are used in the order they are queued: the first click receives the file, the second
    // a cancelled choice.
    prompts.files({"/shoot/fallback.brush"}).cancel();
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(d.le_fallback_brush->text(), "/shoot/fallback.brush");
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, "Open Fallback Brush");
    // The chooser starts in the stored photo folder, with a slash added.
    EXPECT_EQ(prompts.asked[0].directory, folder.path() + "/");
    EXPECT_EQ(prompts.asked[0].filter, "Brush (*.brush)");
    QTest::mouseClick(open, Qt::LeftButton);  // cancelled: unchanged
    EXPECT_EQ(d.le_fallback_brush->text(), "/shoot/fallback.brush");
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(d.le_fallback_brush->text(), "");

    const auto swatches = d.findChildren<tqgui::qt_hybrid*>();
    ASSERT_EQ(swatches.size(), 2);
    prompts.value(QColor(10, 20, 30)).cancel();
    // One swatch is clicked with the right button and the other with the left, since both buttons
    // have to open the colour choice. The first swatch found belongs to grid_color_1, the second
    // to grid_color_2.
    QTest::mouseClick(swatches[0], Qt::RightButton);
    EXPECT_EQ(d.grid_color_1, QColor(10, 20, 30));
    EXPECT_EQ(prompts.asked.back().kind, kv::prompt_kind::color);
    // The request carries the colour before the change, so the colour choice starts from the
    // current grey.
    EXPECT_EQ(prompts.asked.back().value.value<QColor>(), QColor(0xff808080u));
    QTest::mouseClick(swatches[1], Qt::LeftButton);  // cancelled: unchanged
    EXPECT_EQ(d.grid_color_2.rgba(), 0xffffffffu);
    // The swatch paints its colour.
    const QImage picture = swatches[0]->grab().toImage();
    EXPECT_EQ(picture.pixelColor(15, 9), QColor(10, 20, 30));
    EXPECT_FALSE(store().contains("settings_grid_color_1"));  // only Ok writes
}

// The rows set their text from code, which does not pass through the correction at the end of
// typing. So "12" is still in the PNG field when "Ok" looks at it and is refused, whereas a typed
// 12 would have ended as 9.
TEST_F(settings_dialog_test, ok_refuses_what_would_make_saving_impossible_and_writes_nothing) {
    struct row {
        const char* what;
        std::function<void(dz_dialog_settings&)> change;
        const char* title;
        // Null where the box's text is already checked by another row with the same title.
        const char* text;
    };
    const row table[] = {
        {"no format, and a bad PNG text",
         [](dz_dialog_settings& d) {
             // Two mistakes at once: the single expected box shows that the formats are checked
             // first and that the first failure ends the checking.
             d.cb_format_png->setChecked(false);
             d.le_png_compression->setText("");
         },
         "Invalid Selection", "You need to select at least one output format."},
        {"PNG text that is no integer", [](dz_dialog_settings& d) { d.le_png_compression->setText("x"); },
         "Invalid PNG Compression Setting",
         "PNG Compression Strength Setting not recognized.\nEnter a number between 0 and 9."},
        {"empty PNG text", [](dz_dialog_settings& d) { d.le_png_compression->setText(""); },
         "Invalid PNG Compression Setting", nullptr},
        {"JPEG 0", [](dz_dialog_settings& d) { d.le_jpeg_quality->setText("0"); }, "Invalid JPEG Quality Setting",
         "JPEG Quality Setting not recognized.\nEnter a number between 1 and 100."},
        {"empty JPEG text", [](dz_dialog_settings& d) { d.le_jpeg_quality->setText(""); },
         "Invalid JPEG Quality Setting", nullptr},
        {"PNG beyond its range", [](dz_dialog_settings& d) { d.le_png_compression->setText("12"); },
         "Invalid PNG Compression Setting", nullptr},
        {"JPEG beyond its range", [](dz_dialog_settings& d) { d.le_jpeg_quality->setText("150"); },
         "Invalid JPEG Quality Setting", nullptr},
        {"worker count 0",
         [](dz_dialog_settings& d) {
             // The count is checked only while the custom count is on, so these rows switch it on
             // first.
             d.cb_custom_core_count->setChecked(true);
             d.le_custom_core_count->setText("0");
         },
         "Invalid CPU Core Count Setting", "CPU core count setting not recognized.\nEnter a number between 1 and 100."},
        {"empty worker count",
         [](dz_dialog_settings& d) {
             d.cb_custom_core_count->setChecked(true);
             d.le_custom_core_count->setText("");
         },
         "Invalid CPU Core Count Setting", nullptr},
        {"worker count beyond the range",
         [](dz_dialog_settings& d) {
             d.cb_custom_core_count->setChecked(true);
             d.le_custom_core_count->setText("101");
         },
         "Invalid CPU Core Count Setting", nullptr},
        {"wheel speed 0 (the field lets it be typed)",
         [](dz_dialog_settings& d) { d.le_mouse_wheel_speed->setText("0"); }, "Invalid Mouse Wheel Speed Setting",
         "Mouse wheel speed setting not recognized.\nEnter a number of 1 or more."},
        {"wheel speed that is no number", [](dz_dialog_settings& d) { d.le_mouse_wheel_speed->setText("x"); },
         "Invalid Mouse Wheel Speed Setting", nullptr},
    };
    for (const row& r : table) {
        dz_dialog_settings& d = open_dialog();
        r.change(d);
        prompts.asked.clear();
        QTest::mouseClick(ok_button(), Qt::LeftButton);
        // Fatal on purpose: the lines below read the first request, which would not exist if no
        // box had been shown.
        ASSERT_EQ(prompts.asked.size(), 1u) << r.what;
        const kv::prompt_request& box = prompts.asked[0];
        EXPECT_EQ(box.title, r.title) << r.what;
        if (r.text) {
            EXPECT_EQ(box.text, r.text) << r.what;
        }
        EXPECT_EQ(box.icon, QMessageBox::Critical) << r.what;
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << r.what;
        EXPECT_EQ(box.parent, &d) << r.what;
        EXPECT_TRUE(d.isVisible()) << r.what;
        EXPECT_NE(d.result(), QDialog::Accepted) << r.what;
        // The store must be entirely empty, so all checks have to pass before the first key is
        // written; a late failure may not leave half of the settings stored.
        EXPECT_TRUE(window->settings.allKeys().isEmpty()) << r.what;
    }
}

TEST_F(settings_dialog_test, ok_writes_every_key_in_its_form_and_accepts) {
    dz_dialog_settings& d = open_dialog();
    d.cb_format_png->setChecked(false);
    d.cb_format_bmp->setChecked(true);  // one format is enough
    d.le_png_compression->setText("9");
    d.le_jpeg_quality->setText("85");
    // An empty postfix is a valid choice and is stored as an empty string, not replaced by the
    // default.
    d.le_file_postfix->setText("");
    d.cb_keep_brush->setChecked(true);
    // Unlike "0" or "x", an empty wheel field is not refused: its key is left out and the rest is
    // written.
    d.le_mouse_wheel_speed->setText("");
    d.cb_custom_core_count->setChecked(true);
    d.le_custom_core_count->setText("3");
    // Qt ignores setChecked(false) on the checked button of an auto-exclusive group, so the
    // exclusivity has to be switched off before both profiles can be unchecked.
    d.rb_srgb->setAutoExclusive(false);
    d.rb_srgb->setChecked(false);  // neither profile
    d.combo_language->setCurrentIndex(d.combo_language->findData("de"));
    d.le_fallback_brush->setText("/b/x.brush");
    d.grid_color_2 = QColor(1, 2, 3, 4);
    // "Ok" takes the grid size from the fader and not from the field, which is why the table
    // expects the float 37 although the field says 90.
    d.fader_grid_size->set_value(37, false);
    d.le_grid_size->setText("90");  // not what is stored
    d.le_images_buffer->setText("");

    QTest::mouseClick(ok_button(), Qt::LeftButton);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());

    struct expect {
        const char* key;
        QVariant value;
    };
    const expect table[] = {
        {"settings_format_png", false},
        {"settings_format_tiff", false},
        {"settings_format_jpeg", false},
        {"settings_format_bmp", true},
        {"settings_format_jpeg_quality", 85},
        {"settings_format_png_compression", 9},
        {"settings_file_postfix", ""},
        {"settings_reopen", true},
        {"settings_append_background_name", true},
        {"settings_keep_brush", true},
        {"settings_custom_core_count_enabled", true},
        {"settings_custom_core_count", 3},
        {"settings_white_brush_disables_color_correction", false},
        {"d50_fallback_profile", "invalid"},
        {"color_managed_external_view", false},
        {"auto_save_only_when_loading", false},
        {"lang", "de"},
        {"settings_fallback_brush", "/b/x.brush"},
        {"settings_grid_color_1", 0xff808080u},
        {"settings_grid_color_2", QColor(1, 2, 3, 4).rgba()},
        {"settings_grid_size", 37.0f},
        {"fill_transparent_with_white", false},
        {"pick_qv_color_metadata", false},
        {"settings_images_buffer", 0},
    };
    for (const expect& e : table) {
        const QVariant v = written(e.key);
        EXPECT_EQ(v, e.value) << e.key;
        // The type is checked apart from the value because QVariant converts between numbers when
        // comparing: an int 37 would equal the float 37.
        EXPECT_EQ(v.userType(), e.value.userType()) << e.key;
    }
    // No variable chosen: an invalid value, stored as such.
    EXPECT_TRUE(window->settings.contains("qv_color_metadata"));
    // The key exists but holds no value: a list without a selection has an invalid current data,
    // and that is what gets stored.
    EXPECT_FALSE(written("qv_color_metadata").isValid());
    // An empty wheel field is no speed the field accepts: nothing is written for it.
    EXPECT_FALSE(window->settings.contains("settings_mouse_wheel_speed"));
    // The 24 keys of the table and qv_color_metadata. A key added to "Ok" must be added to the
    // table and to this count.
    EXPECT_EQ(window->settings.allKeys().size(), 25);
    EXPECT_EQ(dz_dialog_settings::worker_count(window->settings), 3);
}

// Uses a dialog of its own on the stack, since exec() runs its own event loop and returns only
// when the dialog is finished.
TEST_F(settings_dialog_test, return_in_a_field_runs_ok_inside_exec) {
    open_window();
    dz_dialog_settings d(window.get(), fixed(figures(16000, 8100, 300)));
    // Queued before exec() is entered and run by its event loop. Called after exec() instead, it
    // would never be reached, as nothing else closes the dialog.
    QTimer::singleShot(0, [&d] {
        d.le_images_buffer->setText("-5");
        // Return goes to the postfix field, so raising -5 to 0 does not depend on the end of
        // editing in the buffer field itself.
        QTest::keyClick(d.le_file_postfix, Qt::Key_Return);
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(written("settings_images_buffer"), 0);  // negative sizes are raised to 0
    EXPECT_EQ(written("settings_file_postfix"), "_ov");
}

// A machine with more hardware threads than the custom count allows shows that count in the field: with the
// custom count off, Ok takes the dialog whatever the field holds, and stores no count out of range.
TEST_F(settings_dialog_test, the_core_count_is_checked_only_while_the_custom_count_is_on) {
    for (const char* text : {"128", "", "0"}) {
        dz_dialog_settings& d = open_dialog();
        d.cb_custom_core_count->setChecked(false);
        d.le_custom_core_count->setText(QString::fromLatin1(text));
        prompts.asked.clear();
        QTest::mouseClick(ok_button(), Qt::LeftButton);
        EXPECT_TRUE(prompts.asked.empty()) << text;
        EXPECT_EQ(d.result(), QDialog::Accepted) << text;
        // No pass writes a count, so the key stays absent through all three texts, while the
        // switch itself is stored as off.
        EXPECT_FALSE(written("settings_custom_core_count").isValid()) << text;
        EXPECT_EQ(written("settings_custom_core_count_enabled"), false) << text;
    }
    // A count in range is kept for the day the custom count is switched on.
    dz_dialog_settings& d = open_dialog();
    d.le_custom_core_count->setText("6");
    QTest::mouseClick(ok_button(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(written("settings_custom_core_count"), 6);
}

// Every reader of a stored count holds it to 1 ... 100: a stored 500 started 510 threads, and the largest int
// ended the program once the user's process limit was reached.
TEST_F(settings_dialog_test, stored_core_counts_are_held_to_one_to_a_hundred_by_every_reader) {
    {
        // The inner block ends this object's life before the window opens, so the values are
        // written out by the time the window reads them at its start.
        QSettings s = store();
        s.setValue("settings_custom_core_count_enabled", true);
        s.setValue("settings_custom_core_count", 2147483647);
        s.sync();
    }
    open_window();
    EXPECT_EQ(kv::global_ints::get("custom_core_count", 0), 100) << "the Photo panel's start-up reading";
    dz_dialog_settings& d = open_dialog();
    EXPECT_EQ(d.le_custom_core_count->text(), "100");
    QTest::mouseClick(ok_button(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted) << "the field it shows is one Ok takes";
    EXPECT_EQ(written("settings_custom_core_count"), 100);
    // This value belongs to neither the window nor the dialog, so the test removes it by hand;
    // otherwise the 100 would remain for later tests in the same process.
    kv::global_ints::erase("custom_core_count");
}

// Calls the static reader directly on the store. With the custom count on, a number is held to 1
// ... 100 and text that is no number counts as 0 and so becomes 1; with it off or absent, the
// stored count is ignored and the hardware's number is used.
TEST_F(settings_dialog_test, readers_count_a_stored_worker_count_below_one_as_one) {
    struct row {
        // An invalid QVariant stands for a key that is not in the store at all, which is a
        // different case from a stored false, 0 or empty text.
        QVariant enabled, count;
        int expected;
    };
    const int hardware = std::max(1, int(std::thread::hardware_concurrency()));
    const row table[] = {
        {QVariant(), QVariant(), hardware},
        {true, 0, 1},
        {true, "0", 1},
        {true, "", 1},
        {true, -4, 1},
        {true, 7, 7},
        {true, 500, 100},
        {true, 2147483647, 100},
        {true, "101", 100},
        {false, 0, hardware},
        {"true", "12", 12},  // as an INI file gives them back
    };
    QSettings s = store();
    for (const row& r : table) {
        s.clear();
        if (r.enabled.isValid()) s.setValue("settings_custom_core_count_enabled", r.enabled);
        if (r.count.isValid()) s.setValue("settings_custom_core_count", r.count);
        EXPECT_EQ(dz_dialog_settings::worker_count(s), r.expected) << r.count.toString().toStdString();
    }
}

}  // namespace
