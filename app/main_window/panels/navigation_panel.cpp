// The Navigator panel: overview, viewport grey, external view, colour pick and zoom controls.
#include <iostream>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <kv/core/global_flags.h>
#include <kv/image/store/pixel.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/widget_fold.h>

#include "main_window/main_window.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"

namespace {

// Joined to the end of the zoom controls' own sheets below, because Qt also applies a widget's
// style sheet to the tooltip shown for it.
const QString tooltip_frame =
    QStringLiteral("QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");

using panel_style::icon_colour;
using panel_style::icon_highlight;

}  // namespace

// Builds the panel once and leaves the behaviour to callbacks that run later. The list, the 1:1
// button and the fader all end in set_zoom() with a percentage, while Fit goes through
// refresh_views(). The main view is handed over during the build, so it has to be set before this
// call; the external view is looked up only when a callback runs and may still be null here.
void MainWindow::add_navigation_cell(QVBoxLayout* column) {
    fold_navigator = new kv::widget_fold(tr("Navigator"), nullptr, 300, true);
    auto* frame = new kv::panel(fold_navigator, true);
    frame->setFixedWidth(400);
    column->addWidget(frame, 0);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 0, 15, 10);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The dial is 77 wide, so centring it in 97 leaves 10 pixels on either side. With the 240 of
    // the overview, the 31 of the pick button and the 25 of side margins this comes to 393 of the
    // frame's 400.
    grid->setColumnMinimumWidth(1, 97);

    navigation_view = new kv_graphics_view_navigation(view);
    navigation_view->setFixedSize(240, 150);
    navigation_view->setStyleSheet(QStringLiteral("border: 2px solid rgb(55,63,61);"));

    slider_background_color = new kv_dial(0, 255, 0);
    slider_background_color->setFixedSize(77, 61);
    slider_background_color->setToolTip(tr("Change the background brightness of the viewport"));
    slider_background_color->paint_callback = panel_style::brightness_paint;
    // Runs on a new dial value and cuts it to a whole grey from 0 to 255, used for all three
    // channels: 128 gives rgb(128,128,128).
    slider_background_color->value_callback = [this](float v) {
        const int grey = int(v);
        view->setStyleSheet(QStringLiteral("background:rgb(%1,%1,%1);border-style:none;").arg(grey));
        if (external_view) {
            external_view->setStyleSheet(external_view->styleSheet() +
                                         QStringLiteral("background:rgb(%1,%1,%1);").arg(grey));
            kv::fit_view_to_scene(external_view);
            external_view->update();
        }
        update();
        // Kept in thousandths, so 128 is stored as 128000 and a reader has to divide by 1000.
        settings.setValue(settings_keys::background_color, grey * 1000);
    };

    auto* external_button = new kv::button_dark;
    external_button->set_icon(QStringLiteral(":/images/icon_external_view.png"), -1, -1, icon_highlight, icon_colour);
    external_button->setFixedSize(31, 31);
    external_button->setToolTip(
        tr("Open the external view.\nThe external view is a window that mirrors the viewport. It can be used e.g. to "
           "display a preview to the customer."));
    b_external_view = external_button;
    connect(external_button, &QPushButton::clicked, this, [this] {
        // Tested at click time, since the pointer is read through the window and not captured when
        // the button is built.
        if (!external_view) {
            std::cerr << "window_external_view is nullptr!!" << std::endl;
            return;
        }
        if (external_view->isVisible()) {
            external_view->hide();
        } else {
            external_view->show();
            // Comes after show() because fitInView() takes its scale from the viewport's size at
            // that moment.
            external_view->fitInView(external_view->sceneRect(), Qt::KeepAspectRatio);
            update_external_view_transform(nullptr);
            if (color_managed_external_view) {
                // Both flags are raised before update_images(), so that this call already finds
                // them set. Without colour management on the external view, showing it triggers no
                // image update here.
                background_dirty = true;
                display_profile_changed = true;
                update_images();
            }
        }
        kv::fit_view_to_scene(external_view);
    });

    auto* pick_button = new kv::button_dark(this);
    pick_button->set_icon(QStringLiteral(":/images/pipette.png"), -1, -1, icon_highlight, icon_colour);
    pick_button->setFixedSize(31, 31);
    pick_button->setToolTip(tr("Pick a color for use in Quorvel. Left click to pick, press Escape to abort."));
    // Read once while the panel is built, so changing the flag later does not bring the button
    // back. Without the flag the default of false leaves it disabled and hidden.
    const bool remote = kv::global_flags::get("in_remote_mode", false);
    pick_button->setEnabled(remote);
    pick_button->setVisible(remote);
    b_pick_color = pick_button;
    connect(pick_button, &QPushButton::clicked, this, [this] {
        colorpicker.set_show_overlay(true);
        // A click during a running pick only asks for the overlay again; it does not start a
        // second pick.
        if (!colorpicker.is_picking()) colorpicker.start_pick(5);
    });

    zoom_combo = new kv::combobox(nullptr, true);
    // Each entry carries its number as user data beside the text, so "150%" hands 150 to the
    // handler and no text has to be parsed.
    for (int percent : {1, 2, 5, 10, 25, 50, 100, 150, 200, 500, 1000})
        zoom_combo->addItem(QStringLiteral("%1%").arg(percent), percent);
    // Has to precede the next line: lineEdit() returns null for a combo box that is not editable.
    // Read-only then keeps the user from typing a percentage.
    zoom_combo->setEditable(true);
    zoom_combo->lineEdit()->setReadOnly(true);
    // Qt makes the first entry added to an empty list the current one; clearing it avoids showing
    // 1% before a zoom has been chosen.
    zoom_combo->setCurrentIndex(-1);
    zoom_combo->setMaxVisibleItems(20);
    zoom_combo->setFixedSize(63, 18);
    zoom_combo->setStyleSheet(
        QStringLiteral(
            "QComboBox{outline:0px;selection-background-color:rgb(0,0,0);font-size:11px;color:rgb(198,213,210);"
            "background-color:rgb(47,47,47);border-style: solid; border-color: rgb(55,63,61); border-width: 0px 2px "
            "2px "
            "2px;}QComboBox "
            "QAbstractItemView{outline:0px;selection-background-color:rgb(0,0,0);background-color:rgb(47,"
            "47,47);color:rgb(198,213,210);border: 2px solid "
            "rgb(55,63,61);}QComboBox::drop-down{outline:0px;selection-background-color:rgb(0,0,0);border-width:0px;"
            "border-left:2px solid "
            "rgb(55,63,61);}QComboBox::down-arrow{image:url(:/images/Button_combo.png);width:20;}") +
        tooltip_frame);
    zoom_combo->setToolTip(tr("Change the viewport zoom level to the selected percentage"));
    // The activated signal comes only from a user's choice, also when the same entry is picked
    // again. Setting the index from code therefore does not call set_zoom().
    connect(zoom_combo, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { set_zoom(zoom_combo->currentData(Qt::UserRole).toFloat()); });

    b_zoom_100 = new QPushButton(QStringLiteral("1:1"));
    b_zoom_100->setFixedSize(31, 18);
    b_zoom_100->setStyleSheet(QStringLiteral("QPushButton{font-size:11px;border-style: solid; border-color: "
                                             "rgb(55,63,61); border-width: 0px 2px 2px 0px;}") +
                              tooltip_frame);
    b_zoom_100->setToolTip(
        tr("Set the viewport zoom level to 100%\n(each image pixel has the size of a screen pixel, \"1:1\")"));
    connect(b_zoom_100, &QPushButton::clicked, this, [this] { set_zoom(100); });

    b_zoom_fit = new QPushButton(tr("Fit", "Button in Navigator panel"));
    b_zoom_fit->setFixedHeight(18);
    b_zoom_fit->setStyleSheet(QStringLiteral("QPushButton{font-size:11px;border-style: solid; border-color: "
                                             "rgb(55,63,61); border-width: 0px 2px 2px 0px; padding: 0em 0.5em 0em "
                                             "0.5em;}") +
                              tooltip_frame);
    b_zoom_fit->setToolTip(tr("Fix the image into the viewport"));
    // The fitting scale depends on the image and the viewport, so there is no fixed percentage to
    // pass to set_zoom().
    connect(b_zoom_fit, &QPushButton::clicked, this, [this] { refresh_views(true); });

    // Runs from 10 to 1000 and starts at 100, so the list's 1, 2 and 5 percent lie below the
    // fader's range.
    auto* zoom_fader = new kv::fader_small(10, 1000, 100, false);
    zoom_fader->setFixedSize(81, 12);
    zoom_fader->setStyleSheet(QStringLiteral("QSlider{border: none;} ") + tooltip_frame);
    zoom_fader->setToolTip(tr("Move to change the viewport zoom level"));
    // Assigned after construction, so the starting value of 100 does not reach set_zoom() from the
    // constructor.
    zoom_fader->on_value = [this](float v) { set_zoom(v); };
    fader_zoom = zoom_fader;

    // Shares the overview's column: combo, 1:1 button and fader take 63 + 31 + 81 = 175 of its 240
    // pixels. That leaves 65 for Fit, whose width follows its translated text; a longer word would
    // widen the column.
    auto* zoom_row = new QHBoxLayout;
    zoom_row->setContentsMargins(0, 0, 0, 0);
    zoom_row->setSpacing(0);
    zoom_row->addWidget(zoom_combo);
    zoom_row->addWidget(b_zoom_100);
    zoom_row->addWidget(b_zoom_fit);
    zoom_row->addWidget(fader_zoom);
    zoom_row->addStretch(1);

    // Spans two rows, so the dial and the buttons stack beside it while the zoom row sits directly
    // beneath.
    grid->addWidget(navigation_view, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(slider_background_color, 0, 1, Qt::AlignHCenter);
    grid->addWidget(external_button, 1, 1, Qt::AlignHCenter);
    grid->addWidget(pick_button, 1, 2, Qt::AlignHCenter);
    grid->addLayout(zoom_row, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    fold_navigator->set_content_layout(grid);
}
