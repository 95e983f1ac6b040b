// The cell grid layout on parent widgets of known size: placement, completion of the grid and the
// geometry of a pass.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <kv/core/exception.h>
#include <kv/widgets/qt/layout.h>

namespace {

namespace q = kv::qt;

// What a grid place holds: no cell, a cell with a widget, a cell covered by a neighbour's span, or
// an empty cell that completes the grid.
enum class place_kind { none, content, placeholder, filler };

// Content is tested before the placeholder flag, so a cell with a widget counts as content
// whatever its flag says.
place_kind kind_of(q::layout* l, int column, int row) {
    q::cell* c = l->at(column, row);
    if (!c) return place_kind::none;
    if (c->content) return place_kind::content;
    return c->placeholder ? place_kind::placeholder : place_kind::filler;
}

QRect geometry(QWidget* w) { return QRect(w->pos(), w->size()); }

// With wrap 2 the cursor fills a row of two and moves down, so the fifth widget lands at (0, 2).
// The grid then has 2 x 3 = 6 places for 5 widgets, and (1, 2) becomes a filler.
TEST(cell_layout, five_adds_with_wrap_two) {
    QWidget parent;
    auto* l = new q::layout(&parent, 2, 0);
    std::vector<QWidget*> added;
    for (int i = 0; i < 5; ++i) added.push_back(l->add(new QWidget));
    const std::pair<int, int> places[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}};
    for (int i = 0; i < 5; ++i) {
        q::cell* c = q::cell_registry.at(added[std::size_t(i)]);
        EXPECT_EQ(c->column, places[i].first) << i;
        EXPECT_EQ(c->row, places[i].second) << i;
        EXPECT_EQ(c->grid, l);
        EXPECT_EQ(c, l->at(places[i].first, places[i].second));
        EXPECT_EQ(l->itemAt(i), c);
        EXPECT_EQ(added[std::size_t(i)]->parentWidget(), &parent);
    }
    // count() and itemAt() see the five contents here, while at() also finds the filler. An index
    // outside the range gives null, and takeAt() hands out nothing even for an occupied index.
    EXPECT_EQ(l->count(), 5);
    EXPECT_EQ(l->itemAt(5), nullptr);
    EXPECT_EQ(l->itemAt(-1), nullptr);
    EXPECT_EQ(l->takeAt(0), nullptr);
    EXPECT_EQ(l->column_widths.size(), 2u);
    EXPECT_EQ(l->row_heights.size(), 3u);
    EXPECT_EQ(kind_of(l, 1, 2), place_kind::filler);
    // This is the place filled last, not the next free one.
    EXPECT_EQ(l->last_position.column, 0);
    EXPECT_EQ(l->last_position.row, 2);
}

