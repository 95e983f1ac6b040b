/*
 * Runs the metadata tool through one worker object on its own thread and turns tag reads and
 * writes into commands for it. A request is built as lines of arguments, handed to the worker with
 * a blocking call, and answered through a shared response that the caller waits on; the reply text
 * is then parsed into a tag map or checked for the tool's error summary. Reads and writes start
 * the worker on demand, while the raw start_task calls need it started before. File names and tag
 * values pass through argument_line, and tag names are checked, so that each stays a single
 * argument.
 */
#include "kv/meta/exiftool.h"

#include <atomic>
#include <utility>

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>
#include <QThread>

#include <kv/core/misc.h>
#include <kv/meta/exiftool_tag_names.h>
#include <kv/meta/exiftool_worker.h>

namespace kv {
namespace {

// Touched on the thread that makes the requests (the GUI thread) only.
QThread* worker_thread = nullptr;
// Set by exiftool_worker_init and cleared by shutdown. While it is null, new requests fail with
// not_running.
exiftool_worker* worker = nullptr;

// Milliseconds. Atomic, unlike the pointers above, so it can be read and changed from different
// threads.
std::atomic<int> reply_timeout{60000};

// The holds that keep the tool through the application's quit, and whether the quit's shutdown waits for them. GUI
// thread only.
int quit_holds = 0;
bool shutdown_after_holds = false;

// Runs when the application is about to quit. With a hold outstanding it only leaves a note, and
// the release of the last hold does the shutdown.
void shutdown_at_quit() {
    if (quit_holds > 0) {
        shutdown_after_holds = true;
        qInfo("kv::exiftool: kept through the quit until the work that holds it has ended.");
        return;
    }
    exiftool::shutdown_if_running();
}

const char* const write_tags_signature = "static bool kv::exiftool::write_tags(const QString&, const exif_tag_map&)";

// ASCII ranges are spelled out because QChar's own letter test would also accept letters of other
// scripts.
bool is_name_char(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// An empty word is refused, which makes split_tag_name reject ":Name", "Group:" and a lone "#".
bool is_plain_word(const QStringRef& word) {
    if (word.isEmpty()) {
        return false;
    }
    for (QChar c : word) {
        if (!is_name_char(c)) {
            return false;
        }
    }
    return true;
}

// [Group:]Name[#]; bare receives Name.
bool split_tag_name(const QString& name, QString* bare) {
    // For "XMP:Title#" the colon is at 3, the group "XMP" is checked, the rest "Title#" loses its
    // mark and bare becomes "Title". Only the first colon splits, so "A:B:C" leaves "B:C", which
    // fails the word check. On false, bare is not written.
    QStringRef rest(&name);
    const int colon = name.indexOf(':');
    if (colon >= 0) {
        if (!is_plain_word(name.leftRef(colon))) {
            return false;
        }
        rest = name.midRef(colon + 1);
    }
    if (rest.endsWith('#')) {
        rest.chop(1);
    }
    if (!is_plain_word(rest)) {
        return false;
    }
    if (bare) {
        *bare = rest.toString();
    }
    return true;
}

// The absolute path as one argument line: a name that begins with "-" or is relative must never
// reach the tool as an option or be resolved against its working folder.
bool path_argument(const QString& path, QByteArray& line, const char* function) {
    if (path.isEmpty()) {
        qWarning("%s: No file name given.", function);
        return false;
    }
    if (!exiftool::argument_line(absolute_path(path), line)) {
        qWarning("%s: Refusing '%s': this file name cannot be passed to exiftool safely.", function,
                 printable_path(path).c_str());
        return false;
    }
    return true;
}

// Hands the command to the worker; a worker that cannot take it fails the response at once.
void hand_over(const exif_response_ptr& response, const QByteArray& command, bool errors_wanted, const char* function) {
    // The call blocks until add_task has returned on the worker's thread, so it must not be made
    // from that thread, where it would wait for itself. The lambda holds its own copy of the
    // response handle.
    exiftool_worker* target = worker;
    if (!target ||
        !QMetaObject::invokeMethod(
            target, [target, response, command, errors_wanted] { target->add_task(response, command, errors_wanted); },
            Qt::BlockingQueuedConnection)) {
        qWarning("%s: Failed to invoke add_task method in exiftool worker.", function);
        // This emits the error signal before the caller of start_task has the response. Such a
        // caller learns of the failure from has_failed, or from wait, which then returns false at
        // once.
        response->fail(exif_error::not_running);
    }
}

// The result is never null: a command that could not be handed over comes back as a failed
// response.
exif_response_ptr start_task_of(const QByteArray& command, bool errors_wanted, const char* function) {
    exif_response_ptr response = make_exif_response();
    hand_over(response, command, errors_wanted, function);
    return response;
}

}  // namespace

// Does nothing while a worker exists, so request functions can call it each time. After a shutdown
// it builds a new thread and worker.
void exiftool_worker_init() {
    if (worker) {
        return;
    }
    auto* thread = new QThread;
    thread->setObjectName("Exiftol IO Worker");
    thread->start(QThread::InheritPriority);
    // A thread the system could not start would never take the worker's start below, and its caller would wait for
    // good: without it, requests fail as with no tool; the next start tries again.
    if (!thread->isRunning() && !thread->isFinished()) {
        qWarning("%s: The worker's thread could not be started.", Q_FUNC_INFO);
        delete thread;
        return;
    }
    auto* created = new exiftool_worker;
    worker_thread = thread;
    worker = created;
    // From here on the worker is reached through queued calls. The blocking ones need the target
    // to live on another thread than the caller, so the move has to come before start is invoked.
    created->moveToThread(thread);

    // Stays false both when the call cannot be made and when start itself reports failure. In
    // either case the worker remains set, and later calls of this function return early until
    // shutdown clears it.
    bool ok = false;
    if (!QMetaObject::invokeMethod(
            created, [created] { return created->start(); }, Qt::BlockingQueuedConnection, &ok)) {
        qWarning("Failed to call start method on exiftool worker");
    }
    qInfo("%s: Worker started: %s", Q_FUNC_INFO, ok ? "Ok" : "Failed");

    // The direct connection runs the shutdown inside the quit signal, as the event loop is ending
    // and a queued call might not be delivered. The thread object is the context, so deleting it
    // drops the connection and a restarted worker does not add a second one to it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(
            app, &QCoreApplication::aboutToQuit, thread, [] { shutdown_at_quit(); }, Qt::DirectConnection);
    }
}

