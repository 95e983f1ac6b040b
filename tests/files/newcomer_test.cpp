#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <kv/core/atomic_file.h>

#include "files/folder_watch.h"
#include "files/newcomer_queue.h"
#include "files_fixture.h"

namespace {

QString name_of(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

QStringList names_of(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths) names << name_of(path);
    return names;
}

/// Collects the messages written while it lives.
class captured_messages {
public:
    captured_messages() {
        lines().clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
    }
    ~captured_messages() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    int count(const QString& part) const {
        return static_cast<int>(
            std::count_if(lines().begin(), lines().end(), [&](const QString& line) { return line.contains(part); }));
    }

private:
    QtMessageHandler previous_;
};

/// An empty photo folder "shoot" whose known files are made.
struct empty_shoot {
    empty_shoot() {
        f.mkdir("shoot");
        queue.update_known_files(f.path("shoot"));
    }
    files_test::folder f;
    newcomer_queue queue;
};

TEST(newcomer_queue, which_files_are_new) {
    files_test::folder f;
    f.files("shoot", {"old.jpg"});
    f.file("shoot/empty_at_start.jpg", QByteArray());
    newcomer_queue queue;
    queue.update_known_files(f.path("shoot") + "/");
    EXPECT_EQ(queue.folder(), f.path("shoot"));
    EXPECT_FALSE(queue.is_known(f.path("shoot/empty_at_start.jpg")));
    EXPECT_TRUE(queue.waiting_for_empty_files());
    EXPECT_TRUE(queue.new_files().isEmpty());

    f.files("shoot", {"c.jpg", "a.jpg", "B.jpg", "x.brush", "notes.txt", "raw.CR2", ".hidden.jpg"});
    f.file("shoot/d.jpg", QByteArray());  // created, not written yet
    f.link(f.path("shoot/a.jpg"), "shoot/link.jpg");
    f.file("shoot/output/a_ov.png");  // results in the subfolder are never listed
    const QString saved_here = f.path("shoot/a_ov_white_background.png");
    f.link(f.path("shoot"), "alias");
    queue.add_known(f.path("alias/a_ov_white_background.png"));  // the save marks what it writes
    kv::write_file_atomically(saved_here, {{"png", 3}});

    EXPECT_EQ(names_of(queue.new_files()), QStringList({"B.jpg", "a.jpg", "c.jpg"}));
    EXPECT_TRUE(queue.waiting_for_empty_files());

    // An empty file becomes new once it has contents; an empty file written at the start too.
    f.file("shoot/d.jpg", "data");
    f.file("shoot/empty_at_start.jpg", "data");
    EXPECT_EQ(names_of(queue.new_files()), QStringList({"B.jpg", "a.jpg", "c.jpg", "d.jpg", "empty_at_start.jpg"}));
    EXPECT_FALSE(queue.waiting_for_empty_files());
}

TEST(newcomer_queue, names_with_line_breaks_are_skipped_with_one_warning) {
    empty_shoot shoot;
    files_test::folder& f = shoot.f;
    newcomer_queue& queue = shoot.queue;
    f.files("shoot", {"a\nb.jpg", "c\r.jpg", "ok.jpg"});
    captured_messages messages;
    EXPECT_EQ(names_of(queue.new_files()), QStringList({"ok.jpg"}));
    EXPECT_EQ(names_of(queue.new_files()), QStringList({"ok.jpg"}));
    EXPECT_EQ(messages.count("line break"), 2);
    EXPECT_EQ(messages.count("a\\nb.jpg"), 1);
}

TEST(newcomer_queue, passes_open_each_new_file_once_in_code_unit_order) {
    empty_shoot shoot;
    files_test::folder& f = shoot.f;
    newcomer_queue& queue = shoot.queue;
    f.files("shoot", {"c.jpg", "a.jpg", "B.jpg"});

    QStringList opened;
    bool busy_inside = false;
    int nested = -1;
    const int count = queue.run([&](const QString& path) {
        opened << name_of(path);
        busy_inside = queue.busy() && queue.running();
        nested = queue.run([&](const QString&) {
            ADD_FAILURE() << "opened from a nested run";
            return true;
        });
        if (name_of(path) == "a.jpg") f.file("shoot/A2.jpg");  // arrives while a.jpg is handled
        return true;
    });
    EXPECT_EQ(count, 4);
    EXPECT_EQ(opened, QStringList({"B.jpg", "a.jpg", "A2.jpg", "c.jpg"}));
    EXPECT_TRUE(busy_inside);
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(queue.busy());
    EXPECT_FALSE(queue.running());
    EXPECT_EQ(queue.run([&](const QString&) {
        ADD_FAILURE();
        return true;
    }),
              0);
}

// With a limit of one file a call, each call opens the next newcomer and stays busy; the call that finds none ends
// the burst.
TEST(newcomer_queue, one_file_a_call_opens_each_once_in_order) {
    empty_shoot shoot;
    shoot.f.files("shoot", {"c.jpg", "a.jpg", "B.jpg"});
    QStringList opened;
    const auto open = [&](const QString& path) {
        opened << name_of(path);
        return true;
    };
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(shoot.queue.run(open, {}, nullptr, 1), 1) << call;
        EXPECT_TRUE(shoot.queue.busy()) << call;
        EXPECT_FALSE(shoot.queue.running()) << call;
    }
    EXPECT_EQ(shoot.queue.run(open, {}, nullptr, 1), 0);
    EXPECT_FALSE(shoot.queue.busy());
    EXPECT_EQ(opened, QStringList({"B.jpg", "a.jpg", "c.jpg"}));
}

