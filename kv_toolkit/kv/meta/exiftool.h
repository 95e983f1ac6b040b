#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <kv/meta/exif_response.h>
#include <kv/meta/exif_tag_map.h>

namespace kv {

/// The static interface to the metadata tool, one process kept open on the metadata worker thread
/// for the whole run. Every operation runs on the calling thread (the GUI thread in this program)
/// and blocks it until the reply arrives or `reply_timeout_ms` has passed, meanwhile handling the
/// thread's events other than user input. When the tool is missing or has ended, requests fail at
/// once. Paths are made absolute; a path or value that cannot be passed to the tool as one
/// argument, and tag names that are not plain names or that rename, move or link files, are
/// refused with a logged warning. Never instantiated.
class exiftool : public QObject {
    Q_OBJECT

public:
    exiftool() = delete;

    /// Queues a raw command (UTF-8 argument lines, each ended by "\n", without the execute line)
    /// and returns its response at once. The caller waits on it with `exif_response::wait`.
    /// When the worker cannot take the command the response has already failed.
    static exif_response_ptr start_task(const QByteArray& command);
    /// The same, and the response also carries what the tool wrote to standard error for the
    /// command (`exif_response::errors`).
    static exif_response_ptr start_task_with_errors(const QByteArray& command);
    /// Queues a raw command as `start_task` does, into response, one made by `make_exif_response` whose
    /// signals the caller has connected first: a reply or failure that comes at once is not missed.
    static void start_task(const exif_response_ptr& response, const QByteArray& command);

    /// Starts the metadata worker thread and the tool now rather than at the first request, so that the
    /// tool's own start (its interpreter compiles for a few hundred milliseconds) overlaps the caller's
    /// work. Does nothing when they run. GUI thread, after the application object exists.
    static void start();
    /// Stops the tool, the worker and the metadata worker thread (waited for up to 10 s). A later
    /// request starts a new thread and tool. Connected to the application's aboutToQuit signal by
    /// the first request.
    static void shutdown();
    /// `shutdown` when the metadata worker thread exists; safe to call at any time.
    static void shutdown_if_running();
    /// Keeps the tool through the application's quit while the returned hold lives: work that goes on after the
    /// event loop has ended (saves asked before a quit) writes with the running tool, which would otherwise be
    /// stopped at aboutToQuit and started again by its next request. The shutdown of the quit comes as the last
    /// hold ends. GUI thread only.
    static std::shared_ptr<void> hold_through_quit();
    /// Switches the worker's verbose debug lines, when the worker exists.
    static void set_verbose(bool value);
    /// Sets the worker's ping switch, when the worker exists.
    static void set_ping(bool value);

    /// How long each operation waits for its reply, in milliseconds; 60000 unless changed.
    static int reply_timeout_ms();
    static void set_reply_timeout_ms(int milliseconds);

    /// The file's tags, bare names unless with_groups ("Group:Name"); debug_print logs the map.
    /// Empty when no reply came in time or the request was refused.
    static exif_tag_map read_tags(const QString& path, bool with_groups, bool debug_print);
    /// `read_tags` in two halves, so that the tool reads while the caller does other work: the
    /// request goes out at once (null when it was refused, with the same warning), and
    /// `tags_of` waits for its reply and parses it (empty for null or no reply in time).
    static exif_response_ptr request_tags(const QString& path, bool with_groups);
    static exif_tag_map tags_of(const exif_response_ptr& request);
    /// The named tags of the file that the tool reports; an empty list reads every tag.
    /// Names must be plain tag names (optionally "Group:"); others are left out with a warning.
    static exif_tag_map read_selected_tags(const QString& path, const std::vector<QString>& tags);
    /// Writes the tags into the file in place. True when the tool answered in time, did not report
    /// "files weren't updated due to errors" and every entry could be sent; entries that cannot be
    /// sent (a name outside [Group:]Name[#], a file-system tag such as FileName or Directory, a
    /// value the tool cannot take) are left out with a warning and make the result false.
    static bool write_tags(const QString& path, const exif_tag_map& tags);
    /// What became of a tag write: whether every tag was written, and if not, why.
    struct write_result {
        bool written = false;       ///< every tag was written
        bool file_updated = false;  ///< the tool wrote the file (with every tag that could be sent)
        QString cause;              ///< empty when written; otherwise the reason in one line, for the caller's log
    };
    /// Writes the tags into the file in place as `write_tags` does, but logs nothing itself: the
    /// result says whether every tag was written and, when not, why (a refused name or value, no
    /// tool, no reply in time, or the tool's own error message). Refused tags are left out and the
    /// others written, as `write_tags` does.
    static write_result write_tags_checked(const QString& path, const exif_tag_map& tags);
    /// Puts "<organisation> - <application>" under "Software" and "CreatorTool".
    static void set_software_tags(exif_tag_map& tags);
    /// Writes only the software tags into the file; the result of `write_tags`.
    static bool write_software_tags(const QString& path);

    /// A copy of source without the tags that must not be copied onto a saved image: every name
    /// of `kv::exiftool_tag_names`, the camera-raw look settings, "FileName" and "Directory"
    /// (FileName stays when keep_file_name) and the thumbnail tags. Names compare whole and
    /// case-sensitively. Any thread.
    static exif_tag_map filter_tags_for_copy(const exif_tag_map& source, bool keep_file_name);

    /// Reads the tool's reply in its argument form: one "-Name=value" line per tag, split at line
    /// feeds; the first character is dropped, key and value are trimmed, a line without "=" is
    /// skipped, a later line replaces an earlier one. The text ends at the first NUL. Any thread.
    static exif_tag_map parse_reply(const QByteArray& reply);
    /// The argument as one line for the tool's input ("\n" appended). A line break goes into the
    /// tool's C-string argument form. False when the argument cannot be passed safely: it holds a
    /// NUL, or a line break together with "$" or "@" (which that form does not keep intact).
    static bool argument_line(const QString& argument, QByteArray& line);
    /// A name the tool may be asked to write: [Group:]Name[#] of ASCII letters, digits, "_" and
    /// "-", and not one of the file-system tags that rename, move or link the file.
    static bool is_writable_tag_name(const QString& name);
};

}  // namespace kv
