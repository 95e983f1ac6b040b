/*
 * Connects one reused QTcpSocket to the base class's frame stream. Once the socket connects, it
 * becomes the stream device and `ready` is emitted; incoming bytes then go to `read_data`, and
 * outgoing frames come back through `send_data`. A disconnect, a rejected stream or a new
 * `connect_to_server` call takes the device away again, while the socket object itself stays for
 * the next connection.
 */
#include "kv/ipc/ipc_v2_client.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <kv/ipc/ipc_frame.h>

namespace kv {

ipc_v2_client::ipc_v2_client(QObject* parent) : ipc_v2(parent), tcp_socket(new QTcpSocket(this)) {
    connect(tcp_socket, &QTcpSocket::connected, this, [this] {
        qDebug("Connected to %s.", qUtf8Printable(name()));
        set_stream_device(tcp_socket);
        emit ready();
    });
    connect(tcp_socket, &QTcpSocket::disconnected, this, [this] {
        qDebug("Disconnected from %s.", qUtf8Printable(name()));
        set_stream_device(nullptr);
    });
    connect(tcp_socket, &QTcpSocket::readyRead, this, [this] { read_data(tcp_socket); });
}

bool ipc_v2_client::connect_to_server(const QString& name) {
    // An attempt still in progress is dropped as well. The abort comes before the name changes, so
    // the disconnect is logged under the old server's name.
    if (tcp_socket->state() != QAbstractSocket::UnconnectedState) tcp_socket->abort();
    server_name = name;
    tcp_socket->setReadBufferSize(ipc_frame::max_frame_bytes + 65536);
    tcp_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port_for_name(name), QIODevice::ReadWrite);
    // Blocks this thread for up to 100 ms; on success the `connected` handler has already run, so
    // the stream is attached and `ready` emitted before this returns.
    return tcp_socket->waitForConnected(100);
}

bool ipc_v2_client::is_connected() const {
    return tcp_socket->state() == QAbstractSocket::ConnectedState && tcp_socket->isValid() && tcp_socket->isOpen();
}

int ipc_v2_client::error() const { return int(tcp_socket->error()); }

QString ipc_v2_client::error_string() const { return tcp_socket->errorString(); }

void ipc_v2_client::send_data(const QByteArray& data) {
    const qint64 written = tcp_socket->write(data);
    if (written == -1) {
        qWarning("%s: write() failed: %s (%d).", qUtf8Printable(name()), qUtf8Printable(tcp_socket->errorString()),
                 int(tcp_socket->error()));
    } else if (written < data.size()) {
        qWarning("%s: Failed to write all data to socket. (%lld/%lld)", qUtf8Printable(name()),
                 static_cast<long long>(written), static_cast<long long>(data.size()));
    }
    // Hands over what the system accepts now, without waiting for the event loop.
    tcp_socket->flush();
}

QString ipc_v2_client::name() const { return server_name; }

void ipc_v2_client::reject_stream(QIODevice* device, const QString& why) {
    if (device != tcp_socket) return;
    qWarning("%s: Dropping the connection: %s.", qUtf8Printable(name()), qUtf8Printable(why));
    tcp_socket->abort();
    set_stream_device(nullptr);
}

}  // namespace kv
