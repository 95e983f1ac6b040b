// The photo read ahead: real JPEG files decoded by FreeImage with their tags from the real exiftool, on the
// prefetcher's own thread, and handed over only while the file is the one that was read.
#include "files/photo_prefetch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "files/growing_file.h"
#include "files/settled_read.h"
#include "synthetic_photo.h"
#include "test_support.h"

namespace {

using image_photo = photo_prefetch::image_photo;

class photo_prefetch_test : public ::testing::Test {
public:
    QString photo(const QString& name, unsigned seed = 1) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(kv_test::save_photo(kv_test::make_green_screen_photo(64, 48, false, seed).image, path, "JPEG"));
        return path;
    }
    /// Three different photos, as absolute paths.
    std::array<QString, 3> three_photos() {
        return {QFileInfo(photo(QStringLiteral("a.jpg"))).absoluteFilePath(),
                QFileInfo(photo(QStringLiteral("b.jpg"), 2)).absoluteFilePath(),
                QFileInfo(photo(QStringLiteral("c.jpg"), 3)).absoluteFilePath()};
    }
    QTemporaryDir dir;
};

/// Same size, depth, pixel bytes and tags.
void expect_same(const image_photo& a, const image_photo& b) {
    ASSERT_TRUE(a.is_valid());
    ASSERT_TRUE(b.is_valid());
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    ASSERT_EQ(a.bytes_per_pixel(), b.bytes_per_pixel());
    for (int y = 0; y < a.height(); ++y)
        ASSERT_EQ(std::memcmp(a.scanline(y), b.scanline(y), std::size_t(a.width() * a.bytes_per_pixel())), 0)
            << "row " << y;
    // The file's access time is read as a tag, and reading the file may move it on.
    auto tags_a = a.tags, tags_b = b.tags;
    for (auto* tags : {&tags_a, &tags_b}) tags->erase(QStringLiteral("FileAccessDate"));
    EXPECT_EQ(tags_a, tags_b);
    EXPECT_EQ(a.is_jpeg, b.is_jpeg);
}

