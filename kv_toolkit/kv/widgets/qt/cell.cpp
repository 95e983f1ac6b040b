/*
 * Holds one grid cell's content widget, background widget and layout numbers, and animates the
 * size of its row or column. set feeds properties one by one to apply, which stores numbers in the
 * cell or acts on the widgets at once. The animations instead write into the grid's row_heights
 * and column_widths, and resize the window after each step so that its layouts pick the new sizes
 * up. They sleep between steps on the calling thread and return only when the target is reached.
 */
#include "kv/widgets/qt/cell.h"

#include <chrono>
#include <thread>

#include <kv/widgets/qt/layout.h>
#include <kv/widgets/qt/stylesheet.h>

namespace kv::qt {

cell::cell() : background_widget(new QWidget) {}

cell::cell(QWidget* content_widget) : background_widget(new QWidget), content(content_widget) {}

cell::~cell() = default;

// Lists are applied from a to d, each front to back, so for the same number the later property
// wins, while style texts accumulate.
void cell::set(properties a, properties b, properties c, properties d) {
    for (properties list : {a, b, c, d})
        for (const property& key : list) apply(key);
}

void cell::set(properties a, properties b, const property& key) {
    set(a, b);
    // Applied after both lists, so this key overrides them.
    apply(key);
}

void cell::set_margins(float value) { margin_left = margin_right = margin_top = margin_bottom = value; }

void cell::set_paddings(float value) { padding_left = padding_right = padding_top = padding_bottom = value; }

// The key only selects a branch by its id; the value comes from the namespace-level object of that
// name, so what counts is what that object holds during this call. An id without a branch is
// ignored.
void cell::apply(const property& key) {
    const int id = key.id();
    if (id == kv::qt::margin.id()) {
        // Four-value margins and paddings run top, right, bottom, left, the order of the CSS
        // shorthand.
        margin_top = float(kv::qt::margin.value[0]);
        margin_right = float(kv::qt::margin.value[1]);
        margin_bottom = float(kv::qt::margin.value[2]);
        margin_left = float(kv::qt::margin.value[3]);
    } else if (id == kv::qt::margin_top.id()) {
        margin_top = float(kv::qt::margin_top.value);
    } else if (id == kv::qt::margin_bottom.id()) {
        margin_bottom = float(kv::qt::margin_bottom.value);
    } else if (id == kv::qt::margin_left.id()) {
        margin_left = float(kv::qt::margin_left.value);
    } else if (id == kv::qt::margin_right.id()) {
        margin_right = float(kv::qt::margin_right.value);
    } else if (id == kv::qt::padding.id()) {
        padding_top = float(kv::qt::padding.value[0]);
        padding_right = float(kv::qt::padding.value[1]);
        padding_bottom = float(kv::qt::padding.value[2]);
        padding_left = float(kv::qt::padding.value[3]);
    } else if (id == kv::qt::padding_top.id()) {
        padding_top = float(kv::qt::padding_top.value);
    } else if (id == kv::qt::padding_bottom.id()) {
        padding_bottom = float(kv::qt::padding_bottom.value);
    } else if (id == kv::qt::padding_left.id()) {
        padding_left = float(kv::qt::padding_left.value);
    } else if (id == kv::qt::padding_right.id()) {
        padding_right = float(kv::qt::padding_right.value);
    } else if (id == kv::qt::fixed_width.id()) {
        fixed_width = float(kv::qt::fixed_width.value);
    } else if (id == kv::qt::fixed_height.id()) {
        fixed_height = float(kv::qt::fixed_height.value);
    } else if (id == kv::qt::fixed_size.id()) {
        fixed_width = float(kv::qt::fixed_size.value[0]);
        fixed_height = float(kv::qt::fixed_size.value[1]);
        // Unlike fixed_width and fixed_height alone, which only record a number, this also fixes
        // the content widget's own size.
        if (content) content->setFixedSize(kv::qt::fixed_size.value[0], kv::qt::fixed_size.value[1]);
    } else if (id == kv::qt::style.id()) {
        // The new text is joined directly to the existing sheet, so that sheet has to end in a
        // complete declaration or rule. Coming last, the new text wins over earlier declarations
        // of equal weight.
        if (content) stylesheet(content->styleSheet() + kv::qt::style.value).apply(content);
    } else if (id == kv::qt::background_style.id()) {
        background_widget->setStyleSheet(background_widget->styleSheet() + kv::qt::background_style.value);
    } else if (id == kv::qt::no_background.id()) {
        background_widget->setStyleSheet(background_widget->styleSheet() +
                                         QStringLiteral("background-color:none;background-image:none;"));
    } else if (id == kv::qt::row_height.id()) {
        row_height = kv::qt::row_height.value;
    } else if (id == kv::qt::row_span.id()) {
        row_span = kv::qt::row_span.value;
    } else if (id == kv::qt::column_span.id()) {
        column_span = kv::qt::column_span.value;
    } else if (id == kv::qt::column_width.id()) {
        column_width = kv::qt::column_width.value;
    } else if (id == kv::qt::hidden.id()) {
        if (content) content->setVisible(false);
    } else if (id == kv::qt::disabled.id()) {
        if (content) content->setEnabled(false);
    } else if (id == kv::qt::cell_width.id()) {
        cell_width = kv::qt::cell_width.value;
    } else if (id == kv::qt::line_break.id()) {
        line_break = true;
    } else if (id == kv::qt::offset_x.id()) {
        offset_x = kv::qt::offset_x.value;
    } else if (id == kv::qt::offset_y.id()) {
        offset_y = kv::qt::offset_y.value;
    } else if (id == kv::qt::offset.id()) {
        offset_x = kv::qt::offset.value[0];
        offset_y = kv::qt::offset.value[1];
    } else if (id == kv::qt::fixed_size_from_content.id()) {
        if (content) {
            // Copies the size the content has at this moment; later resizes of the widget are not
            // followed.
            fixed_width = float(content->width());
            fixed_height = float(content->height());
        }
    } else if (id == kv::qt::fixed_size_and_cell_width_from_content.id()) {
        if (content) {
            fixed_width = float(content->width());
            fixed_height = float(content->height());
            cell_width = content->width();
        }
    }
}

// The size hints and geometry are constants, independent of the content and of the recorded sizes.
QSize cell::sizeHint() const { return QSize(100, 100); }

QSize cell::minimumSize() const { return QSize(100, 100); }

QSize cell::maximumSize() const { return QSize(100, 100); }

Qt::Orientations cell::expandingDirections() const { return Qt::Horizontal | Qt::Vertical; }

// Drops the rectangle, so giving this item a geometry moves no widget.
void cell::setGeometry(const QRect&) {}

QRect cell::geometry() const { return QRect(0, 0, 100, 100); }

// A placeholder counts as occupied even though widget() may return null for it.
bool cell::isEmpty() const { return !placeholder && !content; }

QWidget* cell::widget() { return content; }

// --- animations -------------------------------------------------------------------------------------

namespace {

// Forces a layout pass in every layout of the window: a one-pixel change of size and back.
void nudge(QWidget* window, int w, int h, bool repaint) {
    // Qt ignores a resize to the current size, so the height has to differ for a moment to trigger
    // the pass.
    window->resize(w, h + 1);
    window->resize(w, h);
    // Paints immediately, since the animation loop does not return to the event loop between
    // steps.
    if (repaint) window->repaint();
}

void sleep_step(float seconds, float steps) {
    // Callers pass steps as seconds * 25, so each pause comes to about 40000 microseconds whatever
    // the duration.
    const auto microseconds = static_cast<long long>(seconds / steps * 1000000.0f);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));  // resumes after signals
}

