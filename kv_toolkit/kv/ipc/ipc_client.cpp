/*
 * Connects to a named local socket and passes its traffic to the base class: received bytes go to
 * read_calls, outgoing calls to write_frame. The endpoint given to use is remembered, so do_call
 * can reconnect by itself when the socket is no longer open.
 */
#include "kv/ipc/ipc_client.h"

#include <QDebug>
#include <QLocalSocket>

namespace kv {

ipc_client::ipc_client(QObject* parent) : ipc(parent), local_socket(new QLocalSocket(this)) {
    connect(local_socket, &QLocalSocket::readyRead, this, &ipc_client::on_received_data);
    connect(local_socket, &QLocalSocket::disconnected, this, &ipc_client::on_server_closed);
    set_stream_device(local_socket);
}

ipc_client::~ipc_client() {
    // Signals are cut first, so that closing the socket cannot call slots of an object being
    // destroyed.
    local_socket->disconnect(this);
    if (local_socket->isOpen()) local_socket->close();
}

void ipc_client::use(const QString& name) {
    if (name.isEmpty()) {
        qCritical("ipc_client::use called with empty endpoint. Returning now.");
        return;
    }
    // An open connection is kept even if the name differs; the new name is then not stored either.
    if (local_socket->isOpen()) return;
    endpoint = name;
    local_socket->connectToServer(endpoint_path(endpoint), QIODevice::ReadWrite);
    local_socket->waitForConnected(100);
}

bool ipc_client::is_connected() const { return local_socket->isOpen(); }

void ipc_client::do_call(const QString& command, const QByteArray& payload) {
    if (!is_connected()) {
        if (endpoint.isEmpty()) {
            qCritical("IPC endpoint is not set! Aborting do_call");
            return;
        }
        local_socket->connectToServer(endpoint_path(endpoint), QIODevice::ReadWrite);
        // Blocks the calling thread for up to 100 ms; if the socket is still not open afterwards,
        // the call is dropped, not queued.
        local_socket->waitForConnected(100);
        if (!is_connected()) {
            qCritical("IPC connection %s not open!", qUtf8Printable(endpoint));
            return;
        }
    }
    write_frame(local_socket, command, payload);
    local_socket->flush();
}

void ipc_client::on_received_data() {
    // After a corrupt frame the position in the stream is lost, so the connection is ended at
    // once.
    if (!read_calls(local_socket)) local_socket->abort();
}

void ipc_client::on_server_closed() {
    qWarning("Server closed connection");
    if (local_socket->isOpen()) local_socket->close();
}

}  // namespace kv
