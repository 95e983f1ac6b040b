/*
 * Runs the colour picker against real screen content on X11. The fixture shows a window with known
 * pixels, starts picks on it and records the picker's signals in order; the tests then move the
 * cursor, send clicks and keys, and compare the record. Sampling reads the screen, so the cursor
 * has to be in place before a pick starts, and events from the start are cleared before later ones
 * are checked.
 */
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <kv/widgets/kit/colorpicker/colorpicker.h>
#include <kv/widgets/kit/colorpicker/colorpicker_details.h>
#include <kv/widgets/kit/colorpicker/colorpicking_overlay.h>

// Readable colours in failure messages.
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << "rgba(" << c.red() << "," << c.green() << "," << c.blue() << "," << c.alpha() << ")"
        << (c.isValid() ? "" : " invalid");
}

namespace {

// A window of known colours at a known place: black, with one pixel of red 250 at (50, 50) and a grey square
// around (150, 150). It records the keys that reach it.
class pattern_window : public QWidget {
public:
    // Stays at 0 while a pick consumes the keys, and grows again once the window receives them
    // itself.
    int key_presses = 0;

    pattern_window() {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(100, 100, 200, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.fillRect(QRect(50, 50, 1, 1), QColor(250, 0, 0));
        // The square covers 140 to 160 in both directions, so a 5 by 5 sample centred on (150,
        // 150) lies wholly inside it and averages to exactly this colour.
        p.fillRect(QRect(140, 140, 21, 21), QColor(90, 120, 150));
    }
    void keyPressEvent(QKeyEvent*) override { ++key_presses; }
};

// The picker's signals in the order they came.
struct recorder {
    std::vector<std::pair<char, QColor>> events;  // 'h' hovering, 'p' picked, 'c' cancelled

    // The lambdas hold this recorder's address, so it must not be copied or moved, and it has to
    // exist whenever the picker emits.
    explicit recorder(kv::colorpicker& picker) {
        QObject::connect(&picker, &kv::colorpicker::hovering, [this](QColor c) { events.emplace_back('h', c); });
        QObject::connect(&picker, &kv::colorpicker::picked, [this](QColor c) { events.emplace_back('p', c); });
        QObject::connect(&picker, &kv::colorpicker::cancelled, [this] { events.emplace_back('c', QColor()); });
    }
};

// Qt's message handler is a plain function pointer and cannot carry state, so the target goes
// through this global. It must point to a live vector while capture is installed.
std::vector<QString>* captured = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) { captured->push_back(text); }

class colorpicker_x11 : public ::testing::Test {
protected:
    // The declaration order matters: the picker is built on the window, and the recorder connects
    // to the picker.
    pattern_window window;
    kv::colorpicker picker{&window};
    recorder signals_{picker};

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        // The pattern is on the screen where the tests expect it.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 150, 150, 1, 1).toImage();
        ASSERT_EQ(QColor(shot.pixel(0, 0)), QColor(250, 0, 0));
    }
    // Ends a pick that a failed assertion left running, while the window and the recorder still
    // exist.
    void TearDown() override { picker.stop_pick(); }

    // Converts window coordinates to screen coordinates; the 100 must match the position set in
    // pattern_window.
    static QPoint global(int x, int y) { return QPoint(100 + x, 100 + y); }
};

TEST_F(colorpicker_x11, pick_size_decides_the_sampled_square) {
    struct row {
        int size;
        int red;  // of the first sample, centred on the red pixel
        std::vector<QString> warnings;
    };
    // One red pixel among black ones makes the average show the sample's area. Size 4 becomes 5,
    // so 250 / 25 gives 10; size 3 gives 250 / 9, which is 27 after truncation. Zero and negative
    // sizes sample a single pixel, giving the full 250, and do so without a warning.
    const row rows[] = {
        {4,
         250 / 25,
         {"void kv::colorpicker_details::start_pick(int): Pick size 4 is even. Increasing to 5 to make it odd."}},
        {0, 250, {}},
        {-3, 250, {}},
        {1, 250, {}},
        {3, 250 / 9, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.size);
        QCursor::setPos(global(50, 50));
        signals_.events.clear();
        std::vector<QString> messages;
        captured = &messages;
        // The handler is swapped only around start_pick, so messages from other calls cannot enter
        // the comparison.
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        picker.start_pick(r.size);
        qInstallMessageHandler(previous);
        EXPECT_TRUE(picker.is_picking());
        EXPECT_EQ(messages, r.warnings);
        // Starting a pick samples at once and emits one hovering signal, before the mouse has
        // moved.
        ASSERT_EQ(signals_.events.size(), 1u);
        EXPECT_EQ(signals_.events[0].first, 'h');
        EXPECT_EQ(signals_.events[0].second, QColor(r.red, 0, 0));
        picker.stop_pick();
        EXPECT_FALSE(picker.is_picking());
    }
}

TEST_F(colorpicker_x11, click_reports_hovering_then_picked_with_the_same_colour) {
    QCursor::setPos(global(10, 10));
    picker.start_pick(1);
    ASSERT_EQ(signals_.events.size(), 1u);
    EXPECT_EQ(signals_.events[0].second, QColor(0, 0, 0));
    signals_.events.clear();
    // The click lands on the red pixel although the cursor was placed on black at (10, 10). The
    // hovering signal before picked shows that the click takes a new sample instead of reusing the
    // old colour.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    const std::vector<std::pair<char, QColor>> expected = {{'h', QColor(250, 0, 0)}, {'p', QColor(250, 0, 0)}};
    EXPECT_EQ(signals_.events, expected);
    EXPECT_FALSE(picker.is_picking());
}

