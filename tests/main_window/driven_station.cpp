// The program itself (app/main.cpp with its entry renamed) with a user's hand on it, for the remote process tests.
// Once the file named by KV_STATION_TRIGGER exists, it does what KV_STATION_ACTION names, in an event of its own, as
// a user does: "save" presses Ctrl+S in the main window, "save_folder" clicks the header's Save-folder button,
// "cancel_boxes" presses Escape in every message box that comes up from then on, "none" does nothing (a station that
// takes named actions only). A trigger file that holds text names the action itself (before the first action or
// after it), and is taken away once it is done, so that the next one can come: "thumbnail <path>" clicks the photo's
// thumbnail, "stroke" draws a stroke of the black brush across the middle of the main view, "close" closes the main
// window as its close button does (once no modal dialog blocks the window, which takes no close from the window system
// meanwhile), "answer <button>" clicks the button (Yes, No, Abort) of the message box that is open, "hold <n>" holds
// the window at the n-th ImageSaved it announces from then on: right after sending it, the window waits, with no event
// pass, until the peer's next command (with "hold <n> <m>", its next m commands) has reached the program, as a window
// slower than its peer would. What the peer sends on seeing that announcement then comes in right after it, however
// late the peer sends it.
// On standard error it reports "Station acts: <action>" right before, "Station has done: <action>" right after (an
// action that waits for a box, such as a close, returns once it is answered), "Box open: <title>" for each message box
// that comes up, "Station sees a change in <folder>: <its files>" each time the window's folder watch reports one,
// right after the window itself has handled it, and "Station holds at ImageSaved <n>" and "Station goes on: <why>"
// around a hold.
#include <iostream>
#include <map>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <kv/widgets/kit/button/button_dark.h>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"

int orvessa_main(int argc, char** argv);

namespace {

// The close button, pressed again until the window takes it: while a modal dialog (the saving dialog of a save under
// way) blocks the window, the window system's close does not reach it.
void close_when_not_blocked(MainWindow& w) {
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(20, &w, [&w] { close_when_not_blocked(w); });
        return;
    }
    w.windowHandle()->close();
}

// The announcement "hold <n> <m>" holds the window at, counted from the action on (0: none), and the commands it
// waits for.
int hold_at = 0;
int announced_since_hold = 0;
quint64 hold_for = 1;

// Runs right after each ImageSaved the window announces.
void hold_after_announcement(MainWindow& w) {
    if (hold_at == 0 || ++announced_since_hold < hold_at) return;
    std::cerr << "Station holds at ImageSaved " << hold_at << std::endl;
    hold_at = 0;
    const quint64 until = w.ipc_server.commands_received() + hold_for;
    QElapsedTimer waited;
    waited.start();
    // The commands waiting on the connection are counted as the window counts them before its next step.
    while (w.ipc_server.commands_received() < until && w.ipc_server.is_connected() && waited.elapsed() < 60000) {
        QThread::msleep(1);
        w.ipc_server.take_in_waiting();
    }
    std::cerr << "Station goes on: "
              << (w.ipc_server.commands_received() >= until ? "the commands came in" : "they did not come in 60 s")
              << std::endl;
}

