#include "kv/ipc/ipc_v2_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <kv/ipc/ipc_frame.h>
#include <kv/ipc/ipc_peer_uid.h>

#include <unistd.h>

namespace kv {
namespace {

// A peer's address and port as accepted; the socket forgets them once it is closed.
const char* const address_property = "kv_peer_address";
const char* const port_property = "kv_peer_port";

QByteArray peer_address(const QObject* socket) { return socket->property(address_property).toString().toUtf8(); }
int peer_port(const QObject* socket) { return socket->property(port_property).toInt(); }

// A replaced peer may keep unwritten data back and with it its close; it gets this long.
constexpr int retired_peer_grace_ms = 2000;

}  // namespace

ipc_v2_server::ipc_v2_server(QObject* parent) : ipc_v2(parent), tcp_server(new QTcpServer(this)) {
    uid_lookup_ = [this](const QHostAddress& peer, quint16 port, quint16 server_port) {
        return tcp_peer_uid(peer, port, tcp_server->serverAddress(), server_port);
    };
    connect(tcp_server, &QTcpServer::newConnection, this, &ipc_v2_server::accept_connection);
}

ipc_v2_server::~ipc_v2_server() {
    // The sockets die with the TCP server; their last signals must not reach a half-destroyed endpoint.
    for (QTcpSocket* socket : tcp_server->findChildren<QTcpSocket*>()) socket->disconnect(this);
    tcp_server->disconnect(this);
    delete tcp_server;
}

bool ipc_v2_server::listen(const QString& server_name, bool start_paused) {
    if (start_paused) {
        pause();
    } else {
        resume();
    }
    return tcp_server->listen(QHostAddress::LocalHost, port_for_name(server_name));
}

bool ipc_v2_server::is_listening() const { return tcp_server->isListening(); }

void ipc_v2_server::set_peer_uid_lookup(uid_lookup lookup) { uid_lookup_ = std::move(lookup); }

bool ipc_v2_server::belongs_to_our_user(QTcpSocket* socket) const {
    const std::optional<uint> uid = uid_lookup_(socket->peerAddress(), socket->peerPort(), tcp_server->serverPort());
    return uid && *uid == uint(::getuid());
}

void ipc_v2_server::accept_connection() {
    while (QTcpSocket* socket = tcp_server->nextPendingConnection()) {
        socket->setProperty(address_property, socket->peerAddress().toString());
        socket->setProperty(port_property, int(socket->peerPort()));
        if (!belongs_to_our_user(socket)) {
            qWarning("%s: Refused peer %s:%d: its socket does not belong to this user.", qUtf8Printable(name()),
                     peer_address(socket).constData(), peer_port(socket));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (peer_socket) retire_peer();

        forget_previous_peer();
        peer_socket = socket;
        // Bounds what the socket takes in before a frame's announced size has been checked.
        socket->setReadBufferSize(ipc_frame::max_frame_bytes + 65536);
        set_stream_device(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_data(socket); });
        connect(socket, &QTcpSocket::disconnected, this, &ipc_v2_server::on_peer_disconnected);
        qInfo("Peer connected from %s:%d", peer_address(socket).constData(), peer_port(socket));
        // Bytes that came with the connection itself.
        if (socket->bytesAvailable() > 0) read_data(socket);
    }
}

// The current peer stops being current at once: its later signals only close it. Its close is
// orderly, so a reply it is still owed goes out first.
void ipc_v2_server::retire_peer() {
    QTcpSocket* old = peer_socket;
    peer_socket = nullptr;
    set_stream_device(nullptr);
    old->close();
    if (old->state() != QAbstractSocket::UnconnectedState) {
        QTimer::singleShot(retired_peer_grace_ms, old, [old] { old->abort(); });
    }
}

void ipc_v2_server::on_peer_disconnected() {
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket) socket = peer_socket;
    if (!socket) return;
    qInfo("Peer %s:%d disconnected", peer_address(socket).constData(), peer_port(socket));
    socket->deleteLater();
    if (socket != peer_socket) return;
    set_stream_device(nullptr);
    peer_socket = nullptr;
}

void ipc_v2_server::close_peer() {
    if (!peer_socket) return;
    QTcpSocket* socket = peer_socket;
    socket->close();
    if (peer_socket == socket) {
        socket->deleteLater();
        set_stream_device(nullptr);
        peer_socket = nullptr;
    }
}

void ipc_v2_server::reject_stream(QIODevice* device, const QString& why) {
    if (!peer_socket || device != peer_socket) return;
    QTcpSocket* socket = peer_socket;
    qWarning("%s: Closing peer %s:%d: %s.", qUtf8Printable(name()), peer_address(socket).constData(), peer_port(socket),
             qUtf8Printable(why));
    peer_socket = nullptr;
    set_stream_device(nullptr);
    // Reset, not an orderly close: nothing more is read or written on this connection.
    socket->abort();
    socket->deleteLater();
}

bool ipc_v2_server::is_connected() const {
    return peer_socket && peer_socket->isValid() && peer_socket->isOpen() &&
           peer_socket->state() == QAbstractSocket::ConnectedState;
}

int ipc_v2_server::error() const { return int(tcp_server->serverError()); }

QString ipc_v2_server::error_string() const { return tcp_server->errorString(); }

void ipc_v2_server::send_data(const QByteArray& data) {
    if (!peer_socket) return;
    const qint64 written = peer_socket->write(data);
    if (written == -1) {
        qWarning("%s: write() failed: %s (%d).", qUtf8Printable(name()), qUtf8Printable(peer_socket->errorString()),
                 int(peer_socket->error()));
    } else if (written < data.size()) {
        qWarning("%s: Failed to write all data to peer %s. (%lld/%lld)",
                 "virtual void kv::ipc_v2_server::send_data(const QByteArray&)", qUtf8Printable(name()),
                 static_cast<long long>(written), static_cast<long long>(data.size()));
    }
    peer_socket->flush();
}

QString ipc_v2_server::name() const { return QStringLiteral("<server>"); }

}  // namespace kv
