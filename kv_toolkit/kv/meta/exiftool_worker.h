#pragma once

#include <deque>

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <kv/meta/exif_response.h>

namespace kv {

/// One queued command of the metadata tool.
struct exiftool_task {
    exif_response_ptr response;  ///< shared with the caller; completed when the reply arrives
    QByteArray data;             ///< command text in UTF-8, without its execute line
    bool errors_wanted = false;  ///< the response also gets what the tool wrote to standard error
};

/// Owns the metadata tool's process in stay-open mode and feeds it one command at a time.
/// Lives on the metadata worker thread ("Exiftol IO Worker"); every slot and every handler of
/// the process runs there. Other threads reach it only through blocking queued calls, made by
/// `kv::exiftool_worker_init` and `kv::exiftool`.
class exiftool_worker : public QObject {
    Q_OBJECT

public:
    /// Creates the process (not started) with the program found by `find_program`.
    explicit exiftool_worker(QObject* parent = nullptr);
    /// Ends the tool as `shutdown` does; queued requests that never got a reply fail at once.
    ~exiftool_worker() override;

    /// The tool's program: "exiftool" beside the executable when that file is executable, else
    /// the first "exiftool" on the search path; empty when there is none. Never relative to the
    /// working folder.
    static QString find_program();
    /// The arguments the tool is started with; %1 of "processOwner=%1" is the application name.
    static QStringList program_arguments();
    /// The line that ends command number id: "\n-execute<id>\n".
    static QByteArray execute_line(int id);
    /// The text that opens the tool's ready line for command number id: "{ready<id>}"; the line
    /// ends with "\n" or "\r\n".
    static QByteArray ready_marker(int id);
    /// The line the tool is asked to write to standard error after command number id, when the
    /// command's error text is wanted: "{errors<id>}".
    static QByteArray errors_marker(int id);
    /// Takes the reply of command number id out of buffer when its whole ready line is there: a
    /// "{ready<id>}" that begins a line (at the buffer's start or after "\n") and ends in "\n" or
    /// "\r\n". reply receives the bytes before the marker; the buffer keeps only those after the
    /// ready line. False (nothing changed) until the ready line is complete.
    static bool take_reply(QByteArray& buffer, int id, QByteArray& reply);

    /// Writes the text in UTF-8 to the tool's standard input; false when the process is not
    /// running or not every byte could be handed over in 11 attempts.
    bool write(const QString& text);

    /// The tool's process id, 0 when it does not run.
    qint64 process_id() const;
    /// Closes the tool's standard input as the end of this program would: the tool then ends on its own.
    void close_input();

public slots:
    /// Starts the process and waits up to 2 s for it; true when it runs.
    bool start();
    /// Tells the tool to stop ("-stay_open 0"), then terminates it and finally kills it: up to
    /// 25 attempts of 200 ms when idle, 5 of 1000 ms with a command in flight (see
    /// `set_shutdown_attempt_ms`). True when the process has ended.
    bool shutdown();
    /// The time each attempt of `shutdown` waits for the tool to end, idle and with a command in flight: 200 and
    /// 1000 ms unless changed. A test that waits for a tool ending by itself gives it as long as a loaded machine
    /// may need. Any thread.
    static void set_shutdown_attempt_ms(int idle_ms, int busy_ms);
    /// Queues a command; it is written once every earlier command has been answered. When the
    /// tool is not running the response fails at once. With errors_wanted the response also gets
    /// the command's standard-error text: the tool writes `errors_marker` to standard error after
    /// the command, and the reply is held until that line (or, from a tool that never writes it,
    /// one second) has passed.
    void add_task(kv::exif_response_ptr response, QByteArray data, bool errors_wanted = false);
    /// Switches the debug lines about the process's state and end.
    void verbose(bool value = true);
    /// Stored only.
    void do_ping(bool value = true);

private slots:
    bool send_restart();
    void read_output();
    void execute_task();
    void process_finished(int exit_code, QProcess::ExitStatus exit_status);

private:
    void fail_all_tasks(bool report);
    /// Completes the command whose reply is held once its error text is whole, or at once when
    /// give_up is set.
    void finish_held_reply(bool give_up);

    QProcess* process;
    QIODevice::OpenMode open_mode;
    bool verbose_enabled = false;
    bool ping_enabled = false;
    std::deque<exiftool_task> tasks;
    bool busy = false;
    QByteArray expected_marker;
    QByteArray output_buffer;
    bool stopping = false;
    bool not_running_reported = false;
    QByteArray error_buffer;  ///< standard error since the command in flight was written
    QByteArray held_reply;    ///< reply of the command in flight while its error text comes in
    bool holding_reply = false;
    QTimer* error_deadline;  ///< ends the wait for the error marker
};

/// Creates the metadata worker thread, the worker and the tool's process and starts the tool, on
/// the first call; does nothing while the worker exists. Caller's (GUI) thread only. Also ties
/// `kv::exiftool::shutdown` to the application's aboutToQuit signal.
void exiftool_worker_init();

}  // namespace kv
