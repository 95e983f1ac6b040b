/*
 * Builds one style sheet for a check box from its spacing, text colour and indicator look. The
 * general rules are filled in first, then one of four sets of indicator rules is appended and
 * filled where needed, and the whole text is applied at the end. A checked image takes precedence
 * over the indicator colour, and the constructor starts from the default images.
 */
#include "kv/widgets/kit/checkbox.h"

#include <kv/widgets/style_dark.h>

namespace kv {

checkbox::checkbox(const QString& text, QWidget* parent, bool checked) : QCheckBox(text, parent) {
    set_style(4, QColor(0, 0, 0, 0), QString(), QString(), QColor(KV_DARK_TEXT));
    setChecked(checked);
}

checkbox::~checkbox() = default;

// The alpha of `text_color` is not used.
void checkbox::set_style(int spacing, const QColor& indicator_color, const QString& checked_image,
                         const QString& unchecked_image, const QColor& text_color) {
    // clang-format off
    QString sheet = QStringLiteral(
        "QCheckBox{spacing:%1px;color:rgb(%2,%3,%4);background:transparent;}"
        KV_DARK_TOOLTIP)
        .arg(spacing).arg(text_color.red()).arg(text_color.green()).arg(text_color.blue());

    // The indicator rules are appended with their placeholders; the rules before them are filled by then.
#define KV_FRAME_UNCHECKED "border:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";width:14px;height:14px;"
// The outer size matches the unchecked frame, so the box keeps its size when toggled: 10 + 2 * 3 =
// 16 and 14 + 2 * 1 = 16.
#define KV_FRAME_CHECKED "border:3px solid " KV_DARK_RGB(KV_DARK_CHECKED_FRAME) ";width:10px;height:10px;"
    if (!checked_image.isEmpty() && !unchecked_image.isEmpty()) {
        sheet += QStringLiteral(
            "QCheckBox::indicator:enabled:unchecked{image:url(%3);" KV_FRAME_UNCHECKED "}"
            "QCheckBox::indicator:enabled:checked{image:url(%2);" KV_FRAME_CHECKED "}"
            "QCheckBox::indicator:!enabled:unchecked{image:url(%3);" KV_FRAME_UNCHECKED "}"
            "QCheckBox::indicator:!enabled:checked{image:url(%2);" KV_FRAME_CHECKED "}");
        // `arg` replaces the lowest-numbered placeholder left, in all its places at once, so the
        // first call fills %2 and the second %3.
        sheet = sheet.arg(checked_image).arg(unchecked_image);
    } else if (!checked_image.isEmpty()) {
        sheet += QStringLiteral(
            "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
            "QCheckBox::indicator:enabled:checked{image:url(%2);" KV_FRAME_CHECKED "}"
            "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/disabled_unchecked.png);}"
            "QCheckBox::indicator:!enabled:checked{image:url(%2);" KV_FRAME_CHECKED "}");
        sheet = sheet.arg(checked_image);
    } else if (indicator_color == QColor(0, 0, 0, 0)) {
        // An unchecked image given without a checked one is ignored here. Alpha counts in the
        // comparison, so opaque black goes on to the filled squares.
        sheet += QStringLiteral(
            "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
            "QCheckBox::indicator:enabled:checked{image:url(:/gui/checkbox/checked.png);}"
            "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/disabled_unchecked.png);}"
            "QCheckBox::indicator:!enabled:checked{image:url(:/gui/checkbox/disabled_checked.png);}");
    } else {
        // Both states share one fill, so the frame alone tells them apart.
        sheet += QStringLiteral(
            "QCheckBox::indicator:unchecked{background-color:rgba(%2,%3,%4,%5);" KV_FRAME_UNCHECKED "}"
            "QCheckBox::indicator:checked{background-color:rgba(%2,%3,%4,%5);" KV_FRAME_CHECKED "}");
        sheet = sheet.arg(indicator_color.red()).arg(indicator_color.green()).arg(indicator_color.blue())
                     .arg(indicator_color.alpha());
    }
#undef KV_FRAME_UNCHECKED
#undef KV_FRAME_CHECKED
    // clang-format on
    setStyleSheet(sheet);
}

}  // namespace kv
