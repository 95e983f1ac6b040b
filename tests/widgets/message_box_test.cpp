/*
 * Tests message boxes and file and colour prompts in two ways. Real boxes run modally and are
 * answered from inside their own event loop, by a zero-delay timer or by a box_answerer that lives
 * around the blocking call; results, buttons and defaults are then compared with tables of rows.
 * Other tests create a scripted_prompts object first, so that the same functions return queued
 * answers and leave their requests behind for checking. In both ways the answer must be arranged
 * before the call, and process-wide state that a test changes is put back for the next one.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <kv/image/store/image_crossbreed.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>

#include "app_frame_support.h"
#include "scripted_prompts.h"

namespace {

// Compared character for character with the style sheet of a new box, so the commented-out block
// and the missing blanks count as much as the active rules.
const QString box_style = QStringLiteral(
    "* {background-color: rgb(47,47,47);color: rgb(198,213,210); }/*QAbstractButton { background-color: "
    "rgb(36,36,36);background-image: none;border-image: none; }*/QAbstractButton{padding-left:0.5em; padding-top: "
    "0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; border-style:none;border-width:3px;border-image:url(:/gui/"
    "button/dark_normal.png) 3 stretch;}QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:"
    "/gui/button/dark_pressed.png) 3 stretch;}QAbstractButton::hover{color:#f0f0f0;}QAbstractButton::disabled{color:"
    "rgba(129,136,133,50%);}");

/// Runs `action` on the modal box once the event loop of its `exec` turns.
void when_shown(std::function<void(QMessageBox*)> action) {
    // The zero timer waits until an event loop runs, which is the loop of the box opened next;
    // calling this after the box would be too late, as the box blocks. The action is copied into
    // the timer, but what it captures by reference must outlive the box.
    QTimer::singleShot(0, [action] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Leaves just this lambda, so without a modal message box the action is skipped and the
        // failure recorded while the caller carries on.
        ASSERT_NE(box, nullptr);
        action(box);
    });
}

// Compares the whole text, including an ampersand that marks a shortcut: "&No" is found, "No" is
// not. The first match wins, and null means that no button has the text.
QAbstractButton* button_with_text(QMessageBox* box, const QString& text) {
    const auto buttons = box->buttons();
    for (QAbstractButton* b : buttons)
        if (b->text() == text) return b;
    return nullptr;
}