// One size of a list (a row height or a column width) moved to `target` over `seconds`.
void animate_entry(std::vector<int>& entries, int index, int target, float seconds, QWidget* window, bool repaint) {
    const int w = window->width();
    const int h = window->height();
    // A reference into the vector, held across every nudge: nothing may grow the list while the
    // animation runs.
    int& current = entries[std::size_t(index)];
    const int diff = current - target;
    if (diff == 0) return;
    const float steps = seconds * 25;
    // A zero or negative duration skips the loop, which also avoids dividing by zero, and jumps
    // straight to the target.
    if (steps > 0) {
        // Truncated to whole pixels. From 0 to 200 in 0.5 seconds the step is -16: twelve steps
        // reach 192, the thirteenth gives 208 and breaks the loop, and the final assignment sets
        // 200. A change under one pixel per step stays still until that assignment.
        const int step = int(float(diff) / seconds / 25);
        for (int i = 0; float(i) < steps; ++i) {
            current -= step;
            if (diff > 0 ? current < target : current > target) break;
            nudge(window, w, h, repaint);
            sleep_step(seconds, steps);
        }
    }
    current = target;
    nudge(window, w, h, repaint);
}

}  // namespace

void cell::animate_row_height(int target, float seconds) {
    if (!grid || !grid->parentWidget()) return;
    // A negative row means the cell has no row of its own here, so the grid's last position is
    // used; if that is negative too, nothing happens.
    const int r = row < 0 ? grid->last_position.row : row;
    if (r < 0) return;
    // Grows the list so the index is valid; a row not listed before starts the animation from
    // height 0.
    if (grid->row_heights.size() <= std::size_t(r)) grid->row_heights.resize(std::size_t(r) + 1, 0);
    animate_entry(grid->row_heights, r, target, seconds, grid->parentWidget()->window(), true);
}

