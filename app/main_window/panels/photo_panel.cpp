// The Photo panel: photo path and stepping, foreground placement, folder watch, automatic saving, orientation and
// the 3D LUT.

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <kv/core/event_wait.h>
#include <kv/core/global_flags.h>
#include <kv/core/misc.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/widget_fold.h>
#include <kv/widgets/prompt_provider.h>

#include "main_window/dialogs/dz_dialog_settings.h"
#include "main_window/main_window.h"
#include "main_window/panels/panel_paths.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

namespace kv {

namespace {
// Holds the one replaceable source of the modifier keys, shared by set_modifier_query and
// step_from_modifiers. The static lives inside the function, so it is built at the first call
// whatever the initialisation order of other globals, and it stays empty until a query is set.
std::function<Qt::KeyboardModifiers()>& modifier_query() {
    static std::function<Qt::KeyboardModifiers()> query;
    return query;
}
}  // namespace

// Replaces the query for every later step. Passing an empty function brings back the keyboard
// state that Qt reports.
void set_modifier_query(std::function<Qt::KeyboardModifiers()> query) { modifier_query() = std::move(query); }

// Gives the step in pixels as a positive number; callers add the sign. The keys do not add up: the
// first match from Alt over Ctrl to Shift decides, so Ctrl+Shift gives 100, and no key gives 1.
int step_from_modifiers() {
    // queryKeyboardModifiers asks the window system for the keys held now, while keyboardModifiers
    // would give the state known from the last event received.
    const Qt::KeyboardModifiers m = modifier_query() ? modifier_query()() : QApplication::queryKeyboardModifiers();
    if (m & Qt::AltModifier) return 500;
    if (m & Qt::ControlModifier) return 100;
    if (m & Qt::ShiftModifier) return 10;
    return 1;
}

}  // namespace kv

namespace {

// Reads the flag anew at each call, so the toggle handlers below follow its value at the moment of
// the click. An unset flag counts as false.
bool remote_mode() { return kv::global_flags::get("in_remote_mode", false); }

}  // namespace

// Adds a relative move to both scene items, so that the main and the external view keep the same
// placement; an item that does not exist is skipped. Labels, saving and repainting are left to the
// caller, as shift_foreground shows.
void MainWindow::move_foreground_offsets(int dx, int dy) {
    for (scene_image* item : {foreground_placement, external_scene_image}) {
        if (!item) continue;
        item->offset_x += dx;
        item->offset_y += dy;
    }
    // Marks an edit of the photo shown. step_photo_clicked keeps the mark when its step puts no
    // other photo in place and drops it otherwise.
    settings_changed = true;
    sync_scene_offsets();
}

// Moves the foreground by a step and carries the move through to labels, stored settings and
// views. The offsets change first because everything after reads them.
void MainWindow::shift_foreground(int dx, int dy) {
    move_foreground_offsets(dx, dy);
    // The label shows the total offset after the move, not the step: from 12, Alt with the up
    // arrow passes dy = -500 and the label reads -488. Only the label of a moved axis is
    // rewritten.
    if (dy != 0 && label_offset_y) label_offset_y->setText(QString::number(foreground_placement->offset_y));
    if (dx != 0 && label_offset_x) label_offset_x->setText(QString::number(foreground_placement->offset_x));
    save_settings();
    // Only view mode 4 needs its images computed again after a shift; for the other modes the
    // repaint at the end is enough.
    if (view_mode == 4) update_images();
    // A graphics view draws on its viewport, so the update has to go there and not to the view
    // widget itself.
    if (external_view) {
        external_view->viewport()->update();
        kv::fit_view_to_scene(external_view);
    }
    // The views paint their own background: the window's repaint would not reach them.
    repaint_views();
}

