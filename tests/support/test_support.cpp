#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include <QFile>

namespace kv_test {

QString data_path(const QString& name) { return QString::fromUtf8(KV_TEST_DATA_DIR) + "/" + name; }

std::thread write_in_pieces(const QString& path, const QByteArray& bytes, int pieces, std::chrono::milliseconds pause) {
    // Shared: the writer still sets it after this function has returned.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    std::thread writer([started, path, bytes, pieces, pause] {
        QFile f(path);
        const bool open = f.open(QIODevice::WriteOnly);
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
    thread_.join();
}

}  // namespace kv_test
