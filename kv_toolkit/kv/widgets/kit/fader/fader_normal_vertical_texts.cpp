/*
 * Stacks a vertical fader between two optional text labels in one column. For an empty text
 * centred_label returns null, stack_cells skips the cell and the widget gets one row shorter. The
 * labels and the fader start without a parent and pass to the widget when the layout is set on it.
 */
#include "kv/widgets/kit/fader/fader_normal_vertical_texts.h"

#include <QLabel>

#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/qt/layout.h>

namespace kv {

namespace {

// Used for the label rows and for the height sum in the constructor, which have to agree.
constexpr int text_row_height = 20;

// One column of cells, top to bottom: 20-pixel rows for the texts, the rest for the fader.
void stack_cells(QWidget* owner, QLabel* top, QWidget* middle, QLabel* bottom) {
    auto* layout = new kv::qt::layout(1, 0);
    for (QWidget* cell : {static_cast<QWidget*>(top), middle, static_cast<QWidget*>(bottom)}) {
        if (!cell) {
            continue;
        }
        if (cell == middle) {
            layout->add(cell);
        } else {
            kv::qt::row_height = text_row_height;
            layout->add(cell, {kv::qt::row_height});
        }
    }
    owner->setLayout(layout);
}

QLabel* centred_label(const QString& text) {
    if (text.isEmpty()) {
        return nullptr;
    }
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

fader_normal_vertical_texts::fader_normal_vertical_texts(double min, double max, double default_value, bool logarithmic,
                                                         bool center_mark, const QString& top_text,
                                                         const QString& bottom_text)
    : QWidget(nullptr) {
    setFixedWidth(22);
    // Two texts give 270 = 20 + 230 + 20 and none gives 230, so 230 pixels remain for the fader in
    // each case.
    setFixedHeight(270 - (top_text.isEmpty() ? text_row_height : 0) - (bottom_text.isEmpty() ? text_row_height : 0));
    vertical_fader = new fader_normal_vertical(min, max, default_value, logarithmic, center_mark);
    stack_cells(this, centred_label(top_text), vertical_fader, centred_label(bottom_text));
}

}  // namespace kv
