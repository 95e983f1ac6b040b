// Saves that put pixels and tags under a file's name together: the file written in one step, the tags written
// by the real exiftool into a stand-in and spliced in, the same file as the tool's own in-place write, and
// every failure of the tags reported with the file and the cause.
#include <csignal>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <kv/core/atomic_file.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/tag_splice.h>
#include <kv/image/io/tagged_save.h>
#include <kv/image/store/image_unified.h>
#include <kv/meta/exiftool.h>
#include <kv/png/fast_png.h>

#include "test_support.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;
using bytes = std::vector<std::uint8_t>;

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_bytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The fast kit's reader accepts the file whole (every checksum right).
bool decodes(const QString& path) {
    const QByteArray file = read_all(path);
    bytes pixels;
    std::uint32_t w = 0, h = 0, channels = 0;
    return kv::fast_png::decode_memory(file.constData(), std::size_t(file.size()), pixels, w, h, channels, 4) ==
           kv::fast_png::ok;
}

// The folder's entries, hidden ones included, in name order and separated by blanks.
std::string entries(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(' ')
        .toStdString();
}

// The warnings logged while it lives.
class warnings {
public:
    warnings() {
        const std::lock_guard<std::mutex> guard(lock());
        lines().clear();
        previous_ = qInstallMessageHandler(&warnings::keep);
    }
    ~warnings() { qInstallMessageHandler(previous_); }
    QString all() const {
        const std::lock_guard<std::mutex> guard(lock());
        return lines().join('\n');
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtWarningMsg) return;
        const std::lock_guard<std::mutex> guard(lock());
        lines() << text;
    }
    QtMessageHandler previous_;
};

// A store with distinct bytes per channel and a varying alpha, carrying the sample photo's tags.
fi_image sample(int w, int h) {
    fi_image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.get(x, y) = {std::uint8_t(x * 9 + y), std::uint8_t(y * 13), std::uint8_t(200 - x),
                             std::uint8_t(255 - x * y)};
    img.tags = kv::exiftool::read_tags(kv_test::data_path("exiftool_rich_metadata.jpg"), false, false);
    img.tags["Orientation"] = "Rotate 90 CW";
    return img;
}

// The tags `save` asks for, as it builds them.
kv::exif_tag_map tags_to_write(const fi_image& img) {
    kv::exif_tag_map written = kv::exiftool::filter_tags_for_copy(img.tags, false);
    written.erase("Orientation");
    written["Orientation#"] = "1";
    written["ExifImageWidth"] = QString::number(img.width());
    written["ExifImageHeight"] = QString::number(img.height());
    return written;
}

std::int64_t modified_ns(const QString& path) {
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0) return -1;
    return std::int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
}

class save_atomic : public testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

// ---- the file taking its name in one step ----

