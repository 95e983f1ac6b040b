/*
 * Checks when kv::ask_restart_for_language asks, what its message box says, and whether it ends
 * the application's event loop. Each row starts a real loop, calls the prompt from a timer inside
 * it and lets a box_answerer press the button. The exit code then tells who ended the loop: 0
 * stands for the prompt, other codes for the timers here. The stored language stays "de"
 * throughout, so the rows differ only in the code asked for and the answer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <kv/widgets/language_prompt.h>

#include "app_frame_support.h"

namespace {

// Runs the prompt inside the application's event loop over a shown window, as the settings dialog does,
// and reports whether the loop was ended by the prompt (exit code 0) or by a timer.
struct outcome {
    bool result;
    bool loop_ended_by_prompt;
};

outcome ask_in_event_loop(const QString& new_code) {
    outcome o{false, false};
    QWidget window;
    window.show();
    QTimer::singleShot(0, [&o, &window, new_code] {
        o.result = kv::ask_restart_for_language(&window, new_code);
        // After a false result the loop would run on, so code 7 ends it; the 50 ms let a quit
        // requested by mistake come first and show up as 0.
        if (!o.result) QTimer::singleShot(50, [] { QCoreApplication::exit(7); });
    });
    QTimer guard;
    guard.setSingleShot(true);
    // Code 9 ends a run that would otherwise hang, for instance if the prompt returned true
    // without quitting.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(9); });
    guard.start(10000);
    o.loop_ended_by_prompt = QCoreApplication::exec() == 0;
    return o;
}

TEST(ask_restart_for_language, asks_only_for_another_language_and_quits_on_request) {
    QTemporaryDir home;
    kv_test::set_home(home.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    QSettings().setValue(QStringLiteral("lang"), QStringLiteral("de"));

    struct row {
        const char* code;
        QMessageBox::StandardButton answer;
        bool asked;
        bool quits;
    };
    const row rows[] = {
        {"de", QMessageBox::No, false, false},  // the language in force: nothing to ask
        {"en", QMessageBox::Yes, true, false},  // "Continue working"
        {"fr", QMessageBox::No, true, true},    // "Quit now"
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        // A new answerer per row, alive while the loop runs, so its lists hold this row's box
        // alone.
        kv_test::box_answerer answerer(r.answer);
        const outcome o = ask_in_event_loop(QString::fromLatin1(r.code));
        EXPECT_EQ(o.result, r.quits);
        EXPECT_EQ(o.loop_ended_by_prompt, r.quits);
        ASSERT_EQ(answerer.titles.size(), r.asked ? 1 : 0);
        if (!r.asked) continue;
        EXPECT_EQ(answerer.titles.first(), QStringLiteral("Application language changed"));
        EXPECT_EQ(answerer.texts.first(), QStringLiteral("The application language has been changed.\nThe application "
                                                         "needs to be restarted to use the new language."));
        EXPECT_EQ(answerer.button_texts.size(), 2);
        EXPECT_TRUE(answerer.button_texts.contains(QStringLiteral("Continue working")));
        EXPECT_TRUE(answerer.button_texts.contains(QStringLiteral("Quit now")));
        EXPECT_EQ(answerer.default_button_text, QStringLiteral("Continue working"));
    }
}

}  // namespace
