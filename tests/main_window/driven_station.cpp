// The program itself (app/main.cpp with its entry renamed) with a user's hand on it, for the remote process tests.
// Once the file named by KV_STATION_TRIGGER exists, it does what KV_STATION_ACTION names, in an event of its own, as
// a user does: "save" presses Ctrl+S in the main window, "save_folder" clicks the header's Save-folder button,
// "cancel_boxes" presses Escape in every message box that comes up from then on. A trigger file that holds text
// names the action itself, and is taken away once it is done, so that the next one can come: "thumbnail <path>"
// clicks the photo's thumbnail. On standard error it reports "Station acts: <action>" right before, and
// "Box open: <title>" for each message box that comes up.
#include <iostream>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <kv/widgets/kit/button/button_dark.h>

#include "main_window/main_window.h"

int orvessa_main(int argc, char** argv);

namespace {

void act(MainWindow& w, const QString& action) {
    std::cerr << "Station acts: " << action.toStdString() << std::endl;
    static const QString thumbnail = QStringLiteral("thumbnail ");
    if (action == QLatin1String("save")) {
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    } else if (action == QLatin1String("save_folder")) {
        QTest::mouseClick(w.b_save_folder, Qt::LeftButton);
    } else if (action.startsWith(thumbnail)) {
        w.thumbnail_clicked(action.mid(thumbnail.size()));
    }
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
        if (!w || !w->isVisible() || trigger.isEmpty()) return;
        // An action named in the trigger file, each time one is there.
        QFile named(trigger);
        if (acted && named.size() > 0 && named.open(QIODevice::ReadOnly)) {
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
