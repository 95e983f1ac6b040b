#pragma once

#include <functional>
#include <optional>

#include <QHostAddress>
#include <QString>

#include <kv/ipc/ipc_v2.h>

class QTcpServer;
class QTcpSocket;

namespace kv {

/// The listening end of the remote-control channel, on 127.0.0.1 at `port_for_name`. It serves one
/// peer at a time: a new connection of our own user replaces the current peer. A connection whose
/// socket belongs to another user (looked up in the kernel's socket tables) is closed before a
/// byte of it is read, and the current peer stays. GUI thread only.
class ipc_v2_server : public ipc_v2 {
    Q_OBJECT

public:
    /// The user owning the peer's socket (peer address and port, our listening port), or nothing
    /// when unknown; unknown peers are refused.
    using uid_lookup =
        std::function<std::optional<uint>(const QHostAddress& peer, quint16 peer_port, quint16 server_port)>;

    explicit ipc_v2_server(QObject* parent = nullptr);
    ~ipc_v2_server() override;

    /// Stores the paused state and listens on 127.0.0.1 at the name's port; false with `error`
    /// and `error_string` set when the port cannot be taken.
    bool listen(const QString& server_name, bool paused);
    bool is_listening() const;
    /// Closes the current peer, if any, and forgets it.
    void close_peer();
    /// Replaces the lookup of a peer's user (the kernel's socket tables); for tests.
    void set_peer_uid_lookup(uid_lookup lookup);

    bool is_connected() const override;
    int error() const override;
    QString error_string() const override;
    void send_data(const QByteArray& data) override;
    QString name() const override;

public slots:
    void accept_connection();
    void on_peer_disconnected();

protected:
    void reject_stream(QIODevice* device, const QString& why) override;

private:
    bool belongs_to_our_user(QTcpSocket* socket) const;
    void retire_peer();

    QTcpServer* tcp_server;
    QTcpSocket* peer_socket = nullptr;
    uid_lookup uid_lookup_;
};

}  // namespace kv
