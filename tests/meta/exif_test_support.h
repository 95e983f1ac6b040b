#pragma once

#include <memory>
#include <ostream>

#include <QString>
#include <QStringList>

#include <kv/meta/exif_response.h>

/// Lets test failures show texts rather than UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kv_test {

/// Collects every Qt message of every thread while it lives, as "<Level>: <text>" lines
/// ("Debug", "Info", "Warning", "Critical"), and passes nothing on.
class log_capture {
public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    QStringList lines() const;
    /// Number of lines that contain the text.
    int count(const QString& text) const;
    bool contains(const QString& text) const { return count(text) > 0; }
    QString dump() const { return lines().join('\n'); }
};

/// Writes an 8x8 test image in the format the suffix names (jpg, png, tif: Qt's TIFF plug-in is
/// not installed, so TIFF is written by hand as a baseline RGB file); true on success.
bool write_test_image(const QString& path);

/// True once the response is gone. The worker thread may hold the last handle for a moment after
/// the reply; it then hands the response to this thread's deferred deletion, which this drives.
bool released_soon(const std::weak_ptr<kv::exif_response>& response);

/// Runs the system's exiftool once, outside the worker, and returns standard output
/// (empty when it failed).
QByteArray run_exiftool(const QStringList& arguments);

}  // namespace kv_test
