#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/lineedit.h>

#include "kit_sprite.h"
#include "test_support.h"

namespace {

// A dial linked to its text field in the owners' order, in a window that can give the field the focus.
struct linked_dial {
    QWidget window;
    kv_dial* dial;
    kv_dial_text* text;
    std::vector<float> reported;

    linked_dial(double min, double max, double default_value, float text_min, float text_max, int decimals,
                const QString& format) {
        dial = new kv_dial(min, max, default_value, text_min, text_max);
        dial->decimals = decimals;
        dial->value_callback = [this](float v) { reported.push_back(v); };
        text = new kv_dial_text(text_min, text_max, format);
        text->setFixedWidth(55);
        text->dial = dial;
        dial->set_text_field(text);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(dial);
        layout->addWidget(text);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The window's hide at its end takes the focus from the field, which reports its text once more.
    ~linked_dial() { dial->value_callback = nullptr; }

    void focus_text() {
        text->setFocus();
        EXPECT_TRUE(text->hasFocus());
    }
    void type(const QString& keys) {
        text->selectAll();
        QTest::keyClicks(text, keys);
    }
};

TEST(kv_dial, rotation_dial_takes_typed_45_on_return) {
    linked_dial d(-180, 180, 0, -180, 180, 2, "%1°");
    EXPECT_EQ(d.text->text(), "0.00°");
    EXPECT_TRUE(d.reported.empty()) << "linking re-applies the default, which was applied already";

    d.focus_text();
    d.type("45");
    EXPECT_TRUE(d.reported.empty()) << "typing never moves the dial while the field has the focus";
    EXPECT_EQ(d.dial->QAbstractSlider::value(), 0);
    QTest::keyClick(d.text, Qt::Key_Return);
    EXPECT_FALSE(d.text->hasFocus());
    EXPECT_EQ(d.reported, std::vector<float>{45.0f});
    EXPECT_EQ(d.text->text(), "45.00°");
    EXPECT_EQ(d.dial->QAbstractSlider::value(), 45000);
    EXPECT_EQ(d.dial->value, 45.0f);
}

TEST(kv_dial, value_beyond_the_knot_range_is_applied_with_the_knot_at_its_end) {
    linked_dial d(1, 1000, 100, 0.1f, 10000, 0, "%1 %");
    d.dial->sprite = kv_test::coordinate_sprite({82, 12 + 69 * 60 + 59}, true);
    d.dial->set_value(5000, true);
    EXPECT_EQ(d.reported, std::vector<float>{5000.0f});
    EXPECT_EQ(d.dial->value, 5000.0f);
    EXPECT_EQ(d.dial->QAbstractSlider::value(), 1000000);
    EXPECT_EQ(d.text->text(), "5000 %");
    EXPECT_EQ(d.dial->frame(), 60);
    // The knot drawn is the sprite's frame 60 at the origin.
    const QImage shot = d.dial->grab().toImage();
    EXPECT_EQ(kv_test::sprite_position(shot.pixel(0, 0), true), QPoint(13, 12 + 69 * 60));

    // Outside the text range nothing is applied; the text is brought back.
    d.text->setText("junk");
    d.dial->set_value(20000, true);
    EXPECT_EQ(d.reported.size(), 1u);
    EXPECT_EQ(d.text->text(), "5000 %");
    // The value applied last is not applied again, but its text comes back too.
    d.text->setText("junk");
    d.dial->set_value(5000, true);
    EXPECT_EQ(d.reported.size(), 1u);
    EXPECT_EQ(d.text->text(), "5000 %");
    // Typed, the same range is accepted.
    d.focus_text();
    d.type("7");
    d.text->clearFocus();
    EXPECT_EQ(d.reported.back(), 7.0f);
    EXPECT_EQ(d.text->text(), "7.00 %");
}

// A number typed or pasted into a dial's field ends within the range the dial applies, its text range: below it as
// its start, above it as its end, with no sign it does not need; the dial then shows it in its own format. A comma is
// a decimal mark as the point is, in an English window and in a German one alike, and the dial shows the point.
TEST(kv_dial, typed_and_pasted_numbers_end_within_the_dials_text_range) {
    struct row {
        const char* input;
        bool paste;
        float applied;
        const char* shown;
    };
    struct dial_rows {
        double min, max, start;
        float text_min, text_max;
        int decimals;
        const char* format;
        std::vector<row> rows;
    };
    const dial_rows dials[] = {
        // Recover Colors: 0 to 10.
        {0,
         10,
         0,
         0,
         10,
         0,
         "%1",
         {{"20", false, 10, "10.0"},
          {"-5", false, 0, "0.00"},
          {"+7", false, 7, "7.00"},
          {"2.5", false, 2.5f, "2.50"},
          {"0.75", true, 0.75f, "0.75"},
          {"1.234", false, 1.23f, "1.23"},
          {"2,5", false, 2.5f, "2.50"},
          {",75", false, 0.75f, "0.75"},
          {"2,5", true, 2.5f, "2.50"},
          {"1,234", false, 1.23f, "1.23"},
          {"3,5,1", false, 3.51f, "3.51"}}},
        // A range with negatives keeps them.
        {-180,
         180,
         0,
         -180,
         180,
         2,
         "%1°",
         {{"-20", false, -20, "-20.00°"},
          {"-200", false, -180, "-180.00°"},
          {"-500", true, -180, "-180.00°"},
          {"+30", true, 30, "30.00°"},
          {"-12,5", true, -12.5f, "-12.50°"}}},
        // Scale: the knob's range is 1 to 1000, what the dial applies 0.1 to 10000.
        {1,
         1000,
         100,
         0.1f,
         10000,
         0,
         "%1%",
         {{"5000", false, 5000, "5000%"},
          {"20000", false, 10000, "10000%"},
          {"0", false, 0.1f, "0.10%"},
          {"87.5", false, 87.5f, "87.5%"},
          {"87,5", false, 87.5f, "87.5%"},
          {"12,5", true, 12.5f, "12.5%"}}},
    };
    for (const char* language : {"en", "de"}) {
        const kv_test::window_language in(QString::fromLatin1(language));
        for (const dial_rows& d : dials) {
            linked_dial linked(d.min, d.max, d.start, d.text_min, d.text_max, d.decimals, d.format);
            for (const row& r : d.rows) {
                SCOPED_TRACE(std::string(language) + (r.paste ? ": pasted " : ": typed ") + r.input + " into " +
                             d.format);
                linked.focus_text();
                linked.text->selectAll();
                if (r.paste) {
                    QApplication::clipboard()->setText(QString::fromLatin1(r.input));
                    QTest::keyClick(linked.text, Qt::Key_V, Qt::ControlModifier);
                } else {
                    QTest::keyClicks(linked.text, QString::fromLatin1(r.input));
                }
                QTest::keyClick(linked.text, Qt::Key_Return);
                EXPECT_FALSE(linked.text->hasFocus());
                EXPECT_EQ(linked.dial->value, r.applied);
                EXPECT_FALSE(linked.reported.empty());
                if (!linked.reported.empty()) {
                    EXPECT_EQ(linked.reported.back(), r.applied);
                }
                EXPECT_EQ(linked.text->text(), QString::fromUtf8(r.shown));
            }
        }
    }
}

TEST(kv_dial, decimals_follow_the_magnitude_unless_fixed) {
    struct row {
        float v;
        int decimals;  // the dial's setting
        QString text;
    };
    const row rows[] = {
        {9.5f, 0, "9.50"}, {10, 0, "10.0"},      {99.9f, 0, "99.9"}, {100, 0, "100"},
        {-100, 0, "-100"}, {-9.99f, 0, "-9.99"}, {0, 0, "0.00"},     {250, 3, "250.000"},
    };
    linked_dial d(-1000, 1000, 1, -1000, 1000, 0, "%1");
    for (const row& r : rows) {
        d.dial->decimals = r.decimals;
        d.dial->set_value(r.v, false);
        EXPECT_EQ(d.text->text(), r.text) << r.v;
    }
    EXPECT_TRUE(d.reported.empty()) << "set_value without notify stays silent";
    d.dial->decimals = 0;
    EXPECT_EQ(d.dial->decimals_for(std::nanf("")), 2);
}

// An emptied field, or one left with no number in it, ends on the value in use, by Return or by leaving it; the dial
// keeps it and reports nothing.
TEST(kv_dial, a_field_left_with_no_number_shows_the_value_in_use_again) {
    for (const char* typed : {"", "-", "."}) {
        for (const bool by_return : {true, false}) {
            SCOPED_TRACE(std::string("\"") + typed + (by_return ? "\", Return" : "\", focus out"));
            linked_dial d(0, 100, 25, 0, 100, 0, "%1%");
            d.dial->set_value(60, true);
            d.reported.clear();
            d.focus_text();
            d.text->selectAll();
            QTest::keyClick(d.text, Qt::Key_Backspace);
            QTest::keyClicks(d.text, QString::fromLatin1(typed));
            EXPECT_EQ(d.text->text(), QString::fromLatin1(typed));
            if (by_return) {
                QTest::keyClick(d.text, Qt::Key_Return);
            } else {
                d.text->clearFocus();
            }
            EXPECT_TRUE(d.reported.empty());
            EXPECT_EQ(d.text->text(), "60.0%");
            EXPECT_EQ(d.dial->QAbstractSlider::value(), 60000);
        }
    }
}

TEST(kv_dial, text_keeps_only_number_characters) {
    linked_dial d(0, 100, 25, 0, 100, 0, "%1");
    d.text->setText("a1b2-c.,d");
    d.text->setCursorPosition(3);
    d.text->text_changed(d.text->text());
    EXPECT_EQ(d.text->text(), "12-.,");
    EXPECT_EQ(d.text->cursorPosition(), 3);
}

TEST(kv_dial, right_release_restores_the_default_and_the_wheel_does_nothing) {
    QScrollArea area;
    auto* content = new QWidget;
    content->setMinimumSize(200, 3000);
    auto* dial = new kv_dial(0, 100, 25);
    dial->setParent(content);
    dial->move(10, 400);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.verticalScrollBar()->setValue(300);
    std::vector<float> reported;
    dial->value_callback = [&](float v) { reported.push_back(v); };
    EXPECT_EQ(dial->focusPolicy(), Qt::NoFocus);

    dial->set_value(60, false);
    const QPoint at(22, 23);
    for (int delta : {120, -120, 480}) {
        QWheelEvent wheel(at, dial->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(dial, &wheel);
    }
    EXPECT_EQ(dial->QAbstractSlider::value(), 60000);
    EXPECT_EQ(area.verticalScrollBar()->value(), 300);
    EXPECT_TRUE(reported.empty());

    QTest::mouseClick(dial, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(reported, std::vector<float>{25.0f});
    QTest::mouseClick(dial, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(reported.size(), 1u) << "at the default the release changes nothing";
}

TEST(kv_dial, a_release_away_from_the_last_position_reports_the_value_it_leaves) {
    linked_dial d(0, 100, 0, 0, 100, 0, QStringLiteral("%1"));
    const QRect r = d.dial->rect();
    // Pressed on the left, released on the right without a move between: the dial takes the right's value.
    const QPoint left(r.left() + 4, r.center().y()), right(r.right() - 4, r.center().y());
    QTest::mousePress(d.dial, Qt::LeftButton, Qt::NoModifier, left);
    const int pressed = d.dial->QAbstractSlider::value();
    QTest::mouseRelease(d.dial, Qt::LeftButton, Qt::NoModifier, right);
    const int released = d.dial->QAbstractSlider::value();
    ASSERT_NE(released, pressed);
    ASSERT_FALSE(d.reported.empty());
    EXPECT_EQ(d.reported.back(), float(released / 1000.0));
    EXPECT_EQ(d.dial->value, float(released / 1000.0));
}

// An owner's callback may deliver the input queued behind the event that applied a value (a long update lets
// events in between its steps): the gesture then goes on inside one of its own handlers. Whichever handler it
// lands in, the gesture ends with the text, the knob and the value at its release point, as without nesting.
TEST(kv_dial, a_gesture_delivered_inside_its_own_handlers_ends_with_text_knob_and_value_together) {
    const auto at = [](double degrees) {
        const double a = degrees * M_PI / 180.0;
        return QPoint(22 + int(std::lround(15 * std::cos(a))), 23 - int(std::lround(15 * std::sin(a))));
    };
    // Two flicks, a press, three moves and a release each: down from the top to the right, then up and over to
    // the left; each is released away from its last move.
    std::vector<std::pair<QEvent::Type, QPoint>> gestures;
    for (const auto& path : {std::vector<QPoint>{at(90), at(60), at(30), at(10), at(0)},
                             std::vector<QPoint>{at(0), at(45), at(100), at(150), at(170)}}) {
        gestures.emplace_back(QEvent::MouseButtonPress, path.front());
        for (std::size_t i = 1; i + 1 < path.size(); ++i) gestures.emplace_back(QEvent::MouseMove, path[i]);
        gestures.emplace_back(QEvent::MouseButtonRelease, path.back());
    }
    const auto event = [](QWidget* target, const std::pair<QEvent::Type, QPoint>& g) {
        const Qt::MouseButton button = g.first == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = g.first == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        return new QMouseEvent(g.first, g.second, target->mapToGlobal(g.second), button, held, Qt::NoModifier);
    };
    // How each event of the two flicks reaches the dial: 's' sent, 'D' sent with the callback delivering the
    // queue, 'p' posted beforehand, so that it is handled inside the 'D' event's callback.
    struct row {
        const char* name;
        const char* modes;
    };
    const row rows[] = {{"no nesting",
                         "sssss"
                         "sssss"},
                        {"moves and release inside the press",
                         "Dpppp"
                         "Dpppp"},
                        {"moves inside the press, release after it",
                         "Dppps"
                         "Dppps"},
                        {"the rest of the drag and the release inside its first move",
                         "sDppp"
                         "sDppp"},
                        {"the next flick inside the release",
                         "ssssD"
                         "ppppp"}};
    linked_dial plain(0, 100, 0, 0, 100, 0, QStringLiteral("%1"));
    plain.dial->set_value(35.0004f, false);
    for (const auto& g : gestures) {
        std::unique_ptr<QMouseEvent> e(event(plain.dial, g));
        QCoreApplication::sendEvent(plain.dial, e.get());
    }
    // Read now: a later window's activation takes the focus from this one's field, which applies its text.
    const int end_position = plain.dial->QAbstractSlider::value();
    const float end_value = plain.dial->value;
    const QString end_text = plain.text->text();
    ASSERT_NE(end_position, 35000) << "the flicks end away from where they began";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        linked_dial d(0, 100, 0, 0, 100, 0, QStringLiteral("%1"));
        // A value finer than the slider's thousandths, as a restore may leave it: a press applies the knob's.
        d.dial->set_value(35.0004f, false);
        bool deliver = false;
        int nested = 0;
        d.dial->value_callback = [&](float v) {
            d.reported.push_back(v);
            if (!deliver) return;
            deliver = false;
            const std::size_t before = d.reported.size();
            QCoreApplication::processEvents();
            if (d.reported.size() > before) ++nested;
        };
        // Within a flick the posted events follow the one that delivers them; the next flick starts afresh.
        for (std::size_t from = 0; from < gestures.size();) {
            std::size_t to = from + 1;
            while (to < gestures.size() && !(r.modes[to] != 'p' && r.modes[to - 1] == 'p')) ++to;
            for (std::size_t i = from; i < to; ++i)
                if (r.modes[i] == 'p') QCoreApplication::postEvent(d.dial, event(d.dial, gestures[i]));
            for (std::size_t i = from; i < to; ++i) {
                if (r.modes[i] == 'p') continue;
                std::unique_ptr<QMouseEvent> e(event(d.dial, gestures[i]));
                deliver = r.modes[i] == 'D';
                QCoreApplication::sendEvent(d.dial, e.get());
                deliver = false;
            }
            QCoreApplication::sendPostedEvents(d.dial);
            from = to;
        }
        if (std::strchr(r.modes, 'D')) {
            EXPECT_GT(nested, 0) << "a callback delivered later events";
        }
        EXPECT_EQ(d.dial->QAbstractSlider::value(), end_position);
        EXPECT_EQ(d.dial->value, end_value);
        EXPECT_EQ(d.dial->value, float(d.dial->QAbstractSlider::value() / 1000.0));
        EXPECT_EQ(d.dial->last_value, d.dial->value);
        EXPECT_EQ(d.text->text(), end_text);
        EXPECT_FALSE(d.dial->isSliderDown());
        ASSERT_FALSE(d.reported.empty());
        EXPECT_EQ(d.reported.back(), d.dial->value);
        d.dial->value_callback = nullptr;
    }
}

TEST(kv_dial, empty_range_draws_frame_0) {
    kv_dial dial(5, 5, 5);
    EXPECT_EQ(dial.frame(), 0);
    kv_dial full(0, 10, 10);
    EXPECT_EQ(full.frame(), 60);
}

}  // namespace

namespace {

TEST(kv_dial, text_field_is_a_kit_line_edit_with_its_look) {
    kv_dial_text field(0, 100, "%1 %");
    const kv::lineedit plain;
    EXPECT_NE(qobject_cast<kv::lineedit*>(&field), nullptr);
    EXPECT_EQ(field.styleSheet(), plain.styleSheet());
    EXPECT_TRUE(field.styleSheet().startsWith("kv--lineedit{"));
}

}  // namespace
