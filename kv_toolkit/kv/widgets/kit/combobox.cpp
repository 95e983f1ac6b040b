/*
 * A combo box with a fixed dark style sheet that adds a signal on mouse release and can ignore the
 * wheel; everything else is left to QComboBox.
 */
#include "kv/widgets/kit/combobox.h"

#include <kv/widgets/style_dark.h>

namespace kv {

// The colour macros must expand to string literals, because QStringLiteral joins all the pieces
// into one at compile time. The popup list is a view of its own, so field and list each have a
// rule with colours and border.
combobox::combobox(QWidget* parent, bool no_wheel_) : QComboBox(parent), no_wheel(no_wheel_) {
    // clang-format off
    setStyleSheet(QStringLiteral(
        "QComboBox{"
            "padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;"
            "selection-background-color:" KV_DARK_RGB(KV_DARK_SELECTION) ";"
            "font-size:12px;"
            "background-color:" KV_DARK_RGB(KV_DARK_COMBO_FIELD) ";"
            "border: 1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";"
            "selection-color:#000;}"
        "QComboBox QAbstractItemView{"
            "margin-top:0px;margin-bottom:0px;outline:0px;"
            "selection-background-color:" KV_DARK_RGB(KV_DARK_SELECTION) ";"
            "background-color:" KV_DARK_RGB(KV_DARK_COMBO_FIELD) ";"
            "border: 1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";"
            "selection-color:#000;"
            "color:" KV_DARK_RGB(KV_DARK_TEXT) ";}"
        "QComboBox QAbstractItemView::item{padding-left:0.5em;}"
        "QComboBox::drop-down{"
            "outline:0px;"
            "selection-background-color:" KV_DARK_RGB(KV_DARK_SELECTION) ";"
            "border-width:0px;"
            "border-left:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";}"
        "QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}"
        KV_DARK_TOOLTIP
        KV_DARK_SCROLLBAR_VERTICAL_COMPACT));
    // clang-format on
}

combobox::~combobox() = default;

// The base class handles the release first, so slots of `clicked` run after QComboBox has finished
// with the event.
void combobox::mouseReleaseEvent(QMouseEvent* event) {
    QComboBox::mouseReleaseEvent(event);
    emit clicked();
}

void combobox::wheelEvent(QWheelEvent* event) {
    // Doing nothing leaves the event accepted: the wheel neither changes the item nor scrolls a parent.
    if (!no_wheel) QComboBox::wheelEvent(event);
}

}  // namespace kv
