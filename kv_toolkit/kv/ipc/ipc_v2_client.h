#pragma once

#include <QString>

#include <kv/ipc/ipc_v2.h>

class QTcpSocket;

namespace kv {

/// The connecting end of the remote-control channel, as the peer program uses it. GUI thread only.
class ipc_v2_client : public ipc_v2 {
    Q_OBJECT

public:
    explicit ipc_v2_client(QObject* parent = nullptr);

    /// Connects to 127.0.0.1 at the name's port; true when connected within 100 ms. A connection
    /// that is open is dropped first.
    bool connect_to_server(const QString& server_name);

    bool is_connected() const override;
    int error() const override;
    QString error_string() const override;
    void send_data(const QByteArray& data) override;
    /// The server name given to `connect_to_server`.
    QString name() const override;

protected:
    void reject_stream(QIODevice* device, const QString& why) override;

private:
    QString server_name;
    QTcpSocket* tcp_socket;
};

}  // namespace kv
