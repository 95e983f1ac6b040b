/*
 * Two ways to tell that a file is finished: wait_until_complete compares sizes one turn apart,
 * wait_until_quiet compares the modification time with the clock. Both block the calling thread
 * between checks and give up at a limit.
 */
#include "files/growing_file.h"

#include <chrono>
#include <thread>

#include <QDateTime>
#include <QFileInfo>

bool wait_until_complete(const QString& path, int limit_ms,
                         const std::function<void(std::chrono::steady_clock::time_point)>& sleep_until) {
    QFileInfo info(path);
    if (info.isDir()) return true;
    qint64 size = info.size();
    for (int waited = 0;; waited += growing_file_turn_ms) {
        // Counts turns, not measured time: limit_ms 250 allows turns at 0, 100 and 200, then gives
        // up at 300. A limit of 0 returns false without a second look.
        if (waited >= limit_ms) return false;
        const auto turn_ends = std::chrono::steady_clock::now() + std::chrono::milliseconds(growing_file_turn_ms);
        // sleep_until resumes after a signal until the time has come.
        if (sleep_until)
            sleep_until(turn_ends);
        else
            std::this_thread::sleep_until(turn_ends);
        info.refresh();
        const qint64 now = info.size();
        // A file that shrank or was deleted (size 0) passes too.
        if (now <= size) return true;
        size = now;
    }
}

bool wait_until_quiet(const QString& path, int quiet_ms, int limit_ms, const std::function<void()>& idle) {
    QFileInfo info(path);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // QFileInfo caches what it read; without the refresh the age would be computed from an old
        // time.
        info.refresh();
        if (!info.exists() || info.isDir()) return true;
        const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
        if (age >= quiet_ms || age < -60000) return true;  // a clock far ahead of the file system's counts as quiet
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(limit_ms)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (idle) idle();
    }
}