// Builds the panel in three stages: create the widgets and connect their handlers, bring in the
// stored settings, then fill the layouts. Whether a stored value is applied before or after its
// connect matters, because it decides if the handler runs during the build.
void MainWindow::add_photo_cell(QVBoxLayout* column) {
    fold_photo = panel_style::add_fold(column, tr("Photo"));

    auto* grid = panel_style::content_grid();
    // Column 1, the path line, takes the spare width. Column 4 holds no widget and only keeps 10
    // pixels between the photo buttons and the arrows. Row 4 is empty too and takes the spare
    // height, so rows 0 to 3 stay at the top. The 47 of column 9 is the width of the dial texts.
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(4, 10);
    grid->setRowStretch(4, 1);
    grid->setColumnMinimumWidth(9, 47);

    label_shift = new kv::label(tr("Shift"));
    label_shift->setAlignment(Qt::AlignCenter);
    // The width matches the four arrow buttons below: 4 x 23 plus three gaps of 4 makes 104.
    label_shift->setFixedWidth(104);
    label_scale = new kv::label(tr("Scale"));
    label_shift->hide();
    label_scale->hide();
    fold_photo->add_header_widget(label_shift);
    fold_photo->add_header_widget(label_scale);
    fold_photo->header_layout()->addSpacing(5);
    connect(fold_photo, &kv::widget_fold::state_changed, this, &MainWindow::display_shift_scale);

    b_open_photo =
        panel_style::plain_button(QStringLiteral(":/images/icon_open.png"),
                                  tr("Load a photo. This is the photo taken with a regular lighting setup."));
    // The dialog is not opened here but handed over as a function together with a name for the
    // action, so photo_changes controls when it runs. Both step buttons below go the same way and
    // must not call step_photo_clicked directly.
    connect(b_open_photo, &QPushButton::clicked, this,
            [this] { photo_changes.ask_action(QStringLiteral("Open Photo"), [this] { open_photo_dialog(); }); });

    // Read-only, so the text changes from code alone. textChanged reports such changes, whereas
    // textEdited would stay silent.
    le_open_file_input = new kv::lineedit;
    le_open_file_input->setReadOnly(true);
    le_open_file_input->setFixedHeight(20);
    // The strip outlines the photo this line names, whichever way it came to name it: a photo opened without its
    // brush file (a folder run with the current settings) rebuilds no strip.
    connect(le_open_file_input, &QLineEdit::textChanged, this, [this] { repaint_thumbnails(); });

    b_photo_prev = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_left.png"),
                                             tr("Load previous photo (alphabetically)"));
    b_photo_next = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_right.png"),
                                             tr("Load next photo (alphabetically)"));
    // The argument of step_photo_clicked means backward: true here, false for the next button.
    connect(b_photo_prev, &QPushButton::clicked, this, [this] {
        photo_changes.ask_action(QStringLiteral("the step to the previous photo"),
                                 [this] { step_photo_clicked(true); });
    });
    connect(b_photo_next, &QPushButton::clicked, this, [this] {
        photo_changes.ask_action(QStringLiteral("the step to the next photo"), [this] { step_photo_clicked(false); });
    });

    const QString shift_tip = tr("Shift foreground image relative to the background image");
    b_shift_up = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_up.png"), shift_tip);
    b_shift_down = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_down.png"), shift_tip);
    b_shift_left = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_left.png"), shift_tip);
    b_shift_right = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_right.png"), shift_tip);
    // y grows downwards, so up is a negative dy. The modifiers are read inside the lambda, at each
    // click: Ctrl with the left arrow calls shift_foreground(-100, 0).
    connect(b_shift_up, &QPushButton::clicked, this, [this] { shift_foreground(0, -kv::step_from_modifiers()); });
    connect(b_shift_down, &QPushButton::clicked, this, [this] { shift_foreground(0, kv::step_from_modifiers()); });
    connect(b_shift_left, &QPushButton::clicked, this, [this] { shift_foreground(-kv::step_from_modifiers(), 0); });
    connect(b_shift_right, &QPushButton::clicked, this, [this] { shift_foreground(kv::step_from_modifiers(), 0); });

    label_offset_y = new kv::label(QStringLiteral("0"));
    label_offset_y->setAlignment(Qt::AlignCenter);
    label_offset_x = new kv::label(QStringLiteral("0"));
    label_offset_x->setAlignment(Qt::AlignCenter);
    b_fit_foreground = panel_style::plain_button(QStringLiteral(":/images/icon_undo_small.png"),
                                                 tr("Fit the foreground image into the background image"));
    // Overrides the 23 x 22 that plain_button has set, so that the button fits between the two
    // offset labels.
    b_fit_foreground->setFixedSize(17, 17);
    // The scale is reset first because fit_foreground returns early, with the offsets at 0, when
    // the photo or the background is not valid; the scale then stays 1.0. With both valid it sets
    // the fitted scale over this one.
    connect(b_fit_foreground, &QPushButton::clicked, this, [this] {
        set_foreground_scale(1.0f);
        fit_foreground();
        if (view_mode == 4) update_images();
    });

    cb_detect_newcomer = new kv::checkbox(tr("Detect Newcomer"));
    cb_detect_newcomer->setToolTip(
        tr("Automatically open new images when they appear in the folder of the currently loaded photo.\nAll current "
           "settings will be transferred to the new photo."));
    // Switching on refreshes the record of known files before the folder is watched on; switching
    // off leaves that record alone.
    connect(cb_detect_newcomer, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            newcomers.forget_left_behind();
            update_known_files();
        }
        // In remote mode the value is forced below, and storing it would overwrite the user's own
        // choice.
        if (!remote_mode()) settings.setValue(settings_keys::detect_newcomer, on);
    });
    cb_auto_save = new kv::checkbox(tr("Auto Save"));
    cb_auto_save->setToolTip(tr("Automatically save the composite image before loading a new photo"));
    connect(cb_auto_save, &QCheckBox::toggled, this, [this](bool on) {
        if (!remote_mode()) settings.setValue(settings_keys::auto_save, on);
    });
    // The handlers are already connected, so a setChecked that changes the state runs them.
    // Ticking Detect Newcomer here therefore also updates the known files.
    if (remote_mode()) {
        cb_detect_newcomer->setChecked(true);
        cb_auto_save->setChecked(false);
    } else {
        cb_detect_newcomer->setChecked(settings.value(settings_keys::detect_newcomer, false).toBool());
        cb_auto_save->setChecked(settings.value(settings_keys::auto_save, false).toBool());
    }

    // The stored state goes in through the constructor, before the connect, so building the panel
    // neither clears the buffer nor writes the setting. Unlike the two boxes above, it is read in
    // remote mode as well.
    cb_ignore_orientation = new kv::checkbox(tr("Ignore orientation"), this,
                                             settings.value(settings_keys::ignore_orientation, false).toBool());
    cb_ignore_orientation->setToolTip(tr("Ignore orientation the photo was taken with when loading it."));
    connect(cb_ignore_orientation, &QCheckBox::toggled, this, [this](bool on) {
        // The buffered photos were turned under the old setting.
        images_buffer.clear();
        if (!remote_mode()) settings.setValue(settings_keys::ignore_orientation, on);
        if (view_mode == 4) update_images();
    });

    auto* lut_label = new kv::label(tr("LUT:"));
    b_open_lut = panel_style::plain_button(QStringLiteral(":/images/icon_open.png"),
                                           tr("Load a lookup table with will be applied to the foreground image"));
    le_lut_path = new kv::lineedit;
    le_lut_path->setReadOnly(true);
    le_lut_path->setFixedHeight(20);
    b_remove_lut =
        panel_style::plain_button(QStringLiteral(":/images/icon_undo.png"), tr("Remove loaded lookup table"));
    b_enable_lut = new kv::button_dark;
    b_enable_lut->setCheckable(true);
    b_enable_lut->set_state_looks(false, false, false, true);
    b_enable_lut->set_icon_shaded(QStringLiteral(":/images/icon_eye_disabled.png"), -1, -1, panel_style::icon_highlight,
                                  panel_style::icon_colour);
    b_enable_lut->set_checked_icon(QStringLiteral(":/images/icon_eye.png"), -1, -1, panel_style::icon_highlight,
                                   panel_style::icon_colour);
    b_enable_lut->setFixedSize(23, 22);
    b_enable_lut->setToolTip(tr("Enable/Disable loaded lookup table"));
    // The setting holds the opposite of the button: checked means the LUT is applied. A missing
    // key reads as false, so the button starts checked. lut_disabled is set by hand because
    // setChecked does not emit clicked, the signal the handler listens to.
    const bool stored_disabled = settings.value(settings_keys::lut_disabled, false).toBool();
    b_enable_lut->setChecked(!stored_disabled);
    lut_disabled = stored_disabled;

    connect(b_open_lut, &QPushButton::clicked, this, [this] {
        const QString pictures = panel_paths::pictures_folder();
        // The defaults nest: the stored LUT path comes first, then the stored photo path, then the
        // Pictures folder.
        const QString start =
            settings.value(settings_keys::path_lut, settings.value(settings_keys::photo_path, pictures)).toString();
        const QString chosen =
            kv::get_open_file_name(this, tr("Open Lookup Table"), start, tr("LUT Files (*.cube *.3dl *.kvlut)"));
        kv::process_events();
        // A cancelled dialog keeps the LUT: Remove LUT is the way to drop it.
        if (chosen.isEmpty()) return;
        settings.setValue(settings_keys::path_lut, chosen);
        load_lut(chosen);
        update_images();
    });
    // Removing puts an identity table in place of the loaded one and leaves the enable button and
    // the intensity dial as they are. calc_lut_full has to run after set_identity and before
    // update_images, or the images would be made from the old table.
    connect(b_remove_lut, &QPushButton::clicked, this, [this] {
        settings_changed = true;
        settings.setValue(settings_keys::path_lut, QString());
        le_lut_path->clear();
        lut.set_identity(1.0f);
        calc_lut_full();
        update_images();
    });
    // clicked fires for the user and for click(), which the intensity dial below relies on, but
    // not for setChecked.
    connect(b_enable_lut, &QPushButton::clicked, this, [this] {
        settings_changed = true;
        lut_disabled = !b_enable_lut->isChecked();
        if (constructed) settings.setValue(settings_keys::lut_disabled, lut_disabled);
        update_images();
    });

    dial_foreground_scale = new kv_dial(1, 1000, 100, 0.1f, 10000.0f);
    dial_foreground_scale->setFixedSize(39, 41);
    dial_foreground_scale->setToolTip(tr("Scale foreground image relative to the background image"));
    dial_foreground_scale->paint_callback = panel_style::raster_paint;
    // The dial counts in percent while the scale is a factor: 250 becomes 2.5 and 100 leaves the
    // size unchanged.
    dial_foreground_scale->value_callback = [this](float v) {
        settings_changed = true;
        set_foreground_scale(v / 100.0f);
        if (view_mode == 4) request_update();
    };
    dial_foreground_scale_text = new kv_dial_text(1, 1000, QStringLiteral("%1%"));
    dial_foreground_scale_text->setAlignment(Qt::AlignCenter);
    dial_foreground_scale_text->setFixedWidth(47);
    dial_foreground_scale_text->dial = dial_foreground_scale;

    dial_lut = new kv_dial(0, 100, 100);
    dial_lut->setFixedSize(39, 41);
    dial_lut->setToolTip(tr("Adjust lookup table intensity"));
    dial_lut->paint_callback = panel_style::raster_paint;
    // Turning the dial also switches a disabled LUT on. With the button unchecked and the dial
    // moved to 60, click() checks the button and runs its handler, which sets and stores
    // lut_disabled as false; then an update is requested and 60 is stored.
    dial_lut->value_callback = [this](float v) {
        settings_changed = true;
        // While the window is built the dial only takes its value: the stored intensity and LUT state stay.
        if (!constructed) return;
        if (!b_enable_lut->isChecked()) b_enable_lut->click();
        request_update();
        settings.setValue(settings_keys::dial_lut, v);
    };
    dial_lut_text = new kv_dial_text(0, 100, QStringLiteral("%1%"));
    dial_lut_text->setAlignment(Qt::AlignCenter);
    dial_lut_text->setFixedWidth(47);
    dial_lut_text->dial = dial_lut;
    // Dial and text are linked in both directions: each text already points to its dial, and here
    // each dial gets its text. Both objects must exist by now.
    dial_foreground_scale->set_text_field(dial_foreground_scale_text);
    dial_lut->set_text_field(dial_lut_text);

    // The worker count, as the settings dialog applies it.
    kv::global_ints::set("custom_core_count", dz_dialog_settings::worker_count(settings));

    grid->addWidget(b_open_photo, 0, 0);
    grid->addWidget(le_open_file_input, 0, 1);
    grid->addWidget(b_photo_prev, 0, 2);
    grid->addWidget(b_photo_next, 0, 3);
    grid->addWidget(b_shift_up, 0, 5);
    grid->addWidget(b_shift_down, 0, 6);
    grid->addWidget(b_shift_left, 0, 7);
    grid->addWidget(b_shift_right, 0, 8);
    // The order follows the arrows above: the vertical offset sits under up and down, the
    // horizontal one under left and right. Equal stretch on both labels keeps the fit button in
    // the middle of columns 5 to 8.
    auto* offsets = new QHBoxLayout;
    offsets->setContentsMargins(0, 0, 0, 0);
    offsets->setSpacing(0);
    offsets->addWidget(label_offset_y, 1);
    offsets->addWidget(b_fit_foreground, 0, Qt::AlignTop);
    offsets->addWidget(label_offset_x, 1);
    grid->addLayout(offsets, 1, 5, 1, 4, Qt::AlignTop);
    auto* checks = new QHBoxLayout;
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setSpacing(8);
    checks->addWidget(cb_detect_newcomer);
    checks->addWidget(cb_auto_save);
    checks->addStretch(1);
    grid->addLayout(checks, 2, 0, 1, 9);
    // A grid of its own keeps the LUT row's column widths independent of the photo row. It spans
    // columns 0 to 8 and leaves column 9 to the dials.
    auto* lut_grid = new QGridLayout;
    lut_grid->setContentsMargins(0, 0, 0, 0);
    lut_grid->setSpacing(4);
    lut_grid->addWidget(cb_ignore_orientation, 0, 0, 1, 5);
    lut_grid->addWidget(lut_label, 1, 0);
    lut_grid->addWidget(b_open_lut, 1, 1);
    lut_grid->addWidget(le_lut_path, 1, 2);
    lut_grid->addWidget(b_remove_lut, 1, 3);
    lut_grid->addWidget(b_enable_lut, 1, 4);
    grid->addLayout(lut_grid, 3, 0, 1, 9, Qt::AlignHCenter | Qt::AlignTop);
    auto* scale_box = new QVBoxLayout;
    scale_box->setContentsMargins(0, 0, 0, 0);
    scale_box->setSpacing(4);
    scale_box->addWidget(dial_foreground_scale, 0, Qt::AlignHCenter);
    scale_box->addWidget(dial_foreground_scale_text);
    // Spans rows 0 to 2 beside the photo, offset and checkbox rows, so the tall dial does not
    // stretch the first row alone; the LUT dial follows in row 3.
    grid->addLayout(scale_box, 0, 9, 3, 1);
    auto* lut_box = new QVBoxLayout;
    lut_box->setContentsMargins(0, 0, 0, 0);
    lut_box->setSpacing(4);
    lut_box->addWidget(dial_lut, 0, Qt::AlignHCenter);
    lut_box->addWidget(dial_lut_text);
    grid->addLayout(lut_box, 3, 9);
    fold_photo->set_content_layout(grid);

    // The placement group shows only over a background image (the Background panel decides).
    for (QWidget* w : std::initializer_list<QWidget*>{b_shift_up, b_shift_down, b_shift_left, b_shift_right,
                                                      b_fit_foreground, label_offset_x, label_offset_y,
                                                      dial_foreground_scale, dial_foreground_scale_text})
        widgets_to_hide.push_back(w);
}
