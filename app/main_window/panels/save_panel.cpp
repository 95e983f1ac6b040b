// The Save panel: the output folder and the Output Size section that the output composition reads.
#include <QButtonGroup>
#include <QGridLayout>
#include <QVBoxLayout>

#include <kv/image/io/image_freeimage.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

#include "main_window/main_window.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"

namespace {

kv::lineedit* number_field(int width) {
    auto* e = new kv::lineedit;
    e->setFixedSize(width, 20);
    return e;
}

}  // namespace

void MainWindow::add_save_cell(QVBoxLayout* panels) {
    fold_save = panel_style::add_fold(panels, tr("Save"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 0, 15, 10);
    grid->setColumnStretch(4, 1);
    // Narrower than the panels' 4: the row of a given size holds its six-digit fields beside its texts.
    grid->setHorizontalSpacing(2);

    // Row 0: output folder.
    b_output_folder = new kv::button_dark;
    b_output_folder->set_icon(QStringLiteral(":/images/icon_open.png"), -1, -1, panel_style::icon_highlight,
                              panel_style::icon_colour);
    b_output_folder->set_state_looks(true, true, true, true);
    b_output_folder->setFixedSize(23, 22);
    b_output_folder->setToolTip(
        tr("Select image output directory. All processed images will be saved into this folder."));
    grid->addWidget(b_output_folder, 0, 0);
    le_output_folder = new kv::lineedit(path_save);
    le_output_folder->setReadOnly(true);
    le_output_folder->setFixedHeight(22);
    grid->addWidget(le_output_folder, 0, 1, 1, 8);
    grid->setRowMinimumHeight(1, 5);

    // Rows 2 and 3: the section and its first mode.
    auto* title = new kv::label(tr("Output Size"));
    title->setStyleSheet(QStringLiteral("font-size:16px;"));
    grid->addWidget(title, 2, 0, 1, 8);
    rb_output_keep_size = new kv::radio(tr("Keep original size"));
    rb_output_keep_size->setToolTip(
        tr("Save the result in the size of the loaded foreground photo (background mode black, white or "
           "transparent) or in the size of the background photo"));
    grid->addWidget(rb_output_keep_size, 3, 0, 1, 9);
    grid->setRowMinimumHeight(4, 7);

    // Rows 5 and 6: what stands for the subject.
    auto* relative = new kv::label(tr("Subject size relative options:"));
    relative->setStyleSheet(QStringLiteral("font-weight:bold;"));
    grid->addWidget(relative, 5, 0, 1, 8);
    b_border_padding = new kv::button_dark;
    b_border_padding->setCheckable(true);
    b_border_padding->set_icon(QStringLiteral(":/images/auswahl.png"), -1, -1, kv::pixel_argb::from_value(0xFF64D2D2u),
                               panel_style::icon_colour);
    b_border_padding->setFixedSize(23, 22);
    b_border_padding->setToolTip(
        tr("Show the subjects bounding box as a turquoise rectangle which snaps to the first pixel which is not "
           "fully transparent.\nWhen the background mode is set to black, white or transparent, this area is "
           "significant for all Output Size modes but the first."));
    grid->addWidget(b_border_padding, 5, 8, Qt::AlignRight);
    b_subject_box = b_border_padding;
    cb_output_shrink_rect_as_subject_size = new kv::checkbox(
        tr("Use Shrink Mask rectangle instead of automatic\nbounding box to determine subject size"), nullptr, false);
    grid->addWidget(cb_output_shrink_rect_as_subject_size, 6, 1, 1, 8);

    // Row 7: a given size.
    rb_output_size = new kv::radio(tr("X:"));
    rb_output_size->setToolTip(
        tr("Save the image in a specific size.\nWhen the background mode is black, white or transparent, you can add "
           "some space around the cropped subject.\nThe bounding box of the subject can be displayed by the "
           "turquoise rectangle button."));
    grid->addWidget(rb_output_size, 7, 0);
    // The size fields show six digits whole, the sizes photographers type; the frame fields their widest numbers.
    le_output_size_x = number_field(48);
    grid->addWidget(le_output_size_x, 7, 1);
    grid->addWidget(new kv::label(tr("Y:")), 7, 2);
    le_output_size_y = number_field(48);
    grid->addWidget(le_output_size_y, 7, 3);
    combo_output_scaling = new kv::combobox(nullptr, false);
    combo_output_scaling->addItem(tr("Fit", "Mode in Save panel"), 0);
    combo_output_scaling->addItem(tr("Fill", "Mode in Save panel"), 1);
    combo_output_scaling->setCurrentIndex(1);
    combo_output_scaling->setMaxVisibleItems(5);
    combo_output_scaling->setFixedHeight(20);
    combo_output_scaling->setToolTip(
        tr("Select scaling mode.\nFit: Keep aspect ratio of the subjects bounding box and fit it into the specified "
           "size as large as possible.\nFill: Same as Fit and fill the canvas with the background color to the "
           "specified size."));
    grid->addWidget(combo_output_scaling, 7, 4);
    // A side of 1 pixel up to as many as the loader lets a picture have (with the other side 1 pixel). An emptied
    // field stays empty: it gives no size.
    for (kv::lineedit* e : {le_output_size_x, le_output_size_y})
        e->setValidator(new kv::number_validator(1, double(kv::image_freeimage::max_pixel_count), 0, e));
    auto* padding_label = new kv::label(tr("incl. padding:"));
    grid->addWidget(padding_label, 7, 5, Qt::AlignRight);
    le_output_size_border = number_field(40);
    grid->addWidget(le_output_size_border, 7, 6);
    rb_output_size_px = new kv::radio(tr("px"));
    grid->addWidget(rb_output_size_px, 7, 7);
    rb_output_size_percent = new kv::radio(tr("%"));
    grid->addWidget(rb_output_size_percent, 7, 8);

    // Row 8: the subject's own size plus a margin.
    rb_output_keep_motive = new kv::radio(tr("Keep size of subject"));
    rb_output_keep_motive->setToolTip(
        tr("Crop the resulting image to the first pixel which is not fully transparent and add a margin around the "
           "subject if needed.\nThe bounding box of the subject can be displayed by the turquoise rectangle "
           "button."));
    grid->addWidget(rb_output_keep_motive, 8, 0, 1, 5, Qt::AlignLeft);
    auto* margin_label = new kv::label(tr("plus margin:"));
    grid->addWidget(margin_label, 8, 5, Qt::AlignRight);
    le_output_keep_motive_border = number_field(40);
    grid->addWidget(le_output_keep_motive_border, 8, 6);
    rb_output_keep_motive_px = new kv::radio(tr("px"));
    grid->addWidget(rb_output_keep_motive_px, 8, 7);
    rb_output_keep_motive_percent = new kv::radio(tr("%"));
    grid->addWidget(rb_output_keep_motive_percent, 8, 8);

    // Row 9: the photo's size with the subject centred.
    rb_output_only_center = new kv::radio(tr("Keep size, only center subject"));
    rb_output_only_center->setToolTip(
        tr("Crop the subject and center it in a canvas which has the size of the original image.\nThe bounding box "
           "of the subject can be displayed by the turquoise rectangle button."));
    grid->addWidget(rb_output_only_center, 9, 0, 1, 9, Qt::AlignLeft);

    // The mode radios exclude each other by sharing a parent; each unit pair has a group of its own.
    output_size_unit_group = new QButtonGroup(this);
    output_size_unit_group->addButton(rb_output_size_px);
    output_size_unit_group->addButton(rb_output_size_percent);
    keep_motive_unit_group = new QButtonGroup(this);
    keep_motive_unit_group->addButton(rb_output_keep_motive_px);
    keep_motive_unit_group->addButton(rb_output_keep_motive_percent);

    rb_output_keep_size->setChecked(true);
    rb_output_size_px->setChecked(true);
    rb_output_keep_motive_px->setChecked(true);
    // A frame of 0 or more: its range follows the unit checked (`follow_output_units`). An emptied field gives none.
    for (kv::lineedit* e : {le_output_size_border, le_output_keep_motive_border})
        e->setValidator(new kv::number_validator(0, 0, 0, e));

    plain_background_widgets.insert(
        plain_background_widgets.end(),
        {rb_output_keep_motive, rb_output_keep_motive_percent, rb_output_keep_motive_px, rb_output_size_percent,
         rb_output_size_px, rb_output_only_center, le_output_keep_motive_border, le_output_size_border, padding_label,
         margin_label, combo_output_scaling});

    grid->setRowStretch(10, 1);
    fold_save->set_content_layout(grid);
    connect_save_panel();
    follow_output_units();
}

void MainWindow::restore_save_panel() {
    if (!fold_save) return;
    namespace k = settings_keys;
    // The output folder is read after the panels are built.
    if (le_output_folder->text().isEmpty()) le_output_folder->setText(path_save);
    // Clearing the checked radio of an exclusive set changes nothing: the last one restored as true wins.
    const std::pair<kv::radio*, std::pair<const char*, bool>> radios[] = {
        {rb_output_keep_motive, {k::rb_output_keep_motive, true}},
        {rb_output_keep_motive_percent, {k::rb_output_keep_motive_percent, false}},
        {rb_output_keep_motive_px, {k::rb_output_keep_motive_px, true}},
        {rb_output_keep_size, {k::rb_output_keep_size, false}},
        {rb_output_only_center, {k::rb_output_only_center, false}},
        {rb_output_size, {k::rb_output_size, false}},
        {rb_output_size_percent, {k::rb_output_size_percent, false}},
        {rb_output_size_px, {k::rb_output_size_px, true}},
    };
    for (const auto& r : radios) r.first->setChecked(settings.value(r.second.first, r.second.second).toBool());
    // Each number is ended by its field's rule and weighed as it comes (`output_field_ended`): the size first, as one
    // size, so that the padding is weighed with the size it stands in.
    putting_back_output_ = true;
    le_output_size_x->setText(ended_output_text(le_output_size_x, settings.value(k::le_output_size_x).toString()));
    le_output_size_y->setText(ended_output_text(le_output_size_y, settings.value(k::le_output_size_y).toString()));
    putting_back_output_ = false;
    output_field_ended(le_output_size_x, true);
    put_output_text(le_output_size_border, settings.value(k::le_output_size_border).toString());
    put_output_text(le_output_keep_motive_border, settings.value(k::le_output_keep_motive_border).toString());
    cb_output_shrink_rect_as_subject_size->setChecked(
        settings.value(k::cb_output_shrink_rect_as_subject_size, false).toBool());
    b_border_padding->setChecked(settings.value(k::b_border_padding, false).toBool());
    fold_save->set_closed(settings.value(k::fold_save, false).toBool());
}

void MainWindow::store_save_panel() {
    if (!fold_save) return;
    namespace k = settings_keys;
    const std::pair<const char*, QAbstractButton*> checks[] = {
        {k::rb_output_keep_motive, rb_output_keep_motive},
        {k::rb_output_keep_motive_percent, rb_output_keep_motive_percent},
        {k::rb_output_keep_motive_px, rb_output_keep_motive_px},
        {k::rb_output_keep_size, rb_output_keep_size},
        {k::rb_output_only_center, rb_output_only_center},
        {k::rb_output_size, rb_output_size},
        {k::rb_output_size_percent, rb_output_size_percent},
        {k::rb_output_size_px, rb_output_size_px},
        {k::cb_output_shrink_rect_as_subject_size, cb_output_shrink_rect_as_subject_size},
        {k::b_border_padding, b_border_padding},
    };
    for (const auto& c : checks) settings.setValue(c.first, c.second->isChecked());
    // The numbers in use: a field whose editing has not ended holds a number not yet weighed.
    settings.setValue(k::le_output_keep_motive_border, output_texts_in_use_.margin);
    settings.setValue(k::le_output_size_border, output_texts_in_use_.padding);
    settings.setValue(k::le_output_size_x, output_texts_in_use_.size_x);
    settings.setValue(k::le_output_size_y, output_texts_in_use_.size_y);
    settings.setValue(k::fold_save, fold_save->is_closed());
}