TEST_F(colorpicker_x11, escape_cancels_and_other_keys_are_swallowed) {
    QCursor::setPos(global(150, 150));
    picker.start_pick(5);
    signals_.events.clear();
    QTest::keyClick(&window, Qt::Key_A);
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(picker.is_picking());
    // The keys were sent to the window, yet its handler never ran: the picker took them first.
    EXPECT_EQ(window.key_presses, 0);
    EXPECT_TRUE(signals_.events.empty());
    QTest::keyClick(&window, Qt::Key_Escape);
    const std::vector<std::pair<char, QColor>> cancelled = {{'c', QColor()}};
    EXPECT_EQ(signals_.events, cancelled);
    EXPECT_FALSE(picker.is_picking());

    // Return picks at the cursor.
    picker.start_pick(5);
    signals_.events.clear();
    // The cursor has not moved since the start of the test, so Return samples the grey square.
    QTest::keyClick(&window, Qt::Key_Return);
    const std::vector<std::pair<char, QColor>> returned = {{'h', QColor(90, 120, 150)}, {'p', QColor(90, 120, 150)}};
    EXPECT_EQ(signals_.events, returned);
    EXPECT_FALSE(picker.is_picking());
    // After the pick the window gets its keys again.
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_EQ(window.key_presses, 1);
}

TEST_F(colorpicker_x11, magnifier_flips_near_the_screen_edges_and_hides_at_size_1) {
    kv::colorpicker_details& d = *picker.details;
    picker.set_show_overlay(true);
    QCursor::setPos(global(150, 150));
    picker.start_pick(5);
    ASSERT_NE(d.overlay, nullptr);
    EXPECT_TRUE(d.overlay->isVisible());
    EXPECT_EQ(d.overlay->size(), QSize(75, 75));
    EXPECT_EQ(d.overlay->cells, 5);
    EXPECT_EQ(d.overlay->color, QColor(90, 120, 150));
    // The magnifier's corner normally sits 10 pixels right of and below the cursor.
    EXPECT_EQ(d.overlay->pos(), global(150, 150) + QPoint(10, 10));

    const QSize screen = QGuiApplication::primaryScreen()->availableVirtualSize();
    struct row {
        QPoint cursor, magnifier;
    };
    // The magnifier is 75 wide, so at width - 85 it starts at width - 75 and just fits. One pixel
    // further it would stick out, and it flips to end at the cursor: width - 84 - 75, without the
    // gap of 10. The first two rows flip one axis and leave the other at cursor plus 10.
    const row rows[] = {
        {{screen.width() - 20, 300}, {screen.width() - 20 - 75, 310}},
        {{300, screen.height() - 20}, {310, screen.height() - 20 - 75}},
        {{screen.width() - 85, screen.height() - 85}, {screen.width() - 75, screen.height() - 75}},
        {{screen.width() - 84, screen.height() - 84}, {screen.width() - 84 - 75, screen.height() - 84 - 75}},
    };
    for (const row& r : rows) {
        // hover takes the position as an argument, so the rows are tried without moving the real
        // cursor.
        ASSERT_TRUE(d.hover(r.cursor));
        EXPECT_EQ(d.overlay->pos(), r.magnifier) << r.cursor.x() << "," << r.cursor.y();
    }
    picker.stop_pick();
    EXPECT_FALSE(d.overlay->isVisible());

    // A pick of size 1 keeps the magnifier hidden although the overlay is still switched on.
    picker.start_pick(1);
    EXPECT_FALSE(d.overlay->isVisible());
}

TEST_F(colorpicker_x11, outside_the_widget_a_moving_cursor_samples_and_a_resting_one_does_not) {
    // Another window of one colour, away from the picker's widget.
    QWidget other;
    other.setWindowFlags(Qt::FramelessWindowHint);
    other.setGeometry(700, 500, 200, 200);
    other.setStyleSheet("background-color: rgb(30, 160, 70);");
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::qWait(50);

    QCursor::setPos(QPoint(800, 600));
    picker.start_pick(5);
    // Gives the first samples time to arrive before they are cleared; the 150 ms after that must
    // stay silent.
    QTest::qWait(100);
    signals_.events.clear();
    QTest::qWait(150);
    EXPECT_TRUE(signals_.events.empty()) << "the cursor rests";

    // Small steps keep the previous cursor position inside the sampled square: nothing the picker puts on the
    // screen under the cursor may show in the sample.
    for (int step = 1; step <= 3; ++step) {
        // The window spans 700 to 899 by 500 to 699, so the sampled squares stay inside its single
        // colour. One foreign pixel in a sample could shift the average and fail the comparison
        // below.
        QCursor::setPos(QPoint(800 + step, 600));
        QTest::qWait(80);
    }
    ASSERT_FALSE(signals_.events.empty());
    for (const auto& e : signals_.events) {
        EXPECT_EQ(e.first, 'h');
        EXPECT_EQ(e.second, QColor(30, 160, 70));
    }
}

}  // namespace
