/*
 * Supports the metadata tests with captured Qt messages, small generated images, a wait for
 * response release and a one-off tool run. While a log_capture lives, Qt routes messages from all
 * threads through one handler into a shared list guarded by a mutex, and its destructor puts the
 * earlier handler back. A global gtest environment stops the shared worker once the tests have
 * run.
 */
#include "exif_test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <kv/meta/exiftool.h>

namespace kv_test {
namespace {

QMutex capture_mutex;
QStringList captured;
QtMessageHandler previous_handler = nullptr;

void capture_handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Indexed by QtMsgType, whose numbering puts Info last: QtWarningMsg is 1, QtInfoMsg is 4.
    static const char* const levels[] = {"Debug", "Warning", "Critical", "Fatal", "Info"};
    QMutexLocker lock(&capture_mutex);
    captured.append(QString("%1: %2").arg(levels[int(type)], text));
}

// The suites share one metadata worker per process; it must end before the QApplication
// does, or the tool would outlive the test run.
class exiftool_environment : public ::testing::Environment {
public:
    void TearDown() override { kv::exiftool::shutdown_if_running(); }
};

// Static initialization registers the environment before main runs the tests; gtest takes
// ownership, so it is not deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new exiftool_environment);

}  // namespace

log_capture::log_capture() {
    QMutexLocker lock(&capture_mutex);
    captured.clear();
    previous_handler = qInstallMessageHandler(capture_handler);
}

log_capture::~log_capture() { qInstallMessageHandler(previous_handler); }

QStringList log_capture::lines() const {
    QMutexLocker lock(&capture_mutex);
    return captured;
}

int log_capture::count(const QString& text) const {
    int n = 0;
    // Iterates over a copy, so the mutex is free again while the texts are compared.
    for (const QString& line : lines()) {
        if (line.contains(text)) {
            ++n;
        }
    }
    return n;
}

namespace {

// Little-endian baseline TIFF: 8x8 RGB, 8 bits, uncompressed, one strip.
QByteArray baseline_tiff(const QImage& image) {
    QByteArray out;
    // Low byte first: 258 is written as 02 01.
    auto u16 = [&out](int v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    auto u32 = [&out, &u16](int v) {
        u16(v & 0xffff);
        u16((v >> 16) & 0xffff);
    };
    const int entries = 12;
    // Header 8, entry count 2, entries 144 and end marker 4 put the bit depths at 158, the
    // resolutions at 164 and the pixels at 180.
    const int bits_at = 8 + 2 + entries * 12 + 4;
    const int resolution_at = bits_at + 6;
    const int pixels_at = resolution_at + 16;
    const int pixel_bytes = image.width() * image.height() * 3;
    out += "II";
    u16(42);
    u32(8);
    u16(entries);
    // Values over four bytes don't fit in an entry, so three shorts or a rational are given as a
    // file offset.
    auto entry = [&](int tag, int type, int count, int value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    // TIFF wants tags in ascending order, and the number of calls must equal entries or the
    // offsets shift.
    entry(256, 3, 1, image.width());
    entry(257, 3, 1, image.height());
    entry(258, 3, 3, bits_at);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, pixels_at);
    entry(277, 3, 1, 3);
    entry(278, 3, 1, image.height());
    entry(279, 4, 1, pixel_bytes);
    entry(282, 5, 1, resolution_at);
    entry(283, 5, 1, resolution_at + 8);
    entry(296, 3, 1, 2);
    // Zero ends the chain of directories.
    u32(0);
    u16(8);
    u16(8);
    u16(8);
    for (int i = 0; i < 2; ++i) {
        u32(72);
        u32(1);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            out += char(c.red());
            out += char(c.green());
            out += char(c.blue());
        }
    }
    return out;
}

}  // namespace

bool write_test_image(const QString& path) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(30, 200, 40));
    image.setPixelColor(3, 3, Qt::white);
    // Case-sensitive: "a.TIF" goes to QImage::save instead.
    if (path.endsWith(".tif") || path.endsWith(".tiff")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(baseline_tiff(image)) > 0;
    }
    return image.save(path);
}

bool released_soon(const std::weak_ptr<kv::exif_response>& response) {
    // As long as a loaded machine may keep the worker thread from letting go; most responses are gone at once.
    QElapsedTimer clock;
    clock.start();
    while (!response.expired() && clock.elapsed() < 20000) {
        // Deferred deletions normally wait for an event loop; naming the event type runs them here
        // without one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!response.expired()) {
            QThread::msleep(1);
        }
    }
    return response.expired();
}

QByteArray run_exiftool(const QStringList& arguments) {
    QProcess process;
    process.start(QStandardPaths::findExecutable("exiftool"), arguments);
    // Also false if the program could not start.
    if (!process.waitForFinished(30000)) {
        return {};
    }
    return process.readAllStandardOutput();
}

}  // namespace kv_test
