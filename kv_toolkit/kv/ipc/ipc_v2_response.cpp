/*
 * Keeps the outcome of one sent command in two flags, ready and cancelled, and announces changes
 * through queued calls. The flags change at once while the signals follow on a later event-loop
 * turn, so `succeeded` can already be true before `ready` is delivered. `wait_for_reply` polls
 * these flags while it runs the event loop.
 */
#include "kv/ipc/ipc_v2_response.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <kv/core/event_wait.h>

namespace kv {

ipc_v2_response::ipc_v2_response(int command_id, const QString& command_name, QObject* parent)
    : QObject(parent),
      command_id_(command_id),
      sent_msecs_(QDateTime::currentMSecsSinceEpoch()),
      command_name_(command_name) {
    // The error code travels through queued connections under both names.
    static const bool registered = [] {
        qRegisterMetaType<ipc_v2_error>("ipc_v2_error");
        qRegisterMetaType<ipc_v2_error>("kv::ipc_v2_response::ipc_v2_error");
        return true;
    }();
    Q_UNUSED(registered);
}

void ipc_v2_response::set_ready() {
    if (!is_cancelled_) emit_ready();
}

// Both calls are posted to this object in order, so `ready` arrives before `finished`; deleting
// the response first discards them. A `cancel` after this point doesn't withdraw them.
void ipc_v2_response::emit_ready() {
    is_ready_ = true;
    QMetaObject::invokeMethod(
        this, [this] { emit ready(this); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { emit finished(); }, Qt::QueuedConnection);
}

// The cancelled mark stays unset, so a `set_ready` after a timeout still announces the reply.
void ipc_v2_response::fail(ipc_v2_error code) {
    if (is_cancelled_) return;
    is_ready_ = false;
    QMetaObject::invokeMethod(
        this, [this, code] { emit error(code); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this] { emit finished(); }, Qt::QueuedConnection);
}

bool ipc_v2_response::wait_for_reply(int timeout_ms) {
    // A negative timeout counts as 0, because QDeadlineTimer takes -1 as forever. With 0 the loop
    // runs no events: only a reply that is already there gives true.
    const QDeadlineTimer deadline(qMax(0, timeout_ms));
    // Anything run by the nested event loop may delete this response.
    const QPointer<ipc_v2_response> self(this);
    // Wakes the waiting loop at least every 10 ms, so that it sleeps between events instead of spinning.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(10);
    for (;;) {
        if (deadline.hasExpired()) {
            if (succeeded()) return true;
            fail(Timeout);
            return false;
        }
        kv::process_events(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 10);
        if (!self) return false;
        if (is_ready_ && !is_cancelled_) return true;
        if (is_cancelled_) {
            fail(Aborted);
            return false;
        }
    }
}

}  // namespace kv
