#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kv_test {

/// Absolute path of a file under tests/data.
QString data_path(const QString& name);

/// Mean absolute difference of two images of one size over every channel value of every pixel (ARGB32), 0 to 255.
double mean_channel_difference(const QImage& a, const QImage& b);

/// Writes bytes to path in `pieces` flushed pieces with a pause after each, on a thread of its own, as a camera
/// or a slow copy delivers a file; returns once the first piece is written. The caller joins the thread.
std::thread write_in_pieces(const QString& path, const QByteArray& bytes, int pieces, std::chrono::milliseconds pause);

/// A file that never stops growing: piece is appended to path after every pause on a thread of its own until the
/// object ends. Constructed once the first piece is written.
class endless_writer {
public:
    endless_writer(const QString& path, const QByteArray& piece, std::chrono::milliseconds pause);
    ~endless_writer();
    endless_writer(const endless_writer&) = delete;
    endless_writer& operator=(const endless_writer&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

}  // namespace kv_test