exif_response_ptr exiftool::start_task(const QByteArray& command) { return start_task_of(command, false, Q_FUNC_INFO); }

exif_response_ptr exiftool::start_task_with_errors(const QByteArray& command) {
    return start_task_of(command, true, Q_FUNC_INFO);
}

// Takes a response made by the caller, who can therefore connect to its signals before the command
// is sent and miss none of them.
void exiftool::start_task(const exif_response_ptr& response, const QByteArray& command) {
    hand_over(response, command, false, Q_FUNC_INFO);
}

void exiftool::start() { exiftool_worker_init(); }

// The order matters: the worker first shuts down on its own thread, then its deletion is posted
// there, and only then is the thread told to quit and waited for. The calling thread blocks
// meanwhile.
void exiftool::shutdown() {
    exiftool_worker* stopping = worker;
    bool ok = false;
    if (!stopping || !QMetaObject::invokeMethod(
                         stopping, [stopping] { return stopping->shutdown(); }, Qt::BlockingQueuedConnection, &ok)) {
        qWarning("Failed to call shutdown method on exiftool worker");
    }
    qInfo("%s: Worker shutdown: %s", Q_FUNC_INFO, ok ? "Ok" : "Failed");
    if (stopping) {
        // Posted before quit so that the object is destroyed on the thread it lives on. Clearing
        // the pointer makes later requests fail instead of reaching a dying worker.
        stopping->deleteLater();
        worker = nullptr;
    }
    if (QThread* thread = worker_thread) {
        // Cleared before the wait, so even a thread that does not end in time leaves room for a
        // new start.
        worker_thread = nullptr;
        thread->quit();
        if (thread->wait(10000)) {
            thread->deleteLater();
        } else {
            // Deleting a running thread object aborts the program; leaving it is the lesser harm.
            qWarning("%s: The exiftool worker thread did not end within 10 s.", Q_FUNC_INFO);
        }
    }
}

// The check spares a quit without a running tool the warning that shutdown logs when there is no
// worker.
void exiftool::shutdown_if_running() {
    if (worker_thread) {
        shutdown();
    }
}

