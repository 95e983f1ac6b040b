/*
 * Finds new files by subtraction: the folder's listing minus known_, plus the files in
 * left_behind_ that still exist. update_known_files and move_to set the starting point, new_files
 * computes the difference, and run opens the first result and lists again until nothing is left.
 * Files leave the new state through take_in, called by run after opening and by add_known for
 * paths the caller reports. Paths are compared as strings, so they must be spelled as
 * photo_listing builds them.
 */
#include "files/newcomer_queue.h"

#include <QFileInfo>
#include <QObject>

#include <kv/core/misc.h>

#include "files/file_names.h"
#include "files/photo_listing.h"

void newcomer_queue::update_known_files(const QString& folder) {
    folder_ = photo_listing::clean_folder(folder);
    known_.clear();
    waiting_for_empty_ = false;
    if (folder_.isEmpty()) return;
    for (const QFileInfo& entry : photo_listing::entries(folder_)) {
        if (entry.size() == 0) {
            // Left out of known_, so that the file turns up as new once it has contents.
            waiting_for_empty_ = true;
            continue;
        }
        const QString path = photo_listing::path_in(folder_, entry.fileName());
        if (!left_behind_.count(path)) known_.insert(path);
    }
}

bool newcomer_queue::move_to(const QString& folder, bool keep_newcomers) {
    // Must run before update_known_files, which replaces both folder_ and known_, the two things
    // unknown_entries works from.
    if (keep_newcomers && !folder_.isEmpty())
        for (const QFileInfo& entry : unknown_entries())
            left_behind_.insert(photo_listing::path_in(folder_, entry.fileName()));
    update_known_files(folder);
    if (left_behind_.empty()) return false;
    busy_ = true;
    return true;
}

void newcomer_queue::add_known(const QString& path) {
    if (path.isEmpty()) return;
    QString clean = photo_listing::clean_path(path);
    // Erased under its own spelling first, since clean may be rewritten below to the watched
    // folder's spelling.
    left_behind_.erase(clean);
    const QFileInfo info(clean);
    const QString its_folder = photo_listing::clean_folder(info.absolutePath());
    if (!folder_.isEmpty() && its_folder != folder_ && photo_listing::same_folder(its_folder, folder_))
        clean = photo_listing::path_in(folder_, info.fileName());
    take_in(clean);
}

bool newcomer_queue::is_known(const QString& path) const { return known_.count(photo_listing::clean_path(path)) != 0; }

void newcomer_queue::take_in(const QString& path) {
    known_.insert(path);
    left_behind_.erase(path);
}

QFileInfoList newcomer_queue::unknown_entries() {
    QFileInfoList unknown;
    if (folder_.isEmpty()) return unknown;
    for (const QFileInfo& entry : photo_listing::entries(folder_)) {
        const QString path = photo_listing::path_in(folder_, entry.fileName());
        if (known_.count(path)) continue;
        if (file_names::has_line_break(entry.fileName())) {
            qWarning("%s: Skipped a newcomer whose name holds a line break: '%s'.", Q_FUNC_INFO,
                     kv::printable_path(path).c_str());
            known_.insert(path);
            continue;
        }
        unknown << entry;
    }
    return unknown;
}

QStringList newcomer_queue::new_files() {
    waiting_for_empty_ = false;
    // A set, so a file both listed and left behind, as when the watch returns to its folder, is
    // offered once.
    std::set<QString> fresh;
    const auto offer = [&](const QString& path, qint64 size) {
        if (size == 0)
            waiting_for_empty_ = true;
        else
            fresh.insert(path);
    };
    for (const QFileInfo& entry : unknown_entries())
        offer(photo_listing::path_in(folder_, entry.fileName()), entry.size());
    // A newcomer of a folder the watch left stays new while it is there.
    for (auto it = left_behind_.begin(); it != left_behind_.end();) {
        const QFileInfo info(*it);
        // Deleted or no longer a file: dropped for good. An empty one stays and keeps the waiting
        // flag set.
        if (!info.isFile()) {
            it = left_behind_.erase(it);
            continue;
        }
        offer(*it, info.size());
        ++it;
    }
    QStringList result;
    result.reserve(static_cast<int>(fresh.size()));
    for (const QString& path : fresh) result << path;
    return result;
}

int newcomer_queue::run(const open_function& open, const enabled_function& enabled, QObject* watcher, int max_files) {
    if (running_) return 0;

    // The destructor covers the breaks and an exception from open alike; without it running_ would
    // stay true and later calls would return 0.
    struct restore {
        newcomer_queue& queue;
        QObject* watcher;
        bool was_blocked;
        ~restore() {
            queue.running_ = false;
            if (watcher) watcher->blockSignals(was_blocked);
        }
    } restore_on_exit{*this, watcher, watcher ? watcher->signalsBlocked() : false};
    running_ = true;

    int opened = 0;
    for (;;) {
        if (watcher) watcher->blockSignals(true);
        if (enabled && !enabled()) break;
        const QStringList fresh = new_files();
        if (fresh.isEmpty()) {
            busy_ = false;
            break;
        }
        busy_ = true;
        // Only the first file is used; the rest are found again by the next listing, which also
        // sees changes made while open ran.
        const QString path = fresh.first();
        bool opened_it = false;
        try {
            opened_it = open(path);
        } catch (...) {
            // Made known before rethrowing, or the next call would offer the same failing file
            // again.
            take_in(path);
            throw;
        }
        if (!opened_it) {
            busy_ = false;
            break;
        }
        take_in(path);
        ++opened;
        // Leaves before another listing, so busy_ stays true even if this was the last new file;
        // the next call clears it.
        if (max_files > 0 && opened >= max_files) break;
    }
    return opened;
}
