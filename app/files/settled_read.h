#pragma once

#include <functional>

#include <QString>

#include "files/photo_prefetch.h"
#include "files/task_thread.h"

/// The wait for a file still being written, with the photo decoded meanwhile. The wait only sleeps
/// (`wait_turns_until_complete`), so a thread of its own reads the file during it instead of after it. The read is
/// kept only when the wait ended at its first turn (the file did not grow in those 100 ms) and the file's stamp
/// (device, inode, size, nanosecond modification time) after the read equals the one taken before it began: its
/// pixels and tags are then those a read after the wait gives. In every other case it is dropped and the caller
/// reads the file as it would without it. A folder or a missing file is not read. Called from one thread, one
/// call at a time; the reading thread starts with the first read and ends with the object.
class settled_read {
public:
    using image_photo = photo_prefetch::image_photo;
    /// Reads path, upright when asked; empty when it cannot. Runs on the reading thread.
    using reader = std::function<image_photo(const QString& path, bool upright)>;

    /// read empty: a read as `photo_prefetch::read` does, without its warning (a file read half-written fails
    /// here as a matter of course; the caller's own read reports a file that really cannot be read).
    explicit settled_read(reader read = reader());
    settled_read(const settled_read&) = delete;
    settled_read& operator=(const settled_read&) = delete;

    /// Waits as `wait_until_complete(path, limit_ms)` does and returns its result; meanwhile path is read, and the
    /// read is moved into image when it holds (see the class); image is left untouched otherwise. Returns only
    /// once the read has ended.
    bool wait_and_read(const QString& path, bool upright, int limit_ms, image_photo& image);

    /// Reads handed over by `wait_and_read` since construction.
    int kept() const { return kept_; }

private:
    reader read_;
    task_thread thread_{QStringLiteral("photo read while waiting")};
    int kept_ = 0;
};
