/*
 * Exercises the kit's faders through their public fields and callbacks: how a requested value
 * becomes an integer slider position, which sprite frame is painted for it, and when the value,
 * release and paint callbacks run. These are tied together by `last_position`: a paint that finds
 * the slider at another position queues a value report for the event loop, while a `set_value`
 * that takes effect records the position itself. Tests that expect a queued report therefore paint
 * first and then turn the event loop. Painting is checked with sprites whose pixels encode their
 * own coordinates, so a grabbed image tells which part of the strip it came from.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/fader_long_round.h>
#include <kv/widgets/kit/fader/fader_normal_vertical_texts.h>
#include <kv/widgets/proxy_style.h>

#include "kit_sprite.h"

namespace {

// Sprite path for the tests that look only at positions and values. They neither show nor grab the
// fader, so what this path loads has no bearing on them.
const QString no_sprite = ":/test/no_sprite.png";

// Delivers the event synchronously: the fader's handlers have finished when this returns, which
// the drag test relies on to tell direct calls from queued ones. `buttons` is passed separately
// from `button` so that a move can be sent with the left button still held.
void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Each row starts from a known slider position, makes one reporting `set_value` call and checks
// three effects: the new position, the reported values and the recorded `last_position`. A call
// that is ignored or changes nothing must leave all three alone.
TEST(fader, set_value_follows_the_scale_rules) {
    struct row {
        const char* what;
        bool logarithmic;
        double min, max;
        int start;  // slider position before the call
        float v;
        int position;                 // expected slider position afterwards
        std::vector<float> reported;  // on_value arguments
    };
    const float nan = std::nanf("");
    // Logarithmic positions are 100000 times log10 of the value, cut toward zero: log10(750) =
    // 2.87506 gives 287506, and log10(0.5) = -0.3010299 gives -30102. The start -4575 is 0.9 by
    // the same rule. Linear positions are the truncated value itself, so 70.5 sits at 70 although
    // 70.5 is reported.
    const row rows[] = {
        {"log: 750 is position 287506 and reports the requested value", true, 1, 1000, 0, 750.0f, 287506, {750.0f}},
        {"log: 1.2 and 0.9 both round to 1", true, 0.1, 10, -4575, 1.2f, -4575, {}},
        {"log: 0.5 rounds to 0, away from 0.9's 1", true, 0.1, 10, -4575, 0.5f, -30102, {0.5f}},
        {"log: above the range is ignored", true, 0.1, 10, -4575, 20.0f, -4575, {}},
        {"log: below the range is ignored", true, 0.1, 10, -4575, 0.05f, -4575, {}},
        {"linear: 150 clamps to 100 and reports 100 even at 100", false, 0, 100, 100, 150.0f, 100, {100.0f}},
        {"linear: below the minimum clamps and reports the minimum", false, 0, 100, 50, -5.0f, 0, {0.0f}},
        {"linear: the same truncated position is no change", false, 0, 100, 50, 50.9f, 50, {}},
        {"linear: a move reports the value", false, 0, 100, 50, 70.5f, 70, {70.5f}},
        {"linear: NaN is ignored", false, 0, 100, 50, nan, 50, {}},
        {"log: NaN is ignored", true, 1, 1000, 0, nan, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kv::fader f(r.min, r.max, r.min, r.logarithmic, no_sprite);
        f.setValue(r.start);
        // A marker that no row has as its expected position, so an unchanged field can be told
        // from one that was written. It is set after `setValue`, and the callback is installed
        // later still, so preparing the row leaves no trace in the results.
        const int untouched = 12345;
        f.last_position = untouched;
        std::vector<float> reported;
        f.on_value = [&](float v) { reported.push_back(v); };
        f.set_value(r.v, true);
        // The qualified call reads the raw integer position; `f.value()` gives the value on the
        // fader's own scale, which differs from it for logarithmic faders.
        EXPECT_EQ(f.QSlider::value(), r.position);
        EXPECT_EQ(reported, r.reported);
        EXPECT_EQ(f.last_position, r.reported.empty() ? untouched : r.position);
    }
}

TEST(fader, logarithmic_positions_read_back_as_powers_of_ten) {
    kv::fader f(1, 1000, 1, true, no_sprite);
    EXPECT_EQ(f.minimum(), 0);
    EXPECT_EQ(f.maximum(), 300000);
    f.setValue(287506);
    EXPECT_NEAR(f.value(), 749.998, 0.001);
    f.setValue(250000);
    EXPECT_NEAR(f.value(), 316.23, 0.01);
    f.set_value(316.4f, false);  // both round to 316: no move
    EXPECT_EQ(f.QSlider::value(), 250000);
}

// A silent call still records the new position in `last_position`. Without that, the first paint
// would find the slider at 60 with an older position recorded and would queue a report the caller
// had asked to suppress.
TEST(fader, silent_set_value_and_the_constructor_report_nothing) {
    kv::fader_normal f(0, 100, 30, false, false);
    int calls = 0;
    f.on_value = [&](float) { ++calls; };
    f.set_value(60, false);
    EXPECT_EQ(f.last_position, 60);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Turns the event loop after the window is exposed, so that a report queued by the first paint
    // would have run before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(calls, 0);  // the paint saw the position set_value already recorded
}

// The positions are those of the sprite strip: frame f of 121 at the slider's fraction f / 120.
struct sized_class {
    const char* name;
    // Builds the fader from minimum, maximum and default, hiding the constructors' differing
    // trailing arguments so that one test can loop over all the classes.
    std::function<std::unique_ptr<kv::fader>(double, double, double)> make;
    QSize widget;
    QSize sprite;
    bool vertical;
    // The frame pitch is the strip's long side divided by 121. For the small fader that is 3872 /
    // 121 = 32, so frame 60 starts at 1920 and, with the inset of 10, is read from y = 1930. The
    // other strips have a pitch of 4840 / 121 = 40, which puts frame 60 at 2400 + 9 = 2409.
    QRect frame[3];  // source rectangles of frames 0, 60 and 120
};

std::vector<sized_class> sized_classes() {
    return {
        {"small",
         [](double a, double b, double d) { return std::make_unique<kv::fader_small>(a, b, d, false); },
         {81, 12},
         {85, 3872},
         false,
         {{2, 10, 81, 12}, {2, 1930, 81, 12}, {2, 3850, 81, 12}}},
        {"medium",
         [](double a, double b, double d) { return std::make_unique<kv::fader_medium>(a, b, d, false); },
         {185, 22},
         {200, 4840},
         false,
         {{8, 9, 185, 22}, {8, 2409, 185, 22}, {8, 4809, 185, 22}}},
        {"normal",
         [](double a, double b, double d) { return std::make_unique<kv::fader_normal>(a, b, d, false, true); },
         {230, 22},
         {250, 4840},
         false,
         {{10, 9, 230, 22}, {10, 2409, 230, 22}, {10, 4809, 230, 22}}},
        {"normal without centre mark",
         [](double a, double b, double d) { return std::make_unique<kv::fader_normal>(a, b, d, false, false); },
         {230, 22},
         {250, 4840},
         false,
         {{10, 9, 230, 22}, {10, 2409, 230, 22}, {10, 4809, 230, 22}}},
        {"normal vertical",
         [](double a, double b, double d) {
             return std::make_unique<kv::fader_normal_vertical>(a, b, d, false, false);
         },
         {22, 230},
         {4840, 250},
         true,
         {{9, 10, 22, 230}, {2409, 10, 22, 230}, {4809, 10, 22, 230}}},
    };
}

// Which source rectangle a painted fader shows: the sprite positions at its first and last pixel.
QRect painted_source(kv::fader& f, bool tall) {
    // Grabbing renders the widget without showing it. The two corners are enough to catch a wrong
    // offset as well as a wrong size, and `QRect(first, last)` counts both corner pixels as
    // inside, so an unscaled copy gives exactly the widget's width and height.
    const QImage shot = f.grab().toImage();
    const QPoint first = kv_test::sprite_position(shot.pixel(0, 0), tall);
    const QPoint last = kv_test::sprite_position(shot.pixel(shot.width() - 1, shot.height() - 1), tall);
    return QRect(first, last);
}

TEST(fader, sized_classes_paint_frames_0_60_and_120_from_their_source_rectangles) {
    for (const sized_class& c : sized_classes()) {
        SCOPED_TRACE(c.name);
        // With a range of 0 to 120 the slider position is also the frame number, so the positions
        // set below select frames 0, 60 and 120 directly.
        std::unique_ptr<kv::fader> f = c.make(0, 120, 0);
        EXPECT_EQ(f->size(), c.widget);
        EXPECT_EQ(f->focusPolicy(), Qt::NoFocus);
        // The long strip is stored tall for horizontal faders and wide for the vertical one.
        f->sprite = kv_test::coordinate_sprite(c.sprite, !c.vertical);
        f->sprite_disabled = f->sprite;
        const int positions[3] = {0, 60, 120};
        for (int i = 0; i < 3; ++i) {
            f->setValue(positions[i]);
            EXPECT_EQ(painted_source(*f, !c.vertical), c.frame[i]) << "frame " << positions[i];
        }
        // An empty range has no fraction: it draws frame 0.
        std::unique_ptr<kv::fader> empty = c.make(5, 5, 5);
        empty->sprite = f->sprite;
        empty->sprite_disabled = f->sprite;
        EXPECT_EQ(painted_source(*empty, !c.vertical), c.frame[0]);
    }
}

// Covers the two ways of looking disabled. The small fader swaps to its second image, which is
// filled with one flat colour so that any probed pixel identifies it; the normal fader keeps its
// image and blends it.
TEST(fader, disabled_faders_dim_or_switch_to_the_disabled_sprite) {
    kv::fader_small small(0, 120, 60, false);
    small.sprite = kv_test::coordinate_sprite({85, 3872}, true);
    small.sprite_disabled = QImage(85, 3872, QImage::Format_ARGB32);
    small.sprite_disabled.fill(qRgb(1, 2, 3));
    small.setEnabled(false);
    EXPECT_EQ(small.grab().toImage().pixel(40, 6), qRgb(1, 2, 3));

    // The others draw their sprite at half opacity over the background.
    kv::fader_normal normal(0, 120, 60, false, true);
    normal.sprite = QImage(250, 4840, QImage::Format_ARGB32);
    normal.sprite.fill(Qt::transparent);
    // A fully transparent sprite lets the background through, which gives the reference value.
    // Opaque black at half opacity must then leave half of it, for instance 20 from a background
    // of 40; the tolerance of 2 absorbs rounding.
    const int background = qRed(normal.grab().toImage().pixel(100, 10));
    normal.sprite.fill(Qt::black);
    EXPECT_EQ(normal.grab().toImage().pixel(100, 10), qRgb(0, 0, 0));
    normal.setEnabled(false);
    EXPECT_NEAR(qRed(normal.grab().toImage().pixel(100, 10)), background / 2, 2);
}

TEST(fader, right_click_release_resets_and_reports) {
    struct row {
        const char* what;
        float start;
        bool own_right_click;
        std::vector<float> reported;
        int right_clicks;
    };
    // The default is 50 in each row. Starting at 80, the reset reports 50 and the release reports
    // 50 again. With an `on_right_click` handler the value stays at 80, and only the release
    // reports it.
    const row rows[] = {
        {"away from the default: the reset and the release report", 80, false, {50, 50}, 0},
        {"at the default: only the release reports", 50, false, {50}, 0},
        {"own handler replaces the reset", 80, true, {80}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kv::fader_normal f(0, 100, 50, false, false);
        // Silent, and done before the callbacks are installed, so `reported` holds nothing but the
        // effects of the click.
        f.set_value(r.start, false);
        std::vector<float> reported;
        int releases = 0, right_clicks = 0, left_releases = 0;
        f.on_value = [&](float v) { reported.push_back(v); };
        f.on_release = [&](float v) {
            EXPECT_EQ(v, f.value());
            ++releases;
        };
        f.on_left_release = [&](float) { ++left_releases; };
        if (r.own_right_click) {
            f.on_right_click = [&] { ++right_clicks; };
        }
        // The value reports arrive during the click itself, whereas `on_release` is queued. That
        // is why `reported` is checked at once and `releases` both before and after the wait.
        QTest::mouseClick(&f, Qt::RightButton, Qt::NoModifier, QPoint(100, 11));
        EXPECT_EQ(reported, r.reported);
        EXPECT_EQ(releases, 0) << "on_release waits for the event loop";
        QTest::qWait(5);
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(right_clicks, r.right_clicks);
        EXPECT_EQ(left_releases, 0);
    }
}

// The click queues `on_release`, then the fader goes out of scope before the event loop turns. The
// counter lives outside the block, so a late call would still be counted.
TEST(fader, on_release_is_dropped_with_a_destroyed_fader) {
    int releases = 0;
    {
        kv::fader_normal f(0, 100, 50, false, false);
        f.on_release = [&](float) { ++releases; };
        QTest::mouseClick(&f, Qt::RightButton, Qt::NoModifier, QPoint(100, 11));
    }
    QTest::qWait(5);
    EXPECT_EQ(releases, 0);
}

TEST(fader, drag_reports_once_per_paint_after_the_paint) {
    // Declared before the fader so that it outlives it: `setStyle` does not take ownership of the
    // style.
    kv::proxy_style style;  // as in the application: a left click puts the handle under the pointer
    kv::fader_normal f(0, 1000, 0, false, false);
    f.setStyle(&style);
    std::string trace;  // 'P' paint, 'V' value report
    bool in_mouse_handler = false;
    f.on_paint = [&](QPainter&, int&, int&) { trace += 'P'; };
    f.on_value = [&](float) {
        // Reports must come from the event loop. One made directly by a mouse handler would arrive
        // while the flag is set, because `send_mouse` is synchronous.
        EXPECT_FALSE(in_mouse_handler);
        trace += 'V';
    };
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QTest::qWait(10);
    // Drops the paints and reports caused by showing the window, leaving only those of the drag.
    trace.clear();

    const auto mouse = [&](QEvent::Type type, int x, Qt::MouseButton button) {
        in_mouse_handler = true;
        send_mouse(&f, type, QPoint(x, 11), button, Qt::LeftButton);
        in_mouse_handler = false;
    };
    mouse(QEvent::MouseButtonPress, 20, Qt::LeftButton);
    const int moves = 60;
    // The pointer travels from x = 20 to x = 200 in 60 steps of 3 pixels. The event loop turns
    // only after each sixth step, so six moves can share one paint; the 10 batches leave room for
    // at least 5 reports but fewer than 60.
    for (int i = 1; i <= moves; ++i) {
        mouse(QEvent::MouseMove, 20 + 3 * i, Qt::NoButton);
        if (i % 6 == 0) {
            QApplication::processEvents();  // paints what moved
            QApplication::processEvents();  // runs the reports the paint queued
        }
    }
    QTest::qWait(20);

    const auto count = [&](char c) { return std::count(trace.begin(), trace.end(), c); };
    EXPECT_GE(count('V'), 5) << trace;
    EXPECT_LE(count('V'), count('P')) << trace;
    EXPECT_LT(count('V'), moves) << trace;
    // Each report follows a paint of its own.
    EXPECT_EQ(trace.find("VV"), std::string::npos) << trace;
    EXPECT_EQ(trace.front(), 'P') << trace;
    EXPECT_GT(f.QSlider::value(), 100);
}

// An ignored wheel or key event would travel on to the parent, so an unchanged scroll bar shows
// that the fader keeps these events to itself.
TEST(fader, wheel_and_keys_change_nothing_and_do_not_scroll_the_parent) {
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->addSpacing(400);
    auto* f = new kv::fader_normal(0, 100, 50, false, false);
    layout->addWidget(f);
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // A position away from both ends, with the fader in view. At an end, scrolling in one
    // direction would have no visible effect and could go unnoticed.
    area.verticalScrollBar()->setValue(300);
    int reports = 0;
    f->on_value = [&](float) { ++reports; };

    const QPoint at(100, 11);
    for (int delta : {120, -120, 480}) {
        QWheelEvent wheel(at, f->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f, &wheel);
    }
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_Home}) {
        QTest::keyClick(f, key);
    }
    QTest::qWait(20);
    EXPECT_EQ(f->QSlider::value(), 50);
    EXPECT_EQ(area.verticalScrollBar()->value(), 300);
    EXPECT_EQ(reports, 0);
}

// The slider stands at 0, since log10(1) is 0, while the recorded position is 1. The first paint
// takes this difference for a move and reports the value once, after which the two agree.
TEST(fader, logarithmic_default_at_the_minimum_reports_once_after_the_first_paint) {
    kv::fader_normal f(1, 1000, 1, true, false);
    EXPECT_EQ(f.QSlider::value(), 0);
    EXPECT_EQ(f.last_position, 1);  // the default truncated, a value rather than a position
    std::vector<float> reported;
    f.on_value = [&](float v) { reported.push_back(v); };
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QTest::qWait(20);
    EXPECT_EQ(reported, std::vector<float>{1.0f});
}

TEST(fader, vertical_with_texts_loses_20_pixels_per_empty_text) {
    struct row {
        QString top, bottom;
        int height;
    };
    // The full height is 230 for the fader plus 20 for each of two texts. An empty text gets no
    // label and no row, so the height drops to 250 with one text and to 230 with none.
    for (const row& r : {row{"top", "bottom", 270}, row{"top", "", 250}, row{"", "bottom", 250}, row{"", "", 230}}) {
        kv::fader_normal_vertical_texts w(0, 100, 50, false, true, r.top, r.bottom);
        EXPECT_EQ(w.size(), QSize(22, r.height)) << r.top.toStdString() << "/" << r.bottom.toStdString();
        ASSERT_NE(w.vertical_fader, nullptr);
        EXPECT_EQ(w.vertical_fader->parentWidget(), &w);
        EXPECT_EQ(w.vertical_fader->orientation(), Qt::Vertical);
        EXPECT_EQ(w.vertical_fader->size(), QSize(22, 230));

        // The cells stack in one column: a 20-pixel row per text, the fader between them.
        w.show();
        // The layout places the cells once the widget is shown, so geometry is read only after
        // this.
        QApplication::processEvents();
        const int fader_top = r.top.isEmpty() ? 0 : 20;
        EXPECT_EQ(w.vertical_fader->geometry(), QRect(0, fader_top, 22, 230));
        const auto labels = w.findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), int(!r.top.isEmpty()) + int(!r.bottom.isEmpty()));
        for (const QLabel* label : labels) {
            const int y = label->text() == r.top ? 0 : fader_top + 230;
            EXPECT_EQ(label->geometry(), QRect(0, y, 22, 20)) << label->text().toStdString();
            EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        }
    }
}

TEST(fader, long_round_draws_caption_and_reports_after_paint) {
    kv::fader_long_round f(0, 100, 25, false, "Strength: %1 %");
    f.decimals = 1;
    f.resize(300, 45);
    std::vector<float> reported;
    f.on_value = [&](float v) { reported.push_back(v); };
    int overs = 0;
    f.on_paint_over = [&](QPainter&, int&, int&) { ++overs; };
    // Moves the slider from 25 to 70 without going through `set_value`, so the position is not yet
    // recorded and the next paint has something to report.
    f.setValue(70);
    f.grab();
    EXPECT_EQ(overs, 1);
    QTest::qWait(5);
    EXPECT_EQ(reported, std::vector<float>{70.0f});

    // The value part takes the value colour; a caption without ":" has no value part and is drawn whole in the
    // label colour.
    const auto value_coloured_pixels = [&f] {
        const QImage shot = f.grab().toImage();
        int n = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y);
                n += qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80;
            }
        }
        return n;
    };
    f.value_color = QColor(255, 0, 0);
    f.caption = "Strength: %1";
    EXPECT_GT(value_coloured_pixels(), 0);
    f.caption = "Strength %1";
    EXPECT_EQ(value_coloured_pixels(), 0);
    // The counter-check: with both caption parts in the label colour the count falls to zero, so
    // the red counted earlier came from the value part and not from elsewhere in the widget.
    f.value_color = f.label_color;
    f.caption = "Strength: %1";
    EXPECT_EQ(value_coloured_pixels(), 0);
}

}  // namespace
