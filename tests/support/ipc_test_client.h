#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

namespace kv_test {

/// One frame the client received, as it arrived.
struct ipc_frame_record {
    QString marker;  ///< ">" command, "<" reply (anything else is kept as it came)
    qint32 id = 0;
    QByteArray payload;     ///< the payload record's bytes
    QString command;        ///< commands: the name
    QVariantMap arguments;  ///< commands: the arguments
    QVariant value;         ///< replies: the value
    qint64 arrival_ns = 0;  ///< steady clock, nanoseconds; comparable between clients of one process

    bool is_command() const { return marker == QLatin1String(">"); }
    bool is_reply() const { return marker == QLatin1String("<"); }
};

/// A peer of the remote-control channel for tests, written from the protocol's description alone:
/// frames of three Qt data-stream records [QString marker][qint32 id][QByteArray payload], ">"
/// for commands (payload: QString name, QVariant holding a QVariantMap) and "<" for replies
/// (payload: one QVariant), on 127.0.0.1. It parses incoming bytes incrementally, can send any
/// bytes in chunks of a chosen size, answers the server's own commands with scripted replies
/// (or not at all) and records every frame with its arrival time.
///
/// It lives on the calling thread and runs that thread's event loop while it waits, so a server in
/// the same thread keeps working; it also drives a server in another process.
class ipc_test_client : public QObject {
    Q_OBJECT

public:
    explicit ipc_test_client(QObject* parent = nullptr);
    ~ipc_test_client() override;

    /// Connects to 127.0.0.1:port; true once connected.
    bool connect_to(quint16 port, int timeout_ms = 3000);
    /// Closes the connection (orderly).
    void disconnect_from_server();
    bool is_connected() const;
    /// Waits until the server has closed the connection; true when it has.
    bool wait_for_disconnect(int timeout_ms = 3000);

    /// The bytes of a frame with any marker and payload.
    static QByteArray frame(const QString& marker, qint32 id, const QByteArray& payload);
    /// The bytes of a command frame.
    static QByteArray command_frame(qint32 id, const QString& command, const QVariantMap& arguments);
    /// The bytes of a reply frame.
    static QByteArray reply_frame(qint32 id, const QVariant& value);

    /// The data-stream bytes of one QVariant: a map of one entry "a" holding the next, depth levels
    /// deep, the innermost value invalid. Hostile input for the server's argument decoding.
    static QByteArray nested_map_value(int depth);

    /// Sends a command under the next id of this client (1, 2, ...); returns the id.
    qint32 send_command(const QString& command, const QVariantMap& arguments = {});
    /// Sends a command and waits for its reply; nothing on time-out.
    std::optional<ipc_frame_record> call(const QString& command, const QVariantMap& arguments = {},
                                         int timeout_ms = 3000);
    /// Writes bytes in chunks of `chunk` bytes (0: all at once), each handed to the kernel before
    /// the next is written, with gap_ms of event loop between chunks. Stops when the connection
    /// breaks. Returns the bytes the kernel took.
    qint64 send_raw(const QByteArray& bytes, int chunk = 0, int gap_ms = 0);

    /// How the client answers the server's command `command`: with value, or (nullopt) not at
    /// all. Commands without a script are answered with an invalid QVariant.
    void script_reply(const QString& command, std::optional<QVariant> value);
    /// Called with each command of the server as it is read, after its reply went out and before the next frame is
    /// read: a peer that acts the moment a notification arrives. It must not run the event loop (`write_now` writes).
    void on_command(std::function<void(const ipc_frame_record&)> f) { on_command_ = std::move(f); }
    /// Writes bytes and hands them to the kernel without running the event loop.
    void write_now(const QByteArray& bytes);

    /// Every frame received so far, in arrival order.
    const QVector<ipc_frame_record>& frames() const { return frames_; }
    /// The reply with this id, waiting for it up to timeout_ms.
    std::optional<ipc_frame_record> wait_for_reply(qint32 id, int timeout_ms = 3000);
    /// The first received command named `command` at or after frame index `from`, waiting for it.
    std::optional<ipc_frame_record> wait_for_command(const QString& command, int timeout_ms = 3000, int from = 0);
    /// Runs the event loop until done() or the time-out; returns done().
    static bool wait_until(const std::function<bool()>& done, int timeout_ms);
    /// True when the server's bytes could not be parsed as frames.
    bool saw_garbage() const { return garbage_; }

    /// A free loopback port right now (the kernel's choice).
    static quint16 free_port();
    /// A server name whose port is `port` under the channel's name-to-port rule.
    static QString name_for_port(quint16 port);

private:
    void on_ready_read();

    QTcpSocket socket_;
    QByteArray buffer_;
    QVector<ipc_frame_record> frames_;
    std::map<QString, std::optional<QVariant>> scripts_;
    std::function<void(const ipc_frame_record&)> on_command_;
    qint32 next_id_ = 1;
    qint64 kernel_took_ = 0;
    bool garbage_ = false;
};

}  // namespace kv_test
