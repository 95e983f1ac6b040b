/*
 * Plays the peer of an IPC server over a local TCP socket: it sends framed commands, records the
 * frames that come in and answers incoming commands from a script. It works on one thread, and its
 * waits go through wait_until, which runs the event loop; on_ready_read is called from there, cuts
 * the byte stream into frames and appends them to frames_. The wait functions then search frames_,
 * so a frame that arrived before the wait began is found as well.
 */
#include "ipc_test_client.h"

#include <chrono>

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

namespace kv_test {
namespace {

qint64 steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// processEvents returns at once when nothing is pending, so the short sleep keeps a waiting test
// from using a full core.
void spin(int ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    if (ms > 0) QThread::usleep(500);
}

}  // namespace

ipc_test_client::ipc_test_client(QObject* parent) : QObject(parent) {
    connect(&socket_, &QTcpSocket::readyRead, this, &ipc_test_client::on_ready_read);
    // Counts bytes when the socket has handed them on, not when write() buffers them; send_raw
    // reports from this count.
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this](qint64 n) { kernel_took_ += n; });
}

ipc_test_client::~ipc_test_client() { socket_.abort(); }

bool ipc_test_client::connect_to(quint16 port, int timeout_ms) {
    socket_.abort();
    // Half a frame from the previous connection would otherwise be read as the start of the new
    // stream.
    buffer_.clear();
    socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Small writes go out at once, so that chunked sends reach the server as separate segments.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The server may close at once (a refused peer): having been connected is what counts.
    bool connected = false;
    // The signal is recorded because the socket's state may already be back to unconnected when it
    // is looked at.
    const auto seen = connect(&socket_, &QTcpSocket::connected, this, [&connected] { connected = true; });
    wait_until([&] { return connected; }, timeout_ms);
    disconnect(seen);
    return connected;
}

void ipc_test_client::disconnect_from_server() { socket_.disconnectFromHost(); }

bool ipc_test_client::is_connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

bool ipc_test_client::wait_for_disconnect(int timeout_ms) {
    return wait_until([this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, timeout_ms);
}

// QDataStream puts a four-byte length before the string and the payload: ">" takes 4 + 2 bytes,
// the id 4, so a 10-byte payload makes a frame of 6 + 4 + 14 = 24 bytes.
QByteArray ipc_test_client::frame(const QString& marker, qint32 id, const QByteArray& payload) {
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << marker << id << payload;
    return bytes;
}

QByteArray ipc_test_client::command_frame(qint32 id, const QString& command, const QVariantMap& arguments) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << command << QVariant(arguments);
    return frame(QStringLiteral(">"), id, payload);
}

QByteArray ipc_test_client::reply_frame(qint32 id, const QVariant& value) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << value;
    return frame(QStringLiteral("<"), id, payload);
}

// One level is 4 + 1 + 4 + 6 = 15 bytes and is repeated as bytes, so depth 3 gives 45 plus the 5
// closing bytes, and great depths need no recursion here.
QByteArray ipc_test_client::nested_map_value(int depth) {
    QByteArray level;
    QDataStream s(&level, QIODevice::WriteOnly);
    s << quint32(QMetaType::QVariantMap) << quint8(0) << quint32(1) << QStringLiteral("a");
    return level.repeated(depth) + QByteArray::fromHex("0000000001");
}

qint32 ipc_test_client::send_command(const QString& command, const QVariantMap& arguments) {
    const qint32 id = next_id_++;
    // Sending runs the event loop, so the reply may already be in frames_ when the id is returned.
    send_raw(command_frame(id, command, arguments));
    return id;
}

std::optional<ipc_frame_record> ipc_test_client::call(const QString& command, const QVariantMap& arguments,
                                                      int timeout_ms) {
    return wait_for_reply(send_command(command, arguments), timeout_ms);
}

// Ten bytes with chunk 4 go out as 4, 4 and 2; chunk 0 sends them in one write. The result also
// counts replies that on_ready_read wrote in the meantime, and it falls short if the connection
// ends early.
qint64 ipc_test_client::send_raw(const QByteArray& bytes, int chunk, int gap_ms) {
    const qint64 before = kernel_took_;
    const int step = chunk > 0 ? chunk : qMax(1, bytes.size());
    for (int at = 0; at < bytes.size(); at += step) {
        if (socket_.state() != QAbstractSocket::ConnectedState) break;
        socket_.write(bytes.constData() + at, qMin(step, bytes.size() - at));
        socket_.flush();
        wait_until([this] { return socket_.bytesToWrite() == 0 || socket_.state() != QAbstractSocket::ConnectedState; },
                   10000);
        if (gap_ms > 0 || chunk > 0) wait_until([] { return false; }, gap_ms);
    }
    return kernel_took_ - before;
}

