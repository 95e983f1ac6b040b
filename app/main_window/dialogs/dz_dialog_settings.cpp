// The settings dialog: its rows, the paired faders and fields, the companion program's colour variables, the
// transparency-grid swatches and the memory report. Its "Ok" handler is in dz_dialog_settings_apply.cpp.
#include "main_window/dialogs/dz_dialog_settings.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>

#include <kv/core/event_wait.h>
#include <kv/core/language.h>
#include <kv/meta/metadata_spec.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/kit/qt_hybrid.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/prompt_provider.h>

#include "files/output_names.h"
#include "files/stored_values.h"
#include "main_window/main_window.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"

namespace keys = settings_keys;

namespace {

// Bytes in a megabyte, 1024 × 1024. The report divides by it to show figures and multiplies by it
// to turn the buffer field's megabytes into bytes.
constexpr std::int64_t mb = 1048576;
// 2^53 bytes, which is 2^33 megabytes. Two figures at this limit add up to 2^54, and that times
// 100 is about 1.8 × 10^18, still below the 9.2 × 10^18 a signed 64-bit number holds.
constexpr std::int64_t limit = std::int64_t(1) << 53;

QString key(const char* name) { return QString::fromLatin1(name); }

// A row for one line of the dialog. Its margins are zero so that its first control lines up with
// those placed in the grid directly. It has no parent until `addLayout` hands it to the grid.
QHBoxLayout* box() {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The button is made without a parent; it gets one when its row joins the dialog's grid.
kv::button_dark* icon_button(const QString& icon) {
    auto* b = new kv::button_dark;
    b->set_icon(icon, -1, -1, panel_style::icon_highlight, panel_style::icon_colour);
    b->setFixedSize(23, 22);
    return b;
}

// The kit's number rule for a whole-number field from start to end: a number typed or pasted ends within the range,
// and a field emptied ends showing again the last number it held outside an editing.
void number_rule(kv::lineedit* field, int start, int end) {
    // The field is the rule's parent: the rule is deleted with the field, and `drive_from` finds
    // it there as a child. A field therefore needs its rule before it is paired.
    auto* rule = new kv::number_validator(start, end, 0, field);
    rule->use_last_ended_text();
    field->setValidator(rule);
}

// A fader writes its value into its field; whole values appear without decimals.
void mirror_into(kv::fader* fader, kv::lineedit* field) {
    // `setText` does not emit `textEdited`, so writing the field does not come back to the fader
    // through `drive_from`. Six significant digits give 35 as "35" and 20.5 as "20.5"; an exponent
    // would appear only from 1000000 on, beyond every fader here. A second call for the same fader
    // would replace the first handler.
    fader->on_value = [field](float v) { field->setText(QString::number(double(v), 'g', 6)); };
}

// A typed whole number moves the fader (clamped to its range) without a report back, so that the keys still to come
// land on the text as typed; the number the editing ends on arrives as typed too. Where the field and its fader share
// their range, an emptied field ends showing the fader's number; otherwise on the number it last held.
void drive_from(kv::lineedit* field, kv::fader* fader) {
    // `textEdited` is sent for the user's edits only, not for `setText`, which breaks the circle
    // between field and fader. With the fader as context object the connection ends when the fader
    // is destroyed.
    QObject::connect(field, &QLineEdit::textEdited, fader, [fader](const QString& text) {
        bool ok = false;
        // An empty field or a text such as "20.5" is no whole number: `ok` is then false and the
        // fader stays where it was.
        const int v = text.toInt(&ok, 10);
        if (ok) fader->set_value(float(v), false);
    });
    auto* rule = field->findChild<kv::number_validator*>();
    // The compression field (0 to 9), the quality field (1 to 100) and the grid field (5 to 100)
    // match their faders. The wheel field goes to 1000 and its fader to 400, so there the rule
    // keeps its own last number: the fader's 400 would replace a speed of 700.
    if (rule && rule->start() == fader->minimum() && rule->end() == fader->maximum())
        rule->in_use = [fader] { return QString::number(double(fader->value()), 'g', 6); };
}

}  // namespace

// The number of workers to use: the stored count only while the custom count is switched on,
// otherwise one for each hardware thread. The 1 to 100 range holds for the custom count alone; a
// machine with 128 threads gets 128 here.
int dz_dialog_settings::worker_count(const QSettings& store) {
    // `hardware_concurrency` may return 0 when the number is not known, so at least 1 is taken.
    const int hardware = std::max(1, int(std::thread::hardware_concurrency()));
    if (!store.value(key(settings_keys::settings_custom_core_count_enabled), false).toBool()) return hardware;
    return stored_core_count(store);
}

// The custom count whether or not it is switched on, so the dialog can show it beside an unticked
// box. Without a stored value the hardware count goes through the same clamp: 128 threads give
// 100. A text that is no number reads as 0 and gives 1; "500" gives 100.
int dz_dialog_settings::stored_core_count(const QSettings& store) {
    const int hardware = std::max(1, int(std::thread::hardware_concurrency()));
    // Image work is cut into as many stripes as workers, each with a thread of its own: a stored 0 must never
    // reach that division, nor a stored 500 start hundreds of threads (or exhaust the user's process limit).
    return std::clamp(store.value(key(settings_keys::settings_custom_core_count), hardware).toInt(), 1, 100);
}

// Builds the report from the figures passed in, without reading the system. With 16384 MB in
// total, 8192 MB available, a working set of 1000 MB, 300 MB of buffered images and a buffer of
// 2048 MB, the use apart from the buffer is 700 MB. A full buffer makes that 2748 MB, and 2748 ×
// 100 / 8192 is shown as 33%.
QString dz_dialog_settings::memory_report_text(const kv::memory_info& figures, std::int64_t buffered_image_bytes,
                                               std::int64_t buffer_mb) {
    // Every figure is held to 8 PB (`limit`), so that the sums and the percentage stay far inside 64 bits;
    // buffered images larger than the working set (swapped out) cannot make the use negative.
    const auto held = [](std::int64_t v) { return std::min(std::max(v, std::int64_t(0)), limit); };
    // The limit is applied while the number is still unsigned; a value of 2^63 or more converted
    // first would turn negative.
    const auto figure = [](std::uint64_t v) { return std::int64_t(std::min<std::uint64_t>(v, limit)); };
    const std::int64_t total = figure(figures.total_physical);
    const std::int64_t available = figure(figures.available_physical);
    const std::int64_t working_set = figure(figures.working_set);
    // The buffered images are part of the working set; a full buffer takes their place.
    const std::int64_t used = held(working_set - held(buffered_image_bytes));
    // The megabytes are limited before the multiplication, since a long typed number times 1048576
    // could overflow. At most 2^33 megabytes remain, which gives exactly 2^53 bytes; a negative
    // entry counts as 0.
    const std::int64_t buffer = std::min(held(buffer_mb), limit / mb) * mb;
    const QString name = QCoreApplication::applicationName();
    // With nothing available the percentage would divide by zero, so this text leaves it out.
    if (available == 0) {
        // All values go into one `arg` call, which replaces the markers in a single pass: a
        // percent sign and digit inside the program's name would not be taken for a marker.
        return tr("Currently a total of %1 MB of %2 MB physical memory are available.\n%3 currently uses %4 MB. With "
                  "a full buffer and the currently\nloaded images it would use %5 MB.")
            .arg(QString::number(available / mb), QString::number(total / mb), name, QString::number(working_set / mb),
                 QString::number((used + buffer) / mb));
    }
    // The percentage is worked out from bytes, not from the rounded megabytes, and its fraction is
    // cut. It passes 100 when the expected use is larger than the available memory.
    return tr("Currently a total of %1 MB of %2 MB physical memory are available.\n%3 currently uses %4 MB. With a "
              "full buffer and the currently\nloaded images it would use %5 MB which is %6% of the available memory.")
        .arg(QString::number(available / mb), QString::number(total / mb), name, QString::number(working_set / mb),
             QString::number((used + buffer) / mb), QString::number((used + buffer) * 100 / available));
}

// Takes the default source of memory figures; the other constructor lets the caller supply one,
// for instance with fixed figures.
dz_dialog_settings::dz_dialog_settings(MainWindow* parent) : dz_dialog_settings(parent, memory_source()) {}

// Builds the dialog in an order that matters: controls get their stored values and number rules
// first, then faders and fields are paired, then everything is laid out, and the report and the
// fixed size come last. The parent must not be null, because its store and its enabled formats are
// read here.
dz_dialog_settings::dz_dialog_settings(MainWindow* parent, memory_source memory)
    : QDialog(parent), settings(&parent->settings), memory_(std::move(memory)) {
    QSettings& store = *settings;
    // Callers that pass an empty `QVariant` as fallback leave the default to the `stored_values`
    // reader, which also uses it for unreadable texts. The others get their default straight from
    // the store when the key is absent.
    const auto stored = [&store](const char* name, const QVariant& fallback) {
        return store.value(key(name), fallback);
    };

    // 1. Look and frame.
    QFont font(QStringLiteral("FreeSans"));
    font.setPointSize(9);
    setFont(font);
    QFont small_font(QStringLiteral("FreeSans"));
    small_font.setPointSize(6);
    QFont title_font(QStringLiteral("FreeSansBold"));
    title_font.setWeight(QFont::Bold);
    title_font.setPointSize(11);
    setStyleSheet(QStringLiteral("background-color:rgb(47,47,47);color:rgb(198,213,210);"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(false);
    setWindowTitle(tr("Settings"));
    // Created on the dialog, the grid becomes its layout. Controls made without a parent become
    // the dialog's children when they are added to it, directly or through a row, and are deleted
    // with it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);

    // 4-5. Controls with their stored values. The formats show what a save writes: a store with none on reads as PNG.
    const std::vector<output_names::format> stored_formats = parent->enabled_formats();
    // Refers to the local list of formats, so it may be used only while the constructor runs.
    const auto writes = [&stored_formats](output_names::format f) {
        return std::find(stored_formats.begin(), stored_formats.end(), f) != stored_formats.end();
    };
    cb_format_png = new kv::checkbox(QStringLiteral("PNG"));
    cb_format_png->setChecked(writes(output_names::format::png));
    cb_format_tiff = new kv::checkbox(QStringLiteral("TIFF"));
    cb_format_tiff->setChecked(writes(output_names::format::tiff));
    cb_format_jpeg = new kv::checkbox(QStringLiteral("JPEG"));
    cb_format_jpeg->setChecked(writes(output_names::format::jpeg));
    cb_format_bmp = new kv::checkbox(QStringLiteral("BMP"));
    cb_format_bmp->setChecked(writes(output_names::format::bmp));

    // Stored values enter the controls only within their ranges (an edited or damaged store can hold anything):
    // what the dialog shows, and writes back with "Ok", is what its own controls accept.
    const int png = stored_values::whole(stored(keys::settings_format_png_compression, QVariant()),
                                         keys::settings_format_png_compression_default, 0, 9);
    le_png_compression = new kv::lineedit(QString::number(png));
    le_png_compression->setFixedWidth(20);
    number_rule(le_png_compression, 0, 9);
    fader_png_compression = new kv::fader_small(0, 9, png, false);
    // A stored "150" gives 100 and "0" gives 1, while "abc" gives the default. Field and fader are
    // then built from the same number and agree from the start.
    const int jpeg = stored_values::whole(stored(keys::settings_format_jpeg_quality, QVariant()),
                                          keys::settings_format_jpeg_quality_default, 1, 100);
    le_jpeg_quality = new kv::lineedit(QString::number(jpeg));
    le_jpeg_quality->setFixedWidth(30);
    number_rule(le_jpeg_quality, 1, 100);
    fader_jpeg_quality = new kv::fader_small(1, 100, jpeg, false);

    le_file_postfix = new kv::lineedit(
        stored(keys::settings_file_postfix, QString::fromLatin1(keys::settings_file_postfix_default)).toString());
    le_file_postfix->setMaximumWidth(100);
    cb_reopen = new kv::checkbox(tr("Reopen last files on program start"));
    cb_reopen->setChecked(stored(settings_keys::settings_reopen, true).toBool());
    cb_append_background_name = new kv::checkbox(tr("Append background name to filename"));
    cb_append_background_name->setChecked(stored(keys::settings_append_background_name, true).toBool());
    cb_keep_brush = new kv::checkbox(tr("Keep brush when switching images"));
    cb_keep_brush->setChecked(stored(keys::settings_keep_brush, false).toBool());

    // The views read any speed from 1 on (their factor rule bounds large ones): a stored speed is shown as it is,
    // so that "Ok" writes it back unchanged.
    const int wheel =
        stored_values::whole(stored(settings_keys::settings_mouse_wheel_speed, QVariant()),
                             settings_keys::settings_mouse_wheel_speed_default, 1, std::numeric_limits<int>::max());
    le_mouse_wheel_speed = new kv::lineedit(QString::number(wheel));
    le_mouse_wheel_speed->setFixedWidth(40);
    // This range limits what is typed; a larger stored speed still enters the field through its
    // constructor text.
    number_rule(le_mouse_wheel_speed, 1, 1000);
    fader_mouse_wheel_speed = new kv::fader_medium(1, 400, wheel, false);

    cb_custom_core_count = new kv::checkbox(tr("Use custom CPU core count:"));
    cb_custom_core_count->setChecked(stored(settings_keys::settings_custom_core_count_enabled, false).toBool());
    // The stored count is shown even while the box above is unticked, when `worker_count` does not
    // use it.
    le_custom_core_count = new kv::lineedit(QString::number(stored_core_count(store)));
    le_custom_core_count->setFixedWidth(30);
    number_rule(le_custom_core_count, 1, 100);
    cb_white_brush_disables_color_correction =
        new kv::checkbox(tr("Disable color recovery and desaturation with the white brush"));
    cb_white_brush_disables_color_correction->setChecked(
        stored(keys::settings_white_brush_disables_color_correction, false).toBool());

    rb_srgb = new kv::radio(QStringLiteral("sRGB"));
    rb_adobe = new kv::radio(QStringLiteral("AdobeRGB"));
    const QString profile = stored(settings_keys::d50_fallback_profile, QStringLiteral("srgb")).toString();
    // The comparison is exact, including case; a stored name that is neither of the two checks
    // neither button here.
    rb_srgb->setChecked(profile == QLatin1String("srgb"));
    rb_adobe->setChecked(profile == QLatin1String("adobe"));

    cb_color_managed_external_view = new kv::checkbox(tr("Enable color management for the external view"));
    cb_color_managed_external_view->setChecked(stored(settings_keys::color_managed_external_view, false).toBool());
    cb_color_managed_external_view->setToolTip(
        tr("Only enable this if the monitor that displays the external view is calibrated.\nThis slows down the "
           "application a little bit.\nIf this option is disabled the external view uses the color profile of the "
           "main viewport."));
    cb_auto_save_only_when_loading = new kv::checkbox(tr("Auto save only immediately after loading an image"));
    cb_auto_save_only_when_loading->setChecked(stored(settings_keys::auto_save_only_when_loading, false).toBool());
    cb_auto_save_only_when_loading->setToolTip(
        tr("When this option is active the \"Auto Save\" feature will only save the result directly after an image "
           "has been loaded.\nThis means that changes to the image are not saved. This mode is only for some "
           "special usage cases like photo booths.\nUnchecked (the default) means that the image is saved before "
           "loading another image or quitting the application."));

    // 11. Language.
    combo_language = new kv::combobox;
    combo_language->setMaxVisibleItems(5);
    combo_language->setMinimumWidth(100);
    // Each language is listed under its own name, untranslated, so that a user can find it
    // whatever language the dialog is in. The code beside it is what the lookup below compares.
    combo_language->addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
    combo_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break the "a" of "ais" would be read as part of the escape for the ç.
    combo_language->addItem(QString::fromUtf8("Fran\xc3\xa7"
                                              "ais"),
                            QStringLiteral("fr"));
    // `findData` gives -1 for a language that is not in the list, "es" for instance; English is
    // then selected.
    int language = combo_language->findData(kv::current_language(key(keys::lang)));
    if (language < 0) language = combo_language->findData(QStringLiteral("en"));
    combo_language->setCurrentIndex(language);

    // 10. Fallback brush.
    le_fallback_brush = new kv::lineedit(stored(keys::settings_fallback_brush, QString()).toString());
    auto* b_open = icon_button(QStringLiteral(":/images/icon_open.png"));
    auto* b_clear = icon_button(QStringLiteral(":/images/icon_undo.png"));
    b_clear->setToolTip(tr("Clears the fallback brush."));
    connect(b_open, &QPushButton::clicked, this, [this] { open_fallback_brush(); });
    connect(b_clear, &QPushButton::clicked, this, [this] { le_fallback_brush->clear(); });

    // Transparency grid. The size key is a float that may come back from the store as text.
    const double grid_size =
        stored_values::real(stored(keys::settings_grid_size, QVariant()), keys::settings_grid_size_default, 5, 100);
    // A stored 20.5 is shown as "20.5" although the rule is for whole numbers. The fader holds the
    // fraction as well, and keeps it until the user edits the field or moves the fader.
    le_grid_size = new kv::lineedit(QString::number(grid_size));
    le_grid_size->setFixedWidth(40);
    number_rule(le_grid_size, 5, 100);
    fader_grid_size = new kv::fader_medium(5, 100, grid_size, false);
    // `fromRgba` keeps the alpha part of the stored number; the `QColor` constructor that takes a
    // `QRgb` would ignore it and make the colour opaque.
    grid_color_1 = QColor::fromRgba(
        stored_values::argb(stored(keys::settings_grid_color_1, QVariant()), keys::settings_grid_color_1_default));
    grid_color_2 = QColor::fromRgba(
        stored_values::argb(stored(keys::settings_grid_color_2, QVariant()), keys::settings_grid_color_2_default));

    // 8. Swatches: a framed rectangle of the colour; a release anywhere on one picks a new colour.
    const auto swatch = [this](QColor* colour) {
        // The swatch works through a pointer to the dialog's colour member, so painting shows the
        // current colour and a choice changes the member itself. The pointer must stay valid as
        // long as the swatch can be painted or clicked.
        auto* s = new tqgui::qt_hybrid;
        s->setFixedSize(30, 19);
        tqgui::qt_hybrid::paint_entry paint;
        paint.with_arg = [colour](QPainter& p) {
            p.setPen(QPen(QColor(99, 99, 99, 255), 1.0));
            p.setBrush(QBrush(*colour, Qt::SolidPattern));
            // The corners are inclusive, which makes the rectangle 28 by 17. A one-pixel pen draws
            // its right and bottom edges one pixel further, at column 29 and row 18, the last ones
            // of the 30 by 19 widget.
            p.drawRect(QRect(QPoint(1, 1), QPoint(28, 17)));
        };
        s->on_paint.emplace(0, paint);
        tqgui::qt_hybrid::mouse_entry release;
        release.with_arg = [colour, s](QMouseEvent*) {
            const QColor chosen = kv::get_color(*colour, nullptr, QString());
            // An invalid colour, which is how a cancelled choice is reported in Qt, leaves the
            // present one in place.
            if (chosen.isValid()) *colour = chosen;
            s->update();
        };
        s->on_mouse_release.emplace(0, release);
        return s;
    };
    auto* swatch_1 = swatch(&grid_color_1);
    auto* swatch_2 = swatch(&grid_color_2);

    cb_fill_transparent_with_white = new kv::checkbox(tr("Remove color information of fully transparent pixels"));
    cb_fill_transparent_with_white->setChecked(stored(keys::fill_transparent_with_white, false).toBool());
    cb_fill_transparent_with_white->setToolTip(
        tr("Fills all fully transparent pixels (A: 0) with white. Often improves file size and/or saving time."));

    // 7. The companion program's colour variables; its store is only read.
    cb_pick_qv_color_metadata = new kv::checkbox(tr("Pick Quorvel color metadata"), this);
    cb_pick_qv_color_metadata->setChecked(stored(keys::pick_qv_color_metadata, false).toBool());
    combo_qv_color_metadata = new kv::combobox(this);
    combo_qv_color_metadata->setEditable(false);
    // Only variables of the colour type are offered; the list shows their display name and keeps
    // their code as data. The loop refers to a member of the returned object, which also keeps a
    // returned temporary alive until the loop ends.
    for (const kv::metadata_spec& spec : kv::read_companion_metadata().specs)
        if (spec.type == kv::metadata_type::color) combo_qv_color_metadata->addItem(spec.display_name, spec.code);
    const QVariant variable = store.value(key(keys::qv_color_metadata));
    // The index is set even when nothing is stored, because a combo box selects its first item by
    // itself once one is added. A stored code that is no longer in the list also gives -1, which
    // shows no selection.
    combo_qv_color_metadata->setCurrentIndex(
        variable.isValid()
            ? combo_qv_color_metadata->findData(variable, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive)
            : -1);

    const QString buffer_tip =
        tr("You can optionally reserve a certain amount of memory to keep the most recent images loaded for faster "
           "switching between them.\nThe memory is an upper limit and not immediatly reserved. Also only up to 95% "
           "of physical memory will be used.");
    // An absent or unreadable size gives 0. The largest one, 2^31 - 1 megabytes, is just under
    // 2^51 bytes and so stays below the report's limit.
    le_images_buffer = new kv::lineedit(QString::number(
        stored_values::whole(stored(keys::settings_images_buffer, QVariant()), 0, 0, std::numeric_limits<int>::max())));
    number_rule(le_images_buffer, 0, std::numeric_limits<int>::max());
    le_images_buffer->setToolTip(buffer_tip);

    // 9. The memory report exists only when the figures can be read.
    label_memory_report = new kv::label(QString());
    label_memory_report->setToolTip(buffer_tip);
    // The first reading decides for the dialog's whole life whether there is a report; figures
    // that become readable later do not bring the label back.
    const kv::memory_info first = memory_.figures();
    if (first.total_physical == 0 && first.available_physical == 0 && first.working_set == 0) {
        // The label is in no layout and has no parent yet, so a plain delete is enough. The null
        // pointer is what the layout below and `update_memory_report` test for.
        delete label_memory_report;
        label_memory_report = nullptr;
    }

    // 6. Paired controls: every fader writes its field, and every field moves its fader (the grid size stored is the
    // fader's). The wheel field takes speeds beyond its fader's end, which then stands at its end.
    mirror_into(fader_png_compression, le_png_compression);
    mirror_into(fader_jpeg_quality, le_jpeg_quality);
    mirror_into(fader_mouse_wheel_speed, le_mouse_wheel_speed);
    mirror_into(fader_grid_size, le_grid_size);
    drive_from(le_png_compression, fader_png_compression);
    drive_from(le_jpeg_quality, fader_jpeg_quality);
    drive_from(le_grid_size, fader_grid_size);
    // Typing 700 puts this fader at its end of 400, and since the move is not reported back the
    // field keeps 700.
    drive_from(le_mouse_wheel_speed, fader_mouse_wheel_speed);

    // 3. The format block.
    auto* formats = new QGridLayout;
    formats->setContentsMargins(0, 0, 0, 0);
    auto* compression_caption = new kv::label(tr("Compression:"));
    compression_caption->setFont(small_font);
    auto* quality_caption = new kv::label(tr("Quality:"));
    quality_caption->setFont(small_font);
    formats->addWidget(cb_format_png, 0, 0);
    formats->addWidget(compression_caption, 0, 1, Qt::AlignBottom);
    formats->addWidget(le_png_compression, 0, 2, Qt::AlignLeft);
    formats->addWidget(cb_format_jpeg, 0, 3);
    formats->addWidget(quality_caption, 0, 4, Qt::AlignBottom);
    formats->addWidget(le_jpeg_quality, 0, 5, Qt::AlignLeft);
    // Each fader lies below its caption and field and spans the two columns they take up.
    formats->addWidget(fader_png_compression, 1, 1, 1, 2);
    formats->addWidget(fader_jpeg_quality, 1, 4, 1, 2);
    formats->addWidget(cb_format_bmp, 2, 0);
    formats->addWidget(cb_format_tiff, 2, 3);

    // 2. Rows of the top grid.
    auto* title = new kv::label(tr("Output Format:"));
    title->setFont(title_font);
    grid->addWidget(title, 0, 0);
    grid->addLayout(formats, 1, 0, 1, 3, Qt::AlignLeft);
    // An empty widget fills row 2, between the format block and the suffix row.
    grid->addWidget(new QWidget, 2, 0);

    auto* postfix_row = box();
    postfix_row->addWidget(new kv::label(tr("Suffix for output files:")));
    // The stretch gives the field's cell the rest of the row, while the left alignment keeps the
    // field at its own width beside its caption.
    postfix_row->addWidget(le_file_postfix, 1, Qt::AlignLeft);
    grid->addLayout(postfix_row, 3, 0, 1, 3);
    grid->addWidget(cb_reopen, 4, 0, 1, 3);
    grid->addWidget(cb_append_background_name, 5, 0, 1, 3);
    grid->addWidget(cb_keep_brush, 6, 0, 1, 3);

    auto* wheel_row = box();
    wheel_row->addWidget(new kv::label(tr("Mouse wheel speed:")));
    wheel_row->addWidget(le_mouse_wheel_speed);
    wheel_row->addWidget(fader_mouse_wheel_speed, 1, Qt::AlignLeft);
    grid->addLayout(wheel_row, 7, 0, 1, 3);
    // The box spans two columns only, which leaves the third for its number field.
    grid->addWidget(cb_custom_core_count, 8, 0, 1, 2);
    grid->addWidget(le_custom_core_count, 8, 2, Qt::AlignLeft);
    grid->addWidget(cb_white_brush_disables_color_correction, 9, 0, 1, 3);
    grid->addWidget(new kv::label(tr("Some color profiles are not compatible with all output formats.\nIn this case "
                                     "another color profile must be used. Use:")),
                    10, 0, 1, 3);

    auto* profile_row = box();
    profile_row->addWidget(rb_srgb);
    profile_row->addSpacing(10);
    profile_row->addWidget(rb_adobe);
    profile_row->addStretch(1);
    grid->addLayout(profile_row, 11, 0, 1, 3, Qt::AlignLeft);
    grid->addWidget(cb_color_managed_external_view, 12, 0, 1, 3, Qt::AlignLeft);
    grid->addWidget(cb_auto_save_only_when_loading, 13, 0, 1, 3, Qt::AlignLeft);

    auto* brush_row = box();
    brush_row->addWidget(new kv::label(tr("Fallback brush:")));
    brush_row->addWidget(le_fallback_brush, 1);
    brush_row->addWidget(b_open, 0, Qt::AlignTop);
    brush_row->addWidget(b_clear, 0, Qt::AlignTop);
    grid->addLayout(brush_row, 14, 0, 1, 3);
    grid->addWidget(new kv::label(tr("Language:")), 15, 0);
    grid->addWidget(combo_language, 15, 1, 1, 2, Qt::AlignLeft);

    auto* grid_size_row = box();
    grid_size_row->addWidget(new kv::label(tr("Transparency grid size:")));
    grid_size_row->addWidget(le_grid_size);
    grid_size_row->addWidget(fader_grid_size, 1, Qt::AlignLeft);
    grid->addLayout(grid_size_row, 16, 0, 1, 3);
    auto* colours_row = box();
    colours_row->addWidget(new kv::label(tr("Transparency grid colors:")));
    colours_row->addWidget(swatch_1);
    colours_row->addWidget(swatch_2, 1, Qt::AlignLeft);
    grid->addLayout(colours_row, 17, 0, 1, 3);
    grid->addWidget(cb_fill_transparent_with_white, 18, 0, 1, 3);
    grid->addWidget(cb_pick_qv_color_metadata, 19, 0, 1, 3);
    grid->addWidget(combo_qv_color_metadata, 20, 0, 1, 3);

    auto* buffer_row = box();
    auto* buffer_caption = new kv::label(tr("Last images buffer (in MB):"));
    buffer_caption->setToolTip(buffer_tip);
    buffer_row->addWidget(buffer_caption);
    buffer_row->addWidget(le_images_buffer);
    grid->addLayout(buffer_row, 21, 0, 1, 3);
    // The rows above are numbered by hand, so a new row among them means renumbering those after
    // it. From here the number is counted: with a report it takes row 22 and the button row 23,
    // without one the button takes row 22.
    int row = 22;
    if (label_memory_report) grid->addWidget(label_memory_report, row++, 0, 1, 3);

    // 12. Finish.
    auto* ok = new kv::button_dark(tr("Ok"));
    // As the default button it is also pressed by Enter in the dialog.
    ok->setDefault(true);
    ok->setMinimumHeight(30);
    ok->setMinimumWidth(200);
    grid->addWidget(ok, row, 0, 1, 3, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &dz_dialog_settings::apply);

    // The report gets its text before the size is fixed below; an empty label would leave too
    // little room for its three lines.
    update_memory_report();
    // `textChanged` also fires when the text is set by code, for example by the number rule, so
    // the report follows every change of the field.
    connect(le_images_buffer, &QLineEdit::textChanged, this, &dz_dialog_settings::update_memory_report);
    // The size is taken once, after all rows are in place; a control added below this line would
    // not be counted.
    setFixedSize(sizeHint());
}

dz_dialog_settings::~dz_dialog_settings() = default;

// Runs once from the constructor and then at each change of the buffer field. The memory figures
// are read afresh each time, but not in between: they do not move while the field is left alone.
void dz_dialog_settings::update_memory_report() {
    if (!label_memory_report) return;
    const kv::memory_info figures = memory_.figures();
    // When a later reading fails, the label keeps its last text instead of showing zeros.
    if (figures.total_physical == 0 && figures.available_physical == 0 && figures.working_set == 0) return;
    // An emptied field reads as 0, so the report then describes the use without any buffer.
    label_memory_report->setText(
        memory_report_text(figures, memory_.buffered_image_bytes(), le_images_buffer->text().toLongLong(nullptr, 10)));
}

// Puts the chosen path into the field only; nothing is written to the store here, so the choice
// can still be undone or edited.
void dz_dialog_settings::open_fallback_brush() {
    const QString photo_folder = settings->value(key(settings_keys::path_photo)).toString();
    // The stored photo folder may be unset or gone, for instance on a removed drive; the user's
    // pictures folder is then the start. The slash at the end marks the path as a folder, not as a
    // file to preselect.
    const QString start = !photo_folder.isEmpty() && QFileInfo(photo_folder).isDir()
                              ? photo_folder + QLatin1Char('/')
                              : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/');
    const QString chosen = kv::get_open_file_name(this, tr("Open Fallback Brush"), start, tr("Brush (*.brush)"));
    kv::process_events();
    // An empty name means that no file was chosen, and the brush already in the field stays.
    if (!chosen.isEmpty()) le_fallback_brush->setText(chosen);
}
