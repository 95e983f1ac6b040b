// The callback-driven hybrid widget: dispatch order and the stop flag, mouse callbacks, the placing rules of
// its children and their trace.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <kv/widgets/kit/qt_hybrid.h>

namespace {

using tqgui::qt_hybrid;

// Makes an entry that appends name to log when it runs. The name is copied, but the log is held by
// reference and must outlive the widget's paints. Each run also checks that the painter arrives
// active and with antialiasing already on.
qt_hybrid::paint_entry paint_logging(std::vector<std::string>& log, const std::string& name) {
    qt_hybrid::paint_entry e;
    e.with_arg = [&log, name](QPainter& p) {
        EXPECT_TRUE(p.isActive());
        EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing));
        log.push_back(name);
    };
    return e;
}

TEST(qt_hybrid, paint_runs_by_key_then_insertion_order_and_skips_empty_entries) {
    std::vector<std::string> log;
    qt_hybrid w;
    w.resize(40, 20);
    w.on_paint.emplace(0, paint_logging(log, "a"));
    w.on_paint.emplace(0, qt_hybrid::paint_entry{});  // nothing set: skipped
    w.on_paint.emplace(0, paint_logging(log, "b"));
    // Added after the entries with key 0 but run before them: the key decides first, and insertion
    // order only settles equal keys, as with "a" and "b".
    w.on_paint.emplace(-1, paint_logging(log, "first"));
    w.on_paint.emplace(5, paint_logging(log, "last"));
    // Renders the widget before returning, so the log is complete on the next line.
    w.grab();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "a", "b", "last"}));
}

TEST(qt_hybrid, an_entry_runs_only_its_first_set_callback_and_stop_ends_only_that_paint) {
    std::vector<std::string> log;
    int paints = 0;
    qt_hybrid w;
    w.resize(40, 20);
    qt_hybrid::paint_entry all_three;
    all_three.no_arg = [&] { log.push_back("no_arg"); };
    all_three.with_arg = [&](QPainter&) { log.push_back("with_arg"); };
    all_three.with_stop = [&](QPainter&, bool& stop) {
        log.push_back("with_stop");
        // The first grab raises paints to 1, so stop becomes true and the entries at keys 1 and 2
        // are not reached. The second raises it to 2, stop stays false and both run.
        stop = (++paints == 1);  // stops the first paint only
    };
    qt_hybrid::paint_entry arg_and_plain;
    arg_and_plain.no_arg = [&] { log.push_back("plain"); };
    arg_and_plain.with_arg = [&](QPainter&) { log.push_back("arg"); };
    qt_hybrid::paint_entry plain;
    plain.no_arg = [&] { log.push_back("only_plain"); };
    w.on_paint.emplace(0, all_three);
    w.on_paint.emplace(1, arg_and_plain);
    w.on_paint.emplace(2, plain);

    w.grab();
    EXPECT_EQ(log, (std::vector<std::string>{"with_stop"}));
    log.clear();
    w.grab();
    // One line per entry: with_stop is preferred to with_arg, and with_arg to no_arg, so the less
    // preferred callbacks of the same entry stay silent.
    EXPECT_EQ(log, (std::vector<std::string>{"with_stop", "arg", "only_plain"}));
}

