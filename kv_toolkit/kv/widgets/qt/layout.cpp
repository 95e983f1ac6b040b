/*
 * Places widgets one after another on a grid and sizes them by its own arithmetic. `add` picks the
 * place, `store` copies the cell into `cells_` and records its widget in `cell_registry`, and
 * `fill_grid` closes the gaps; `setGeometry` later walks the map and moves the widgets. Cells live
 * in the map by value and are not erased while the layout lives, so pointers from `at`, `itemAt`
 * and the registry hold until it is destroyed. Changed `column_widths` or `row_heights` show only
 * when a pass runs, and the passes at one parent size run out.
 */
#include "kv/widgets/qt/layout.h"

#include <algorithm>

#include <QWidget>

#include <kv/core/exception.h>

namespace kv::qt {

std::map<QWidget*, cell*> cell_registry;
cell* current_cell = nullptr;

layout::layout(int wrap, int dir) : direction(std::uint8_t(dir)), wrap_count(wrap) {}

layout::layout(QWidget* parent, int wrap, int dir) : QLayout(parent), direction(std::uint8_t(dir)), wrap_count(wrap) {}

// A registry entry is erased only while it still points at this layout's own cell: a widget placed
// again elsewhere has an entry for the newer cell, which must survive.
layout::~layout() {
    for (auto& [where, c] : cells_) {
        auto entry = c.content ? cell_registry.find(c.content) : cell_registry.end();
        if (entry != cell_registry.end() && entry->second == &c) cell_registry.erase(entry);
        // A background that no pass has placed has no parent to delete it.
        if (c.background_widget && !c.background_widget->parent()) delete c.background_widget;
    }
}

// With direction 0 and a wrap of 2 the cursor runs (column 0, row 0), (1, 0), (0, 1), (1, 1); with
// a wrap of 0 it stays in its row.
void layout::step() {
    if (direction == 0) {
        ++cursor.column;
        if (wrap_count > 0 && cursor.column >= wrap_count) {
            ++cursor.row;
            cursor.column = 0;
        }
    } else {
        ++cursor.row;
        if (wrap_count > 0 && cursor.row >= wrap_count) {
            ++cursor.column;
            cursor.row = 0;
        }
    }
}

// Fillers answer false, and so does a cell whose content widget has been destroyed, so `add` can
// use such places again.
bool layout::taken(place p) const {
    const auto found = cells_.find({p.row, p.column});
    return found != cells_.end() && (found->second.placeholder || found->second.content);
}

// Does nothing while the layout has no parent widget. `setGeometry` calls it again for the content
// it places, so widgets added before the layout was installed get their parent in a pass.
void layout::adopt(QWidget* widget) const {
    QWidget* parent = parentWidget();
    if (!widget || !parent || widget->parentWidget() == parent) return;
    // Reparenting hides a widget; one its owner did not hide on purpose shows again with its new parent.
    const bool hidden_on_purpose = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    widget->setParent(parent);
    if (!hidden_on_purpose && parent->isVisible()) widget->show();
}

// The lists only grow, and new entries start at 0, so a fresh column or row shares the rest until
// a size is written.
void layout::grow_to(int column, int row) {
    if (int(column_widths.size()) <= column) column_widths.resize(std::size_t(column) + 1, 0);
    if (int(row_heights.size()) <= row) row_heights.resize(std::size_t(row) + 1, 0);
}

void layout::store(const cell& c, int column, int row) {
    auto found = cells_.find({row, column});
    if (found == cells_.end()) {
        found = cells_.emplace(std::make_pair(row, column), c).first;
    } else {
        // A filler or placeholder being replaced took its background from the layout; nobody else has it.
        cell& old = found->second;
        if (!old.content && old.background_widget && old.background_widget != c.background_widget)
            delete old.background_widget;
        // Assigned in place, so the stored cell keeps its address and pointers to it stay valid,
        // though they now see the new cell's fields.
        old = c;
    }
    if (found->second.content) cell_registry[found->second.content] = &found->second;
}

void layout::add(cell& c) {
    adopt(c.content);
    // Layout, row and column are written before `store`, because the map receives a copy: what is
    // set in `c` afterwards does not reach the layout.
    c.grid = this;
    while (taken(cursor)) step();
    c.row = cursor.row;
    c.column = cursor.column;
    store(c, c.column, c.row);
    fill_grid();
    last_position = {c.column, c.row};
    grow_to(c.column, c.row);
    // Both lists already reach this column and row, so the indexes below are in range.
    if (c.column_width > 0) column_widths[std::size_t(c.column)] = c.column_width;
    if (c.row_height > 0) row_heights[std::size_t(c.row)] = c.row_height;
    if (c.line_break) {
        if (direction == 1) {
            cursor = {c.column + 1, 0};
        } else {
            cursor = {0, c.row + 1};
        }
    } else {
        // Placeholders exist by now, so the loop below can pass over them: a cell of column span 2
        // at (0, 0) with a wrap of 2 moves the cursor to (1, 0), which is taken, and then to (0,
        // 1).
        step();
    }
    while (taken(cursor)) step();
    invalidate();
}

QWidget* layout::add(QWidget* content, properties a, properties b) {
    cell c(content);
    c.set(a, b);
    add(c);
    return content;
}

QWidget* layout::add(QWidget* content, properties a, properties b, const kv::qt::property& key) {
    cell c(content);
    c.set(a, b, key);
    add(c);
    return content;
}

QWidget* layout::add(QLayout* nested, properties a, properties b) {
    auto* wrapper = new QWidget;
    wrapper->setLayout(nested);
    return add(wrapper, a, b);
}

// With `no_fill` the places under spans and between cells stay missing from the map until a later
// `fill_grid`, which the next `add` runs; the size lists grow in either case.
void layout::put(cell& c, int column, int row, bool no_fill) {
    adopt(c.content);
    c.grid = this;
    c.column = column;
    c.row = row;
    store(c, column, row);
    if (!no_fill) fill_grid();
    grow_to(column, row);
    last_position = {column, row};
    invalidate();
}

void layout::fill_grid() {
    // The lists cover every stored cell first, so that the grid is complete after each placement.
    for (const auto& [where, c] : cells_) grow_to(where.second, where.first);

    // Collected first and stored afterwards, so the walk does not meet entries it changes itself.
    // A cell at column 1, row 0 that spans 2 by 2 lists (1, 1), (2, 0) and (2, 1), but not its own
    // place.
    std::vector<place> covered;
    for (const auto& [where, c] : cells_) {
        for (int i = 0; i < c.column_span; ++i)
            for (int j = 0; j < c.row_span; ++j)
                if (i != 0 || j != 0) covered.push_back({where.second + i, where.first + j});
    }
    for (const place p : covered) {
        const auto found = cells_.find({p.row, p.column});
        // A placeholder already there is what a fresh one would be; keeping it keeps its background.
        if (found != cells_.end() && found->second.placeholder && !found->second.content) continue;
        cell placeholder;
        placeholder.placeholder = true;
        store(placeholder, p.column, p.row);
        grow_to(p.column, p.row);
    }
    // Runs last, when placeholders have brought the lists to their final size; earlier, a column
    // reached only by a span would get no fillers in the other rows.
    for (int r = 0; r < int(row_heights.size()); ++r)
        for (int col = 0; col < int(column_widths.size()); ++col)
            if (cells_.find({r, col}) == cells_.end()) cells_.emplace(std::make_pair(r, col), cell());
}

cell* layout::at(int column, int row) {
    const auto found = cells_.find({row, column});
    return found == cells_.end() ? nullptr : &found->second;
}

void layout::addItem(QLayoutItem* item) {
    // The item was handed over with ownership (QLayout::addWidget made it); refusing it must not leak it.
    delete item;
    throw kv::exception("This layout works different. Use add() instead.");
}

Qt::Orientations layout::expandingDirections() const { return Qt::Horizontal | Qt::Vertical; }

QSize layout::minimumSize() const {
    int w = 0;
    int h = 0;
    for (int v : column_widths) w += v;
    for (int v : row_heights) h += v;
    return QSize(w, h);
}

// Widths of 100, 0 and 0 give a hint of 140, where `minimumSize` gives 100.
QSize layout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (int v : column_widths) w += v == 0 ? 20 : v;
    for (int v : row_heights) h += v == 0 ? 20 : v;
    return QSize(w, h);
}

