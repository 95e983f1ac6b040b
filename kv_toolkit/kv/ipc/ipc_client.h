#pragma once

#include <QString>

#include <kv/ipc/ipc.h>

class QLocalSocket;

namespace kv {

/// The connecting end of the local-socket channel. GUI thread only.
class ipc_client : public ipc {
    Q_OBJECT

public:
    explicit ipc_client(QObject* parent = nullptr);
    ~ipc_client() override;

    /// Connects to the endpoint (see `ipc::endpoint_path`), waiting at most 100 ms; nothing when
    /// already connected.
    void use(const QString& endpoint);
    /// The socket is open.
    bool is_connected() const override;

protected:
    void do_call(const QString& command, const QByteArray& payload) override;

private slots:
    void on_received_data();
    void on_server_closed();

private:
    QLocalSocket* local_socket;
    QString endpoint;
};

}  // namespace kv