TEST_F(photo_prefetch_test, hands_over_what_a_read_of_the_file_gives_upright_with_its_tags) {
    const QString path = photo(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(kv_test::write_tags_with_exiftool(
        path, {QStringLiteral("-Orientation#=6"), QStringLiteral("-Artist=Read Ahead")}));
    for (const bool upright : {true, false}) {
        SCOPED_TRACE(upright);
        photo_prefetch ahead;
        ahead.start(path, upright, 1000);
        EXPECT_EQ(ahead.pending(), QFileInfo(path).absoluteFilePath());
        image_photo taken;
        QDateTime modified;
        ASSERT_TRUE(ahead.take(QFileInfo(path).absoluteFilePath(), upright, taken, modified));
        EXPECT_EQ(ahead.taken(), 1);
        EXPECT_TRUE(ahead.pending().isEmpty());
        EXPECT_EQ(modified, QFileInfo(path).lastModified());
        const image_photo direct = photo_prefetch::read(path, upright);
        expect_same(taken, direct);
        EXPECT_EQ(taken.tags.at(QStringLiteral("Artist")), QStringLiteral("Read Ahead"));
        // Upright turns the 64 x 48 photo a quarter.
        EXPECT_EQ(taken.width(), upright ? 48 : 64);
    }
}

struct refusal {
    const char* name;
    /// Done after the read has ended; returns the path then taken.
    std::function<QString(photo_prefetch_test&, const QString& read)> change;
    bool other_orientation_choice;
};

TEST_F(photo_prefetch_test, hands_over_nothing_once_the_file_is_no_longer_the_one_read) {
    const auto replace_by_rename = [](photo_prefetch_test& t, const QString& read) {
        const QString fresh = t.photo(QStringLiteral("fresh.jpg"), 9);
        QFile::remove(read);
        QFile::rename(fresh, read);
        return read;
    };
    const auto rewrite_same_bytes = [](photo_prefetch_test&, const QString& read) {
        QFile f(read);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        f.close();
        // The same size in place: only the modification time tells.
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        f.setFileTime(QFileInfo(read).lastModified().addSecs(2), QFileDevice::FileModificationTime);
        return read;
    };
    const refusal cases[] = {
        {"another path", [](photo_prefetch_test& t, const QString&) { return t.photo(QStringLiteral("b.jpg")); },
         false},
        {"another orientation choice", [](photo_prefetch_test&, const QString& read) { return read; }, true},
        {"replaced under the same name", replace_by_rename, false},
        {"rewritten in place", rewrite_same_bytes, false},
        {"deleted",
         [](photo_prefetch_test&, const QString& read) {
             QFile::remove(read);
             return read;
         },
         false},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = photo(QStringLiteral("a.jpg"));
        photo_prefetch ahead;
        ahead.start(path, true, 1000);
        ASSERT_TRUE(ahead.wait());
        const QString asked = QFileInfo(c.change(*this, path)).absoluteFilePath();
        image_photo kept = photo_prefetch::read(photo(QStringLiteral("kept.jpg"), 3), true);
        const image_photo before = kept;
        QDateTime modified = QDateTime::fromSecsSinceEpoch(7);
        EXPECT_FALSE(ahead.take(asked, !c.other_orientation_choice, kept, modified));
        expect_same(kept, before);
        EXPECT_EQ(modified, QDateTime::fromSecsSinceEpoch(7));
        EXPECT_EQ(ahead.taken(), 0);
        // Refused for its own path, the photo read ahead is gone; for another path it is still held.
        EXPECT_EQ(ahead.pending().isEmpty(), asked == QFileInfo(path).absoluteFilePath());
        QFile::remove(path);
    }
}

TEST_F(photo_prefetch_test, a_file_that_cannot_be_read_is_not_handed_over) {
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8\xFF not a JPEG after all");
    }
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    for (const QString& path : {broken, missing}) {
        SCOPED_TRACE(path.toStdString());
        photo_prefetch ahead;
        ahead.start(path, true, 1000);
        EXPECT_FALSE(ahead.wait());
        image_photo image;
        QDateTime modified;
        EXPECT_FALSE(ahead.take(path, true, image, modified));
        EXPECT_FALSE(image.is_valid());
    }
}

TEST_F(photo_prefetch_test, a_new_start_drops_the_photo_held_and_ends_with_a_read_in_progress) {
    const QString a = photo(QStringLiteral("a.jpg")), b = photo(QStringLiteral("b.jpg"), 2);
    {
        photo_prefetch ahead;
        ahead.start(a, true, 1000);
        ahead.start(b, true, 1000);  // a, read or not, is dropped
        EXPECT_EQ(ahead.pending(), QFileInfo(b).absoluteFilePath());
        image_photo image;
        QDateTime modified;
        EXPECT_FALSE(ahead.take(QFileInfo(a).absoluteFilePath(), true, image, modified));
        EXPECT_TRUE(ahead.take(QFileInfo(b).absoluteFilePath(), true, image, modified));
        expect_same(image, photo_prefetch::read(b, true));
        ahead.start(a, true, 1000);
        ahead.drop();
        EXPECT_TRUE(ahead.pending().isEmpty());
        EXPECT_FALSE(ahead.take(QFileInfo(a).absoluteFilePath(), true, image, modified));
        // Destroyed while a read runs: it waits for the read.
        ahead.start(a, true, 1000);
    }
    // An empty path reads nothing.
    photo_prefetch ahead;
    ahead.start(QString(), true, 1000);
    EXPECT_TRUE(ahead.pending().isEmpty());
    EXPECT_FALSE(ahead.wait());
}

