/*
 * Restyles existing scroll bars and progress bars in two layers: a Fusion style as the base and a
 * style sheet with the dark colours on top. Both public functions get the base style from
 * `owned_fusion_style`, which ties its lifetime to the widget passed in. Both expect a non-null
 * widget.
 */
#include "kv/widgets/kit/dark_bars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

#include <kv/widgets/style_dark.h>

namespace kv {

namespace {

// QWidget::setStyle does not take ownership, so the style is made a child of `owner` and destroyed
// with it. Each call creates a new style, and an earlier one stays alive until the owner goes.
// Returns null when the factory has no such style.
QStyle* owned_fusion_style(QWidget* owner) {
    QStyle* style = QStyleFactory::create(QStringLiteral("fusion"));
    if (style) style->setParent(owner);
    return style;
}

}  // namespace

// One style object serves both bars, which is why the area owns it rather than either bar.
void set_dark_scrollbars(QAbstractScrollArea* area) {
    QStyle* style = owned_fusion_style(area);
    // clang-format off
    QScrollBar* vertical = area->verticalScrollBar();
    if (style) vertical->setStyle(style);
    // The add-line and sub-line parts are the arrow buttons; a height of 0 removes them. The
    // minimum handle height keeps the handle large enough to grab when the content is very long.
    vertical->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical {"
            "    border: none;"
            "    background-color:" KV_DARK_RGB(KV_DARK_BACKGROUND) ";"
            "    width:11px;"
            "        margin: 0px 0px 0px 0px;}"
        "QScrollBar::handle:vertical {"
            "    border: 1px solid black;"
            "    border-radius: 5px;"
            "    background: rgb(0,0,0);"
            "    min-height: 20px;}"
        "QScrollBar::add-line:vertical {"
            "    background: black;"
            "    height: 0px;"
            "    subcontrol-position: bottom;"
            "    subcontrol-origin: margin;}"
        "QScrollBar::sub-line:vertical {"
            "    background: black;"
            "    height: 0px;"
            "    subcontrol-position: top;"
            "    subcontrol-origin: margin;}"));
    QScrollBar* horizontal = area->horizontalScrollBar();
    if (style) horizontal->setStyle(style);
    // The same rules turned by 90 degrees: width and height change places, so the arrow buttons
    // get a width of 0.
    horizontal->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal {"
            "    border: none;"
            "    background-color:" KV_DARK_RGB(KV_DARK_BACKGROUND) ";"
            "    height:11px;"
            "        margin: 0px 0px 0px 0px;}"
        "QScrollBar::handle:horizontal {"
            "    border: 1px solid black;"
            "    border-radius: 5px;"
            "    background: rgb(0,0,0);"
            "    min-width: 20px;}"
        "QScrollBar::add-line:horizontal {"
            "    background: black;"
            "    width: 0px;"
            "    subcontrol-position: left;"
            "    subcontrol-origin: margin;}"
        "QScrollBar::sub-line:horizontal {"
            "    background: black;"
            "    width: 0px;"
            "    subcontrol-position: right;"
            "    subcontrol-origin: margin;}"));
    // clang-format on
}

// The chunk width makes the filled part grow in blocks of 5 pixels.
void set_dark_progressbar(QWidget* bar) {
    if (QStyle* style = owned_fusion_style(bar)) bar->setStyle(style);
    // clang-format off
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar{"
            "    color: " KV_DARK_RGB(KV_DARK_TEXT) ";"
            "    background-color: " KV_DARK_RGB(KV_DARK_BACKGROUND) ";"
            "    border: 2px solid " KV_DARK_RGB(KV_DARK_PROGRESS_BORDER) ";"
            "    border-radius: 4px;"
            "    text-align: center;}"
        "QProgressBar::chunk{"
            "    background-color: " KV_DARK_RGB(KV_DARK_PROGRESS_CHUNK) ";"
            "    width: 5px}"));
    // clang-format on
}

}  // namespace kv
