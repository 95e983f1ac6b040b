#include "kv/meta/exiftool_worker.h"

#include <atomic>
#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <kv/core/huge_page_allocations.h>
#include <kv/core/input_watcher.h>

#include <sys/prctl.h>
#include <unistd.h>

namespace kv {
namespace {

// How long each attempt of a shutdown waits for the tool to end: idle, and with a command in flight.
std::atomic<int> idle_attempt_ms{200};
std::atomic<int> busy_attempt_ms{1000};

// The tool in stay-open mode keeps polling its input after the input closes, so a program that ends without its
// shutdown (a crash, a kill) would leave it behind. Two guards, set up in the child between fork and exec, with
// async-signal-safe calls only:
// - the child is told to end with the thread that started it; when that parent died before the request was made
//   (its pid is no longer the recorded one), the signal will never come, and the child ends at once;
// - a small watcher (`fork_input_watcher`) waits for the tool's input to close and then ends the tool; it ends with
//   the tool.
class tool_process : public QProcess {
public:
    using QProcess::QProcess;

    /// Records this process as the tool's parent; called before every start.
    void record_parent() { parent_ = ::getpid(); }

protected:
    void setupChildProcess() override {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent_) ::_exit(127);
        fork_input_watcher(::getpid(), SIGTERM);
    }

private:
    pid_t parent_ = ::getpid();
};

}  // namespace

exiftool_worker::exiftool_worker(QObject* parent)
    : QObject(parent),
      process(new tool_process(this)),
      open_mode(QIODevice::ReadWrite | QIODevice::Text | QIODevice::Unbuffered) {
    process->setReadChannel(QProcess::StandardOutput);
    connect(process, &QProcess::readyReadStandardOutput, this, &exiftool_worker::read_output);

    QString program = find_program();
    if (program.isEmpty()) {
        program = QCoreApplication::applicationDirPath() + QDir::separator() + "exiftool";
        qCritical("exiftool: Executable '%s' does not exist...", program.toUtf8().constData());
    }
    process->setProgram(program);
    process->setArguments(program_arguments());
    if (huge_page_allocations_on()) {
        // The tool holds whole image files in its heap while it writes their tags.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        add_huge_page_setting(environment);
        process->setProcessEnvironment(environment);
    }

    error_deadline = new QTimer(this);
    error_deadline->setSingleShot(true);
    connect(error_deadline, &QTimer::timeout, this, [this] { finish_held_reply(true); });
    connect(process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray text = process->readAllStandardError();
        qDebug("exiftool cerr: '%s'", text.constData());
        error_buffer += text;
        finish_held_reply(false);
    });
    connect(process, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
        if (verbose_enabled) {
            qDebug("exiftool process changed state to %d.", int(state));
        }
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &exiftool_worker::process_finished);
}

exiftool_worker::~exiftool_worker() {
    shutdown();
    // Nobody will answer these any more; their callers should not sit out their time-out.
    fail_all_tasks(false);
}

QString exiftool_worker::find_program() {
    // Beside the executable first (where a test may put a stand-in), then the search path;
    // never the working or the photo's folder.
    const QFileInfo beside(QCoreApplication::applicationDirPath() + "/exiftool");
    if (beside.isFile() && beside.isExecutable()) {
        return beside.absoluteFilePath();
    }
    return QStandardPaths::findExecutable("exiftool");
}

QStringList exiftool_worker::program_arguments() {
    return {"-stay_open",
            "1",
            "-@",
            "-",
            "-common_args",
            "-charset",
            "filename=utf8",
            "-args",
            "-sort",
            "-fast",
            "-userParam",
            QString("processOwner=%1").arg(QCoreApplication::applicationName())};
}

QByteArray exiftool_worker::execute_line(int id) { return "\n-execute" + QByteArray::number(id) + "\n"; }

QByteArray exiftool_worker::ready_marker(int id) { return "{ready" + QByteArray::number(id) + "}"; }

QByteArray exiftool_worker::errors_marker(int id) { return "{errors" + QByteArray::number(id) + "}"; }