// A file the window did not open (the photo shown could not be left) stays new: the passes end there, nothing counts
// as busy, and the next call offers it again.
TEST(newcomer_queue, a_file_not_opened_stays_new_for_the_next_call) {
    empty_shoot shoot;
    shoot.f.files("shoot", {"b.jpg", "a.jpg"});
    QStringList offered;
    bool opens = false;
    const auto open = [&](const QString& path) {
        offered << name_of(path);
        return opens;
    };
    EXPECT_EQ(shoot.queue.run(open), 0);
    EXPECT_FALSE(shoot.queue.busy());
    EXPECT_FALSE(shoot.queue.is_known(shoot.f.path("shoot/a.jpg")));
    opens = true;
    EXPECT_EQ(shoot.queue.run(open), 2);
    EXPECT_EQ(offered, QStringList({"a.jpg", "a.jpg", "b.jpg"}));
}

// Which files are new depends on where and when they came, never on when a pass lists: a file that came into a folder
// while it was watched stays new after the watch has moved on (also when it comes back), until it is opened, made known
// or deleted; what came into a folder while it was not watched is known once it is. A move that keeps nothing (the
// detector off) forgets the folder left, and a new start forgets what was kept.
TEST(newcomer_queue, a_file_that_came_while_its_folder_was_watched_stays_new_wherever_the_watch_moves) {
    files_test::folder f;
    f.files("shoot", {"old.jpg"});
    f.files("other", {"x.jpg"});
    newcomer_queue queue;
    queue.update_known_files(f.path("shoot"));
    f.files("shoot", {"NEW1.jpg", "NEW2.jpg", "gone.jpg"});
    f.file("shoot/growing.jpg", QByteArray());

    EXPECT_TRUE(queue.move_to(f.path("other"), true));
    EXPECT_TRUE(queue.busy());
    EXPECT_EQ(queue.folder(), f.path("other"));
    EXPECT_TRUE(queue.is_known(f.path("other/x.jpg")));
    f.files("other", {"y.jpg"});
    f.files("shoot", {"late.jpg"});
    QFile::remove(f.path("shoot/gone.jpg"));
    EXPECT_EQ(queue.new_files(),
              QStringList({f.path("other/y.jpg"), f.path("shoot/NEW1.jpg"), f.path("shoot/NEW2.jpg")}));
    EXPECT_TRUE(queue.waiting_for_empty_files());

    // Opened by another way in, it is seen; the watch back in shoot finds late.jpg there.
    queue.add_known(f.path("shoot/NEW2.jpg"));
    EXPECT_TRUE(queue.move_to(f.path("shoot") + "/", true));
    EXPECT_TRUE(queue.is_known(f.path("shoot/late.jpg")));
    EXPECT_FALSE(queue.is_known(f.path("shoot/NEW1.jpg")));
    f.file("shoot/growing.jpg", "data");
    QStringList opened;
    const auto open = [&](const QString& path) {
        opened << path;
        return true;
    };
    EXPECT_EQ(queue.run(open), 3);
    EXPECT_EQ(opened, QStringList({f.path("other/y.jpg"), f.path("shoot/NEW1.jpg"), f.path("shoot/growing.jpg")}));
    EXPECT_FALSE(queue.busy());
    EXPECT_FALSE(queue.move_to(f.path("other"), true));
    EXPECT_FALSE(queue.busy());

    // Left without keeping, or kept and then started anew: nothing of the folder left is new.
    f.files("other", {"z.jpg"});
    EXPECT_FALSE(queue.move_to(f.path("shoot"), false));
    EXPECT_TRUE(queue.new_files().isEmpty());
    f.files("shoot", {"NEW3.jpg"});
    EXPECT_TRUE(queue.move_to(f.path("other"), true));
    queue.forget_left_behind();
    queue.update_known_files(f.path("other"));
    EXPECT_TRUE(queue.new_files().isEmpty());
    EXPECT_EQ(queue.run(open), 0);
    EXPECT_FALSE(queue.busy());
}

