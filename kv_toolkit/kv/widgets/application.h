#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace kv {

/// The application object. Every event Qt delivers to the application itself (such as the system's
/// request to open a file) is handled by `QApplication` first and then, while the main window exists
/// and is visible, passed to the window, whose answer is returned. One per process; GUI thread.
template <typename W>
class application : public QApplication {
public:
    application(int& argc, char** argv) : QApplication(argc, argv) {}

    ~application() override { window.clear(); }

    bool event(QEvent* e) override {
        const bool handled = QApplication::event(e);
        if (window && window->isVisible()) {
            // QObject::event is public where QWidget::event is not; the call still reaches W's override.
            return static_cast<QObject*>(window.data())->event(e);
        }
        return handled;
    }

    /// The main window; null until the start-up creates it and again once it has been deleted.
    QPointer<W> window;
};

/// When the environment names a folder "PUBLIC" that holds "<organisation>/<application>.ini", makes
/// every default-constructed `QSettings` read and write that INI file; otherwise changes nothing.
/// Call after the names are set and before the first `QSettings` is made.
void use_device_global_config();

}  // namespace kv
