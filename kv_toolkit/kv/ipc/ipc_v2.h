#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <kv/ipc/ipc_v2_response.h>

class QIODevice;

/// The arguments of a remote command as its handlers receive them.
using IPCFunctionArgsType = QVariantMap;

namespace kv {

/// One end of the remote-control channel: frames of [QString marker][qint32 id][QByteArray payload]
/// over a loopback TCP connection, ">" for commands and "<" for replies. Received commands run
/// one at a time through handlers registered by name, each in its own event-loop step, the next
/// one at least 5 ms after the previous finished; each is answered with exactly one reply. Sent
/// commands get a `kv::ipc_v2_response`. Everything runs on the GUI thread.
///
/// Incoming bytes are read with a strict decoder (`kv::ipc_frame`): a frame larger than
/// `ipc_frame::max_frame_bytes`, a marker other than ">" or "<", a broken record or an argument of
/// a refused type drops that connection (and only that one), and so do frames that cannot be held in memory. A
/// command whose handler runs out of memory (throws std::bad_alloc) is not done: it is named in the log and answered
/// with an invalid QVariant.
class ipc_v2 : public QObject {
    Q_OBJECT

public:
    using handler = std::function<QVariant(const QVariantMap&)>;
    using void_handler = std::function<void(const QVariantMap&)>;

    /// Pause between two received commands, and between two handed-out replies.
    static constexpr int step_spacing_ms = 5;

    /// 1025 + (16-bit wrap-around sum of the name's UTF-8 bytes taken as signed values) mod 64511.
    static quint16 port_for_name(const QString& server_name);

    explicit ipc_v2(QObject* parent = nullptr);
    ~ipc_v2() override;

    virtual bool is_connected() const = 0;
    /// A Qt socket-error code.
    virtual int error() const = 0;
    virtual QString error_string() const = 0;
    /// Sends a command with a fresh id; the response is this endpoint's child, pending until its
    /// reply arrives (forever when none comes).
    virtual ipc_v2_response* send_command(const QString& command, const QVariantMap& arguments);
    /// `send_command` whose response deletes itself once finished.
    virtual void send_command_detached(const QString& command, const QVariantMap& arguments);
    /// Sends a command and waits for its reply, running the event loop without user input; the
    /// reply's value, or an invalid QVariant when none came within timeout_ms.
    virtual QVariant call(const QString& command, const QVariantMap& arguments, int timeout_ms);
    /// Writes the bytes to the connection in one write; failures are logged, never retried.
    virtual void send_data(const QByteArray& data) = 0;
    /// Queues every complete frame the device holds. Ignores a device that is not the current
    /// connection (a replaced peer's late signal). When the frames cannot be held (an allocation fails), the
    /// connection is dropped with a message naming the cause.
    virtual void read_data(QIODevice* device);
    /// Queues, without running them, the complete frames that have reached the connection and were not read yet (the
    /// event loop reads them only on its next pass): a command the peer sent before something this end does now gets
    /// its place among the commands received (`commands_received`) before it. Never waits.
    void take_in_waiting();
    /// The endpoint's name for log lines.
    virtual QString name() const = 0;

