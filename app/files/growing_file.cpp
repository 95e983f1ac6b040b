#include "files/growing_file.h"

#include <chrono>
#include <thread>

#include <QFileInfo>

bool wait_until_complete(const QString& path, int limit_ms) {
    QFileInfo info(path);
    if (info.isDir()) return true;
    qint64 size = info.size();
    for (int waited = 0;; waited += 100) {
        if (waited >= limit_ms) return false;
        // sleep_for resumes after a signal until the whole time has passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        info.refresh();
        const qint64 now = info.size();
        if (now <= size) return true;
        size = now;
    }
}