// The read named to follow becomes the photo held as soon as the one held has been handed over or refused, so
// that the next photo is decoded while the one taken is keyed; a new start of another path or a drop forgets it.
TEST_F(photo_prefetch_test, a_take_makes_the_read_named_to_follow_the_photo_held) {
    const std::array<QString, 3> photos = three_photos();
    const QString &a = photos[0], &b = photos[1], &c = photos[2];
    image_photo image;
    QDateTime modified;
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "the photo held was refused" : "the photo held was handed over");
        photo_prefetch ahead;
        ahead.start(a, true, 1000);
        ahead.follow_with(b, true, 1000);
        // Another path takes nothing: the photo held stays, and so does the read to follow.
        EXPECT_FALSE(ahead.take(c, true, image, modified));
        EXPECT_EQ(ahead.pending(), a);
        if (changed) {
            ASSERT_TRUE(ahead.wait());
            ASSERT_TRUE(kv_test::save_photo(kv_test::make_green_screen_photo(64, 48, false, 9).image, a, "JPEG"));
        }
        EXPECT_EQ(ahead.take(a, true, image, modified), !changed);
        EXPECT_EQ(ahead.pending(), b);
        ASSERT_TRUE(ahead.take(b, true, image, modified));
        expect_same(image, photo_prefetch::read(b, true));
        // Named once: nothing follows b.
        EXPECT_TRUE(ahead.pending().isEmpty());
    }
    photo_prefetch ahead;
    for (const bool by_start : {true, false}) {
        ahead.start(a, true, 1000);
        ahead.follow_with(b, true, 1000);
        if (by_start)
            ahead.start(c, true, 1000);
        else
            ahead.drop();
        EXPECT_EQ(ahead.pending(), by_start ? c : QString());
        if (by_start) {
            EXPECT_TRUE(ahead.take(c, true, image, modified));
        }
        EXPECT_TRUE(ahead.pending().isEmpty());
    }
}

// The read to follow begins at once beside the photo held, so that two photos are decoded at a time: it reads
// the file as it is then, a start of its path takes it over as it is, and naming another path replaces it.
TEST_F(photo_prefetch_test, the_read_to_follow_begins_at_once_beside_the_photo_held) {
    const std::array<QString, 3> photos = three_photos();
    const QString &a = photos[0], &b = photos[1], &c = photos[2];
    image_photo image;
    QDateTime modified;
    photo_prefetch ahead;
    ahead.start(a, true, 1000);
    ahead.follow_with(b, true, 1000);
    ASSERT_TRUE(ahead.wait());  // both reads have ended
    // Rewritten after its read, which a read begun by the take would have seen: it is refused.
    ASSERT_TRUE(kv_test::save_photo(kv_test::make_green_screen_photo(64, 48, false, 8).image, b, "JPEG"));
    EXPECT_TRUE(ahead.take(a, true, image, modified));
    EXPECT_EQ(ahead.pending(), b);
    EXPECT_FALSE(ahead.take(b, true, image, modified));
    EXPECT_TRUE(ahead.pending().isEmpty());

    const struct {
        const char* name;
        std::function<void(photo_prefetch&)> then;
        QString held;
    } cases[] = {
        {"start of the path to follow", [&b](photo_prefetch& p) { p.start(b, true, 1000); }, b},
        {"another path to follow", [&c](photo_prefetch& p) { p.follow_with(c, true, 1000); }, a},
        {"the same path named again", [&b](photo_prefetch& p) { p.follow_with(b, true, 1000); }, a},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ahead.start(a, true, 1000);
        ahead.follow_with(b, true, 1000);
        k.then(ahead);
        EXPECT_EQ(ahead.pending(), k.held);
        const QString followed = std::string(k.name) == "another path to follow" ? c : QString(b);
        if (k.held == a) {
            ASSERT_TRUE(ahead.take(a, true, image, modified));
            expect_same(image, photo_prefetch::read(a, true));
            EXPECT_EQ(ahead.pending(), followed);
        }
        ASSERT_TRUE(ahead.take(followed, true, image, modified));
        expect_same(image, photo_prefetch::read(followed, true));
        EXPECT_TRUE(ahead.pending().isEmpty());
    }
    // A drop forgets both.
    ahead.start(a, true, 1000);
    ahead.follow_with(b, true, 1000);
    ahead.drop();
    EXPECT_TRUE(ahead.pending().isEmpty());
    EXPECT_FALSE(ahead.take(a, true, image, modified));
    ahead.start(b, true, 1000);  // nothing to follow is left to take over: a read of its own
    EXPECT_TRUE(ahead.take(b, true, image, modified));
    EXPECT_EQ(ahead.taken(), 7);
}

// The read made while load_photo waits for a file still being written: handed over only when the file did not
// grow during the wait and is still the file that was read.

