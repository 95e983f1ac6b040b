/*
 * Turns the flat button into a rounded box by replacing only its base style text; the checked and
 * pressed texts stay those of the flat constructor.
 */
#include "kv/widgets/kit/button/button_dark_round.h"

#include <kv/widgets/style_dark.h>

namespace kv {

namespace {

// clang-format off
const char* const round_base =
    "QPushButton{"
        "color:" KV_DARK_RGB(KV_DARK_FLAT_TEXT) ";"
        "border:1px solid " KV_DARK_RGB(KV_DARK_DISABLED_BORDER) ";"
        "background-color:" KV_DARK_RGB(KV_DARK_ROUND_FACE) ";border-radius:5px;font-size:12px;}"
    "QPushButton::checked{color:" KV_DARK_FLAT_HOVER_TEXT ";border:1px solid " KV_DARK_RGB(KV_DARK_ROUND_LIT_BORDER) ";"
        "background-color:" KV_DARK_RGB(KV_DARK_ROUND_CHECKED_FACE) ";}"
    "QPushButton::hover{color:" KV_DARK_FLAT_HOVER_TEXT ";border:1px solid " KV_DARK_RGB(KV_DARK_ROUND_LIT_BORDER) ";"
        "background-color:" KV_DARK_RGB(KV_DARK_ROUND_HOVER_FACE) ";}"
    "QToolTip{border:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";background-image:none;"
        "background-color:" KV_DARK_RGB(KV_DARK_BACKGROUND) ";color:" KV_DARK_RGB(KV_DARK_BRIGHT_TEXT) ";"
        "font-size:10px;}";
// clang-format on

}  // namespace

button_dark_round::button_dark_round(const QString& text, QWidget* parent) : button_dark_flat(text, parent) {
    // Within this text the hover rule follows the checked rule with equal weight, so a checked
    // button under the mouse takes the hover face.
    style_template = QString::fromLatin1(round_base);
    // The flat constructor has already composed a sheet from its own base text, so it must be
    // composed again.
    update_style();
}

button_dark_round::~button_dark_round() = default;

}  // namespace kv
