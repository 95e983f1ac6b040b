// Waiting for a file that another program still writes: the quiet-time wait of newly arrived photos.
#include "files/growing_file.h"

#include <limits>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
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

// A camera writes a photo in chunks with pauses shorter than the quiet time between them. The wait itself drives the
// writer: its idle turn writes the next chunk once the file has been left alone for the pause, by the file's own
// time, so every look during a pause sees a file younger than the quiet time, however late the turns come. The
// quiet time leaves a stall of seconds between a turn and the wait's next look before a pause could pass for quiet.
TEST(growing_file_test, quiet_wait_outlasts_pauses_between_chunks_and_gives_up_on_endless_writes) {
    constexpr int quiet_ms = 2000, pause_ms = 250, chunks = 4;
    // No limit of this machine's speed: the wait ends by the file alone.
    constexpr int no_limit = std::numeric_limits<int>::max();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chunked.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const auto write_chunk = [&f] {
        f.write(QByteArray(1000, 'x'));
        f.flush();
    };
    write_chunk();
    int written = 1, looks_in_pauses = 0;
    const auto age_ms = [&path] { return QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime()); };
    EXPECT_TRUE(wait_until_quiet(path, quiet_ms, no_limit, [&] {
        if (written == chunks) return;
        if (age_ms() < pause_ms) {
            ++looks_in_pauses;
            return;
        }
        write_chunk();
        ++written;
    }));
    // Returned only once the last chunk was in and had been left alone for the quiet time.
    EXPECT_EQ(written, chunks);
    EXPECT_GE(age_ms(), quiet_ms);
    // The wait looked at the file during the pauses and went on.
    EXPECT_GT(looks_in_pauses, 0);

    // A file written at every turn: false once the limit has passed, however slow the turns.
    int touches = 0;
    write_chunk();
    EXPECT_FALSE(wait_until_quiet(path, 30000, 400, [&] {
        write_chunk();
        ++touches;
    }));
    EXPECT_GT(touches, 0);
}

}  // namespace
