#include "kv/fader_normal_vertical_texts.h"

#include <QLabel>
#include <QVBoxLayout>

#include <kv/fader.h>

namespace kv {

namespace {

constexpr int text_row_height = 20;

// The cells stack top to bottom. The kit's cell layout is meant to hold them (one column, rows of 20 pixels
// for the texts); until it is in the library, a plain vertical box without margins or spacing stands in, so
// only this function changes when the switch is made.
void stack_cells(QWidget* owner, QLabel* top, QWidget* middle, QLabel* bottom) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* cell : {static_cast<QWidget*>(top), middle, static_cast<QWidget*>(bottom)}) {
        if (cell) {
            layout->addWidget(cell);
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
    label->setFixedHeight(text_row_height);
    return label;
}

}  // namespace

fader_normal_vertical_texts::fader_normal_vertical_texts(double min, double max, double default_value, bool logarithmic,
                                                         bool center_mark, const QString& top_text,
                                                         const QString& bottom_text)
    : QWidget(nullptr) {
    setFixedWidth(22);
    setFixedHeight(270 - (top_text.isEmpty() ? text_row_height : 0) - (bottom_text.isEmpty() ? text_row_height : 0));
    vertical_fader = new fader_normal_vertical(min, max, default_value, logarithmic, center_mark);
    stack_cells(this, centred_label(top_text), vertical_fader, centred_label(bottom_text));
}

}  // namespace kv
