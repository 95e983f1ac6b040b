// The kit's input dialogs: the real dialogs in both styles, driven while they run, and the same questions
// answered through a scripted prompt provider.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <kv/widgets/kit/input_dialog.h>

#include "scripted_prompts.h"

namespace {

// The tail shared by both expected sheets. It has to be defined before them, since constants in
// one source file are initialised in order and both append it.
const QString scroll_bar = QStringLiteral(
    "QScrollBar:vertical{border: none; background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; "
    "}QScrollBar::handle:vertical{border: 1px solid black; border-radius: 5px; background: rgb(0,0,0); min-height: "
    "20px;}QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: bottom; "
    "subcontrol-origin: margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; subcontrol-position: "
    "top; subcontrol-origin: margin;}");

// The exact sheet expected in the bordered style. It is compared character by character, so the
// spaces and the commented-out button rule inside it count as well; how the literal is split into
// pieces does not.
const QString bordered =
    QStringLiteral(
        "* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); "
        "}/*QAbstractButton { background-color: rgb(99,99,99); }*/QAbstractButton{padding-left:0.5em; padding-top: "
        "0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
        "border-style:none;border-width:3px;border-image:url(:/gui/"
        "button/dark_normal.png) 3 "
        "stretch;}QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:"
        "/gui/button/dark_pressed.png) 3 "
        "stretch;}QAbstractButton::hover{color:#f0f0f0;}QAbstractButton::disabled{color:"
        "rgba(129,136,133,50%);}QLineEdit { border: 1px solid rgb(99,99,99); background-color: rgb(38,38,38); "
        "}QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,"
        "210,200);font-size:12px;background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);selection-color:#000;}"
        "QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,"
        "200);background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);selection-color:#000;}QComboBox "
        "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-color:rgb("
        "200,"
        "210,200);border-width:0px;border-left:1px solid rgb(99,99,99);}QComboBox::down-arrow{image:url(:/gui/combobox/"
        "arrow.png);width:20;}QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,"
        "47);}") +
    scroll_bar;

// The exact sheet expected in the flat style. Buttons, line edits and combo boxes lose the borders
// and button images they have in the bordered sheet, while the tooltip keeps its border.
const QString flat =
    QStringLiteral(
        "* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); "
        "}QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
        "border:none;}QAbstractButton::pressed{border-style:none;border:none;}QAbstractButton::hover{color:#f0f0f0;}"
        "QAbstractButton::disabled{color:rgba(129,136,133,50%);}QLineEdit {background:rgb(38,38,38);color:rgb(220,220,"
        "220);border:none;selection-background-color:rgb(198,213,210);selection-color:#000;}QComboBox{padding-left:0."
        "2em;"
        "margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);font-size:12px;"
        "background-color:rgb(36,36,36);border:none;selection-color:#000;color:rgb(160,160,160);}QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);"
        "background-color:rgb(36,36,36);border:none;selection-color:#000;color:rgb(198,213,210);}QComboBox "
        "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-color:rgb("
        "200,"
        "210,200);border:none;}QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}QToolTip{border:1px "
        "solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}") +
    scroll_bar;

/// Restores the process-wide style switch.
struct style_switch {
    explicit style_switch(bool flat_style) { kv::input_dialog::flat_style = flat_style; }
    // Goes back to false rather than to the earlier value. False is the bordered style, which the
    // first test expects to find at the start.
    ~style_switch() { kv::input_dialog::flat_style = false; }
};

/// Runs `action` on the open dialog once its event loop turns; `seen` tells that it ran.
void when_shown(bool& seen, std::function<void(QInputDialog*)> action) {
    seen = false;
    // The zero timer is queued before the question is asked and fires inside the dialog's own
    // event loop, while the asking call is still blocked. `action` is copied into the timer, but
    // `seen` is held by reference and must outlive the question.
    QTimer::singleShot(0, [&seen, action] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // A failed assertion leaves only this lambda. `seen` then stays false, which the caller
        // checks once the question has returned.
        ASSERT_NE(dialog, nullptr);
        seen = true;
        action(dialog);
    });
}

