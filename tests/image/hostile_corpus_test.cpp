// The checked-in hostile corpus (tests/data/hostile): every file loads as decided. The names say what
// to expect: files named "valid_..." load, every other one is refused with a message or an exception.
// tools/valgrind_hostile.sh runs this suite under valgrind, where the decoders are watched too.

#include "hostile_corpus.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <kv/core/exception.h>
#include <kv/core/json.h>
#include <kv/image/io/decoder_process.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/lut/lut3d.h>
#include <kv/image/store/image_unified.h>

#include "test_support.h"

namespace {

using namespace kv_test;

QDir corpus() { return QDir(data_path("hostile")); }

TEST(hostile_corpus, images_load_as_decided) {
    // The files whose decoders hang are refused once the decoder program's time is up: a second is enough here.
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 1000;
    int count = 0;
    for (const QFileInfo& info : corpus().entryInfoList(
             {"*.tif", "*.png", "*.gif", "*.pct", "*.xbm", "*.mng", "*.jng", "*.exr", "*.psd", "*.jpg"}, QDir::Files)) {
        SCOPED_TRACE(info.fileName().toStdString());
        ++count;
        kv::image_freeimage img(2, 2);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        img.load(info.absoluteFilePath(), exif_tag_map());
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        const bool valid = info.fileName().startsWith("valid_");
        EXPECT_EQ(img.is_valid(), valid);
        if (!valid) {
            // Refused by the loader, or by the image library itself (a decoder that reads memory it never filled
            // may fail instead of hanging).
            const bool refused =
                err.find("Can't load " + info.absoluteFilePath().toStdString() + ". ") != std::string::npos ||
                err.find("FreeImage Error (fif=") != std::string::npos;
            EXPECT_TRUE(refused) << err;
        }
    }
    EXPECT_GE(count, 13);
    kv::decoder_process::time_limit_ms = time_limit;
}

// Paths that are no regular files, made at run time (a named pipe cannot be checked in, a device not made without
// privileges): every loader refuses them at once with a message naming the path and what it is, and never waits
// on the pipe or reads the device to its end. Links to them count as what they point to.
TEST(hostile_corpus, pipes_and_devices_are_refused_without_waiting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath("pipe.png");
    ASSERT_TRUE(make_fifo(pipe));
    const QString zero = dir.filePath("zero.jpg");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString pipe_link = dir.filePath("pipe_link.tif");
    ASSERT_TRUE(QFile::link(pipe, pipe_link));
    const QString folder = dir.filePath("folder.png");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    const struct {
        QString path;
        const char* kind;
    } paths[] = {
        {pipe, "a named pipe"}, {zero, "a character device"}, {pipe_link, "a named pipe"}, {folder, "a folder"}};
    const QString lut_suffixes[] = {".cube", ".3dl", ".kvlut"};
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path.toStdString());
        const std::string cause = std::string("not a regular file but ") + p.kind;
        for (int way = 0; way < 2; ++way) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            bool valid = true;
            {
                fifo_guard guard(pipe);
                if (way == 0) {
                    kv::image_freeimage img(2, 2);
                    img.load(p.path, exif_tag_map());
                    valid = img.is_valid();
                } else {
                    // With its tags: the metadata tool is not handed the path either.
                    kv::image_unified<kv::image_freeimage> img;
                    valid = img.load(p.path, false, false, true) || img.is_valid();
                }
                EXPECT_FALSE(guard.fired()) << "the loader waited on the pipe";
            }
            testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(valid);
            EXPECT_NE(err.find("Can't load " + p.path.toStdString() + ". " + cause), std::string::npos) << err;
        }
        // The LUT readers, through a link of their suffix.
        for (const QString& suffix : lut_suffixes) {
            const QString lut_path = dir.filePath(QFileInfo(p.path).completeBaseName() + suffix);
            QFile::remove(lut_path);
            ASSERT_TRUE(QFile::link(p.path, lut_path));
            kv::lut3d lut(2);
            lut.set_identity(1.0f);
            std::string error;
            {
                fifo_guard guard(pipe);
                try {
                    if (suffix == ".cube")
                        lut.load_cube(lut_path);
                    else if (suffix == ".3dl")
                        lut.load_3dl(lut_path);
                    else
                        lut.load_kvlut(lut_path);
                } catch (const kv::exception& e) {
                    error = e.what();
                }
                EXPECT_FALSE(guard.fired()) << "the LUT reader waited on the pipe";
            }
            EXPECT_NE(error.find(lut_path.toStdString()), std::string::npos) << error;
            EXPECT_NE(error.find(cause), std::string::npos) << error;
            EXPECT_EQ(lut.edge_length, 2);
        }
    }
}

TEST(hostile_corpus, luts_load_as_decided) {
    int count = 0;
    for (const QFileInfo& info : corpus().entryInfoList({"*.3dl", "*.cube", "*.kvlut"}, QDir::Files | QDir::System)) {
        SCOPED_TRACE(info.fileName().toStdString());
        ++count;
        kv::lut3d lut(2);
        lut.set_identity(1.0f);
        std::string error;
        try {
            const QString path = info.absoluteFilePath();
            if (path.endsWith(".cube"))
                lut.load_cube(path);
            else if (path.endsWith(".kvlut"))
                lut.load_kvlut(path);
            else
                lut.load_3dl(path);
        } catch (const kv::exception& e) {
            error = e.what();
        }
        const bool valid = info.fileName().startsWith("valid_");
        EXPECT_EQ(error.empty(), valid) << error;
        EXPECT_TRUE(lut.is_usable());
        if (!valid) {
            EXPECT_EQ(lut.edge_length, 2);
        }
    }
    EXPECT_GE(count, 6);
}

