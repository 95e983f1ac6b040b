// The Save panel's handlers: the output folder, the Output Size controls that change only the output view, and
// the subject box search.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QRadioButton>
#include <QTimer>

#include <kv/core/saturating.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "main_window/main_window.h"
#include "main_window/panels/panel_paths.h"
#include "main_window/settings_keys.h"

namespace oc = output_composition;

void MainWindow::connect_save_panel() {
    connect(b_output_folder, &QPushButton::clicked, this, [this] { choose_output_folder(); });
    // A mode or a unit is weighed as it is checked: one whose output cannot fit gives way to the one in use. A radio
    // refreshes when it becomes the checked one of its set, so a change of mode or unit runs one update, however it
    // is made.
    output_mode_left_ = rb_output_keep_size;
    for (kv::radio* r : {rb_output_keep_size, rb_output_size, rb_output_keep_motive, rb_output_only_center})
        connect(r, &QRadioButton::toggled, this, [this, r](bool checked) {
            if (putting_back_output_) return;
            if (!checked) {
                output_mode_left_ = r;
                return;
            }
            oc::output_parameters in_use = output_parameters();
            const oc::output_parameters candidate = in_use;
            in_use.mode = output_mode_of(output_mode_left_);
            if (output_change_fits(candidate, in_use, [this] { output_mode_left_->setChecked(true); }))
                refresh_output_view();
        });
    const std::pair<kv::radio*, kv::radio*> units[] = {{rb_output_size_px, rb_output_size_percent},
                                                       {rb_output_size_percent, rb_output_size_px},
                                                       {rb_output_keep_motive_px, rb_output_keep_motive_percent},
                                                       {rb_output_keep_motive_percent, rb_output_keep_motive_px}};
    for (const auto& [unit, other] : units)
        connect(unit, &QRadioButton::toggled, this, [this, unit = unit, other = other](bool checked) {
            if (!checked) return;
            if (putting_back_output_) {
                follow_output_units();
                return;
            }
            // Weighed as the mode the unit belongs to, whatever mode is checked, with the number in use ended by the
            // new unit's rule: whole pixels drop a fraction (12.5 % gives 12 px, never a text the composition reads
            // as no frame), and a number beyond the new unit's range is held at its end.
            const bool margin = unit == rb_output_keep_motive_px || unit == rb_output_keep_motive_percent;
            kv::lineedit* field = margin ? le_output_keep_motive_border : le_output_size_border;
            QString& number = margin ? output_texts_in_use_.margin : output_texts_in_use_.padding;
            oc::output_parameters candidate = output_parameters();
            candidate.mode = margin ? oc::size_mode::keep_subject : oc::size_mode::given_size;
            oc::output_parameters in_use = candidate;
            bool& percent = margin ? in_use.margin_percent : in_use.padding_percent;
            percent = !percent;
            follow_output_units();
            const QString ended = ended_output_text(field, number);
            (margin ? candidate.margin : candidate.padding) = ended;
            if (!output_change_fits(candidate, in_use, [other = other] { other->setChecked(true); })) return;
            number = ended;
            putting_back_output_ = true;
            field->setText(ended);
            putting_back_output_ = false;
            refresh_output_view();
        });
    // A number typed or pasted comes into use when its editing ends, also one the number rule rewrote while it was
    // typed; one the window puts into a field, at once (`put_output_text`). X and Y are one size: going from one to
    // the other goes on with its editing.
    for (kv::lineedit* e : {le_output_size_x, le_output_size_y, le_output_size_border, le_output_keep_motive_border}) {
        connect(e, &kv::lineedit::editing_ended, this, [this, e] {
            const QWidget* focus = QApplication::focusWidget();
            const bool size = e == le_output_size_x || e == le_output_size_y;
            if (size && focus != e && (focus == le_output_size_x || focus == le_output_size_y)) return;
            output_field_ended(e, true);
        });
    }
    connect(combo_output_scaling, &QComboBox::currentTextChanged, this, [this] { refresh_output_view(); });
    connect(b_border_padding, &QPushButton::clicked, this, [this] {
        // The box is searched again over the whole photo.
        subject_bounding_box = QRect(0, 0, working_photo().width(), working_photo().height());
        border_shrink(false, false);
        update_images();
    });
    connect(cb_output_shrink_rect_as_subject_size, &QCheckBox::clicked, this, [this] {
        settings.setValue(settings_keys::cb_output_shrink_rect_as_subject_size,
                          cb_output_shrink_rect_as_subject_size->isChecked());
        refresh_output_view();
    });
}

