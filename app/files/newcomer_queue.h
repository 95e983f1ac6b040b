#pragma once

#include <functional>
#include <set>

#include <QFileInfo>
#include <QString>
#include <QStringList>

class QObject;

/// The newcomer detector's bookkeeping for the watched photo folder: the files already seen and which listed
/// files are new. The window drives it from its folder watcher's directoryChanged signal (`run`) and from its
/// half-second timer (`run` again while `waiting_for_empty_files`). Qt Core only, no QObject.
///
/// A file is new when it is listed (`photo_listing`: image patterns, no brush files, no hidden files, no links),
/// not known and not empty. An empty file is not new yet: a camera that creates its file first and fills it
/// later would otherwise hand over nothing; a folder watch is not told when an existing file grows, hence the
/// timer. A name holding a carriage return or line feed is never offered (a warning names it once). Saved
/// results are made known by the save before they are written, brush files are never listed.
///
/// One rule decides which files are new, whatever the moment a pass runs: a file that comes into a folder while that
/// folder is watched is new until it is opened, made known or deleted, also once the watch has moved to another
/// folder (`move_to`); the files that were in a folder before it was watched are known.
class newcomer_queue {
public:
    /// Opens a new file; false when it was not opened because the photo shown may not be left now.
    using open_function = std::function<bool(const QString& path)>;
    using enabled_function = std::function<bool()>;

    /// Empties the known files and fills them with the listing of folder: everything there now counts as seen,
    /// except empty files and the newcomers kept from a folder the watch left (`move_to`).
    void update_known_files(const QString& folder);
    /// The watch moves from the folder watched to folder. With keep_newcomers the files that came into the folder left
    /// while it was watched and were not opened (listed there and not known, empty ones too) stay new: `new_files`
    /// offers them wherever the watch is. Then the files of folder count as seen (`update_known_files`). Returns
    /// whether any newcomer of a folder left waits, which makes the queue `busy`.
    bool move_to(const QString& folder, bool keep_newcomers);
    /// Forgets the newcomers kept from the folders the watch left: the watch begins anew.
    void forget_left_behind() { left_behind_.clear(); }
    /// The watched photo folder, cleaned, without trailing "/"; empty before the first `update_known_files`.
    const QString& folder() const { return folder_; }

    /// Marks path as seen: a loaded photo, a file a save writes, also a newcomer kept from a folder the watch left.
    /// A path into the watched folder through another spelling or a symbolic link to it is stored as the listing
    /// names it.
    void add_known(const QString& path);
    bool is_known(const QString& path) const;
    const std::set<QString>& known_files() const { return known_; }

    /// Lists the folder once and returns its new files, with the newcomers kept from the folders the watch left, in
    /// code-unit order of their paths. Names with a line break are made known here, with their warning.
    QStringList new_files();
    /// True when the last listing left out an empty file that may become a newcomer once it has contents.
    bool waiting_for_empty_files() const { return waiting_for_empty_; }

    /// The detector's passes until a listing finds no new file: each pass lists the folder afresh and opens its
    /// first new file with open, which then becomes known whatever open did (a file that fails to load is not
    /// offered again), unless open returns false: the file stays new for the next call, and the passes end with
    /// `busy` false (nothing is under way). The passes run in a loop, never by recursion, so the stack stays flat for
    /// any number of files. watcher (may be null) has its signals blocked while the passes run, and its earlier state
    /// back on every way out; the changes it reports meanwhile are covered by the next listing. A call made while
    /// passes run (from events that open processes) returns at once: the running loop lists again after its file.
    /// enabled, when given, is asked before every pass; false ends the passes and leaves `busy` as it is.
    /// max_files above 0 ends the passes after that many files were opened, `busy` still true: the caller runs
    /// again later (the window returns to its event loop between newcomers). Returns the number of files opened.
    int run(const open_function& open, const enabled_function& enabled = {}, QObject* watcher = nullptr,
            int max_files = 0);

    /// True from a pass that found a new file, or a move of the watch that kept newcomers, until a pass that found
    /// none (the remote "IsBusy").
    bool busy() const { return busy_; }
    /// True while `run` is under way.
    bool running() const { return running_; }

private:
    /// The entries of the watched folder that are not known, empty files too; names with a line break are made known
    /// here, with their warning.
    QFileInfoList unknown_entries();
    /// The file at path was offered: it is known from now on, and no newcomer of a folder left.
    void take_in(const QString& path);

    QString folder_;
    std::set<QString> known_;
    /// Newcomers of the folders the watch left, not opened yet.
    std::set<QString> left_behind_;
    bool waiting_for_empty_ = false;
    bool busy_ = false;
    bool running_ = false;
};