// Each row fills a fresh layout and lists where contents, placeholders and fillers must stand, as
// column and row pairs. The spans are variables of the namespace, set before the add that names
// them as a request.
TEST(cell_layout, cursor_paths) {
    struct row {
        const char* what;
        int wrap;
        int direction;
        std::function<void(q::layout*)> fill;
        std::vector<std::pair<int, int>> places;  // of the contents, in order of adding
        std::vector<std::pair<int, int>> placeholders;
        std::vector<std::pair<int, int>> fillers;
    };
    const row rows[] = {
        {"a column span marks the covered place taken",
         2,
         0,
         [](q::layout* l) {
             // The first widget takes (0, 0) and covers (1, 0), which uses up the wrap count of 2.
             // The second therefore starts at (0, 1) and leaves (1, 1) to a filler.
             q::column_span = 2;
             l->add(new QWidget, {q::column_span});
             l->add(new QWidget);
         },
         {{0, 0}, {0, 1}},
         {{1, 0}},
         {{1, 1}}},
        {"a line break sends the next cell to the next line",
         2,
         0,
         [](q::layout* l) {
             // The break acts after the cell that carries it: this widget still stands at (0, 0),
             // and the next one goes to (0, 1) although (1, 0) is free.
             l->add(new QWidget, {q::line_break});
             l->add(new QWidget);
         },
         {{0, 0}, {0, 1}},
         {},
         {}},
        {"as soon as a cell stands in column 1 the skipped place is a filler",
         2,
         0,
         [](q::layout* l) {
             // The third widget at (1, 1) gives the grid a second column. Only then does the place
             // skipped by the break, (1, 0), need a cell.
             l->add(new QWidget, {q::line_break});
             l->add(new QWidget);
             l->add(new QWidget);
         },
         {{0, 0}, {0, 1}, {1, 1}},
         {},
         {{1, 0}}},
        {"wrap count 0 never wraps",
         0,
         0,
         [](q::layout* l) {
             for (int i = 0; i < 4; ++i) l->add(new QWidget);
         },
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
         {},
         {}},
        {"direction 1 runs down a column",
         2,
         1,
         [](q::layout* l) {
             // In direction 1 the wrap count limits rows: two widgets go down column 0 and the
             // third starts column 1.
             for (int i = 0; i < 3; ++i) l->add(new QWidget);
         },
         {{0, 0}, {0, 1}, {1, 0}},
         {},
         {{1, 1}}},
        {"direction 1 line break moves to the next column",
         3,
         1,
         [](q::layout* l) {
             l->add(new QWidget, {q::line_break});
             l->add(new QWidget);
         },
         {{0, 0}, {1, 0}},
         {},
         {}},
        {"a row span reaches down",
         2,
         0,
         [](q::layout* l) {
             // The tall cell covers (0, 1). After (1, 0) the cursor wraps to row 1, finds that
             // place taken and moves on to (1, 1).
             q::row_span = 2;
             l->add(new QWidget, {q::row_span});
             l->add(new QWidget);
             l->add(new QWidget);
         },
         {{0, 0}, {1, 0}, {1, 1}},
         {{0, 1}},
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        QWidget parent;
        auto* l = new q::layout(&parent, r.wrap, r.direction);
        r.fill(l);
        std::vector<std::pair<int, int>> places;
        for (int i = 0; i < l->count(); ++i) {
            auto* c = static_cast<q::cell*>(l->itemAt(i));
            if (c->content) places.emplace_back(c->column, c->row);
        }
        // Both lists are sorted by row, then column, so the comparison checks which places are
        // used and not the order in which the layout holds its items.
        std::sort(places.begin(), places.end(),
                  [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        auto expected = r.places;
        std::sort(expected.begin(), expected.end(),
                  [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(places, expected);
        for (auto [c, rw] : r.placeholders) EXPECT_EQ(kind_of(l, c, rw), place_kind::placeholder) << c << "," << rw;
        for (auto [c, rw] : r.fillers) EXPECT_EQ(kind_of(l, c, rw), place_kind::filler) << c << "," << rw;
        // The grid is complete over its lists.
        for (int rw = 0; rw < int(l->row_heights.size()); ++rw)
            for (int c = 0; c < int(l->column_widths.size()); ++c) EXPECT_NE(kind_of(l, c, rw), place_kind::none);
    }
    // The spans outlive the test, so they go back to one place for the tests that follow.
    q::column_span = 1;
    q::row_span = 1;
}

// Each row gives the parent's size, the column and row entries and one cell's settings, then the
// rectangles of the content and of its background. The background covers the content and its
// paddings but not the margins. With paddings of 8 in a 10 x 10 cell the content would be 10 - 16
// = -6 wide, and it ends at 0.
TEST(cell_layout, pass_geometry) {
    struct row {
        const char* what;
        int width;
        int height;
        std::vector<int> columns;
        std::vector<int> rows;
        std::function<void(q::cell&)> setup;
        QRect content;
        QRect background;
    };
    const row rows[] = {
        {"margin left and paddings",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             // The margin moves the background to x 5 and leaves it 200 - 5 = 195 wide. The
             // paddings then take 2 from each side: x 7, width 191, height 36.
             c.margin_left = 5;
             c.set_paddings(2);
         },
         QRect(7, 2, 191, 36),
         QRect(5, 0, 195, 40)},
        {"fixed size without margins is centred, paddings around it",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             // The content is centred by its own size: x = (200 - 50) / 2 = 75 and y = (40 - 20) /
             // 2 = 10. The paddings grow outward from there, so the background is 54 x 24 at (73,
             // 8).
             c.set_paddings(2);
             c.fixed_width = 50;
             c.fixed_height = 20;
         },
         QRect(75, 10, 50, 20),
         QRect(73, 8, 54, 24)},
        {"fixed width anchored by the right margin",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             // Measured from the right edge: 200 - 10 - 50 = 140.
             c.fixed_width = 50;
             c.margin_right = 10;
         },
         QRect(140, 0, 50, 40),
         QRect(140, 0, 50, 40)},
        {"fixed width anchored by the left margin",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             c.fixed_width = 50;
             c.margin_left = 10;
         },
         QRect(10, 0, 50, 40),
         QRect(10, 0, 50, 40)},
        {"fixed width with both margins starts at the edge",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             // With both sides set neither anchors the cell: it starts at 0, not at 10 or 140, and
             // keeps its width of 50.
             c.fixed_width = 50;
             c.margin_left = 10;
             c.margin_right = 10;
         },
         QRect(0, 0, 50, 40),
         QRect(0, 0, 50, 40)},
        {"fixed height anchored by the bottom margin",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             // Measured from the bottom edge: 40 - 5 - 10 = 25.
             c.fixed_height = 10;
             c.margin_bottom = 5;
         },
         QRect(0, 25, 200, 10),
         QRect(0, 25, 200, 10)},
        {"a zero margin counts as set",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             // An unset margin differs from 0: without this line the content would be centred at x
             // 75.
             c.fixed_width = 50;
             c.margin_left = 0;
         },
         QRect(0, 0, 50, 40),
         QRect(0, 0, 50, 40)},
        {"offsets move the content only",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) {
             // The content is shifted with its size kept, even out of the cell at the top, while
             // the background stays where it was.
             c.offset_x = 3;
             c.offset_y = -4;
         },
         QRect(3, -4, 200, 40),
         QRect(0, 0, 200, 40)},
        {"the parent's size is shared by zero entries",
         300,
         100,
         {0},
         {0},
         [](q::cell& c) { c.margin_top = 10; },
         QRect(0, 10, 300, 90),
         QRect(0, 10, 300, 90)},
        {"negative sizes become 0",
         10,
         10,
         {10},
         {10},
         [](q::cell& c) { c.set_paddings(8); },
         QRect(8, 8, 0, 0),
         QRect(0, 0, 10, 10)},
        {"cell width replaces the first column's width",
         200,
         40,
         {200},
         {40},
         [](q::cell& c) { c.cell_width = 60; },
         QRect(0, 0, 60, 40),
         QRect(0, 0, 60, 40)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        QWidget parent;
        parent.resize(r.width, r.height);
        auto* l = new q::layout(&parent, 1, 0);
        auto* content = new QWidget;
        q::cell c(content);
        r.setup(c);
        l->add(c);
        // The entries are set after the add, because adding a cell extends both lists.
        l->column_widths = r.columns;
        l->row_heights = r.rows;
        // The rectangle passed is empty: the pass takes its size from the parent widget, which is
        // why the zero entries can share 300 x 100.
        l->setGeometry(QRect());
        EXPECT_EQ(geometry(content), r.content);
        // The background is asked of the local cell, not of l->at(0, 0), so the widget reached
        // through it has to be the one the pass placed.
        EXPECT_EQ(geometry(c.background()), r.background);
        EXPECT_EQ(c.background()->parentWidget(), &parent);
    }
}

