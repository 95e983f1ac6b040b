#include "kv/ipc/ipc_server.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace kv {

ipc_server::ipc_server(QObject* parent) : ipc(parent), local_server(new QLocalServer(this)) {
    connect(local_server, &QLocalServer::newConnection, this, &ipc_server::on_server_connection_pending);
    // Only the user may connect; other local users must not reach the callbacks.
    local_server->setSocketOptions(QLocalServer::UserAccessOption);
    local_server->setMaxPendingConnections(1);
}

ipc_server::~ipc_server() {
    if (peer_socket) {
        QObject::disconnect(peer_ready_read);
        QObject::disconnect(peer_disconnected);
        peer_socket->close();
    }
    local_server->disconnect(this);
    local_server->close();
}

bool ipc_server::listen(const QString& endpoint) {
    if (local_server->isListening()) local_server->close();
    const QString path = endpoint_path(endpoint);
    // With access options Qt moves its socket into place over any file of that name, a live server's
    // included; so a name in use never reaches it.
    if (!QFileInfo::exists(path) && local_server->listen(path)) return true;
    qWarning() << "Failed to listen on endpoint" << endpoint
               << " trying to clean up a previously exising LocalServer that didn't shutdown properly";
    // Only a name nobody answers on is stale; removing a live server's name would steal it.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(100)) {
        qWarning() << "Endpoint" << endpoint << "is in use by a running server.";
        probe.abort();
        return false;
    }
    QLocalServer::removeServer(path);
    return local_server->listen(path);
}

bool ipc_server::is_listening() const { return local_server->isListening(); }

QString ipc_server::server_path() const { return local_server->fullServerName(); }

bool ipc_server::is_connected() const { return peer_socket != nullptr; }

void ipc_server::on_server_connection_pending() {
    if (!local_server->hasPendingConnections()) return;
    qDebug("New pending IPC connection");
    if (peer_socket) {
        qDebug("Already have a peer. Skipping");
        return;
    }
    qDebug("Accepting new peer");
    peer_socket = local_server->nextPendingConnection();
    set_stream_device(peer_socket);
    peer_ready_read = connect(peer_socket, &QLocalSocket::readyRead, this, &ipc_server::on_peer_received_data);
    peer_disconnected = connect(peer_socket, &QLocalSocket::disconnected, this, &ipc_server::on_peer_closed);
    if (peer_socket->bytesAvailable() > 0) on_peer_received_data();
}

void ipc_server::on_peer_received_data() {
    if (!peer_socket) return;
    if (!read_calls(peer_socket)) peer_socket->abort();
}

void ipc_server::on_peer_closed() {
    if (!peer_socket) {
        qDebug("Peer closing connection but no peer assigned. What is going on?");
        return;
    }
    qDebug("Peer closing connection");
    QObject::disconnect(peer_ready_read);
    QObject::disconnect(peer_disconnected);
    set_stream_device(nullptr);
    peer_socket->deleteLater();
    peer_socket = nullptr;
    // A client that waited while the peer was connected is served now, not only when yet another arrives.
    if (local_server->hasPendingConnections()) {
        QMetaObject::invokeMethod(this, &ipc_server::on_server_connection_pending, Qt::QueuedConnection);
    }
}

void ipc_server::do_call(const QString& command, const QByteArray& payload) {
    if (!peer_socket) {
        qCritical("Trying to call a function without peer connected");
        return;
    }
    write_frame(peer_socket, command, payload);
    peer_socket->flush();
}

}  // namespace kv
