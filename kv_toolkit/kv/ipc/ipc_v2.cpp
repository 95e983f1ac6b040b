#include "kv/ipc/ipc_v2.h"

#include <new>
#include <utility>

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDateTime>
#include <QIODevice>
#include <QStringList>

#include <kv/core/event_wait.h>
#include <kv/ipc/ipc_frame.h>

#include <sys/ioctl.h>

namespace kv {

quint16 ipc_v2::port_for_name(const QString& server_name) {
    quint16 sum = 0;
    for (const char byte : server_name.toUtf8()) sum = quint16(sum + qint16(qint8(byte)));
    return quint16(sum % 64511 + 1025);
}

ipc_v2::ipc_v2(QObject* parent) : QObject(parent) {
    command_timer_.setSingleShot(true);
    command_timer_.setTimerType(Qt::PreciseTimer);
    reply_timer_.setSingleShot(true);
    reply_timer_.setTimerType(Qt::PreciseTimer);
    connect(&command_timer_, &QTimer::timeout, this, &ipc_v2::execute_next_command);
    connect(&reply_timer_, &QTimer::timeout, this, &ipc_v2::execute_next_reply);
}

ipc_v2::~ipc_v2() = default;

void ipc_v2::register_command(const QString& command, handler h, start when) {
    handlers.insert(command, std::move(h));
    starts_.insert(command, when);
}

void ipc_v2::register_void_command(const QString& command, void_handler h, start when) {
    register_command(
        command,
        [h = std::move(h)](const QVariantMap& arguments) {
            if (h) h(arguments);
            return QVariant();
        },
        when);
}

void ipc_v2::wait_for_work_under_way(std::function<bool()> under_way,
                                     std::function<void(std::function<void()>)> after) {
    work_under_way_ = std::move(under_way);
    after_work_ = std::move(after);
}

void ipc_v2::pause() { paused = true; }

void ipc_v2::resume() {
    if (stopped_) return;
    paused = false;
    if (!command_timer_.isActive()) command_timer_.start(0);
}

void ipc_v2::stop_for_quit() {
    paused = true;
    stopped_ = true;
    if (!command_queue.empty()) {
        QStringList named;
        for (const queued_command& c : command_queue) named << QStringLiteral("'%1' (%2)").arg(c.command).arg(c.id);
        qInfo("%s: Dropping %d command(s) at the quit: %s.", qUtf8Printable(name()), int(command_queue.size()),
              qUtf8Printable(named.join(QStringLiteral(", "))));
    }
    command_queue.clear();
    call_done_waiters();
    // The end of the work a command waited for starts nothing now.
    if (held_) {
        held_ = false;
        ++hold_serial_;
    }
}

void ipc_v2::set_stream_device(QIODevice* device) {
    data_stream.setDevice(device);
    incoming_.clear();
}

void ipc_v2::forget_previous_peer() {
    ++peer_serial;
    if (!command_queue.empty() || !reply_queue.empty())
        qInfo("%s: Dropping %d command(s) and %d reply(s) of the previous peer.", qUtf8Printable(name()),
              int(command_queue.size()), int(reply_queue.size()));
    command_queue.clear();
    reply_queue.clear();
    call_done_waiters();
    // The command that waited is gone, and its hold with it: the new peer's first command is not kept behind it.
    if (held_) {
        held_ = false;
        ++hold_serial_;
    }
    // The new peer never saw these commands; a reply of its own under one of their ids must not answer them.
    const auto pending = pending_responses;
    pending_responses.clear();
    for (const QPointer<ipc_v2_response>& response : pending)
        if (response) response->fail(ipc_v2_response::Aborted);
}

void ipc_v2::read_data(QIODevice* device) {
    if (!device || device != data_stream.device()) return;
    try {
        read_frames(device);
    } catch (const std::bad_alloc&) {
        // The frames being read cannot be held: the connection is dropped (the peer may connect again), and
        // everything else goes on.
        incoming_ = QByteArray();
        reject_stream(device, QStringLiteral("out of memory while reading its data"));
    }
}

void ipc_v2::take_in_waiting() {
    auto* socket = qobject_cast<QAbstractSocket*>(data_stream.device());
    if (!socket) return;
    // Only what the kernel holds already: the zero-time wait below would otherwise report a timeout on the socket.
    // Each read fills the socket's bounded buffer at most, so a long burst takes several.
    for (int reads = 0; reads < 64 && socket == data_stream.device(); ++reads) {
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        int waiting = 0;
        if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &waiting) != 0 || waiting <= 0) break;
        // Reads the bytes into the socket and hands them to `read_data` through its readyRead signal.
        if (!socket->waitForReadyRead(0)) break;
    }
    if (data_stream.device() && data_stream.device()->bytesAvailable() > 0) read_data(data_stream.device());
}