TEST_F(photo_prefetch_test, a_read_during_the_wait_is_handed_over_for_a_finished_file_only) {
    const QString finished = photo(QStringLiteral("finished.jpg"));
    ASSERT_TRUE(kv_test::write_tags_with_exiftool(finished, {QStringLiteral("-Orientation#=6")}));
    const struct {
        const char* name;
        QString path;
        bool handed_over;
    } cases[] = {
        {"finished photo", finished, true},
        {"folder", dir.path(), false},
        {"missing file", dir.filePath(QStringLiteral("missing.jpg")), false},
    };
    settled_read reading;
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool upright : {true, false}) {
            image_photo image;
            ASSERT_TRUE(reading.wait_and_read(c.path, upright, 1000, image));
            EXPECT_EQ(image.is_valid(), c.handed_over);
            if (!c.handed_over) continue;
            ++kept;
            expect_same(image, photo_prefetch::read(c.path, upright));
            EXPECT_EQ(image.width(), upright ? 48 : 64);
        }
    }
    EXPECT_EQ(reading.kept(), kept);
}

// Work given to the wait runs once on a photo that was read, within the wait, and what it did is handed over; a
// folder or a missing file gives it nothing to work on.
TEST_F(photo_prefetch_test, work_during_the_wait_runs_on_the_read_photo_and_is_handed_over) {
    const QString finished = photo(QStringLiteral("worked.jpg"));
    settled_read reading;
    int runs = 0;
    const settled_read::waiting_work work = [&runs](image_photo& read) {
        ++runs;
        read.convert_to_32_bits();
        std::memset(read.scanline(0), 0x5A, std::size_t(read.width()) * 4);
    };
    image_photo image;
    ASSERT_TRUE(reading.wait_and_read(finished, true, 1000, image, nullptr, work));
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(image.is_valid());
    ASSERT_EQ(image.bytes_per_pixel(), 4);
    const unsigned char* row = image.scanline(0);
    EXPECT_TRUE(std::all_of(row, row + std::size_t(image.width()) * 4, [](unsigned char v) { return v == 0x5A; }));
    for (const QString& nothing : {dir.path(), dir.filePath(QStringLiteral("missing.jpg"))}) {
        image_photo none;
        reading.wait_and_read(nothing, true, 1000, none, nullptr, work);
        EXPECT_FALSE(none.is_valid());
    }
    EXPECT_EQ(runs, 1);
}

TEST_F(photo_prefetch_test, a_read_during_the_wait_is_dropped_when_the_file_grew_or_changed) {
    const QString source = photo(QStringLiteral("source.jpg"));
    QByteArray whole;
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }

    // The writer is the wait's own hand: each of its turns ends with the next piece written, so that the file grows in
    // every turn however late the turns come, and the wait decides by the file alone.
    settled_read reading;
    const auto each_turn_writes = [&reading](QFile& file, std::function<QByteArray()> next_piece) {
        reading.sleep_until = [&file, next_piece = std::move(next_piece)](std::chrono::steady_clock::time_point) {
            const QByteArray piece = next_piece();
            if (piece.isEmpty()) return;
            file.write(piece);
            file.flush();
        };
    };

    // Arriving in 20 pieces, the first there before the wait: the wait goes on until the file is whole, the early
    // read is dropped, and a read after the wait gives the whole photo.
    const QString arriving = dir.filePath(QStringLiteral("arriving.jpg"));
    QFile arriving_file(arriving);
    ASSERT_TRUE(arriving_file.open(QIODevice::WriteOnly));
    const int piece = whole.size() / 20 + 1;
    int at = 0;
    const auto next_piece = [&] {
        const QByteArray bytes = whole.mid(at, piece);
        at += int(bytes.size());
        return bytes;
    };
    arriving_file.write(next_piece());
    arriving_file.flush();
    each_turn_writes(arriving_file, next_piece);
    image_photo image;
    EXPECT_TRUE(reading.wait_and_read(arriving, true, 5000, image));
    EXPECT_EQ(at, whole.size());
    arriving_file.close();
    EXPECT_FALSE(image.is_valid());
    const image_photo arrived = photo_prefetch::read(arriving, true);
    image_photo sent = photo_prefetch::read(source, true);
    sent.tags = arrived.tags;  // another file name and time
    expect_same(arrived, sent);

    // Still growing at the limit: false, nothing handed over, and the read has ended on return.
    const QString endless = dir.filePath(QStringLiteral("endless.jpg"));
    QFile endless_file(endless);
    ASSERT_TRUE(endless_file.open(QIODevice::WriteOnly));
    endless_file.write(whole.left(256));
    endless_file.flush();
    each_turn_writes(endless_file, [&whole] { return whole.left(256); });
    EXPECT_FALSE(reading.wait_and_read(endless, true, 300, image));
    EXPECT_FALSE(image.is_valid());
    EXPECT_EQ(reading.kept(), 0);
}

