// Cell property keys, cells and the two style-sheet helpers of the cell layout.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QWidget>

#include <kv/widgets/qt/cell.h>
#include <kv/widgets/qt/property.h>
#include <kv/widgets/qt/stylesheet.h>

namespace {

namespace q = kv::qt;

// The array lists the keys in the order their ids must run. Only the step from one key to the next
// is checked, so the first id may be any number, while two swapped keys or a gap between
// neighbours fail here.
TEST(cell_keys, identities_follow_the_declaration_order) {
    const q::property* keys[] = {&q::margin,
                                 &q::margin_top,
                                 &q::margin_bottom,
                                 &q::margin_left,
                                 &q::margin_right,
                                 &q::padding,
                                 &q::padding_top,
                                 &q::padding_bottom,
                                 &q::padding_left,
                                 &q::padding_right,
                                 &q::fixed_width,
                                 &q::fixed_height,
                                 &q::fixed_size,
                                 &q::style,
                                 &q::background_style,
                                 &q::no_background,
                                 &q::row_height,
                                 &q::row_span,
                                 &q::column_span,
                                 &q::column_width,
                                 &q::hidden,
                                 &q::disabled,
                                 &q::cell_width,
                                 &q::line_break,
                                 &q::offset_x,
                                 &q::offset_y,
                                 &q::offset,
                                 &q::fixed_size_from_content,
                                 &q::fixed_size_and_cell_width_from_content};
    ASSERT_EQ(std::size(keys), 29u);
    std::set<int> ids;
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        ids.insert(keys[i]->id());
        if (i > 0) {
            EXPECT_EQ(keys[i]->id(), keys[i - 1]->id() + 1) << i;
        }
    }
    // The set drops repeated ids, so its size falls below 29 as soon as two keys share one.
    EXPECT_EQ(ids.size(), 29u);
}

