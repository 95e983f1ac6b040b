// The decoder program: every format without a reader hardened here is decoded in a process of its own. Real files
// of the formats that once were refused load with their pixels; every file that loads gives the same store either
// way; a decoder that hangs, crashes or wants too much memory is ended under its limits, reported, and waited for.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <kv/core/memory_info.h>
#include <kv/image/color/icc_profile_info.h>
#include <kv/image/io/decoder_process.h>
#include <kv/image/io/decoder_wire.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>

#include "hostile_corpus.h"
#include "rare_formats.h"
#include "test_support.h"
#include <unistd.h>

namespace {

using kv::decoder_process;
using kv::image_freeimage;
using namespace kv_test;
using fi_image = kv::image_unified<kv::image_freeimage>;

// The settings of the decoder program as a test changes them, put back afterwards.
struct scoped_decoder {
    scoped_decoder()
        : enabled(decoder_process::enabled),
          time(decoder_process::time_limit_ms),
          raw_time(decoder_process::raw_time_limit_ms),
          space(decoder_process::address_space_bytes),
          most(decoder_process::most_at_once),
          program(decoder_process::program) {}
    ~scoped_decoder() {
        decoder_process::enabled = enabled;
        decoder_process::time_limit_ms = time;
        decoder_process::raw_time_limit_ms = raw_time;
        decoder_process::address_space_bytes = space;
        decoder_process::most_at_once = most;
        decoder_process::program = program;
        decoder_process::forget_refusals();
    }
    bool enabled;
    int time;
    int raw_time;
    std::uint64_t space;
    int most;
    QString program;
};

// Standard error of f.
std::string errors_of(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
}

// The processes whose parent is this one (zombies included), but for the metadata tool.
std::vector<int> children() {
    std::vector<int> found;
    const QString parent = QString::number(getpid());
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number) continue;
        QFile status("/proc/" + entry + "/status"), command("/proc/" + entry + "/cmdline");
        if (!status.open(QIODevice::ReadOnly)) continue;
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains("exiftool")) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("PPid:") && line.mid(5).trimmed() == parent.toUtf8()) found.push_back(entry.toInt());
    }
    return found;
}

class decoder_program : public testing::Test {
protected:
    QTemporaryDir dir;
    scoped_decoder saved;

    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_TRUE(write_file(path, bytes)) << name.toStdString();
        return path;
    }

    // A stand-in decoder program: a shell script with the given body.
    QString stand_in(const QString& name, const QByteArray& body) {
        const QString path = put(name, "#!/bin/sh\n" + body + "\n");
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
};

std::vector<int> rgb_of(const image_freeimage& img, int x, int y) {
    if (img.bytes_per_pixel() == 8) {
        const auto* w = reinterpret_cast<const WORD*>(img.scanline(y)) + 4 * x;
        return {w[0], w[1], w[2]};
    }
    const kv::pixel_argb p = img.get(x, y);
    return {p.r, p.g, p.b};
}

TEST_F(decoder_program, the_formats_once_refused_load_with_their_pixels) {
    const std::vector<unsigned char> profile = described_srgb_profile("Rare format profile");
    const int w = 20, h = 18;
    struct row {
        const char* name;
        QByteArray bytes;
        int bytes_per_pixel;
        std::function<std::vector<int>(int x, int y)> expected;
        int tolerance;
    };
    const auto eight_bit = [](rgb c) { return std::vector<int>{c.r, c.g, c.b}; };
    const std::vector<row> rows = {
        {"pattern.psd", photoshop_file(w, h, profile), 4, [&](int x, int y) { return eight_bit(pattern_at(x, y)); }, 0},
        {"pattern.pct", pict_file(w, h), 4, [&](int x, int y) { return eight_bit(pict_colour(x + 2 * y)); }, 0},
        {"pattern.xbm", xbm_file(w, h), 4,
         [&](int x, int y) {
             return (x + y) % 3 == 0 ? std::vector<int>{0, 0, 0} : std::vector<int>{255, 255, 255};
         },
         0},
        {"pattern.mng", mng_file(w, h), 4, [&](int x, int y) { return eight_bit(pattern_at(x, y)); }, 0},
        {"blocks.jng", jng_file(48, 32), 4, [&](int x, int y) { return eight_bit(jng_block_colour(x / 16, y / 16)); },
         4},
        // Floats become 16 bits as v × 65535, cut to an integer: 0.25 → 16383, 0.5 → 32767.
        {"floats.exr", openexr_file(w, h), 8,
         [&](int x, int) {
             const float blue = float(x) / 32.0f;
             return std::vector<int>{16383, x < w / 2 ? 32767 : 65535, int(blue * 65535.f)};
         },
         1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = put(r.name, r.bytes);
        image_freeimage img;
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        ASSERT_TRUE(img.is_valid()) << err;
        const int width = r.name == std::string("blocks.jng") ? 48 : w;
        const int height = r.name == std::string("blocks.jng") ? 32 : h;
        ASSERT_EQ(img.width(), width);
        ASSERT_EQ(img.height(), height);
        ASSERT_EQ(img.bytes_per_pixel(), r.bytes_per_pixel);
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::vector<int> got = rgb_of(img, x, y), want = r.expected(x, y);
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
            }
        EXPECT_LE(worst, r.tolerance);

        EXPECT_NE(img.get_icc_profile_transform(), nullptr);
    }
    // The Photoshop file's own profile came through the program.
    image_freeimage psd;
    errors_of([&] { psd.load(dir.filePath("pattern.psd"), exif_tag_map()); });
    EXPECT_EQ(kv::profile_description(psd.get_icc_profile_handle()), "Rare format profile");
}

// Every format the program decodes gives the same store as FreeImage in this process: pixels, depth, type and the
// embedded profile, through the whole load with tags and orientation.
TEST_F(decoder_program, every_format_decodes_alike_in_the_program_and_in_process) {
    const std::vector<unsigned char> profile = described_srgb_profile("Both ways");
    FIBITMAP* rgb24 = pattern_bitmap(24, 20, 24);
    FIBITMAP* icon = pattern_bitmap(16, 16, 32);
    FIBITMAP* wide = pattern_bitmap(64, 48, 24);
    FIBITMAP* rgba32 = pattern_bitmap(24, 20, 32);
    FIBITMAP* with_profile = FreeImage_Clone(rgba32);
    FreeImage_CreateICCProfile(with_profile, const_cast<unsigned char*>(profile.data()), long(profile.size()));
    FIBITMAP* palette8 = FreeImage_ColorQuantize(rgb24, FIQ_WUQUANT);
    FIBITMAP* grey8 = FreeImage_ConvertToGreyscale(rgb24);
    FIBITMAP* mono = FreeImage_Threshold(rgb24, 100);
    FIBITMAP* floats = FreeImage_ConvertToRGBF(rgb24);
    struct row {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<row> rows = {
        {"a.bmp", encode_with_freeimage(rgb24, FIF_BMP)},
        {"b.bmp", encode_with_freeimage(palette8, FIF_BMP)},
        {"c.bmp", encode_with_freeimage(rgba32, FIF_BMP)},
        {"a.gif", encode_with_freeimage(palette8, FIF_GIF)},
        {"a.tga", encode_with_freeimage(rgba32, FIF_TARGA, TARGA_SAVE_RLE)},
        {"a.ico", encode_with_freeimage(icon, FIF_ICO)},
        {"a.ppm", encode_with_freeimage(rgb24, FIF_PPMRAW)},
        {"a.pgm", encode_with_freeimage(grey8, FIF_PGM)},
        {"a.pbm", encode_with_freeimage(mono, FIF_PBMRAW)},
        {"a.xpm", encode_with_freeimage(rgb24, FIF_XPM)},
        {"a.webp", encode_with_freeimage(with_profile, FIF_WEBP, WEBP_LOSSLESS)},
        {"a.j2k", encode_with_freeimage(wide, FIF_J2K)},
        {"a.jp2", encode_with_freeimage(wide, FIF_JP2)},
        {"a.hdr", encode_with_freeimage(floats, FIF_HDR)},
        {"a.pfm", encode_with_freeimage(floats, FIF_PFM)},
        {"a.exr", encode_with_freeimage(floats, FIF_EXR)},
        {"a.psd", encode_with_freeimage(with_profile, FIF_PSD)},
        {"b.psd", photoshop_file(24, 20, {})},
        {"a.pct", pict_file(24, 20)},
        {"a.xbm", xbm_file(24, 20)},
        {"a.mng", mng_file(24, 20)},
        {"a.jng", jng_file(24, 20)},
    };
    for (FIBITMAP* b : {rgb24, icon, wide, rgba32, with_profile, palette8, grey8, mono, floats}) FreeImage_Unload(b);
    // Debian's FreeImage cannot write JPEG XR ("Invalid instruction"); no such file is made here.

    // The metadata tool's first start writes a line of its own, and its complaint about the missing file may come
    // after the load has returned: both are awaited here, so that neither lands in the first row's comparison.
    fi_image warm_up;
    std::string warm_up_errors = errors_of([&] { warm_up.load(dir.filePath("none.bmp"), false, false, true); });
    for (int waited = 0; warm_up_errors.find("none.bmp") == std::string::npos && waited < 10000; waited += 20)
        warm_up_errors += errors_of([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });

    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = put(r.name, r.bytes);
        fi_image in_child, in_process;
        decoder_process::enabled = true;
        const std::string child_errors = errors_of([&] { in_child.load(path, false, false, true); });
        decoder_process::enabled = false;
        const std::string process_errors = errors_of([&] { in_process.load(path, false, false, true); });
        decoder_process::enabled = true;
        ASSERT_TRUE(in_process.is_valid()) << process_errors;
        ASSERT_TRUE(in_child.is_valid()) << child_errors;
        EXPECT_EQ(child_errors, process_errors);
        ASSERT_EQ(in_child.width(), in_process.width());
        ASSERT_EQ(in_child.height(), in_process.height());
        ASSERT_EQ(in_child.bytes_per_pixel(), in_process.bytes_per_pixel());
        EXPECT_EQ(FreeImage_GetImageType(in_child.bitmap()), FreeImage_GetImageType(in_process.bitmap()));
        // The first read of a fresh file moves its access time; what the file holds is the same either way.
        exif_tag_map child_tags = in_child.tags, process_tags = in_process.tags;
        for (exif_tag_map* tags : {&child_tags, &process_tags})
            for (const char* moving : {"FileAccessDate", "FileInodeChangeDate"})
                tags->erase(QString::fromLatin1(moving));
        EXPECT_EQ(child_tags, process_tags);
        const std::size_t line = FreeImage_GetLine(in_child.bitmap());
        for (int y = 0; y < in_child.height(); ++y)
            ASSERT_EQ(std::memcmp(in_child.scanline(y), in_process.scanline(y), line), 0) << "row " << y;
        const FIICCPROFILE* a = in_child.get_icc_profile();
        const FIICCPROFILE* b = in_process.get_icc_profile();
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->size, b->size);
        // Profiles made on the fly differ only in their creation time (header bytes 24 to 35).
        QByteArray pa(static_cast<const char*>(a->data), int(a->size)),
            pb(static_cast<const char*>(b->data), int(b->size));
        pa.replace(24, 12, QByteArray(12, '\0'));
        pb.replace(24, 12, QByteArray(12, '\0'));
        EXPECT_EQ(pa, pb);
        EXPECT_EQ(FreeImage_GetDotsPerMeterX(in_child.bitmap()), FreeImage_GetDotsPerMeterX(in_process.bitmap()));
    }
}

