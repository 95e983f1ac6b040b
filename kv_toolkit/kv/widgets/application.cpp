/*
 * Keeps, per thread, a chain of the event dispatches under way, and turns an allocation failure in
 * one of them into a log line and a call to one process-wide handler. application::notify holds a
 * dispatch_scope around each delivery, so code deep inside a handler can leave work for an
 * enclosing dispatch's end, and a failure report can tell from the depth whether its event was
 * nested. Apart from that, a start-up function can point default settings at a shared INI file.
 */
#include "kv/widgets/application.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QFileInfo>
#include <QMetaEnum>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>

#include <kv/core/memory_words.h>

namespace kv {

namespace {

thread_local int dispatches = 0;
// Head of a list linked through outer_, whose nodes are the scopes themselves; each thread sees
// only its own.
thread_local dispatch_scope* innermost_dispatch = nullptr;

// Nothing locks this handler, so caught_out_of_memory reads it only after checking that it runs on
// the application's thread.
std::function<void(const out_of_memory_report&)>& net_handler() {
    static std::function<void(const out_of_memory_report&)> handler;
    return handler;
}

// What the user did, for an event of the user's own input; empty for any other.
std::string user_input(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
            return "a click";
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return "a key";
        case QEvent::Wheel:
            return "a wheel turn";
        default:
            return std::string();
    }
}

}  // namespace

dispatch_scope::dispatch_scope(const QObject* receiver) : receiver_(receiver), outer_(innermost_dispatch) {
    ++dispatches;
    innermost_dispatch = this;
}

dispatch_scope::~dispatch_scope() {
    --dispatches;
    // Unlinked before the callbacks run: one that calls when_returned itself then attaches to an
    // outer dispatch and cannot grow at_end_ during the loop.
    innermost_dispatch = outer_;
    for (const std::function<void()>& f : at_end_) f();
}

int dispatch_scope::depth() { return dispatches; }

bool dispatch_scope::when_returned(std::initializer_list<const QObject*> receivers, std::function<void()> f) {
    for (dispatch_scope* d = innermost_dispatch; d; d = d->outer_) {
        // Searches from the innermost scope outwards, so with A, B, A on the stack a request for A
        // waits for the inner one. A scope without a receiver never matches, even if receivers
        // contains null.
        if (!d->receiver_ || std::find(receivers.begin(), receivers.end(), d->receiver_) == receivers.end()) continue;
        d->at_end_.push_back(std::move(f));
        return true;
    }
    return false;
}

void set_out_of_memory_net(std::function<void(const out_of_memory_report&)> handler) {
    net_handler() = std::move(handler);
}

void caught_out_of_memory(QObject* receiver, const QEvent* e, const std::bad_alloc& error) noexcept {
    try {
        const QEvent::Type type = e ? e->type() : QEvent::None;
        // Null for a type without an enum name, such as a custom event; 1001 is then logged as
        // "type 1001".
        const char* type_name = QMetaEnum::fromType<QEvent::Type>().valueToKey(int(type));
        const std::string event = type_name ? std::string(type_name) : "type " + std::to_string(int(type));
        const std::string input = user_input(type);
        out_of_memory_report report;
        report.user_input = !input.empty();
        // notify catches while its own scope still counts, so 1 is the failed event alone and 2
        // means it was sent from inside another handler.
        report.outermost = dispatch_scope::depth() <= 1;
        report.words =
            ran_out_of_memory_text(report.user_input ? input + " was answered" : "a " + event + " event was handled");
        const QString name = receiver ? receiver->objectName() : QString();
        qWarning("kv::application: %s (%s%s%s: %s)", report.words.c_str(),
                 receiver ? receiver->metaObject()->className() : "no receiver", name.isEmpty() ? "" : " ",
                 qUtf8Printable(name), error.what());
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread() && net_handler()) net_handler()(report);
    } catch (...) {
        // Not even the log line could be made.
        std::fputs("kv::application: an event's handling ran out of memory\n", stderr);
    }
}

void use_device_global_config() {
    const QString folder = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PUBLIC"));
    if (folder.isEmpty()) {
        return;
    }
    const QString path = folder + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
                         QCoreApplication::applicationName() + QStringLiteral(".ini");
    if (!QFileInfo::exists(path)) {
        return;
    }
    qInfo("Using device global configuration from '%s'", path.toUtf8().constData());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder);
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

}  // namespace kv