// Yields null while the dialog has no button box. The box is built when the dialog is shown, so
// this is meant for dialogs that are already open.
QPushButton* button(QInputDialog* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// Clicking closes the dialog, which ends its event loop and lets the blocked question return. The
// button must exist, so these two are called from actions run by `when_shown`.
void press_ok(QInputDialog* dialog) { button(dialog, QDialogButtonBox::Ok)->click(); }
void press_cancel(QInputDialog* dialog) { button(dialog, QDialogButtonBox::Cancel)->click(); }

TEST(input_dialog, style_sheets_and_no_help_button) {
    EXPECT_FALSE(kv::input_dialog::flat_style) << "bordered at start";
    // Starts with the help button explicitly requested, so that its absence afterwards is the work
    // of the style call. The flag is set again before the second style for the same reason.
    QInputDialog dialog(nullptr, Qt::Dialog | Qt::WindowContextHelpButtonHint);
    kv::input_dialog::set_bordered_style(&dialog);
    EXPECT_EQ(dialog.styleSheet(), bordered);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    kv::input_dialog::set_flat_style(&dialog);
    EXPECT_EQ(dialog.styleSheet(), flat);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

TEST(input_dialog, real_dialogs_in_both_styles_return_the_entry_or_the_initial_value) {
    struct row {
        const char* what;
        // `ask` blocks until the dialog closes, and `act` runs in the meantime on the open dialog.
        // Wrapping the answer in a `QVariant` lets numbers and texts share one table.
        std::function<QVariant(bool* ok)> ask;
        std::function<void(QInputDialog*)> act;
        QVariant expected;
        bool ok;
    };
    const row rows[] = {
        {"double accepted",
         [](bool* ok) { return kv::input_dialog::get_double(nullptr, "Scale", "Factor", 2.5, 0, 10, 2, ok); },
         [](QInputDialog* d) {
             EXPECT_EQ(d->inputMode(), QInputDialog::DoubleInput);
             EXPECT_EQ(d->doubleDecimals(), 2);
             EXPECT_EQ(d->doubleMinimum(), 0.0);
             EXPECT_EQ(d->doubleMaximum(), 10.0);
             EXPECT_EQ(d->doubleValue(), 2.5);
             // Types into the real spin box instead of setting the value on the dialog. Selecting
             // everything first makes the keys replace 2.5 rather than extend it.
             auto* spin = d->findChild<QDoubleSpinBox*>();
             ASSERT_NE(spin, nullptr);
             spin->selectAll();
             QTest::keyClicks(spin, "7.25");
             press_ok(d);
         },
         7.25, true},
        {"double outside the range shows clamped, cancel returns it unchanged",
         [](bool* ok) { return kv::input_dialog::get_double(nullptr, "Scale", "Factor", 20, 0, 10, 1, ok); },
         [](QInputDialog* d) {
             // The dialog can only show 10, the top of its range, yet cancelling must hand back
             // the caller's 20. The result of a cancel is therefore the argument, not what the
             // dialog displays.
             EXPECT_EQ(d->doubleValue(), 10.0);
             press_cancel(d);
         },
         20.0, false},
        {"int accepted",
         [](bool* ok) { return kv::input_dialog::get_int(nullptr, "Count", "Threads", 5, 1, 9, 2, ok); },
         [](QInputDialog* d) {
             EXPECT_EQ(d->inputMode(), QInputDialog::IntInput);
             EXPECT_EQ(d->intMinimum(), 1);
             EXPECT_EQ(d->intMaximum(), 9);
             EXPECT_EQ(d->intStep(), 2);
             EXPECT_EQ(d->intValue(), 5);
             // The step affects stepping only: from 5 in steps of 2 the value 8 is never reached,
             // but it lies in the range 1 to 9 and is accepted.
             d->setIntValue(8);
             press_ok(d);
         },
         8, true},
        {"int cancelled",
         [](bool* ok) { return kv::input_dialog::get_int(nullptr, "Count", "Threads", 5, 1, 9, 1, ok); },
         [](QInputDialog* d) {
             // Changes the entry before cancelling, so that returning the edited 3 instead of the
             // initial 5 would be noticed.
             d->setIntValue(3);
             press_cancel(d);
         },
         5, false},
        {"item chosen",
         [](bool* ok) {
             return kv::input_dialog::get_item(nullptr, "Backdrop", "Colour", {"red", "green", "blue"}, 1, false, ok);
         },
         [](QInputDialog* d) {
             auto* combo = d->findChild<QComboBox*>();
             ASSERT_NE(combo, nullptr);
             EXPECT_EQ(combo->currentText(), QStringLiteral("green"));
             EXPECT_FALSE(combo->isEditable());
             EXPECT_EQ(d->comboBoxItems(), QStringList({"red", "green", "blue"}));
             combo->setCurrentIndex(2);
             press_ok(d);
         },
         QStringLiteral("blue"), true},
        {"item cancelled returns the initial item",
         [](bool* ok) {
             return kv::input_dialog::get_item(nullptr, "Backdrop", "Colour", {"red", "green"}, 0, true, ok);
         },
         [](QInputDialog* d) {
             EXPECT_TRUE(d->isComboBoxEditable());
             // Moves the choice to "green" first. The expected "red" is the item at the initial
             // index 0, not the one selected when the dialog was cancelled.
             d->findChild<QComboBox*>()->setCurrentIndex(1);
             press_cancel(d);
         },
         QStringLiteral("red"), false},
        {"item with current -1 cancels to an empty text",
         [](bool* ok) { return kv::input_dialog::get_item(nullptr, "Backdrop", "Colour", {"red"}, -1, true, ok); },
         [](QInputDialog* d) { press_cancel(d); }, QString(), false},
        {"item beyond the list cancels to an empty text",
         [](bool* ok) { return kv::input_dialog::get_item(nullptr, "Backdrop", "Colour", {"red"}, 5, true, ok); },
         [](QInputDialog* d) { press_cancel(d); }, QString(), false},
        {"multi-line text accepted",
         [](bool* ok) {
             return kv::input_dialog::get_multi_line_text(nullptr, "Notes", "Comment", "line 1\nline 2", ok);
         },
         [](QInputDialog* d) {
             EXPECT_TRUE(d->testOption(QInputDialog::UsePlainTextEditForTextInput));
             auto* edit = d->findChild<QPlainTextEdit*>();
             ASSERT_NE(edit, nullptr);
             EXPECT_EQ(edit->toPlainText(), QStringLiteral("line 1\nline 2"));
             edit->appendPlainText("line 3");
             press_ok(d);
         },
         QStringLiteral("line 1\nline 2\nline 3"), true},
        {"multi-line text cancelled is a null text",
         [](bool* ok) { return kv::input_dialog::get_multi_line_text(nullptr, "Notes", "Comment", "kept?", ok); },
         [](QInputDialog* d) { press_cancel(d); }, QString(), false},
        {"text with own button texts",
         [](bool* ok) {
             return kv::input_dialog::get_text(nullptr, "Rename", "New name", QLineEdit::Password, "old", ok,
                                               Qt::WindowFlags(), Qt::ImhNone, "Rename", "Keep");
         },
         [](QInputDialog* d) {
             EXPECT_EQ(d->textEchoMode(), QLineEdit::Password);
             EXPECT_EQ(button(d, QDialogButtonBox::Ok)->text(), QStringLiteral("Rename"));
             EXPECT_EQ(button(d, QDialogButtonBox::Cancel)->text(), QStringLiteral("Keep"));
             auto* edit = d->findChild<QLineEdit*>();
             ASSERT_NE(edit, nullptr);
             edit->clear();
             QTest::keyClicks(edit, "new");
             press_ok(d);
         },
         QStringLiteral("new"), true},
        {"text with empty button texts keeps the standard ones, cancel is a null text",
         [](bool* ok) {
             return kv::input_dialog::get_text(nullptr, "Rename", "New name", QLineEdit::Normal, "old", ok);
         },
         [](QInputDialog* d) {
             // A plain dialog supplies the standard button texts for comparison, so the test does
             // not depend on the language or platform wording of OK and Cancel.
             QInputDialog plain;
             plain.show();  // builds its buttons
             EXPECT_EQ(button(d, QDialogButtonBox::Ok)->text(), button(&plain, QDialogButtonBox::Ok)->text());
             EXPECT_EQ(button(d, QDialogButtonBox::Cancel)->text(), button(&plain, QDialogButtonBox::Cancel)->text());
             plain.hide();
             press_cancel(d);
         },
         QString(), false},
    };
    for (const bool flat_style : {false, true}) {
        // Lives for one pass of the outer loop, so the switch is back to false before the next
        // style is chosen and after the last one.
        style_switch chosen(flat_style);
        for (const row& r : rows) {
            const std::string what = std::string(r.what) + (flat_style ? " (flat)" : " (bordered)");
            bool seen = false;
            // Capturing by reference is fine here because `ask` does not return before the dialog
            // has closed, and the row, the style and `what` all outlive that call.
            when_shown(seen, [&](QInputDialog* d) {
                EXPECT_EQ(d->styleSheet(), flat_style ? flat : bordered) << what;
                EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowContextHelpButtonHint)) << what;
                r.act(d);
            });
            // Starts as the opposite of the expected result, so a question that never writes to
            // `ok` fails the check.
            bool ok = !r.ok;
            const QVariant result = r.ask(&ok);
            EXPECT_TRUE(seen) << what;
            EXPECT_EQ(ok, r.ok) << what;
            EXPECT_EQ(result, r.expected) << what;
            // A null and an empty `QString` compare equal, so the comparison above cannot tell
            // them apart. This covers the cancelled texts and also the two item rows whose initial
            // index is outside the list.
            if (r.expected.type() == QVariant::String && r.expected.toString().isNull()) {
                EXPECT_TRUE(result.toString().isNull()) << what << ": a null text, not just an empty one";
            }
        }
    }
}