// The pointer is null and serves only for its deleter, which runs once when the last copy goes;
// testing it as a bool gives false. With two holds at quit, the first release lowers the count to
// 1 and does nothing, and the second reaches 0 and shuts down. The exchange resets the flag so
// this happens once. The count is a plain int, so holds must be taken and released on the GUI
// thread.
std::shared_ptr<void> exiftool::hold_through_quit() {
    ++quit_holds;
    return std::shared_ptr<void>(nullptr, [](void*) {
        if (--quit_holds == 0 && std::exchange(shutdown_after_holds, false)) shutdown_if_running();
    });
}

// Without a worker the value is dropped, not remembered for a later start. The same holds for
// set_ping.
void exiftool::set_verbose(bool value) {
    if (exiftool_worker* target = worker) {
        QMetaObject::invokeMethod(
            target, [target, value] { target->verbose(value); }, Qt::BlockingQueuedConnection);
    }
}

void exiftool::set_ping(bool value) {
    if (exiftool_worker* target = worker) {
        QMetaObject::invokeMethod(
            target, [target, value] { target->do_ping(value); }, Qt::BlockingQueuedConnection);
    }
}

int exiftool::reply_timeout_ms() { return reply_timeout.load(); }

void exiftool::set_reply_timeout_ms(int milliseconds) { reply_timeout.store(milliseconds); }

// Sends the request without waiting, so a caller can start several and collect them later with
// tags_of. Null means the path was refused and nothing was sent.
exif_response_ptr exiftool::request_tags(const QString& path, bool with_groups) {
    exiftool_worker_init();
    QByteArray command;
    if (with_groups) {
        command += "-G1\n";
    }
    QByteArray line;
    if (!path_argument(path, line, "static exif_tag_map kv::exiftool::read_tags(const QString&, bool, bool)")) {
        return nullptr;
    }
    command += line;
    return start_task(command);
}

exif_tag_map exiftool::tags_of(const exif_response_ptr& request) {
    // A refused path, a time-out, a cancellation and a missing tool all give the empty map, the
    // same as a reply without tags.
    if (!request || !request->wait(reply_timeout_ms())) {
        return {};
    }
    return parse_reply(request->data());
}

exif_tag_map exiftool::read_tags(const QString& path, bool with_groups, bool debug_print) {
    exif_tag_map tags = tags_of(request_tags(path, with_groups));
    if (debug_print) {
        qDebug() << path << tags;
    }
    return tags;
}

exif_tag_map exiftool::read_selected_tags(const QString& path, const std::vector<QString>& tags) {
    exiftool_worker_init();
    QByteArray command;
    // Refused names are skipped and the rest still asked for. If no name remains, the command is
    // the path alone, which is what request_tags sends without groups.
    for (const QString& name : tags) {
        // Each name becomes an option line; anything but a tag name could be another option.
        if (!split_tag_name(name, nullptr)) {
            qWarning("%s: Not asking for '%s': not a tag name.", Q_FUNC_INFO, printable_path(name).c_str());
            continue;
        }
        command += "-" + name.toUtf8() + "\n";
    }
    QByteArray line;
    if (!path_argument(path, line, Q_FUNC_INFO)) {
        return {};
    }
    command += line;
    const exif_response_ptr response = start_task(command);
    if (!response->wait(reply_timeout_ms())) {
        return {};
    }
    return parse_reply(response->data());
}