TEST(cell_layout, sharing_columns_and_advancing_x) {
    QWidget parent;
    parent.resize(400, 100);
    auto* l = new q::layout(&parent, 3, 0);
    QWidget* a = l->add(new QWidget);
    QWidget* b = l->add(new QWidget);
    QWidget* c = l->add(new QWidget);
    // The fixed column leaves 400 - 100 = 300, which the two zero entries share as 150 each, so
    // the columns start at 0, 100 and 250.
    l->column_widths = {100, 0, 0};
    l->setGeometry(QRect());
    EXPECT_EQ(geometry(a), QRect(0, 0, 100, 100));
    EXPECT_EQ(geometry(b), QRect(100, 0, 150, 100));
    EXPECT_EQ(geometry(c), QRect(250, 0, 150, 100));

    // A spanning cell advances x by its whole width; an empty filler in a row lets the next content
    // move left into its place.
    QWidget parent2;
    parent2.resize(300, 60);
    auto* l2 = new q::layout(&parent2, 3, 0);
    q::column_span = 2;
    QWidget* wide = l2->add(new QWidget, {q::column_span});
    QWidget* right = l2->add(new QWidget);
    q::cell skipped;
    // A cell without a widget at the start of row 1. Column 2 would begin at x 200, but with
    // nothing standing before it the last widget ends at x 0, still 100 wide.
    l2->put(skipped, 0, 1);
    q::cell last(new QWidget);
    l2->put(last, 2, 1);
    l2->column_widths = {100, 100, 100};
    l2->row_heights = {30, 30};
    l2->setGeometry(QRect());
    EXPECT_EQ(geometry(wide), QRect(0, 0, 200, 30));
    EXPECT_EQ(geometry(right), QRect(200, 0, 100, 30));
    EXPECT_EQ(geometry(last.content), QRect(0, 30, 100, 30));
    q::column_span = 1;
}

