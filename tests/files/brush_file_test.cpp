#include "files/brush_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <kv/core/hex.h>
#include <kv/meta/exiftool.h>

#include "brush_test_support.h"
#include "test_support.h"
#include <zlib.h>

using brush_file::plane;

namespace {

using brush_test::bytes;
using brush_test::file_state;
using brush_test::ramp;
using brush_test::same_pixels;
using brush_test::state_of;

// The request a window makes when it saves what it loaded, untouched.
brush_file::save_request untouched(const QString& path, const plane& brush, const plane& extra,
                                   const brush_packet::brush_settings& settings, const brush_file::load_result& r) {
    brush_file::save_request q;
    q.path = path;
    q.brush = &brush;
    q.extra = &extra;
    q.description = brush_packet::brush_description(settings);
    q.loaded_path = path;
    q.loaded_description = r.description;
    q.loaded_damaged = r.damaged();
    return q;
}

class brush_file_test : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

}  // namespace

TEST(brush_file_names, the_thumbnail_key_comes_from_the_file_name) {
    EXPECT_EQ(brush_file::thumbnail_key(QStringLiteral("/x/a.b.tif")), QStringLiteral("/x/a.b"));
}

TEST(brush_file_plan, what_is_written_when) {
    const plane brush = brush_file::neutral_plane(QSize(4, 4));
    const struct {
        const char* name;
        bool exists, brush_changed, settings_changed, suppress, same_text, damaged, markings;
        bool image, description;
    } cases[] = {
        {"unchanged", true, false, false, false, true, false, true, false, false},
        {"packet differs", true, false, false, false, false, false, true, false, true},
        {"markings edited", true, true, false, false, true, false, true, true, false},
        {"no file yet", false, false, false, false, true, false, true, true, false},
        {"suppressed", false, true, true, true, false, false, true, false, false},
        {"damaged, untouched", true, false, false, false, false, true, true, false, false},
        {"damaged, settings edited", true, false, true, false, false, true, true, true, false},
        {"no markings, packet differs", true, true, false, false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        brush_file::save_request q;
        q.path = QStringLiteral("/x/a.brush");
        q.brush = c.markings ? &brush : nullptr;
        q.description = "0142656E64";
        q.loaded_path = q.path;
        q.loaded_description = c.same_text ? q.description : "01420C03000000656E64";
        q.brush_changed = c.brush_changed;
        q.settings_changed = c.settings_changed;
        q.suppress = c.suppress;
        q.loaded_damaged = c.damaged;
        const brush_file::save_plan plan = brush_file::plan_save(q, c.exists);
        EXPECT_EQ(plan.write_image, c.image) << c.name;
        EXPECT_EQ(plan.write_description, c.description) << c.name;
    }
}

// One- and two-plane markings with every packet value come back identical through real files and the real tool;
// the file's layout is red = brush, green = second plane, blue 0.
TEST_F(brush_file_test, round_trip_one_and_two_planes) {
    const QSize size(203, 61);
    for (bool two_planes : {false, true}) {
        const QString file = path(two_planes ? "two.brush" : "one.brush");
        const plane brush = ramp(size.width(), size.height(), 3);
        const plane extra = two_planes ? ramp(size.width(), size.height(), 7) : brush_file::neutral_plane(size);
        const brush_packet::brush_settings written = brush_test::every_value();

        brush_file::save_request q;
        q.path = file;
        q.brush = &brush;
        q.extra = &extra;
        q.description = brush_packet::brush_description(written);
        const brush_file::save_result saved = brush_file::save(q);
        ASSERT_TRUE(saved.image_written) << saved.messages.join("\n").toStdString();
        EXPECT_TRUE(saved.description_written);
        EXPECT_TRUE(saved.messages.isEmpty());

        const QImage on_disk(file);
        ASSERT_EQ(on_disk.size(), size);
        const QRgb px = on_disk.pixel(5, 3);
        EXPECT_EQ(qRed(px), bytes(brush)[3 * size.width() + 5]);
        EXPECT_EQ(qGreen(px), two_planes ? bytes(extra)[3 * size.width() + 5] : qRed(px));
        EXPECT_EQ(qBlue(px), two_planes ? 0 : qRed(px));

        plane brush_back, extra_back;
        brush_packet::brush_settings read;
        const brush_file::load_result r = brush_file::load(file, size, brush_back, extra_back, read);
        EXPECT_TRUE(r.exists && r.image_read && r.tags_read);
        EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join("\n").toStdString();
        EXPECT_TRUE(same_pixels(brush_back, brush));
        if (two_planes) {
            EXPECT_TRUE(same_pixels(extra_back, extra));
        }
        EXPECT_FALSE(brush_file::has_two_values(extra_back) && !two_planes);

        // Read again over planes of that size holding other markings (the photo before): the same planes come back,
        // in the memory the planes already had.
        plane brush_over = ramp(size.width(), size.height(), 11), extra_over = ramp(size.width(), size.height(), 13);
        const void* brush_memory = brush_over.bits();
        const void* extra_memory = extra_over.bits();
        brush_packet::brush_settings read_over;
        EXPECT_TRUE(brush_file::load(file, size, brush_over, extra_over, read_over).image_read);
        EXPECT_TRUE(same_pixels(brush_over, brush_back));
        EXPECT_TRUE(same_pixels(extra_over, extra_back));
        EXPECT_EQ(brush_over.bits(), brush_memory);
        EXPECT_EQ(extra_over.bits(), extra_memory);
        brush_test::expect_same_values(read, written);
        EXPECT_FALSE(read.preview.isNull());

        // Saved back untouched: neither the image nor the tag is written.
        const file_state before = state_of(file);
        const brush_file::save_result again = brush_file::save(untouched(file, brush_back, extra_back, read, r));
        EXPECT_FALSE(again.image_written || again.description_written);
        EXPECT_TRUE(state_of(file) == before);
    }
}

// A changed packet rewrites only the Description; the markings stay as they are.
TEST_F(brush_file_test, changed_settings_rewrite_only_the_description) {
    const QString file = path("photo.brush");
    const plane brush = ramp(64, 32, 5);
    brush_packet::brush_settings settings = brush_test::every_value();
    brush_file::save_request q;
    q.path = file;
    q.brush = &brush;
    q.description = brush_packet::brush_description(settings);
    ASSERT_TRUE(brush_file::save(q).image_written);

    plane b, e;
    brush_packet::brush_settings read;
    const brush_file::load_result r = brush_file::load(file, QSize(64, 32), b, e, read);
    read.recover_colors = 99;
    brush_file::save_request changed = untouched(file, b, e, read, r);
    changed.settings_changed = true;
    const brush_file::save_result s = brush_file::save(changed);
    EXPECT_FALSE(s.image_written);
    EXPECT_TRUE(s.description_written) << s.messages.join("\n").toStdString();

    plane b2, e2;
    brush_packet::brush_settings read2;
    brush_file::load(file, QSize(64, 32), b2, e2, read2);
    EXPECT_EQ(read2.recover_colors, 99);
    EXPECT_TRUE(same_pixels(b2, brush));
}

// Damaged or crafted brush files load what they can, name the file and the cause, and stay as they are on disk,
// also through a save of the untouched result.
TEST_F(brush_file_test, hostile_files) {
    const QSize size(40, 30);
    const plane brush = ramp(size.width(), size.height(), 2);
    const std::string good = brush_packet::brush_description(brush_test::every_value());
    auto tagged_png = [&](const QString& name, QSize image_size, const QString& description) {
        const QString file = path(name);
        QImage image(image_size, QImage::Format_Grayscale8);
        image.fill(90);
        image.save(file, "PNG");
        if (!description.isNull()) {
            EXPECT_TRUE(kv::exiftool::write_tags(file, {{QStringLiteral("Description"), description}}))
                << name.toStdString();
        }
        return file;
    };
    auto with_strings = [&](std::vector<std::string> strings) {
        kv::packet p = brush_packet::make_packet(brush_test::every_value());
        p.strings = std::move(strings);
        return QString::fromStdString(kv::to_hex(p.serialize(false)));
    };

    // A sound file to truncate.
    brush_file::save_request q;
    q.path = path("truncated.brush");
    q.brush = &brush;
    q.description = good;
    ASSERT_TRUE(brush_file::save(q).image_written);
    {
        QFile f(q.path);
        f.open(QIODevice::ReadWrite);
        f.resize(f.size() * 2 / 3);
    }
    QFile zero(path("zero.brush"));
    zero.open(QIODevice::WriteOnly);
    zero.close();

    const QString nan_poly = with_strings({"", "", "",
                                           brush_packet::polygons_to_json(std::vector<brush_packet::polygon>{
                                               {true, {{std::nan(""), 0.5}, {0.5, 0.5}}}, {false, {{1e30, 0.0}}}}),
                                           "end"});
    std::string deep_polygons = R"({"white":true,"points":[[0.5,0.5],[0.6,0.6],[0.5,0.6]]})";
    for (int i = 0; i < 70; ++i) deep_polygons = "[" + deep_polygons + "]";
    deep_polygons = with_strings({"", "", "", deep_polygons, "end"}).toStdString();
    const struct {
        const char* name;
        QString file;
        bool image_read;
        const char* cause;
    } cases[] = {
        {"truncated PNG", q.path, false, "neutral markings used"},
        {"zero bytes", zero.fileName(), false, "not a PNG"},
        {"wrong size", tagged_png("wrong_size.brush", QSize(41, 30), QString::fromStdString(good)), false, "41 x 30"},
        {"odd-length Description", tagged_png("odd.brush", size, QString::fromStdString("0142A" + good.substr(4))),
         true, "no packet end"},
        {"non-hex text", tagged_png("nonhex.brush", size, QStringLiteral("0142XY0C03000000656E64")), true,
         "not hexadecimal"},
        {"huge counts", tagged_png("huge.brush", size, QStringLiteral("014215FF0CFFFFFFFF656E64")), true, "damaged"},
        {"missing end", tagged_png("noend.brush", size, QString::fromStdString(good.substr(0, good.size() - 6))), true,
         "no packet end"},
        {"NaN and 1e30 polygon points", tagged_png("nan.brush", size, nan_poly), true, "polygon"},
        // Read as -1 and 308 once, a point inside the photo; -1e308 is no usable coordinate.
        {"exponent polygon points",
         tagged_png("exponent.brush", size,
                    with_strings({"", "", "", R"([{"white":true,"points":[[-1e308,0.5],[0.5,0.5]]}])", "end"})),
         true, "polygon"},
        {"polygon list nested past the limit",
         tagged_png("deep_polygons.brush", size, QString::fromStdString(deep_polygons)), true,
         "polygon list nested deeper than"},
        {"oversized preview",
         tagged_png("big_preview.brush", size, with_strings({"", "", brush_test::preview_png(300, 200), "[]", "end"})),
         true, "larger than"},
    };
    for (const auto& c : cases) {
        const file_state before = state_of(c.file);
        plane b, e;
        brush_packet::brush_settings s;
        const brush_file::load_result r = brush_file::load(c.file, size, b, e, s);
        EXPECT_TRUE(r.exists) << c.name;
        EXPECT_EQ(r.image_read, c.image_read) << c.name;
        EXPECT_EQ(b.size(), size) << c.name << ": the photo stays usable";
        if (c.cause) {
            ASSERT_FALSE(r.messages.isEmpty()) << c.name;
            EXPECT_TRUE(r.messages.join("\n").contains(c.file)) << c.name;
            EXPECT_TRUE(r.messages.join("\n").contains(QString::fromLatin1(c.cause)))
                << c.name << ": " << r.messages.join("\n").toStdString();
        }
        for (const auto& poly : s.polygons)
            for (const QPointF& pt : poly.points)
                EXPECT_TRUE(std::isfinite(pt.x()) && std::fabs(pt.x()) <= 1000) << c.name;
        EXPECT_LE(s.preview.width(), brush_packet::max_preview_width) << c.name;

        const brush_file::save_result again = brush_file::save(untouched(c.file, b, e, s, r));
        EXPECT_TRUE(state_of(c.file) == before) << c.name << ": the file must stay as it was";
        (void)again;
    }
}

// A name with a line break never reaches the metadata tool: the markings are written and read without tags.
TEST_F(brush_file_test, names_with_line_breaks_skip_the_tool) {
    const QString file = path("bad\nname.brush");
    const plane brush = ramp(20, 10, 9);
    brush_file::save_request q;
    q.path = file;
    q.brush = &brush;
    q.description = brush_packet::brush_description(brush_test::every_value());
    const brush_file::save_result s = brush_file::save(q);
    EXPECT_TRUE(s.image_written);
    EXPECT_FALSE(s.description_written);
    ASSERT_FALSE(s.messages.isEmpty());
    EXPECT_TRUE(s.messages.first().contains(QStringLiteral("line break")));
    // The warnings name the file in its printable form: the line feed cannot split a log line.
    for (const QString& m : s.messages) {
        EXPECT_FALSE(m.contains(QLatin1Char('\n')) || m.contains(QLatin1Char('\r'))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("bad\\nname.brush"))) << m.toStdString();
    }

    plane b, e;
    brush_packet::brush_settings read;
    const brush_file::load_result r = brush_file::load(file, QSize(20, 10), b, e, read);
    EXPECT_TRUE(r.image_read);
    EXPECT_FALSE(r.tags_read);
    EXPECT_TRUE(same_pixels(b, brush));
}

