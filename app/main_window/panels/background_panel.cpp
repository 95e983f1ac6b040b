// The Background panel: what lies behind the keyed subject, the background image and its blur.
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

#include "files/stored_values.h"
#include "main_window/main_window.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

namespace {

kv::button_dark* type_button(const QString& icon, const QString& tooltip) {
    kv::button_dark* b = panel_style::shaded_button(icon, tooltip);
    b->set_state_looks(true, true, false, true);
    b->setCheckable(true);
    return b;
}

// What every type change ends with: views, external view, output size texts and, in the output view, the image.
void show_background_change(MainWindow& w) {
    const auto refit_external = [&w] {
        if (!w.external_view) return;
        w.external_view->viewport()->update();
        kv::fit_view_to_scene(w.external_view);
    };
    w.refresh_views(false);
    refit_external();
    w.update_output_size_texts();
    if (w.view_mode == 4) w.update_images();
    refit_external();
    w.update();
}

}  // namespace

void MainWindow::add_background_cell(QVBoxLayout* panels) {
    fold_background = panel_style::add_fold(panels, tr("Background"));
    QGridLayout* grid = panel_style::content_grid();
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(1, 1);

    b_background_transparent =
        type_button(QStringLiteral(":/images/button_bg_transparent.png"), tr("Set background to transparent"));
    b_background_white = type_button(QStringLiteral(":/images/button_bg_white.png"), tr("Set background to white"));
    b_background_black = type_button(QStringLiteral(":/images/button_bg_black.png"), tr("Set background to black"));
    b_background_image =
        type_button(QStringLiteral(":/images/button_bg_image.png"), tr("Set background to loaded image"));
    auto* open_button =
        panel_style::plain_button(QStringLiteral(":/images/icon_open.png"), tr("Load background image"));
    le_background = new kv::lineedit;
    le_background->setReadOnly(true);
    le_background->setFixedHeight(22);
    auto* prev_button = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_left.png"),
                                                  tr("Load previous background (alphabetically)"));
    auto* next_button = panel_style::plain_button(QStringLiteral(":/images/icon_arrow_right.png"),
                                                  tr("Load next background (alphabetically)"));

    grid->addWidget(b_background_transparent, 0, 0);
    grid->addWidget(b_background_white, 0, 1);
    grid->addWidget(b_background_black, 0, 2);
    grid->addWidget(b_background_image, 0, 3);
    b_background_image->hide();
    grid->addWidget(open_button, 0, 4);
    grid->addWidget(le_background, 0, 5);
    grid->addWidget(prev_button, 0, 6);
    grid->addWidget(next_button, 0, 7);
    b_background_transparent->setChecked(true);
    background_group = new QButtonGroup(this);
    background_group->setExclusive(true);
    for (kv::button_dark* b : {b_background_transparent, b_background_black, b_background_white, b_background_image})
        background_group->addButton(b);

    connect(b_background_transparent, &QPushButton::clicked, this, [this] { choose_plain_background(0); });
    connect(b_background_white, &QPushButton::clicked, this, [this] { choose_plain_background(1); });
    connect(b_background_black, &QPushButton::clicked, this, [this] { choose_plain_background(2); });
    connect(b_background_image, &QPushButton::clicked, this, [this] { choose_image_background(); });
    connect(open_button, &QPushButton::clicked, this, [this] { open_background_dialog(); });
    // The image type is chosen after the step in any case, which does nothing while no background is loaded.
    connect(prev_button, &QPushButton::clicked, this, [this] {
        background_prev();
        b_background_image->click();
    });
    connect(next_button, &QPushButton::clicked, this, [this] {
        background_next();
        b_background_image->click();
    });

    auto* blur_label = new kv::label(tr("Blur: "));
    le_background_blur = new kv::lineedit(QStringLiteral("0"));
    le_background_blur->setFixedSize(30, 20);
    le_background_blur->setToolTip(tr("Blur the background image"));
    fader_background_blur = new kv::fader_normal(0, 100, 5, false, false);
    fader_background_blur->setToolTip(tr("Blur the background image"));
    auto* blur_row = new QHBoxLayout;
    blur_row->setContentsMargins(0, 10, 0, 0);
    blur_row->addWidget(blur_label);
    blur_row->addWidget(le_background_blur);
    blur_row->addWidget(fader_background_blur, 1, Qt::AlignLeft);
    grid->addLayout(blur_row, 1, 0, 1, 8, Qt::AlignLeft);
    fader_background_blur->on_value = [this](float v) {
        le_background_blur->setText(QString::number(v, 'g', 6));
        settings_changed = true;
    };
    // The blur is costly: the image follows on release only.
    connect(fader_background_blur, &QSlider::sliderReleased, this, [this] {
        settings_changed = true;
        request_update();
    });
    // The field is the fader's too: a typed number moves it as a drag would, and the end of the editing (Return,
    // Enter or leaving the field) is its release. The picture, the brush file and the photo opened again all take
    // the fader's position.
    auto* blur_rule = new kv::number_validator(0, 100, 0, le_background_blur);
    blur_rule->in_use = [this] { return QString::number(fader_background_blur->sliderPosition()); };
    le_background_blur->setValidator(blur_rule);
    connect(le_background_blur, &QLineEdit::textEdited, this, [this] {
        bool ok = false;
        const int n = le_background_blur->text().toInt(&ok);
        if (!ok) return;
        fader_background_blur->set_value(float(n), false);
        settings_changed = true;
    });
    connect(le_background_blur, &QLineEdit::editingFinished, this, [this] {
        if (fader_background_blur->sliderPosition() != controls.background_blur) request_update();
    });
    image_background_widgets.push_back(blur_label);
    image_background_widgets.push_back(le_background_blur);
    image_background_widgets.push_back(fader_background_blur);
    // The blur row belongs to the background image; the stored type's button shows it when one is loaded.
    for (QWidget* w : image_background_widgets) w->hide();
    fold_background->set_content_layout(grid);

    // The stored type reaches the view and its button now, before the last photo is reopened: a type its brush
    // file brings replaces it, whatever events run during the start's loads. The constructor lays the panels out
    // for the type in force once the reopening is done. The image button is checked even while no background is
    // loaded, as a click on it would check it: the stored type stays until a background comes.
    const int type = stored_values::background_type(settings.value(settings_keys::background_type));
    view->background_type = std::uint8_t(type);
    kv::button_dark* stored_button = type == 0   ? b_background_transparent
                                     : type == 1 ? b_background_white
                                     : type == 2 ? b_background_black
                                                 : b_background_image;
    stored_button->setChecked(true);
    fold_background->set_closed(settings.value(settings_keys::fold_background, false).toBool());
}