// Assigning a list writes into the key's own array and fills the missing tail with the last given
// value. This differs from the CSS shorthand: {15, 10} becomes 15, 10, 10, 10, so the bottom gets
// 10, where CSS would repeat the top's 15.
TEST(cell_keys, short_lists_repeat_their_last_value) {
    struct row {
        const char* what;
        std::initializer_list<int> values;
        std::array<int, 4> expected;
    };
    const row rows[] = {
        {"four values", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"two values: the last repeats", {15, 10}, {15, 10, 10, 10}},
        {"one value everywhere", {8}, {8, 8, 8, 8}},
        {"three values", {1, 2, 3}, {1, 2, 3, 3}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The key is a global object and keeps this value after the test; set then reads it from
        // the key. A test that relies on a key's value therefore has to assign it first.
        q::margin = r.values;
        EXPECT_EQ(q::margin.value, r.expected);
        q::cell c;
        c.set({q::margin});
        // The four values run clockwise from the top: top, right, bottom, left. The ids run top,
        // bottom, left, right instead, so an index into the array must not be derived from a key's
        // id.
        EXPECT_EQ(c.margin_top, float(r.expected[0]));
        EXPECT_EQ(c.margin_right, float(r.expected[1]));
        EXPECT_EQ(c.margin_bottom, float(r.expected[2]));
        EXPECT_EQ(c.margin_left, float(r.expected[3]));
        // The test frees the background itself. A cell destructor that also deleted it would free
        // it twice.
        delete c.background();
    }
    q::fixed_size = {5};
    EXPECT_EQ(q::fixed_size.value, (std::array<int, 2>{5, 5}));
    q::offset = {7, -3};
    EXPECT_EQ(q::offset.value, (std::array<int, 2>{7, -3}));
    // An empty list has no last value to repeat, so the assignment leaves the earlier 7 and -3
    // alone rather than resetting them to zero.
    q::offset = {};
    EXPECT_EQ(q::offset.value, (std::array<int, 2>{7, -3}));
}

/// A key made outside the 29: cells skip it.
struct foreign_key : q::property_int {};

// Later keys overwrite what earlier ones wrote, within a list and from one list to the next. A
// general key such as margin therefore has to come before the specific margin_top.
TEST(cell, keys_apply_in_argument_order) {
    q::cell fresh;
    // Margins, fixed sizes, row height and column width start at -1, which keeps an untouched
    // field apart from an explicit 0. Padding starts at 0 and the row span at 1.
    EXPECT_EQ(fresh.margin_left, -1);
    EXPECT_EQ(fresh.padding_top, 0);
    EXPECT_EQ(fresh.fixed_width, -1);
    EXPECT_EQ(fresh.row_span, 1);
    EXPECT_EQ(fresh.column_width, -1);
    EXPECT_EQ(fresh.row_height, -1);
    // A cell without a widget counts as empty, yet it already has a background widget.
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_NE(fresh.background(), nullptr);
    delete fresh.background();

    q::cell c;
    // margin writes 1, 2, 3, 4 and margin_top then replaces only the first, giving 9, 2, 3, 4. In
    // the opposite order the 9 would be lost to the 1. Padding works alike: {5} sets 5 on four
    // sides and padding_left then lowers the left to 1.
    q::margin = {1, 2, 3, 4};
    q::margin_top = 9;
    q::padding = {5};
    q::padding_left = 1;
    q::row_height = 30;
    q::column_width = 120;
    q::row_span = 2;
    q::column_span = 3;
    q::cell_width = 44;
    q::offset = {6, 7};
    q::offset_y = -2;
    foreign_key foreign;
    foreign.value = 99;
    // offset writes 6 and 7, then offset_y turns the 7 into -2. line_break was given no value
    // above: listing it is enough to switch the flag on.
    c.set({q::margin, q::margin_top}, {q::padding, q::padding_left, foreign}, {q::row_height, q::column_width},
          {q::row_span, q::column_span, q::cell_width, q::offset, q::offset_y, q::line_break});
    EXPECT_EQ(c.margin_top, 9);
    EXPECT_EQ(c.margin_right, 2);
    EXPECT_EQ(c.margin_bottom, 3);
    EXPECT_EQ(c.margin_left, 4);
    EXPECT_EQ(c.padding_left, 1);
    EXPECT_EQ(c.padding_right, 5);
    EXPECT_EQ(c.row_height, 30);
    EXPECT_EQ(c.column_width, 120);
    EXPECT_EQ(c.row_span, 2);
    EXPECT_EQ(c.column_span, 3);
    EXPECT_EQ(c.cell_width, 44);
    EXPECT_EQ(c.offset_x, 6);
    EXPECT_EQ(c.offset_y, -2);
    EXPECT_TRUE(c.line_break);

    // The value lives in the key: a key listed twice carries its last assignment both times.
    q::margin_left = 11;
    q::cell twice;
    twice.set({q::margin_left}, {q::margin_left});
    EXPECT_EQ(twice.margin_left, 11);
    // An empty list changes nothing; the single-key form applies the key after the lists.
    q::fixed_width = 70;
    twice.set({}, {}, q::fixed_width);
    EXPECT_EQ(twice.fixed_width, 70);
    EXPECT_EQ(twice.margin_left, 11);
    delete c.background();
    delete twice.background();
}

// These keys change the content widget during set itself, with no layout pass in between. The
// content belongs to parent, which deletes it, so only the background is freed by hand.
TEST(cell, widget_keys_act_on_content_at_once) {
    QWidget parent;
    auto* content = new QWidget(&parent);
    // This is the size that the from-content key reads further down.
    content->resize(33, 21);
    content->setStyleSheet("color:red;");
    q::cell c(content);
    parent.show();
    // The assignment only stores 40 and 20 in the key. They reach the content when fixed_size is
    // listed later, and the same stored pair is used again for the empty cell at the end.
    q::fixed_size = {40, 20};
    q::style = "background:blue;color:green;";
    q::background_style = "background-color:rgb(1,2,3);";
    // Order counts for the background: background_style sets the sheet and no_background appends
    // its two declarations to it. In the resulting sheet the later background-color overrides the
    // rgb one.
    c.set({q::style, q::background_style, q::no_background, q::hidden, q::disabled});
    EXPECT_EQ(content->styleSheet(), QStringLiteral("background:blue;color:green;"));
    EXPECT_EQ(c.background()->styleSheet(),
              QStringLiteral("background-color:rgb(1,2,3);background-color:none;background-image:none;"));
    EXPECT_TRUE(content->isHidden());
    EXPECT_FALSE(content->isEnabled());
    // This copies the content's present 33 by 21 into the cell, so it has to run before fixed_size
    // is applied. Afterwards it would read a widget already forced to 40 by 20.
    c.set({q::fixed_size_and_cell_width_from_content});
    EXPECT_EQ(c.fixed_width, 33);
    EXPECT_EQ(c.fixed_height, 21);
    EXPECT_EQ(c.cell_width, 33);
    c.set({q::fixed_size});
    // A fixed size shows up as equal minimum and maximum sizes.
    EXPECT_EQ(content->minimumSize(), QSize(40, 20));
    EXPECT_EQ(content->maximumSize(), QSize(40, 20));
    EXPECT_EQ(c.widget(), content);
    EXPECT_FALSE(c.isEmpty());
    delete c.background();

    // Without content the widget keys change nothing but the fixed size is still recorded.
    q::cell empty;
    // fixed_size_from_content comes last and would overwrite the recorded size if there were a
    // widget to measure. Without one it leaves the 40 and 20 from fixed_size in place.
    empty.set({q::fixed_size, q::style, q::hidden, q::disabled, q::fixed_size_from_content});
    EXPECT_EQ(empty.fixed_width, 40);
    EXPECT_EQ(empty.fixed_height, 20);
    delete empty.background();
}

// The parser cuts the text at semicolons and splits a piece at its first colon. Printing writes
// the names in sorted order and ends each declaration with a semicolon, so the output can differ
// from the input even when nothing was dropped.
TEST(stylesheet, parse_and_print) {
    struct row {
        const char* what;
        std::string text;
        std::string printed;
    };
    // Since nothing is trimmed, " color" and "color " are two different names, and the leading
    // space sorts first. In the selector row the first piece gives the name "QLabel{color" with
    // the value red; the remaining "}" has no colon and is dropped, which is why the printed text
    // lacks its closing brace.
    const row rows[] = {
        {"later value wins, names in order", "color:red;background:blue;color:green;", "background:blue;color:green;"},
        {"a second colon stays in the value", "image:url(:/gui/a.png);", "image:url(:/gui/a.png);"},
        {"empty pieces, no colon, empty name or value are dropped", ";;justtext;:novalue;noname:;a:1", "a:1;"},
        {"nothing is trimmed", " color:red; color :blue;", " color:red; color :blue;"},
        {"selector blocks are cut like any text", "QLabel{color:red;}", "QLabel{color:red;"},
        {"empty text", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        q::stylesheet sheet;
        sheet.set(r.text);
        EXPECT_EQ(sheet.to_string(), r.printed);
    }
    // Text never fills groups by itself, as the selector row above shows, so the test writes into
    // them directly. A group is printed after the plain declarations as one block with a newline
    // behind it.
    q::stylesheet grouped(QStringLiteral("a:1;"));
    grouped.groups["QLabel"]["color"] = "red";
    grouped.groups["QPushButton"];  // an empty group writes nothing
    EXPECT_EQ(grouped.to_string(), "a:1;QLabel{color:red;}\n");
    QWidget w;
    // The é takes two bytes in UTF-8, so this round trip fails if the text passes through another
    // encoding on its way to the widget.
    q::stylesheet(QString::fromUtf8("content:\"é\";")).apply(&w);
    EXPECT_EQ(w.styleSheet(), QString::fromUtf8("content:\"é\";"));
}

// Each declaration is looked up by name in the widget's current sheet. If found, its value is
// replaced where it stands, up to the next semicolon or the end of the text; otherwise the
// declaration is appended. The order of the existing sheet therefore survives, whatever order the
// new declarations come in.
TEST(stylesheet, merge_style) {
    struct row {
        const char* what;
        QString current;
        QString declarations;
        QString merged;
    };
    // In the first row border is handled first but stays second in the result, because it is
    // replaced where it stood. In the selector row the search does not stop at braces, so the
    // border inside QToolTip changes and no separate declaration is added.
    const row rows[] = {
        {"both replaced in place", "margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);",
         "border:none;margin:2px 2px 2px 2px;", "margin:2px 2px 2px 2px;border:none;"},
        {"an identical declaration stays, the other is replaced", "border:none;margin:0px;",
         "border:none;margin:2px 2px 2px 2px;", "border:none;margin:2px 2px 2px 2px;"},
        {"an identical declaration stays, the other is appended", "border:none;", "border:none;margin:1px;",
         "border:none;margin:1px;"},
        {"missing final semicolon", "color:red;", "color:blue", "color:blue;"},
        {"empty declarations change nothing", "color:red;", "", "color:red;"},
        {"a key inside a selector block counts", "QToolTip{border:1px solid rgb(99,99,99);background-image:none;}",
         "border:none;", "QToolTip{border:none;background-image:none;}"},
        {"a last declaration without semicolon runs to the end", "a:1;border:2px", "border:0;", "a:1;border:0;"},
        {"pieces without a colon are skipped", "a:1;b:2;", ";;b:3;", "a:1;b:3;"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new widget for each row keeps one row's merged sheet out of the next.
        QWidget w;
        w.setStyleSheet(r.current);
        q::merge_style(&w, r.declarations);
        EXPECT_EQ(w.styleSheet(), r.merged);
    }
}

}  // namespace
