// The Save panel's handlers: the output folder, the Output Size controls that change only the output view, and
// the subject box search.
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QRadioButton>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "main_window/main_window.h"
#include "main_window/panels/panel_paths.h"
#include "main_window/settings_keys.h"

void MainWindow::connect_save_panel() {
    connect(b_output_folder, &QPushButton::clicked, this, [this] { choose_output_folder(); });
    // These controls shape only the output: the other views have nothing to redraw. A radio refreshes when it
    // becomes the checked one of its set, so a change of mode or unit runs one update, however it is made.
    const auto output_refresh = [this] {
        if (view_mode == 4) request_update();
    };
    for (kv::radio* r :
         {rb_output_size_px, rb_output_size_percent, rb_output_keep_motive_px, rb_output_keep_motive_percent})
        connect(r, &QRadioButton::toggled, this, [output_refresh](bool checked) {
            if (checked) output_refresh();
        });
    // A given size is weighed before the output is composed at it; a mode refused goes back to the one in use.
    output_mode_in_use_ = rb_output_keep_size;
    for (kv::radio* r : {rb_output_keep_size, rb_output_size, rb_output_keep_motive, rb_output_only_center})
        connect(r, &QRadioButton::toggled, this, [this, r, output_refresh](bool checked) {
            if (!checked) return;
            if (r == rb_output_size && !output_size_fits(false)) {
                output_mode_in_use_->setChecked(true);
                return;
            }
            output_mode_in_use_ = r;
            output_refresh();
        });
    for (kv::lineedit* e : {le_output_size_x, le_output_size_y})
        connect(e, &QLineEdit::textChanged, this, [this, output_refresh] {
            if (!putting_back_output_size_ && output_size_fits(true)) output_refresh();
        });
    for (kv::lineedit* e : {le_output_size_border, le_output_keep_motive_border})
        connect(e, &QLineEdit::textChanged, this, output_refresh);
    connect(combo_output_scaling, &QComboBox::currentTextChanged, this, output_refresh);
    connect(b_border_padding, &QPushButton::clicked, this, [this] {
        // The box is searched again over the whole photo.
        subject_bounding_box = QRect(0, 0, working_photo().width(), working_photo().height());
        border_shrink(false, false);
        update_images();
    });
    connect(cb_output_shrink_rect_as_subject_size, &QCheckBox::clicked, this, [this, output_refresh] {
        settings.setValue(settings_keys::cb_output_shrink_rect_as_subject_size,
                          cb_output_shrink_rect_as_subject_size->isChecked());
        output_refresh();
    });
}

bool MainWindow::output_size_fits(bool fields_changed) {
    namespace oc = output_composition;
    oc::output_parameters p = output_parameters();
    p.mode = oc::size_mode::given_size;
    oc::output_parameters in_use = p;
    in_use.size_x = output_width_in_use_;
    in_use.size_y = output_height_in_use_;
    const auto own_pixels = [](const oc::output_parameters& q) {
        const oc::composed_picture c = oc::planned_composition(q);
        return c.where == oc::composed_picture::kind::own_size ? c.pixels : 0;
    };
    // A size of no more pixels than the one in use takes no more than is taken already: the way back from a size
    // stays open whatever the memory.
    const bool smaller = fields_changed && own_pixels(p) <= own_pixels(in_use);
    const std::string refusal = smaller ? std::string() : output_refusal(p);
    if (refusal.empty()) {
        output_width_in_use_ = le_output_size_x->text();
        output_height_in_use_ = le_output_size_y->text();
        return true;
    }
    const QString width = le_output_size_x->text(), height = le_output_size_y->text();
    qWarning().noquote() << "output size:" << width << "x" << height << "refused -" << QString::fromStdString(refusal);
    putting_back_output_size_ = true;
    le_output_size_x->setText(output_width_in_use_);
    le_output_size_y->setText(output_height_in_use_);
    putting_back_output_size_ = false;
    kv::message_box::critical(
        nullptr, tr("Error: Output size %1 x %2").arg(width, height),
        tr("Can't compose the output at %1 x %2 pixels.\n%3").arg(width, height, QString::fromStdString(refusal)));
    return false;
}

void MainWindow::choose_output_folder() {
    const QString photos = settings.value(settings_keys::photo_path, panel_paths::pictures_folder()).toString();
    const QString start =
        panel_paths::existing_or_pictures(settings.value(settings_keys::path_save, photos).toString());
    const QString chosen =
        kv::get_existing_directory(this, tr("choose directory to save images to"), start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return;
    path_save = chosen + QLatin1Char('/');
    // Stored also in remote mode: the folder is the user's choice, not a remote toggle.
    settings.setValue(settings_keys::path_save, path_save);
    update_output_file_name();
}
