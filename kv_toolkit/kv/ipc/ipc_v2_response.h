#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace kv {

class ipc_v2;

/// The pending answer to one command an endpoint has sent. A child of that endpoint; the caller
/// may delete it (deleteLater) once it has the result. Every signal is delivered queued, on a
/// later turn of the event loop, never inside the call that caused it. GUI thread only.
class ipc_v2_response : public QObject {
    Q_OBJECT

public:
    enum ipc_v2_error { Aborted = 0, Timeout = 1 };
    Q_ENUM(ipc_v2_error)

    ipc_v2_response(int command_id, const QString& command_name, QObject* parent);

    int command_id() const { return command_id_; }
    QString command_name() const { return command_name_; }
    /// Time of sending, milliseconds since 1970.
    qint64 sent_msecs() const { return sent_msecs_; }
    bool is_ready() const { return is_ready_; }
    bool is_cancelled() const { return is_cancelled_; }

    /// The reply has arrived and the response was not given up.
    bool succeeded() const { return is_ready_ && !is_cancelled_; }
    /// The reply's value; invalid until it arrives.
    QVariant result() const { return reply_value_; }
    /// Gives the response up: a reply arriving later is stored but announces nothing.
    void cancel() { is_cancelled_ = true; }
    /// Unless cancelled, marks the response ready and announces it (`emit_ready`).
    void set_ready();
    /// Marks the response ready, then queues `ready` and `finished`.
    void emit_ready();
    /// Unless cancelled, clears the ready mark and queues `error` and `finished`.
    void fail(ipc_v2_error code);
    /// Runs the event loop without user input, in slices of at most 10 ms, until the reply has
    /// come (true) or timeout_ms have passed (`fail(Timeout)`, false); false also when the
    /// response is cancelled meanwhile.
    bool wait_for_reply(int timeout_ms);

signals:
    void ready(kv::ipc_v2_response* response);
    void error(kv::ipc_v2_response::ipc_v2_error code);
    void finished();

private:
    friend class ipc_v2;

    int command_id_;
    bool is_ready_ = false;
    bool is_cancelled_ = false;
    QVariant reply_value_;
    qint64 sent_msecs_;
    QString command_name_;
};

}  // namespace kv

Q_DECLARE_METATYPE(kv::ipc_v2_response::ipc_v2_error)
