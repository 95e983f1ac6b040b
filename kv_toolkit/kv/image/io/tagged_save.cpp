#include "kv/image/io/tagged_save.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <kv/core/atomic_file.h>
#include <kv/core/misc.h>
#include <kv/core/regular_file.h>
#include <kv/image/io/tag_splice.h>
#include <kv/meta/exiftool.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

const char* const folder_prefix = "orvessa-tags-";
const char* const owner_lock = "owner.lock";

// Marks folder as this process's for as long as it runs: a lock file inside, locked (flock) by a descriptor kept
// open for the run. The kernel drops the lock when the process ends however it ends, so a folder whose lock can
// be taken belongs to nobody. The lock is taken under another name and then renamed into place: whoever finds
// "owner.lock" finds it locked. Returns 0, or the errno of the step that failed.
int mark_as_ours(const QString& folder) {
    const QByteArray pending = QFile::encodeName(folder + QStringLiteral("/owner.lock.new"));
    const QByteArray final_name = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(owner_lock));
    const int fd = ::open(pending.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(pending.constData(), final_name.constData()) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(pending.constData());
        return code;
    }
    // Kept open (and locked) until the process ends.
    return 0;
}

// The run's private folder for the tool's copies, made on first use in the temporary folder of that moment
// and removed at exit. Only this user can enter it, and no other program's files share it.
QString private_folder(QString& cause) {
    static std::mutex lock;
    static std::map<QString, std::unique_ptr<QTemporaryDir>> folders;
    const std::lock_guard<std::mutex> guard(lock);
    const QString base = QDir::tempPath();
    std::unique_ptr<QTemporaryDir>& folder = folders[base];
    if (!folder) {
        folder.reset(
            new QTemporaryDir(base + QLatin1Char('/') + QLatin1String(folder_prefix) + QStringLiteral("XXXXXX")));
        // Unmarked, a folder left by a killed run could never be told from a live one; it is not used.
        const int code = folder->isValid() ? mark_as_ours(folder->path()) : 0;
        if (code != 0) {
            cause = QStringLiteral("cannot mark the private folder %1 as this program's: %2")
                        .arg(QString::fromStdString(printable_path(folder->path())),
                             QString::fromLocal8Bit(std::strerror(code)));
            folder.reset();
            return QString();
        }
    }
    if (!folder->isValid()) {
        cause = QStringLiteral("cannot create a private folder in %1: %2").arg(base, folder->errorString());
        folder.reset();
        return QString();
    }
    return folder->path();
}

