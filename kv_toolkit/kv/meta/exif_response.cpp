#include "kv/meta/exif_response.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <kv/core/event_wait.h>

namespace kv {
namespace {

std::atomic<int> next_response_id{0};

}  // namespace

exif_response::exif_response() : id_(next_response_id.fetch_add(1)), created_(QDateTime::currentMSecsSinceEpoch()) {}

bool exif_response::wait(int timeout_ms) {
    // The thread sleeps in its event dispatcher until the reply (the worker's finished signal posts
    // an event here), the time-out timer or one of its other events (timers, sockets, queued calls)
    // arrives, instead of spinning. Not QEventLoop::exec: after the application's event loop has
    // ended (requests made while the main window is torn down) exec returns at once.
    QObject waker;
    connect(
        this, &exif_response::finished, &waker, [] {}, Qt::QueuedConnection);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &waker, [] {});
    timer.start(timeout_ms > 0 ? timeout_ms : 0);
    // The deadline ends the wait also on a thread without an event dispatcher, where the timer never fires.
    const QDeadlineTimer deadline(timeout_ms > 0 ? timeout_ms : 0, Qt::PreciseTimer);
    // Checked after connecting, so a reply that lands in between still ends the wait.
    while (!is_done() && !is_canceled() && !has_failed() && timer.isActive() && !deadline.hasExpired()) {
        kv::process_events(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    if (is_done()) {
        return !is_canceled();
    }
    if (is_canceled() || has_failed()) {
        return false;
    }
    emit error(exif_error::timeout);
    emit finished();
    return false;
}

void exif_response::cancel() { canceled_.store(true, std::memory_order_release); }

QByteArray exif_response::data() const { return is_done() ? data_ : QByteArray(); }

QByteArray exif_response::errors() const { return is_done() ? errors_ : QByteArray(); }

void exif_response::complete(const QByteArray& reply, const QByteArray& errors) {
    if (is_canceled()) {
        return;
    }
    data_ = reply;
    errors_ = errors;
    failed_.store(false, std::memory_order_release);
    done_.store(true, std::memory_order_release);
    emit ready(this);
    emit finished();
}

void exif_response::fail(exif_error code) {
    if (is_canceled()) {
        return;
    }
    failure_.store(int(code), std::memory_order_release);
    done_.store(false, std::memory_order_release);
    failed_.store(true, std::memory_order_release);
    emit error(code);
    emit finished();
}

exif_response_ptr make_exif_response() {
    // The last handle may go on the worker thread (a late reply nobody waits for any more);
    // a QObject is then handed back to its own thread for deletion.
    return exif_response_ptr(new exif_response, [](exif_response* r) {
        if (r->thread() == QThread::currentThread()) {
            delete r;
        } else {
            r->deleteLater();
        }
    });
}

}  // namespace kv