void act(MainWindow& w, const QString& action) {
    std::cerr << "Station acts: " << action.toStdString() << std::endl;
    static const QString thumbnail = QStringLiteral("thumbnail ");
    if (action == QLatin1String("save")) {
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    } else if (action == QLatin1String("save_folder")) {
        QTest::mouseClick(w.b_save_folder, Qt::LeftButton);
    } else if (action.startsWith(thumbnail)) {
        w.thumbnail_clicked(action.mid(thumbnail.size()));
    } else if (action == QLatin1String("stroke")) {
        QTest::mouseClick(w.b_brush_black, Qt::LeftButton);
        QWidget* port = w.view->viewport();
        const QPoint middle = port->mapTo(&w, port->rect().center());
        QTest::mousePress(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, middle - QPoint(30, 0));
        for (int x = -30; x <= 30; x += 10)
            QTest::mouseEvent(QTest::MouseMove, w.windowHandle(), Qt::NoButton, Qt::NoModifier, middle + QPoint(x, 0));
        QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, middle + QPoint(30, 0));
    } else if (action == QLatin1String("close")) {
        close_when_not_blocked(w);
    } else if (action.startsWith(QLatin1String("hold "))) {
        const QStringList numbers = action.mid(5).split(QLatin1Char(' '));
        hold_at = numbers.value(0).toInt();
        hold_for = numbers.size() > 1 ? numbers[1].toULongLong() : 1;
        announced_since_hold = 0;
    } else if (action.startsWith(QLatin1String("answer "))) {
        static const std::map<QString, QMessageBox::StandardButton> buttons = {
            {QStringLiteral("Yes"), QMessageBox::Yes},
            {QStringLiteral("No"), QMessageBox::No},
            {QStringLiteral("Abort"), QMessageBox::Abort}};
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const auto named = buttons.find(action.mid(7));
        if (box && named != buttons.end() && box->button(named->second))
            QTest::mouseClick(box->button(named->second), Qt::LeftButton);
        else
            std::cerr << "Station finds no box with that button" << std::endl;
    }
    std::cerr << "Station has done: " << action.toStdString() << std::endl;
}

// Runs in the application object's constructor: from then on a timer looks at the window and the boxes.
void watch_the_station() {
    const QString trigger = qEnvironmentVariable("KV_STATION_TRIGGER");
    const QString action = qEnvironmentVariable("KV_STATION_ACTION");
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [trigger, action] {
        static QPointer<QWidget> box_seen;
        static bool acted = false;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box != box_seen) {
            box_seen = box;
            std::cerr << "Box open: " << box->windowTitle().toStdString() << std::endl;
            if (acted && action == QLatin1String("cancel_boxes")) QTest::keyClick(box, Qt::Key_Escape);
        }
        // Boxes are answered from the trigger on, also those that come up before the window is shown (a photo
        // named on the command line).
        if (!acted && action == QLatin1String("cancel_boxes") && !trigger.isEmpty() && QFileInfo::exists(trigger)) {
            acted = true;
            QFile::remove(trigger);
            std::cerr << "Station acts: " << action.toStdString() << std::endl;
            return;
        }
        MainWindow* w = MainWindow::instance;
        static QPointer<MainWindow> watched;
        if (w && w != watched) {
            watched = w;
            // Remote mode set the announcement up before the window became the instance.
            w->on_image_saved = [w, announce = w->on_image_saved](const QString& path) {
                if (announce) announce(path);
                hold_after_announcement(*w);
            };
            QObject::connect(&w->newcomer_watcher, &QFileSystemWatcher::directoryChanged, w, [](const QString& folder) {
                const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
                std::cerr << "Station sees a change in " << folder.toStdString() << ": "
                          << files.join(QLatin1Char(' ')).toStdString() << std::endl;
            });
        }
        if (!w || !w->isVisible() || trigger.isEmpty()) return;
        // An action named in the trigger file, each time one is there.
        QFile named(trigger);
        if (named.size() > 0 && named.open(QIODevice::ReadOnly)) {
            const QString next = QString::fromUtf8(named.readAll());
            named.close();
            named.remove();
            QTimer::singleShot(0, w, [w, next] { act(*w, next); });
            return;
        }
        if (acted) return;
        // Keys reach the window's shortcuts while it is the active one.
        if (!w->isActiveWindow()) {
            w->activateWindow();
            return;
        }
        if (!QFileInfo::exists(trigger)) return;
        acted = true;
        QFile::remove(trigger);
        QTimer::singleShot(0, w, [w, action] { act(*w, action); });
    });
    timer->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    qAddPreRoutine(watch_the_station);
    return orvessa_main(argc, argv);
}