bool exiftool_worker::take_reply(QByteArray& buffer, int id, QByteArray& reply) {
    const QByteArray marker = ready_marker(id);
    const int size = buffer.size();
    int from = 0;
    while (true) {
        const int at = buffer.indexOf(marker, from);
        if (at < 0) {
            return false;
        }
        // The tool prints its ready line on a line of its own; the same text inside a tag value
        // (a file's comment can say anything) follows "-Name=" and must not end the reply.
        if (at == 0 || buffer[at - 1] == '\n') {
            const int end = at + marker.size();
            int line_end = -1;
            if (end < size && buffer[end] == '\n') {
                line_end = end + 1;
            } else if (end + 1 < size && buffer[end] == '\r' && buffer[end + 1] == '\n') {
                line_end = end + 2;
            } else if (end == size || (end + 1 == size && buffer[end] == '\r')) {
                return false;  // the line end is still on its way
            }
            if (line_end >= 0) {
                reply = buffer.left(at);
                buffer.remove(0, line_end);
                return true;
            }
        }
        from = at + 1;
    }
}

bool exiftool_worker::start() {
    static_cast<tool_process*>(process)->record_parent();
    process->start(QIODevice::ReadWrite);
    const bool started = process->waitForStarted(2000);
    if (!started) {
        qWarning("%s: Could not start exiftool: %s (%d).", Q_FUNC_INFO, process->errorString().toUtf8().constData(),
                 int(process->error()));
    }
    return started;
}

