// The kit's smaller buttons: flat and round style sheets, the click flash, the HTML face, the painted and
// drop-taking button, toggle groups and their frame, the toggle switch and the combo button.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <kv/widgets/kit/button/button.h>
#include <kv/widgets/kit/button/button_combobox.h>
#include <kv/widgets/kit/button/button_custom.h>
#include <kv/widgets/kit/button/button_dark_flat.h>
#include <kv/widgets/kit/button/button_dark_round.h>
#include <kv/widgets/kit/button/button_html.h>
#include <kv/widgets/kit/button/button_toggle.h>
#include <kv/widgets/kit/button/button_toggle_switch.h>

namespace {

// Checks the kit's smaller buttons from outside: exact style sheet text, pixels grabbed from the
// widget, and state after hand-made mouse events. The expected style sheets are assembled from the
// string constants, and the mouse helper delivers events synchronously, so results can be read
// right after the call. The timed flash tests additionally let the event loop run until the
// highlight ends. Toggle groups are tested with a fresh trio of buttons per case, and the combo
// button with a real window because its panel is placed inside that window.
const QString flat_base = QStringLiteral(
    "QPushButton{color:rgb(146,152,148);border-style:none;border-width:3px;border-image:url(:/gui/button/"
    "blank_normal.png) 3 stretch;font-size:12px;background:transparent;}QPushButton::hover{color:#d0d0d0;}QToolTip{"
    "border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,228,228);font-"
    "size:10px;}");
// The comparison is made character by character, so the run of spaces before the brace belongs to
// the expected text. The parts are joined in the order base, checked, pressed, disabled.
const QString flat_checked = QStringLiteral(
    "QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb(255,255,255);}");
const QString flat_pressed = QStringLiteral("QPushButton::checked      {color:rgb(228,228,228);}");
const QString round_base = QStringLiteral(
    "QPushButton{color:rgb(146,152,148);border:1px solid rgb(75,75,75);background-color:rgb(68,68,68);border-radius:"
    "5px;font-size:12px;}QPushButton::checked{color:#d0d0d0;border:1px solid rgb(120,120,120);background-color:rgb("
    "113,113,113);}QPushButton::hover{color:#d0d0d0;border:1px solid rgb(120,120,120);background-color:rgb(133,133,"
    "133);}QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,"
    "228,228);font-size:10px;}");
const QString grey_disabled = QStringLiteral("QPushButton::disabled{color:rgba(129,136,133,50%);}");
const QString tooltip =
    QStringLiteral("QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");

/// Collects Qt's warnings while it lives.
class warnings {
public:
    // Qt's message handler is global to the process. The previous one is kept and put back by the
    // destructor, so nested objects must end in reverse order, and they would share one list,
    // cleared by each constructor.
    warnings() : previous_(qInstallMessageHandler(&warnings::handle)) { seen().clear(); }
    ~warnings() { qInstallMessageHandler(previous_); }
    static QStringList& seen() {
        // Static because Qt takes a plain function pointer as handler, which has no object to
        // store the messages in.
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Warnings and more severe messages are collected, not passed on to the previous handler.
        if (type != QtDebugMsg && type != QtInfoMsg) seen() << text;
    }
    QtMessageHandler previous_;
};

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at = QPoint(5, 5)) {
    // The buttons argument is the state after the event, so it is empty on a release, when the
    // button is already up. The point is in the widget's own coordinates and may lie outside it,
    // which is how a drag off the button is imitated.
    QMouseEvent event(type, at, w->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

/// The flash and checked frames are drawn in rgb(222,222,222).
bool light_frame_at(const QImage& shot, int x, int y) { return shot.pixelColor(x, y) == QColor(222, 222, 222); }

TEST(button_dark_flat, style_sheets_are_the_flat_and_round_templates) {
    // Must exist before the buttons are built, so that complaints about their very first style
    // sheets are caught as well.
    warnings caught;
    kv::button_dark_flat flat("Flat");
    EXPECT_EQ(flat.styleSheet(), flat_base + flat_checked + flat_pressed + grey_disabled);
    EXPECT_EQ(flat.contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(flat.focusPolicy(), Qt::NoFocus);

    // Padding, alignment, image name and text colour have no marker to go to; only the disabled part
    // takes the text colour.
    flat.set_padding(8);
    flat.set_text_alignment("left");
    flat.set_button_image("header");
    // The colour is given as blue, green, red, alpha, so {10, 20, 30} comes out as
    // rgba(30,20,10,50%).
    flat.set_text_color({10, 20, 30, 255});
    EXPECT_EQ(flat.styleSheet(), flat_base + flat_checked + flat_pressed +
                                     QStringLiteral("QPushButton::disabled{color:rgba(30,20,10,50%);}"));

    kv::button_dark_round round("Round");
    EXPECT_EQ(round.styleSheet(), round_base + flat_checked + flat_pressed + grey_disabled);
    // With just the third flag on, the checked and pressed parts drop out while the base and the
    // disabled part stay.
    round.set_state_looks(false, false, true, false);
    EXPECT_EQ(round.styleSheet(), round_base + grey_disabled);
    EXPECT_TRUE(caught.seen().isEmpty()) << caught.seen().join('\n').toStdString();
}

TEST(button, release_flashes_through_the_style_sheet_for_200_ms_and_clicks) {
    kv::button b("Go");
    b.resize(60, 24);
    // At rest there is no border and a margin of 2 px; in the flash the border is 2 px and the
    // margin 0. Both add up to 2 px a side, so the contents do not jump.
    EXPECT_EQ(b.styleSheet(), QStringLiteral("border:none;margin:2px 2px 2px 2px;"));
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    std::vector<std::string> order;
    QObject::connect(&b, &QPushButton::clicked, [&](bool checked) {
        order.push_back("clicked");
        EXPECT_FALSE(checked);
    });
    QObject::connect(&b, &QPushButton::released, [&] { order.push_back("released"); });
    QObject::connect(&b, &QPushButton::toggled, [&] { order.push_back("toggled"); });

    mouse(&b, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(b.isDown());
    mouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton);
    // A plain QPushButton emits released before clicked. Here clicked comes first, and receivers
    // see this exact sequence.
    EXPECT_EQ(order, (std::vector<std::string>{"clicked", "released", "toggled"}));
    EXPECT_TRUE(b.highlighted);
    EXPECT_FALSE(b.isDown()) << "the release lets the button up";
    EXPECT_EQ(b.styleSheet(), QStringLiteral("border:2px solid rgb(222,222,222);margin:0px 0px 0px 0px;"));

    // qWait runs the event loop, so a timer that was too short would fire here and be noticed: 100
    // ms is half of the flash.
    QTest::qWait(100);
    EXPECT_TRUE(b.highlighted) << "still within 200 ms";
    // Polls for up to a second instead of checking at exactly 200 ms, so that a slow machine does
    // not fail the test.
    QTRY_VERIFY_WITH_TIMEOUT(!b.highlighted, 1000);
    EXPECT_EQ(b.styleSheet(), QStringLiteral("border:none;margin:2px 2px 2px 2px;"));
}

TEST(button, rectangle_flash_is_drawn_over_the_moved_corners_and_a_release_outside_does_not_click) {
    kv::button b(nullptr, QRect(QPoint(0, 0), QPoint(19, 19)));
    // The top left corner moves in by 4 and the bottom right corner out by 1: (0, 0) to (19, 19)
    // becomes (4, 4) to (20, 20).
    EXPECT_EQ(b.highlight_rect, QRect(QPoint(4, 4), QPoint(20, 20)));
    EXPECT_TRUE(b.text().isEmpty());
    // The frame reaches x and y 20, so the widget has to be larger than that for its right and
    // bottom edges to be visible in the grab.
    b.resize(30, 30);
    const QString rest = b.styleSheet();
    QSignalSpy clicks(&b, &QPushButton::clicked);

    EXPECT_FALSE(light_frame_at(b.grab().toImage(), 4, 12));
    mouse(&b, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b.styleSheet(), rest) << "a drawn flash leaves the style sheet alone";
    const QImage lit = b.grab().toImage();
    EXPECT_TRUE(light_frame_at(lit, 4, 12));
    EXPECT_TRUE(light_frame_at(lit, 20, 12));
    EXPECT_TRUE(light_frame_at(lit, 12, 4));
    // The centre stays unlit, which shows an outline and not a filled rectangle.
    EXPECT_FALSE(light_frame_at(lit, 12, 12));
    QTRY_VERIFY_WITH_TIMEOUT(!b.highlighted, 1000);
    EXPECT_FALSE(light_frame_at(b.grab().toImage(), 4, 12));

    // Dragged off before the release: the user took the click back.
    mouse(&b, QEvent::MouseButtonPress, Qt::LeftButton);
    // x = 80 is outside the 30 px wide button. The button still has to come up, but without a
    // click or a flash.
    mouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(80, 5));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(b.highlighted);
    EXPECT_FALSE(b.isDown());
}

TEST(button_html, face_is_the_rendered_document) {
    const QString html = QStringLiteral("<b>Bold</b> and <span style='color:#ff0000'>red</span>");
    kv::button_html b(html);
    EXPECT_TRUE(b.text().isEmpty());
    // An empty rectangle selects the style sheet flash, checked at the end, instead of the drawn
    // one.
    EXPECT_TRUE(b.highlight_rect.isEmpty());
    QTextDocument document;
    document.setHtml(html);
    // The document's size is fractional and is cut to whole pixels, the same size the icon is
    // expected to have.
    const QSize expected(int(document.size().width()), int(document.size().height()));
    EXPECT_EQ(b.iconSize(), expected);
    const QPixmap face = b.icon().pixmap(expected);
    ASSERT_FALSE(face.isNull());
    EXPECT_EQ(face.size(), expected);
    const QImage image = face.toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed glyph edges are mixed or half transparent, so only clearly red, mostly
            // opaque pixels count. The low limit of 10 keeps the test independent of the font in
            // use.
            if (c.alpha() > 128 && c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
        }
    EXPECT_GT(red, 10) << "the red word is drawn";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the face is transparent around the text";

    // The flash goes through the style sheet.
    b.resize(expected + QSize(8, 8));
    mouse(&b, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(&b, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_TRUE(b.styleSheet().contains("border:2px solid rgb(222,222,222)"));
}

TEST(button_custom, paints_only_through_its_callback_and_hands_drops_over) {
    kv::button_custom b("never drawn");
    b.resize(20, 10);
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    int paints = 0;
    b.on_paint = [&](QPainter& p) {
        ++paints;
        p.fillRect(QRect(0, 0, 20, 10), QColor(10, 200, 30));
    };
    const QImage shot = b.grab().toImage();
    // One grab paints the widget once, so a count of 1 means the callback runs once per paint.
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(shot.pixelColor(10, 5), QColor(10, 200, 30));

    b.setAcceptDrops(true);
    // The events keep only a pointer to the data, so it has to outlive both of them.
    QMimeData data;
    data.setText("theme.json");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b, &enter);
    // The drag is accepted although on_drop is not set yet, so acceptance does not depend on the
    // callback.
    EXPECT_TRUE(enter.isAccepted());
    QString dropped;
    b.on_drop = [&](QDropEvent* e) { dropped = e->mimeData()->text(); };
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b, &drop);
    EXPECT_EQ(dropped, QStringLiteral("theme.json"));
}

/// Three toggle buttons in one group.
struct trio {
    kv::button_toggle a{"a"}, b{"b"}, c{"c"};
    explicit trio(bool keep_one) {
        b.join(&a);
        // Joining b brings c into the group that a already shares, so a chain of joins makes a
        // single group of three.
        c.join(&b);
        // The rule is a field of the button, not of the group, so it is set on the three members
        // alike.
        for (kv::button_toggle* t : {&a, &b, &c}) t->keep_one_checked = keep_one;
    }
    // One character per button in the order a, b, c: "-x-" means that only b is checked.
    std::string state() const {
        return std::string(a.isChecked() ? "x" : "-") + (b.isChecked() ? "x" : "-") + (c.isChecked() ? "x" : "-");
    }
};

TEST(button_toggle, group_rules_with_and_without_keep_one_checked) {
    struct step {
        const char* what;
        bool keep_one;
        std::function<void(trio&)> act;
        std::string expected;
    };
    const step steps[] = {
        {"checking one from code unchecks the others", false,
         [](trio& t) {
             t.a.set_checked_in_group(true);
             t.b.set_checked_in_group(true);
         },
         "-x-"},
        {"without keep_one the only checked one can be unchecked", false,
         [](trio& t) {
             t.a.set_checked_in_group(true);
             t.a.set_checked_in_group(false);
         },
         "---"},
        {"with keep_one the only checked one stays checked", true,
         [](trio& t) {
             t.a.set_checked_in_group(true);
             t.a.set_checked_in_group(false);
         },
         "x--"},
        {"with keep_one a plain setChecked(false) is undone", true,
         [](trio& t) {
             t.b.set_checked_in_group(true);
             // Bypasses the group call on purpose: the rule has to hold for Qt's own setter too,
             // so b checks itself again.
             t.b.setChecked(false);
         },
         "-x-"},
        {"a plain setChecked(true) unchecks the others", false,
         [](trio& t) {
             t.a.setChecked(true);
             t.c.setChecked(true);
         },
         "--x"},
        {"with keep_one, checking a second one unchecks the first", true,
         [](trio& t) {
             t.a.set_checked_in_group(true);
             t.c.set_checked_in_group(true);
         },
         "--x"},
        {"a click on the only checked one without keep_one unchecks it", false,
         [](trio& t) {
             t.b.setChecked(true);
             t.b.click();
         },
         "---"},
        {"a click on the only checked one with keep_one leaves it checked", true,
         [](trio& t) {
             t.b.setChecked(true);
             // The click would toggle b off, leaving nothing checked, so keep_one_checked holds it
             // on.
             t.b.click();
         },
         "-x-"},
        {"a click on another one moves the check", true,
         [](trio& t) {
             t.b.setChecked(true);
             // Here b may go off despite keep_one_checked, because a has just taken over the
             // check.
             t.a.click();
         },
         "x--"},
    };
    for (const step& s : steps) {
        // A new trio per case, so no checked state carries over from the case before.
        trio t(s.keep_one);
        s.act(t);
        EXPECT_EQ(t.state(), s.expected) << s.what;
    }
}

TEST(button_toggle, group_forgets_a_destroyed_member) {
    kv::button_toggle a("a");
    // On the heap so that it can be destroyed while a, and with it the shared group, is still
    // alive.
    auto* b = new kv::button_toggle("b");
    b->join(&a);
    EXPECT_EQ(a.group->size(), 2u);
    EXPECT_EQ(a.group, b->group);
    b->setChecked(true);
    delete b;
    ASSERT_EQ(a.group->size(), 1u);
    a.set_checked_in_group(true);  // would follow the dead pointer if the group kept it
    EXPECT_TRUE(a.isChecked());
}

TEST(button_toggle, frame_follows_the_checked_state) {
    kv::button_toggle t("t");
    t.resize(30, 20);
    t.frame_follows_checked = true;
    EXPECT_TRUE(t.isCheckable());
    EXPECT_FALSE(light_frame_at(t.grab().toImage(), 1, 10));
    // The frame's left edge is at x = 1, which is why the pixel probes look at (1, 10).
    EXPECT_EQ(t.frame_rect, QRect(QPoint(1, 1), QPoint(30, 20)));
    mouse(&t, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(&t, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_TRUE(t.isChecked());
    EXPECT_TRUE(t.show_frame);
    EXPECT_TRUE(light_frame_at(t.grab().toImage(), 1, 10));

    // A double click's second click is a press of its own: press, release, press (double), release.
    mouse(&t, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(&t, QEvent::MouseButtonRelease, Qt::LeftButton);
    mouse(&t, QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_TRUE(t.isDown());
    mouse(&t, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_TRUE(t.isChecked()) << "two clicks toggle twice";
    EXPECT_TRUE(t.show_frame);

    // A frame that does not follow stays as set.
    kv::button_toggle fixed("f");
    fixed.resize(30, 20);
    // The button is unchecked and does not follow its state, so the frame comes from this field
    // alone.
    fixed.show_frame = true;
    EXPECT_TRUE(light_frame_at(fixed.grab().toImage(), 1, 10));
}

TEST(button_toggle_switch, press_matrix) {
    struct row {
        bool toggle_on_press;
        bool checked;
        Qt::MouseButton button;
        bool after_press;
        bool after_release;
    };
    // With toggle_on_press, a left press turns the switch on and the release's click toggles it:
    // off, on, off. Right and middle presses toggle at once, and their release changes nothing.
    // Without it, only the left button's click toggles.
    const row rows[] = {
        {true, false, Qt::LeftButton, true, false},    // on while held
        {true, true, Qt::LeftButton, true, false},     // the release's click switches it off
        {true, false, Qt::RightButton, true, true},    // right press latches
        {true, true, Qt::RightButton, false, false},   //
        {true, false, Qt::MiddleButton, true, true},   //
        {false, false, Qt::LeftButton, false, true},   // a plain switch toggles on the click
        {false, true, Qt::LeftButton, true, false},    //
        {false, false, Qt::RightButton, false, false}  // and ignores the right button
    };
    const QString off = QStringLiteral(":/gui/switch_off.png");
    const QString on = QStringLiteral(":/gui/switch_on.png");
    const auto sheet = [&](bool checked) {
        return QStringLiteral("QPushButton{background-image:url(") + (checked ? on : off) + QStringLiteral(");}") +
               tooltip;
    };
    for (const row& r : rows) {
        const std::string what = std::string(r.toggle_on_press ? "on press, " : "plain, ") +
                                 (r.checked ? "checked, " : "unchecked, ") + std::to_string(int(r.button));
        kv::button_toggle_switch s(off, on);
        s.resize(40, 20);
        // A new switch starts off with the matching image; this has to be read before setChecked
        // changes the state.
        EXPECT_EQ(s.styleSheet(), sheet(false)) << what;
        s.toggle_on_press = r.toggle_on_press;
        s.setChecked(r.checked);
        mouse(&s, QEvent::MouseButtonPress, r.button);
        EXPECT_EQ(s.isChecked(), r.after_press) << what;
        mouse(&s, QEvent::MouseButtonRelease, r.button);
        EXPECT_EQ(s.isChecked(), r.after_release) << what;
        // The image must follow the final state whichever way it was reached, by the press itself
        // or by the click.
        EXPECT_EQ(s.styleSheet(), sheet(r.after_release)) << what;
    }
}

TEST(button_combobox, two_openings_show_then_hide_the_panel) {
    QWidget window;
    window.resize(300, 200);
    auto* combo = new kv::button_combobox(&window);
    combo->addItems({"one", "two"});
    combo->setGeometry(20, 30, 100, 24);
    combo->popup.resize(120, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);

    QSignalSpy clicks(combo, &kv::button_combobox::clicked);
    mouse(combo, QEvent::MouseButtonPress, Qt::LeftButton);  // the press opens through showPopup
    // Counted before any release is sent, so the press alone gives the click.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(combo->popup.isVisible());
    EXPECT_EQ(combo->popup.parentWidget(), &window);
    // The panel is now a child of the window, so its position is in window coordinates: x 20 as
    // the combo box, y = 30 + 24 - 1 = 53, one pixel over its lower edge.
    EXPECT_EQ(combo->popup.pos(), QPoint(20, 30 + 24 - 1));
    EXPECT_TRUE(combo->view()->isVisible()) << "the list opens with the panel";

    // showPopup works as a switch: called while the panel is open, it closes it.
    combo->showPopup();
    EXPECT_FALSE(combo->popup.isVisible());
    EXPECT_FALSE(combo->view()->isVisible()) << "the list closes with the panel";

    // A one-time flag: the next opening is swallowed and the flag clears itself, so the call after
    // that opens the panel again.
    combo->skip_popup = true;
    combo->showPopup();
    EXPECT_FALSE(combo->popup.isVisible());
    EXPECT_FALSE(combo->skip_popup);
    combo->hidePopup();

    combo->showPopup();
    EXPECT_TRUE(combo->popup.isVisible());

    int paints = 0;
    combo->on_paint = [&](QPainter& p) {
        ++paints;
        EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing));
        p.fillRect(QRect(0, 0, 100, 24), QColor(200, 10, 10));
    };
    // The open panel belongs to the window, not to the combo box, so it is not part of this grab
    // and cannot cover the colour.
    EXPECT_EQ(combo->grab().toImage().pixelColor(50, 12), QColor(200, 10, 10));
    EXPECT_EQ(paints, 1);
}

TEST(button_combobox, window_destroyed_with_the_panel_open) {
    auto* window = new QWidget;
    window->resize(200, 120);
    auto* combo = new kv::button_combobox(window);
    combo->addItem("one");
    window->show();
    // Opening makes the window the panel's parent, and a destroyed widget deletes its children.
    // Deleting a member object that way would crash the process rather than fail an expectation,
    // so reaching the last line is the check.
    combo->showPopup();
    ASSERT_TRUE(combo->popup.isVisible());
    delete window;  // the panel is a member of the combo box, not the window's to delete
    SUCCEED();
}

}  // namespace