TEST(hostile_corpus, json_texts_are_read) {
    int count = 0;
    for (const QFileInfo& info : corpus().entryInfoList({"*.json"}, QDir::Files)) {
        SCOPED_TRACE(info.fileName().toStdString());
        ++count;
        QFile f(info.absoluteFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        std::string text = f.readAll().toStdString();
        const kv::json::value v = kv::json::value::from_json(text);
        std::string written = v.to_json(false, 0, "%f");
        kv::json::value::from_json(written);
    }
    EXPECT_GE(count, 1);
}

// Writes the corpus files the tests can make into $KV_HOSTILE_CORPUS_DIR: how the checked-in files
// were made. Run with --gtest_also_run_disabled_tests --gtest_filter=hostile_corpus.DISABLED_*.
TEST(hostile_corpus, DISABLED_write_generated_files) {
    const char* dir = std::getenv("KV_HOSTILE_CORPUS_DIR");
    ASSERT_NE(dir, nullptr);
    const QDir out(QString::fromLocal8Bit(dir));
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"valid_iptc_big_endian.tif", big_endian_tiff_with_iptc()},
        {"valid_profile_and_exif.tif", tiff_with_profile_and_exif(described_srgb_profile("Hostile test profile"))},
        {"valid_signed16_grey.tif", signed_grey_tiff(16)},
        {"valid_signed32_grey.tif", signed_grey_tiff(32)},
        {"huge_header.png", png_with_header(60000, 60000)},
        {"short_data_header.png", png_with_header(30000, 30000)},
        {"huge_frame.gif", gif_with_huge_frame()},
        {"huge_header.tif", tiff_with_huge_header()},
        {"zeros.pct", pict_of_zeros()},
        {"one_line.xbm", one_line_xbm()},
        {"signature_only.mng", QByteArray("\x8aMNG\r\n\x1a\n", 8)},
        {"signature_only.jng", QByteArray("\x8bJNG\r\n\x1a\n", 8)},
        {"cut_after_version.exr", QByteArray("v/1\x01\x02\x00\x00\x00", 8)},
    };
    for (const auto& f : files) {
        ASSERT_FALSE(f.bytes.isEmpty()) << f.name;
        ASSERT_TRUE(write_file(out.filePath(f.name), f.bytes)) << f.name;
    }
}

// Writes small TIFFs of every layout the TIFF reader handles into $KV_TIFF_SEED_DIR: the seeds of the
// TIFF fuzz target (fuzz/corpus/tiff_decode).
TEST(hostile_corpus, DISABLED_write_tiff_seeds) {
    const char* dir = std::getenv("KV_TIFF_SEED_DIR");
    ASSERT_NE(dir, nullptr);
    const QDir out(QString::fromLocal8Bit(dir));
    auto spec = [](auto change) {
        tiff_spec s = rgb8_tiff(20, 18);
        change(s);
        return make_tiff(s);
    };
    auto grey = [](tiff_spec& s, std::uint16_t bits, std::uint16_t format, std::uint16_t photometric) {
        s.samples_per_pixel = 1;
        s.bits_per_sample = bits;
        s.sample_format = format;
        s.photometric = photometric;
        s.pixels.assign(std::size_t(s.width) * s.height * bits / 8, 0x5a);
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"rgb_lzw_predictor.tif", spec([](tiff_spec& s) { s.compression = 5, s.predictor = 2; })},
        {"rgb_tiled_deflate.tif", spec([](tiff_spec& s) { s.tiled = true, s.compression = 8; })},
        {"rgb_planar_tiled.tif", spec([](tiff_spec& s) { s.tiled = true, s.planar_separate = true; })},
        {"rgb_jpeg_ycbcr.tif", spec([](tiff_spec& s) { s.photometric = 6, s.compression = 7, s.rows_per_strip = 16; })},
        {"rgb_packbits_big_endian.tif", spec([](tiff_spec& s) { s.compression = 32773, s.big_endian = true; })},
        {"grey16.tif", spec([&](tiff_spec& s) { grey(s, 16, 1, 1); })},
        {"grey_float.tif", spec([&](tiff_spec& s) { grey(s, 32, 3, 1); })},
        {"grey_double_white_is_zero.tif", spec([&](tiff_spec& s) { grey(s, 64, 3, 0); })},
        {"grey4.tif", spec([&](tiff_spec& s) {
             grey(s, 4, 1, 1);
             s.pixels.resize(std::size_t(s.width / 2) * s.height);
         })},
        {"cmyk.tif", spec([](tiff_spec& s) {
             s.photometric = 5;
             s.samples_per_pixel = 4;
             s.pixels.resize(std::size_t(s.width) * s.height * 4, 0x33);
         })},
    };
    for (const auto& f : files) {
        ASSERT_FALSE(f.bytes.isEmpty()) << f.name;
        ASSERT_TRUE(write_file(out.filePath(f.name), f.bytes)) << f.name;
    }
}

}  // namespace
