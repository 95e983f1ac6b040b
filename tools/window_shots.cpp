// Starts the real main window with a photo and writes screenshots of the whole window in the photo and the mask
// view, of the header bar with its view-mode row, of the Mask panel, and of the photo with a brush stroke and two
// polygons in the mask and composite views: `window_shots [--photo FILE] [--out DIR]`, or pictures of the
// dialogs with `--dialogs DIR`. Prints the window's geometry ("size W H", "position X Y", "minimum W H"), the photo
// the command line opened ("photo PATH") and the display name ("title ...") on standard output; arguments other
// than the options reach the window's own command line. Run it under a real X server (xvfb-run) with a temporary
// XDG_CONFIG_HOME.
#include <algorithm>
#include <iostream>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/widget_fold.h>

#include "main_window/main_window.h"
#include "window_shots_dialogs.h"

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool shoot(MainWindow& window, const QString& path) {
    const QPixmap picture = window.screen() ? window.screen()->grabWindow(window.winId()) : window.grab();
    return picture.save(path, "PNG");
}

// A black brush stroke across the photo's middle and two polygons, a white one in the upper left quarter and a
// black one in the lower right, as a user would leave them.
void add_markings(MainWindow& window) {
    const int w = window.image_brush.width(), h = window.image_brush.height();
    const int y0 = h / 2, half = std::max(2, h / 60);
    for (int y = std::max(0, y0 - half); y < std::min(h, y0 + half); ++y)
        for (int x = w / 8; x < w * 7 / 8; ++x) window.image_brush.scanline(y)[x].v = 0;
    window.polygons.push_back({{0.1f, 0.1f, 0.4f, 0.12f, 0.3f, 0.4f, 0.12f, 0.35f}, true});
    window.polygons.push_back({{0.6f, 0.6f, 0.9f, 0.65f, 0.75f, 0.9f}, false});
    window.brush_changed = true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    QApplication app(argc, argv);
    QString photo, out, dialogs;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--photo"))
            photo = args[++i];
        else if (args[i] == QLatin1String("--out"))
            out = args[++i];
        else if (args[i] == QLatin1String("--dialogs"))
            dialogs = args[++i];
    }

    MainWindow window;
    window.show();
    settle(400);
    std::cout << "size " << window.width() << " " << window.height() << "\n"
              << "position " << window.x() << " " << window.y() << "\n"
              << "minimum " << window.minimumWidth() << " " << window.minimumHeight() << "\n"
              << "photo " << window.photo_path.toStdString() << "\n"
              << "title " << QGuiApplication::applicationDisplayName().toStdString() << std::endl;
    if (!dialogs.isEmpty()) return shoot_dialogs(window, dialogs, settle);
    if (photo.isEmpty() || out.isEmpty()) return 0;

    QDir().mkpath(out);
    window.load_photo(photo, true, false, true, true);
    if (!window.image_input_rotated.is_valid()) {
        std::cerr << "cannot load " << photo.toStdString() << std::endl;
        return 2;
    }
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("photo_view.png")))) return 3;
    // The header bar's view-mode row switches, so that its checked button is the mask view's.
    window.switch_view_mode(1);
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("mask_view.png")))) return 3;
    // The header bar and the view-mode row alone (rows 0 and 1, 32 and 66 pixels high).
    const QRect header(window.centralWidget()->mapTo(&window, QPoint(0, 0)),
                       QSize(window.centralWidget()->width(), 98));
    const QPixmap whole = window.screen() ? window.screen()->grabWindow(window.winId()) : window.grab();
    if (!whole.copy(header).save(QDir(out).filePath(QStringLiteral("header_bar.png")), "PNG")) return 3;
    if (window.fold_mask) {
        QWidget* panel = window.fold_mask->parentWidget() ? window.fold_mask->parentWidget() : window.fold_mask;
        const QRect r(panel->mapTo(&window, QPoint(0, 0)), panel->size());
        if (!whole.copy(r).save(QDir(out).filePath(QStringLiteral("mask_panel.png")), "PNG")) return 3;
    }
    add_markings(window);
    window.update_images();
    window.switch_view_mode(1);
    window.b_polygon_white->click();  // the polygons' outlines and vertex markers show while their tool is on
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("markings_mask_view.png")))) return 3;
    window.switch_view_mode(3);
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("markings_composite_view.png")))) return 3;
    return 0;
}