// Reports in two steps: file_updated says the tool ran without its error summary, written says in
// addition that no tag was refused. The cause is filled whenever written stays false.
exiftool::write_result exiftool::write_tags_checked(const QString& path, const exif_tag_map& tags) {
    exiftool_worker_init();
    write_result result;
    QByteArray path_line;
    if (path.isEmpty() || !argument_line(absolute_path(path), path_line)) {
        result.cause = QStringLiteral("the file name cannot be passed to exiftool safely");
        return result;
    }
    QStringList refused;
    // The in-place option keeps no backup copy of the file, and -m lets the tool go on after minor
    // errors.
    QByteArray command = "\n" + path_line + "-overwrite_original_in_place\n-m\n";
    for (const auto& [key, value] : tags) {
        QByteArray line;
        // A refused tag does not stop the others: the command is still sent, and the refusals are
        // reported after the reply. One bad tag out of three thus gives file_updated true and
        // written false.
        if (!is_writable_tag_name(key)) {
            refused << QStringLiteral("'%1' is not a tag name that may be written")
                           .arg(QString::fromStdString(printable_path(key)));
        } else if (!argument_line("-" + key + "=" + value, line)) {
            refused << QStringLiteral("the value of '%1' cannot be passed to exiftool safely").arg(key);
        } else {
            command += line;
        }
    }
    // This variant also collects the tool's standard error, which the failure branch below needs
    // for its cause.
    const exif_response_ptr response = start_task_with_errors(command);
    if (!response->wait(reply_timeout_ms())) {
        // A failed response is told apart from a late one here, since wait returns false for both.
        // After a time-out the tool may still carry out the write.
        result.cause = response->has_failed()
                           ? QStringLiteral("exiftool is not running")
                           : QStringLiteral("exiftool did not answer within %1 ms").arg(reply_timeout_ms());
        return result;
    }
    const QString text = QString::fromUtf8(response->data().constData());
    // The outcome is read from the tool's summary text; a reply without this phrase counts as an
    // update.
    if (text.contains("files weren't updated due to errors")) {
        // The tool's own message says why; its summary lines are the fallback.
        QStringList lines;
        for (const QString& line : QString::fromUtf8(response->errors()).split('\n', Qt::SkipEmptyParts)) {
            if (!line.trimmed().isEmpty()) {
                lines << line.trimmed();
            }
        }
        if (lines.isEmpty()) {
            lines << text.simplified();
        }
        result.cause = "exiftool: " + lines.join(QStringLiteral("; "));
        return result;
    }
    result.file_updated = true;
    if (!refused.isEmpty()) {
        result.cause = refused.join(QStringLiteral("; "));
        return result;
    }
    result.written = true;
    return result;
}

// Logs each problem and returns one bool where write_tags_checked returns causes. False does not
// mean the file is unchanged: with one tag refused, the others are still written.
bool exiftool::write_tags(const QString& path, const exif_tag_map& tags) {
    exiftool_worker_init();
    QByteArray path_line;
    if (!path_argument(path, path_line, write_tags_signature)) {
        return false;
    }
    QByteArray command = "\n" + path_line + "-overwrite_original_in_place\n-m\n";
    bool all_sent = true;
    for (const auto& [key, value] : tags) {
        // Besides the pseudo-tags this keeps "=" and other operator characters out of the key, so
        // the first "=" in the argument below is the one that separates name from value.
        if (!is_writable_tag_name(key)) {
            qWarning(
                "%s: Not writing tag '%s' into '%s': it is not a tag name or it would rename, move or link "
                "the file.",
                write_tags_signature, printable_path(key).c_str(), printable_path(path).c_str());
            all_sent = false;
            continue;
        }
        QByteArray line;
        if (!argument_line("-" + key + "=" + value, line)) {
            qWarning("%s: Not writing tag '%s' into '%s': its value cannot be passed to exiftool safely.",
                     write_tags_signature, printable_path(key).c_str(), printable_path(path).c_str());
            all_sent = false;
            continue;
        }
        command += line;
    }
    const exif_response_ptr response = start_task(command);
    if (!response->wait(reply_timeout_ms())) {
        return false;
    }
    const QString text = QString::fromUtf8(response->data().constData());
    if (text.contains("files weren't updated due to errors")) {
        qWarning("%s: Failed to execute command on '%s': '%s'.", write_tags_signature, printable_path(path).c_str(),
                 text.toUtf8().constData());
        return false;
    }
    return all_sent;
}

// Replaces existing values of both tags. The text comes from the application object's settings,
// "Org - App" for instance, so these must be set beforehand.
void exiftool::set_software_tags(exif_tag_map& tags) {
    const QString software =
        QString("%1 - %2").arg(QCoreApplication::organizationName(), QCoreApplication::applicationName());
    tags["Software"] = software;
    tags["CreatorTool"] = software;
}

bool exiftool::write_software_tags(const QString& path) {
    exif_tag_map tags;
    set_software_tags(tags);
    return write_tags(path, tags);
}

