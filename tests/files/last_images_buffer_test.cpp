// The last-images buffer over real files, with the machine's memory figures injected.
#include "files/last_images_buffer.h"

#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "files/foreground_fit.h"
#include "synthetic_photo.h"

namespace {

using image_photo = last_images_buffer::image_photo;

// The cast comes before the shift so that multiples such as 16 * gib are computed in 64 bits; in a
// 32-bit int they would overflow.
constexpr std::uint64_t gib = std::uint64_t(1) << 30;

// Half of the physical memory is available, so the buffer's own limit alone decides what is
// evicted.
kv::memory_info plenty() { return {16 * gib, 8 * gib, 0}; }
// Just under a twentieth of the physical memory is available.
kv::memory_info scarce() { return {20 * gib, gib - 1, 0}; }

// Three real PNG files, A to C, with the matching photos in memory. The files supply the paths,
// times and sizes the buffer checks; the pixels it stores come from the images map and are not
// read back from disk.
class buffer_files {
public:
    buffer_files() {
        for (char name : std::string("ABC")) {
            const QString path = dir.filePath(QString(QLatin1Char(name)) + QStringLiteral(".png"));
            // The third argument is 1, 2 or 3 by letter, so the photos are told apart by it.
            kv_test::make_key_colour_photo(40, 30, 1 + (name - 'A')).image.save(path, "PNG");
            paths[name] = path;
            images[name] = image_photo(kv_test::make_key_colour_photo(40, 30, 1 + (name - 'A')).image);
        }
    }
    // Moves the modification time five seconds on and leaves the contents alone, far enough to
    // differ even where the file system keeps whole seconds.
    void touch(char name) {
        QFile f(paths[name]);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QFileInfo(f).lastModified().addSecs(5), QFileDevice::FileModificationTime);
    }
    QTemporaryDir dir;
    std::map<char, QString> paths;
    std::map<char, image_photo> images;
};

struct buffer_case {
    const char* name;
    // In bytes. A negative value stands for a start with room for ten photos and a limit lowered
    // to 0 as soon as two entries are held.
    std::int64_t limit;
    kv::memory_info (*memory)();
    /// "+X" stores X (with its file's time now), "?X" looks X up, "tX" changes X's modification time.
    const char* ops;
    const char* lookups;  ///< per "?": h hit, m miss
    const char* held;     ///< the entries afterwards, oldest first
};

// One photo of 40 × 30 at 4 bytes a pixel.
constexpr std::int64_t photo = 40 * 30 * 4;

// A photo takes 4800 bytes. With room for two (9600), a third would make 14400, so A goes and B
// and C stay. With a limit of 2400 not even one fits, yet the newest is kept.
const buffer_case cases[] = {
    {"limit 0: nothing stored, nothing found", 0, plenty, "+A ?A +B ?B", "mm", ""},
    {"A, B, A: the third opening and the step back to B hit", 10 * photo, plenty, "+A ?B +B ?A +A ?B", "mhh", "BA"},
    {"a changed file misses; its entry stays until stored again", 10 * photo, plenty, "+A +B tA ?A ?B +A", "mh", "BA"},
    {"a limit below one photo keeps only the newest", photo / 2, plenty, "+A +B +C ?A ?C", "mh", "C"},
    {"room for two evicts the oldest", 2 * photo, plenty, "+A +B +C ?A ?B", "mh", "BC"},
    {"storing a key again moves it to the end", 2 * photo, plenty, "+A +B +A +C", "", "AC"},
    {"scarce memory empties the buffer on every add", 10 * photo, scarce, "+A +B +C ?B", "m", "C"},
    {"lowering the limit to 0 keeps what is held but finds nothing", -1, plenty, "+A +B ?A", "m", "AB"},
};