void ipc_v2::read_frames(QIODevice* device) {
    while (device->bytesAvailable() > 0) {
        // Taken in pieces no larger than a frame, so that the buffer never holds much more than one.
        incoming_.append(device->read(ipc_frame::max_frame_bytes));
        qint64 at = 0;
        for (;;) {
            ipc_frame::frame f;
            qint64 used = 0;
            QString why;
            const auto status = ipc_frame::read_frame(incoming_.constData() + at, incoming_.size() - at, f, used, &why);
            if (status == ipc_frame::read_status::incomplete) break;
            if (status == ipc_frame::read_status::corrupt) {
                incoming_.clear();
                reject_stream(device, why);
                return;
            }
            at += used;
            if (f.is_command && stopped_) {
                qInfo("%s: Dropping command '%s' (%d): the program quits.", qUtf8Printable(name()),
                      qUtf8Printable(f.command), f.id);
            } else if (f.is_command) {
                command_queue.push_back({f.command, f.id, f.arguments, peer_serial, ++received_});
                if (!paused && !command_timer_.isActive()) command_timer_.start(0);
            } else {
                reply_queue.push_back({f.id, f.value});
                if (!reply_timer_.isActive()) reply_timer_.start(0);
            }
        }
        incoming_.remove(0, int(at));
    }
}

void ipc_v2::execute_next_command() {
    if (executing_command || held_ || command_queue.empty()) return;
    // A command that would change what work under way is doing is handed to the step that waits until that work has
    // returned (and runs it at once when none waits); the commands after it keep their order behind it.
    const queued_command& head = command_queue.front();
    if (starts_.value(head.command, start::at_once) != start::after_work_under_way) {
        run_head_command();
        return;
    }
    const bool under_way = work_under_way_ ? work_under_way_() : kv::event_wait::depth() > 0;
    if (under_way)
        qDebug("%s: Holding command '%s' (%d) until the work under way has returned.", qUtf8Printable(name()),
               qUtf8Printable(head.command), head.id);
    held_ = true;
    const quint64 hold = ++hold_serial_;
    std::function<void()> go_on = [self = QPointer<ipc_v2>(this), hold] {
        if (!self || hold != self->hold_serial_) return;
        self->held_ = false;
        if (!self->paused) self->run_head_command();
    };
    if (after_work_)
        after_work_(std::move(go_on));
    else
        kv::event_wait::when_none(this, std::move(go_on));
}

void ipc_v2::run_head_command() {
    if (executing_command || command_queue.empty()) return;
    executing_command = true;
    // However the command ends (also when its reply cannot be made for want of memory, which the application's net
    // names), the channel goes on with the next one.
    struct goes_on {
        ipc_v2& channel;
        ~goes_on() {
            channel.executing_command = false;
            channel.executing_number_ = 0;
            channel.call_done_waiters();
            if (!channel.command_queue.empty() && !channel.paused)
                channel.command_timer_.start(channel.step_spacing_ms);
        }
    } const next_turn{*this};
    const queued_command next = command_queue.front();
    command_queue.pop_front();
    executing_number_ = next.number;

    const auto found = handlers.constFind(next.command);
    QVariant result;
    if (found != handlers.constEnd()) {
        // A command whose step ran out of memory (or could not start a thread) is not done; the channel and the
        // program go on, and the peer gets the empty reply.
        try {
            result = found.value()(next.arguments);
        } catch (const std::bad_alloc& e) {
            qWarning("%s: Command '%s' (%d) was not done: %s.", qUtf8Printable(name()), qUtf8Printable(next.command),
                     next.id, e.what());
            result = QVariant();
        }
        // What the event pass after the reply does is no part of this command.
        executing_number_ = 0;
    } else {
        qDebug("%s: No handler registered for command '%s' (%d) .", qUtf8Printable(name()),
               qUtf8Printable(next.command), next.id);
    }
    // A handler may run the event loop, and a new peer may have replaced the one that asked meanwhile.
    if (next.peer == peer_serial) {
        send_reply(next.id, result, next.command);
    } else {
        qDebug("%s: Not sending the reply for command '%s' (%d): its peer was replaced.", qUtf8Printable(name()),
               qUtf8Printable(next.command), next.id);
    }
    kv::process_events();
}

