#pragma once

#include <QColor>

namespace kv::style_dark {

/// The dark theme's colours, declared once for widgets and style sheets alike.
inline QColor background() { return QColor(47, 47, 47); }
inline QColor text() { return QColor(198, 213, 210); }
inline QColor border() { return QColor(99, 99, 99); }
inline QColor edit_field() { return QColor(38, 38, 38); }
inline QColor text_hover() { return QColor(0xf0, 0xf0, 0xf0); }

/// The tool-tip rule that ends nearly every kit widget's style sheet.
inline constexpr const char* tooltip_rule =
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

}  // namespace kv::style_dark