// Skips fillers just as `count` does, so that indexes below `count` find a cell. The cell still
// belongs to the map and must not be deleted by the caller.
QLayoutItem* layout::itemAt(int index) const {
    if (index < 0) return nullptr;
    for (const auto& [where, c] : cells_) {
        if (!c.placeholder && !c.content) continue;
        if (index-- == 0) return const_cast<cell*>(&c);
    }
    return nullptr;
}

// A caller of `takeAt` becomes the owner and may delete the item, which here would be a value
// inside the map.
QLayoutItem* layout::takeAt(int) { return nullptr; }

int layout::count() const {
    return int(std::count_if(cells_.begin(), cells_.end(),
                             [](const auto& entry) { return entry.second.placeholder || entry.second.content; }));
}

void layout::setGeometry(const QRect&) {
    QWidget* parent = parentWidget();
    if (!parent) return;
    const int w = parent->width();
    const int h = parent->height();
    // A new size resets the counter to 0; at the same size the values 0 to 3 let four more passes
    // through, and at 4 the call returns. Whoever changes row or column sizes after that has to
    // change the parent's size to get a pass.
    if (w == last_width_ && h == last_height_) {
        if (pass_count > 3) return;
        ++pass_count;
    } else {
        pass_count = 0;
    }
    // Recorded before any widget is touched, so a pass set off by the size changes below compares
    // against this size.
    last_width_ = w;
    last_height_ = h;

    // With a parent 500 wide and columns of 100, 0 and 0, the remaining 400 give the two sharing
    // columns 200 each. Fixed sizes beyond the parent make the rest negative.
    float remaining_width = float(w);
    int sharing_columns = 0;
    for (int v : column_widths) {
        remaining_width -= float(v);
        if (v == 0) ++sharing_columns;
    }
    float remaining_height = float(h);
    int sharing_rows = 0;
    for (int v : row_heights) {
        remaining_height -= float(v);
        if (v == 0) ++sharing_rows;
    }
    // An index past the list is treated like a sharing entry; with no sharing columns the answer
    // is 0, which also avoids a division by zero.
    const auto column_size = [&](int index) {
        const int v = index < int(column_widths.size()) ? column_widths[std::size_t(index)] : 0;
        if (v != 0) return float(v);
        return sharing_columns > 0 ? remaining_width / float(sharing_columns) : 0.0f;
    };
    const auto row_size = [&](int index) {
        const int v = index < int(row_heights.size()) ? row_heights[std::size_t(index)] : 0;
        if (v != 0) return float(v);
        return sharing_rows > 0 ? remaining_height / float(sharing_rows) : 0.0f;
    };
    // Cuts off fractions and turns the negative sizes of an overfull parent into 0.
    const auto pixels = [](float v) { return std::max(0, int(v)); };

    float y = 0;
    for (int r = 0; r < int(row_heights.size()); ++r) {
        float x = 0;
        for (int col = 0; col < int(column_widths.size()); ++col) {
            const auto found = cells_.find({r, col});
            // A place left out by `put` with `no_fill` is passed over and does not move x.
            if (found == cells_.end()) continue;
            cell& c = found->second;

            float cell_w = 0;
            // `cell_width` replaces the first column's width for this cell alone: over columns of
            // 100 and 50, a span of 2 with a `cell_width` of 30 is 80 wide.
            for (int i = 0; i < c.column_span; ++i)
                cell_w += (i == 0 && c.cell_width > 0) ? float(c.cell_width) : column_size(col + i);
            float cell_h = 0;
            for (int j = 0; j < c.row_span; ++j) cell_h += row_size(r + j);

            const bool left_set = c.margin_left >= 0;
            const bool right_set = c.margin_right >= 0;
            float content_x;
            float content_w;
            // A fixed width of 50 in a cell 200 wide starts at x + 10 with only a left margin of
            // 10, at x + 140 with only a right margin of 10, and at x + 75 with neither. With both
            // set, the margins are not used.
            if (c.fixed_width > 0) {
                content_w = c.fixed_width;
                if (left_set && !right_set) {
                    content_x = x + c.margin_left;
                } else if (right_set && !left_set) {
                    content_x = x + cell_w - c.fixed_width - c.margin_right;
                } else if (!left_set && !right_set) {
                    content_x = x + cell_w / 2 - c.fixed_width / 2;
                } else {
                    content_x = x;
                }
            } else {
                // An unset margin is -1 and has to count as 0. In a cell 200 wide with side
                // margins of 10 and paddings of 5, the content starts at x + 15 and is 170 wide;
                // the background below gets x + 10 and 180.
                content_x = x + (left_set ? c.margin_left : 0) + c.padding_left;
                content_w = cell_w - (left_set ? c.margin_left : 0) - (right_set ? c.margin_right : 0) -
                            c.padding_left - c.padding_right;
            }

            const bool top_set = c.margin_top >= 0;
            const bool bottom_set = c.margin_bottom >= 0;
            float content_y;
            float content_h;
            // Same rules as for the width; a top margin of 0 counts as set and pins the content to
            // the top instead of centring it.
            if (c.fixed_height > 0) {
                content_h = c.fixed_height;
                if (top_set && !bottom_set) {
                    content_y = y + c.margin_top;
                } else if (bottom_set && !top_set) {
                    content_y = y + cell_h - c.fixed_height - c.margin_bottom;
                } else if (!top_set && !bottom_set) {
                    content_y = y + cell_h / 2 - c.fixed_height / 2;
                } else {
                    content_y = y;
                }
            } else {
                content_y = y + (top_set ? c.margin_top : 0) + c.padding_top;
                content_h = cell_h - (top_set ? c.margin_top : 0) - (bottom_set ? c.margin_bottom : 0) - c.padding_top -
                            c.padding_bottom;
            }

            if (c.content) {
                c.content->move(int(content_x + float(c.offset_x)), int(content_y + float(c.offset_y)));
                c.content->setFixedSize(pixels(content_w), pixels(content_h));
            }
            if (QWidget* background = c.background_widget) {
                background->move(int(content_x - c.padding_left), int(content_y - c.padding_top));
                background->setFixedSize(pixels(content_w + c.padding_left + c.padding_right),
                                         pixels(content_h + c.padding_top + c.padding_bottom));
                // A background gets its parent in the first pass that places it; reparenting hides
                // a widget, hence the `show`.
                if (background->parentWidget() != parent) {
                    background->setParent(parent);
                    background->show();
                }
            }
            if (c.content) {
                adopt(c.content);
                // A background that has just received its parent lies above its siblings, so the
                // content has to be raised over it.
                c.content->raise();
                // A spanning cell adds the widths of all its columns at once, so its placeholders
                // to the right must add nothing.
                x += cell_w;
            }
        }
        // Moves on by one row even below a cell that spans several, since the rows it reaches into
        // still have to be placed.
        y += row_size(r);
    }
}

}  // namespace kv::qt