void ipc_v2::when_done(quint64 mark, QObject* context, std::function<void()> then) {
    if (done_through(mark)) {
        then();
        return;
    }
    done_waiters_.push_back({mark, context, std::move(then)});
}

quint64 ipc_v2::last_waiting(
    const std::function<bool(const QString& command, const QVariantMap& arguments)>& which) const {
    for (auto it = command_queue.rbegin(); it != command_queue.rend(); ++it)
        if (which(it->command, it->arguments)) return it->number;
    return 0;
}

bool ipc_v2::done_through(quint64 mark) const {
    // Commands run in the order received: the ones still to end are the one running and the queue.
    if (executing_number_ != 0 && executing_number_ <= mark) return false;
    return command_queue.empty() || command_queue.front().number > mark;
}

void ipc_v2::call_done_waiters() {
    for (auto it = done_waiters_.begin(); it != done_waiters_.end();) {
        if (!done_through(it->mark)) {
            ++it;
            continue;
        }
        if (it->context) QTimer::singleShot(0, it->context.data(), std::move(it->then));
        it = done_waiters_.erase(it);
    }
}

void ipc_v2::execute_next_reply() {
    if (executing_reply || reply_queue.empty()) {
        qDebug("%s Returning. executing_reply=%d, reply_queue.isEmpty()=%d", "void kv::ipc_v2::execute_next_reply()",
               int(executing_reply), int(reply_queue.empty()));
        return;
    }
    executing_reply = true;
    const queued_reply next = reply_queue.front();
    reply_queue.pop_front();

    const QPointer<ipc_v2_response> response = pending_responses.take(next.id);
    if (response) {
        qDebug("%s: Received reply for command '%s' (%d, took %lld ms)", qUtf8Printable(name()),
               qUtf8Printable(response->command_name()), next.id,
               static_cast<long long>(QDateTime::currentMSecsSinceEpoch() - response->sent_msecs()));
        response->reply_value_ = next.value;
        if (!response->is_cancelled()) response->emit_ready();
    }

    executing_reply = false;
    if (!reply_queue.empty()) reply_timer_.start(step_spacing_ms);
}

void ipc_v2::send_reply(int id, const QVariant& result, const QString& command_name) {
    const QByteArray frame = ipc_frame::encode_reply(id, result);
    qDebug("%s: Sending reply for command '%s' (%d).", qUtf8Printable(name()), qUtf8Printable(command_name), id);
    send_data(frame);
}

ipc_v2_response* ipc_v2::send_command(const QString& command, const QVariantMap& arguments) {
    auto* response = new ipc_v2_response(next_command_id++, command, this);
    qDebug("%s: Sending command '%s' (%d)", qUtf8Printable(name()), qUtf8Printable(command), response->command_id());
    send_data(ipc_frame::encode_command(response->command_id(), command, arguments));
    pending_responses.insert(response->command_id(), response);
    return response;
}

void ipc_v2::send_command_detached(const QString& command, const QVariantMap& arguments) {
    ipc_v2_response* response = send_command(command, arguments);
    connect(response, &ipc_v2_response::finished, response, &QObject::deleteLater);
}

QVariant ipc_v2::call(const QString& command, const QVariantMap& arguments, int timeout_ms) {
    const QPointer<ipc_v2_response> response = send_command(command, arguments);
    const int id = response->command_id();
    QVariant result;
    if (response->wait_for_reply(timeout_ms)) {
        result = response->result();
    } else {
        pending_responses.remove(id);
        if (response) response->cancel();
        qDebug("%s: Command '%s' (%d) timed out after %dms", qUtf8Printable(name()), qUtf8Printable(command), id,
               timeout_ms);
    }
    if (response) response->deleteLater();
    return result;
}

}  // namespace kv
