#include <QApplication>

#include "main_window/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Zentavo");
    QCoreApplication::setApplicationName("Orvessa");
    QCoreApplication::setApplicationVersion("2.6.7");
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
