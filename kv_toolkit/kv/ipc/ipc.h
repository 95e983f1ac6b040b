#pragma once

#include <deque>
#include <functional>

#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class QIODevice;

namespace kv {

/// One end of the older local-socket channel: one-way calls [QString command][QByteArray payload
/// of one QVariant map] with no ids and no replies. Received calls run one at a time through
/// callbacks registered by name, the next at least 5 ms after the previous. A name that is not an
/// absolute path lives in the user's runtime folder (`endpoint_path`). GUI thread only.
class ipc : public QObject {
    Q_OBJECT

public:
    using callback = std::function<void(const QVariantMap&)>;

    explicit ipc(QObject* parent = nullptr);
    ~ipc() override;

    virtual bool is_connected() const = 0;

    /// Adds or replaces the callback of a command name (compared exactly).
    void register_callback(const QString& command, callback cb);
    /// Sends a call with its arguments to the other end.
    void call(const QString& command, const QVariantMap& arguments);

    /// Where the socket of an endpoint name lives: an absolute path as it is, any other name in
    /// the user's runtime folder (XDG_RUNTIME_DIR, which only the user may enter).
    static QString endpoint_path(const QString& endpoint);

protected:
    virtual void do_call(const QString& command, const QByteArray& payload) = 0;
    /// Writes the frame of a call (command name and payload) to device with the channel's log lines.
    static void write_frame(QIODevice* device, const QString& command, const QByteArray& payload);
    /// Queues every complete call on the current connection; false when its bytes can never form
    /// a frame (the caller drops the connection).
    bool read_calls(QIODevice* device);
    /// Makes device (or none) the connection; bytes buffered from the previous one are dropped.
    void set_stream_device(QIODevice* device);

    QDataStream data_stream;

protected slots:
    void execute_next();

private:
    struct queued_call {
        QString command;
        QVariantMap arguments;
    };

    QHash<QString, callback> callbacks;
    bool executing = false;
    std::deque<queued_call> call_queue;
    QByteArray incoming_;
    QTimer next_timer_;
};

}  // namespace kv