void MainWindow::refresh_output_view() {
    // These controls shape only the output: the other views have nothing to redraw.
    if (view_mode == 4) request_update();
}

void MainWindow::follow_output_units() {
    // Whole pixels up to a frame of 99,999 (a picture of about 200,000 pixels a side, far beyond what can be
    // composed), or percent of the subject's larger side up to ten times it, with one decimal.
    const std::pair<kv::lineedit*, const kv::radio*> fields[] = {
        {le_output_size_border, rb_output_size_percent}, {le_output_keep_motive_border, rb_output_keep_motive_percent}};
    for (const auto& [field, percent] : fields) {
        auto* rule = qobject_cast<kv::number_validator*>(const_cast<QValidator*>(field->validator()));
        if (!rule) continue;
        const bool in_percent = percent->isChecked();
        rule->set_range(0, in_percent ? 1000 : 99999);
        rule->set_decimals(in_percent ? 1 : 0);
    }
}

QString MainWindow::ended_output_text(const kv::lineedit* field, const QString& text) {
    const auto* rule = qobject_cast<const kv::number_validator*>(field->validator());
    return rule ? rule->ending(text).text : text;
}

void MainWindow::put_output_text(kv::lineedit* field, const QString& text) {
    putting_back_output_ = true;
    field->setText(ended_output_text(field, text));
    putting_back_output_ = false;
    output_field_ended(field, false);
}

void MainWindow::output_field_ended(kv::lineedit* field, bool edited) {
    output_texts texts = output_texts_in_use_;
    const bool margin = field == le_output_keep_motive_border;
    if (edited && (field == le_output_size_x || field == le_output_size_y)) {
        texts.size_x = le_output_size_x->text();
        texts.size_y = le_output_size_y->text();
    } else if (field == le_output_size_x) {
        texts.size_x = field->text();
    } else if (field == le_output_size_y) {
        texts.size_y = field->text();
    } else if (margin) {
        texts.margin = field->text();
    } else {
        texts.padding = field->text();
    }
    if (texts == output_texts_in_use_) return;
    // Weighed as the mode the field belongs to, whatever mode is checked: a number that cannot fit never waits in
    // its field for the mode that would compose it.
    oc::output_parameters in_use = output_parameters();
    in_use.mode = margin ? oc::size_mode::keep_subject : oc::size_mode::given_size;
    oc::output_parameters candidate = in_use;
    candidate.size_x = texts.size_x;
    candidate.size_y = texts.size_y;
    candidate.padding = texts.padding;
    candidate.margin = texts.margin;
    const auto put_back = [this] {
        le_output_size_x->setText(output_texts_in_use_.size_x);
        le_output_size_y->setText(output_texts_in_use_.size_y);
        le_output_size_border->setText(output_texts_in_use_.padding);
        le_output_keep_motive_border->setText(output_texts_in_use_.margin);
    };
    if (!output_change_fits(candidate, in_use, put_back)) return;
    output_texts_in_use_ = texts;
    refresh_output_view();
}

namespace {

// The pixels of a photo of that size; none for no photo.
std::uint64_t pixels_of(QSize size) {
    return std::uint64_t(std::max(size.width(), 0)) * std::uint64_t(std::max(size.height(), 0));
}

}  // namespace

std::uint64_t MainWindow::output_canvas_pixels(const oc::output_parameters& output) const {
    const std::uint64_t own = pixels_of(output.photo_size);
    const oc::composed_picture c = oc::planned_composition(framing_subject(output));
    switch (c.where) {
        case oc::composed_picture::kind::in_rows:
            return own;
        case oc::composed_picture::kind::photo_sized:
            return kv::saturating_add(own, c.frame_pixels);
        case oc::composed_picture::kind::own_size:
            return c.pixels;
    }
    return own;
}