TEST_F(save_atomic, a_file_replaces_the_earlier_one_with_its_permissions_and_through_a_link) {
    const QString path = dir.filePath("photo.png");
    ASSERT_TRUE(write_bytes(path, "earlier"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const char first[] = "new ", second[] = "contents";
    QString error;
    ASSERT_TRUE(kv::write_file_atomically(path, {{first, 4}, {second, 8}}, &error)) << error.toStdString();
    EXPECT_EQ(read_all(path), "new contents");
    struct stat s {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0640u);

    // A link keeps pointing at the file, which gets the contents.
    const QString link = dir.filePath("link.png");
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(kv::write_file_atomically(link, {{"via link", 8}}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(path), "via link");

    // A new file: the name appears with everything in it; a missing folder fails and leaves nothing.
    ASSERT_TRUE(kv::write_file_atomically(dir.filePath("fresh.png"), {{"fresh", 5}}));
    EXPECT_EQ(read_all(dir.filePath("fresh.png")), "fresh");
    EXPECT_FALSE(kv::write_file_atomically(dir.filePath("missing/x.png"), {{"x", 1}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(entries(dir.path()), "fresh.png link.png photo.png");

    // Abandoned without commit: nothing named, the earlier file as it was.
    {
        kv::atomic_file file(path);
        ASSERT_TRUE(file.open(100));
        ASSERT_TRUE(file.write({{"never", 5}}));
    }
    EXPECT_EQ(read_all(path), "via link");
    EXPECT_EQ(entries(dir.path()), "fresh.png link.png photo.png");
}

// A writer thread's gate holds its file back, complete but without a name, until another thread decides: "yes"
// names it, "no" abandons it and keeps the earlier file. Other threads are not held, and an inner gate decides
// while it lives.
// Hidden files that killed writers left (their lock free), under their hidden name or the one before it, go at the
// first write into the folder; a live writer's (locked), and anything else that only looks alike, stay.
TEST_F(save_atomic, hidden_files_of_killed_writers_go_at_the_first_write_into_the_folder) {
    for (const char* name :
         {".orvessa-Ab3xY9", ".orvessa-000000", ".orvessa-live01", ".orvessa-Pq7rS2.new", ".orvessa-abc",
          ".orvessa-abc.new", ".orvessa-abcdefg", ".orvessa-abcdef.jpg", ".orvessa-abcdef.new.new", "orvessa-abcdef"})
        ASSERT_TRUE(write_bytes(dir.filePath(name), "left over"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(".orvessa-folder"));
    ASSERT_TRUE(QFile::link(dir.filePath("orvessa-abcdef"), dir.filePath(".orvessa-link00")));
    const int live = ::open(QFile::encodeName(dir.filePath(".orvessa-live01")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    const bool written = kv::write_file_atomically(dir.filePath("photo.png"), {{"new", 3}});
    qInstallMessageHandler(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(entries(dir.path()),
              ".orvessa-abc .orvessa-abc.new .orvessa-abcdef.jpg .orvessa-abcdef.new.new .orvessa-abcdefg "
              ".orvessa-folder .orvessa-link00 .orvessa-live01 orvessa-abcdef photo.png");
    // Each named as what the cleaning knows of it.
    for (const char* name : {".orvessa-Ab3xY9", ".orvessa-000000", ".orvessa-Pq7rS2.new"})
        EXPECT_EQ(
            lines.filter(QString("Removed '%1', an unlocked hidden file of this program.").arg(dir.filePath(name)))
                .size(),
            1)
            << lines.join('\n').toStdString();
    EXPECT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(read_all(dir.filePath("photo.png")), "new");

    // Once its writer is gone, the next cleaning takes it.
    ::close(live);
    EXPECT_EQ(kv::remove_left_over_spare_files(dir.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(".orvessa-live01")));
}

// On a file system without unnamed files the new file has a hidden name for the whole save. Another process that
// cleans the folder right after the file was made, once it is locked, or once it took its hidden name, or that holds
// the new file's lock, never costs the save: the save lands, and nothing else stays in the folder. What the cleaning
// removes it names as what it knows.
TEST_F(save_atomic, another_process_cleaning_the_folder_during_a_save_without_unnamed_files_never_costs_the_save) {
    struct moment_case {
        const char* moment;
        int cleanings;
        int removed;  // the new file's first name, made but not yet locked, may go: the save takes another
    };
    const moment_case cases[] = {{"created", 1, 1}, {"locked", 1, 0}, {"named", 1, 0}, {"held", 0, 0}};
    for (const moment_case& c : cases) {
        SCOPED_TRACE(c.moment);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(write_bytes(folder.filePath("photo.png"), "earlier"));
        QProcess helper;
        helper.start(KV_SPARE_RACE_HELPER, {"save", folder.path(), c.moment});
        ASSERT_TRUE(helper.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        EXPECT_EQ(helper.exitCode(), 0) << out.toStdString() << err.toStdString();
        EXPECT_TRUE(out.startsWith("saved\n")) << out.toStdString() << err.toStdString();
        EXPECT_TRUE(out.contains(QString("cleanings %1 removed %2").arg(c.cleanings).arg(c.removed)))
            << out.toStdString();
        EXPECT_EQ(read_all(folder.filePath("photo.png")), "new contents");
        EXPECT_EQ(entries(folder.path()), "photo.png");
        EXPECT_EQ(err.count("an unlocked hidden file of this program."), c.removed) << err.toStdString();
        EXPECT_FALSE(err.contains("killed")) << err.toStdString();
    }
}

TEST_F(save_atomic, a_gate_names_the_file_only_when_another_thread_allows_it) {
    for (const bool go : {true, false}) {
        SCOPED_TRACE(go ? "allowed" : "refused");
        const QString path = dir.filePath(go ? "allowed.png" : "refused.png");
        ASSERT_TRUE(write_bytes(path, "earlier"));
        std::promise<void> asked;
        std::promise<bool> decision;
        std::shared_future<bool> decided = decision.get_future().share();
        bool written = false;
        QString error;
        std::thread writer([&] {
            const kv::naming_gate gate([&] {
                asked.set_value();
                return decided.get();
            });
            written = kv::write_file_atomically(path, {{"new contents", 12}}, &error);
        });
        asked.get_future().wait();
        // Held: the earlier file under the name, nothing else in the folder; this thread's own writes go on.
        EXPECT_EQ(read_all(path), "earlier");
        ASSERT_TRUE(kv::write_file_atomically(dir.filePath("beside.png"), {{"beside", 6}}));
        decision.set_value(go);
        writer.join();
        EXPECT_EQ(written, go);
        EXPECT_EQ(read_all(path), go ? "new contents" : "earlier");
        if (!go) {
            EXPECT_TRUE(error.contains(QStringLiteral("called off"))) << error.toStdString();
        }
        // The atomic file tells its caller that the gate called it off.
        {
            const kv::naming_gate gate([go] { return go; });
            kv::atomic_file file(dir.filePath("told.png"));
            ASSERT_TRUE(file.open());
            EXPECT_EQ(file.commit(), go);
            EXPECT_EQ(file.called_off(), !go);
        }
    }
    EXPECT_EQ(entries(dir.path()), "allowed.png beside.png refused.png told.png");

    // Nested gates: the inner one decides while it lives, then the outer one again.
    const kv::naming_gate outer([] { return false; });
    {
        const kv::naming_gate inner([] { return true; });
        EXPECT_TRUE(kv::write_file_atomically(dir.filePath("inner.png"), {{"inner", 5}}));
    }
    EXPECT_FALSE(kv::write_file_atomically(dir.filePath("outer.png"), {{"outer", 5}}));
    EXPECT_EQ(entries(dir.path()), "allowed.png beside.png inner.png refused.png told.png");
}

// ---- stand-ins and splices ----

bytes joined(const std::vector<kv::byte_span>& pieces) {
    bytes out;
    for (const kv::byte_span& p : pieces)
        out.insert(out.end(), static_cast<const std::uint8_t*>(p.data),
                   static_cast<const std::uint8_t*>(p.data) + p.size);
    return out;
}

bytes png_of(const fi_image& img, std::uint32_t flags) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const kv::pixel_argb p = img.get(x, y);
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
    bytes out;
    kv::fast_png::encode_to_memory(rgba.data(), std::uint32_t(img.width()), std::uint32_t(img.height()), 4, out, flags,
                                   3);
    return out;
}

TEST(tag_splice, stand_ins_leave_out_the_image_data_and_splices_refuse_changed_frames) {
    const fi_image img = sample(40, 30);
    const bytes png = png_of(img, 0);
    const kv::tag_splice::parts parts = kv::tag_splice::split(png.data(), png.size());
    ASSERT_EQ(parts.kind, kv::tag_splice::layout::png);
    const bytes stand_in = kv::tag_splice::stand_in(parts);
    ASSERT_LT(stand_in.size(), 120u);
    // The stand-in spliced unchanged gives the file back, byte for byte.
    std::vector<kv::byte_span> pieces;
    ASSERT_TRUE(kv::tag_splice::splice(parts, stand_in.data(), stand_in.size(), pieces));
    EXPECT_EQ(joined(pieces), png);

    // Changed header, image data in the stand-in, bytes after the end: refused.
    bytes other_header = stand_in;
    other_header[19] ^= 1;  // width
    bytes trailing = stand_in;
    trailing.push_back(0);
    const bytes& whole = png;
    for (const bytes* wrong : std::initializer_list<const bytes*>{&other_header, &trailing, &whole})
        EXPECT_FALSE(kv::tag_splice::splice(parts, wrong->data(), wrong->size(), pieces));

    // JPEG: cut after the scan header; a changed quantisation table is refused.
    QTemporaryDir dir;
    const QString jpg = dir.filePath("a.jpg");
    ASSERT_TRUE(img.save(jpg, 90, 1, QString()));
    const QByteArray file = read_all(jpg);
    const auto* j = reinterpret_cast<const std::uint8_t*>(file.constData());
    const kv::tag_splice::parts jpeg = kv::tag_splice::split(j, std::size_t(file.size()));
    ASSERT_EQ(jpeg.kind, kv::tag_splice::layout::jpeg);
    const bytes cut = kv::tag_splice::stand_in(jpeg);
    ASSERT_LT(cut.size(), 1000u);
    EXPECT_EQ(cut[cut.size() - 2], 0xFF);
    EXPECT_EQ(cut.back(), 0xD9);
    ASSERT_TRUE(kv::tag_splice::splice(jpeg, cut.data(), cut.size(), pieces));
    EXPECT_EQ(joined(pieces), bytes(j, j + file.size()));
    bytes changed = cut;
    for (std::size_t i = 2; i + 1 < changed.size(); ++i)
        if (changed[i] == 0xFF && changed[i + 1] == 0xDB) {
            changed[i + 6] ^= 1;
            break;
        }
    EXPECT_FALSE(kv::tag_splice::splice(jpeg, changed.data(), changed.size(), pieces));

    // Neither: no stand-in.
    const char bmp[] = "BM not a png";
    const kv::tag_splice::parts other = kv::tag_splice::split(reinterpret_cast<const std::uint8_t*>(bmp), sizeof bmp);
    EXPECT_EQ(other.kind, kv::tag_splice::layout::other);
    EXPECT_TRUE(kv::tag_splice::stand_in(other).empty());
}

// ---- saves with tags ----

TEST_F(save_atomic, each_format_is_the_file_the_tool_writes_in_place_and_the_folder_holds_only_it) {
    const fi_image img = sample(37, 23);
    ASSERT_FALSE(img.tags.empty());
    struct format_case {
        const char* name;
        int quality;
        int type;
    };
    // Fast kit fast and slower mode, FreeImage's PNG, JPEG and TIFF (whole-file path).
    const format_case cases[] = {
        {"fast.png", 50, 2}, {"slower.png", 0, 2}, {"plain.png", 60, 1}, {"a.jpg", 90, 1}, {"a.tif", -1, 1}};
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out, reference;
        const QString path = out.filePath(c.name), in_place = reference.filePath(c.name);
        warnings log;
        ASSERT_EQ(img.save_with_status(path, c.quality, c.type, true, true, false), kv::save_status::written)
            << log.all().toStdString();
        // The way it used to be: pixels first, then the tool rewrites the named file.
        ASSERT_TRUE(img.save(in_place, c.quality, c.type, true, true, true));
        ASSERT_TRUE(kv::exiftool::write_tags(in_place, tags_to_write(img)));
        EXPECT_EQ(read_all(path), read_all(in_place));
        EXPECT_EQ(modified_ns(path), modified_ns(in_place));  // the photo's FileModifyDate
        EXPECT_EQ(entries(out.path()), c.name);
        const kv::exif_tag_map back = kv::exiftool::read_tags(path, false, false);
        EXPECT_EQ(back.count("ExifImageWidth") ? back.at("ExifImageWidth") : QString(), "37");
        EXPECT_EQ(back.count("Orientation") ? back.at("Orientation") : QString(), "Horizontal (normal)");
        EXPECT_TRUE(log.all().isEmpty()) << log.all().toStdString();
    }
}

TEST_F(save_atomic, tags_that_cannot_be_written_are_reported_with_the_file_and_the_cause) {
    fi_image img = sample(9, 4);
    {
        // The tool cannot write BMP: the pixels land, the caller and the log learn why the tags did not.
        warnings log;
        const QString path = dir.filePath("out.bmp");
        EXPECT_EQ(img.save_with_status(path, 0, 1, true, true, false), kv::save_status::tags_failed);
        EXPECT_EQ(QImage(path).size(), QSize(9, 4));
        EXPECT_TRUE(log.all().contains("out.bmp")) << log.all().toStdString();
        EXPECT_TRUE(log.all().contains("written without its tags")) << log.all().toStdString();
        EXPECT_TRUE(log.all().contains("BMP")) << log.all().toStdString();  // the tool's own message
    }
    {
        // A name the tool must not be sent: the others are written, the save says the tags failed and which.
        img.tags["Bad Name"] = "x";
        warnings log;
        const QString path = dir.filePath("named.png");
        EXPECT_EQ(img.save_with_status(path, 50, 2, true, true, false), kv::save_status::tags_failed);
        EXPECT_TRUE(log.all().contains("named.png")) << log.all().toStdString();
        EXPECT_TRUE(log.all().contains("without some of its tags")) << log.all().toStdString();
        EXPECT_TRUE(log.all().contains("'Bad Name'")) << log.all().toStdString();
        EXPECT_EQ(kv::exiftool::read_tags(path, false, false).at("ExifImageWidth"), "9");
    }
    EXPECT_EQ(entries(dir.path()), "named.png out.bmp");
}

TEST_F(save_atomic, the_longest_file_name_gets_its_tags_and_is_replaced_in_one_step) {
    const fi_image img = sample(16, 8);
    // 255 bytes: the longest name the file system takes, where the tool's own "<name>_exiftool_tmp" could
    // never be made.
    const QString name = QString(251, QLatin1Char('n')) + ".png";
    const QString path = dir.filePath(name);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        warnings log;
        ASSERT_EQ(img.save_with_status(path, 50, 2, true, true, false), kv::save_status::written)
            << log.all().toStdString();
        const kv::exif_tag_map back = kv::exiftool::read_tags(path, false, false);
        EXPECT_EQ(back.count("ExifImageHeight") ? back.at("ExifImageHeight") : QString(), "8");
        EXPECT_EQ(entries(dir.path()), name.toStdString());
    }
}

// ---- nearly full disks (a small tmpfs; needs the right to mount) ----

using kv_test::small_disk;

TEST_F(save_atomic, a_full_disk_keeps_the_earlier_file_and_a_full_temporary_folder_reports_the_tags) {
    const QString photos = dir.filePath("photos"), temporary = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(temporary));
    small_disk photo_disk(photos, "1m");
    if (!photo_disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    // Noise, so that the TIFF stays about 240 kB however it is compressed.
    fi_image img = sample(300, 200);
    std::mt19937 noise(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.get(x, y) = kv::pixel_argb::from_value(noise() | 0xFF000000u);

    // The photo's disk has no room for the new file: nothing is written, the earlier file stays whole, no
    // temporary is left and its space is given back.
    const QString path = photos + "/photo.tif";
    ASSERT_TRUE(write_bytes(path, "earlier"));
    ASSERT_TRUE(photo_disk.fill(64 * 1024));
    {
        warnings log;
        EXPECT_EQ(img.save_with_status(path, -1, 1, true, true, false), kv::save_status::not_written);
        EXPECT_TRUE(log.all().contains("photo.tif")) << log.all().toStdString();
    }
    EXPECT_EQ(read_all(path), "earlier");
    // The fast kit's PNG, written while it is encoded, runs out of room part way: the same.
    const QString png = photos + "/photo.png";
    ASSERT_TRUE(write_bytes(png, "earlier"));
    {
        warnings log;
        EXPECT_EQ(img.save_with_status(png, 50, 2, true, true, false), kv::save_status::not_written);
        EXPECT_TRUE(log.all().contains("photo.png")) << log.all().toStdString();
    }
    EXPECT_EQ(read_all(png), "earlier");
    EXPECT_EQ(entries(photos), "filler1 photo.png photo.tif");
    QFile::remove(photos + "/filler1");

    // The temporary folder is full: the tool cannot write its copy. The pixels land, the tags are reported.
    small_disk temporary_disk(temporary, "1m");
    ASSERT_TRUE(temporary_disk.mounted());
    ASSERT_TRUE(temporary_disk.fill(16 * 1024));
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    for (const char* name : {"tagged.tif", "tagged.png"}) {
        SCOPED_TRACE(name);
        warnings log;
        EXPECT_EQ(
            img.save_with_status(photos + "/" + name, 50, QString(name).endsWith("png") ? 2 : 1, true, true, false),
            QString(name).endsWith("png") ? kv::save_status::written : kv::save_status::tags_failed)
            << log.all().toStdString();
        if (QString(name).endsWith("tif")) {
            EXPECT_TRUE(log.all().contains(name)) << log.all().toStdString();
            EXPECT_TRUE(log.all().contains("No space left")) << log.all().toStdString();
            kv::image_freeimage back;
            back.load(photos + "/" + name, kv::exif_tag_map());
            EXPECT_EQ(back.width(), 300);
        }
    }
    // One page left: the stand-in fits, the tool's own temporary does not, and its message is the cause.
    ASSERT_TRUE(temporary_disk.fill(4096));
    {
        warnings log;
        EXPECT_EQ(img.save_with_status(photos + "/last.png", 50, 2, true, true, false), kv::save_status::tags_failed);
        EXPECT_TRUE(log.all().contains("last.png")) << log.all().toStdString();
        EXPECT_TRUE(log.all().contains("exiftool: ")) << log.all().toStdString();
        EXPECT_TRUE(decodes(photos + "/last.png"));
    }
    if (old_tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", old_tmpdir);
}

}  // namespace

namespace {

// Run as a child by the test below: a run that made its private folder and was killed before it could remove it.
TEST(tag_folders, DISABLED_a_run_killed_after_its_first_tagged_save) {
    kv::prepare_tag_writes();
    std::raise(SIGKILL);
}

// A folder holding an owner lock that nobody holds, as a killed run leaves it.
void plant_folder(const QString& path, bool with_lock, bool with_subfolder = false) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(write_bytes(path + "/tags-1.png", "copy"));
    if (with_lock) {
        ASSERT_TRUE(write_bytes(path + "/owner.lock", QByteArray()));
    }
    if (with_subfolder) {
        ASSERT_TRUE(QDir().mkpath(path + "/inner"));
    }
}

TEST(tag_folders, folders_of_killed_runs_go_at_start_and_nothing_else) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", base);
    constexpr int killed_runs = 3;
    for (int i = 0; i < killed_runs; ++i) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=tag_folders.DISABLED_*"});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
    const QStringList left = QDir(base).entryList({"orvessa-tags-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), killed_runs) << left.join(' ').toStdString();

    // This run's own folder, made by a tagged save into the same temporary folder.
    const QByteArray previous_tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(base));
    {
        const fi_image img = sample(8, 8);
        ASSERT_EQ(img.save_with_status(base + "/out.png", 50, 2, true, true, false), kv::save_status::written);
    }
    qputenv("TMPDIR", previous_tmp);
    QStringList live = QDir(base).entryList({"orvessa-tags-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& l : left) live.removeAll(l);
    ASSERT_EQ(live.size(), 1);

    // What must stay: no lock (owner unknown), a name not of the pattern, a folder inside, a link to a stale
    // folder (and that folder), a plain file of the pattern's name, another program's folder.
    plant_folder(base + "/orvessa-tags-nolock", false);
    plant_folder(base + "/orvessa-tags-abc", true);
    plant_folder(base + "/orvessa-tags-abcdefg", true);
    plant_folder(base + "/orvessa-tags-inner1", true, true);
    plant_folder(base + "/elsewhere", true);
    ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/orvessa-tags-link01"));
    ASSERT_TRUE(write_bytes(base + "/orvessa-tags-file01", "x"));
    plant_folder(base + "/other-tags-AAAAAA", true);

    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    const int removed = kv::remove_stale_tag_folders(base);
    qInstallMessageHandler(previous);
    EXPECT_EQ(removed, killed_runs);
    for (const QString& l : left) {
        EXPECT_FALSE(QFileInfo::exists(base + '/' + l)) << l.toStdString();
        EXPECT_EQ(lines.filter("Removed '" + base + '/' + l + "'").size(), 1) << lines.join('\n').toStdString();
    }
    QStringList kept = {"elsewhere",           "orvessa-tags-abc",    "orvessa-tags-abcdefg",
                        "orvessa-tags-file01", "orvessa-tags-inner1", "orvessa-tags-link01",
                        "orvessa-tags-nolock", "other-tags-AAAAAA",   "out.png",
                        live.first()};
    QStringList now = QDir(base).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    now.removeAll("runtime-root");  // made by Qt for its runtime folder, as TMPDIR pointed here
    kept.sort();
    now.sort();
    EXPECT_EQ(now, kept);
    EXPECT_EQ(entries(base + "/elsewhere"), "owner.lock tags-1.png");
    EXPECT_EQ(entries(base + "/orvessa-tags-inner1"), "inner owner.lock tags-1.png");
    // A second start finds nothing more to do.
    EXPECT_EQ(kv::remove_stale_tag_folders(base), 0);
}

}  // namespace
