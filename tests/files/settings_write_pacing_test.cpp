// The pace of the settings file's writes: a change after a quiet second is written at the store's next turn,
// a burst of changes after it is gathered into one write a second later, and nothing waiting is lost.
#include "files/settings_write_pacing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int interval_ms = 300;

class settings_write_pacing_test : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("store.ini")); }
    /// The file as it is on the disk, whatever the store holds.
    QByteArray on_disk() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void store_turns() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

// Whether a change comes within the interval depends only on the interval: one far above any stall of a loaded machine
// shows the burst waiting, a short one its write once the interval has passed.
TEST_F(settings_write_pacing_test, a_burst_is_written_once_the_interval_has_passed) {
    for (const int interval : {60 * 1000, interval_ms}) {
        SCOPED_TRACE(interval);
        QFile::remove(path());
        QSettings store(path(), QSettings::IniFormat);
        settings_write_pacing pacing(&store, interval);

        store.setValue(QStringLiteral("first"), 1);
        store_turns();
        EXPECT_TRUE(on_disk().contains("first=1")) << "a change after a quiet time is written at once";
        EXPECT_FALSE(pacing.waiting());

        for (int v = 2; v <= 5; ++v) {
            store.setValue(QStringLiteral("burst"), v);
            store_turns();
        }
        EXPECT_EQ(store.value(QStringLiteral("burst")).toInt(), 5) << "readers see it at once";
        if (interval > interval_ms) {
            EXPECT_TRUE(pacing.waiting());
            EXPECT_FALSE(on_disk().contains("burst=")) << "the burst waits for its write";
            continue;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return on_disk().contains("burst=5"); }, 5000));
        EXPECT_FALSE(pacing.waiting());
    }
}

TEST_F(settings_write_pacing_test, nothing_waiting_is_lost) {
    {
        QSettings store(path(), QSettings::IniFormat);
        settings_write_pacing pacing(&store, 60 * 1000);
        store.setValue(QStringLiteral("a"), 1);
        store_turns();
        store.setValue(QStringLiteral("b"), 2);
        store_turns();
        EXPECT_TRUE(pacing.waiting());
        pacing.write_now();
        EXPECT_TRUE(on_disk().contains("b=2"));
        store.setValue(QStringLiteral("c"), 3);
        store_turns();
        EXPECT_FALSE(on_disk().contains("c=3"));
        // The pacing ends first, as in the window, where it is declared after the store.
    }
    EXPECT_TRUE(on_disk().contains("c=3")) << "the store writes what is left when it is destroyed";
}

}  // namespace
