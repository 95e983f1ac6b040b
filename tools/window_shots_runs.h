// What the window-shots tool's timed runs share: the clock, the machine's load average, the window's own event
// loop run for a while, and the photo they work on.
#pragma once

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include "main_window/main_window.h"
#include "synthetic_photo.h"

namespace window_shots {

using clock_type = std::chrono::steady_clock;

inline double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

/// The three figures of /proc/loadavg: the last minute, five minutes, fifteen minutes.
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

/// Runs the window's own event loop for ms milliseconds.
inline void run_loop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Writes a width x height JPEG background a photographer lays a subject over to path: soft gradients with a fine
/// texture, so that its blur and the blend have real pixels to work on. False when it could not be written.
inline bool make_background(const QString& path, int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull()) return false;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = ((x * 7 + y * 13) ^ (x >> 3)) & 15;
            row[x] = qRgb(60 + 120 * x / width + grain, 90 + grain, 200 - 140 * y / height + grain);
        }
    }
    return picture.save(path, "JPG", 90);
}

/// Opens photo in window, or a synthetic 24-megapixel green-screen photo written into dir when photo is empty. False
/// (with a line on standard error) when no photo could be opened.
inline bool open_photo(MainWindow& window, const QString& photo, const QTemporaryDir& dir) {
    QString path = photo;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("photo_24mp.jpg"));
        if (!kv_test::make_green_screen_photo(6000, 4000).image.save(path, "JPG", 90)) return false;
    }
    window.load_photo(path, true, false, true, true);
    if (!window.image_input_rotated.is_valid()) {
        std::cerr << "cannot load " << path.toStdString() << std::endl;
        return false;
    }
    return true;
}

}  // namespace window_shots
