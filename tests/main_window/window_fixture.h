// The real main window, offscreen, with its settings in a temporary store named by the suite.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <kv/widgets/input_moment.h>

#include "main_window/main_window.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include "views/kv_graphics_view.h"

#ifndef KV_FIXTURE_APP_NAME
#error "name the suite's settings store with KV_FIXTURE_APP_NAME"
#endif

namespace {

QTemporaryDir& config_home() {
    static QTemporaryDir dir;
    return dir;
}

// QSettings fixes its folders at first use, so the temporary store is chosen before any test runs.
class settings_environment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_home().path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
        QCoreApplication::setApplicationName(QStringLiteral(KV_FIXTURE_APP_NAME));
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new settings_environment);

QSettings store() { return QSettings(QStringLiteral("Zentavo"), QStringLiteral(KV_FIXTURE_APP_NAME)); }

/// Writes the shown photo's result into the output folder as a save by hand does, with the folder and file settings in
/// force now; true when every enabled format was written.
inline bool save_result(MainWindow& w, QString& name) {
    return w.save_shown_result(name, w.save_target_now(), folder_run::writer::other, false);
}

// The preview a brush file of the window's photo would store, made now from its markings.
inline QImage fresh_brush_preview(MainWindow& w) {
    const kv::packet packet = w.make_brush_packet(true);
    EXPECT_GE(packet.strings.size(), 3u);
    return packet.strings.size() < 3 ? QImage() : QImage::fromData(QByteArray::fromStdString(packet.strings[2]), "PNG");
}

// How long a window test waits for something before it takes the window to hang: minutes, so that a machine busy with
// other work slows a test down and never fails it.
constexpr int hang_ms = 3 * 60 * 1000;

// Runs the event loop until cond holds, or until the window seems to hang (`hang_ms`): a correct window gets there in
// a few turns.
template <class Cond>
bool settle_until(Cond cond) {
    QElapsedTimer clock;
    clock.start();
    while (!cond() && clock.elapsed() < hang_ms) QTest::qWait(5);
    return cond();
}

// How many single-shot timers of this thread are still to fire: Qt keeps them as children of the event
// dispatcher until they have run.
inline int pending_single_shots() {
    int n = 0;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        for (const QObject* o : d->children())
            if (qstrcmp(o->metaObject()->className(), "QSingleShotTimer") == 0) ++n;
    return n;
}

// Waits until the window has nothing left to do on its own: no deferred step (start-up steps, a deferred
// subject search, a view restore, a deferred click) and no requested update is still to run. Tests wait for
// this instead of a fixed time, so that a loaded machine cannot make them read the window too early, and a
// check that something did not happen is made once it could no longer happen.
inline bool settle_window(MainWindow& w) {
    const auto quiet = [&w] {
        QCoreApplication::sendPostedEvents();
        return pending_single_shots() == 0 && !w.border_shrink_timer.isActive() && !w.update_requested();
    };
    // Quiet twice in a row: a step that ran may have scheduled the next in the events it posted.
    return settle_until([&] { return quiet() && (QTest::qWait(1), quiet()); });
}

// Replaces a field's text as a user does: a click into it and Ctrl+A, then the text pasted through the clipboard, or
// typed key by key (an empty text: Backspace) with between_keys, when given, run after each key. False when the click
// did not give the field the focus.
inline bool replace_field_text(QLineEdit* edit, const QString& text, bool paste,
                               const std::function<void()>& between_keys = {}) {
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    if (QApplication::focusWidget() != edit) return false;
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (paste) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    for (int i = 0; !paste && i < text.size(); ++i) {
        QTest::keyClick(edit, text[i].toLatin1());
        if (between_keys) between_keys();
    }
    return true;
}

// A left click on target at `at` (its middle when null) as a user's arrives: handed by the window system to the
// target's window, stamped with the moment it is made on the steady clock, which the window system's stamps keep pace
// with. The window hands it on to the widget under the point from an event dispatch of its own, where a way in that
// did not ask through the window's photo change is reported; a `click()` from the test's body runs inside the body's
// own asked work, where it is not.
inline void user_click(QWidget* target, QPoint at = QPoint()) {
    if (at.isNull()) at = target->rect().center();
    QWidget* top = target->window();
    QWindow* window = top->windowHandle();
    const QPoint in_window = target->mapTo(top, at);
    const QPointF global = window->mapToGlobal(in_window);
    const int made = int(std::uint32_t(kv::input_moment::now_ms()));
    qt_handleMouseEvent(window, in_window, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, made);
    qt_handleMouseEvent(window, in_window, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, made);
}