TEST(qt_hybrid, mouse_callbacks_get_their_events_and_a_double_click_presses_first) {
    std::vector<std::string> log;
    qt_hybrid w;
    w.resize(40, 20);
    const auto logging = [&log](const char* name) {
        qt_hybrid::mouse_entry e;
        e.with_arg = [&log, name](QMouseEvent* event) {
            log.push_back(std::string(name) + " " + std::to_string(event->pos().x()));
        };
        return e;
    };
    w.on_mouse_press.emplace(0, logging("press"));
    w.on_mouse_release.emplace(0, logging("release"));
    w.on_mouse_double_click.emplace(0, logging("double"));
    w.on_mouse_move.emplace(0, logging("move"));
    qt_hybrid::mouse_entry stopper;
    stopper.with_stop = [&log](QMouseEvent*, bool& stop) {
        log.push_back("stopper");
        stop = true;
    };
    // Key -1 places it ahead of the release logger at key 0, so "release 5" must not appear in the
    // log.
    w.on_mouse_release.emplace(-1, stopper);

    // sendEvent delivers the event before it returns, so the event can live on the stack and the
    // log follows the order of the calls.
    const auto send = [&w](QEvent::Type type, int x) {
        QMouseEvent e(type, QPointF(x, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    send(QEvent::MouseButtonPress, 3);
    send(QEvent::MouseMove, 4);
    send(QEvent::MouseButtonRelease, 5);  // the stopper runs first and ends it
    // This single event logs twice, because the press callbacks run before the double-click ones.
    send(QEvent::MouseButtonDblClick, 6);
    EXPECT_EQ(log, (std::vector<std::string>{"press 3", "move 4", "stopper", "press 6", "double 6"}));
}

// Each size or position is a fraction of the parent, here 150 by 60, plus an offset in pixels. The
// anchor shifts the child by a fraction of its own size.
TEST(qt_hybrid, children_follow_their_rules_with_the_maximum_winning) {
    struct row {
        const char* what;
        qt_hybrid::child_placement rule;
        QRect expected;
    };
    const auto rule = [](auto&& adjust) {
        qt_hybrid::child_placement r;
        adjust(r);
        return r;
    };
    const row table[] = {
        {"half width raised to the minimum", rule([](auto& r) {
             // Half of 150 is 75, which the minimum raises to 100.
             r.width_fraction = 0.5f;
             r.min_width_offset = 100;
             r.height_offset = 10;
         }),
         QRect(0, 0, 100, 10)},
        {"the maximum wins over the minimum", rule([](auto& r) {
             r.width_fraction = 0.5f;
             r.min_width_offset = 100;
             // 75 is first raised to 100 and then cut to 80, so the maximum has to be applied
             // last.
             r.max_width_offset = 80;
             r.height_offset = 10;
         }),
         QRect(0, 0, 80, 10)},
        {"a maximum by fraction", rule([](auto& r) {
             r.width_offset = 200;
             // 0.3 of 150 is 45, which cuts the 200 down; the height is half of 60.
             r.max_width_fraction = 0.3f;
             r.height_fraction = 0.5f;
         }),
         QRect(0, 0, 45, 30)},
        {"centred by its anchor", rule([](auto& r) {
             r.width_offset = 51;
             r.height_offset = 21;
             r.x_fraction = 0.5f;
             r.y_fraction = 0.5f;
             // Half of 51 is 25.5 and half of 21 is 10.5. The expected position subtracts 25 and
             // 10, leaving 50 and 20.
             r.anchor_x = -0.5f;
             r.anchor_y = -0.5f;
         }),
         QRect(75 - 25, 30 - 10, 51, 21)},
        {"offsets and fractions together, truncated", rule([](auto& r) {
             r.x_offset = 3;
             r.x_fraction = 0.1f;  // 3 + 15
             r.y_offset = -2;
             r.y_fraction = 0.25f;  // -2 + 15
             r.width_offset = 7;
             r.width_fraction = 0.33f;  // 7 + 49.5
             r.height_offset = 1;
             r.min_height_fraction = 0.2f;  // raised to 12
         }),
         QRect(18, 13, 56, 12)},
    };
    for (const row& r : table) {
        qt_hybrid w;
        w.resize(150, 60);
        // Declared after its parent and so destroyed before it: the child leaves the parent's list
        // in time, and the parent does not try to delete a stack object.
        QWidget child(&w);
        qt_hybrid::child_placement placed = r.rule;
        placed.widget = &child;
        w.children.push_back(qt_hybrid::child_placement{});  // a record without widget is skipped
        w.children.push_back(placed);
        w.grab();
        EXPECT_EQ(child.geometry(), r.expected) << r.what;
        // Minimum and maximum both equal the placed size, so the child is left with a fixed size.
        EXPECT_EQ(child.minimumSize(), r.expected.size()) << r.what;
        EXPECT_EQ(child.maximumSize(), r.expected.size()) << r.what;
    }
}

// A fixed size hint keeps the traced numbers independent of style and fonts.
class hinted : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(40, 10); }
};

TEST(qt_hybrid, traced_children_are_listed_with_a_running_sum_at_every_paint) {
    qt_hybrid w;
    w.resize(200, 20);
    hinted a(&w), b(&w), c(&w);
    qt_hybrid::child_placement ra;
    ra.widget = &a;
    ra.x_offset = 5;
    ra.width_offset = 3;
    // Both 0 and 7 turn the trace on; a record that leaves this field alone is not traced.
    ra.trace = 0;
    qt_hybrid::child_placement rb;  // not traced: no line, no share of the sum
    rb.widget = &b;
    rb.x_offset = 1000;
    qt_hybrid::child_placement rc;
    rc.widget = &c;
    rc.x_offset = 2;
    rc.trace = 7;
    w.children = {ra, rb, rc};

    std::ostringstream captured;
    // The old buffer must be put back before captured is destroyed, or std::cout would keep a
    // dangling pointer.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    w.grab();
    w.grab();
    std::cout.rdbuf(previous);
    // The first number is the running sum, the second the hint's width. Child a prints 5; its hint
    // of 40, its width offset of 3 and the 2 of c bring the sum to 50. The second paint starts
    // again at 5.
    EXPECT_EQ(captured.str(), "DEB 5 40\nDEB 50 40\nDEB 5 40\nDEB 50 40\n");
}

}  // namespace
