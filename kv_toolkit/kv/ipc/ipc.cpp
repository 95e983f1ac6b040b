/*
 * Sends named one-way calls over a device and runs the ones that come in. An outgoing call is
 * serialised here and handed to the subclass through do_call, with write_frame building the bytes.
 * Incoming bytes collect in incoming_, where read_calls cuts whole frames from them into
 * call_queue, and execute_next takes one call from that queue per timer shot. set_stream_device
 * must name the connection first, because read_calls ignores other devices.
 */
#include "kv/ipc/ipc.h"

#include <QDebug>
#include <QDir>
#include <QIODevice>
#include <QStandardPaths>

#include <kv/ipc/ipc_frame.h>

namespace kv {

ipc::ipc(QObject* parent) : QObject(parent) {
    next_timer_.setSingleShot(true);
    next_timer_.setTimerType(Qt::PreciseTimer);
    connect(&next_timer_, &QTimer::timeout, this, &ipc::execute_next);
}

ipc::~ipc() = default;

QString ipc::endpoint_path(const QString& endpoint) {
    if (QDir::isAbsolutePath(endpoint)) return endpoint;
    // Qt creates a private folder when XDG_RUNTIME_DIR is unset or unusable; never the shared /tmp itself.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') + endpoint;
}

void ipc::register_callback(const QString& command, callback cb) {
    if (callbacks.contains(command)) qWarning() << "Overwriting callback" << command;
    if (!cb) qWarning() << "Callback for command" << command << "is null!";
    callbacks.insert(command, std::move(cb));
}

void ipc::call(const QString& command, const QVariantMap& arguments) {
    qDebug() << "Trying to call" << command << "with args" << arguments;
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    // The map is wrapped in a QVariant so that its type id precedes it; the receiving decoder
    // reads that id first.
    s << QVariant(arguments);
    do_call(command, payload);
}

void ipc::write_frame(QIODevice* device, const QString& command, const QByteArray& payload) {
    QByteArray frame;
    QDataStream s(&frame, QIODevice::WriteOnly);
    s << command << payload;
    const qint64 written = device->write(frame);
    if (written == frame.size()) {
        qDebug() << "Wrote" << written << "bytes to named pipe";
    } else {
        qCritical() << "Could not write all data. Wrote" << written << "but needed to write" << frame.size() << "!";
    }
}

void ipc::set_stream_device(QIODevice* device) {
    data_stream.setDevice(device);
    incoming_.clear();
}

bool ipc::read_calls(QIODevice* device) {
    // Bytes of another device would be mixed into a half-received frame, so they are left unread;
    // true tells the caller there is nothing to drop.
    if (!device || device != data_stream.device()) return true;
    while (device->bytesAvailable() > 0) {
        incoming_.append(device->read(ipc_frame::max_frame_bytes));
        qint64 at = 0;
        for (;;) {
            ipc_frame::call_frame f;
            qint64 used = 0;
            QString why;
            const auto status = ipc_frame::read_call(incoming_.constData() + at, incoming_.size() - at, f, used, &why);
            // The unfinished tail stays in incoming_ and is tried again once more bytes have
            // arrived.
            if (status == ipc_frame::read_status::incomplete) break;
            if (status == ipc_frame::read_status::corrupt) {
                qWarning("Dropping the IPC connection: %s.", qUtf8Printable(why));
                // Without a known frame end there is no place to resume, so the buffer goes; calls
                // queued before this point still run.
                incoming_.clear();
                return false;
            }
            at += used;
            if (!f.arguments_valid) qCritical() << "Deserialized variant is not valid!" << QVariant();
            // A call with undecodable arguments is still queued, with an empty map.
            call_queue.push_back({f.command, f.arguments});
            // A running timer is left alone, so a call arriving during the 5 ms pause does not cut
            // it short.
            if (!next_timer_.isActive()) next_timer_.start(0);
        }
        incoming_.remove(0, int(at));
    }
    return true;
}

void ipc::execute_next() {
    // A callback that runs its own event loop can let the timer fire again; the flag keeps a
    // second call from starting inside the first.
    if (executing || call_queue.empty()) return;
    executing = true;
    const queued_call next = call_queue.front();
    call_queue.pop_front();

    qDebug() << "Trying to run" << next.command << "with args" << next.arguments;
    const auto found = callbacks.constFind(next.command);
    if (found == callbacks.constEnd()) {
        qWarning() << "No callback found for command" << next.command;
    } else if (!found.value()) {
        qCritical() << "Callback for command" << next.command << "is null!";
    } else {
        found.value()(next.arguments);
    }

    executing = false;
    // Also restarts the queue when a timer shot was turned away while the callback was running.
    if (!call_queue.empty()) next_timer_.start(5);
}

}  // namespace kv