// Where a photo's markings come from: one row per branch.
TEST_F(brush_file_test, markings_source_branches) {
    const QString own = path("own.brush"), remote = path("remote.brush"), fallback = path("fallback.brush");
    const plane small = ramp(30, 20, 3);
    for (const QString& file : {remote, fallback}) {
        brush_file::save_request q;
        q.path = file;
        q.brush = &small;
        q.description = brush_packet::brush_description(brush_test::every_value());
        ASSERT_TRUE(brush_file::save(q).image_written);
    }
    const QString gone = path("gone.brush");
    const struct {
        const char* name;
        bool own_exists, keep, have_markings;
        QString remote, fallback;
        brush_file::source expected;
    } cases[] = {
        {"own file", true, true, true, remote, fallback, brush_file::source::file},
        {"keep", false, true, true, remote, fallback, brush_file::source::keep},
        {"keep without markings", false, true, false, remote, fallback, brush_file::source::remote},
        {"remote", false, false, true, remote, fallback, brush_file::source::remote},
        {"remote gone", false, false, true, gone, fallback, brush_file::source::fallback},
        {"fallback", false, false, true, QString(), fallback, brush_file::source::fallback},
        {"neutral", false, false, true, QString(), gone, brush_file::source::neutral},
    };
    for (const auto& c : cases) {
        if (c.own_exists) {
            QFile::copy(remote, own);
        } else {
            QFile::remove(own);
        }
        const brush_file::source_choice choice =
            brush_file::choose_source(own, c.keep, c.have_markings, c.remote, c.fallback);
        EXPECT_EQ(choice.source, c.expected) << c.name;
    }

    // Kept and fallback markings are fitted to the photo; the photo's own file of another size is not.
    EXPECT_EQ(brush_file::fit_to(small, QSize(60, 40)).size(), QSize(60, 40));
    EXPECT_TRUE(same_pixels(brush_file::fit_to(small, QSize(30, 20)), small));
    plane b, e;
    brush_packet::brush_settings s;
    const brush_file::load_result r = brush_file::load(fallback, QSize(60, 40), b, e, s, true, true);
    EXPECT_TRUE(r.image_read && r.packet.found);
    EXPECT_EQ(b.size(), QSize(60, 40));
    EXPECT_EQ(e.size(), QSize(60, 40));
}