// Removes one folder left by a run that no longer exists: a real folder (not a link) of this user whose
// owner.lock can be locked. Only the files directly inside are removed, then the folder; anything else (a
// folder inside, a missing lock) leaves it as it is.
bool remove_if_stale(int base_fd, const char* name) {
    const int dir = ::openat(base_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    struct stat status {};
    bool removed = false;
    if (::fstat(dir, &status) == 0 && status.st_uid == ::getuid()) {
        const int lock_fd = ::openat(dir, owner_lock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat lock_status {};
        if (lock_fd >= 0 && ::fstat(lock_fd, &lock_status) == 0 && S_ISREG(lock_status.st_mode) &&
            ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            // The owner is gone; the lock now held keeps a second cleaner off while the files go.
            const int listing_fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
            DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
            bool only_files = listing != nullptr;
            std::vector<std::string> files;
            while (listing) {
                const dirent* entry = ::readdir(listing);
                if (!entry) break;
                const std::string entry_name = entry->d_name;
                if (entry_name == "." || entry_name == "..") continue;
                struct stat entry_status {};
                if (::fstatat(dir, entry->d_name, &entry_status, AT_SYMLINK_NOFOLLOW) != 0 ||
                    S_ISDIR(entry_status.st_mode)) {
                    only_files = false;
                    break;
                }
                files.push_back(entry_name);
            }
            if (listing) ::closedir(listing);
            if (only_files) {
                // The lock file last: until then the folder still says who may clean it.
                std::stable_partition(files.begin(), files.end(), [](const std::string& f) { return f != owner_lock; });
                for (const std::string& f : files) ::unlinkat(dir, f.c_str(), 0);
                removed = ::unlinkat(base_fd, name, AT_REMOVEDIR) == 0;
            }
        }
        if (lock_fd >= 0) ::close(lock_fd);
    }
    ::close(dir);
    return removed;
}

// The tool picks its writer by the name's suffix as well as by the contents, so the copy keeps the target's
// suffix; a suffix that is no plain word gives way to one for the contents.
QString copy_suffix(const QString& path, tag_splice::layout layout) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString suffix = QFileInfo(path).suffix();
    if (plain.match(suffix).hasMatch()) return QLatin1Char('.') + suffix;
    if (layout == tag_splice::layout::png) return QStringLiteral(".png");
    if (layout == tag_splice::layout::jpeg) return QStringLiteral(".jpg");
    return QString();
}

bool sets_modification_time(const exif_tag_map& tags) {
    for (const auto& entry : tags) {
        QString name = entry.first.mid(entry.first.lastIndexOf(QLatin1Char(':')) + 1);
        if (name.endsWith(QLatin1Char('#'))) name.chop(1);
        if (name.compare(QLatin1String("FileModifyDate"), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool write_plain(const QString& path, const std::uint8_t* data, std::size_t size, QString& cause) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t done = 0;
    int code = 0;
    if (fd < 0) {
        code = errno;
    } else {
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                code = n < 0 ? errno : EIO;
                break;
            }
            done += std::size_t(n);
        }
        if (::close(fd) != 0 && code == 0) code = errno;
    }
    if (code == 0) return true;
    cause = QStringLiteral("cannot write the copy for exiftool: %1").arg(QString::fromLocal8Bit(std::strerror(code)));
    ::unlink(name.constData());
    return false;
}

// The file's parts around its image data: from the encoder when it knows them, else parsed.
tag_splice::parts parts_of(const encoded_file& file) {
    if (file.image_end > file.image_begin && file.image_begin == 1 && file.image_end + 1 == file.pieces.size()) {
        tag_splice::parts parts;
        parts.kind = tag_splice::layout::png;
        parts.before = file.pieces.front();
        parts.image.assign(file.pieces.begin() + std::ptrdiff_t(file.image_begin),
                           file.pieces.begin() + std::ptrdiff_t(file.image_end));
        parts.after = file.pieces.back();
        return parts;
    }
    if (file.pieces.size() == 1)
        return tag_splice::split(static_cast<const std::uint8_t*>(file.pieces[0].data), file.pieces[0].size);
    return tag_splice::parts();
}

// The tagged file's pieces after the tool has written tags into a copy of the file (whole, or the stand-in
// for PNG and JPEG). cause says why when not every tag could be written.
struct tagging {
    QByteArray tagged;  // the tool's result
    std::vector<byte_span> pieces;
    struct timespec modified {};
    bool has_modified = false;
    QString cause;
};

// One pass of the tool: data goes into a copy in the private folder, the tool tags it, out.tagged receives the
// result (and out.modified the copy's modification time when the tags set it). False when the tool wrote
// nothing usable; out.cause says why whenever not every tag was written.
bool tag_one_copy(const QString& path, tag_splice::layout layout, const std::uint8_t* data, std::size_t size,
                  const exif_tag_map& tags, tagging& out) {
    const QString folder = private_folder(out.cause);
    if (folder.isEmpty()) return false;
    static std::atomic<int> counter{0};
    const QString copy = QStringLiteral("%1/tags-%2%3").arg(folder).arg(++counter).arg(copy_suffix(path, layout));
    if (!write_plain(copy, data, size, out.cause)) return false;
    const exiftool::write_result result = exiftool::write_tags_checked(copy, tags);
    out.cause = result.cause;
    bool read = false;
    if (result.file_updated) {
        QFile back(copy);
        read = back.open(QIODevice::ReadOnly);
        if (read) out.tagged = back.readAll();
        struct stat status {};
        if (read && sets_modification_time(tags) && ::stat(QFile::encodeName(copy).constData(), &status) == 0) {
            out.modified = status.st_mtim;
            out.has_modified = true;
        }
        if (!read) out.cause = QStringLiteral("cannot read exiftool's result: %1").arg(back.errorString());
    }
    QFile::remove(copy);
    return read;
}

// True when pieces hold the file with the tags the tool could write (all of them unless cause says otherwise);
// false when the tool wrote nothing usable.
bool tag_copy(const QString& path, const encoded_file& file, const exif_tag_map& tags, tagging& out) {
    const tag_splice::parts parts = parts_of(file);
    const std::vector<std::uint8_t> stand_in = tag_splice::stand_in(parts);
    // The stand-in first; the whole file when there is none, or when the tool changed more than the tags.
    if (!stand_in.empty()) {
        if (!tag_one_copy(path, parts.kind, stand_in.data(), stand_in.size(), tags, out)) return false;
        const auto* tagged = reinterpret_cast<const std::uint8_t*>(out.tagged.constData());
        if (tag_splice::splice(parts, tagged, std::size_t(out.tagged.size()), out.pieces)) return true;
    }
    // The whole file for the tool, in one piece.
    QByteArray joined;
    if (file.pieces.size() != 1) {
        joined.reserve(int(file.size()));
        for (const byte_span& p : file.pieces) joined.append(static_cast<const char*>(p.data), int(p.size));
    }
    const std::uint8_t* data = file.pieces.size() == 1 ? static_cast<const std::uint8_t*>(file.pieces[0].data)
                                                       : reinterpret_cast<const std::uint8_t*>(joined.constData());
    out.has_modified = false;
    if (!tag_one_copy(path, parts.kind, data, file.size(), tags, out)) return false;
    out.pieces = {{out.tagged.constData(), std::size_t(out.tagged.size())}};
    return true;
}

// The encoder's chunks on their way from its threads to the writing thread, which may not take them yet.
class chunk_queue {
public:
    // Encoder side: false once the writer has stopped taking chunks.
    bool push(const byte_span& chunk) noexcept {
        try {
            std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(chunk.data),
                                           static_cast<const std::uint8_t*>(chunk.data) + chunk.size);
            const std::lock_guard<std::mutex> guard(lock_);
            if (stopped_) return false;
            chunks_.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> guard(lock_);
            short_of_memory_ = true;
            return false;
        } catch (...) {
            return false;
        }
        ready_.notify_one();
        return true;
    }
    // An encoder that gave up while its chunks were still taken could not get its memory (the fast PNG kit fails for
    // nothing else with a picture it was given), as could one that threw std::bad_alloc.
    void finish(bool complete, bool out_of_memory) noexcept {
        const std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
        complete_ = complete;
        if (out_of_memory || (!complete && !stopped_)) short_of_memory_ = true;
        ready_.notify_one();
    }
    // Writer side: the next chunk in file order; false when none is left (then complete() tells why).
    bool pop(std::vector<std::uint8_t>& chunk) {
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait(guard, [this] { return !chunks_.empty() || finished_; });
        if (chunks_.empty()) return false;
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        return true;
    }
    bool complete() {
        const std::lock_guard<std::mutex> guard(lock_);
        return complete_;
    }
    // Once finished: the file could not be made because memory ran out.
    bool short_of_memory() {
        const std::lock_guard<std::mutex> guard(lock_);
        return finished_ && short_of_memory_;
    }
    void stop() {
        const std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        chunks_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::vector<std::uint8_t>> chunks_;
    bool finished_ = false;
    bool complete_ = false;
    bool stopped_ = false;
    bool short_of_memory_ = false;
};

// Runs the encoder on a thread of its own from construction on; the destructor stops and joins it. A thread the
// system cannot start leaves it not started.
class background_encoder {
public:
    explicit background_encoder(const streamed_file& file) {
        try {
            thread_ = std::thread([this, &file] {
                bool complete = false, out_of_memory = false;
                try {
                    complete = file.produce([this](const byte_span& chunk) { return queue_.push(chunk); });
                } catch (const std::bad_alloc&) {
                    out_of_memory = true;
                } catch (...) {
                }
                queue_.finish(complete, out_of_memory);
            });
        } catch (const std::system_error&) {
        }
    }
    ~background_encoder() {
        queue_.stop();
        if (thread_.joinable()) thread_.join();
    }
    bool started() const { return thread_.joinable(); }
    chunk_queue& queue() { return queue_; }

private:
    chunk_queue queue_;
    std::thread thread_;
};

}  // namespace

int remove_stale_tag_folders(const QString& base) {
    static const QRegularExpression pattern(QStringLiteral("^orvessa-tags-[A-Za-z0-9]{6}$"));
    return remove_left_over_entries(
        base.isEmpty() ? QDir::tempPath() : base,
        [](const char* name) { return pattern.match(QString::fromLocal8Bit(name)).hasMatch(); }, remove_if_stale,
        "kv::remove_stale_tag_folders", "left by a run that ended without cleaning up");
}

void prepare_tag_writes() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    QString cause;
    const QString folder = private_folder(cause);
    if (folder.isEmpty()) return;
    // A 1 x 1 PNG without image data, as the saves hand the tool, with a tag of the kind they write.
    static const std::uint8_t tiny[] = {
        0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0, 0, 0,    13,   'I',  'H',  'D', 'R',  0,    0,    0,
        1,    0,   0,   0,    1,    8,    6,    0,    0, 0, 0x1F, 0x15, 0xC4, 0x89, 0,   0,    0,    0,    'I',
        'D',  'A', 'T', 0x35, 0xAF, 0x06, 0x1E, 0,    0, 0, 0,    'I',  'E',  'N',  'D', 0xAE, 0x42, 0x60, 0x82};
    const QString path = folder + QStringLiteral("/prepare.png");
    if (!write_plain(path, tiny, sizeof tiny, cause)) return;
    QByteArray line;
    if (!exiftool::argument_line(path, line)) return;
    exiftool::start_task("\n" + line + "-overwrite_original_in_place\n-m\n-Orientation#=1\n");
}