// Covers the difference between add() and put(): requests named in an add become entries of the
// lists, while put() just fills the place it is given. Also checks that the registry follows a
// widget from place to place.
TEST(cell_layout, requests_put_and_registry) {
    QWidget parent;
    auto* l = new q::layout(&parent, 2, 0);
    q::row_height = 25;
    q::column_width = 80;
    l->add(new QWidget, {q::row_height, q::column_width});
    EXPECT_EQ(l->row_heights, std::vector<int>{25});
    EXPECT_EQ(l->column_widths, std::vector<int>{80});

    // put replaces the place, moves no cursor and applies no requests.
    auto* first = new QWidget;
    q::cell c(first);
    // A height that put() must ignore: the entry for row 3 stays 0, and the rows up to it are
    // filled in with 0 as well.
    c.row_height = 99;
    l->put(c, 1, 3);
    EXPECT_EQ(c.column, 1);
    EXPECT_EQ(c.row, 3);
    EXPECT_EQ(l->row_heights, (std::vector<int>{25, 0, 0, 0}));
    // The cursor still stands where the single add left it, at (1, 0), while last_position has
    // moved on to the place that put() filled.
    EXPECT_EQ(l->cursor.column, 1);
    EXPECT_EQ(l->cursor.row, 0);
    EXPECT_EQ(l->last_position.row, 3);
    EXPECT_EQ(q::cell_registry.at(first), l->at(1, 3));
    // Placing the same widget again overwrites its entry.
    l->put(c, 0, 2, true);
    EXPECT_EQ(q::cell_registry.at(first), l->at(0, 2));
    // Destroying the layout removes its entries.
    delete l;
    // The registry outlives the layout, so an entry left behind would lead to a cell of a deleted
    // layout.
    EXPECT_EQ(q::cell_registry.count(first), 0u);
}

TEST(cell_layout, sizes_and_refusals) {
    QWidget parent;
    auto* l = new q::layout(&parent, 1, 0);
    l->column_widths = {100, 0};
    l->row_heights = {0, 30, 0};
    // A zero entry counts as 20 in the hint and as 0 in the minimum: 100 + 20 by 20 + 30 + 20,
    // against 100 by 30.
    EXPECT_EQ(l->sizeHint(), QSize(120, 70));
    EXPECT_EQ(l->minimumSize(), QSize(100, 30));
    EXPECT_EQ(l->expandingDirections(), Qt::Horizontal | Qt::Vertical);

    // The widget has a parent from the start, so it is freed with it although the layout refuses
    // it.
    auto* widget = new QWidget(&parent);
    try {
        l->addWidget(widget);
        FAIL() << "addWidget did not throw";
    } catch (const kv::exception& e) {
        EXPECT_STREQ(e.what(), "This layout works different. Use add() instead.");
    }
    // The refusal must leave no half-added item behind.
    EXPECT_EQ(l->count(), 0);
}

// At an unchanged parent size a layout makes five passes and then ignores further calls until the
// size changes.
TEST(cell_layout, pass_limit) {
    QWidget parent;
    parent.resize(200, 100);
    auto* l = new q::layout(&parent, 1, 0);
    QWidget* content = l->add(new QWidget);
    for (int pass = 1; pass <= 6; ++pass) {
        // Moving the widget away by hand shows whether the pass ran: a pass puts it back at (0,
        // 0).
        content->move(50, 50);
        l->setGeometry(QRect());
        if (pass <= 5) {
            EXPECT_EQ(content->pos(), QPoint(0, 0)) << pass;
        } else {
            EXPECT_EQ(content->pos(), QPoint(50, 50)) << "the sixth pass at one size does nothing";
        }
    }
    // A new cell waits for the next change of size.
    QWidget* late = l->add(new QWidget);
    // The position is a marker again. The add did not renew the passes, so the next call leaves
    // the widget at (7, 7).
    late->move(7, 7);
    l->setGeometry(QRect());
    EXPECT_EQ(late->pos(), QPoint(7, 7));
    // The new height brings the passes back. Two rows with zero entries share 120, so the second
    // starts at 60, and the count is back at 0 afterwards.
    parent.resize(200, 120);
    l->setGeometry(QRect());
    EXPECT_EQ(late->pos(), QPoint(0, 60));
    EXPECT_EQ(l->pass_count, 0);
}