// Making a plane neutral: every value 127 at the new size; a plane of that size is refilled in its own memory.
// A brush file that is a named pipe or a device (the photo's own, the remote peer's, the fallback named in the
// settings) is never read, waited on or written: it is passed over with a line naming it, and what stands under
// its name stays. A fallback image with more pixels than the photo is refused before its planes are made.
TEST_F(brush_file_test, pipes_devices_and_oversized_fallbacks_are_refused) {
    const QString pipe = path("pipe.brush"), zero = path("zero.brush"), good = path("good.brush");
    ASSERT_TRUE(kv_test::make_fifo(pipe));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const plane small = ramp(30, 20, 3);
    {
        brush_file::save_request q;
        q.path = good;
        q.brush = &small;
        q.description = brush_packet::brush_description(brush_test::every_value());
        ASSERT_TRUE(brush_file::save(q).image_written);
    }
    const struct {
        QString path;
        const char* cause;
    } specials[] = {{pipe, "not a regular file but a named pipe"}, {zero, "not a regular file but a character device"}};
    for (const auto& c : specials) {
        SCOPED_TRACE(c.path.toStdString());
        // As the photo's own, the remote and the fallback file: passed over and named once, also when one path
        // stands in two roles (the remote brush is also the brush path the remote LoadBrush passes).
        const brush_file::source_choice own = brush_file::choose_source(c.path, false, false, QString(), good);
        EXPECT_EQ(own.source, brush_file::source::fallback);
        const brush_file::source_choice remote =
            brush_file::choose_source(path("none.brush"), false, false, c.path, c.path);
        EXPECT_EQ(remote.source, brush_file::source::neutral);
        const brush_file::source_choice both = brush_file::choose_source(c.path, false, false, c.path, QString());
        EXPECT_EQ(both.source, brush_file::source::neutral);
        ASSERT_EQ(own.messages.size(), 1);
        ASSERT_EQ(remote.messages.size(), 1);
        ASSERT_EQ(both.messages.size(), 1);
        for (const QString& m : own.messages + remote.messages + both.messages) {
            EXPECT_TRUE(m.contains(c.path) && m.contains(QLatin1String(c.cause))) << m.toStdString();
        }
        // Loaded all the same: neutral markings of the photo's size, one line, no wait.
        plane b, e;
        brush_packet::brush_settings s;
        brush_file::load_result r;
        {
            const kv_test::fifo_guard guard(pipe);
            r = brush_file::load(c.path, QSize(30, 20), b, e, s, true, true);
            EXPECT_FALSE(guard.fired());
        }
        EXPECT_TRUE(r.exists && !r.image_read && !r.tags_read && r.damaged());
        EXPECT_EQ(b.size(), QSize(30, 20));
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_TRUE(r.messages[0].contains(c.path) && r.messages[0].contains(QLatin1String(c.cause)));
        // Saved to: nothing written, the pipe or link still there.
        brush_file::save_request q;
        q.path = c.path;
        q.brush = &small;
        q.brush_changed = true;
        q.description = brush_packet::brush_description(brush_test::every_value());
        brush_file::save_result w;
        {
            const kv_test::fifo_guard guard(pipe);
            w = brush_file::save(q);
            EXPECT_FALSE(guard.fired());
        }
        EXPECT_FALSE(w.image_written || w.description_written);
        ASSERT_EQ(w.messages.size(), 1);
        EXPECT_TRUE(w.messages[0].contains(c.path) && w.messages[0].contains(QLatin1String(c.cause)));
        const QFileInfo after(c.path);
        EXPECT_TRUE(after.isSymLink() || !after.isFile());
    }

    // A fallback larger or smaller than the photo is scaled to it.
    plane b, e;
    brush_packet::brush_settings s;
    EXPECT_TRUE(brush_file::load(good, QSize(15, 10), b, e, s, true, true).image_read);
    EXPECT_EQ(b.size(), QSize(15, 10));
    EXPECT_TRUE(brush_file::load(good, QSize(20, 30), b, e, s, true, true).image_read);
    EXPECT_EQ(b.size(), QSize(20, 30));
}