std::vector<QWidget*> MainWindow::foreground_placement_controls() const {
    return {label_shift,
            label_scale,
            dial_foreground_scale,
            label_offset_y,
            label_offset_x,
            b_fit_foreground,
            dial_foreground_scale_text,
            b_shift_up,
            b_shift_down,
            b_shift_left,
            b_shift_right};
}

void MainWindow::choose_plain_background(int type) {
    const int old = view->background_type;
    if (old != type) settings_changed = true;
    show_background_controls(false);
    if (view_mode == 3 && old == 3) convert_view_for_background(false);
    view->background_type = std::uint8_t(type);
    show_background_change(*this);
}

void MainWindow::choose_image_background() {
    if (!image_background_work.is_valid()) return;
    const int old = view->background_type;
    if (old != 3) settings_changed = true;
    show_background_controls(true);
    if (view_mode == 3 && old >= 0 && old <= 2) {
        convert_view_for_background(true);
        QTimer::singleShot(0, b_background_image, &QPushButton::click);
    }
    view->background_type = 3;
    show_background_change(*this);
}

void MainWindow::show_background_controls(bool image) {
    for (QWidget* w : foreground_placement_controls())
        if (w) w->setVisible(image);
    for (QWidget* w : plain_background_widgets) w->setVisible(!image);
    for (QWidget* w : image_background_widgets) w->setVisible(image);
    if (!image) return;
    // The subject-relative Output Size modes have no meaning over a background image: while any of their radios
    // is checked (one of each px/% pair always is), "Keep original size" is chosen.
    for (kv::radio* r : {rb_output_keep_motive, rb_output_keep_motive_percent, rb_output_keep_motive_px,
                         rb_output_size_percent, rb_output_size_px, rb_output_only_center})
        if (r && r->isChecked() && rb_output_keep_size) {
            rb_output_keep_size->setChecked(true);
            break;
        }
}

void MainWindow::follow_background_type() {
    if (!view || !b_background_transparent) return;
    const int type = view->background_type;
    if (type == 3 && !image_background_work.is_valid()) return;
    kv::button_dark* button = type == 0   ? b_background_transparent
                              : type == 1 ? b_background_white
                              : type == 2 ? b_background_black
                                          : b_background_image;
    button->setChecked(true);
    // The radio that "Keep original size" replaces asks for no update: the caller's update shows the new type.
    const QSignalBlocker quiet(rb_output_keep_size);
    show_background_controls(type == 3);
}

bool MainWindow::composite_view_spot(bool over_background, view_spot& spot) const {
    const int wb = image_background_work.width();
    const int wp = image_input_rotated.width();
    if ((over_background && wb <= 0) || wp <= 0 || !foreground_placement || !view) return false;
    const float k = float(wb) / (float(wp) / foreground_placement->scale);
    const double ox = foreground_placement->shown_offset_x, oy = foreground_placement->shown_offset_y;
    const QPoint c((view->width() - 10) / 2, (view->height() - 10) / 2);
    const QPointF p = view->mapToScene(c);
    const float m11 = float(view->transform().m11());
    spot.photo_point = over_background ? QPointF((p.x() - ox) / k, (p.y() - oy) / k) : p;
    spot.photo_scale = over_background ? m11 * k : m11;
    return true;
}

void MainWindow::show_composite_view_spot(const view_spot& spot, bool over_background) {
    const int wb = image_background_work.width(), hb = image_background_work.height();
    const int wp = image_input_rotated.width(), hp = image_input_rotated.height();
    if ((over_background && wb <= 0) || wp <= 0 || !foreground_placement || !view) return;
    // The scene rectangle first: its own rescaling (by the ratio of the diagonals) must not alter the zoom
    // worked out here.
    if (over_background) {
        const float k = float(wb) / (float(wp) / foreground_placement->scale);
        const double ox = foreground_placement->shown_offset_x, oy = foreground_placement->shown_offset_y;
        const QPointF target(spot.photo_point.x() * k + ox, spot.photo_point.y() * k + oy);
        set_scene_rect(QRectF(0, 0, wb, hb));
        set_zoom(spot.photo_scale / k * 100.0f);
        view->centerOn(target);
    } else {
        set_scene_rect(QRectF(0, 0, wp, hp));
        set_zoom(spot.photo_scale * 100.0f);
        view->centerOn(spot.photo_point);
    }
}

void MainWindow::convert_view_for_background(bool towards_background) {
    view_spot spot;
    if (composite_view_spot(!towards_background, spot)) show_composite_view_spot(spot, towards_background);
}
