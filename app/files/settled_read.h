#pragma once

#include <chrono>
#include <functional>

#include <QString>

#include "files/photo_prefetch.h"

/// The wait for a file still being written (`wait_until_complete`), with the photo decoded in its time. The
/// wait's first turn only sleeps, so the file is read at once instead of after it. The read is kept only when the
/// file's stamp (device, inode, size, nanosecond modification time) taken before the read still holds once both
/// the read and the wait's first turn are over: the file then did not grow in that turn, where the wait would have
/// ended, nor change under the read, so its pixels and tags are those a read after the wait gives. In every other
/// case the read is dropped, the wait runs as it always does, and the caller reads the file as it would without
/// this. A folder or a missing file is not read. Blocks the calling thread, which makes the read.
class settled_read {
public:
    using image_photo = photo_prefetch::image_photo;
    /// Reads path, upright when asked; empty when it cannot.
    using reader = std::function<image_photo(const QString& path, bool upright)>;

    /// read empty: a read as `photo_prefetch::read` does with `cost`, without its warning (a file read half-written
    /// fails here as a matter of course; the caller's own read reports a file that really cannot be read).
    explicit settled_read(reader read = reader());

    /// What the photo read costs its opener, for the read that `read` empty makes (see `photo_prefetch::read`).
    kv::picture_cost cost;

    /// Work on a photo just read, done in the rest of the wait's first turn; the photo may be changed in place.
    using waiting_work = std::function<void(image_photo& read)>;

    /// Waits as `wait_until_complete(path, limit_ms)` does and returns its result; the read is moved into image
    /// when it holds (see the class), and stamp, when given, receives the stamp it holds for (or, after a read that
    /// failed, see `read_failed`, the stamp of the file it failed on); image is left untouched otherwise. work, when
    /// given, runs on a read photo before the rest of the first turn is slept, also when the read is dropped
    /// afterwards.
    bool wait_and_read(const QString& path, bool upright, int limit_ms, image_photo& image,
                       photo_prefetch::file_stamp* stamp = nullptr, const waiting_work& work = waiting_work());

    using first_look = photo_prefetch::first_look;
    /// As above, for a file looked at before: when its stamp is still the one then, the wait's first turn is
    /// counted from that look, so a file that has not changed for a turn since is read without sleeping. A file
    /// changed since is waited for as above.
    bool wait_and_read(const QString& path, bool upright, int limit_ms, image_photo& image,
                       photo_prefetch::file_stamp* stamp, const waiting_work& work, const first_look& looked);

    /// How the wait's turns are slept (the rest of the first one, and each one after it); the standard sleep unless a
    /// test sets another.
    std::function<void(std::chrono::steady_clock::time_point)> sleep_until;

    /// Reads handed over by `wait_and_read` since construction.
    int kept() const { return kept_; }
    /// Whether the last `wait_and_read` read the file, got nothing, and found the file unchanged after the wait's
    /// first turn: the wait then ended there, and the caller's own read would fail alike (and report it again).
    bool read_failed() const { return read_failed_; }

private:
    reader read_;
    int kept_ = 0;
    bool read_failed_ = false;
};
