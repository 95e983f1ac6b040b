// Waiting for a file that another program still writes: the quiet-time wait of newly arrived photos.
#include "files/growing_file.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(growing_file_test, quiet_wait_returns_at_once_for_settled_missing_and_folders) {
    QTemporaryDir dir;
    const QString settled = dir.filePath(QStringLiteral("settled.jpg"));
    QFile f(settled);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("xyz");
    f.flush();
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime));
    f.close();
    int idles = 0;
    const auto idle = [&] { ++idles; };
    EXPECT_TRUE(wait_until_quiet(settled, 500, 5000, idle));
    EXPECT_TRUE(wait_until_quiet(dir.filePath(QStringLiteral("missing.jpg")), 500, 5000, idle));
    EXPECT_TRUE(wait_until_quiet(dir.path(), 500, 5000, idle));
    EXPECT_EQ(idles, 0);
}

TEST(growing_file_test, quiet_wait_outlasts_pauses_between_chunks_and_gives_up_on_endless_writes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chunked.jpg"));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        for (int i = 0; i < 4; ++i) {
            f.write(QByteArray(1000, 'x'));
            f.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        f.close();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int idles = 0;
    EXPECT_TRUE(wait_until_quiet(path, 500, 10000, [&] { ++idles; }));
    EXPECT_TRUE(done.load());
    EXPECT_GT(idles, 0);
    writer.join();

    // A file that keeps being touched: false after about the limit.
    std::atomic<bool> stop{false};
    std::thread toucher([&] {
        QFile f(path);
        if (!f.open(QIODevice::Append)) return;
        while (!stop) {
            f.write("y");
            f.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(wait_until_quiet(path, 500, 400, {}));
    stop = true;
    toucher.join();
}

}  // namespace