    /// When a received command may start.
    enum class start {
        /// In any event pass, also one of work under way.
        at_once,
        /// Not while work under way waits with events (see `wait_for_work_under_way`): such a command at the head
        /// of the queue runs, and the commands received after it behind it, once that work has returned, and is
        /// answered then. It runs inside the step `wait_for_work_under_way`'s `after` is handed, also when nothing
        /// waits.
        after_work_under_way,
    };
    /// Adds or replaces the handler of a command name (compared exactly), and when the command may start: stated at
    /// every registration, since a command that changes what work under way is doing must not run inside it.
    void register_command(const QString& command, handler h, start when);
    /// Registers a handler whose command is answered with an invalid QVariant.
    void register_void_command(const QString& command, void_handler h, start when);
    /// How commands registered with `start::after_work_under_way` wait: `under_way` tells whether work waits with
    /// events now (for the log line of a hold), `after` runs the step it is given once that work has returned, at
    /// once when none waits (never, when it drops the step); the command runs inside that step. Until this is
    /// called: a marked wait (`kv::event_wait`) on the GUI thread's stack, and `kv::event_wait::when_none`.
    void wait_for_work_under_way(std::function<bool()> under_way, std::function<void(std::function<void()>)> after);
    /// Received commands are queued but not started until `resume`.
    void pause();
    void resume();
    bool is_paused() const { return paused; }
    /// The program quits: no received command starts from now on. Those queued, a command held for the work under
    /// way among them, are dropped and named in the log, as a previous peer's are (`forget_previous_peer`), and so is
    /// each one received later. Replies to the commands sent are still taken.
    void stop_for_quit();
    /// Received commands not started yet.
    int queued_commands() const { return int(command_queue.size()); }
    /// Counts the commands received so far; the mark `when_done` takes.
    quint64 commands_received() const { return received_; }
    /// The number of the command whose handler runs now (its place among the commands received), or 0 (also in the
    /// event pass after a reply: its handler has returned).
    quint64 running_command() const { return executing_number_; }
    /// Calls `then` once every command received up to `mark` has run and been answered, or was dropped (a previous
    /// peer's, or at the quit): at once when they have, otherwise from the event loop after the last of them ended.
    /// Not at all once `context` is deleted. Lets work that must end after the commands that arrived during it (the
    /// peer may have asked to join it) wait for them without waiting for later ones.
    void when_done(quint64 mark, QObject* context, std::function<void()> then);
    /// The number of the latest command received and not started yet (a held one among them) that `which` picks by
    /// its name and arguments, or 0 when none is: the mark `when_done` takes to wait for those commands alone, and for
    /// every one received before them.
    quint64 last_waiting(const std::function<bool(const QString& command, const QVariantMap& arguments)>& which) const;

signals:
    /// A client's connection is established.
    void ready();

protected:
    /// Writes the reply frame for command id.
    void send_reply(int id, const QVariant& result, const QString& command_name);
    /// Makes device (or none) the connection; bytes buffered from the previous one are dropped.
    void set_stream_device(QIODevice* device);
    /// A new peer takes over: what the previous one left is dropped (its queued commands and replies, the hold of
    /// its command that waited for the work under way, the reply of its command still running, the commands sent
    /// to it, failed with `Aborted`), so that nothing meant for one peer reaches the next, and the new peer's
    /// commands start as any peer's do.
    void forget_previous_peer();
    /// The connection on device sent bytes that can never form a frame: drop it.
    virtual void reject_stream(QIODevice* device, const QString& why) = 0;

    QDataStream data_stream;

private slots:
    void execute_next_command();
    void execute_next_reply();

private:
    /// Runs the command at the head of the queue and answers it.
    void run_head_command();
    /// `read_data`'s work: reads and queues the frames; throws std::bad_alloc.
    void read_frames(QIODevice* device);

    struct queued_command {
        QString command;
        int id;
        QVariantMap arguments;
        quint64 peer;    // the connection it came from (`peer_serial`)
        quint64 number;  // its place among all commands received (`received_`)
    };
    struct queued_reply {
        int id;
        QVariant value;
    };
    struct done_waiter {
        quint64 mark;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    /// Whether every command received up to mark has ended (run and answered, or dropped).
    bool done_through(quint64 mark) const;
    /// Hands the waiters whose commands have all ended to the event loop.
    void call_done_waiters();

    bool paused = false;
    bool stopped_ = false;
    bool executing_command = false;
    // The number of the command running now (0 for none), and of the last one received.
    quint64 executing_number_ = 0;
    quint64 received_ = 0;
    std::vector<done_waiter> done_waiters_;
    // The commands registered with `start::after_work_under_way`, and how they wait (`wait_for_work_under_way`).
    QHash<QString, start> starts_;
    std::function<bool()> work_under_way_;
    std::function<void(std::function<void()>)> after_work_;
    // The head of the queue waits for the work under way to return; a hold the previous peer's command had is
    // dropped with it (its end, counted by `hold_serial_`, then finds another hold or none).
    bool held_ = false;
    quint64 hold_serial_ = 0;
    std::deque<queued_command> command_queue;
    bool executing_reply = false;
    std::deque<queued_reply> reply_queue;
    int next_command_id = 1;
    QHash<QString, handler> handlers;
    QHash<int, QPointer<ipc_v2_response>> pending_responses;
    // Counts the connections; a command's reply goes out only while its own connection is current.
    quint64 peer_serial = 0;

    // Bytes of the current connection not yet forming a whole frame; never more than one frame.
    QByteArray incoming_;
    // One timer per kind of step: a run that is already due is never brought forward, so that the
    // spacing after a finished command holds even when more frames arrive meanwhile.
    QTimer command_timer_;
    QTimer reply_timer_;
};

}  // namespace kv
