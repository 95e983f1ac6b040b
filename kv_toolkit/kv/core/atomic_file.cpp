#include "kv/core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <kv/core/misc.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kv {
namespace {

// A hidden name in folder that no file has yet.
QByteArray spare_name(const QByteArray& folder) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = folder + "/.orvessa-";
    for (int i = 0; i < 6; ++i) name += letters[QRandomGenerator::global()->bounded(62)];
    return name;
}

// Takes the writer's lock on fd. False only when someone else holds it; a file system without locks lets the
// file go unlocked (nobody can take its lock either, so no cleaning removes it).
bool lock_spare(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// Whether name in the folder is still the file open as fd.
bool still_named(int fd, const QByteArray& name) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Gives the file at from the hidden name to, unless a file has that name already (EEXIST). File systems
// without a rename that keeps an existing name fall back to a look first: another writer taking the same
// six random letters in that moment is the only way to lose a file then.
int rename_to_free_name(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// A hidden name, or the name a new file has before its writer locked it (the hidden name and ".new").
bool is_spare_name(const char* name) {
    static const char prefix[] = ".orvessa-";
    if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return false;
    const char* rest = name + sizeof prefix - 1;
    int n = 0;
    for (; rest[n]; ++n)
        if (!((rest[n] >= 'a' && rest[n] <= 'z') || (rest[n] >= 'A' && rest[n] <= 'Z') ||
              (rest[n] >= '0' && rest[n] <= '9')))
            break;
    return n == 6 && (rest[n] == '\0' || std::strcmp(rest + n, ".new") == 0);
}

// Removes the spare name in folder_fd when it is a regular file of this user that nobody holds locked: each writer
// locks its file before the file gets that name and keeps the lock until the name is gone.
bool remove_if_left_over(int folder_fd, const char* name) {
    const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::getuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was locked under that name: nobody can give the name to another file while it
        // exists, since writers only take names that are free.
        if (::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            removed = ::unlinkat(folder_fd, name, 0) == 0;
    }
    ::close(fd);
    return removed;
}

thread_local naming_gate* innermost_gate = nullptr;

}  // namespace

int remove_left_over_entries(const QString& folder, const std::function<bool(const char*)>& matches,
                             const std::function<bool(int, const char*)>& remove_one, const char* who,
                             const char* why) {
    const int folder_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return 0;
    std::vector<std::string> candidates;
    const int listing_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
    if (!listing && listing_fd >= 0) ::close(listing_fd);
    while (listing) {
        const dirent* entry = ::readdir(listing);
        if (!entry) break;
        if (matches(entry->d_name)) candidates.emplace_back(entry->d_name);
    }
    if (listing) ::closedir(listing);
    int removed = 0;
    for (const std::string& candidate : candidates) {
        if (!remove_one(folder_fd, candidate.c_str())) continue;
        ++removed;
        qInfo("%s: Removed '%s', %s.", who,
              printable_path(folder + QLatin1Char('/') + QFile::decodeName(candidate.c_str())).c_str(), why);
    }
    ::close(folder_fd);
    return removed;
}

int remove_left_over_spare_files(const QString& folder) {
    return remove_left_over_entries(folder, is_spare_name, remove_if_left_over, "kv::atomic_file",
                                    "an unlocked hidden file of this program");
}

void remove_left_over_spare_files_once(const QString& folder) {
    static std::mutex lock;
    static std::set<QString> cleaned;
    const QString clean = absolute_path(folder);
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!cleaned.insert(clean).second) return;
    }
    remove_left_over_spare_files(clean);
}

naming_gate::naming_gate(std::function<bool()> may_name) : may_name_(std::move(may_name)), outer_(innermost_gate) {
    innermost_gate = this;
}

naming_gate::~naming_gate() { innermost_gate = outer_; }

bool naming_gate::may_name() { return !innermost_gate || !innermost_gate->may_name_ || innermost_gate->may_name_(); }

atomic_file::atomic_file(const QString& path) {
    // A link is followed, so that the file it names gets the new contents and the link stays.
    const QFileInfo info(path);
    QString final_path = absolute_path(path);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        final_path = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    if (!path.isEmpty()) {
        target_ = QFile::encodeName(final_path);
        folder_ = QFile::encodeName(QFileInfo(final_path).absolutePath());
    }
}

atomic_file::~atomic_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !named_.isEmpty()) ::unlink(named_.constData());
}

bool atomic_file::fail(const char* step, int code) {
    error_ = QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(code)));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!named_.isEmpty()) ::unlink(named_.constData());
    named_.clear();
    return false;
}