TEST(newcomer_queue, a_switched_off_detector_leaves_the_busy_flag_and_an_error_unblocks_the_watcher) {
    empty_shoot shoot;
    files_test::folder& f = shoot.f;
    newcomer_queue& queue = shoot.queue;
    f.files("shoot", {"a.jpg", "b.jpg"});
    QFileSystemWatcher watcher;

    // Switched off after the first file: busy stays set, as the detector found a file and was stopped.
    bool on = true;
    EXPECT_EQ(queue.run(
                  [&](const QString&) {
                      on = false;
                      return true;
                  },
                  [&] { return on; }, &watcher),
              1);
    EXPECT_TRUE(queue.busy());
    EXPECT_FALSE(watcher.signalsBlocked());

    bool blocked_inside = false;
    EXPECT_THROW(queue.run(
                     [&](const QString&) -> bool {
                         blocked_inside = watcher.signalsBlocked();
                         throw std::runtime_error("load failed");
                     },
                     {}, &watcher),
                 std::runtime_error);
    EXPECT_TRUE(blocked_inside);
    EXPECT_FALSE(watcher.signalsBlocked());
    EXPECT_FALSE(queue.running());
    EXPECT_TRUE(queue.is_known(f.path("shoot/b.jpg")));  // a file that failed is not offered again
    EXPECT_EQ(queue.run([](const QString&) { return true; }), 0);
    EXPECT_FALSE(queue.busy());
}

/// A window's part of the detector, as the main window wires it: the watcher's signal runs the passes, a
/// half-second timer takes back vanished folders and runs a pass while an empty file waits. open processes
/// events like the window's saving dialog does, and waits for a growing file like the photo loader.
class watched_folder {
public:
    explicit watched_folder(const QString& folder) : watch_(watcher_) {
        queue_.update_known_files(folder);
        EXPECT_TRUE(watch_.watch_folder(folder, 10));
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this](const QString&) { pass(); });
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (watch_.check_vanished()) queue_.update_known_files(queue_.folder());
            if (queue_.waiting_for_empty_files()) pass();
        });
        timer_.start(500);
    }

    void pass() {
        queue_.run(
            [this](const QString& path) {
                const volatile char here = 0;
                stack_.push_back(reinterpret_cast<std::uintptr_t>(&here));
                QCoreApplication::processEvents();
                if (settle_ms_ > 0) wait_until_settled(path, settle_ms_);
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                opened_ << name_of(path);
                contents_ << file.readAll();
                return true;
            },
            {}, &watcher_);
    }

    /// The loader's wait: until the size stayed the same for ms.
    static void wait_until_settled(const QString& path, int ms) {
        qint64 size = -1;
        QElapsedTimer steady;
        while (true) {
            const qint64 now = QFileInfo(path).size();
            if (now != size) {
                size = now;
                steady.start();
            } else if (steady.elapsed() >= ms) {
                return;
            }
            QThread::msleep(20);
        }
    }

    bool wait_for(int files, int ms = 10000) {
        return QTest::qWaitFor([&] { return opened_.size() >= files; }, ms);
    }

    QFileSystemWatcher watcher_;
    folder_watch watch_;
    newcomer_queue queue_;
    QTimer timer_;
    int settle_ms_ = 300;
    QStringList opened_;
    QList<QByteArray> contents_;
    std::vector<std::uintptr_t> stack_;
};

