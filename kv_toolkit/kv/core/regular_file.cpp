/*
 * Opens paths for reading without waiting on them, accepts regular files alone, and reads their
 * content into memory under a size limit. open fills the descriptor, size and failure state that
 * read_all then uses, so it has to succeed first. The two free functions wrap a short-lived
 * regular_file and copy its cause and missing flag out to the caller; read_regular_file also
 * serves paths starting with a colon through QFile.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QFile>

#include <kv/core/regular_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no ordinary file";
}

}  // namespace

regular_file::~regular_file() {
    if (fd_ >= 0) ::close(fd_);
}

bool regular_file::open(const QString& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    missing_ = false;
    cause_.clear();
    if (path.isEmpty()) {
        cause_ = "empty path";
        missing_ = true;
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer, a tape or a terminal for
    // whatever they wait for. O_NOCTTY: a terminal never becomes ours.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR arises when a parent in the path is itself a file, so nothing can exist at the
        // path either. Other errors, such as a refused permission, leave missing_ false.
        missing_ = errno == ENOENT || errno == ENOTDIR;
        cause_ = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Asking the descriptor rather than the path again ties the answer to the very file that will
    // be read.
    if (::fstat(fd, &st) != 0) {
        cause_ = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        cause_ = "not a regular file but " + kind_of(st.st_mode);
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The members are set after all checks have passed, so a failed open leaves fd_ at -1 and
    // size_ at 0.
    fd_ = fd;
    size_ = qint64(st.st_size);
    return true;
}

bool regular_file::read_all(QByteArray& data, qint64 max_bytes) {
    data.clear();
    cause_.clear();
    if (fd_ < 0) {
        cause_ = "not open";
        return false;
    }
    if (size_ > max_bytes) {
        cause_ = "the file of " + std::to_string(size_) + " bytes is larger than " + std::to_string(max_bytes);
        return false;
    }
    QByteArray out;
    // The size at the opening; a file still growing is read on to its end, within the limit.
    out.resize(int(std::max<qint64>(size_, 0) + 1));
    // The buffer has one byte more than the expected size so that the end shows without growing
    // it: for 100 bytes it holds 101, the first read can fill 100, and the next, with one byte of
    // room, returns 0.
    qint64 filled = 0;
    for (;;) {
        if (filled == out.size()) {
            // The cap is one byte above the limit, which lets an oversized file reveal itself by
            // filling that byte. A full buffer of 101 bytes grows to 65738 if the limit allows.
            const qint64 grown = std::min<qint64>(max_bytes + 1, qint64(out.size()) * 2 + 65536);
            if (grown <= filled) {
                cause_ = "the file is larger than " + std::to_string(max_bytes) + " bytes";
                return false;
            }
            out.resize(int(grown));
        }
        const ssize_t n = ::read(fd_, out.data() + filled, std::size_t(out.size() - filled));
        if (n < 0) {
            // A signal interrupted the read before it delivered anything, so the same read is
            // repeated.
            if (errno == EINTR) continue;
            cause_ = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        filled += n;
        if (filled > max_bytes) {
            cause_ = "the file is larger than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
    }
    out.resize(int(filled));
    // data is filled at this point alone, so the error returns above leave it empty.
    data = std::move(out);
    return true;
}

bool read_regular_file(const QString& path, QByteArray& data, std::string* cause, bool* missing) {
    if (missing) *missing = false;
    if (path.startsWith(QLatin1Char(':'))) {
        // Compiled into the program: nothing to wait for.
        QFile resource(path);
        if (resource.open(QIODevice::ReadOnly)) {
            data = resource.readAll();
            return true;
        }
        data.clear();
        if (cause) *cause = resource.errorString().toStdString();
        if (missing) *missing = !resource.exists();
        return false;
    }
    regular_file file;
    // read_all runs only after a successful open, so cause() belongs to whichever step failed;
    // missing() stays false when the failure was in reading.
    const bool ok = file.open(path) && file.read_all(data);
    if (!ok) {
        data.clear();
        if (cause) *cause = file.cause();
        if (missing) *missing = file.missing();
    }
    return ok;
}

bool is_regular_file(const QString& path, std::string* cause, bool* missing) {
    regular_file file;
    const bool ok = file.open(path);
    if (!ok && cause) *cause = file.cause();
    // Unlike cause, missing is written on success too, so the caller need not initialise it.
    if (missing) *missing = !ok && file.missing();
    return ok;
}

}  // namespace kv