void cell::animate_column_width(int target, float seconds) {
    if (!grid || !grid->parentWidget()) return;
    const int c = column < 0 ? grid->last_position.column : column;
    if (c < 0) return;
    if (grid->column_widths.size() <= std::size_t(c)) grid->column_widths.resize(std::size_t(c) + 1, 0);
    // Same scheme as the row version, but without the forced repaint on each step.
    animate_entry(grid->column_widths, c, target, seconds, grid->parentWidget()->window(), false);
}

void cell::animate_size(int width, int height, float seconds) {
    if (!grid || !grid->parentWidget()) return;
    const int c = column < 0 ? grid->last_position.column : column;
    const int r = row < 0 ? grid->last_position.row : row;
    if (c < 0 || r < 0) return;
    // Both lists are grown before references into them are taken below, because growing a vector
    // can invalidate them.
    if (grid->column_widths.size() <= std::size_t(c)) grid->column_widths.resize(std::size_t(c) + 1, 0);
    if (grid->row_heights.size() <= std::size_t(r)) grid->row_heights.resize(std::size_t(r) + 1, 0);
    QWidget* window = grid->parentWidget()->window();
    const int w = window->width();
    const int h = window->height();
    int& current_width = grid->column_widths[std::size_t(c)];
    int& current_height = grid->row_heights[std::size_t(r)];
    const int diff_width = current_width - width;
    const int diff_height = current_height - height;
    if (diff_width == 0 && diff_height == 0) return;
    const float steps = seconds * 25;
    if (steps > 0) {
        const int step_width = int(float(diff_width) / seconds / 25);
        const int step_height = int(float(diff_height) / seconds / 25);
        for (int i = 0; float(i) < steps; ++i) {
            current_width -= step_width;
            current_height -= step_height;
            // Whichever dimension first passes its target ends the loop for both, and the
            // assignments below finish the other.
            if (diff_width > 0 ? current_width < width : current_width > width) break;
            if (diff_height > 0 ? current_height < height : current_height > height) break;
            nudge(window, w, h, false);
            sleep_step(seconds, steps);
        }
    }
    // Makes up for the truncated steps. Growing from 0 by 0 to 100 by 30 in one second uses steps
    // of 4 and 1 pixels, so 25 steps end at 100 by 25 and the height gains its last 5 pixels here.
    current_width = width;
    current_height = height;
    nudge(window, w, h, false);
}

}  // namespace kv::qt