// Returns a reduced copy and leaves the source as it is. Keys are matched exactly, including case,
// so the map should come from a read without groups: a key with a group prefix or a trailing "#"
// would stay in.
exif_tag_map exiftool::filter_tags_for_copy(const exif_tag_map& source, bool keep_file_name) {
    static const char* const look_names[] = {
        "LookAmount",
        "LookGroup",
        "LookName",
        "LookParametersCameraProfile",
        "LookParametersConvertToGrayscale",
        "LookParametersLookTable",
        "LookParametersProcessVersion",
        "LookParametersToneCurvePV2012",
        "LookParametersToneCurvePV2012Blue",
        "LookParametersToneCurvePV2012Green",
        "LookParametersToneCurvePV2012Red",
        "LookParametersVersion",
        "LookSupportsAmount",
        "LookSupportsMonochrome",
        "LookSupportsOutputReferred",
        "LookUuid",
        "OverrideLookVignette",
    };
    static const char* const file_names[] = {"FileName", "Directory"};

    exif_tag_map result = source;
    for (const std::string_view name : exiftool_tag_names) {
        // A string_view need not end in a null character, hence the explicit length. Erasing a key
        // that is absent does nothing.
        result.erase(QString::fromUtf8(name.data(), int(name.size())));
    }
    for (const char* name : look_names) {
        result.erase(QString::fromLatin1(name));
    }
    // keep_file_name only skips this loop; it does not bring back a name the list above has
    // already removed.
    if (!keep_file_name) {
        for (const char* name : file_names) {
            result.erase(QString::fromLatin1(name));
        }
    }
    // The thumbnail entries go in any case, as an offset and a length describe the layout of the
    // source file and would be wrong in another.
    result.erase(QStringLiteral("ThumbnailLength"));
    result.erase(QStringLiteral("ThumbnailOffset"));
    result.erase(QStringLiteral("PhotoshopThumbnail"));
    return result;
}

// Expects lines such as "-Artist=A = B", which gives the key "Artist" and the value "A = B": the
// first "=" splits, the leading dash is dropped and both sides are trimmed. Lines without "=" are
// skipped, and a repeated name keeps its last value.
exif_tag_map exiftool::parse_reply(const QByteArray& reply) {
    exif_tag_map tags;
    const QString text = QString::fromUtf8(reply.constData());
    const QVector<QStringRef> lines = text.splitRef('\n', Qt::SkipEmptyParts);
    for (const QStringRef& line : lines) {
        const int equals = line.indexOf('=');
        if (equals < 0) {
            continue;
        }
        tags[line.left(equals).mid(1).trimmed().toString()] = line.mid(equals + 1).trimmed().toString();
    }
    return tags;
}

// On success line is replaced, not appended to, and ends in exactly one line feed, which is what
// separates arguments in a command. On false it is left untouched and the caller must not send the
// argument.
bool exiftool::argument_line(const QString& argument, QByteArray& line) {
    const QByteArray bytes = argument.toUtf8();
    if (bytes.contains('\0')) {
        return false;
    }
    // The usual case goes out as it is. Backslashes need no escaping here, because only the
    // C-string form gives them a meaning.
    if (!bytes.contains('\n') && !bytes.contains('\r')) {
        line = bytes + '\n';
        return true;
    }
    // The tool's C-string form carries line breaks, but in the installed version it also turns "$"
    // and "@" into "\$" and "\@": such an argument would name another file or value.
    if (bytes.contains('$') || bytes.contains('@')) {
        return false;
    }
    QByteArray escaped;
    escaped.reserve(bytes.size() + 16);
    for (const char c : bytes) {
        // Backslashes are doubled so that a literal backslash followed by "n" in a value is not
        // read back as a line break. The value a\b, a line feed and c becomes #[CSTR]a\\b\nc on
        // one line.
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    line = "#[CSTR]" + escaped + '\n';
    return true;
}

// The comparison uses the bare name without regard to case, so "System:filename#" is refused just
// like "FileName".
bool exiftool::is_writable_tag_name(const QString& name) {
    QString bare;
    if (!split_tag_name(name, &bare)) {
        return false;
    }
    // The tool's pseudo-tags that rename, move, link or re-own the file itself.
    for (const char* forbidden :
         {"FileName", "Directory", "HardLink", "SymLink", "TestName", "FilePermissions", "FileUserID", "FileGroupID"}) {
        if (bare.compare(QLatin1String(forbidden), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace kv