namespace {

void put32(QByteArray& b, quint32 v) {
    for (int shift : {24, 16, 8, 0}) b.append(char((v >> shift) & 0xFF));
}

void put_chunk(QByteArray& png, const char* type, const QByteArray& body) {
    put32(png, quint32(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    png.append(typed);
    put32(png, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// A grey PNG of width x height pixels, row y holding the value y % 256, deflated a row at a time: no full-size
// buffer is made, so that a test can read a large one with the memory it started with.
QByteArray striped_grey_png(quint32 width, quint32 height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    put32(header, width);
    put32(header, height);
    header.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    put_chunk(png, "IHDR", header);
    z_stream z{};
    deflateInit(&z, 6);
    QByteArray data, row(int(width) + 1, '\0');
    std::vector<unsigned char> out(1 << 16);
    for (quint32 y = 0; y < height; ++y) {
        std::memset(row.data() + 1, int(y & 0xFF), width);
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            data.append(reinterpret_cast<const char*>(out.data()), int(out.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    put_chunk(png, "IDAT", data);
    put_chunk(png, "IEND", QByteArray());
    return png;
}

// The process's peak resident memory so far, in kB (0 when it cannot be read).
long peak_resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// A remote or fallback brush image with more pixels than the photo is scaled to the photo while it is decoded: the
// markings are those of the whole image scaled (`fit_to`), for the fast kit's own files and for other writers' RGB
// and grey files, shrinking both sides or growing one. Only sizes beyond the PNG reader's limits are refused, and
// the warning names them.
TEST_F(brush_file_test, brush_images_larger_than_the_photo_are_scaled_while_they_are_decoded) {
    const plane brush_full = ramp(97, 61, 5), extra_full = ramp(97, 61, 11);
    const plane zero_extra = [] {
        plane p(97, 61);
        p.fill(0);
        return p;
    }();
    const QString ours = path("ours.brush"), qt_rgb = path("qt_rgb.brush"), qt_grey = path("qt_grey.brush");
    {
        brush_file::save_request q;
        q.path = ours;
        q.brush = &brush_full;
        q.extra = &extra_full;
        q.description = brush_packet::brush_description(brush_test::every_value());
        ASSERT_TRUE(brush_file::save(q).image_written);
    }
    QImage rgb(97, 61, QImage::Format_RGB32), grey(97, 61, QImage::Format_Grayscale8);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            const int b = bytes(brush_full)[y * 97 + x], e = bytes(extra_full)[y * 97 + x];
            rgb.setPixel(x, y, qRgb(b, e, 0));
            grey.scanLine(y)[x] = uchar(b);
        }
    ASSERT_TRUE(rgb.save(qt_rgb, "PNG"));
    ASSERT_TRUE(grey.save(qt_grey, "PNG"));
    const struct {
        QString file;
        const plane* extra;
    } files[] = {{ours, &extra_full}, {qt_rgb, &extra_full}, {qt_grey, &zero_extra}};
    for (const auto& f : files) {
        for (const QSize photo : {QSize(40, 25), QSize(30, 100), QSize(96, 60), QSize(97, 60)}) {
            SCOPED_TRACE(f.file.toStdString() + " " + std::to_string(photo.width()) + "x" +
                         std::to_string(photo.height()));
            plane b, e;
            brush_packet::brush_settings s;
            const brush_file::load_result r = brush_file::load(f.file, photo, b, e, s, true, true);
            EXPECT_TRUE(r.image_read);
            EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(same_pixels(b, brush_file::fit_to(brush_full, photo)));
            EXPECT_TRUE(same_pixels(e, brush_file::fit_to(*f.extra, photo)));
        }
    }

    // Beyond the reader's limits (a header naming 40000 x 40000 pixels): refused, the warning names the limit.
    QByteArray huge = striped_grey_png(4, 4);
    {
        QByteArray header;
        put32(header, 40000);
        put32(header, 40000);
        header.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
        QByteArray chunk;
        put_chunk(chunk, "IHDR", header);
        huge.replace(8, chunk.size(), chunk);
    }
    ASSERT_TRUE(write_bytes(path("huge.brush"), huge));
    plane b, e;
    brush_packet::brush_settings s;
    const brush_file::load_result refused = brush_file::load(path("huge.brush"), QSize(30, 20), b, e, s, true, true);
    EXPECT_FALSE(refused.image_read);
    ASSERT_FALSE(refused.messages.isEmpty());
    EXPECT_TRUE(refused.messages[0].contains(
        QStringLiteral("40000 x 40000 pixels is too large: the PNG reader takes at most 1073741824 pixels")))
        << refused.messages[0].toStdString();
    EXPECT_EQ(b.size(), QSize(30, 20));
}

// A brush image of 12000 x 12000 pixels read for a 300 x 200 photo: its planes at full size would take 288 MB; scaled
// while decoded, the process's peak memory does not grow by more than a fraction of that.
TEST_F(brush_file_test, a_huge_brush_image_is_read_for_a_small_photo_without_its_full_size_planes) {
    const QString big = path("big.brush");
    ASSERT_TRUE(write_bytes(big, striped_grey_png(12000, 12000)));
    plane b, e;
    brush_packet::brush_settings s;
    const long before = peak_resident_kb();
    const brush_file::load_result r = brush_file::load(big, QSize(300, 200), b, e, s, true, true);
    const long after = peak_resident_kb();
    ASSERT_TRUE(r.image_read) << r.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(b.size(), QSize(300, 200));
    // Row 0 of the photo averages source rows 0 to 59 (values 0 to 59).
    EXPECT_NEAR(bytes(b)[0], 29.5, 1.0);
    EXPECT_EQ(bytes(e)[0], 0);
#if !defined(__SANITIZE_ADDRESS__)
    if (before > 0) {
        EXPECT_LT(after - before, 64 * 1024) << before << " kB before, " << after << " kB after";
    }
#endif
}

TEST(brush_file, make_neutral_refills_a_plane_of_the_same_size_in_place) {
    struct size_case {
        QSize from, to;
        bool same_memory;
    };
    const size_case cases[] = {{QSize(37, 21), QSize(37, 21), true},
                               {QSize(37, 21), QSize(21, 37), false},
                               {QSize(0, 0), QSize(5, 3), false},
                               {QSize(8, 8), QSize(), false}};
    for (const size_case& c : cases) {
        plane p = c.from.isEmpty() ? plane() : ramp(c.from.width(), c.from.height(), 3);
        const void* before = p.bits();
        brush_file::make_neutral(p, c.to);
        EXPECT_TRUE(same_pixels(p, brush_file::neutral_plane(c.to))) << c.to.width() << "x" << c.to.height();
        if (c.same_memory) {
            EXPECT_EQ(static_cast<const void*>(p.bits()), before);
        }
    }
}
