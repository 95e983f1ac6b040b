#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QLayout>
#include <QObject>

#include <kv/widgets/qt/cell.h>
#include <kv/widgets/qt/property.h>

namespace kv::qt {

/// The kit's grid layout. Cells are placed at (column, row) places, one after another at a cursor that
/// runs along a row (direction 0) or down a column (direction 1) and wraps after `wrap_count` places (0:
/// never). Columns and rows have sizes in pixels; a size of 0 shares what is left evenly. Every layout
/// pass sizes each content widget with `setFixedSize` from its own arithmetic over the whole parent
/// widget; Qt's size hints, the layout's spacing and margins and the rectangle Qt hands in are ignored.
///
/// After every placement the grid is complete: each place of the columns and rows holds a content
/// cell, a span placeholder or an empty filler; only fillers are free for `add`. The layout keeps
/// copies of the cells it is given and never gives one up (`takeAt` is always null). After a change of
/// parent size one pass runs, then at most four more at that size, so the passes' own size changes
/// cannot loop. GUI thread only.
class layout : public QLayout {
public:
    struct place {
        int column = 0;
        int row = 0;
    };

    layout(int wrap_count, int direction);
    /// Installs the layout on `parent` first, as `QLayout`'s constructor does.
    layout(QWidget* parent, int wrap_count, int direction);
    ~layout() override;

    /// Places a copy of `c` at the cursor (the first place from the cursor that is not taken), writes
    /// the layout, row and column into `c`, applies its column width and row height requests and moves
    /// the cursor on (to the next line after a line break).
    void add(cell& c);
    /// Builds a cell with `content`, applies the keys (`kv::qt::cell::set`) and adds it. Returns `content`.
    QWidget* add(QWidget* content, kv::qt::properties a = {}, kv::qt::properties b = {});
    QWidget* add(QWidget* content, kv::qt::properties a, kv::qt::properties b, const kv::qt::property& key);
    /// Installs `nested` on a new plain widget and adds that widget as content. Returns the widget.
    QWidget* add(QLayout* nested, kv::qt::properties a = {}, kv::qt::properties b = {});

    /// Stores a copy of `c` at exactly (column, row), replacing whatever is there; moves no cursor and
    /// applies no size requests. `no_fill` skips completing the grid.
    void put(cell& c, int column, int row, bool no_fill = false);

    /// Completes the grid: span placeholders under every cell's spans, empty fillers on free places.
    void fill_grid();

    /// The stored cell at a place, or null.
    cell* at(int column, int row);

    /// Deletes `item` (it is handed over with ownership) and throws `kv::exception`: "This layout works
    /// different. Use add() instead."
    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    /// (sum of the column widths, sum of the row heights).
    QSize minimumSize() const override;
    /// A layout pass over the parent widget's current size (`rect` is not used).
    void setGeometry(const QRect& rect) override;
    /// The index-th taken cell (content or placeholder), row by row, left to right; null out of range.
    QLayoutItem* itemAt(int index) const override;
    /// Always null: the layout never gives up a cell.
    QLayoutItem* takeAt(int index) override;
    /// The number of taken cells.
    int count() const override;
    /// As `minimumSize`, with each sharing (0) entry counted as 20.
    QSize sizeHint() const override;

    std::vector<int> row_heights;    ///< per row: pixels, 0 = share of the rest
    std::vector<int> column_widths;  ///< per column: pixels, 0 = share of the rest
    place last_position;             ///< place of the most recently placed cell
    place cursor;                    ///< where `add` tries the next cell
    int pass_count = 0;              ///< passes run at the unchanged parent size
    std::uint8_t direction;          ///< 0: the cursor runs along a row; 1: down a column
    int wrap_count;                  ///< places per line before the cursor wraps; 0 = never

private:
    void step();
    bool taken(place p) const;
    void store(const cell& c, int column, int row);
    void grow_to(int column, int row);
    void adopt(QWidget* widget) const;

    // Keyed (row, column), so that iteration runs row by row, left to right.
    std::map<std::pair<int, int>, cell> cells_;
    int last_width_ = -1;
    int last_height_ = -1;
};

/// Content widget -> the layout's stored cell that holds it. `add` and `put` enter every cell with
/// content (placing a widget again overwrites its entry); a layout removes its entries when destroyed.
extern std::map<QWidget*, cell*> cell_registry;

/// The cell whose widget sent the signal now handled through `kv::qt::connect`; null until then.
extern cell* current_cell;

/// Connects `signal` of `sender` to a handler without arguments (the signal's arguments are dropped),
/// automatic connection type, alive as long as `context`. Each time, `current_cell` becomes `c` before
/// the handler runs; an empty handler throws `std::bad_function_call` then.
template <typename Sender, typename Signal>
QMetaObject::Connection connect(const Sender* sender, Signal signal, const QObject* context,
                                std::function<void()> handler, cell* c) {
    return QObject::connect(sender, signal, context, [handler = std::move(handler), c] {
        current_cell = c;
        handler();
    });
}

}  // namespace kv::qt