bool atomic_file::open_named() {
    // A file under a hidden name whose lock is free counts as left over: any run's cleaning may remove it. So the
    // file is locked before it takes its hidden name: it is made under that name and ".new", locked, and renamed.
    // The cleaning takes unlocked ".new" files too (a writer killed before its lock leaves one), so a file whose
    // lock someone else holds, or whose name is gone once it is locked, is given up for another.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray pending = spare_name(folder_) + ".new";
        const int fd = ::open(pending.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail("cannot create the new file", errno);
        }
        const bool locked = lock_spare(fd);
        if (!locked || !still_named(fd, pending)) {
            if (!locked && still_named(fd, pending)) ::unlink(pending.constData());
            ::close(fd);
            continue;
        }
        for (int naming = 0; naming < 100 && named_.isEmpty(); ++naming) {
            const QByteArray name = spare_name(folder_);
            const int code = rename_to_free_name(pending, name);
            if (code == 0) {
                named_ = name;
            } else if (code != EEXIST) {
                ::unlink(pending.constData());
                ::close(fd);
                return fail("cannot name the new file", code);
            }
        }
        if (named_.isEmpty()) {
            ::unlink(pending.constData());
            ::close(fd);
            return fail("cannot name the new file", EEXIST);
        }
        fd_ = fd;
        return true;
    }
    return fail("cannot create the new file", EEXIST);
}

bool atomic_file::open(std::size_t reserve) {
    if (target_.isEmpty()) {
        error_ = QStringLiteral("no file name");
        return false;
    }
    remove_left_over_spare_files_once(QFile::decodeName(folder_));
    struct stat earlier {};
    if (::stat(target_.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode))
        earlier_mode_ = int(earlier.st_mode & 07777);

    // Without a name wherever the file system allows it; a hidden name stands in elsewhere.
    fd_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int code = errno;
        if (code != EOPNOTSUPP && code != EISDIR && code != EINVAL) return fail("cannot create the new file", code);
        if (!open_named()) return false;
    } else {
        // Held until the hidden name that replacing a file takes at the end is gone. Nobody else can reach an
        // unnamed file, so its lock is free.
        lock_spare(fd_);
    }
    if (earlier_mode_ >= 0 && ::fchmod(fd_, mode_t(earlier_mode_)) != 0)
        return fail("cannot set the permissions", errno);
    // Reserving the space first finds a full disk before anything is written, and keeps the file in one piece.
    if (reserve > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(reserve)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return fail("cannot reserve the space", errno);
    return true;
}

bool atomic_file::write(const std::vector<byte_span>& pieces) {
    if (fd_ < 0) return false;
    std::vector<iovec> runs;
    runs.reserve(pieces.size());
    for (const byte_span& p : pieces)
        if (p.size) runs.push_back({const_cast<void*>(p.data), p.size});
    std::size_t first = 0;
    while (first < runs.size()) {
        const int count = int(std::min<std::size_t>(runs.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd_, runs.data() + first, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write", n < 0 ? errno : EIO);
        std::size_t left = std::size_t(n);
        while (left > 0 && first < runs.size()) {
            if (left >= runs[first].iov_len) {
                left -= runs[first].iov_len;
                ++first;
            } else {
                runs[first].iov_base = static_cast<char*>(runs[first].iov_base) + left;
                runs[first].iov_len -= left;
                left = 0;
            }
        }
    }
    return true;
}

bool atomic_file::commit(const struct timespec* modified) {
    if (fd_ < 0) return false;
    // On the disk before it gets its name: after a power loss the name holds the old file or all of the new one.
    if (::fdatasync(fd_) != 0) return fail("cannot flush", errno);
    if (modified) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
        if (::futimens(fd_, times) != 0) return fail("cannot set the modification time", errno);
    }
    if (!naming_gate::may_name()) {
        called_off_ = true;
        return fail("called off before it was named", ECANCELED);
    }
    if (named_.isEmpty()) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        if (::linkat(AT_FDCWD, self, AT_FDCWD, target_.constData(), AT_SYMLINK_FOLLOW) == 0) {
            committed_ = true;
            ::flock(fd_, LOCK_UN);
            return true;
        }
        if (errno != EEXIST) return fail("cannot name the new file", errno);
        // A name cannot be linked over an existing file: the new file gets a hidden name that the rename below
        // takes away again at once. No system call replaces a name with an unnamed file, so a writer killed
        // between the two leaves that name; the lock taken at the start marks it as left over for later runs.
        for (int attempt = 0; attempt < 100 && named_.isEmpty(); ++attempt) {
            named_ = spare_name(folder_);
            if (::linkat(AT_FDCWD, self, AT_FDCWD, named_.constData(), AT_SYMLINK_FOLLOW) == 0) break;
            const int code = errno;
            named_.clear();
            if (code != EEXIST) return fail("cannot name the new file", code);
        }
        if (named_.isEmpty()) return fail("cannot name the new file", EEXIST);
    }
    if (::rename(named_.constData(), target_.constData()) != 0) return fail("cannot replace the file", errno);
    named_.clear();
    committed_ = true;
    ::flock(fd_, LOCK_UN);
    return true;
}

bool write_file_atomically(const QString& path, const std::vector<byte_span>& pieces, QString* error,
                           const struct timespec* modified) {
    std::size_t total = 0;
    for (const byte_span& p : pieces) total += p.size;
    atomic_file file(path);
    const bool ok = file.open(total) && file.write(pieces) && file.commit(modified);
    if (error) *error = file.error();
    return ok;
}

}  // namespace kv