// A camera RAW file is known by its content and decoded in the program under the RAW time limit, not the ordinary
// one, to the same store as in process; once that limit is too short for it, it is refused naming the limit.
TEST_F(decoder_program, a_camera_raw_file_decodes_in_the_program_under_its_own_time_limit) {
    const QString path = put("photosites.raw", camera_raw_file(64, 48));
    decoder_process::time_limit_ms = 1;
    image_freeimage in_child, in_process;
    const std::string child_errors = errors_of([&] { in_child.load(path, exif_tag_map()); });
    decoder_process::enabled = false;
    const std::string process_errors = errors_of([&] { in_process.load(path, exif_tag_map()); });
    decoder_process::enabled = true;
    ASSERT_TRUE(in_process.is_valid()) << process_errors;
    ASSERT_TRUE(in_child.is_valid()) << child_errors;
    EXPECT_EQ(child_errors, process_errors);
    ASSERT_EQ(in_child.width(), 64);
    ASSERT_EQ(in_child.height(), 48);
    // Demosaiced to 16 bits a channel, and not flat: the photosites came through.
    ASSERT_EQ(in_child.bytes_per_pixel(), 8);
    ASSERT_EQ(in_process.bytes_per_pixel(), 8);
    EXPECT_NE(rgb_of(in_child, 5, 5), rgb_of(in_child, 40, 30));
    for (int y = 0; y < 48; ++y)
        ASSERT_EQ(std::memcmp(in_child.scanline(y), in_process.scanline(y), 64 * 8), 0) << "row " << y;

    decoder_process::time_limit_ms = 10000;
    decoder_process::raw_time_limit_ms = 1;
    image_freeimage refused(2, 2);
    const std::string err = errors_of([&] { refused.load(path, exif_tag_map()); });
    EXPECT_EQ(refused.bitmap(), nullptr);
    EXPECT_NE(err.find("Can't load " + path.toStdString() + ". It took longer than 0.001 s to decode.\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(children().empty());
}

// The program runs in a group of its own, with the descriptors 0 to 3 only and the address-space limit; once its
// time is up it is killed and waited for: nothing of it is left.
TEST_F(decoder_program, a_hanging_decoder_runs_confined_and_is_ended_in_time) {
    decoder_process::time_limit_ms = 3000;
    const QString path = put("zeros.pct", pict_of_zeros());
    ASSERT_TRUE(children().empty());
    std::string err;
    image_freeimage img(2, 2);
    const auto started = std::chrono::steady_clock::now();
    // The loader's messages are captured while it runs, and with them whatever a check here would print: what is
    // seen is kept and checked once the loader has ended.
    std::thread loader([&] { err = errors_of([&] { img.load(path, exif_tag_map()); }); });
    // The child once it runs the decoder program: a child seen earlier may still be forked and not yet have run it.
    std::vector<int> seen;
    for (int i = 0; i < 300 && seen.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int pid : children())
            if (QFileInfo("/proc/" + QString::number(pid) + "/exe").symLinkTarget().endsWith("orvessa_decoder"))
                seen.push_back(pid);
    }
    const QString proc = seen.empty() ? QString() : "/proc/" + QString::number(seen[0]);
    const std::uint64_t expected = decoder_process::address_space_for(image_freeimage::max_pixel_count, 150);
    const QByteArray expected_line = "Max address space         " + QByteArray::number(qulonglong(expected));
    QByteArray limit_text;
    std::set<QString> fds;
    QList<QByteArray> fields;
    // Its limits are set and its other descriptors closed as it starts: wait until both are seen.
    for (int i = 0; i < 200 && !proc.isEmpty(); ++i) {
        QFile limits(proc + "/limits");
        limit_text = limits.open(QIODevice::ReadOnly) ? limits.readAll() : QByteArray();
        fds.clear();
        for (const QString& fd : QDir(proc + "/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) fds.insert(fd);
        QFile stat(proc + "/stat");
        fields = stat.open(QIODevice::ReadOnly) ? stat.readAll().split(')').last().trimmed().split(' ')
                                                : QList<QByteArray>();
        if (limit_text.contains(expected_line) && fds == std::set<QString>{"0", "1", "2", "3"}) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    loader.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(limit_text.indexOf(expected_line), -1) << limit_text.constData();
    EXPECT_EQ(fds, (std::set<QString>{"0", "1", "2", "3"}));
    EXPECT_EQ(fields.value(2).toInt(), seen[0]) << "process group";
    EXPECT_FALSE(img.is_valid());
    EXPECT_NE(err.find("Can't load " + path.toStdString() + ". It took longer than 3 s to decode.\n"),
              std::string::npos)
        << err;
    EXPECT_LT(seconds, 8.0);
    EXPECT_TRUE(children().empty());
}

// Loads of one file that run at the same time on two threads are one attempt at it: the decoders that hang on it are
// both ended, and the file is named once. A load that begins after they ended is another attempt, and names it again.
TEST_F(decoder_program, loads_of_one_file_at_the_same_time_name_its_refusal_once) {
    decoder_process::time_limit_ms = 3000;
    const QString path = put("zeros.pct", pict_of_zeros());
    const std::string refused = "Can't load " + path.toStdString() + ". It took longer than 3 s to decode.\n";
    image_freeimage first(2, 2), second(2, 2);
    const std::string err = errors_of([&] {
        std::thread other([&] { first.load(path, exif_tag_map()); });
        // The second load begins once the first one's decoder runs: they overlap by most of the time limit.
        bool running = false;
        for (int i = 0; i < 2000 && !running; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int pid : children())
                running =
                    running ||
                    QFileInfo("/proc/" + QString::number(pid) + "/exe").symLinkTarget().endsWith("orvessa_decoder");
        }
        EXPECT_TRUE(running);
        second.load(path, exif_tag_map());
        other.join();
    });
    EXPECT_FALSE(first.is_valid());
    EXPECT_FALSE(second.is_valid());
    EXPECT_EQ(count_of(err, "Can't load "), 1) << err;
    EXPECT_EQ(count_of(err, refused), 1) << err;
    EXPECT_EQ(count_of(errors_of([&] { second.load(path, exif_tag_map()); }), refused), 1);
    EXPECT_TRUE(children().empty());
}

// A file the program gave up on is refused at once while it is unchanged, and decoded again once it changed.
TEST_F(decoder_program, a_file_given_up_on_is_not_waited_for_again_until_it_changes) {
    decoder_process::time_limit_ms = 1000;
    const QString path = put("zeros.pct", pict_of_zeros());
    const std::string expected = "Can't load " + path.toStdString() + ". It took longer than 1 s to decode.\n";
    image_freeimage img;
    EXPECT_NE(errors_of([&] { img.load(path, exif_tag_map()); }).find(expected), std::string::npos);
    EXPECT_EQ(decoder_process::earlier_refusal(path), "It took longer than 1 s to decode.");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(errors_of([&] { img.load(path, exif_tag_map()); }).find(expected), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    // Rewritten with a picture in it: decoded again.
    QFile::remove(path);
    put("zeros.pct", pict_file(16, 8));
    EXPECT_EQ(decoder_process::earlier_refusal(path), "");
    errors_of([&] { img.load(path, exif_tag_map()); });
    EXPECT_TRUE(img.is_valid());
}

TEST_F(decoder_program, a_decoder_that_fails_is_reported_with_the_cause) {
    const QString path = put("pattern.psd", photoshop_file(8, 8, {}));
    struct row {
        const char* what;
        QString program;
        std::string message;
    } rows[] = {
        {"killed by a signal", stand_in("segv.sh", "kill -SEGV $$"), "It made the decoder fail (Segmentation fault)."},
        {"ended without an answer", stand_in("silent.sh", "exit 0"),
         "It made the decoder fail (ended without an answer)."},
        {"ended with an error", stand_in("error.sh", "exit 3"), "It made the decoder fail (exit status 3)."},
        {"missing", dir.filePath("no_such_program"), "could not be run (No such file or directory)."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        decoder_process::program = r.program;
        decoder_process::forget_refusals();
        image_freeimage img(2, 2);
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        EXPECT_EQ(img.bitmap(), nullptr);
        EXPECT_NE(err.find("Can't load " + path.toStdString() + ". "), std::string::npos) << err;
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        EXPECT_TRUE(children().empty());
    }
}

using kv_test::count_of;

// A file the library decodes nothing of, and an empty one, are named in one line each load, with the cause.
TEST_F(decoder_program, a_file_the_decoder_cannot_read_is_named_once_with_the_cause) {
    const struct {
        const char* name;
        QByteArray bytes;
        std::string reason;
    } rows[] = {
        {"bad.xpm", "/* XPM */\nstatic char * x[] = {\n\"zz\"};\n",
         "It cannot be decoded (Improperly formed info string)."},
        {"bad.bmp", QByteArray("BM") + QByteArray(60, '\x7f'), "It cannot be decoded (Unknown bmp subtype with id "},
        {"empty.gif", QByteArray(), "The file is empty."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir.filePath(QString::fromLatin1(r.name));
        ASSERT_TRUE(r.bytes.isEmpty() ? QFile(path).open(QIODevice::WriteOnly) : write_file(path, r.bytes));
        image_freeimage img(2, 2);
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        EXPECT_FALSE(img.is_valid());
        EXPECT_EQ(count_of(err, "Can't load "), 1) << err;
        EXPECT_NE(err.find("Can't load " + path.toStdString() + ". " + r.reason), std::string::npos) << err;
    }
}

// bytes as printf's octal escapes.
QByteArray printf_escaped(const void* data, std::size_t size) {
    QByteArray text;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) text += '\\' + QByteArray::number(p[i], 8).rightJustified(3, '0');
    return text;
}

// What the program says of its output is checked against the output before a byte of it is used, and the output
// is sealed before it is mapped: a program that describes more than it wrote, or leaves a process behind that
// would shrink the output under the reader, is refused or cannot do it.
TEST_F(decoder_program, a_decoder_whose_output_does_not_match_its_description_is_refused) {
    const QString path = put("pattern.psd", photoshop_file(8, 8, {}));
    // 4 × 2 pixels of 24 bits, rows bottom-up: the bottom row 10 to 21, the top one 30 to 41, 12 bytes each.
    QByteArray pixels;
    for (int i = 0; i < 12; ++i) pixels.append(char(10 + i));
    for (int i = 0; i < 12; ++i) pixels.append(char(30 + i));
    kv::decoder_image_info honest;
    honest.type = FIT_BITMAP;
    honest.width = 4;
    honest.height = 2;
    honest.bpp = 24;
    honest.pitch = 12;
    honest.red_mask = FI_RGBA_RED_MASK;
    honest.green_mask = FI_RGBA_GREEN_MASK;
    honest.blue_mask = FI_RGBA_BLUE_MASK;
    honest.palette_offset = honest.transparency_offset = honest.icc_offset = 24;
    const QString outcome = dir.filePath("outcome");
    struct row {
        const char* what;
        std::function<void(kv::decoder_image_info&)> describe;
        QByteArray written;
        QByteArray after;     // shell commands run once the answer is sent
        std::string message;  // empty: the image loads
    };
    const std::vector<row> rows = {
        {"honest", [](kv::decoder_image_info&) {}, pixels, "", ""},
        {"more rows than written", [](kv::decoder_image_info& i) { i.height = 48; }, pixels, "",
         "It made the decoder fail (its output is shorter than the image it described)."},
        {"pixels beyond any file", [](kv::decoder_image_info& i) { i.pixel_offset = ~std::uint64_t(15); }, pixels, "",
         "It made the decoder fail (its output is shorter than the image it described)."},
        {"profile beyond the end", [](kv::decoder_image_info& i) { i.icc_size = 1000; }, pixels, "",
         "It made the decoder fail (its output is shorter than the image it described)."},
        {"rows wider than the image", [](kv::decoder_image_info& i) { i.pitch = 16; }, pixels + pixels, "",
         "It made the decoder fail (it described an image that cannot be)."},
        {"output cut after the answer", [](kv::decoder_image_info&) {}, pixels,
         // A process of its own keeps the output and tries to empty it once the program has ended.
         "( exec 1>&- ; sleep 0.3 ; if true > /proc/self/fd/3 2>/dev/null ; then echo cut ; else echo sealed ; fi > '" +
             outcome.toUtf8() + "' ) &",
         ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kv::decoder_image_info info = honest;
        r.describe(info);
        kv::decoder_record_head head;
        head.kind = kv::decoder_decoded;
        head.length = sizeof info;
        QByteArray record(reinterpret_cast<const char*>(&head), sizeof head);
        record.append(reinterpret_cast<const char*>(&info), sizeof info);
        decoder_process::program =
            stand_in(QString("liar_%1.sh").arg(&r - rows.data()),
                     "printf '" + printf_escaped(r.written.constData(), std::size_t(r.written.size())) + "' >&3\n" +
                         "printf '" + printf_escaped(record.constData(), std::size_t(record.size())) + "'\n" + r.after);
        decoder_process::forget_refusals();
        image_freeimage img(2, 2);
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        if (r.message.empty()) {
            ASSERT_TRUE(img.is_valid()) << err;
            ASSERT_EQ(img.width(), 4);
            ASSERT_EQ(img.height(), 2);
            // Turned top-down and widened to 32 bits: blue, green, red as written, alpha 255.
            EXPECT_EQ(img.get(0, 0).b, 30);
            EXPECT_EQ(img.get(3, 0).r, 41);
            EXPECT_EQ(img.get(0, 1).b, 10);
            EXPECT_EQ(img.get(3, 1).a, 255);
        } else {
            EXPECT_EQ(img.bitmap(), nullptr);
            EXPECT_NE(err.find("Can't load " + path.toStdString() + ". " + r.message), std::string::npos) << err;
        }
        EXPECT_TRUE(children().empty());
    }
    // The process left behind could not cut the output.
    for (int i = 0; i < 300 && !QFileInfo(outcome).size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QFile seen(outcome);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll(), QByteArray("sealed\n"));
}

// An RLE Targa of 4000 × 4000 flat pixels: 500 KB that decode to 48 MB.
QByteArray big_flat_targa() {
    QByteArray b(18, '\0');
    b[2] = 10;  // run-length coded true colour
    const int w = 4000, h = 4000;
    b[12] = char(w & 0xFF);
    b[13] = char(w >> 8);
    b[14] = char(h & 0xFF);
    b[15] = char(h >> 8);
    b[16] = 24;
    const QByteArray packet("\xff\x30\x60\x90", 4);  // 128 pixels of one colour
    b.reserve(18 + w * h / 128 * 4);
    for (int i = 0; i < w * h / 128; ++i) b.append(packet);
    return b;
}

TEST_F(decoder_program, a_decoder_that_needs_more_memory_than_allowed_is_refused) {
    const QString path = put("big.tga", big_flat_targa());
    decoder_process::address_space_bytes = std::uint64_t(32) << 20;
    image_freeimage img(2, 2);
    const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
    EXPECT_EQ(img.bitmap(), nullptr);
    EXPECT_NE(
        err.find("Can't load " + path.toStdString() + ". It needed more memory than the decoder may use (32 MB).\n"),
        std::string::npos)
        << err;
    // With room enough the same file loads (once the refusal is forgotten: the limits are not changed in use).
    decoder_process::address_space_bytes = 0;
    decoder_process::forget_refusals();
    errors_of([&] { img.load(path, exif_tag_map()); });
    ASSERT_TRUE(img.is_valid());
    EXPECT_EQ(img.width(), 4000);
    EXPECT_EQ(rgb_of(img, 3999, 3999), (std::vector<int>{0x90, 0x60, 0x30}));
}

// The decoder's address space follows from the pixel limit, but never beyond half of the machine's memory shared
// by the decoders running at once, nor below what the program and its file need.
TEST(decoder_memory, the_address_space_is_bounded_by_the_machine_and_shared_by_the_decoders) {
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    const struct {
        std::uint64_t pixels;
        std::size_t file;
        std::uint64_t physical;
        int concurrent;
        std::uint64_t expected;
    } rows[] = {
        {1000000000, 1000, 0, 1, GiB + 4000 + 32000000000ull},  // memory unknown: the pixel limit alone
        {1000000000, 1000, 16 * GiB, 1, 8 * GiB},
        {1000000000, 1000, 16 * GiB, 2, 4 * GiB},
        {1000000000, 1000, 16 * GiB, 0, 8 * GiB},
        {1000000000, 1000, GiB, 4, GiB + 4000},               // never below the program and four times its file
        {1000000, 1000, 64 * GiB, 1, GiB + 4000 + 32000000},  // a small pixel limit stays below the share
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.pixels << " pixels, " << r.physical << " bytes, " << r.concurrent);
        EXPECT_EQ(decoder_process::address_space_for(r.pixels, r.file, r.physical, r.concurrent), r.expected);
    }
    // On this machine, with the loader's pixel limit: half of its memory at most.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    std::uint64_t total = 0;
    for (const QByteArray& line : meminfo.readAll().split('\n'))
        if (line.startsWith("MemTotal:")) total = line.mid(9).trimmed().split(' ').value(0).toULongLong() * 1024;
    ASSERT_GT(total, 0u);
    EXPECT_LE(decoder_process::address_space_for(image_freeimage::max_pixel_count, 150),
              std::max(total / 2, GiB + 600));
}

// The bytes with the 32-bit value at offset replaced (big-endian when big).
QByteArray patched32(QByteArray bytes, int offset, std::uint32_t value, bool big) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = char(big ? value >> (24 - 8 * i) : value >> (8 * i));
    return bytes;
}

// A small Photoshop or OpenEXR file whose header names 30000 x 30000 pixels cannot hold them: it is refused from its
// header, at once and without a decoder, instead of letting one allocate the image it names.
TEST_F(decoder_program, headers_naming_more_pixels_than_the_file_can_hold_are_refused_at_once) {
    const QByteArray psd = photoshop_file(8, 8, {});
    const QByteArray exr = openexr_file(8, 8);
    const int window = exr.indexOf(QByteArray("dataWindow\0box2i\0", 17));
    ASSERT_GE(window, 0);
    const int box = window + 17 + 4;
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"huge.psd", patched32(patched32(psd, 14, 30000, true), 18, 30000, true)},
        {"huge.exr", patched32(patched32(exr, box + 8, 29999, false), box + 12, 29999, false)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = put(QString::fromLatin1(r.name), r.bytes);
        image_freeimage img(2, 2);
        const auto started = std::chrono::steady_clock::now();
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(img.bitmap(), nullptr);
        const std::string expected = "Can't load " + path.toStdString() + ". The file has " +
                                     std::to_string(r.bytes.size()) + " bytes; its 30000 x 30000 pixels need at least ";
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        EXPECT_TRUE(children().empty());
    }
    // The files as written load as they are.
    for (const auto& [name, bytes] : {std::make_pair("small.psd", psd), std::make_pair("small.exr", exr)}) {
        const QString path = put(QString::fromLatin1(name), bytes);
        image_freeimage img;
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        EXPECT_TRUE(img.is_valid()) << err;
    }
}

// Little- and big-endian integers appended to b.
void put_le(QByteArray& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(char(v >> (8 * i)));
}
void put_be(QByteArray& b, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.append(char(v >> (8 * i)));
}

// A BMP header (54 bytes) of width × height pixels of bits each, uncompressed.
QByteArray bmp_header(int width, int height, int bits) {
    QByteArray b("BM");
    put_le(b, 54, 4);  // file size as the header states it
    put_le(b, 0, 4);
    put_le(b, 54, 4);  // pixel data offset
    put_le(b, 40, 4);
    put_le(b, std::uint32_t(width), 4);
    put_le(b, std::uint32_t(height), 4);
    put_le(b, 1, 2);
    put_le(b, std::uint32_t(bits), 2);
    for (int i = 0; i < 6; ++i) put_le(b, 0, 4);
    return b;
}

// A Targa header (18 bytes): type 2 raw or 10 run-length coded true colour of depth bits.
QByteArray targa_header(int width, int height, int type, int depth) {
    QByteArray b(18, '\0');
    b[2] = char(type);
    b[12] = char(width & 0xFF);
    b[13] = char(width >> 8);
    b[14] = char(height & 0xFF);
    b[15] = char(height >> 8);
    b[16] = char(depth);
    return b;
}

// A run-length coded Targa of width × height pixels of one colour in packets of 128 (at its least size).
QByteArray flat_targa(int width, int height) {
    QByteArray b = targa_header(width, height, 10, 24);
    for (int i = 0; i < width * height / 128; ++i) b.append("\xff\x30\x60\x90", 4);
    return b;
}

// A PCX header (128 bytes): planes of 8 bits, run-length coded or raw.
QByteArray pcx_header(int width, int height, int planes, bool coded) {
    QByteArray b(128, '\0');
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = coded ? 1 : 0;
    b[3] = 8;
    const int right = width - 1, bottom = height - 1;
    b[8] = char(right & 0xFF);
    b[9] = char(right >> 8);
    b[10] = char(bottom & 0xFF);
    b[11] = char(bottom >> 8);
    b[65] = char(planes);
    const int line = (width + 1) & ~1;
    b[66] = char(line & 0xFF);
    b[67] = char(line >> 8);
    return b;
}

// A run-length coded PCX of three planes: plane p of row y holds the value 40 p + y in runs of 63 bytes at most.
QByteArray pcx_file(int width, int height) {
    QByteArray b = pcx_header(width, height, 3, true);
    const int line = (width + 1) & ~1;
    for (int y = 0; y < height; ++y)
        for (int p = 0; p < 3; ++p)
            for (int left = line; left > 0; left -= 63) {
                b.append(char(0xC0 | std::min(left, 63)));
                b.append(char(40 * p + y));
            }
    return b;
}

// A Sun raster header (32 bytes) of depth bits: type 1 raw, type 2 run-length coded.
QByteArray sun_raster_header(int width, int height, int depth, int type) {
    QByteArray b;
    for (std::uint32_t v : {0x59A66A95u, std::uint32_t(width), std::uint32_t(height), std::uint32_t(depth), 0u,
                            std::uint32_t(type), 0u, 0u})
        put_be(b, v, 4);
    return b;
}

// A 24-bit Sun raster: raw rows (each of an even byte count) of the value y, or the whole image as runs of 256.
QByteArray sun_raster_file(int width, int height, bool coded) {
    QByteArray b = sun_raster_header(width, height, 24, coded ? 2 : 1);
    const int row = (3 * width + 1) & ~1;
    if (!coded) {
        for (int y = 0; y < height; ++y) b.append(QByteArray(row, char(y + 1)));
        return b;
    }
    for (int left = row * height; left > 0; left -= 256) {
        b.append('\x80');
        b.append(char(std::min(left, 256) - 1));
        b.append('\x21');
    }
    return b;
}

// An SGI header (512 bytes) of three 8-bit channels, verbatim or run-length coded.
QByteArray sgi_header(int width, int height, bool coded) {
    QByteArray b;
    put_be(b, 474, 2);
    b.append(char(coded ? 1 : 0));
    b.append(char(1));
    for (int v : {3, width, height, 3}) put_be(b, std::uint32_t(v), 2);
    b.append(QByteArray(512 - b.size(), '\0'));
    return b;
}

// An SGI image of three channels: channel c holds 60 c + 5 everywhere; coded, every row shares one run.
QByteArray sgi_file(int width, int height, bool coded) {
    QByteArray b = sgi_header(width, height, coded);
    if (!coded) {
        for (int c = 0; c < 3; ++c) b.append(QByteArray(width * height, char(60 * c + 5)));
        return b;
    }
    const int rows = 3 * height, data = 512 + 8 * rows;
    for (int i = 0; i < rows; ++i) put_be(b, std::uint32_t(data + 3 * (i / height)), 4);
    for (int i = 0; i < rows; ++i) put_be(b, 3, 4);
    for (int c = 0; c < 3; ++c) b.append(char(width)).append(char(60 * c + 5)).append('\0');
    return b;
}

// A DirectDraw surface header (128 bytes): DXT1 blocks, or 32-bit BGRA rows.
QByteArray dds_header(int width, int height, bool dxt1) {
    QByteArray b("DDS ");
    put_le(b, 124, 4);
    put_le(b, 0x1007, 4);  // caps, height, width, pixel format
    put_le(b, std::uint32_t(height), 4);
    put_le(b, std::uint32_t(width), 4);
    for (int i = 0; i < 14; ++i) put_le(b, 0, 4);  // pitch, depth, mipmap count, reserved
    put_le(b, 32, 4);
    put_le(b, dxt1 ? 0x4 : 0x41, 4);
    b.append(dxt1 ? "DXT1" : QByteArray(4, '\0'));
    put_le(b, dxt1 ? 0 : 32, 4);
    for (std::uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) put_le(b, dxt1 ? 0 : mask, 4);
    b.append(QByteArray(128 - b.size(), '\0'));
    return b;
}

QByteArray dds_file(int width, int height, bool dxt1) {
    QByteArray b = dds_header(width, height, dxt1);
    if (dxt1) {
        for (int i = 0; i < (width / 4) * ((height + 3) / 4); ++i) b.append("\x1f\x00\xe0\x07\x55\x55\x55\x55", 8);
    } else {
        for (int i = 0; i < width * height; ++i) b.append("\x10\x80\xf0\xff", 4);
    }
    return b;
}

// A GIF of 35 bytes whose screen and frame are width × height, with two bytes of codes.
QByteArray gif_header(int width, int height) {
    QByteArray b("GIF89a");
    put_le(b, std::uint32_t(width), 2);
    put_le(b, std::uint32_t(height), 2);
    b.append('\x80').append('\0').append('\0');
    b.append(QByteArray("\0\0\0\xff\xff\xff", 6));
    b.append(',');
    put_le(b, 0, 4);
    put_le(b, std::uint32_t(width), 2);
    put_le(b, std::uint32_t(height), 2);
    b.append('\0');
    b.append(QByteArray("\x02\x02\x4c\x01\x00\x3b", 6));
    return b;
}

// An IFF file (ILBM, or PBM when packed) of 8 planes: its bitmap header, a grey colour map and the body as given.
QByteArray iff_file(int width, int height, bool packed, bool coded, const QByteArray& body) {
    QByteArray chunks(packed ? "PBM " : "ILBM");
    chunks.append("BMHD");
    put_be(chunks, 20, 4);
    for (int v : {width, height, 0, 0}) put_be(chunks, std::uint32_t(v), 2);
    chunks.append(char(8)).append('\0').append(char(coded ? 1 : 0)).append('\0');
    put_be(chunks, 0, 2);
    chunks.append(char(1)).append(char(1));
    put_be(chunks, std::uint32_t(width), 2);
    put_be(chunks, std::uint32_t(height), 2);
    chunks.append("CMAP");
    put_be(chunks, 768, 4);
    for (int i = 0; i < 256; ++i) chunks.append(QByteArray(3, char(i)));
    chunks.append("BODY");
    put_be(chunks, std::uint32_t(body.size()), 4);
    chunks.append(body);
    if (body.size() & 1) chunks.append('\0');
    QByteArray b("FORM");
    put_be(b, std::uint32_t(chunks.size()), 4);
    return b + chunks;
}

// The body of an IFF image of 8 planes in which every pixel is 0x5A: rows of bytes (PBM) or of planes, raw or in
// ByteRun1 runs of 128 bytes at most.
QByteArray iff_body(int width, int height, bool packed, bool coded) {
    QByteArray row;
    if (packed) {
        row = QByteArray((width + 1) & ~1, '\x5a');
    } else {
        for (int plane = 0; plane < 8; ++plane)
            row.append(QByteArray((width + 15) / 16 * 2, (0x5A >> plane) & 1 ? '\xff' : '\0'));
    }
    if (coded) {
        QByteArray runs;
        for (int at = 0, n = 0; at < row.size(); at += n) {
            for (n = 1; n < 128 && at + n < row.size() && row[at + n] == row[at];) ++n;
            runs.append(char(257 - n)).append(row[at]);
        }
        row = runs;
    }
    QByteArray body;
    for (int y = 0; y < height; ++y) body.append(row);
    return body;
}

// A WBMP header of width × height pixels.
QByteArray wbmp_header(int width, int height) {
    QByteArray b(2, '\0');
    for (int v : {width, height}) {
        if (v >= 128 * 128) b.append(char(0x80 | (v >> 14)));
        if (v >= 128) b.append(char(0x80 | ((v >> 7) & 0x7F)));
        b.append(char(v & 0x7F));
    }
    return b;
}

// An ICO of one image: the directory entry, then a BMP info header of width × height pixels of bits each (its height
// counted twice, for the mask), or, when png is given, that PNG stream; what follows the header is not written.
QByteArray ico_header(int width, int height, int bits, const QByteArray& png = QByteArray()) {
    QByteArray b;
    for (int v : {0, 1, 1}) put_le(b, std::uint32_t(v), 2);
    b.append(png.isEmpty() ? char(width & 0xFF) : '\0').append(png.isEmpty() ? char(height & 0xFF) : '\0');
    b.append('\0').append('\0');
    put_le(b, 1, 2);
    put_le(b, std::uint32_t(bits), 2);
    put_le(b, png.isEmpty() ? 40 : std::uint32_t(png.size()), 4);
    put_le(b, 22, 4);
    if (!png.isEmpty()) return b + png;
    put_le(b, 40, 4);
    put_le(b, std::uint32_t(width), 4);
    put_le(b, std::uint32_t(2 * height), 4);
    put_le(b, 1, 2);
    put_le(b, std::uint32_t(bits), 2);
    for (int i = 0; i < 6; ++i) put_le(b, 0, 4);
    return b;
}

// A version 2 PICT holding one 32-bit pixel map of three components (DirectBitsRect), whose rows each carry their
// PackBits data after a count (of 2 bytes for rows longer than 250 bytes): every row one colour in runs of 128 bytes,
// the best the coder does; with no rows, only the header. Opcodes given as before come between the header and the
// pixel map (a byte of padding after them when they end at an odd offset).
QByteArray direct_pict(int width, int height, bool rows, const QByteArray& before = QByteArray()) {
    QByteArray b(512, '\0');
    const auto rect = [&b](int h, int w) {
        for (int v : {0, 0, h, w}) put_be(b, std::uint32_t(v), 2);
    };
    put_be(b, 0, 2);
    rect(height, width);
    for (unsigned v : {0x0011u, 0x02FFu, 0x0C00u, 0xFFFEu, 0u}) put_be(b, v, 2);
    put_be(b, 0x00480000, 4);
    put_be(b, 0x00480000, 4);
    rect(height, width);
    put_be(b, 0, 4);
    b.append(before);
    if (b.size() & 1) b.append('\0');
    put_be(b, 0x009A, 2);
    put_be(b, 0x000000FF, 4);
    put_be(b, 0x8000, 2);
    rect(height, width);
    for (unsigned v : {0u, 4u}) put_be(b, v, 2);  // version, pack type
    put_be(b, 0, 4);
    put_be(b, 0x00480000, 4);
    put_be(b, 0x00480000, 4);
    for (unsigned v : {16u, 32u, 3u, 8u}) put_be(b, v, 2);  // direct pixels of 32 bits, three components of 8
    for (int i = 0; i < 3; ++i) put_be(b, 0, 4);
    rect(height, width);
    rect(height, width);
    put_be(b, 0, 2);  // transfer mode
    for (int y = 0; rows && y < height; ++y) {
        QByteArray packed;
        for (int plane = 0; plane < 3; ++plane)
            for (int left = width; left > 0; left -= 128) {
                const int n = std::min(left, 128);
                packed.append(n == 1 ? '\0' : char(257 - n)).append(char(40 + 80 * plane));
            }
        put_be(b, std::uint32_t(packed.size()), width * 4 > 250 ? 2 : 1);
        b.append(packed);
    }
    if (b.size() & 1) b.append('\0');
    put_be(b, 0x00FF, 2);
    return b;
}

// A PICT opcode (a word) and the bytes after it.
QByteArray pict_opcode(unsigned op, const QByteArray& data = QByteArray()) {
    QByteArray b;
    put_be(b, op, 2);
    return b + data;
}

// A colour pattern (BkPixPat and the like) of 8 × 8 pixels of 8 bits, two colours, its rows each packed into one run.
QByteArray pict_pixel_pattern(unsigned op) {
    QByteArray b;
    put_be(b, op, 2);
    put_be(b, 1, 2);  // a full pixel pattern
    b.append(8, '\x55');
    put_be(b, 0x8008, 2);  // row bytes of a pixel map
    for (unsigned v : {0u, 0u, 8u, 8u}) put_be(b, v, 2);
    for (unsigned v : {0u, 0u}) put_be(b, v, 2);  // version, pack type
    put_be(b, 0, 4);
    put_be(b, 0x00480000, 4);
    put_be(b, 0x00480000, 4);
    for (unsigned v : {0u, 8u, 1u, 8u}) put_be(b, v, 2);  // indexed, 8 bits, one component of 8
    for (int i = 0; i < 3; ++i) put_be(b, 0, 4);
    put_be(b, 0, 4);  // colour table: seed, flags, two colours
    put_be(b, 0, 2);
    put_be(b, 1, 2);
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned v : {i, i * 0xFFFFu, 0u, 0u}) put_be(b, v, 2);
    for (int y = 0; y < 8; ++y) b.append(char(2)).append(char(0xF9)).append(char(y & 1));
    return b;
}

// An XBM of width × height pixels whose values are written as tersely as its decoder reads them: "0," for each byte.
QByteArray terse_xbm(int width, int height) {
    QByteArray b = "#define t_width " + QByteArray::number(width) + "\n#define t_height " + QByteArray::number(height) +
                   "\nstatic char t_bits[] = {\n";
    const int bytes = (width + 7) / 8 * height;
    for (int i = 0; i < bytes; ++i) b.append(i + 1 < bytes ? "0," : "0}");
    return b;
}

// The bytes with the value at offset replaced (bytes long, big-endian when big).
QByteArray patched(QByteArray bytes, int offset, std::uint64_t value, int size, bool big) {
    for (int i = 0; i < size; ++i) bytes[offset + i] = char(value >> (8 * (big ? size - 1 - i : i)));
    return bytes;
}

// An OpenEXR file written by FreeImage with flags, its data window made width × height and its compression the given
// one (-1 keeps it), and zeros appended up to size bytes; tiled adds 64 × 64 tiles to the header and marks the file so.
QByteArray openexr_claiming(int flags, int compression, int width, int height, int size = 0, bool tiled = false) {
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, 8, 8);
    QByteArray exr = encode_with_freeimage(b, FIF_EXR, flags);
    FreeImage_Unload(b);
    const int box = exr.indexOf(QByteArray("dataWindow\0box2i\0", 17)) + 17 + 4;
    exr = patched(patched(exr, box + 8, std::uint32_t(width - 1), 4, false), box + 12, std::uint32_t(height - 1), 4,
                  false);
    const int method = exr.indexOf(QByteArray("compression\0compression\0", 24)) + 24 + 4;
    if (compression >= 0) exr[method] = char(compression);
    if (tiled) {
        exr[5] = char(exr[5] | 0x02);
        QByteArray tiles("tiles\0tiledesc\0", 15);
        put_le(tiles, 9, 4);
        put_le(tiles, 64, 4);
        put_le(tiles, 64, 4);
        tiles.append('\0');
        exr.insert(8, tiles);
    }
    if (exr.size() < size) exr.append(QByteArray(size - exr.size(), '\0'));
    return exr;
}

// A flat FIT_RGBF image written as OpenEXR with flags: as compressible as such data can be.
QByteArray flat_openexr(int width, int height, int flags) {
    FIBITMAP* b = FreeImage_AllocateT(FIT_RGBF, width, height);
    QByteArray exr = encode_with_freeimage(b, FIF_EXR, flags);
    FreeImage_Unload(b);
    return exr;
}

// Header-only files of every format whose header tells how many bytes its pixels take, each claiming 8000 × 6000
// pixels, are refused from the header, naming the file's bytes, before any decoder allocates the image: whatever
// opcodes a PICT's decoder walks before its pixels. Headers whose decoder would make an image of their size that no
// data can fill (an icon's of a negative size or a bit count icons do not have, a PICT's reversed bounds or opcodes
// that run past its end) are refused for that. Real files of those formats, flat ones coded at their best ratio among
// them, still load, and so do the icons and PICTs ImageMagick writes.
TEST_F(decoder_program, files_that_cannot_hold_the_pixels_their_header_names_are_refused_and_real_ones_load) {
    const int w = 8000, h = 6000;
    const QByteArray mng = mng_file(8, 8);
    const int ihdr = mng.indexOf("IHDR");
    ASSERT_GT(ihdr, 0);
    struct refused_file {
        std::string name;
        QByteArray bytes;
        // The cause named instead of the bytes the pixels need, when the header is one no file can fill.
        const char* invalid = nullptr;
    };
    std::vector<refused_file> refused = {
        {"header.bmp", bmp_header(w, h, 24)},
        {"header_top_down.bmp", bmp_header(w, -h, 8)},
        {"header.tga", targa_header(w, h, 2, 24)},
        {"header_rle.tga", targa_header(w, h, 10, 32)},
        {"header.ppm", "P6\n8000 6000\n255\n"},
        {"header16.ppm", "P6\n8000 6000\n65535\n"},
        {"header.pgm", "P5 8000 6000 255 "},
        {"header.pbm", "P4\n# a comment\n8000 6000\n"},
        {"header_plain.ppm", "P3\n8000 6000\n255\n1 2 3\n"},
        {"header.pfm", "PF\n8000 6000\n-1.000000\n"},
        {"header.pcx", pcx_header(w, h, 3, true)},
        {"header_raw.pcx", pcx_header(w, h, 1, false)},
        {"header.ras", sun_raster_header(w, h, 24, 1)},
        {"header_rle.ras", sun_raster_header(w, h, 8, 2)},
        {"header.sgi", sgi_header(w, h, false)},
        {"header_rle.sgi", sgi_header(w, h, true)},
        {"header.dds", dds_header(w, h, true)},
        {"header_rgb.dds", dds_header(w, h, false)},
        {"header.gif", gif_header(w, h)},
        {"header.wbmp", wbmp_header(w, h)},
        {"header.iff", iff_file(w, h, false, true, QByteArray())},
        {"header.lbm", iff_file(w, h, true, false, QByteArray())},
        {"header.mng", patched(patched(mng, ihdr + 4, w, 4, true), ihdr + 8, h, 4, true)},
        {"header.png", png_with_header(w, h)},
        {"none.exr", openexr_claiming(EXR_NONE, -1, w, h)},
        {"rle.exr", openexr_claiming(EXR_NONE, 1, w, h)},
        {"zip.exr", openexr_claiming(EXR_ZIP, -1, w, h)},
        // Beyond their tables of chunks, far below their data.
        {"piz.exr", openexr_claiming(EXR_PIZ, -1, w, h, 20000)},
        {"pxr24.exr", openexr_claiming(EXR_PXR24, -1, w, h, 20000)},
        {"b44.exr", openexr_claiming(EXR_B44, -1, w, h, 20000)},
        {"b44a.exr", openexr_claiming(EXR_B44, 7, w, h, 20000)},
        {"dwaa.exr", openexr_claiming(EXR_NONE, 8, w, h, 4500)},
        {"dwab.exr", openexr_claiming(EXR_NONE, 9, w, h, 2000)},
        {"tiled.exr", openexr_claiming(EXR_NONE, -1, w, h, 0, true)},
        {"header.ico", ico_header(w, h, 24)},
        {"header_png.ico", ico_header(w, h, 32, png_with_header(w, h))},
        {"header.pct", direct_pict(w, h, false)},
        {"header.xbm", "#define h_width 8000\n#define h_height 6000\nstatic char h_bits[] = {\n"},
        {"header_short.xbm", "#define h_width 8000\n#define h_height 6000\nstatic short h_bits[] = {\n"},
        // The decoder makes these icons' images at the size they name, signs dropped, of 8 bits for a bit count it
        // does not know, and reads no row or more than their rows into them.
        {"negative_height.ico", ico_header(w, -h, 24), "The icon's image header names a negative height)."},
        {"negative_width.ico", ico_header(-w, h, 32), "The icon's image header names a negative width)."},
        {"no_bits.ico", ico_header(w, h, 0), "The icon's image header names 0 bits per pixel)."},
        {"48_bits.ico", ico_header(w, h, 48), "The icon's image header names 48 bits per pixel)."},
        {"3_bits.ico", ico_header(w, h, 3), "The icon's image header names 3 bits per pixel)."},
        {"2_bits.ico", ico_header(w, h, 2)},
        // Its header would be read from beyond the data.
        {"header_past_end.ico", patched(ico_header(w, h, 24), 18, 5000, 4, false),
         "The icon's image header lies past the end of the file)."},
        // Opcodes before the pixel map, each walked as the decoder walks it: patterns, the text and region opcodes
        // it takes for opcodes without data, reserved ones of a length from the opcode or of a 32-bit count.
        {"dither_pattern.pct",
         direct_pict(w, h, false,
                     pict_opcode(0x12, QByteArray("\0\2\x55\x55\x55\x55\x55\x55\x55\x55\1\1\2\2\3\3", 16)))},
        {"pixel_pattern.pct", direct_pict(w, h, false, pict_pixel_pattern(0x12) + pict_pixel_pattern(0x14))},
        {"long_text.pct", direct_pict(w, h, false, pict_opcode(0x28, QByteArray("\0\x0D\0\x0C\0\0", 6)))},
        {"reserved_0100.pct", direct_pict(w, h, false, pict_opcode(0x0100, QByteArray(2, '\0')))},
        {"reserved_0180.pct", direct_pict(w, h, false, pict_opcode(0x0180, QByteArray(3, '\0')))},
        {"reserved_7F00.pct", direct_pict(w, h, false, pict_opcode(0x7F00, QByteArray(254, '\0')))},
        {"reserved_2000.pct", direct_pict(w, h, false, pict_opcode(0x2000, QByteArray("\0\0\0\2\0\0", 6)))},
        {"reserved_8100.pct", direct_pict(w, h, false, pict_opcode(0x8100, QByteArray("\0\0\0\4\xFF\xFF\xFF\xFF", 8)))},
        {"reversed.pct", patched(direct_pict(w, h, false), 552 + 8, 2 * h, 2, true),
         "The picture's opcode 0x009A at byte 552 names bounds that are empty or reversed (8000 x -6000))."},
        {"comment_past_end.pct", direct_pict(w, h, false, pict_opcode(0xA1, QByteArray("\0\0\x40\0", 4))),
         "The picture's opcode 0x00A1 at byte 552 runs past the end of the file before any pixels)."},
    };
    // Every region opcode, with a region of the picture's frame.
    for (unsigned op = 0x80; op <= 0x87; ++op) {
        QByteArray region;
        for (unsigned v : {10u, 0u, 0u, unsigned(h), unsigned(w)}) put_be(region, v, 2);
        char name[16];
        std::snprintf(name, sizeof name, "region_%02X.pct", op);
        refused.push_back({name, direct_pict(w, h, false, pict_opcode(op, region))});
    }
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const QString path = put(QString::fromStdString(r.name), r.bytes);
        image_freeimage img(2, 2);
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        EXPECT_EQ(img.bitmap(), nullptr);
        const std::string expected = "Can't load " + path.toStdString() + ". " +
                                     (r.invalid ? "It cannot be decoded (" + std::string(r.invalid)
                                                : "The file has " + std::to_string(r.bytes.size()) +
                                                      " bytes; its 8000 x 6000 pixels need at least ");
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        EXPECT_TRUE(children().empty());
    }

    FIBITMAP* rgb24 = pattern_bitmap(24, 20, 24);
    FIBITMAP* rgba32 = pattern_bitmap(24, 20, 32);
    FIBITMAP* palette8 = FreeImage_ColorQuantize(rgb24, FIQ_WUQUANT);
    FIBITMAP* grey8 = FreeImage_ConvertToGreyscale(rgb24);
    FIBITMAP* grey16 = FreeImage_ConvertToType(grey8, FIT_UINT16);
    FIBITMAP* mono = FreeImage_Threshold(rgb24, 100);
    FIBITMAP* floats = FreeImage_ConvertToRGBF(rgb24);
    FIBITMAP* grey_floats = FreeImage_ConvertToFloat(rgb24);
    FIBITMAP* flat8 = FreeImage_Allocate(512, 512, 8);
    FIBITMAP* flat_mono = FreeImage_Allocate(512, 512, 1);
    // Icons are written square only (and loaded of 8 bits or more).
    FIBITMAP* icon24 = pattern_bitmap(48, 48, 24);
    FIBITMAP* icon32 = pattern_bitmap(48, 48, 32);
    FIBITMAP* icon8 = FreeImage_ColorQuantize(icon24, FIQ_WUQUANT);
    FIBITMAP* big_icon = pattern_bitmap(256, 256, 32);
    const auto fixture = [](const char* name) {
        QFile f(data_path(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    };
    const struct {
        const char* name;
        QByteArray bytes;
        int width, height;
    } loaded[] = {
        {"a.bmp", encode_with_freeimage(rgb24, FIF_BMP), 24, 20},
        {"b.bmp", encode_with_freeimage(palette8, FIF_BMP), 24, 20},
        {"c.bmp", encode_with_freeimage(rgba32, FIF_BMP), 24, 20},
        {"a.tga", encode_with_freeimage(rgba32, FIF_TARGA), 24, 20},
        {"rle.tga", encode_with_freeimage(rgba32, FIF_TARGA, TARGA_SAVE_RLE), 24, 20},
        {"flat.tga", flat_targa(512, 512), 512, 512},
        {"a.ppm", encode_with_freeimage(rgb24, FIF_PPMRAW), 24, 20},
        {"plain.ppm", encode_with_freeimage(rgb24, FIF_PPM, PNM_SAVE_ASCII), 24, 20},
        {"a.pgm", encode_with_freeimage(grey8, FIF_PGMRAW), 24, 20},
        {"wide.pgm", encode_with_freeimage(grey16, FIF_PGMRAW), 24, 20},
        {"plain.pgm", encode_with_freeimage(grey8, FIF_PGM, PNM_SAVE_ASCII), 24, 20},
        {"a.pbm", encode_with_freeimage(mono, FIF_PBMRAW), 24, 20},
        {"plain.pbm", encode_with_freeimage(mono, FIF_PBM, PNM_SAVE_ASCII), 24, 20},
        {"a.pfm", encode_with_freeimage(floats, FIF_PFM), 24, 20},
        {"grey.pfm", encode_with_freeimage(grey_floats, FIF_PFM), 24, 20},
        {"a.pcx", pcx_file(24, 20), 24, 20},
        {"flat.pcx", pcx_file(512, 512), 512, 512},
        {"a.ras", sun_raster_file(25, 20, false), 25, 20},
        {"rle.ras", sun_raster_file(25, 20, true), 25, 20},
        {"flat.ras", sun_raster_file(512, 512, true), 512, 512},
        {"a.sgi", sgi_file(24, 20, false), 24, 20},
        {"rle.sgi", sgi_file(24, 20, true), 24, 20},
        {"a.dds", dds_file(24, 20, true), 24, 20},
        {"rgb.dds", dds_file(24, 20, false), 24, 20},
        {"a.gif", encode_with_freeimage(palette8, FIF_GIF), 24, 20},
        {"flat.gif", encode_with_freeimage(flat8, FIF_GIF), 512, 512},
        {"a.wbmp", encode_with_freeimage(mono, FIF_WBMP), 24, 20},
        {"a.iff", iff_file(24, 20, false, false, iff_body(24, 20, false, false)), 24, 20},
        {"rle.iff", iff_file(512, 20, false, true, iff_body(512, 20, false, true)), 512, 20},
        {"a.lbm", iff_file(25, 20, true, false, iff_body(25, 20, true, false)), 25, 20},
        {"rle.lbm", iff_file(512, 20, true, true, iff_body(512, 20, true, true)), 512, 20},
        {"flat.wbmp", encode_with_freeimage(flat_mono, FIF_WBMP), 512, 512},
        {"a.mng", mng_file(24, 20), 24, 20},
        {"flat.png", encode_with_freeimage(flat8, FIF_PNG), 512, 512},
        {"zip.exr", flat_openexr(512, 512, EXR_ZIP), 512, 512},
        {"piz.exr", flat_openexr(512, 512, EXR_PIZ), 512, 512},
        {"pxr24.exr", flat_openexr(512, 512, EXR_PXR24 | EXR_FLOAT), 512, 512},
        {"b44.exr", flat_openexr(512, 512, EXR_B44), 512, 512},
        {"none.exr", flat_openexr(24, 20, EXR_NONE), 24, 20},
        {"a.ico", encode_with_freeimage(icon32, FIF_ICO), 48, 48},
        {"b.ico", encode_with_freeimage(icon24, FIF_ICO), 48, 48},
        {"c.ico", encode_with_freeimage(icon8, FIF_ICO), 48, 48},
        {"png.ico", encode_with_freeimage(big_icon, FIF_ICO), 256, 256},
        {"a.pct", pict_file(24, 20), 24, 20},
        {"flat.pct", direct_pict(512, 300, true), 512, 300},
        {"narrow.pct", direct_pict(2, 3, true), 2, 3},
        {"imagemagick.pct", fixture("flat_colour.pct"), 320, 240},
        {"imagemagick_palette.pct", fixture("palette_gradient.pct"), 24, 20},
        {"imagemagick_alpha.pct", fixture("alpha_gradient.pct"), 24, 20},
        {"imagemagick_8.ico", fixture("palette_noise.ico"), 32, 32},
        {"imagemagick_32.ico", fixture("alpha_gradient.ico"), 32, 32},
        {"a.xbm", xbm_file(24, 20), 24, 20},
        {"terse.xbm", terse_xbm(512, 64), 512, 64},
    };
    for (FIBITMAP* b : {rgb24, rgba32, palette8, grey8, grey16, mono, floats, grey_floats, flat8, flat_mono, icon24,
                        icon32, icon8, big_icon})
        FreeImage_Unload(b);
    for (const auto& r : loaded) {
        SCOPED_TRACE(r.name);
        const QString path = put(QString::fromLatin1(r.name), r.bytes);
        image_freeimage img;
        const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
        ASSERT_TRUE(img.is_valid()) << err;
        EXPECT_EQ(img.width(), r.width);
        EXPECT_EQ(img.height(), r.height);
    }
}

// Bits given as text ("0" and "1"), packed most significant first, the last byte filled with zeros.
class bit_packer {
public:
    void put(const char* bits, int times = 1) {
        for (int t = 0; t < times; ++t)
            for (const char* c = bits; *c; ++c) {
                if (used_ == 8) {
                    bytes_.append('\0');
                    used_ = 0;
                }
                if (*c == '1') bytes_[bytes_.size() - 1] = char(bytes_[bytes_.size() - 1] | (0x80 >> used_));
                ++used_;
            }
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int used_ = 8;
};

// A raw fax page opens with its size, through the decoder program as in this process, its bits in either order. A
// stream of nothing but end-of-line codes holds no row (six of them close a page), and one of more rows than the
// pixel limit allows is refused from its count: each at once, named once, nothing left running.
TEST_F(decoder_program, a_raw_fax_page_loads_with_its_size_and_streams_beyond_its_limits_are_refused) {
    QFile fixture(data_path("fax_page.g3"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray page = fixture.readAll();
    QByteArray reversed = page;
    for (char& c : reversed) {
        unsigned char r = 0;
        for (int k = 0; k < 8; ++k)
            r = static_cast<unsigned char>(r | ((static_cast<unsigned char>(c) >> k) & 1) << (7 - k));
        c = char(r);
    }
    // Black where ImageMagick drew: the rectangle (100, 40)-(600, 160) and the disc of radius 60 around (1100, 100).
    const auto black = [](int x, int y) {
        return (x >= 100 && x <= 600 && y >= 40 && y <= 160) || (x - 1100) * (x - 1100) + (y - 100) * (y - 100) < 3500;
    };
    for (const auto& [name, bytes] : {std::make_pair("page.g3", page), std::make_pair("reversed.g3", reversed)}) {
        const QString path = put(QString::fromLatin1(name), bytes);
        for (bool in_program : {true, false}) {
            SCOPED_TRACE(std::string(name) + (in_program ? " in the program" : " in process"));
            decoder_process::enabled = in_program;
            image_freeimage img;
            const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
            ASSERT_TRUE(img.is_valid()) << err;
            EXPECT_EQ(img.width(), 1728);
            EXPECT_EQ(img.height(), 200);
            int wrong = 0;
            for (int y = 0; y < 200; y += 3)
                for (int x = 0; x < 1728; x += 7) {
                    // The disc's rim is left out: its pixels are ImageMagick's to round.
                    const int d = (x - 1100) * (x - 1100) + (y - 100) * (y - 100);
                    if (d > 3300 && d < 3900) continue;
                    const std::vector<int> want =
                        black(x, y) ? std::vector<int>{0, 0, 0} : std::vector<int>{255, 255, 255};
                    wrong += rgb_of(img, x, y) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
    decoder_process::enabled = true;

    bit_packer end_of_lines, long_page;
    end_of_lines.put("000000000001", 500000);
    // Rows of 1728 white pixels: a make-up code, a terminating code of 0, an end-of-line code.
    long_page.put("000000000001");
    long_page.put(
        "010011011"
        "00110101"
        "000000000001",
        600000);
    long_page.put("000000000001", 5);
    const struct {
        const char* name;
        QByteArray bytes;
        std::string cause;
    } refused[] = {
        {"end_of_lines.g3", end_of_lines.bytes(), "It cannot be decoded (No row of the fax codes can be decoded)."},
        {"long.g3", long_page.bytes(), "The image is 1728 x 600000 pixels, more than the limit of 1000000000 pixels."},
    };
    for (const auto& r : refused) {
        const QString path = put(QString::fromLatin1(r.name), r.bytes);
        for (bool in_program : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (in_program ? " in the program" : " in process"));
            decoder_process::enabled = in_program;
            image_freeimage img(2, 2);
            const std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
            EXPECT_EQ(img.bitmap(), nullptr);
            EXPECT_EQ(count_of(err, "Can't load " + path.toStdString() + ". " + r.cause + "\n"), 1) << err;
            EXPECT_EQ(count_of(err, "Can't load "), 1) << err;
            EXPECT_TRUE(children().empty());
        }
    }
}

// The lines of the file at path.
QList<QByteArray> lines_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>();
}

// Decoders that run at once take their address space from half of the machine's memory divided among the most that
// may run at once, whenever they start: one more waits for a place. A decode nested in the wait of one holding the
// only place (a remote command handled meanwhile) is refused at once instead of waiting for itself.
TEST_F(decoder_program, decoders_running_at_once_share_half_the_memory_and_wait_for_a_place) {
    const QString log = dir.filePath("runs.log");
    // Each run notes its start with its address space, and its end; it "crashes" (exit 3) so that nothing is decoded.
    decoder_process::program = stand_in("noting.sh", "echo \"start $4\" >> '" + log.toUtf8() +
                                                         "'\nsleep 0.3\necho end >> '" + log.toUtf8() + "'\nexit 3");
    decoder_process::most_at_once = 2;
    const QByteArray psd = photoshop_file(8, 8, {});
    const auto* bytes = reinterpret_cast<const unsigned char*>(psd.constData());
    const std::uint64_t pixels = image_freeimage::max_pixel_count;
    std::vector<decoder_process::result> results(3);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] { r = decoder_process::decode(bytes, std::size_t(psd.size()), FIF_PSD, pixels); });
    for (std::thread& t : threads) t.join();
    const std::uint64_t share =
        decoder_process::address_space_for(pixels, std::size_t(psd.size()), kv::get_memory_info().total_physical, 2);
    int running = 0, most = 0, starts = 0;
    for (const QByteArray& line : lines_of(log)) {
        if (line.startsWith("start ")) {
            ++starts;
            most = std::max(most, ++running);
            EXPECT_EQ(line.mid(6).toULongLong(), share);
        } else {
            --running;
        }
    }
    EXPECT_EQ(starts, 3);
    EXPECT_LE(most, 2);
    for (const auto& r : results) EXPECT_EQ(r.state, decoder_process::outcome::crashed);
    EXPECT_TRUE(children().empty());

    // Nested: the only place is held by a decode further up this thread's stack.
    decoder_process::most_at_once = 1;
    QFile::remove(log);
    decoder_process::result nested;
    QTimer nest;  // ended with the test, should it not have fired
    nest.setSingleShot(true);
    QObject::connect(&nest, &QTimer::timeout,
                     [&] { nested = decoder_process::decode(bytes, std::size_t(psd.size()), FIF_PSD, pixels); });
    nest.start(50);
    const decoder_process::result outer = decoder_process::decode(bytes, std::size_t(psd.size()), FIF_PSD, pixels);
    EXPECT_EQ(outer.state, decoder_process::outcome::crashed);
    EXPECT_EQ(nested.state, decoder_process::outcome::no_place);
    EXPECT_EQ(lines_of(log).size(), 2);
}

// A refusal is remembered for its file when it would come again: the time ran out, the program crashed, or it ran
// out of memory with all the memory a decoder of the file is ever given; not when its share was smaller, as in a
// folder run's read-ahead beside other decoders.
TEST_F(decoder_program, a_refusal_for_memory_is_remembered_only_when_the_decoder_had_its_whole_budget) {
    using outcome = decoder_process::outcome;
    const struct {
        outcome state;
        bool whole_budget;
        bool lasts;
    } rules[] = {
        {outcome::timed_out, false, true},    {outcome::crashed, false, true},
        {outcome::out_of_memory, true, true}, {outcome::out_of_memory, false, false},
        {outcome::failed, true, false},       {outcome::too_large, true, false},
        {outcome::no_place, true, false},     {outcome::not_started, true, false},
    };
    for (const auto& rule : rules) {
        decoder_process::result r;
        r.state = rule.state;
        r.whole_budget = rule.whole_budget;
        EXPECT_EQ(decoder_process::refusal_lasts(r), rule.lasts) << int(rule.state) << " " << rule.whole_budget;
    }

    // A program that runs out of memory, loaded with the share of one of many decoders (smaller than one running
    // alone gets on any machine of more than 2 GB), then with an address space set for every decoder.
    decoder_process::most_at_once = 64;
    kv::decoder_record_head head;
    head.kind = kv::decoder_out_of_memory;
    head.length = 0;
    decoder_process::program = stand_in("out_of_memory.sh", "printf '" + printf_escaped(&head, sizeof head) + "'");
    const QString path = put("pattern.psd", photoshop_file(8, 8, {}));
    ASSERT_LT(decoder_process::address_space_for(image_freeimage::max_pixel_count, 1000),
              decoder_process::address_space_for(image_freeimage::max_pixel_count, 1000,
                                                 kv::get_memory_info().total_physical, 1));
    image_freeimage img;
    std::string err = errors_of([&] { img.load(path, exif_tag_map()); });
    EXPECT_NE(err.find("It needed more memory than the decoder may use"), std::string::npos) << err;
    EXPECT_EQ(decoder_process::earlier_refusal(path), "");
    decoder_process::address_space_bytes = std::uint64_t(2) << 30;
    err = errors_of([&] { img.load(path, exif_tag_map()); });
    EXPECT_EQ(decoder_process::earlier_refusal(path), "It needed more memory than the decoder may use (2048 MB).");
}

// The state letter of a process, or 0 when it is gone.
char process_state(int pid) {
    QFile stat("/proc/" + QString::number(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = stat.readAll();
    const int at = s.lastIndexOf(')');
    return at >= 0 && at + 2 < s.size() ? s[at + 2] : 0;
}

// The processes whose parent is pid.
std::vector<int> children_of(qint64 pid) {
    std::vector<int> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number) continue;
        QFile status("/proc/" + entry + "/status");
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("PPid:") && line.mid(5).trimmed().toLongLong() == pid) found.push_back(entry.toInt());
    }
    return found;
}

// A decoder whose caller was killed has nobody to hand its image to: it ends with its caller at once instead of
// running on to its CPU limit.
TEST_F(decoder_program, a_decoder_ends_with_its_killed_caller) {
    const QString path = put("zeros.pct", pict_of_zeros());
    QProcess caller;
    caller.start(QStringLiteral(KV_DECODER_PARENT_HELPER), {path, decoder_process::program_path()});
    ASSERT_TRUE(caller.waitForStarted(10000));
    int decoder = 0;
    for (int i = 0; i < 1000 && !decoder; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int pid : children_of(caller.processId()))
            if (QFileInfo("/proc/" + QString::number(pid) + "/exe").symLinkTarget().endsWith("orvessa_decoder"))
                decoder = pid;
    }
    ASSERT_NE(decoder, 0) << "the decoder did not start";
    ::kill(pid_t(caller.processId()), SIGKILL);
    caller.waitForFinished(10000);
    int waited_ms = 0;
    while (process_state(decoder) != 0 && process_state(decoder) != 'Z' && waited_ms < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        waited_ms += 20;
    }
    const char state = process_state(decoder);
    EXPECT_TRUE(state == 0 || state == 'Z') << "state " << state << " " << waited_ms << " ms after its caller died";
    if (state != 0 && state != 'Z') ::kill(decoder, SIGKILL);
}

TEST_F(decoder_program, the_program_is_found_beside_the_executable_or_where_the_environment_names_it) {
    decoder_process::program.clear();
    // The suites run from the build tree, where the program sits beside the main executable, not beside them.
    EXPECT_EQ(decoder_process::program_path(), qEnvironmentVariable("KV_DECODER_PROGRAM"));
    EXPECT_TRUE(QFileInfo(decoder_process::program_path()).isExecutable());
    EXPECT_TRUE(decoder_process::decodes(FIF_PSD));
    EXPECT_TRUE(decoder_process::decodes(FIF_RAW));
    for (FREE_IMAGE_FORMAT hardened : {FIF_JPEG, FIF_PNG, FIF_TIFF, FIF_UNKNOWN})
        EXPECT_FALSE(decoder_process::decodes(hardened));
}

}  // namespace