TEST(last_images_buffer_test, hits_misses_and_evictions) {
    for (const buffer_case& c : cases) {
        SCOPED_TRACE(c.name);
        buffer_files files;
        last_images_buffer buffer(c.limit < 0 ? 10 * photo : c.limit, c.memory);
        std::string lookups;
        const std::string ops = c.ops;
        // Each operation takes three characters: sign, letter and space. The last one has no
        // space, so the condition asks only for its letter; an empty text runs no step.
        for (std::size_t i = 0; i + 1 < ops.size(); i += 3) {
            const char name = ops[i + 1];
            const QString& path = files.paths[name];
            if (ops[i] == '+') {
                buffer.add(files.images[name], path, QFileInfo(path).lastModified(), last_images_buffer::slot_photo);
                // The limit is changed directly and no add follows, so both entries stay in the
                // list while lookups already miss.
                if (c.limit < 0 && buffer.entries().size() == 2) buffer.limit = 0;
            } else if (ops[i] == 't') {
                files.touch(name);
            } else {
                QDateTime when;
                const image_photo found = buffer.find(path, when, last_images_buffer::slot_photo);
                lookups += found.is_valid() ? 'h' : 'm';
                if (found.is_valid()) {
                    EXPECT_EQ(when, QFileInfo(path).lastModified());
                    EXPECT_EQ(found.width(), 40);
                }
            }
        }
        EXPECT_EQ(lookups, c.lookups);
        std::string held;
        // The letter is the fifth character from the end of a path such as ".../A.png".
        for (const auto& e : buffer.entries()) held += char('A' + (e.path.at(e.path.size() - 5).toLatin1() - 'A'));
        EXPECT_EQ(held, c.held);
    }
}

TEST(last_images_buffer_test, copies_are_independent_and_slots_are_separate) {
    buffer_files files;
    last_images_buffer buffer(1 << 20, plenty);
    const QString& a = files.paths['A'];
    const QDateTime t = QFileInfo(a).lastModified();
    buffer.add(files.images['A'], a, t, last_images_buffer::slot_photo);
    last_images_buffer::image_brush brush(40, 30, true);
    buffer.add(brush, brush, a, t, QFileInfo(a).size(), last_images_buffer::slot_brush);
    ASSERT_EQ(buffer.entries().size(), 2u);
    // The photo's 4800 bytes plus 1200 for the brush at one byte a pixel. The second plane adds
    // nothing to the total here.
    EXPECT_EQ(buffer.total(), photo + 40 * 30);

    QDateTime when;
    image_photo first = buffer.find(a, when, last_images_buffer::slot_photo);
    ASSERT_TRUE(first.is_valid());
    // Overwrites the returned copy. If it shared its pixels with the entry, the second lookup
    // would show this colour and not photo A.
    first.fill(kv::pixel_argb{1, 2, 3, 4});
    const image_photo second = buffer.find(a, when, last_images_buffer::slot_photo);
    const kv::image_unified<kv::image_crossbreed> shown(second);
    // Converted first, because QImage treats pictures of different formats as unequal.
    EXPECT_EQ(static_cast<const QImage&>(shown).convertToFormat(QImage::Format_ARGB32),
              kv_test::make_key_colour_photo(40, 30, 1).image);
    last_images_buffer::image_brush found_brush, found_extra;
    std::int64_t bytes = -1;
    EXPECT_TRUE(
        buffer.find_brush(a, when, bytes, last_images_buffer::slot_brush, QSize(40, 30), found_brush, found_extra));
    // The same path is held in the brush slot, but a photo lookup there must not take the brush
    // entry for a photo.
    EXPECT_FALSE(buffer.find(a, when, last_images_buffer::slot_brush).is_valid());
    EXPECT_TRUE(buffer.holds(a, last_images_buffer::slot_photo));
    // A file that is gone has no time that matches.
    QFile::remove(a);
    EXPECT_FALSE(buffer.holds(a, last_images_buffer::slot_photo));
    EXPECT_FALSE(buffer.find(a, when, last_images_buffer::slot_photo).is_valid());
    // An empty path is neither stored nor found.
    buffer.add(files.images['B'], QString(), t, last_images_buffer::slot_photo);
    // The refused add leaves the count at two. The two entries of the deleted file are still in
    // the list as well: a failed lookup does not remove them.
    EXPECT_EQ(buffer.entries().size(), 2u);
}