// A value is sent as the reply to each later command of that name, nullopt leaves such commands
// unanswered, and a command without a script gets an invalid QVariant.
void ipc_test_client::script_reply(const QString& command, std::optional<QVariant> value) {
    scripts_[command] = std::move(value);
}

std::optional<ipc_frame_record> ipc_test_client::wait_for_reply(qint32 id, int timeout_ms) {
    std::optional<ipc_frame_record> found;
    wait_until(
        [&] {
            for (const ipc_frame_record& f : frames_) {
                if (f.is_reply() && f.id == id) {
                    found = f;
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    return found;
}

std::optional<ipc_frame_record> ipc_test_client::wait_for_command(const QString& command, int timeout_ms, int from) {
    std::optional<ipc_frame_record> found;
    wait_until(
        [&] {
            // from is an index into frames_: passing the number of frames seen so far skips older
            // commands of the same name.
            for (int i = qMax(0, from); i < frames_.size(); ++i) {
                if (frames_[i].is_command() && frames_[i].command == command) {
                    found = frames_[i];
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    return found;
}

bool ipc_test_client::wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        // Tested once more after the deadline, since the last round of events may have met the
        // condition; with a timeout of 0 the condition is still evaluated.
        if (deadline.hasExpired()) return done();
        spin(1);
    }
    return true;
}

// Frames are parsed from the buffered bytes as far as they are complete; a frame cut short stays
// buffered until the rest arrives.
void ipc_test_client::on_ready_read() {
    // One signal may bring several frames, so the loop goes on until the buffer holds no complete
    // one.
    for (;;) {
        buffer_.append(socket_.readAll());
        QDataStream in(buffer_);
        ipc_frame_record f;
        in >> f.marker >> f.id >> f.payload;
        if (in.status() == QDataStream::ReadPastEnd) return;
        if (in.status() != QDataStream::Ok) {
            garbage_ = true;
            buffer_.clear();
            return;
        }
        f.arrival_ns = steady_ns();
        // Removes just the bytes of this frame: with 29 bytes buffered and a frame of 24, 5 stay
        // as the start of the next.
        buffer_.remove(0, int(in.device()->pos()));
        QDataStream payload(f.payload);
        if (f.is_command()) {
            QVariant arguments;
            payload >> f.command >> arguments;
            f.arguments = arguments.toMap();
        } else {
            payload >> f.value;
        }
        // Recorded before on_command_ runs, so the callback already finds the command in frames_.
        frames_.push_back(f);
        if (f.is_command()) {
            const auto script = scripts_.find(f.command);
            // Written without waiting: this handler must not run the event loop.
            if (script == scripts_.end()) {
                socket_.write(reply_frame(f.id, QVariant()));
            } else if (script->second) {
                socket_.write(reply_frame(f.id, *script->second));
            }
            socket_.flush();
            if (on_command_) on_command_(f);
        }
    }
}

// Does not wait or run events, unlike send_raw, so it can be used from within on_command_.
void ipc_test_client::write_now(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
}

quint16 ipc_test_client::free_port() {
    QTcpServer probe;
    // Port 0 lets the system choose; the probe closes on return, which frees the number for the
    // server under test.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString ipc_test_client::name_for_port(quint16 port) {
    // The port is 1025 + (sum of the name's bytes, 16-bit) mod 64511; ASCII characters add their codes, and the
    // sum stays below 65536 so that it never wraps.
    const int target = int(port) - 1025;
    // The codes of "test." add up to 494. For port 2000 the target is 975, which leaves 481: three
    // "z" (366) and one "s" (115).
    QString name = QStringLiteral("test.");
    int rest = target - 494;
    if (rest < 0) rest += 64511;
    // A rest of 1 to 32 would need a control character. Dropping "t." gives back 162, so a rest of
    // 10 becomes 172, written as "z" (122) and "2" (50).
    if (rest > 0 && rest < 33) {
        name = QStringLiteral("tes");
        rest += 162;
    }
    while (rest > 0) {
        int c = qMin(rest, 122);
        // Keeps the last character printable: from 130, taking 122 would leave 8, so 97 is taken
        // and 33 remains.
        if (rest - c > 0 && rest - c < 33) c = rest - 33;
        name += QChar(c);
        rest -= c;
    }
    return name;
}

}  // namespace kv_test