/// Writes contents to a hidden name, then gives it its name in one step.
void write_then_rename(const QString& folder, const QString& name, const QByteArray& contents) {
    const QString temporary = folder + "/." + name + ".part";
    QFile file(temporary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    ASSERT_TRUE(QFile::rename(temporary, folder + "/" + name));
}

TEST(newcomer_watch, arrivals_open_complete_once_and_in_order) {
    files_test::folder f;
    const QString shoot = f.mkdir("shoot");
    f.files("shoot", {"present.jpg"});
    watched_folder watched(shoot);

    // Three shots renamed into place together open in code-unit order.
    write_then_rename(shoot, "c.jpg", "ccc");
    write_then_rename(shoot, "a.jpg", "aaa");
    write_then_rename(shoot, "B.jpg", "BBB");
    ASSERT_TRUE(watched.wait_for(3));
    EXPECT_EQ(watched.opened_, QStringList({"B.jpg", "a.jpg", "c.jpg"}));

    // A slow camera: the file appears empty and grows in chunks.
    const QByteArray chunk(64 * 1024, 'z');
    std::thread camera([&] {
        QFile file(shoot + "/slow.jpg");
        if (!file.open(QIODevice::WriteOnly)) return;
        file.flush();
        QThread::msleep(700);
        for (int i = 0; i < 4; ++i) {
            file.write(chunk);
            file.flush();
            QThread::msleep(150);
        }
    });
    // What never counts: other files, brush files, a saved result marked before it is written.
    f.files("shoot", {"notes.txt", "present.brush", "raw.CR2"});
    watched.queue_.add_known(shoot + "/present_ov.png");
    kv::write_file_atomically(shoot + "/present_ov.png", {{"png", 3}});

    const bool slow_arrived = watched.wait_for(4);
    camera.join();
    ASSERT_TRUE(slow_arrived);
    QTest::qWait(800);  // room for a wrong second offer
    EXPECT_EQ(watched.opened_, QStringList({"B.jpg", "a.jpg", "c.jpg", "slow.jpg"}));
    EXPECT_EQ(watched.contents_.value(3), chunk + chunk + chunk + chunk);
    EXPECT_EQ(watched.contents_.value(0), QByteArray("BBB"));
    EXPECT_FALSE(watched.queue_.busy());
}

TEST(newcomer_watch, a_burst_of_a_thousand_files_keeps_the_stack_flat) {
    files_test::folder f;
    const QString shoot = f.mkdir("shoot");
    watched_folder watched(shoot);
    watched.settle_ms_ = 0;  // renamed into place: complete on arrival
    QStringList expected;
    for (int i = 0; i < 1000; ++i) expected << QStringLiteral("IMG_%1.jpg").arg(999 - i, 4, 10, QLatin1Char('0'));
    for (const QString& name : expected) write_then_rename(shoot, name, name.toUtf8());
    std::sort(expected.begin(), expected.end());

    ASSERT_TRUE(watched.wait_for(1000, 120000));
    EXPECT_EQ(watched.opened_, expected);
    // Every file opened at the same depth of the stack: the passes loop, they do not recurse.
    const auto [low, high] = std::minmax_element(watched.stack_.begin(), watched.stack_.end());
    EXPECT_LE(*high - *low, 512u);
}

TEST(newcomer_watch, a_deleted_and_recreated_folder_is_watched_again) {
    files_test::folder f;
    const QString shoot = f.mkdir("shoot");
    watched_folder watched(shoot);

    // Deleted, noticed by the timer, created again with a file in it: watched, and that file is known.
    ASSERT_TRUE(QDir(shoot).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.watch_.vanished_folders() == QStringList({shoot}); }, 3000));
    f.files("shoot", {"there_at_return.jpg"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.watch_.is_watching(shoot); }, 3000));
    EXPECT_TRUE(watched.watch_.vanished_folders().isEmpty());
    EXPECT_TRUE(watched.queue_.is_known(shoot + "/there_at_return.jpg"));
    write_then_rename(shoot, "new.jpg", "n");
    ASSERT_TRUE(watched.wait_for(1));
    EXPECT_EQ(watched.opened_, QStringList({"new.jpg"}));

    // Replaced within one timer step: the watch died with the old folder and is made again, or nothing new
    // would be told.
    ASSERT_TRUE(QDir(shoot).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(shoot));
    QTest::qWait(1200);
    EXPECT_TRUE(watched.watch_.is_watching(shoot));
    write_then_rename(shoot, "newer.jpg", "n");
    ASSERT_TRUE(watched.wait_for(2));
    EXPECT_EQ(watched.opened_, QStringList({"new.jpg", "newer.jpg"}));
}

TEST(newcomer_watch, a_folder_that_cannot_be_watched_is_given_up_after_its_tries) {
    files_test::folder f;
    QFileSystemWatcher watcher;
    folder_watch watch(watcher);
    captured_messages messages;
    EXPECT_FALSE(watch.watch_folder(f.path("missing"), 3));
    EXPECT_EQ(messages.count("to newcomer watcher (try "), 3);
    EXPECT_EQ(messages.count("try 3/3, target exists: 0"), 1);
    EXPECT_EQ(messages.count("after 3 tries (target exists: 0). Giving up."), 1);

    // Remembered all the same: once it appears, the timer's step takes it in.
    f.mkdir("missing");
    EXPECT_EQ(watch.vanished_folders(), QStringList({f.path("missing")}));
    EXPECT_TRUE(watch.check_vanished());
    EXPECT_TRUE(watch.is_watching(f.path("missing")));
    watch.stop_watching(f.path("missing"));
    EXPECT_FALSE(watch.is_watching(f.path("missing")));
    EXPECT_TRUE(watcher.directories().isEmpty());
}

}  // namespace
