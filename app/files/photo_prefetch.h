#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include <QDateTime>
#include <QString>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/picture_memory.h>
#include <kv/image/store/image_unified.h>

#include "files/task_thread.h"

/// Photos read ahead on threads of their own: while the window keys and saves one photo of a folder run, the next
/// one and the one after it are decoded with their tags (and turned upright when asked), exactly as `read` reads
/// them, and the window takes each over instead of reading the file again. At most two photos are held or being
/// read, one on each reading thread, so a run keeps three photos in memory, never a queue.
///
/// A photo is handed over only when its file is still the one that was read: same device, inode, size and
/// modification time (nanoseconds) as before the read. A file replaced, rewritten, deleted or still growing since
/// then, a read that failed, another path or another orientation choice hands over nothing, and the caller reads
/// the file as it would without the prefetch.
///
/// Start, take and drop are called from one thread (the GUI thread). The reading threads are QThreads, because
/// the metadata tool's reply is awaited by handling that thread's events; each starts with its first read and
/// ends with the object (`task_thread`).
class photo_prefetch {
public:
    using image_photo = kv::image_unified<kv::image_freeimage>;

    /// The image at path with its tags, upright when asked; empty when it cannot be read (the cause is logged). With
    /// a cost that weighs, the photo is weighed before it is decoded and refused when its opener could not fit it
    /// (`kv::picture_cost_scope`); a load of anything else during the read's event passes is not weighed with it.
    /// Any thread with an event dispatcher (the metadata tool's reply is awaited on it).
    static image_photo read(const QString& path, bool upright, const kv::picture_cost& cost = kv::picture_cost());

    /// Work done on the reading thread on the photo just read, before it can be handed over (the window makes it
    /// 32-bit there and counts its key histogram). It touches the photo and what the work itself owns only; one that
    /// throws std::bad_alloc drops the read, which the window then makes itself.
    using reading_work = std::function<void(image_photo& read)>;

    /// What opening a photo read ahead costs the window, asked on the calling thread when its read begins: the read
    /// weighs the photo with it before decoding it (see `read`). Empty weighs nothing.
    std::function<kv::picture_cost()> cost;

    photo_prefetch() = default;
    ~photo_prefetch();
    photo_prefetch(const photo_prefetch&) = delete;
    photo_prefetch& operator=(const photo_prefetch&) = delete;

    /// Begins reading path (made absolute) ahead, upright when asked, and returns at once. The file is read in the
    /// time of the wait for a file still being written (`settled_read` with growth_limit_ms); one still being
    /// written is read once it has stopped growing, and not at all when it keeps growing. A photo read ahead earlier
    /// and not taken is dropped first (after its read has ended), unless it is the read to follow of this path,
    /// which becomes the photo held as it is. An empty path only drops. work, when given, runs on the photo after a
    /// successful read. A reading thread that cannot be started reads nothing ahead (one line in the log): the
    /// caller reads the photo itself.
    void start(const QString& path, bool upright, int growth_limit_ms, reading_work work = reading_work());
    /// When the photo read ahead is path (absolute): waits for its read (on the GUI thread handling its events other
    /// than user input meanwhile), and when it was read with the same
    /// upright choice, the read succeeded and the file is unchanged since, moves the image into image, its
    /// file's modification time into last_modified and returns true; either way that photo is gone afterwards.
    /// False, with image and last_modified untouched, in every other case (another path keeps it held). failed,
    /// when given, tells whether the read ahead of path failed on the file as it still is: a read of it now would
    /// fail alike and name the file a second time.
    bool take(const QString& path, bool upright, image_photo& image, QDateTime& last_modified, bool* failed = nullptr);
    /// Forgets the photos read ahead, after waiting for their reads to end, so that their memory is released.
    void drop();
    /// Names the read that follows the photo read ahead now (as `start` with these values) and begins it at once
    /// on the other reading thread, so that the photo after the next is decoded while the next one is. `take` makes
    /// it the photo held once it has handed over or refused the one held now, and a `start` of its path takes it
    /// over as it is. A read to follow of another path is dropped first; an empty path changes nothing. `drop`
    /// forgets it.
    void follow_with(const QString& path, bool upright, int growth_limit_ms, reading_work work = reading_work());

    /// Takes a first look at path (made absolute), a photo a later `start` or `follow_with` will read: its read then
    /// counts the wait for a file still being written from this look, as long as the file is still as it was.
    /// The last two looks are kept (the photo read next and the one after it); an empty path takes none.
    void look_ahead(const QString& path);

    /// The path being read or held (empty when none); not the read to follow.
    QString pending() const;
    /// The path of the read to follow (empty when none).
    QString following() const;
    /// Waits for the reads in progress to end, the one to follow included; true when the photo held was read. For
    /// callers that must know the files have been read (tests that change them afterwards).
    bool wait();

    /// Photos handed over by `take` since construction.
    int taken() const { return taken_; }

    /// What identifies a file's content for the hand-over: device, inode, size and modification time.
    struct file_stamp {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = -1, modified_s = 0, modified_ns = 0;
        bool valid() const { return size >= 0; }
        bool operator==(const file_stamp& o) const {
            return device == o.device && inode == o.inode && size == o.size && modified_s == o.modified_s &&
                   modified_ns == o.modified_ns;
        }
        bool operator!=(const file_stamp& o) const { return !(*this == o); }
    };
    /// The stamp of a regular file; invalid for anything else or a missing file.
    static file_stamp stamp_of(const QString& path);

    /// A look at a file: its stamp and when it was taken.
    struct first_look {
        file_stamp stamp;
        std::chrono::steady_clock::time_point at;
        bool valid() const { return stamp.valid(); }
    };

private:
    /// One read ahead; shared with the reading thread until its read has ended.
    struct job {
        QString path;
        bool upright = true;
        int growth_limit_ms = 0;
        image_photo image;
        /// The file read: the image's, or the one the read failed on (failed).
        file_stamp stamp;
        bool failed = false;
        QDateTime last_modified;
        reading_work work;
        first_look look;
        kv::picture_cost cost;
    };
    /// A read and its task on one of the reading threads.
    struct slot {
        std::shared_ptr<job> j;
        task_thread::handle task;
        int reader = 0;
    };
    /// The read of j, on the reading thread.
    static void run(job& j);
    /// Posts the read of path on the given reading thread.
    slot begin(const QString& absolute_path, bool upright, int growth_limit_ms, reading_work work, int reader);
    /// Waits for s's read to end (nothing without a job); with_events: handling the GUI thread's events other than
    /// user input meanwhile, when called there.
    void wait_done(const slot& s, bool with_events = false);
    /// Whether the read to follow is of this path with this orientation choice.
    bool follows(const QString& absolute_path, bool upright) const;
    /// Forgets s's read, after it has ended unless it had not begun.
    void drop_slot(slot& s);

    task_thread readers_[2]{task_thread(QStringLiteral("photo prefetch")),
                            task_thread(QStringLiteral("photo prefetch"))};
    /// The read the caller holds (queued, running or done).
    slot current_;
    /// The read named to follow it, on the other reading thread.
    slot following_;
    int taken_ = 0;
    /// The last looks ahead with their paths, oldest first.
    std::deque<std::pair<QString, first_look>> looks_;
};