// A file looked at earlier counts its first turn from that look while it is still as it was then: a look a turn
// old leaves nothing to sleep. A file changed since the look, or a look at nothing, waits a whole turn from now;
// either way the photo handed over is the file as it is.
TEST_F(photo_prefetch_test, a_file_looked_at_a_turn_before_is_read_without_sleeping) {
    using clock = std::chrono::steady_clock;
    const auto turn = std::chrono::milliseconds(growing_file_turn_ms);
    const struct {
        const char* name;
        bool changed_after_look;
        bool look_taken;
        bool from_look;
    } cases[] = {
        {"unchanged since the look", false, true, true},
        {"replaced after the look", true, true, false},
        {"no look", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = photo(QStringLiteral("looked.jpg"), 3);
        settled_read::first_look look;
        if (c.look_taken) {
            look.stamp = photo_prefetch::stamp_of(path);
            look.at = clock::now() - 2 * turn;
        }
        if (c.changed_after_look) {
            const QString fresh = photo(QStringLiteral("fresh.jpg"), 9);
            std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData());
        }
        settled_read reading;
        std::vector<clock::time_point> slept;
        reading.sleep_until = [&slept](clock::time_point t) { slept.push_back(t); };
        const auto called = clock::now();
        image_photo image;
        ASSERT_TRUE(reading.wait_and_read(path, true, 1000, image, nullptr, {}, look));
        ASSERT_EQ(slept.size(), 1u);
        if (c.from_look)
            EXPECT_EQ(slept[0], look.at + turn);  // already past: nothing left to sleep
        else
            EXPECT_GE(slept[0], called + turn);
        EXPECT_EQ(reading.kept(), 1);
        expect_same(image, photo_prefetch::read(path, true));
        QFile::remove(path);
    }
}

TEST_F(photo_prefetch_test, a_read_during_the_wait_is_dropped_when_the_file_is_replaced_while_it_is_read) {
    // The change happens inside the read, after the decoder has had the old file's bytes.
    const struct {
        const char* name;
        std::function<void(photo_prefetch_test&, const QString& read)> change;
    } cases[] = {
        {"unchanged", [](photo_prefetch_test&, const QString&) {}},
        {"replaced under the same name",
         [](photo_prefetch_test& t, const QString& read) {
             const QString fresh = t.photo(QStringLiteral("fresh.jpg"), 9);
             std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(read).constData());
         }},
        {"touched",
         [](photo_prefetch_test&, const QString& read) {
             QFile f(read);
             f.open(QIODevice::ReadWrite);
             f.setFileTime(QFileInfo(read).lastModified().addSecs(2), QFileDevice::FileModificationTime);
         }},
        {"deleted", [](photo_prefetch_test&, const QString& read) { QFile::remove(read); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = photo(QStringLiteral("a.jpg"));
        settled_read reading([&](const QString& p, bool upright) {
            image_photo read = photo_prefetch::read(p, upright);
            c.change(*this, p);
            return read;
        });
        image_photo image;
        EXPECT_TRUE(reading.wait_and_read(path, true, 1000, image));
        const bool unchanged = std::string(c.name) == "unchanged";
        EXPECT_EQ(image.is_valid(), unchanged);
        EXPECT_EQ(reading.kept(), unchanged ? 1 : 0);
        QFile::remove(path);
    }
}

}  // namespace