save_status write_tagged_file(const QString& path, const encoded_file& file, const exif_tag_map& tags, QString* cause) {
    // The target first: a folder that is missing or cannot take the file ends the save before the tool is asked.
    atomic_file target(path);
    if (!target.open(file.size())) {
        if (cause) *cause = target.error();
        qWarning("kv::write_tagged_file: Can't write '%s': %s.", printable_path(path).c_str(),
                 target.error().toUtf8().constData());
        return save_status::not_written;
    }
    tagging tagged;
    const bool with_tags = tag_copy(path, file, tags, tagged);
    const bool every_tag = with_tags && tagged.cause.isEmpty();
    if (!target.write(with_tags ? tagged.pieces : file.pieces) ||
        !target.commit(with_tags && tagged.has_modified ? &tagged.modified : nullptr)) {
        if (cause) *cause = target.error();
        // A file its writer called off is no failure to report.
        if (!target.called_off())
            qWarning("kv::write_tagged_file: Can't write '%s': %s.", printable_path(path).c_str(),
                     target.error().toUtf8().constData());
        return save_status::not_written;
    }
    if (!every_tag) {
        qWarning("kv::write_tagged_file: '%s' was written without %s tags: %s.", printable_path(path).c_str(),
                 with_tags ? "some of its" : "its", tagged.cause.toUtf8().constData());
        return save_status::tags_failed;
    }
    return save_status::written;
}

