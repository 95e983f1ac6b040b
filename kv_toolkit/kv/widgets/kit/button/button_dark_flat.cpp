/*
 * Gives the dark push button a fixed flat look by replacing three of its style texts with
 * constants and recomposing the sheet from them.
 */
#include "kv/widgets/kit/button/button_dark_flat.h"

#include <kv/widgets/style_dark.h>

namespace kv {

namespace {

// clang-format off
const char* const flat_base =
    "QPushButton{"
        "color:" KV_DARK_RGB(KV_DARK_FLAT_TEXT) ";"
        "border-style:none;border-width:3px;border-image:url(:/gui/button/blank_normal.png) 3 stretch;"
        "font-size:12px;background:transparent;}"
    "QPushButton::hover{color:" KV_DARK_FLAT_HOVER_TEXT ";}"
    "QToolTip{border:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";background-image:none;"
        "background-color:" KV_DARK_RGB(KV_DARK_BACKGROUND) ";color:" KV_DARK_RGB(KV_DARK_BRIGHT_TEXT) ";"
        "font-size:10px;}";
// Two states in one selector outrank the single `::hover` of the base text, so a checked button
// under the mouse turns white rather than taking the plain hover colour.
const char* const flat_checked =
    "QPushButton::checked      {color:" KV_DARK_RGB(KV_DARK_BRIGHT_TEXT) ";}"
    "QPushButton::checked:hover{color:rgb(255,255,255);}";
const char* const flat_pressed =
    "QPushButton::checked      {color:" KV_DARK_RGB(KV_DARK_BRIGHT_TEXT) ";}";
// clang-format on

}  // namespace

button_dark_flat::button_dark_flat(const QString& text, QWidget* parent) : button_dark(text, parent) {
    style_template = QString::fromLatin1(flat_base);
    style_checked_template = QString::fromLatin1(flat_checked);
    style_pressed_template = QString::fromLatin1(flat_pressed);
    setContentsMargins(0, 0, 0, 0);
    // Comes last because the assignments only store text; the sheet changes when it is composed
    // here.
    update_style();
}

button_dark_flat::~button_dark_flat() = default;

}  // namespace kv
