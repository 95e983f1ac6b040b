/*
 * Builds a panel with a button and title above a content area, and folds it by animating the row
 * that holds the panel in the enclosing layout. A click makes the button's cell `current_cell`;
 * `toggle` goes from that button to its parent widget and looks up the parent's cell in
 * `cell_registry`. A panel that is in no such layout still changes its state and emits `folded`,
 * but nothing moves.
 */
#include "kv/widgets/qt/widget_fold.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <kv/widgets/qt/layout.h>

namespace kv::qt {

namespace {

// The cell of the enclosing layout whose content is `widget`, or null.
cell* enclosing_cell(QWidget* widget) {
    const auto found = cell_registry.find(widget);
    return found == cell_registry.end() ? nullptr : found->second;
}

}  // namespace

widget_fold::widget_fold(const QString& title, QPushButton* button, double seconds_, int folded_height_)
    : folded_height(folded_height_),
      title_layout(new kv::qt::layout(1, 0)),
      content_layout(new kv::qt::layout(1, 0)),
      seconds(seconds_),
      layout_(new kv::qt::layout(2, 0)),
      button_(button) {
    if (!button_) {
        button_ = new QPushButton(QStringLiteral("fold"));
        own_button_ = true;
    }
    // Keys are shared global slots, so the value is assigned right before the `add` that reads it.
    kv::qt::row_height = folded_height;
    layout_->add(button_, {kv::qt::row_height}, {});
    kv::qt::connect(
        button_, &QPushButton::clicked, layout_, [this] { toggle(); }, layout_->at(0, 0));
    const int hint = button_->sizeHint().width();
    layout_->column_widths[0] = hint != 0 ? hint - 20 : folded_height;

    auto* title_area = new QWidget;
    title_area->setLayout(title_layout);
    cell title_cell(title_area);
    // `put` leaves the cursor on (1, 0); the `add` for the content finds that place taken and goes
    // on to (0, 1), where `synchronise_content` looks for it.
    layout_->put(title_cell, 1, 0);
    if (!title.isEmpty()) title_layout->add(new QLabel(title));

    auto* content_area = new QWidget;
    content_area->setLayout(content_layout);
    kv::qt::column_span = 2;
    kv::qt::fixed_height = 400;
    // Being set, the 0 pins the content to the top, so a shrinking row does not shift it towards
    // the centre.
    kv::qt::margin_top = 0;
    layout_->add(content_area, {kv::qt::column_span, kv::qt::fixed_height, kv::qt::margin_top}, {});

    // Runs from the event loop, after the constructor has returned and the caller could place the
    // panel; before that there is no enclosing cell to read.
    QTimer::singleShot(0, this, [this] { synchronise_content(); });
    QTimer::singleShot(0, this, [this] { synchronise_content(); });

    setLayout(layout_);
    QWidget* top = window();
    top->resize(top->width(), top->height() + 1);
    top->resize(top->width(), top->height() - 1);
    top->repaint();
}

widget_fold::~widget_fold() = default;

void widget_fold::toggle() {
    closed_ = !closed_;
    cell* own = current_cell && current_cell->content ? enclosing_cell(current_cell->content->parentWidget()) : nullptr;
    int target = open_height;
    // The height is saved on closing, so a row of 300 folds to `folded_height` and later opens to
    // 300 again.
    if (closed_) {
        if (own && own->grid && own->row >= 0 && own->row < int(own->grid->row_heights.size()))
            open_height = own->grid->row_heights[std::size_t(own->row)];
        target = folded_height;
        if (own_button_) button_->setText(QStringLiteral("unfold"));
    } else {
        if (own_button_) button_->setText(QStringLiteral("fold"));
    }
    if (own) own->animate_row_height(target, float(seconds));
    // Emitted after the blocking animation; the argument is true when the panel is now open.
    emit folded(!closed_);
}

void widget_fold::synchronise_content() {
    cell* own = enclosing_cell(this);
    cell* content = layout_->at(0, 1);
    if (!own || !own->grid || !content || own->row < 0 || own->row >= int(own->grid->row_heights.size())) return;
    // A sharing row has the height 0, which the layout reads as not fixed, so the content then
    // stretches with its place.
    content->fixed_height = float(own->grid->row_heights[std::size_t(own->row)]);
}

}  // namespace kv::qt