// Each row opens one real box, answers it with a standard button and checks the returned value,
// the texts of the buttons and which of them was the default.
TEST(message_box, helpers_return_the_clicked_button_and_pick_the_default) {
    struct row {
        const char* what;
        // Held back as a function because the call blocks: it may run only when something is in
        // place to answer the box.
        std::function<int()> show;
        QMessageBox::StandardButton answer;
        // Equals the answer as long as the box has that button. Abort in the last row is not
        // offered, so NoButton is expected there.
        int expected;
        // Listed in sorted order, since the recorded texts are sorted before the comparison;
        // shortcut ampersands are part of the text.
        QStringList buttons;
        // Empty when the box has no default button.
        QString default_text;
    };
    const row rows[] = {
        {"information ok",
         [] { return kv::message_box::information(nullptr, "Info", "text", QMessageBox::Ok, QMessageBox::NoButton); },
         QMessageBox::Ok,
         QMessageBox::Ok,
         {"OK"},
         "OK"},
        {"question yes/no answers no; yes has no accept role, so no default",
         [] {
             return kv::message_box::question(nullptr, "Q", "text", QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::NoButton);
         },
         QMessageBox::No,
         QMessageBox::No,
         {"&No", "&Yes"},
         ""},
        {"question yes/no answers yes",
         [] {
             return kv::message_box::question(nullptr, "Q", "text", QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::NoButton);
         },
         QMessageBox::Yes,
         QMessageBox::Yes,
         {"&No", "&Yes"},
         ""},
        {"warning with an explicit default",
         [] {
             // An explicit default overrides the search for an accepting button: without it OK
             // would be the default here, with it Cancel is.
             return kv::message_box::warning(nullptr, "W", "text", QMessageBox::Ok | QMessageBox::Cancel,
                                             QMessageBox::Cancel);
         },
         QMessageBox::Ok,
         QMessageBox::Ok,
         {"Cancel", "OK"},
         "Cancel"},
        {"question_yes_no renames both buttons",
         [] {
             // The first custom text goes to Yes and the second to No. The default Yes therefore
             // reads "Continue working", and answering No returns No although its button reads
             // "Quit now".
             return kv::message_box::question_yes_no(nullptr, "Application language changed", "text",
                                                     "Continue working", "Quit now", QMessageBox::Yes);
         },
         QMessageBox::No,
         QMessageBox::No,
         {"Continue working", "Quit now"},
         "Continue working"},
        {"a memory failure's box: critical, the buttons and the default asked for",
         [] {
             return kv::message_box::memory_failure("Error: Couldn't open photo", "text",
                                                    QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
         },
         QMessageBox::Cancel,
         QMessageBox::Cancel,
         {"Cancel", "Retry"},
         "Retry"},
        {"closed without a button of its own: no standard button was clicked",
         [] {
             // With no default given, Save is picked because it has the accept role, while Apply
             // has a role of its own.
             return kv::message_box::information(nullptr, "I", "text", QMessageBox::Save | QMessageBox::Apply,
                                                 QMessageBox::NoButton);
         },
         QMessageBox::Abort,
         QMessageBox::NoButton,
         {"Apply", "Save"},
         "Save"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Must exist before the box opens, or nothing would end the modal loop. A new one for each
        // row also starts with empty records.
        kv_test::box_answerer boxes(r.answer);
        EXPECT_EQ(r.show(), r.expected);
        // Exactly one box per call; with none, the texts checked below would have no meaning.
        ASSERT_EQ(boxes.titles.size(), 1);
        // A sorted copy keeps the comparison independent of the order in which the buttons were
        // recorded.
        QStringList shown = boxes.button_texts;
        shown.sort();
        EXPECT_EQ(shown, r.buttons);
        EXPECT_EQ(boxes.default_button_text, r.default_text);
    }
}

TEST(message_box, look_and_frame) {
    // Built without buttons and never shown; the style sheet and the window flags are checked
    // before set_buttons runs, so they must come from construction alone.
    kv::message_box box(QMessageBox::Warning, "Title", "text", QMessageBox::NoButton, nullptr);
    EXPECT_EQ(box.styleSheet(), box_style);
    // Masked to the two flags of interest, so other flags that Qt adds do not matter; both of
    // these must be set.
    EXPECT_EQ(int(box.windowFlags() & (Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)),
              int(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint));
    box.set_buttons(QMessageBox::Ok, QMessageBox::NoButton);
    // The icon label has no public accessor and is found by its object name. A changed name gives
    // null, which the assertion catches before the pointer is used.
    auto* icon_label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    ASSERT_NE(icon_label, nullptr);
    EXPECT_EQ(icon_label->styleSheet(),
              QStringLiteral("background: none; background-color: rgb(47,47,47); color: rgb(184,196,191);"));
}

// Checks two rules of set_buttons. Buttons come out in ascending order of their flag values,
// whatever order the caller combined them in. The default is the one asked for, or, when NoButton
// is passed, the first button in that order with the accept role, if there is one.
TEST(message_box, buttons_in_flag_order_and_the_default_rule) {
    struct row {
        const char* what;
        // Flags count from Ok (0x400) to RestoreDefaults (0x8000000), which is bits 10 to 27,
        // hence 18. In the row that adds 0x100 and 0x10000000, one lies below and one above that
        // range, and just Ok remains.
        QMessageBox::StandardButtons buttons;
        // Anything but NoButton switches the search off. Help is not among Ok and Cancel, so that
        // box gets no default at all and does not fall back to Ok.
        QMessageBox::StandardButton default_button;
        // For Cancel, Retry and Open this is Open (0x2000), Retry (0x80000), Cancel (0x400000). In
        // the same way Cancel comes before Discard (0x800000).
        std::vector<QMessageBox::StandardButton> added;
        // Open wins over Retry in the row with three buttons: both accept, and Open has the lower
        // flag. Yes and YesToAll have the yes role rather than the accept role, so they are passed
        // over.
        QMessageBox::StandardButton expected_default;
    };
    const row rows[] = {
        {"retry is the given default",
         QMessageBox::Retry | QMessageBox::Cancel,
         QMessageBox::Retry,
         {QMessageBox::Retry, QMessageBox::Cancel},
         QMessageBox::Retry},
        {"yes never becomes the default by itself",
         QMessageBox::Yes | QMessageBox::No,
         QMessageBox::NoButton,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::NoButton},
        {"yes to all neither",
         QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll,
         QMessageBox::NoButton,
         {QMessageBox::Yes, QMessageBox::YesToAll, QMessageBox::No, QMessageBox::NoToAll},
         QMessageBox::NoButton},
        {"ok alone is the default", QMessageBox::Ok, QMessageBox::NoButton, {QMessageBox::Ok}, QMessageBox::Ok},
        {"first accepting button in flag order",
         QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Open,
         QMessageBox::NoButton,
         {QMessageBox::Open, QMessageBox::Retry, QMessageBox::Cancel},
         QMessageBox::Open},
        {"save before discard",
         QMessageBox::Discard | QMessageBox::Save | QMessageBox::Cancel,
         QMessageBox::NoButton,
         {QMessageBox::Save, QMessageBox::Cancel, QMessageBox::Discard},
         QMessageBox::Save},
        {"a rejecting default is honoured",
         QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Cancel,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Cancel},
        {"a default that is not among the buttons sets none",
         QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Help,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::NoButton},
        {"flags outside the 18 are ignored",
         QMessageBox::StandardButtons(QMessageBox::Ok | 0x100 | 0x10000000),
         QMessageBox::NoButton,
         {QMessageBox::Ok},
         QMessageBox::Ok},
        {"the last of the 18",
         QMessageBox::RestoreDefaults | QMessageBox::Reset,
         QMessageBox::NoButton,
         {QMessageBox::Reset, QMessageBox::RestoreDefaults},
         QMessageBox::NoButton},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new box for each row, so that no buttons or default are left from the row before.
        kv::message_box box(QMessageBox::Question, "T", "text", QMessageBox::NoButton, nullptr);
        box.set_buttons(r.buttons, r.default_button);
        std::vector<QMessageBox::StandardButton> added;
        const auto buttons = box.buttons();
        // Translated back to the standard values, which stay the same when the texts differ by
        // style or language.
        for (QAbstractButton* b : buttons) added.push_back(box.standardButton(b));
        EXPECT_EQ(added, r.added);
        // A box without a default returns a null pointer, which is compared as NoButton.
        EXPECT_EQ(box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::NoButton,
                  r.expected_default);
    }
}

// First Escape is pressed on a box whose default is Retry, then buttons with custom texts are
// clicked by those texts. In both cases the caller gets the standard value, never something
// derived from the text.
TEST(message_box, escape_gives_cancel_and_renamed_buttons_keep_their_meaning) {
    {
        QString default_text;
        // Scheduled before the blocking call below. Capturing by reference is fine because the
        // lambda runs inside that call, while default_text is still in scope.
        when_shown([&](QMessageBox* box) {
            default_text = box->defaultButton() ? box->defaultButton()->text() : QString();
            // Escape has to pick Cancel and not the default, so the two are deliberately different
            // buttons here.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(kv::message_box::critical(nullptr, "Error", "text", QMessageBox::Retry | QMessageBox::Cancel,
                                            QMessageBox::Retry),
                  QMessageBox::Cancel);
        EXPECT_EQ(default_text, QStringLiteral("Retry"));
    }
    struct row {
        const char* what;
        std::function<int()> show;
        // The custom text to look for; the expected value is the standard button that this text
        // was given to.
        QString click;
        int expected;
    };
    const row rows[] = {
        {"renamed no",
         [] { return kv::message_box::question_yes_no(nullptr, "Q", "text", "Keep", "Drop", QMessageBox::Yes); },
         "Drop", QMessageBox::No},
        {"renamed yes of the critical pair",
         [] { return kv::message_box::critical_yes_no(nullptr, "Q", "text", "Retry it", "Give up", QMessageBox::No); },
         "Retry it", QMessageBox::Yes},
        {"renamed cancel",
         [] {
             // The texts follow the order yes, no, cancel, so the third one belongs to Cancel.
             return kv::message_box::question_yes_no_cancel(nullptr, "Q", "text", "Save", "Discard", "Back",
                                                            QMessageBox::Yes);
         },
         "Back", QMessageBox::Cancel},
        {"renamed yes to all",
         [] {
             // The texts come as yes, no, yes to all, no to all, which differs from the flag
             // order, where YesToAll follows Yes directly. The third text therefore has to return
             // YesToAll.
             return kv::message_box::question_yes_all_no_all(nullptr, "Q", "text", "Replace", "Skip", "Replace all",
                                                             "Skip all", QMessageBox::No);
         },
         "Replace all", QMessageBox::YesToAll},
        {"renamed no to all",
         [] {
             // The fourth text belongs to NoToAll. The default No is not clicked, so a returned No
             // would show that the two were mixed up.
             return kv::message_box::question_yes_all_no_all(nullptr, "Q", "text", "Replace", "Skip", "Replace all",
                                                             "Skip all", QMessageBox::No);
         },
         "Skip all", QMessageBox::NoToAll},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Tells a missing button apart from a wrong result, since a rejected box could by chance
        // return the expected value.
        bool found = false;
        when_shown([&](QMessageBox* box) {
            QAbstractButton* b = button_with_text(box, r.click);
            found = b != nullptr;
            if (b) {
                b->click();
            } else {
                // Closes the box even when the text is not found; otherwise its event loop would
                // go on and the test would hang.
                box->reject();
            }
        });
        EXPECT_EQ(r.show(), r.expected);
        EXPECT_TRUE(found);
    }
}

// A text with markup, such as a file name, must not be turned into rich text when the caller asks
// for plain text.
TEST(message_box, plain_text_stays_plain) {
    // Starts with a value other than the expected one, so the test cannot pass if the lambda never
    // runs. AutoText would also let Qt read the b tags as markup.
    Qt::TextFormat format = Qt::AutoText;
    when_shown([&](QMessageBox* box) {
        format = box->textFormat();
        // Ends the modal loop; the format has to be read before this, while the box still exists.
        box->button(QMessageBox::Ok)->click();
    });
    kv::message_box::warning(nullptr, "W", "<b>photo.jpg</b>", QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
    EXPECT_EQ(format, Qt::PlainText);
}

// Owns copies of the strings, because the context handed to a Qt message handler is good only for
// the duration of the call.
struct captured_message {
    QtMsgType type;
    QString category;
    QString text;
};
// Global because Qt takes a plain function pointer as handler, with no way to pass an object
// along. It keeps its content between rows and has to be cleared by the test.
std::vector<captured_message> captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    captured.push_back({type, QString::fromUtf8(context.category), text});
}

// Runs a real question box per row with logging on or off, closes it in different ways, and
// compares both the returned value and the lines sent to Qt's log.
TEST(message_box, log_results_writes_one_line_per_run) {
    struct row {
        const char* what;
        bool log;
        // Runs inside the modal loop and must close the box, or the call never returns.
        std::function<void(QMessageBox*)> close;
        int expected_result;
        QStringList expected_lines;
    };
    // A line holds the quoted title, the quoted text and the text of the clicked button with its
    // ampersand, as in &No. Closing with done(-1) clicks nothing, yet both the line and the result
    // say Cancel, although the box offers just Yes and No.
    const row rows[] = {
        {"clicked button",
         true,
         [](QMessageBox* box) { box->button(QMessageBox::No)->click(); },
         QMessageBox::No,
         {QString::fromUtf8("MessageBox \"Tïtle\" \"Some text\": &No")}},
        {"result -1 reads as Cancel",
         true,
         [](QMessageBox* box) { box->done(-1); },
         QMessageBox::Cancel,
         {QString::fromUtf8("MessageBox \"Tïtle\" \"Some text\": Cancel")}},
        {"logging off", false, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }, QMessageBox::Yes, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        captured.clear();
        // A static switch, so it has to be set before the box is opened and applies to every later
        // box until it is reset.
        kv::message_box::log_results = r.log;
        when_shown(r.close);
        // Installed just around the call, so that messages from the rest of the test still go to
        // the previous handler.
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        const int result = kv::message_box::question(nullptr, QString::fromUtf8("Tïtle"), "Some text",
                                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        qInstallMessageHandler(previous);
        // Reset before the checks, so that later tests run with logging off.
        kv::message_box::log_results = false;
        EXPECT_EQ(result, r.expected_result);
        QStringList lines;
        for (const captured_message& m : captured) {
            // Qt may send messages of its own while the box is open; those are skipped and just
            // the lines of the box are compared.
            if (m.text.startsWith(QStringLiteral("MessageBox"))) {
                lines << m.text;
                EXPECT_EQ(m.type, QtDebugMsg);
                EXPECT_EQ(m.category, QStringLiteral("default"));
            }
        }
        EXPECT_EQ(lines, r.expected_lines);
    }
}

/// Counts message boxes that become visible while it lives.
class shown_boxes : public QObject {
public:
    // A filter on the application object sees events before the widgets they are meant for, so
    // boxes need not be known beforehand.
    shown_boxes() { qApp->installEventFilter(this); }
    ~shown_boxes() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast also accepts classes derived from QMessageBox. A box that is hidden and shown
        // again counts twice.
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) ++count;
        // False passes the event on, so that counting does not change how the widgets behave.
        return false;
    }
};

// With scripted_prompts alive, the helpers take their answers from its queue. The test checks the
// answers, that no box became visible, and that the recorded requests carry what the callers
// passed.
TEST(message_box, scripted_prompts_answer_with_no_window) {
    shown_boxes boxes;
    kv_test::scripted_prompts prompts;
    // Answers are used up in the order they are queued: Retry goes to the critical box and No to
    // the yes/no question.
    prompts.button(QMessageBox::Retry).button(QMessageBox::No);
    EXPECT_EQ(kv::message_box::critical(nullptr, "Saving failed", "photo.png", QMessageBox::Retry | QMessageBox::Cancel,
                                        QMessageBox::Retry, Qt::PlainText),
              QMessageBox::Retry);
    EXPECT_EQ(kv::message_box::question_yes_no(nullptr, "Language", "Restart now?", "Later", "Now", QMessageBox::Yes),
              QMessageBox::No);
    // Nothing scripted is left: the next question is declined.
    EXPECT_EQ(
        kv::message_box::question(nullptr, "Q", "text", QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton),
        QMessageBox::Cancel);
    // Counts just the call that found the queue empty, not the two that were answered.
    EXPECT_EQ(prompts.unscripted, 1);
    EXPECT_EQ(boxes.count, 0);

    // The unanswered question is recorded as well, which makes three requests. The assertion
    // protects the indexing below.
    ASSERT_EQ(prompts.asked.size(), 3u);
    const kv::prompt_request& first = prompts.asked[0];
    EXPECT_EQ(first.kind, kv::prompt_kind::message);
    EXPECT_EQ(first.icon, QMessageBox::Critical);
    EXPECT_EQ(first.title, QStringLiteral("Saving failed"));
    EXPECT_EQ(first.text, QStringLiteral("photo.png"));
    EXPECT_EQ(first.text_format, Qt::PlainText);
    EXPECT_EQ(first.buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(first.default_button, QMessageBox::Retry);
    const kv::prompt_request& second = prompts.asked[1];
    EXPECT_EQ(second.buttons, QMessageBox::Yes | QMessageBox::No);
    // Renamed texts travel beside the standard flags as pairs, first Yes and then No, so the flags
    // in the request stay unchanged.
    ASSERT_EQ(second.button_texts.size(), 2);
    EXPECT_EQ(second.button_texts[0], std::make_pair(QMessageBox::Yes, QStringLiteral("Later")));
    EXPECT_EQ(second.button_texts[1], std::make_pair(QMessageBox::No, QStringLiteral("Now")));
}

// Every box that reports running out of memory is asked as such, without a parent: the memory failure's own box and
// the image layer's report of a picture that could not be made. Other boxes are not.
TEST(message_box, boxes_of_a_memory_failure_are_asked_as_such) {
    kv_test::scripted_prompts prompts;
    kv::message_box::memory_failure("Error", "It ran out of memory while a key was answered; 12 MB are available now.");
    // The counterexample: it has the same title and icon as the box before, so neither of these
    // can be what marks a memory failure.
    kv::message_box::critical(nullptr, "Error", "The drive is gone.");
    // The handler is static and shared by the whole process, so the present one is kept to be put
    // back.
    const std::function<void(QSize)> handler_before = kv::image_crossbreed::out_of_memory_handler();
    kv::install_out_of_memory_box();
    // Reaches the box through the handler just installed, without allocating a picture.
    kv::image_crossbreed().report_out_of_memory(QSize(640, 480));
    // Put back before the assertion below, which could leave the test early.
    kv::image_crossbreed::set_out_of_memory_handler(handler_before);

    ASSERT_EQ(prompts.asked.size(), 3u);
    // One entry per request in the order of the calls above; icon and parent are the same for all
    // three and are checked in the loop.
    const struct {
        QString title;
        bool memory_failure;
    } expected[] = {{QStringLiteral("Error"), true},
                    {QStringLiteral("Error"), false},
                    {QStringLiteral("Out Of Memory while creating an image."), true}};
    for (std::size_t i = 0; i < prompts.asked.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prompts.asked[i].title, expected[i].title);
        EXPECT_EQ(prompts.asked[i].memory_failure, expected[i].memory_failure);
        EXPECT_EQ(prompts.asked[i].icon, QMessageBox::Critical);
        EXPECT_EQ(prompts.asked[i].parent, nullptr);
    }
    // The size ends the text as width, blank, height: 640 by 480 gives "640 480".
    EXPECT_TRUE(prompts.asked[2].text.endsWith(QStringLiteral("640 480")));
}

TEST(message_box, scripted_prompts_answer_file_and_colour_dialogs) {
    kv_test::scripted_prompts prompts;
    // Queued in the order of the calls below: one file with its chosen filter, two files, a
    // cancelled save dialog, a directory.
    prompts.files({"/tmp/a.jpg"}, "Images (*.jpg)").files({"/tmp/a.jpg", "/tmp/b.jpg"}).cancel().files({"/tmp/out"});
    prompts.value(QColor(10, 20, 30)).cancel();
    // Goes in as the current filter and comes back as the chosen one: "All (*)" becomes "Images
    // (*.jpg)" after the first dialog.
    QString filter = QStringLiteral("All (*)");
    EXPECT_EQ(kv::get_open_file_name(nullptr, "Open Photo", "/tmp", "Images (*.jpg);;All (*)", &filter),
              QStringLiteral("/tmp/a.jpg"));
    EXPECT_EQ(filter, QStringLiteral("Images (*.jpg)"));
    EXPECT_EQ(kv::get_open_file_names(nullptr, "Open Photos"), (QStringList{"/tmp/a.jpg", "/tmp/b.jpg"}));
    // Cancelling gives an empty name.
    EXPECT_EQ(kv::get_save_file_name(nullptr, "Export LUT", "/tmp/x.kvlut", "KV LUT (*.kvlut)", &filter), QString());
    EXPECT_EQ(filter, QStringLiteral("Images (*.jpg)"));  // a cancelled dialog leaves the filter alone
    EXPECT_EQ(kv::get_existing_directory(nullptr, "choose directory to save images to", "/tmp"),
              QStringLiteral("/tmp/out"));
    EXPECT_EQ(kv::get_color(QColor(1, 2, 3)), QColor(10, 20, 30));
    // The cancelled colour dialog returns an invalid colour and not the initial one, so callers
    // have to test isValid before using it.
    EXPECT_FALSE(kv::get_color(QColor(1, 2, 3)).isValid());

    ASSERT_EQ(prompts.asked.size(), 6u);
    const kv::prompt_kind kinds[] = {kv::prompt_kind::open_file, kv::prompt_kind::open_files,
                                     kv::prompt_kind::save_file, kv::prompt_kind::directory,
                                     kv::prompt_kind::color,     kv::prompt_kind::color};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(prompts.asked[i].kind, kinds[i]) << i;
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Open Photo"));
    EXPECT_EQ(prompts.asked[0].directory, QStringLiteral("/tmp"));
    EXPECT_EQ(prompts.asked[0].filter, QStringLiteral("Images (*.jpg);;All (*)"));
    // The caller passed no options, so ShowDirsOnly is what get_existing_directory asks for by
    // default.
    EXPECT_EQ(prompts.asked[3].options, int(QFileDialog::ShowDirsOnly));
    // The request holds the initial colour in a variant; the chosen colour is just in the return
    // value.
    EXPECT_EQ(prompts.asked[4].value.value<QColor>(), QColor(1, 2, 3));
    // Zero means that each of the six calls found an answer; the two cancellations were scripted
    // and do not count.
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
