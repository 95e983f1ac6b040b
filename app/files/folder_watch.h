#pragma once

#include <set>

#include <QString>
#include <QStringList>

class QFileSystemWatcher;

/// The photo folders a window's QFileSystemWatcher is meant to watch, kept watched across the folder being
/// deleted and created again. On Linux the watcher itself forgets a deleted folder at once (its inotify watch
/// dies with the folder), so the folders to watch are remembered here, not read back from the watcher. The
/// window adds and drops folders only through this class and calls `check_vanished` from its half-second timer.
class folder_watch {
public:
    explicit folder_watch(QFileSystemWatcher& watcher) : watcher_(watcher) {}

    /// Adds folder to the watcher, trying up to tries times, 100 ms apart with events processed in between; each
    /// failed try writes the debug line "Failed to add '<folder>' to newcomer watcher (try t/n, target exists:
    /// 0|1).", giving up "... after n tries (target exists: 0|1). Giving up.". A folder that does not exist yet
    /// joins the vanished folders, so that it is watched once it appears; one that exists and cannot be watched
    /// is not tried again. True when it is watched.
    bool watch_folder(const QString& folder, int tries);

    /// Forgets folder and takes it out of the watcher.
    void stop_watching(const QString& folder);

    /// The timer's step: a remembered folder that no longer exists leaves the watcher and joins the vanished
    /// folders; a vanished folder that exists again, or a watched folder the watcher dropped because it was
    /// replaced between two steps, is watched again (10 tries). True when a folder came back: the caller then
    /// rebuilds its known files, so that nothing present at the return counts as new.
    bool check_vanished();

    /// Folders that disappeared and have not come back, in the order they were noticed.
    const QStringList& vanished_folders() const { return vanished_; }
    /// Whether folder is remembered and currently in the watcher.
    bool is_watching(const QString& folder) const;

private:
    QFileSystemWatcher& watcher_;
    QStringList folders_;        ///< remembered, in the order they were added
    std::set<QString> watched_;  ///< remembered folders the watcher took
    QStringList vanished_;
};