bool MainWindow::output_change_fits(const oc::output_parameters& candidate, const oc::output_parameters& in_use,
                                    const std::function<void()>& put_back) {
    // Pictures of the photo's size were weighed as it opened.
    if (output_canvas_pixels(candidate) <= std::max(output_canvas_pixels(in_use), pixels_of(candidate.photo_size)))
        return true;
    const std::string refusal = output_refusal(candidate);
    if (refusal.empty()) return true;
    refuse_output(candidate, refusal, put_back, false);
    return false;
}

void MainWindow::refuse_output(const oc::output_parameters& candidate, const std::string& refusal,
                               const std::function<void()>& put_back, bool later) {
    const QString words = QString::fromStdString(refusal);
    // Named by what makes the output larger: a size of its own, or the frame of the padding or of the margin.
    QString title, text, what;
    if (candidate.mode == oc::size_mode::given_size && candidate.size_x.toInt() > 0 && candidate.size_y.toInt() > 0) {
        what = QStringLiteral("output size: %1 x %2").arg(candidate.size_x, candidate.size_y);
        title = tr("Error: Output size %1 x %2").arg(candidate.size_x, candidate.size_y);
        text = tr("Can't compose the output at %1 x %2 pixels.\n%3").arg(candidate.size_x, candidate.size_y, words);
    } else if (candidate.mode == oc::size_mode::given_size) {
        const QString amount = candidate.padding + QLatin1Char(' ') +
                               (candidate.padding_percent ? rb_output_size_percent : rb_output_size_px)->text();
        what = QStringLiteral("output padding: %1").arg(amount);
        title = tr("Error: Output padding %1").arg(amount);
        text = tr("Can't compose the output with a padding of %1.\n%2").arg(amount, words);
    } else {
        const QString amount =
            candidate.margin + QLatin1Char(' ') +
            (candidate.margin_percent ? rb_output_keep_motive_percent : rb_output_keep_motive_px)->text();
        what = QStringLiteral("output margin: %1").arg(amount);
        title = tr("Error: Output margin %1").arg(amount);
        text = tr("Can't compose the output with a margin of %1.\n%2").arg(amount, words);
    }
    qWarning().noquote() << what << "refused -" << words;
    putting_back_output_ = true;
    put_back();
    putting_back_output_ = false;
    const auto ask = [title, text] { kv::message_box::memory_failure(title, text); };
    if (later)
        ask_after_folder_run(ask);
    else
        ask_after_input(ask);
}

void MainWindow::ask_after_folder_run(std::function<void()> ask) {
    // A folder run's turns go on under its saving dialog: the box comes once the run is over (`end_folder_run`), as
    // its photos' own refusals are logged while it runs.
    if (folder_save.running()) {
        asks_after_folder_run_.push_back(std::move(ask));
        return;
    }
    QTimer::singleShot(0, this, std::move(ask));
}

void MainWindow::keep_frame_composable() {
    const oc::output_parameters p = output_parameters();
    if (!working_photo().is_valid()) return;
    if (p.mode != oc::size_mode::keep_subject && p.mode != oc::size_mode::given_size) return;
    if (oc::planned_composition(p).frame_pixels == 0) return;
    weighed_frame now;
    now.texts = output_texts_in_use_;
    now.margin_percent = p.margin_percent;
    now.padding_percent = p.padding_percent;
    now.mode = p.mode;
    now.subject = oc::subject_rect(p) | p.subject_box;
    now.photo = p.photo_size;
    if (now == frame_composable_) return;
    const std::string refusal = output_refusal(p);
    if (refusal.empty()) {
        frame_composable_ = now;
        return;
    }
    // The output falls back to no frame, which composes whatever the subject, until the user gives a number again.
    const bool margin = p.mode == oc::size_mode::keep_subject;
    refuse_output(
        p, refusal,
        [this, margin] {
            (margin ? output_texts_in_use_.margin : output_texts_in_use_.padding).clear();
            (margin ? le_output_keep_motive_border : le_output_size_border)->clear();
        },
        true);
}

void MainWindow::ask_after_input(std::function<void()> ask) {
    if (!kv::lineedit::editing_ends()) {
        ask();
        return;
    }
    // A click elsewhere ends the editing from its press: its release belongs to its target, not to the box.
    QTimer::singleShot(0, this, [this, ask = std::move(ask)] {
        if (hand_watch_->held())
            hand_watch_->after_release(ask);
        else
            ask();
    });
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
