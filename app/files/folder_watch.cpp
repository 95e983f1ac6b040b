/*
 * Keeps folders in the file watcher by comparing three records: folders_ holds what should be
 * watched, watched_ what the watcher accepted, and vanished_ what must exist again before another
 * attempt. watch_folder fills them; check_vanished, called repeatedly, moves folders between them
 * and calls watch_folder for those that returned. Paths given from outside pass through
 * clean_folder first, so that one spelling is compared.
 */
#include "files/folder_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

#include <kv/core/event_wait.h>
#include <kv/core/misc.h>

#include "files/photo_listing.h"

bool folder_watch::watch_folder(const QString& given, int tries) {
    const QString folder = photo_listing::clean_folder(given);
    if (folder.isEmpty()) return false;
    if (!folders_.contains(folder)) folders_ << folder;
    if (watcher_.directories().contains(folder)) {
        watched_.insert(folder);
        return true;
    }
    // The last failed try sleeps and runs events too, so 10 failures hold the caller for at least
    // a second.
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (watcher_.addPath(folder)) {
            watched_.insert(folder);
            return true;
        }
        qDebug("Failed to add '%s' to newcomer watcher (try %d/%d, target exists: %d).",
               kv::printable_path(folder).c_str(), attempt, tries, QFileInfo::exists(folder) ? 1 : 0);
        QThread::msleep(100);
        kv::process_events();
    }
    qDebug("Failed to add '%s' to newcomer watcher after %d tries (target exists: %d). Giving up.",
           kv::printable_path(folder).c_str(), tries, QFileInfo::exists(folder) ? 1 : 0);
    watched_.erase(folder);
    // A folder that is not there yet is taken in by `check_vanished` once it appears.
    if (!QFileInfo::exists(folder) && !vanished_.contains(folder)) vanished_ << folder;
    return false;
}

void folder_watch::stop_watching(const QString& given) {
    const QString folder = photo_listing::clean_folder(given);
    folders_.removeAll(folder);
    vanished_.removeAll(folder);
    watched_.erase(folder);
    if (watcher_.directories().contains(folder)) watcher_.removePath(folder);
}

bool folder_watch::is_watching(const QString& given) const {
    const QString folder = photo_listing::clean_folder(given);
    return folders_.contains(folder) && watcher_.directories().contains(folder);
}

bool folder_watch::check_vanished() {
    bool came_back = false;
    const QStringList in_watcher = watcher_.directories();
    // Walks a copy, because watch_folder runs events, and a slot called from there may change
    // folders_.
    for (const QString& folder : QStringList(folders_)) {
        if (vanished_.contains(folder)) continue;
        if (!QDir(folder).exists()) {
            if (in_watcher.contains(folder)) watcher_.removePath(folder);
            watched_.erase(folder);
            // watched_ tells a lost watch from one that was never taken: a folder the watcher
            // refused is not in it and is not retried here.
            vanished_ << folder;
        } else if (watched_.count(folder) && !in_watcher.contains(folder)) {
            // Deleted and created again between two steps: the watch died with the old folder.
            watched_.erase(folder);
            watch_folder(folder, 10);
            came_back = true;
        }
    }
    for (int i = 0; i < vanished_.size();) {
        if (QDir(vanished_[i]).exists()) {
            const QString folder = vanished_[i];
            // Taken out first, since watch_folder lists the folder again if it has gone meanwhile.
            // The next folder moves into position i, so i stays.
            vanished_.removeAt(i);
            watch_folder(folder, 10);
            came_back = true;
        } else {
            ++i;
        }
    }
    return came_back;
}
