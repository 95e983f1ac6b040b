#include "kv/widgets/message_handler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThread>

namespace kv {

namespace {

std::atomic<bool> always_add_context{false};

// Never destroyed: messages written during static destruction (pool shutdown, late warnings)
// still find a valid lock instead of a destroyed one.
QMutex& output_mutex() {
    static QMutex* mutex = new QMutex;
    return *mutex;
}

const char* const dropped_message = "libpng warning: iCCP: known incorrect sRGB profile";

}  // namespace

void install_message_handler(bool install, bool add_context) {
    always_add_context = add_context;
    qInstallMessageHandler(install ? &message_handler : nullptr);
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String(dropped_message)) {
        return;
    }

    QByteArray line = qFormatLogMessage(type, context, message).toUtf8();
    if ((always_add_context || type == QtFatalMsg) && context.file && context.function) {
        line += " (";
        line += context.file;
        line += ':';
        line += QByteArray::number(context.line);
        line += ", ";
        line += context.function;
        line += ')';
    }

    const char* prefix = nullptr;
    std::ostream* stream = nullptr;
    switch (type) {
        case QtDebugMsg:
            prefix = "Debug: ";
            stream = &std::cout;
            break;
        case QtWarningMsg:
            prefix = "Warning: ";
            stream = &std::cout;
            break;
        case QtCriticalMsg:
            prefix = "Critical: ";
            stream = &std::cerr;
            break;
        case QtFatalMsg:
            prefix = "Fatal: ";
            stream = &std::cerr;
            break;
        case QtInfoMsg:
            prefix = "Info: ";
            stream = &std::cout;
            break;
    }
    if (!stream) {
        return;
    }

    {
        QMutexLocker lock(&output_mutex());
        *stream << prefix;
        stream->write(line.constData(), line.size());
        *stream << std::endl;
        stream->flush();
    }

    if (type == QtFatalMsg) {
        // A box needs the widgets' application, its thread and a screen to show it on; elsewhere the line above is
        // all.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app && QThread::currentThread() == app->thread()) {
            if (!QGuiApplication::primaryScreen()) {
                // No display was reached (Qt ends the start-up with this message): a box would crash on the
                // window system that is not there. The line says why; the process ends with a failure code.
                std::cout.flush();
                std::cerr.flush();
                std::fflush(nullptr);
                std::_Exit(EXIT_FAILURE);
            }
            QMessageBox::critical(nullptr, QObject::tr("Fatal error"),
                                  QObject::tr("%1 encountered a fatal error and must be terminated:\n%2")
                                      .arg(QGuiApplication::applicationDisplayName(), message));
        }
    }
}

}  // namespace kv