bool exiftool_worker::write(const QString& text) {
    if (process->state() != QProcess::Running) {
        qWarning("%s: Not writing: Process is not running.", Q_FUNC_INFO);
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (verbose_enabled) {
        qDebug("%s: Writing '%s' to process.", Q_FUNC_INFO, bytes.constData());
    }
    qint64 written = 0;
    int attempts = 0;
    while (written < bytes.size() && attempts < 11) {
        ++attempts;
        const qint64 n = process->write(bytes.constData() + written, bytes.size() - written);
        if (n < 0) {
            qWarning("%s: Failed to write to process: %s (%d).", Q_FUNC_INFO,
                     process->errorString().toUtf8().constData(), int(process->error()));
        } else {
            written += n;
        }
    }
    if (written < bytes.size()) {
        qCritical("%s: Couldn't write all data. Wrote %d/%d bytes after %d attempts.", Q_FUNC_INFO, int(written),
                  int(bytes.size()), attempts);
        return false;
    }
    return true;
}

void exiftool_worker::add_task(kv::exif_response_ptr response, QByteArray data, bool errors_wanted) {
    if (!response) {
        return;
    }
    if (process->state() != QProcess::Running) {
        // Nothing would ever answer: fail now rather than let the caller sit out its time-out.
        tasks.push_back({std::move(response), std::move(data), errors_wanted});
        fail_all_tasks(true);
        return;
    }
    tasks.push_back({std::move(response), std::move(data), errors_wanted});
    execute_task();
}

void exiftool_worker::execute_task() {
    if (busy || tasks.empty()) {
        return;
    }
    busy = true;
    const exiftool_task& task = tasks.front();
    const int id = task.response->id();
    expected_marker = ready_marker(id);
    QByteArray command = task.data;
    if (task.errors_wanted) {
        // The tool writes this line to standard error after the command's own messages and before its
        // ready line, so the command's error text is exactly what comes before it.
        error_buffer.clear();
        if (!command.isEmpty() && !command.endsWith('\n')) {
            command += '\n';
        }
        command += "-echo4\n" + errors_marker(id) + "\n";
    }
    const QString text = QString::fromUtf8(command + execute_line(id));
    if (!write(text) && process->state() != QProcess::Running) {
        fail_all_tasks(true);
    }
    // A write that failed on a running tool keeps the command in flight; its caller's wait ends it.
}

void exiftool_worker::read_output() {
    while (process->bytesAvailable() > 0) {
        char chunk[2048];
        const qint64 n = process->read(chunk, sizeof chunk);
        if (n < 0) {
            qWarning("%s: Reading process output failed: %s (%d).", Q_FUNC_INFO,
                     process->errorString().toUtf8().constData(), int(process->error()));
            // The next readyRead tries again; looping here could spin for ever.
            return;
        }
        output_buffer.append(chunk, int(n));
        // One read may complete a reply and carry the start of the next.
        QByteArray reply;
        while (busy && !holding_reply && !tasks.empty() &&
               take_reply(output_buffer, tasks.front().response->id(), reply)) {
            if (tasks.front().errors_wanted) {
                held_reply = reply;
                holding_reply = true;
                error_deadline->start(1000);
                finish_held_reply(false);
                continue;
            }
            exiftool_task task = std::move(tasks.front());
            tasks.pop_front();
            busy = false;
            expected_marker.clear();
            task.response->complete(reply);
            execute_task();
        }
    }
}

void exiftool_worker::finish_held_reply(bool give_up) {
    if (!holding_reply || tasks.empty()) {
        return;
    }
    const QByteArray marker = errors_marker(tasks.front().response->id());
    int at = error_buffer.indexOf(marker);
    while (at > 0 && error_buffer[at - 1] != '\n') {
        at = error_buffer.indexOf(marker, at + 1);
    }
    if (at < 0 && !give_up) {
        return;
    }
    const QByteArray errors = at < 0 ? error_buffer : error_buffer.left(at);
    error_buffer = at < 0 ? QByteArray() : error_buffer.mid(at + marker.size());
    if (error_buffer.startsWith('\n')) {
        error_buffer.remove(0, 1);
    }
    error_deadline->stop();
    holding_reply = false;
    exiftool_task task = std::move(tasks.front());
    tasks.pop_front();
    busy = false;
    expected_marker.clear();
    const QByteArray reply = held_reply;
    held_reply.clear();
    task.response->complete(reply, errors);
    execute_task();
}

void exiftool_worker::process_finished(int exit_code, QProcess::ExitStatus exit_status) {
    // A reply that was complete before the end still counts.
    read_output();
    finish_held_reply(true);
    if (verbose_enabled) {
        qDebug("exiftool process finshed with code %d (%d).", exit_code, int(exit_status));
        const QByteArray err = process->readAllStandardError();
        qDebug("In stdout: '%s'.", output_buffer.constData());
        qDebug("In stderr: '%s'.", err.constData());
    }
    // A reply cut off by the tool's end can never complete, and its bytes must not open the next one.
    output_buffer.clear();
    fail_all_tasks(!stopping);
}

void exiftool_worker::fail_all_tasks(bool report) {
    if (report && !tasks.empty() && !not_running_reported) {
        not_running_reported = true;
        qCritical("%s: exiftool is not running; metadata requests fail without waiting.", Q_FUNC_INFO);
    }
    std::deque<exiftool_task> failed;
    failed.swap(tasks);
    busy = false;
    holding_reply = false;
    held_reply.clear();
    error_deadline->stop();
    expected_marker.clear();
    for (exiftool_task& task : failed) {
        task.response->fail(exif_error::not_running);
    }
}

void exiftool_worker::set_shutdown_attempt_ms(int idle_ms, int busy_ms) {
    idle_attempt_ms.store(idle_ms);
    busy_attempt_ms.store(busy_ms);
}

bool exiftool_worker::shutdown() {
    stopping = true;
    const int limit = busy ? 5 : 25;
    const int attempt_ms = busy ? busy_attempt_ms.load() : idle_attempt_ms.load();
    int i = 0;
    while (process->state() != QProcess::NotRunning && i < limit) {
        if (!write("-stay_open\n0\n")) {
            qDebug("%s: Failed to write close command.", Q_FUNC_INFO);
        }
        if (process->waitForFinished(attempt_ms)) {
            qDebug("%s: Process finished on iteration %d", Q_FUNC_INFO, i);
            continue;
        }
        if (i < limit - 1) {
            qDebug("%s: Sending termination signal to process.", Q_FUNC_INFO);
            process->terminate();
        } else {
            qDebug("%s: Sending kill signal to process.", Q_FUNC_INFO);
            process->kill();
        }
        ++i;
    }
    qDebug("%s: Did %d iterations, state: %d", Q_FUNC_INFO, i, int(process->state()));
    return process->state() == QProcess::NotRunning;
}

bool exiftool_worker::send_restart() {
    while (process->state() != QProcess::NotRunning) {
        write("-stay_open\n0\n");
        if (!process->waitForFinished(500)) {
            process->kill();
            process->waitForFinished(500);
        }
    }
    stopping = false;
    not_running_reported = false;
    output_buffer.clear();
    static_cast<tool_process*>(process)->record_parent();
    process->start(open_mode);
    qDebug("%s: Waiting for exiftool to start.", Q_FUNC_INFO);
    if (!process->waitForStarted(5000)) {
        qWarning("%s: Could not start exiftool: %s (%d).", Q_FUNC_INFO, process->errorString().toUtf8().constData(),
                 int(process->error()));
    }
    return process->state() == QProcess::Running;
}

qint64 exiftool_worker::process_id() const { return process->processId(); }

void exiftool_worker::close_input() { process->closeWriteChannel(); }

void exiftool_worker::verbose(bool value) { verbose_enabled = value; }

void exiftool_worker::do_ping(bool value) { ping_enabled = value; }

}  // namespace kv