// Where field puts its cursor once text is typed into it whole (its last character typed last): a field that shows the
// text whole puts it where a field wide enough for it does; one too narrow has scrolled its first characters out.
inline int cursor_after_typing(QLineEdit* field, const QString& text) {
    field->selectAll();
    field->insert(text);
    field->setCursorPosition(int(text.size()));
    // The paint scrolls the text so that the cursor shows.
    field->grab();
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
}

// A click at `at` (the centre when null) as the window system hands one over: its release already waits in the queue
// while its press is delivered, and comes in at the first pass of the event loop, inside the press's own handling
// when that runs one.
inline bool click_with_release_queued(QWidget* target, QPoint at = QPoint()) {
    if (at.isNull()) at = target->rect().center();
    auto released = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        target,
        [target, at, released] {
            QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at);
            *released = true;
        },
        Qt::QueuedConnection);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
    return settle_until([&] { return *released; });
}

// Whether an event loop started now runs until it is ended.
inline bool an_event_loop_runs() {
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    end.start(0);
    return loop.exec() == 1;
}

// The next mouse event QTest hands to a window is stamped with the moment it is made, as the window system stamps a
// hand's (see `user_click`): QTest's own stamps run on a clock of their own, which a wait between two events does not
// move on, so that an event would seem made before whatever the window did meanwhile.
inline void stamp_next_mouse_event_now() {
    QTest::lastMouseTimestamp = int(std::uint32_t(kv::input_moment::now_ms()) - 1);
}

// A stroke of the markings tool chosen, through the window system's mouse events as a hand draws it: pressed at the
// first of the photo points, moved through the others, released at the last.
inline void draw_stroke(MainWindow& w, const std::vector<QPointF>& photo_points) {
    QWindow* handle = w.windowHandle();
    const auto at = [&w](QPointF p) { return w.view->viewport()->mapTo(&w, w.view->mapFromScene(p)); };
    stamp_next_mouse_event_now();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at(photo_points.front()));
    for (const QPointF& p : photo_points) {
        stamp_next_mouse_event_now();
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, Qt::NoModifier, at(p));
    }
    stamp_next_mouse_event_now();
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at(photo_points.back()));
}

class window_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings s = store();
        s.clear();
        s.sync();
        entries_not_asked = photo_change::entries_not_asked();
        // The test's own body calls the places that replace the photo as a way in of its own; what its clicks, keys,
        // timers and commands start is not part of it.
        body.emplace();
    }
    void TearDown() override {
        // Every way in to another photo asks through the window's photo change: none replaced the photo, its brush
        // file or its folder outside the work the door runs.
        EXPECT_EQ(photo_change::entries_not_asked(), entries_not_asked)
            << "a place that replaces the photo was entered by a way in that did not ask (see the critical lines)";
        // A test's listener may capture its locals; closing the window still runs updates (the brush preview).
        if (window) window->update_listener = nullptr;
        window.reset();
        // The application is left as the test found it: a quit that no running loop took would end every later
        // loop (a box's, a dialog's) at once.
        EXPECT_TRUE(an_event_loop_runs()) << "the application quits";
        QSettings s = store();
        s.clear();
        s.sync();
        body.reset();
    }
    MainWindow& open_window() {
        window = std::make_unique<MainWindow>();
        window->resize(1280, 880);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    // A green-screen photo loaded as the working photo.
    MainWindow& open_with_photo(int w = 320, int h = 240) {
        MainWindow& win = open_window();
        const QString path = folder.path() + QStringLiteral("/photo_%1x%2.png").arg(w).arg(h);
        EXPECT_TRUE(kv_test::make_green_screen_photo(w, h).image.save(path, "PNG"));
        win.load_photo(path, true, false, true, true);
        // An opened photo switches to the composite view on the next turn of the event loop, and the window's
        // deferred view restore refits the view once; tests start after both, so that neither can land between
        // their own steps on a slow machine.
        EXPECT_TRUE(settle_until([&] { return win.view_mode == 3 && win.view_restored; }));
        return win;
    }
    // A test that opens a photo from inside the wait of other work on purpose, as a way in that bypassed the window's
    // photo change would, to see what the work under way makes of it: the entry was reported, times times.
    void expect_reported_entries(int times) {
        EXPECT_EQ(photo_change::entries_not_asked() - entries_not_asked, times);
        entries_not_asked = photo_change::entries_not_asked();
    }
    void listen(MainWindow& w) {
        w.update_listener = [this](const MainWindow::update_call& c) { calls.push_back(c); };
    }
    // Saves pending keys of the window's store so that a second QSettings sees them.
    QVariant stored(const char* key) {
        window->settings.sync();
        return store().value(QString::fromLatin1(key));
    }

    QTemporaryDir folder;
    int entries_not_asked = 0;
    std::optional<photo_change::asked_work> body;
    kv_test::scripted_prompts prompts;
    std::unique_ptr<MainWindow> window;
    std::vector<MainWindow::update_call> calls;
};

}  // namespace
