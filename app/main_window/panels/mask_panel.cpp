// The Mask panel: key colour, spill dials, black/white point optimiser, Shrink Mask and its aspect ratio, the
// editing tools with the markings clipboard, brush smoothness, the removers, mask enlarge and mask blur.
#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/widget_fold.h>

#include "files/stored_values.h"
#include "main_window/main_window.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"

namespace {

// An empty name leaves the button without an icon, for a caller that sets one in its own colours,
// as the mask border button does.
kv::button_dark* make_icon_button(const QString& icon) {
    auto* b = new kv::button_dark;
    if (!icon.isEmpty()) b->set_icon(icon, -1, -1, panel_style::icon_highlight, panel_style::icon_colour);
    b->setFixedSize(23, 22);
    return b;
}

// The box has no parent yet; the grid takes it over when the caller adds it with addLayout.
QHBoxLayout* row_box(int spacing) {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

// The largest numbers the fields take. They also decide the fader lengths: 1000 × log10 of 999
// rounds to 3000, and of 100 is 2000.
constexpr int remover_cap = 999;
constexpr int enlarge_cap = 100;

}  // namespace

// The faders keep whole positions of 1000 × log10 of the number: the positions are rounded, and the numbers shown
// are rounded at the field's precision, so that a typed number lands on the position that shows it again.

QString MainWindow::smoothness_text(double v) {
    // Without this case 0 would read "0.0": the formula gives 1 - 1.26, which the clamp lifts to
    // 0, printed with one decimal.
    if (v == 0) return QStringLiteral("0");
    // The inverse of smoothness_position. Position 750 gives 5.62 - 1.26 = 4.36, shown as "4.4".
    // Both ends need the clamp: position 100 gives -0.001 and 2010 gives 101.07.
    const double s = std::clamp(std::pow(10.0, v / 1000.0) - 1.26, 0.0, 100.0);
    // One decimal below 10, whole numbers from there: at most three characters.
    QString text = QString::number(s, 'f', s < 10.0 ? 1 : 0).left(3);
    // A number just under 10 can round up to four characters: 9.97 prints as "10.0", is cut to
    // "10." and loses its point here.
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// The offset 1.26 gives zero a finite logarithm and puts it at the fader's lower end: 1000 × log10
// 1.26 = 100.4, so position 100. For 5 the result is 797, which smoothness_text shows as "5.0".
int MainWindow::smoothness_position(double s) {
    const double v = 1000.0 * std::log10(s + 1.26);
    // A NaN (s below -1.26 cannot be typed, but the rule stays total) goes to the lower end.
    if (!(v >= 100.0)) return 100;
    // 100 lands on 2005; larger numbers, infinity included, stop at the fader's end, 2010.
    return int(std::lround(std::min(v, 2010.0)));
}

// Position 0 means the number 0 and needs its own case, since the formula would give 10^0 = 1
// there.
QString MainWindow::remover_text(double v, int cap) {
    if (v == 0) return QStringLiteral("0");
    // Position 301 gives 1.9999 and shows 2. The cap matters at the upper end: position 3000 gives
    // 1000, which a cap of 999 brings back to what the field accepts.
    return QString::number(std::min(std::lround(std::pow(10.0, v / 1000.0)), long(cap)));
}

// The inverse of remover_text: 50 gives 1698.97, stored as 1699, which reads back as 50. Numbers
// above the cap are cut before the logarithm, so the result never passes the fader's end.
int MainWindow::remover_position(int n, int cap) {
    if (n <= 0) return 0;
    // 1 sits at log10 1 = 0, which is also 0's position: it takes the next one up.
    return std::max(1, int(std::lround(1000.0 * std::log10(double(std::min(n, cap))))));
}

// Builds the fold and fills one grid from two methods. The keying part takes rows 0 and 2 to 4,
// the markings part rows 5 to 8, 10 and 11; a new control needs a row that neither uses.
void MainWindow::add_mask_cell(QVBoxLayout* column) {
    fold_mask = panel_style::add_fold(column, tr("Mask"));

    auto* grid = panel_style::content_grid();

    build_mask_keying_row(grid);
    build_mask_markings(grid);

    // Columns 3 and 4 hold the two dials. Their minimum widths equal the fixed widths of the
    // header captions below, so that each caption stands over its dial; change them together.
    grid->setColumnMinimumWidth(3, 120);
    grid->setColumnMinimumWidth(4, 122);
    grid->setColumnStretch(5, 1);

    fold_mask->header_layout()->insertSpacing(1, 2);
    label_recover_colors = new kv::label(tr("Recover Colors"));
    label_recover_colors->setFixedWidth(120);
    label_desaturate_key = new kv::label(tr("Desaturate Key"));
    label_desaturate_key->setFixedWidth(122);
    // Before the header's stretch, so that the captions stand above the two dial columns.
    fold_mask->insert_header_widget(label_recover_colors);
    fold_mask->insert_header_widget(label_desaturate_key);
    // The captions live in the header, outside the folded content, so closing the fold would leave
    // them standing. They are shown and hidden here along with it.
    connect(fold_mask, &kv::widget_fold::state_changed, this, [this](bool open) {
        label_recover_colors->setVisible(open);
        label_desaturate_key->setVisible(open);
    });
    fold_mask->set_content_layout(grid);
}

// Fills the upper half of the panel and creates the optimizer near its end. Some click handlers
// connected before that use bw_optimizer untested, which works because they run on a click and not
// during the building.
void MainWindow::build_mask_keying_row(QGridLayout* grid) {
    // Dials first: their callbacks exist before the fields are linked, and linking reports the default once
    // (the update does nothing while the constructor holds it back).
    dial_chroma_factor = new kv_dial(0, 10, 0);
    dial_desaturate_key = new kv_dial(0, 100, 0);
    dial_chroma_factor->setToolTip(tr("Remove the color spill on the subject by recovering its original colors"));
    dial_desaturate_key->setToolTip(tr("Remove the color spill on the subject by desaturating the keying color"));
    for (kv_dial* dial : {dial_chroma_factor, dial_desaturate_key}) {
        dial->setFixedSize(39, 41);
        dial->paint_callback = panel_style::raster_paint;
        // Both dials share this callback, which ignores the value it is given: it marks the
        // settings as changed and asks for a new picture.
        dial->value_callback = [this](float) {
            settings_changed = true;
            request_update();
        };
    }
    dial_chroma_factor_text = new kv_dial_text(0, 10, QStringLiteral("%1"));
    dial_desaturate_key_text = new kv_dial_text(0, 100, QStringLiteral("%1"));
    for (kv_dial_text* text : {dial_chroma_factor_text, dial_desaturate_key_text}) {
        text->setFixedWidth(40);
        text->setAlignment(Qt::AlignCenter);
    }
    dial_chroma_factor_text->dial = dial_chroma_factor;
    dial_desaturate_key_text->dial = dial_desaturate_key;

    // Key colour.
    b_key_green = panel_style::shaded_button(QStringLiteral(":/images/mask_chroma_green.png"),
                                             tr("Set keying mode to greenscreen"));
    b_key_blue = panel_style::shaded_button(QStringLiteral(":/images/mask_chroma_blue.png"),
                                            tr("Set keying mode to bluescreen"));
    b_key_red =
        panel_style::shaded_button(QStringLiteral(":/images/mask_chroma_red.png"), tr("Set keying mode to redscreen"));
    key_color_group = std::make_unique<QButtonGroup>();
    key_color_group->setExclusive(true);
    // The second number is the value chromakey_color takes for that button. It is not the group's
    // id, which simply counts 0, 1, 2 in this order.
    const std::pair<kv::button_dark*, int> keys[] = {{b_key_green, 2}, {b_key_blue, 3}, {b_key_red, 1}};
    int id = 0;
    for (const auto& [button, key] : keys) {
        button->setCheckable(true);
        button->set_state_looks(true, true, false, true);
        key_color_group->addButton(button, id++);
        // The init capture copies the key out of the structured binding, which C++17 does not let
        // a lambda capture by name. In an exclusive group a click on the checked button still
        // emits clicked, so the handler then runs again for the same colour.
        connect(button, &QPushButton::clicked, this, [this, key = key] {
            chromakey_color = key;
            settings_changed = true;
            // The histogram depends on the key colour, so it is recalculated after the colour is
            // set and before the picture is updated.
            if (bw_optimizer) {
                bw_optimizer->histogram.calculate(image_input_rotated, chromakey_color);
                bw_optimizer->viewport()->update();
                bw_optimizer->update();
            }
            update_images();
            settings.setValue(settings_keys::chromakey_color, chromakey_color);
        });
    }
    // Checking from code emits no clicked signal: the button shows the default without storing a
    // setting or starting an update.
    b_key_green->setChecked(true);
    grid->addWidget(b_key_green, 0, 0);
    grid->addWidget(b_key_blue, 0, 1);
    grid->addWidget(b_key_red, 0, 2);

    QHBoxLayout* chroma_box = row_box(4);
    chroma_box->addWidget(dial_chroma_factor);
    chroma_box->addWidget(dial_chroma_factor_text);
    grid->addLayout(chroma_box, 0, 3, Qt::AlignHCenter);
    QHBoxLayout* desaturate_box = row_box(4);
    desaturate_box->addWidget(dial_desaturate_key);
    desaturate_box->addWidget(dial_desaturate_key_text);
    grid->addLayout(desaturate_box, 0, 4, Qt::AlignHCenter);
    // The other direction of the link: the fields were given their dials above, and here the dials
    // get their fields.
    dial_chroma_factor->set_text_field(dial_chroma_factor_text);
    dial_desaturate_key->set_text_field(dial_desaturate_key_text);

    b_export_lut = new kv::button_dark(QStringLiteral("Export\nLUT"));
    b_export_lut->setToolTip(
        tr("Creates a LUT out of the black and white point optimizer, recover colors\nand desaturate key settings "
           "and the loaded LUT."));
    grid->addWidget(b_export_lut, 0, 5, Qt::AlignHCenter);

    // Auto Optimize and Shrink Mask.
    cb_auto_optimize =
        new kv::checkbox(tr("Auto Optimize"), nullptr, settings.value(settings_keys::auto_optimize, false).toBool());
    cb_auto_optimize->setToolTip(tr("Optimize the mask by automatically adjusting the black and white points"));
    auto* shrink =
        new kv::checkbox(tr("Shrink Mask"), nullptr, settings.value(settings_keys::shrink_mask, false).toBool());
    shrink->setToolTip(
        tr("Crop the photo by treating all pixels outside the red rectangle as fully transparent.\nThe cropping "
           "area can be adjusted by dragging the rectangle borders in the viewport."));
    cb_shrink_mask = shrink;
    QHBoxLayout* checks = row_box(4);
    checks->addWidget(cb_auto_optimize);
    checks->addWidget(cb_shrink_mask);
    checks->addStretch(1);
    grid->addLayout(checks, 2, 0, 1, 7);

    // Switches between the points the histogram proposes and those last set by hand.
    connect(cb_auto_optimize, &QCheckBox::clicked, this, [this] {
        settings_changed = true;
        // Moving the points would otherwise reach the points-moved callback of connect_optimizer,
        // which takes any move for one by hand and unchecks this very box.
        bw_optimizer->suspend_callbacks();
        if (cb_auto_optimize->isChecked()) {
            bw_optimizer->set_value_black(bw_optimizer->histogram.auto_black);
            bw_optimizer->set_value_white(bw_optimizer->histogram.auto_white);
        } else {
            // Both manual values are copied before any setter runs, so the restoring does not
            // depend on what the setters do to the fields.
            const float black = bw_optimizer->value_black_manual;
            const float white = bw_optimizer->value_white_manual;
            bw_optimizer->set_value_black(black);
            bw_optimizer->set_value_white(white);
            bw_optimizer->set_value_black_manual(black);
            bw_optimizer->set_value_white_manual(white);
            bw_optimizer->set_value_black(black);
            bw_optimizer->set_value_white(white);
        }
        // The midrange is placed again for the new points while the callbacks are still suspended,
        // because its own callback would uncheck the box too.
        bw_optimizer->place_midrange();
        bw_optimizer->resume_callbacks();
        // The update starts from the event loop 10 ms later, after this handler has returned and
        // the setting is stored. With the window as context, it is dropped if the window goes
        // first.
        QTimer::singleShot(10, this, [this] { update_images(); });
        settings.setValue(settings_keys::auto_optimize, cb_auto_optimize->isChecked());
    });
    connect(cb_shrink_mask, &QCheckBox::clicked, this, [this] {
        settings_changed = true;
        // Switching in either direction starts again from the whole rotated photo; mask_shrink
        // then works from that rectangle and not from an earlier crop.
        shrink_rect = QRectF(0, 0, image_input_rotated.width(), image_input_rotated.height());
        if (cb_shrink_mask->isChecked() && !shrink_rect_from_brush) mask_shrink();
        update_images();
        settings.setValue(settings_keys::shrink_mask, cb_shrink_mask->isChecked());
    });

    // Aspect ratio.
    cb_aspect_ratio =
        new kv::checkbox(tr("Aspect Ratio:"), nullptr, settings.value(settings_keys::cb_aspect_ratio, false).toBool());
    cb_aspect_ratio->setToolTip(tr("Sets and keeps the shrink rect size at this specified aspect ratio."));
    // The ratio's two numbers as the fields show them; text that is no finite number gives the default ratio.
    const auto ratio_field = [this](const char* key, double fallback) {
        // Ten significant digits keep a typed ratio as it was: 2.35 comes back as "2.35" and 16 as
        // "16".
        return new kv::lineedit(QString::number(stored_values::real(settings.value(key), fallback, 0.0, 1e6), 'g', 10));
    };
    le_aspect_ratio_numerator = ratio_field(settings_keys::aspect_ratio_numerator, 4);
    le_aspect_ratio_denominator = ratio_field(settings_keys::aspect_ratio_denominator, 3);
    QHBoxLayout* aspect = row_box(4);
    aspect->addWidget(cb_aspect_ratio);
    aspect->addWidget(le_aspect_ratio_numerator);
    aspect->addWidget(new kv::label(QStringLiteral(":")));
    aspect->addWidget(le_aspect_ratio_denominator);
    aspect->addStretch(1);
    grid->addLayout(aspect, 3, 0, 1, 7);
    connect(cb_aspect_ratio, &QCheckBox::clicked, this, [this] {
        update_images();
        settings.setValue(settings_keys::cb_aspect_ratio, cb_aspect_ratio->isChecked());
    });
    const std::pair<kv::lineedit*, const char*> ratio_fields[] = {
        {le_aspect_ratio_numerator, settings_keys::aspect_ratio_numerator},
        {le_aspect_ratio_denominator, settings_keys::aspect_ratio_denominator}};
    for (const auto& [field, key] : ratio_fields) {
        field->setFixedWidth(30);
        // The field is its own handle: the picture and the stored ratio follow every text it shows, and an editing
        // emptied ends on the ratio it held before.
        auto* rule = new kv::number_validator(0.1, 100, 6, field);
        rule->use_last_ended_text();
        field->setValidator(rule);
        // textChanged also reports text set by code, unlike textEdited, so a ratio put in by the
        // program is stored too. The fields got their first text before this connection, so
        // building them triggers nothing.
        connect(field, &QLineEdit::textChanged, this, [this, key = key](const QString& text) {
            request_update();
            bool ok = false;
            const double v = text.toDouble(&ok);
            settings.setValue(QString::fromLatin1(key), ok ? v : 0.0);
        });
    }

    // The desaturation tables of the three key colours are the engine's own (loaded with it).

    bw_optimizer = new kv::black_white_point_optimizer(true);
    grid->addWidget(bw_optimizer, 4, 0, 1, 7);
    // Each move of the points starts the timer anew with 50 ms. A drag thus leads to one
    // border_shrink, once the points have rested that long, instead of one per mouse move.
    border_shrink_timer.setSingleShot(true);
    // The border is worked out before the update is requested. Rotation correction follows last,
    // and only while its box exists and is checked.
    connect(&border_shrink_timer, &QTimer::timeout, this, [this] {
        border_shrink(false, false);
        request_update();
        if (cb_rotation_correction && cb_rotation_correction->isChecked()) rotation_correction();
    });
    // Has to follow the creation of bw_optimizer, which connect_optimizer uses without a test.
    connect_optimizer();
}

// Wires the optimizer's two handles, the points and the midrange. Their callbacks share
// optimizer_busy, since each one changes values of the optimizer and could otherwise set off the
// other or itself.
void MainWindow::connect_optimizer() {
    bw_optimizer->set_points_moved_callback([this] {
        if (optimizer_busy) return;
        optimizer_busy = 1;
        settings_changed = true;
        // A move by hand ends the automatic mode. setChecked emits no clicked signal, so the box's
        // handler does not run and put the stored manual points over the new ones.
        cb_auto_optimize->setChecked(false);
        kv::black_white_point_optimizer& o = *bw_optimizer;
        o.set_value_black_manual(o.value_black_manual);
        o.set_value_white_manual(o.value_white_manual);
        // The points as they stand after the move become the manual ones, which switching Auto
        // Optimize off later brings back.
        o.set_value_black_manual(o.value_black);
        o.set_value_white_manual(o.value_white);
        o.set_value_black(o.value_black_manual);
        o.set_value_white(o.value_white_manual);
        o.place_midrange();
        // Starting a running timer restarts it, which is what puts the shrink off until the drag
        // pauses.
        border_shrink_timer.start(50);
        optimizer_busy = 0;
        o.place_midrange();
    });
    bw_optimizer->set_midrange_moved_callback([this] {
        if (optimizer_busy) return;
        optimizer_busy = 1;
        settings_changed = true;
        cb_auto_optimize->setChecked(false);
        bw_optimizer->read_midrange();
        request_update();
        // The flag is held for another 100 ms here, where the points callback clears it at once.
        // Until then further reports from either handle are dropped, which also limits how often a
        // midrange drag asks for an update.
        QTimer::singleShot(100, this, [this] { optimizer_busy = 0; });
    });
}

// Does the work of an exclusive group by hand, because the tools must also be able to be all off.
// It runs after the click has toggled the button: with the black brush on, a click on the white
// one leaves white alone, and a second click on white leaves none.
void MainWindow::on_tool_clicked(QPushButton* clicked, bool ends_polygon_editing) {
    // The selection is dropped even when the click has just switched the polygon tool off.
    if (ends_polygon_editing) {
        selected_polygon = -1;
        selected_vertex = -1;
    }
    if (clicked->isChecked()) {
        for (QAbstractButton* b : tool_group->buttons())
            if (b != clicked && b->isChecked()) b->setChecked(false);
    }
    // A change of tool alters no markings, so the view is repainted without computing the image
    // again.
    if (view) view->viewport()->update();
}

// The copied markings replace those of the photo; nothing is merged.
void MainWindow::paste_markings() {
    polygons = polygons_clipboard;
    // With no brush image copied, the photo's own stays. One of equal size is taken as it is, and
    // any other is scaled to the rotated photo, so that brush and photo keep the same dimensions:
    // 4000 × 3000 copied onto 2000 × 1500 is halved.
    if (image_brush_clipboard.width() > 0 && image_brush_clipboard.height() > 0) {
        const int w = image_input_rotated.width();
        const int h = image_input_rotated.height();
        if (image_brush_clipboard.width() == w && image_brush_clipboard.height() == h)
            image_brush = image_brush_clipboard;
        else if (w > 0 && h > 0)
            image_brush = image_brush_clipboard.scaled_bilinear(w, h);
    }
    update_images();
    brush_changed = true;
}

// Leaves a brush image of the photo's size filled with the neutral value, not zeros, or an empty
// image while no photo is loaded.
void MainWindow::clear_markings() {
    if (image_input_rotated.is_valid()) {
        image_brush = image8(image_input_rotated.width(), image_input_rotated.height());
        image_brush.fill(correction_image_neutral);
    } else {
        image_brush = image8();
    }
    // The indexes are reset along with the list, so that none points into the emptied polygons.
    selected_polygon = -1;
    selected_vertex = -1;
    brush_changed = true;
    settings_changed = true;
    polygons.clear();
    update_images();
}

void MainWindow::build_mask_markings(QGridLayout* grid) {
    b_brush_black = panel_style::shaded_button(QStringLiteral(":/images/icon_brush_black.png"),
                                               tr("Mark parts of the mask as fully transparent. Zoom the viewport for "
                                                  "coarser/finer detailed masking.\nHotkey: 1"));
    b_brush_white =
        panel_style::shaded_button(QStringLiteral(":/images/icon_brush_white.png"),
                                   tr("Mark parts of the mask as fully opaque. Zoom the viewport for coarser/finer "
                                      "detailed masking.\nHotkey: 2"));
    b_brush_eraser = panel_style::plain_button(
        QStringLiteral(":/images/icon_brush_eraser.png"),
        tr("Erase manual mask markings. Zoom the viewport for coarser/finer detailed erasing.\nHotkey: 3"));
    b_polygon_black = make_icon_button(QStringLiteral(":/images/icon_polygon_white.png"));
    // Both polygon buttons use the same image file. This one replaces the panel's usual tints with
    // dark grey as the highlight and black as the normal colour.
    b_polygon_black->set_icon(QStringLiteral(":/images/icon_polygon_white.png"), -1, -1,
                              kv::pixel_argb::from_value(0xff505050u), kv::pixel_argb::from_value(0xff000000u));
    b_polygon_black->set_button_image(QStringLiteral("header"));
    b_polygon_black->setToolTip(
        QStringLiteral("Black polygon mode: click points to mark an area as fully transparent.\n"
                       "One point fills the connected area around it.\n"
                       "Two points draw a rectangle, three or more points draw a polygon.\nHotkey: 4"));
    b_polygon_white = make_icon_button(QStringLiteral(":/images/icon_polygon_white.png"));
    b_polygon_white->setToolTip(
        QStringLiteral("White polygon mode: click points to mark an area as fully opaque.\n"
                       "One point fills the connected area around it.\n"
                       "Two points draw a rectangle, three or more points draw a polygon.\nHotkey: 5"));

    tool_group = new QButtonGroup(this);
    // A non-exclusive group lets a click or cancel_tools switch the last tool off; an exclusive
    // one would keep one checked. on_tool_clicked unchecks the others instead.
    tool_group->setExclusive(false);
    int id = 0;
    for (kv::button_dark* b : {b_brush_black, b_brush_white, b_brush_eraser, b_polygon_black, b_polygon_white}) {
        b->setCheckable(true);
        tool_group->addButton(b, id++);
    }
    // The brushes and the eraser leave the selected polygon alone, while the two polygon tools
    // below end its editing.
    for (kv::button_dark* b : {b_brush_black, b_brush_white, b_brush_eraser})
        connect(b, &QPushButton::clicked, this, [this, b] { on_tool_clicked(b, false); });
    for (kv::button_dark* b : {b_polygon_black, b_polygon_white})
        connect(
            b, &QPushButton::clicked, b, [this, b] { on_tool_clicked(b, true); }, Qt::DirectConnection);

    b_copy_markings =
        panel_style::plain_button(QStringLiteral(":/images/icon_copy.png"), tr("Copy manual mask markings"));
    b_paste_markings =
        panel_style::plain_button(QStringLiteral(":/images/icon_paste.png"), tr("Paste manual mask markings"));
    // The copies are kept in members of the window, not in the system clipboard. They stay
    // available for another photo, to whose size paste_markings fits the brush image.
    connect(b_copy_markings, &QPushButton::clicked, this, [this] {
        image_brush_clipboard = image_brush;
        polygons_clipboard = polygons;
    });
    connect(b_paste_markings, &QPushButton::clicked, this, [this] { paste_markings(); });

    b_highlight_markings =
        panel_style::plain_button(QStringLiteral(":/images/mask_active.png"), tr("Highlight manual mask markings"));
    b_highlight_markings->set_checked_icon_shaded(QStringLiteral(":/images/mask_inactive.png"), -1, -1,
                                                  panel_style::icon_highlight, panel_style::icon_colour);
    b_highlight_markings->set_state_looks(false, false, false, true);
    b_highlight_markings->setCheckable(true);
    b_highlight_markings->setChecked(true);
    connect(b_highlight_markings, &QPushButton::clicked, this, [this] { update_images(); });

    b_clear_markings =
        panel_style::plain_button(QStringLiteral(":/images/icon_undo.png"), tr("Clear manual mask markings"));
    connect(b_clear_markings, &QPushButton::clicked, this, [this] { clear_markings(); });

    // Made without an icon, because its highlight colour differs from the panel's.
    b_mask_border = make_icon_button(QString());
    b_mask_border->set_icon(QStringLiteral(":/images/icon_mask_border.png"), -1, -1,
                            kv::pixel_argb::from_value(0xffaf53a3u), panel_style::icon_colour);
    b_mask_border->set_state_looks(false, true, true, true);
    b_mask_border->setCheckable(true);
    b_mask_border->setToolTip(
        tr("Highlight pixels which are not fully transparent or opaque.\nIf black and white points are adjusted "
           "correctly only the border between background and subject as well as semi transparent parts of the "
           "subject (e.g. glass) should be highlighted."));
    connect(b_mask_border, &QPushButton::clicked, this, [this] {
        settings.setValue(settings_keys::b_mask_border, b_mask_border->isChecked());
        update_images();
    });

    QHBoxLayout* tools = row_box(4);
    for (kv::button_dark* b : {b_brush_black, b_brush_white, b_brush_eraser, b_polygon_black, b_polygon_white,
                               b_copy_markings, b_paste_markings, b_highlight_markings, b_clear_markings})
        tools->addWidget(b);
    tools->addStretch(1);
    tools->addWidget(b_mask_border);
    grid->addLayout(tools, 5, 0, 1, 7);

    // Brush smoothness: the view reads the field's number; the fader only mirrors it.
    const QString smooth_tip =
        tr("Makes the brush fade more smoothly. The value is in pixel width from edge.\nIf the pen and the label "
           "here are colored red, the pen is too small to draw the desired smoothness.\nZoom out to draw with a "
           "bigger pen that can have such a big smoothness.");
    label_brush_smoothness = new kv::label(tr("Brush smoothness:"));
    // The ends follow from smoothness_position: 0 sits at 100, and 2010 is its upper limit, a
    // little beyond the 2005 of 100.
    fader_brush_smoothness = new kv::fader_normal(100, 2010, 750, false, false);
    le_brush_smoothness = new kv::lineedit(QStringLiteral("5"));
    le_brush_smoothness->setFixedWidth(30);
    auto* smooth_rule = new kv::number_validator(0, 100, 2, le_brush_smoothness);
    // Gives the validator the number in force, read back from the fader and not from text that may
    // be half typed.
    smooth_rule->in_use = [this] { return smoothness_text(fader_brush_smoothness->value()); };
    le_brush_smoothness->setValidator(smooth_rule);
    for (QWidget* w :
         std::initializer_list<QWidget*>{label_brush_smoothness, fader_brush_smoothness, le_brush_smoothness})
        w->setToolTip(smooth_tip);
    fader_brush_smoothness->on_value = [this](float v) {
        le_brush_smoothness->setText(smoothness_text(v));
        // The fader's position is stored, not the number shown, so reading it back needs no
        // conversion.
        settings.setValue(settings_keys::brush_smoothness, int(std::lround(v)));
    };
    // textEdited reports typing but not setText, so the text written by the fader's on_value does
    // not come back here and move the fader again.
    connect(le_brush_smoothness, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const double s = text.toDouble(&ok);
        // Text that is no number, such as an emptied field, leaves the fader where it is.
        if (!ok) return;
        fader_brush_smoothness->set_value(float(smoothness_position(s)), false);
        request_update();
    });
    QHBoxLayout* smooth_box = row_box(2);
    smooth_box->addWidget(label_brush_smoothness);
    smooth_box->addWidget(fader_brush_smoothness);
    smooth_box->addWidget(le_brush_smoothness, 1, Qt::AlignLeft);
    grid->addLayout(smooth_box, 6, 0, 1, 7);

    // Dust and hole removers, mask enlarge.
    const QString remover_tip =
        tr("Masks small groups of pixels to be fully transparent or opaque depending on whether they are inside or "
           "outside the subject. Pixel groups up to this size will be removed.");
    // Describes one fader row, so that the dust remover, the hole remover and the mask enlarge
    // share one piece of wiring.
    struct remover_row {
        // Points to the window's member pointer, which the loop fills with the widget it creates;
        // the field below works the same way.
        kv::fader** fader;
        kv::lineedit** field;
        const char* key;
        int cap;
        QString caption;
        QString tip;
        // The row in the grid. It also singles out the dust remover, whose row 7 gets the extra
        // show button.
        int row;
    };
    const remover_row rows[] = {
        {&fader_stain_remover, &le_stain_remover, settings_keys::stain_remover, remover_cap, tr("Dust remover:"),
         remover_tip, 7},
        {&fader_hole_remover, &le_hole_remover, settings_keys::hole_remover, remover_cap, tr("Hole remover:"),
         remover_tip, 8},
        {&fader_mask_enlarge, &le_mask_enlarge, settings_keys::mask_enlarge, enlarge_cap, tr("Mask enlarge:"),
         tr("Increases the size of the mask / transparent areas. Can be used to remove unwanted artifacts at the "
            "edges."),
         10},
    };
    for (const remover_row& r : rows) {
        // The upper end is the position of the row's cap, 3000 for 999 and 2000 for 100. A new cap
        // needs its own length here, as anything but remover_cap gets 2000.
        auto* fader = new kv::fader_normal(0, r.cap == remover_cap ? 3000 : 2000, 0, false, false);
        auto* field = new kv::lineedit(QStringLiteral("0"));
        field->setFixedWidth(30);
        auto* rule = new kv::number_validator(0, r.cap, 0, field);
        // Fader and cap are captured by value: the callback outlives the local rows and the loop's
        // reference to them.
        rule->in_use = [fader, cap = r.cap] { return remover_text(fader->value(), cap); };
        field->setValidator(rule);
        fader->setToolTip(r.tip);
        field->setToolTip(r.tip);
        *r.fader = fader;
        *r.field = field;
        fader->on_value = [this, field, key = r.key, cap = r.cap](float v) {
            settings_changed = true;
            // While the user types, the field is left alone, since rewriting it would disturb the
            // text and the cursor. Moved in any other way, the fader updates the text.
            if (!field->hasFocus()) field->setText(remover_text(v, cap));
            // Stores the logarithmic position: a remover set to 50 is kept as 1699.
            settings.setValue(QString::fromLatin1(key), double(v));
            request_update();
        };
        connect(field, &QLineEdit::textEdited, this, [fader, cap = r.cap](const QString& text) {
            bool ok = false;
            const int n = text.toInt(&ok);
            // A typed 2 moves the fader to 301 and a 0 to its lower end; text that does not parse
            // as a whole number changes nothing.
            if (ok) fader->set_value(float(remover_position(n, cap)), true);
        });
        QHBoxLayout* box = row_box(2);
        box->addWidget(new kv::label(r.caption));
        box->addWidget(fader);
        box->addWidget(field, 1, Qt::AlignLeft);
        if (r.row == 7) {
            b_show_stain_remover = panel_style::shaded_button(QStringLiteral(":/images/icon_stain_on.png"), QString());
            b_show_stain_remover->set_checked_icon(QStringLiteral(":/images/icon_stain_off.png"), -1, -1,
                                                   panel_style::icon_highlight, panel_style::icon_colour);
            b_show_stain_remover->set_state_looks(false, false, false, true);
            b_show_stain_remover->setCheckable(true);
            b_show_stain_remover->setChecked(true);
            connect(b_show_stain_remover, &QPushButton::clicked, this, [this] {
                settings.setValue(settings_keys::b_show_stain_remover, b_show_stain_remover->isChecked());
                update_images();
            });
            box->addWidget(b_show_stain_remover);
        }
        grid->addLayout(box, r.row, 0, 1, 7);
    }

    // Mask blur: drags compute fast previews, the release the full result.
    const QString blur_tip = tr("Blurs the mask. Can be used to smooth sharp edges.");
    // Uses the same scale as the removers with a cap of 100, so remover_text and remover_position
    // serve here too. The wiring differs: it listens to the slider's own signals to tell a drag
    // from its end.
    auto* blur = new kv::fader_medium(0, 2000, 0, false);
    fader_mask_blur = blur;
    le_mask_blur = new kv::lineedit(QStringLiteral("0"));
    le_mask_blur->setFixedWidth(30);
    auto* blur_rule = new kv::number_validator(0, enlarge_cap, 0, le_mask_blur);
    // sliderPosition follows the handle even during a drag, when a slider's value may lag behind
    // it.
    blur_rule->in_use = [blur] { return remover_text(blur->sliderPosition(), enlarge_cap); };
    le_mask_blur->setValidator(blur_rule);
    blur->setToolTip(blur_tip);
    le_mask_blur->setToolTip(blur_tip);
    cb_mask_blur_alt = new kv::checkbox(tr("In"));
    cb_mask_blur_alt->setToolTip(
        tr("Activates the alternate blur mode which only blurs towards opaque areas.\nUseful to smooth out the edge "
           "without making fully transparent pixels semi transparent again."));
    // Shared by the drag and its end: shows the number, unless it is being typed, and stores the
    // position.
    const auto blur_to = [this](int b) {
        if (!le_mask_blur->hasFocus()) le_mask_blur->setText(remover_text(b, enlarge_cap));
        settings.setValue(settings_keys::mask_blur, b);
    };
    connect(blur, &QSlider::sliderMoved, this, [this, blur_to](int b) {
        settings_changed = true;
        blur_to(b);
        request_update(true);
    });
    // Runs for every change that is not a drag in progress, such as the keyboard, the wheel or a
    // typed number, and once more on release. While the handle is held, sliderMoved alone asks for
    // previews.
    const auto blur_settled = [this, blur, blur_to] {
        if (blur->isSliderDown()) return;
        settings_changed = true;
        blur_to(blur->sliderPosition());
        request_update();
    };
    connect(blur, &QSlider::valueChanged, this, blur_settled);
    // The release needs its own connection: if the value has already followed the drag, letting go
    // changes nothing and valueChanged stays silent.
    connect(blur, &QSlider::sliderReleased, this, blur_settled);
    connect(le_mask_blur, &QLineEdit::textEdited, this, [blur](const QString& text) {
        bool ok = false;
        const int n = text.toInt(&ok);
        // setValue leads through valueChanged to blur_settled, which stores the position and asks
        // for the full result. Typing 10 gives position 1000; the field keeps its text because it
        // has the focus.
        if (ok) blur->setValue(remover_position(n, enlarge_cap));
    });
    connect(cb_mask_blur_alt, &QCheckBox::clicked, this, [this] {
        settings_changed = true;
        update_images();
    });
    QHBoxLayout* blur_box = row_box(2);
    blur_box->addWidget(new kv::label(tr("Mask blur:")));
    blur_box->addWidget(blur);
    blur_box->addWidget(le_mask_blur);
    blur_box->addWidget(cb_mask_blur_alt, 1, Qt::AlignLeft);
    blur_box->addSpacing(1);
    grid->addLayout(blur_box, 11, 0, 1, 7);
}
