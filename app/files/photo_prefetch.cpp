#include "files/photo_prefetch.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <kv/core/event_wait.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/image/store/thread.h>
#include <kv/meta/exiftool.h>

#include "files/photo_listing.h"
#include "files/settled_read.h"
#include <sys/stat.h>

photo_prefetch::image_photo photo_prefetch::read(const QString& path, bool upright, const kv::picture_cost& cost) {
    const kv::picture_cost_scope weighed_with(cost);
    try {
        return image_photo(path, false, upright);
    } catch (const std::bad_alloc&) {
        kv::refuse_for_memory(path, kv::ran_out_of_memory_text("it was read"));
        return image_photo();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Couldn't read" << QString::fromStdString(kv::printable_path(path)) << ":" << e.what();
        return image_photo();
    }
}

photo_prefetch::file_stamp photo_prefetch::stamp_of(const QString& path) {
    file_stamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.device = std::uint64_t(st.st_dev);
    s.inode = std::uint64_t(st.st_ino);
    s.size = std::int64_t(st.st_size);
    s.modified_s = std::int64_t(st.st_mtim.tv_sec);
    s.modified_ns = std::int64_t(st.st_mtim.tv_nsec);
    return s;
}

photo_prefetch::~photo_prefetch() { drop(); }

void photo_prefetch::run(job& j) {
    // The file is read in the time of the wait for a file still being written; one that was still being written
    // is waited for as always, then read. One that does not stop growing is not read ahead.
    settled_read settled;
    settled.cost = j.cost;
    if (!settled.wait_and_read(j.path, j.upright, j.growth_limit_ms, j.image, &j.stamp, j.work, j.look)) return;
    if (j.image.is_valid()) {
        j.last_modified = QFileInfo(j.path).lastModified();
        return;
    }
    // A file that failed to read and stayed as it was fails again.
    if (settled.read_failed()) {
        j.failed = true;
        return;
    }
    j.stamp = stamp_of(j.path);
    if (!j.stamp.valid()) return;
    j.image = read(j.path, j.upright, j.cost);
    j.failed = !j.image.is_valid();
    // Out of memory on this thread, the read is dropped (not failed): the window reads the photo itself.
    if (j.work && j.image.is_valid()) {
        try {
            j.work(j.image);
        } catch (const std::bad_alloc&) {
            j.image = image_photo();
            j.stamp = file_stamp();
        }
    }
    j.last_modified = QFileInfo(j.path).lastModified();
}

photo_prefetch::slot photo_prefetch::begin(const QString& absolute_path, bool upright, int growth_limit_ms,
                                           reading_work work, int reader) {
    // The metadata tool is started from this thread: a first request from a reading thread would make its worker
    // there.
    kv::exiftool::start();
    auto j = std::make_shared<job>();
    j->path = absolute_path;
    j->upright = upright;
    j->growth_limit_ms = growth_limit_ms;
    j->work = std::move(work);
    if (cost) j->cost = cost();
    for (auto it = looks_.begin(); it != looks_.end(); ++it) {
        if (it->first != j->path) continue;
        j->look = it->second;
        looks_.erase(it);
        break;
    }
    slot s;
    try {
        s.task = readers_[reader].post([j] { run(*j); });
    } catch (const kv::thread_start_error& e) {
        // Without its thread the photo is not read ahead: the window reads it itself when it comes to it.
        qWarning().noquote() << "photo_prefetch: no read ahead of"
                             << QString::fromStdString(kv::printable_path(j->path)) << "-" << e.what();
        return slot();
    }
    s.j = j;
    s.reader = reader;
    return s;
}

void photo_prefetch::start(const QString& given_path, bool upright, int growth_limit_ms, reading_work work) {
    const QString path = given_path.isEmpty() ? QString() : photo_listing::clean_path(given_path);
    // The read to follow of this very photo is already under way.
    if (!path.isEmpty() && follows(path, upright)) {
        drop_slot(current_);
        current_ = std::move(following_);
        following_ = slot();
        return;
    }
    drop();
    if (path.isEmpty()) return;
    current_ = begin(path, upright, growth_limit_ms, std::move(work), 0);
}

bool photo_prefetch::follows(const QString& absolute_path, bool upright) const {
    return following_.j && following_.j->path == absolute_path && following_.j->upright == upright;
}

void photo_prefetch::wait_done(const slot& s, bool with_events) {
    // On the GUI thread the window goes on painting and answering the remote peer meanwhile (user input waits): a
    // photo whose decoder hangs may take the decoder program's whole time limit.
    const task_thread::handle task = s.task;
    task_thread& reader = readers_[s.reader];
    QCoreApplication* app = QCoreApplication::instance();
    if (with_events && app && app->thread() == QThread::currentThread()) {
        while (!reader.wait_for(task, 10)) kv::process_events(QEventLoop::ExcludeUserInputEvents);
    } else {
        reader.wait(task);
    }
}

void photo_prefetch::drop_slot(slot& s) {
    // A read not begun yet is simply taken back.
    if (s.task && !readers_[s.reader].take_back(s.task)) wait_done(s);
    s = slot();
}

bool photo_prefetch::wait() {
    wait_done(following_);
    wait_done(current_);
    return current_.j && current_.j->image.is_valid();
}

void photo_prefetch::drop() {
    drop_slot(following_);
    drop_slot(current_);
}

void photo_prefetch::follow_with(const QString& given_path, bool upright, int growth_limit_ms, reading_work work) {
    if (given_path.isEmpty()) return;
    const QString path = photo_listing::clean_path(given_path);
    if (follows(path, upright)) return;
    drop_slot(following_);
    following_ = begin(path, upright, growth_limit_ms, std::move(work), current_.j ? 1 - current_.reader : 1);
}

void photo_prefetch::look_ahead(const QString& path) {
    if (path.isEmpty()) return;
    const QString absolute = photo_listing::clean_path(path);
    for (const auto& l : looks_)
        if (l.first == absolute) return;
    first_look look;
    look.stamp = stamp_of(absolute);
    look.at = std::chrono::steady_clock::now();
    looks_.emplace_back(absolute, look);
    // The photo read next and the one after it; an older look was for a photo stepped over.
    while (looks_.size() > 2) looks_.pop_front();
}

QString photo_prefetch::pending() const { return current_.j ? current_.j->path : QString(); }

QString photo_prefetch::following() const { return following_.j ? following_.j->path : QString(); }

bool photo_prefetch::take(const QString& path, bool upright, image_photo& image, QDateTime& last_modified,
                          bool* failed) {
    if (failed) *failed = false;
    if (!current_.j || current_.j->path != path) return false;
    const std::shared_ptr<job> j = current_.j;
    wait_done(current_, true);
    // The events handled during the wait may have dropped or replaced the read.
    if (current_.j != j) return false;
    // A read whose thread gave it up for want of memory hands over nothing: the window reads the photo itself.
    const bool ran_out = readers_[current_.reader].ran_out_of_memory(current_.task);
    // The read to follow, begun already, is the photo held now.
    current_ = std::move(following_);
    following_ = slot();
    if (ran_out) return false;
    // Stamped before the read and again now: equal stamps mean the pixels are those of the file as it is.
    if (j->upright != upright || !j->stamp.valid() || stamp_of(path) != j->stamp) return false;
    if (!j->image.is_valid()) {
        if (failed) *failed = j->failed;
        return false;
    }
    image = std::move(j->image);
    last_modified = j->last_modified;
    ++taken_;
    return true;
}
