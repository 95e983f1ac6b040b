#pragma once

#include <QMetaObject>
#include <QString>

#include <kv/ipc/ipc.h>

class QLocalServer;
class QLocalSocket;

namespace kv {

/// The listening end of the local-socket channel. Its socket lives in the user's runtime folder
/// (`ipc::endpoint_path`) and admits only the user. One peer at a time: further clients wait
/// unaccepted and the oldest waiting one is taken when the peer leaves. GUI thread only.
class ipc_server : public ipc {
    Q_OBJECT

public:
    explicit ipc_server(QObject* parent = nullptr);
    ~ipc_server() override;

    /// Listens on the endpoint. A socket file left behind by a server that is gone is removed and
    /// listening tried once more; a name some live server answers on is left alone (false).
    bool listen(const QString& endpoint);
    bool is_listening() const;
    /// The full path listened on (empty before `listen`).
    QString server_path() const;
    /// A peer is connected.
    bool is_connected() const override;

protected:
    void do_call(const QString& command, const QByteArray& payload) override;

private slots:
    void on_server_connection_pending();
    void on_peer_received_data();
    void on_peer_closed();

private:
    QLocalServer* local_server;
    QLocalSocket* peer_socket = nullptr;
    QMetaObject::Connection peer_ready_read;
    QMetaObject::Connection peer_disconnected;
};

}  // namespace kv