TEST(cell_layout, nested_layout_and_current_cell) {
    QWidget parent;
    parent.resize(100, 100);
    auto* l = new q::layout(&parent, 1, 0);
    auto* inner = new q::layout(1, 0);
    // A layout is added inside a wrapper widget, which becomes a child of the outer parent.
    // Widgets added to the inner layout later are children of that wrapper.
    QWidget* wrapper = l->add(inner);
    EXPECT_EQ(inner->parentWidget(), wrapper);
    EXPECT_EQ(wrapper->parentWidget(), &parent);
    QWidget* nested = inner->add(new QWidget);
    EXPECT_EQ(nested->parentWidget(), wrapper);

    auto* button = new QPushButton("b");
    l->add(button);
    q::cell* button_cell = q::cell_registry.at(button);
    q::cell* seen = nullptr;
    // The cell given as the last argument is current_cell while the handler runs, and it stays so
    // after the click.
    q::connect(
        button, &QPushButton::clicked, l, [&] { seen = q::current_cell; }, button_cell);
    button->click();
    EXPECT_EQ(seen, button_cell);
    EXPECT_EQ(q::current_cell, button_cell);

    auto* empty = new QPushButton("e");
    l->add(empty);
    // An empty function is accepted when connecting. The exception comes with the click, which
    // calls it directly and so passes the exception on to its caller.
    q::connect(empty, &QPushButton::clicked, l, std::function<void()>(), q::cell_registry.at(empty));
    EXPECT_THROW(empty->click(), std::bad_function_call);
}

/// Records the height of one row of a layout at every resize of a window.
class row_watch : public QObject {
public:
    // Neither the window nor the layout is owned: the layout must live as long as resizes can
    // arrive. Qt drops the filter by itself when the watch is destroyed.
    row_watch(QWidget* window, q::layout* l, int row) : l_(l), row_(row) { window->installEventFilter(this); }
    std::vector<int> heights;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The height is copied at the moment of the event, which keeps the steps in between that
        // are gone once the animation has ended.
        if (event->type() == QEvent::Resize) heights.push_back(l_->row_heights[std::size_t(row_)]);
        // The event goes on to the window, which still has to handle its resize.
        return false;
    }

private:
    q::layout* l_;
    int row_;
};

// The animation calls return when the row or column has reached its target, so the checks can
// follow directly. Progress is read from the window's resizes: each step nudges its size and back,
// which makes two resizes, and the end adds two more.
TEST(cell_layout, blocking_row_animation) {
    QWidget window;
    window.resize(200, 300);
    auto* l = new q::layout(&window, 1, 0);
    l->add(new QWidget);
    QWidget* below = l->add(new QWidget);
    l->row_heights = {200, 0};
    // A hidden widget holds back its resize events. The window is shown and its first events are
    // handled before the watch starts, so the list holds just those of the animations.
    window.show();
    QApplication::processEvents();
    q::cell* first = l->at(0, 0);

    row_watch watch(&window, l, 0);
    first->animate_row_height(200, 0.08f);
    EXPECT_TRUE(watch.heights.empty()) << "an animation to the current height resizes nothing";

    // 0.08 s: two steps of 40 ms, each of (200 - 100) / 0.08 / 25 = 50 pixels.
    first->animate_row_height(100, 0.08f);
    EXPECT_EQ(l->row_heights[0], 100);
    // The pairs are the step to 150, the step to 100 and the end at 100.
    EXPECT_EQ(watch.heights, (std::vector<int>{150, 150, 100, 100, 100, 100}));
    // The two resizes of a nudge cancel out, so the window keeps its size.
    EXPECT_EQ(window.size(), QSize(200, 300));
    EXPECT_EQ(geometry(below), QRect(0, 100, 200, 200)) << "the passes followed the row";

    // A difference below the step count changes nothing until the end, then jumps.
    watch.heights.clear();
    // A step would be 1 / 0.08 / 25 = 0.5 pixels, less than a whole one, so both steps leave the
    // row at 100 and the last pair shows 101.
    first->animate_row_height(101, 0.08f);
    EXPECT_EQ(watch.heights, (std::vector<int>{100, 100, 100, 100, 101, 101}));

    // One step of 150 pixels, then the end: two nudges of two resizes each; the size animation then
    // finds both sizes at their targets and returns at once.
    watch.heights.clear();
    // The column starts from its zero entry, so the one step is 150 / 0.04 / 25 = 150 pixels.
    first->animate_column_width(150, 0.04f);
    EXPECT_EQ(l->column_widths[0], 150);
    first->animate_size(150, 101, 0.04f);
    // The four resizes belong to the column alone. The row watched is already at 101, so a size
    // animation that took even one step would add to them.
    EXPECT_EQ(watch.heights.size(), 4u);
    // The second row has a zero entry and takes what is left of the window: 300 - 101 = 199.
    EXPECT_EQ(geometry(below), QRect(0, 101, 150, 199));
}

}  // namespace