TEST(input_dialog, title_label_and_null_ok) {
    bool seen = false;
    when_shown(seen, [](QInputDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Rotation"));
        EXPECT_EQ(d->labelText(), QStringLiteral("Angle in degrees"));
        d->setDoubleValue(-12.5);
        press_ok(d);
    });
    EXPECT_EQ(kv::input_dialog::get_double(nullptr, "Rotation", "Angle in degrees", 0, -180, 180, 1), -12.5);
    EXPECT_TRUE(seen);
}

TEST(input_dialog, parent_destroyed_while_open_counts_as_cancelled) {
    // Allocated on the heap because the action deletes it while the question is still running.
    auto* parent = new QWidget;
    parent->show();
    bool seen = false;
    when_shown(seen, [parent](QInputDialog* d) {
        EXPECT_EQ(d->parentWidget(), parent);
        // Destroys the dialog inside its own event loop. The question must notice this before
        // reading anything from the dialog, and return the initial 4 with `ok` cleared.
        delete parent;  // takes the dialog with it
    });
    // Starts as true so that the cancelled outcome has to be written.
    bool ok = true;
    EXPECT_EQ(kv::input_dialog::get_int(parent, "Count", "Threads", 4, 1, 9, 1, &ok), 4);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(seen);
}

TEST(input_dialog, questions_go_through_the_prompt_provider) {
    kv_test::scripted_prompts prompts;
    // Answers are used up in the order they are queued, one per question. There are six answers
    // for the seven questions below, so the last question finds none and is counted in
    // `unscripted`.
    prompts.value(3.5).cancel().value(7).value(QStringLiteral("blue")).cancel().value(QStringLiteral("typed"));
    bool ok = false;
    EXPECT_EQ(kv::input_dialog::get_double(nullptr, "Scale", "Factor", 1, 0, 10, 1, &ok), 3.5);
    EXPECT_TRUE(ok);
    // The second answer is a cancel, so the initial 1.25 comes back just as it does from a real
    // dialog.
    EXPECT_EQ(kv::input_dialog::get_double(nullptr, "Scale", "Factor", 1.25, 0, 10, 2, &ok), 1.25);
    EXPECT_FALSE(ok);
    EXPECT_EQ(kv::input_dialog::get_int(nullptr, "Count", "Threads", 2, 1, 9, 1, &ok), 7);
    EXPECT_EQ(kv::input_dialog::get_item(nullptr, "Backdrop", "Colour", {"red", "blue"}, 0, false, &ok),
              QStringLiteral("blue"));
    // This is the cancel in fifth place: "blue" is now the initial item at index 1, not an answer
    // as in the question before. Only `ok` tells the two outcomes apart.
    EXPECT_EQ(kv::input_dialog::get_item(nullptr, "Backdrop", "Colour", {"red", "blue"}, 1, false, &ok),
              QStringLiteral("blue"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(kv::input_dialog::get_multi_line_text(nullptr, "Notes", "Comment", "a\nb", &ok), QStringLiteral("typed"));
    EXPECT_TRUE(ok);
    // Nothing scripted is left: declined, a null text.
    EXPECT_TRUE(kv::input_dialog::get_text(nullptr, "Rename", "New name", QLineEdit::Normal, "old", &ok).isNull());
    EXPECT_FALSE(ok);
    EXPECT_EQ(prompts.unscripted, 1);

    // Stops the test on a wrong count, because the checks below index up to the seventh request.
    ASSERT_EQ(prompts.asked.size(), 7u);
    for (const kv::prompt_request& r : prompts.asked) EXPECT_EQ(r.kind, kv::prompt_kind::input);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Scale"));
    EXPECT_EQ(prompts.asked[0].text, QStringLiteral("Factor"));
    // Each request carries the initial value of its question. For an item question this is the
    // text at the initial index, so index 1 arrives as "blue" and not as a number.
    EXPECT_EQ(prompts.asked[1].value, QVariant(1.25));
    EXPECT_EQ(prompts.asked[2].value, QVariant(2));
    EXPECT_EQ(prompts.asked[3].items, QStringList({"red", "blue"}));
    EXPECT_EQ(prompts.asked[4].value, QVariant(QStringLiteral("blue")));
    // The multi-line question is of the same `input` kind as the others; this option is what marks
    // it as needing the plain text editor.
    EXPECT_EQ(prompts.asked[5].options, int(QInputDialog::UsePlainTextEditForTextInput));
    EXPECT_EQ(prompts.asked[6].value, QVariant(QStringLiteral("old")));
}

}  // namespace