bool retag_file(const QString& path, const exif_tag_map& tags, QString& cause) {
    QByteArray data;
    std::string read_cause;
    if (!read_regular_file(path, data, &read_cause)) {
        cause = QStringLiteral("cannot read the file: %1").arg(QString::fromStdString(read_cause));
        return false;
    }
    atomic_file target(path);
    if (!target.open(std::size_t(data.size()))) {
        cause = target.error();
        return false;
    }
    encoded_file file;
    file.pieces = {{data.constData(), std::size_t(data.size())}};
    tagging tagged;
    if (!tag_copy(path, file, tags, tagged) || !tagged.cause.isEmpty()) {
        cause = tagged.cause.isEmpty() ? QStringLiteral("exiftool wrote nothing") : tagged.cause;
        return false;
    }
    if (!target.write(tagged.pieces) || !target.commit(tagged.has_modified ? &tagged.modified : nullptr)) {
        cause = target.error();
        return false;
    }
    return true;
}

save_status write_tagged_stream(const QString& path, const streamed_file& file, const exif_tag_map& tags,
                                bool& fell_back) {
    fell_back = false;
    // The tags first, into the stand-in that the parts around the image data make: the file can then be written
    // from its start while the encoder still works.
    tag_splice::parts parts;
    parts.kind = tag_splice::layout::png;
    parts.before = {file.head.data(), file.head.size()};
    parts.after = {file.tail.data(), file.tail.size()};
    const std::vector<std::uint8_t> stand_in = tag_splice::stand_in(parts);
    atomic_file target(path);
    if (!target.open()) {
        qWarning("kv::write_tagged_file: Can't write '%s': %s.", printable_path(path).c_str(),
                 target.error().toUtf8().constData());
        return save_status::not_written;
    }
    // The encoder starts at once: its first strips are compressed while the tool tags the stand-in, and wait in
    // memory until the tagged head is written.
    background_encoder encoder(file);
    // Without its thread the caller encodes the file whole, the other way.
    if (!encoder.started()) {
        fell_back = true;
        return save_status::not_written;
    }
    tagging tagged;
    std::vector<byte_span> around;
    const bool with_tags = tag_one_copy(path, parts.kind, stand_in.data(), stand_in.size(), tags, tagged);
    if (with_tags && !tag_splice::splice(parts, reinterpret_cast<const std::uint8_t*>(tagged.tagged.constData()),
                                         std::size_t(tagged.tagged.size()), around)) {
        // The tool changed more than the tags: the caller saves the whole file the other way.
        fell_back = true;
        return save_status::not_written;
    }
    if (!with_tags) around = {parts.before, parts.after};
    bool written = target.write({around.front()});
    std::vector<std::uint8_t> chunk;
    while (written && encoder.queue().pop(chunk)) written = target.write({{chunk.data(), chunk.size()}});
    written = written && encoder.queue().complete() && target.write({around.back()}) &&
              target.commit(with_tags && tagged.has_modified ? &tagged.modified : nullptr);
    // Nothing of the file is left: the target goes with this frame uncommitted.
    if (!written && encoder.queue().short_of_memory()) throw std::bad_alloc();
    if (!written) {
        if (!target.called_off())
            qWarning("kv::write_tagged_file: Can't write '%s': %s.", printable_path(path).c_str(),
                     target.error().isEmpty() ? "the image could not be encoded" : target.error().toUtf8().constData());
        return save_status::not_written;
    }
    if (!with_tags || !tagged.cause.isEmpty()) {
        qWarning("kv::write_tagged_file: '%s' was written without %s tags: %s.", printable_path(path).c_str(),
                 with_tags ? "some of its" : "its", tagged.cause.toUtf8().constData());
        return save_status::tags_failed;
    }
    return save_status::written;
}

bool write_untagged_file(const QString& path, const encoded_file& file, QString* cause) {
    QString why;
    if (write_file_atomically(path, file.pieces, &why)) return true;
    qWarning("kv::write_untagged_file: Can't write '%s': %s.", printable_path(path).c_str(), why.toUtf8().constData());
    if (cause) *cause = why;
    return false;
}

}  // namespace kv