// A brush entry holds both planes, the second one as its value alone when it has one value, and counts only while
// its file keeps its time and size; only an entry of the asked size is taken, and a miss leaves the targets alone.
TEST(last_images_buffer_test, brush_entries_hold_both_planes_while_their_file_keeps_time_and_size) {
    buffer_files files;
    last_images_buffer buffer(1 << 20, plenty);
    using plane = last_images_buffer::image_brush;
    const QString& a = files.paths['A'];
    const QSize size(40, 30);
    plane brush(40, 30), ramp(40, 30), uniform(40, 30);
    for (int i = 0; i < 40 * 30; ++i) {
        // The cast keeps the low eight bits: pixel 37 gives 259, stored as 3. Neighbouring pixels
        // differ, so a shifted or mixed-up plane would show.
        reinterpret_cast<unsigned char*>(brush.bits())[i] = static_cast<unsigned char>(i * 7);
        reinterpret_cast<unsigned char*>(ramp.bits())[i] = static_cast<unsigned char>(i);
    }
    uniform.fill(9);
    const auto same = [](const plane& x, const plane& y) {
        // The sizes are compared first, so memcmp reads the same number of bytes from both planes.
        return x.size() == y.size() && std::memcmp(x.bits(), y.bits(), std::size_t(x.width()) * x.height()) == 0;
    };
    for (const bool two_values : {false, true}) {
        SCOPED_TRACE(two_values ? "second plane of many values" : "second plane of one value");
        const plane& extra = two_values ? ramp : uniform;
        const QFileInfo file(a);
        buffer.add(brush, extra, a, file.lastModified(), file.size(), last_images_buffer::slot_brush);
        // 1200 bytes when the second plane has one value, 2400 when it has many. The second round
        // stores under the same path and slot, so the total also shows that the old entry was
        // replaced: otherwise it would be 3600.
        EXPECT_EQ(buffer.total(), (two_values ? 2 : 1) * 40 * 30);
        plane found_brush, found_extra;
        QDateTime when;
        std::int64_t bytes = -1;
        // Width and height swapped give the same 1200 pixels, so a check of the byte count alone
        // would wrongly accept this entry.
        EXPECT_FALSE(
            buffer.find_brush(a, when, bytes, last_images_buffer::slot_brush, QSize(30, 40), found_brush, found_extra));
        EXPECT_FALSE(found_brush.is_valid());
        ASSERT_TRUE(buffer.find_brush(a, when, bytes, last_images_buffer::slot_brush, size, found_brush, found_extra));
        EXPECT_TRUE(same(found_brush, brush));
        EXPECT_TRUE(same(found_extra, extra));
        EXPECT_EQ(when, file.lastModified());
        EXPECT_EQ(bytes, file.size());
    }
    // One byte more under the same time: the entry no longer counts.
    const QDateTime time = QFileInfo(a).lastModified();
    {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x", 1);
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set back after the appended byte has been written and the file closed, since
        // a later write would change the time again.
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    // With the time proved equal, the miss below can come only from the size.
    ASSERT_EQ(QFileInfo(a).lastModified(), time);
    // A valid plane of another size, so that a miss that cleared or replaced its target would be
    // noticed.
    plane kept(1, 1);
    plane kept_extra;
    QDateTime when;
    std::int64_t bytes = -1;
    EXPECT_FALSE(buffer.find_brush(a, when, bytes, last_images_buffer::slot_brush, size, kept, kept_extra));
    EXPECT_EQ(kept.size(), QSize(1, 1));
    EXPECT_EQ(bytes, -1);
}

TEST(foreground_fit_test, photo_fitted_into_the_background) {
    struct row {
        int pw, ph, bw, bh;
        // Relative to the photo stretched to the background's full width, not to its own pixels:
        // 1000 × 1000 into 2000 × 1000 would be 2000 wide, and 0.5 brings it to 1000, leaving 500
        // on each side.
        float scale;
        int x, y;
    };
    // In the last row the full width makes the photo 901.5 high, and 301 / 901.5 is 0.3339. It is
    // then about 200.7 wide, and 300 less half of that is 199.7, cut to 199.
    const row table[] = {
        {1000, 1000, 2000, 1000, 0.5f, 500, 0},  // relatively taller: scaled to the height, centred across
        {1000, 1000, 1000, 2000, 1.0f, 0, 500},  // relatively wider: full width, centred down
        {1000, 1000, 1000, 1000, 1.0f, 0, 0},    // same shape
        {300, 200, 600, 600, 1.0f, 0, 100},      // 600 / 2 - 200 × 2 × 0.5
        {200, 300, 601, 301, 0.3339f, 199, 0},   // odd background: integer half 300
    };
    for (const row& r : table) {
        SCOPED_TRACE(testing::Message() << r.pw << "x" << r.ph << " into " << r.bw << "x" << r.bh);
        const foreground_fit f = fit_foreground(r.pw, r.ph, r.bw, r.bh);
        // The table's 0.3339 is rounded, hence the tolerance; the offsets are whole pixels and
        // must match exactly.
        EXPECT_NEAR(f.scale, r.scale, 1e-3);
        EXPECT_EQ(f.offset_x, r.x);
        EXPECT_EQ(f.offset_y, r.y);
    }
}

}  // namespace
