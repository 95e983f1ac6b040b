/*
 * Gives tests slow or endless file writers, a rescue for readers stuck on a pipe, a disk that can
 * be filled or locked, a count of files landing in a folder, and a temporary language. Most are
 * guard objects: the constructor sets a condition up and the destructor undoes it, so the lifetime
 * of the object is the span of the condition. The threads share atomic flags with their owner
 * through shared pointers, and a guard's destructor raises its flag before it joins.
 */
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

#include <kv/core/language.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kv_test {

QString data_path(const QString& name) { return QString::fromUtf8(KV_TEST_DATA_DIR) + "/" + name; }

std::thread write_in_pieces(const QString& path, const QByteArray& bytes, int pieces, std::chrono::milliseconds pause) {
    // Shared: the writer still sets it after this function has returned.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    // The flag is raised once more after the loop, so that a file that cannot be opened, or empty
    // bytes, does not leave the caller spinning below.
    std::thread writer([started, path, bytes, pieces, pause] {
        QFile f(path);
        const bool open = f.open(QIODevice::WriteOnly);
        // Rounded up by adding one, so the pieces asked for always suffice: 10 bytes in 3 pieces
        // go out as 4, 4 and 2. The count can come out lower, as 10 bytes in 5 pieces make four
        // writes. The max keeps zero pieces from dividing by zero.
        const int piece = bytes.size() / std::max(pieces, 1) + 1;
        for (int at = 0; open && at < bytes.size(); at += piece) {
            f.write(bytes.mid(at, piece));
            f.flush();
            *started = true;
            std::this_thread::sleep_for(pause);
        }
        *started = true;
    });
    while (!*started) std::this_thread::yield();
    return writer;
}

endless_writer::endless_writer(const QString& path, const QByteArray& piece, std::chrono::milliseconds pause) {
    const auto started = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([started, stop = stop_, path, piece, pause] {
        QFile f(path);
        const bool open = f.open(QIODevice::WriteOnly);
        while (open && !*stop) {
            f.write(piece);
            f.flush();
            *started = true;
            std::this_thread::sleep_for(pause);
        }
        *started = true;
    });
    while (!*started) std::this_thread::yield();
}

endless_writer::~endless_writer() {
    *stop_ = true;
    // The thread looks at the flag once per round, so this can wait for a whole pause.
    thread_.join();
}

double mean_channel_difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    // Images that cannot be compared get the largest difference, so a check for a small one fails.
    if (x.size() != y.size() || x.isNull()) return 255.0;
    std::int64_t sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = x.constScanLine(row);
        const auto* q = y.constScanLine(row);
        // Alpha counts like the colours: one channel off by 4 in every pixel gives a mean of 1.0.
        for (int i = 0; i < x.width() * 4; ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    return double(sum) / (4.0 * x.width() * x.height());
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // Moving on by one character finds overlaps: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool make_fifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

fifo_guard::fifo_guard(const QString& path, std::chrono::milliseconds patience) {
    const QByteArray name = QFile::encodeName(path);
    thread_ = std::thread([name, patience, done = done_, fired = fired_] {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!done->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Still inside the call: release whoever waits in opening the pipe for reading.
        while (!done->load()) {
            // Without blocking, opening for writing fails while nobody has the pipe open for
            // reading, so `fired` is set only when a reader was there. The loop goes on until the
            // guard ends, because a reader may come back.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fired->store(true);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

fifo_guard::~fifo_guard() {
    done_->store(true);
    thread_.join();
}

window_language::window_language(const QString& code) : before_(QLocale()) {
    // The earlier default is already held in before_, which is initialised ahead of this body.
    QLocale::setDefault(QLocale(code));
    translators_ = kv::install_translators(code, &owner_);
}

window_language::~window_language() {
    for (QTranslator* t : translators_) QCoreApplication::removeTranslator(t);
    QLocale::setDefault(before_);
}

small_disk::small_disk(const QString& where, const char* size) : where_(where) {
    const QByteArray options = QByteArray("size=") + size;
    mounted_ =
        ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

small_disk::~small_disk() {
    // Detaching works even while a file on the disk is still open.
    if (mounted_) ::umount2(QFile::encodeName(where_).constData(), MNT_DETACH);
}

bool small_disk::fill(std::size_t left) {
    struct statvfs s {};
    if (!mounted_ || ::statvfs(QFile::encodeName(where_).constData(), &s) != 0) return false;
    const std::uint64_t free_bytes = std::uint64_t(s.f_bavail) * s.f_frsize;
    if (free_bytes < left) return false;
    QFile filler(where_ + QStringLiteral("/filler") + QString::number(++fillers_));
    // Unbuffered, so that a full disk shows in the result of each write.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray block(65536, 'f');
    std::uint64_t to_write = free_bytes - left;
    while (to_write > 0) {
        // The last block is cut to fit: 150000 bytes go out as 65536, 65536 and 18928.
        const qint64 n = qint64(std::min<std::uint64_t>(to_write, std::uint64_t(block.size())));
        if (filler.write(block.constData(), n) != n) return false;
        to_write -= std::uint64_t(n);
    }
    return true;
}

bool small_disk::remove_fillers() {
    bool removed = true;
    // The removal stands before the && so that one failure does not skip the rest. Counting down
    // to zero lets the next fill start at filler1 again.
    for (; fillers_ > 0; --fillers_)
        removed = QFile::remove(where_ + QStringLiteral("/filler") + QString::number(fillers_)) && removed;
    return removed;
}

bool small_disk::set_read_only(bool read_only) {
    // A remount replaces the mount's flags, so the two from the first mount are given again.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    return mounted_ && ::mount(nullptr, QFile::encodeName(where_).constData(), nullptr, flags, nullptr) == 0;
}

landed_files::landed_files(const QString& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

landed_files::~landed_files() {
    if (fd_ >= 0) ::close(fd_);
}

const std::map<QString, int>& landed_files::counts() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = fd_ < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
        // The descriptor does not block, so a read fails once the queue is empty and ends the
        // loop.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // A note without a name, such as the one for an overflowing queue, has len 0 and is
            // passed over.
            if (e->len > 0 && e->name[0] != '.' && !(e->mask & IN_ISDIR)) ++counts_[QFile::decodeName(e->name)];
            // Notes vary in size: len covers the name with its padding, and the next note starts
            // right after it.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return counts_;
}

int landed_files::starting_with(const QString& prefix) {
    int n = 0;
    for (const auto& named : counts())
        if (named.first.startsWith(prefix)) n += named.second;
    return n;
}

}  // namespace kv_test
