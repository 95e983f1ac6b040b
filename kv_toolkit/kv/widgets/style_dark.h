#pragma once

#include <QColor>

/// The dark theme's colours, declared once for style sheets and painting code alike.
///
/// Each colour is a bare red,green,blue token list, so that one definition serves both forms:
/// `KV_DARK_RGB(KV_DARK_BORDER)` is the string literal "rgb(99,99,99)" for a style sheet (it joins
/// neighbouring literals at compile time), and `QColor(KV_DARK_BORDER)` is the same colour as a value.
/// Style-sheet texts are compared character by character by their owners, so the lists carry no blanks.

// clang-format off
#define KV_DARK_BACKGROUND 47,47,47          ///< panels, dialogs, tool tips, scroll-bar grooves
#define KV_DARK_TEXT 198,213,210             ///< text of every kit widget
#define KV_DARK_BORDER 99,99,99              ///< borders and tool-tip frames
#define KV_DARK_EDIT_FIELD 38,38,38          ///< line-edit fields
#define KV_DARK_COMBO_FIELD 36,36,36         ///< combo-box fields and their lists
#define KV_DARK_MUTED 129,136,133            ///< icons, disabled text (at half alpha), checked frames
#define KV_DARK_SELECTION 200,210,200        ///< selected entries of combo-box lists
#define KV_DARK_DISABLED_BORDER 75,75,75     ///< border of a disabled line edit
#define KV_DARK_DISABLED_FIELD_TEXT 100,100,100  ///< text of a disabled line edit
#define KV_DARK_CHECKED_FRAME 255,255,255    ///< frame of a checked colour-square indicator
#define KV_DARK_FOLD_TEXT 150,150,150        ///< text of fold sections
#define KV_DARK_ICON_LABEL 184,196,191       ///< the message box's icon label
#define KV_DARK_PROGRESS_BORDER 55,63,61     ///< progress-bar frame
#define KV_DARK_PROGRESS_CHUNK 91,91,91      ///< progress-bar chunk
#define KV_DARK_FLAT_TEXT 146,152,148       ///< text of flat and round buttons
#define KV_DARK_BRIGHT_TEXT 228,228,228     ///< checked flat buttons, tool tips of flat buttons
#define KV_DARK_ROUND_FACE 68,68,68         ///< face of a round button
#define KV_DARK_ROUND_CHECKED_FACE 113,113,113  ///< face of a checked round button
#define KV_DARK_ROUND_HOVER_FACE 133,133,133    ///< face of a round button under the mouse
#define KV_DARK_ROUND_LIT_BORDER 120,120,120    ///< border of a checked or hovered round button
#define KV_DARK_FLASH_FRAME 222,222,222     ///< click highlight and checked frame of the frameless buttons
#define KV_DARK_FLAT_EDIT_TEXT 220,220,220  ///< text of borderless (flat) line edits
#define KV_DARK_FLAT_COMBO_TEXT 160,160,160 ///< text of a closed borderless (flat) combo box
#define KV_DARK_HOVER_TEXT "#f0f0f0"         ///< text under the mouse
#define KV_DARK_FLAT_HOVER_TEXT "#d0d0d0"    ///< text of flat and round buttons under the mouse
#define KV_DARK_CLICKABLE_TEXT "#728a84"     ///< clickable texts
// clang-format on

#define KV_DARK_STR_(...) #__VA_ARGS__
#define KV_DARK_STR(...) KV_DARK_STR_(__VA_ARGS__)
/// "rgb(r,g,b)" of a colour above, as a string literal.
#define KV_DARK_RGB(colour) "rgb(" KV_DARK_STR(colour) ")"
/// The disabled text colour: the muted colour at half alpha.
#define KV_DARK_DISABLED_TEXT "rgba(" KV_DARK_STR(KV_DARK_MUTED) ",50%)"

// clang-format off
/// The tool-tip rule that nearly every kit widget's style sheet ends with.
#define KV_DARK_TOOLTIP                                                                                      \
    "QToolTip{border:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";background-image:none;"                      \
        "background-color:" KV_DARK_RGB(KV_DARK_BACKGROUND) ";}"
// clang-format on

// clang-format off
/// The vertical scroll bar of combo-box lists and dialogs: 11 pixels, a black rounded handle, no arrows.
#define KV_DARK_SCROLLBAR_VERTICAL_COMPACT                                                                 \
    "QScrollBar:vertical{border: none; background-color:" KV_DARK_RGB(KV_DARK_BACKGROUND) "; width:11px; " \
        "margin: 0px 0px 0px 0px; }"                                                                       \
    "QScrollBar::handle:vertical{border: 1px solid black; border-radius: 5px; background: rgb(0,0,0); "    \
        "min-height: 20px;}"                                                                               \
    "QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: bottom; "          \
        "subcontrol-origin: margin;}"                                                                      \
    "QScrollBar::sub-line:vertical{background: black; height: 0px; subcontrol-position: top; "             \
        "subcontrol-origin: margin;}"
// clang-format on

namespace kv::style_dark {

/// The same colours as values, for painting code.
inline QColor background() { return QColor(KV_DARK_BACKGROUND); }
inline QColor text() { return QColor(KV_DARK_TEXT); }
inline QColor border() { return QColor(KV_DARK_BORDER); }
inline QColor edit_field() { return QColor(KV_DARK_EDIT_FIELD); }
inline QColor text_hover() { return QColor(KV_DARK_HOVER_TEXT); }

/// The tool-tip rule that ends nearly every kit widget's style sheet.
inline constexpr const char* tooltip_rule = KV_DARK_TOOLTIP;

}  // namespace kv::style_dark
