#pragma once

#include <string>

#include <QByteArray>
#include <QString>

namespace kv {

/// Every file a loader reads (photos, backgrounds, LUTs, brush files, theme thumbnails) is opened here: the path is
/// opened without blocking (O_NONBLOCK, so a named pipe without a writer or a device never makes the caller wait),
/// symbolic links followed, and the open descriptor itself must be a regular file, so nothing can be swapped in
/// between the check and the read. Any thread.
class regular_file {
public:
    regular_file() = default;
    ~regular_file();
    regular_file(const regular_file&) = delete;
    regular_file& operator=(const regular_file&) = delete;

    /// Opens path for reading; false with `cause()` set when it cannot be opened or is no regular file. A
    /// descriptor kept from an earlier call is closed first.
    bool open(const QString& path);
    /// The open descriptor (blocking mode restored), or -1. Stays owned by this object.
    int descriptor() const { return fd_; }
    /// The file's size when it was opened, in bytes.
    qint64 size() const { return size_; }
    /// Reads from the current position to the end into data. False with `cause()` set on a read error or when the
    /// file holds more than max_bytes (data then stays empty).
    bool read_all(QByteArray& data, qint64 max_bytes = max_read_bytes);
    /// Whether the last `open` failed because nothing is at path (or a link points nowhere).
    bool missing() const { return missing_; }
    /// Why the last call failed, in English for the log: "No such file or directory", "not a regular file but a
    /// named pipe", ...
    const std::string& cause() const { return cause_; }

    /// What QByteArray can hold, less a margin.
    static constexpr qint64 max_read_bytes = qint64(0x7FFFFFFF) - 4096;

private:
    int fd_ = -1;
    qint64 size_ = 0;
    bool missing_ = false;
    std::string cause_;
};

/// Reads the whole regular file at path (see `regular_file`), or the whole resource for a ":/" path compiled into
/// the program; false with cause (when given) set otherwise.
bool read_regular_file(const QString& path, QByteArray& data, std::string* cause = nullptr, bool* missing = nullptr);

/// Whether path opens as a regular file without blocking (see `regular_file`), for callers that hand the path to a
/// program or library that opens it by itself; false with cause (when given) set otherwise, and missing (when
/// given) telling whether nothing is at path.
bool is_regular_file(const QString& path, std::string* cause = nullptr, bool* missing = nullptr);

}  // namespace kv
