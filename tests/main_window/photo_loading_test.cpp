// Loading photos, backgrounds and LUTs in the real window, offscreen, over real files, the real image core and
// the real exiftool; message boxes answered by a script.
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <kv/image/io/decoder_process.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>

#include "app_frame_support.h"
#include "files/file_names.h"
#include "main_window/main_window.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"
#include <unistd.h>

#define KV_FIXTURE_APP_NAME "OrvessaPhotoLoadingTest"
#include "window_fixture.h"

namespace {

QStringList captured_warnings;
void capture_warnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) captured_warnings << text;
}

// What the window shows of its photo: the names and the pixels.
struct photo_state {
    QString line_edit, photo_folder, image_input_path, photo_path, last_photo_key;
    QStringList watched;
    QSize input, working;
    QByteArray mask;

    bool operator==(const photo_state& o) const {
        return line_edit == o.line_edit && photo_folder == o.photo_folder && image_input_path == o.image_input_path &&
               photo_path == o.photo_path && last_photo_key == o.last_photo_key && watched == o.watched &&
               input == o.input && working == o.working && mask == o.mask;
    }
};

QByteArray mask_bytes(MainWindow& w) {
    QByteArray out;
    for (int y = 0; y < w.image_mask_optimized.height(); ++y)
        out.append(reinterpret_cast<const char*>(w.image_mask_optimized.scanline(y)), w.image_mask_optimized.width());
    return out;
}

using kv_test::count_of;

class photo_loading_test : public window_fixture {
protected:
    // A key-colour photo with a known subject, written through FreeImage.
    QString key_photo(const QString& name, int w, int h, const QString& format = QStringLiteral("PNG")) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(kv_test::save_photo(kv_test::make_key_colour_photo(w, h).image, path, format));
        return path;
    }
    // Two photos of other sizes and makes for the histogram cases: a key-colour JPEG and a green-screen PNG.
    std::pair<QString, QString> histogram_photos() {
        const QString b = folder.filePath(QStringLiteral("b.png"));
        EXPECT_TRUE(kv_test::make_green_screen_photo(90, 70).image.save(b, "PNG"));
        return {key_photo(QStringLiteral("a.jpg"), 120, 80, QStringLiteral("JPEG")), b};
    }
    // The optimiser shows the histogram of the working photo for key, as a fresh count gives it.
    static void expect_histogram_of_photo_in_place(MainWindow& w, int key) {
        kv::black_white_histogram fresh;
        fresh.calculate(w.image_input_rotated, key);
        EXPECT_EQ(w.bw_optimizer->histogram.bins, fresh.bins);
        EXPECT_EQ(w.bw_optimizer->histogram.auto_black, fresh.auto_black);
        EXPECT_EQ(w.bw_optimizer->histogram.auto_white, fresh.auto_white);
    }
    photo_state state() {
        MainWindow& w = *window;
        return {w.le_open_file_input->text(),
                w.photo_folder,
                w.image_input_path,
                w.photo_path,
                stored("settings_file_last_photo").toString(),
                w.newcomer_watcher.directories(),
                QSize(w.image_input.width(), w.image_input.height()),
                QSize(w.image_input_rotated.width(), w.image_input_rotated.height()),
                mask_bytes(w)};
    }
    // Inside the subject the mask is opaque, on the backdrop transparent.
    void expect_keyed(MainWindow& w, QRect subject) {
        ASSERT_EQ(w.image_mask_optimized.width(), w.image_input_rotated.width());
        const QPoint c = subject.center();
        const auto at = [&](int x, int y) {
            return int(reinterpret_cast<const unsigned char*>(w.image_mask_optimized.scanline(y))[x]);
        };
        EXPECT_GT(at(c.x(), c.y()), 200);
        EXPECT_LT(at(2, 2), 50);
    }
};

TEST_F(photo_loading_test, jpeg_png_and_tiff_are_opened_and_keyed) {
    MainWindow& w = open_window();
    const kv_test::key_colour_photo made = kv_test::make_key_colour_photo(120, 80);
    for (const char* format : {"JPEG", "PNG", "TIFF"}) {
        SCOPED_TRACE(format);
        const QString path = key_photo(QStringLiteral("subject.") + QString::fromLatin1(format).toLower(), 120, 80,
                                       QString::fromLatin1(format));
        w.load_photo(path, true, false, true, true);
        EXPECT_EQ(w.image_input.width(), 120);
        EXPECT_EQ(w.image_input.bytes_per_pixel(), 4);
        EXPECT_EQ(w.image_input_path, path);
        EXPECT_EQ(w.le_open_file_input->text(), path);
        EXPECT_EQ(w.photo_folder, folder.path() + QLatin1Char('/'));
        EXPECT_TRUE(w.photo_watch.is_watching(w.photo_folder));
        EXPECT_TRUE(w.newcomers.is_known(path));
        expect_keyed(w, made.subject);
    }
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(photo_loading_test, rotated_orientation_comes_in_upright_unless_ignored) {
    MainWindow& w = open_window();
    const QString path = key_photo(QStringLiteral("turned.jpg"), 90, 60, QStringLiteral("JPEG"));
    if (!kv_test::write_tags_with_exiftool(path, {QStringLiteral("-Orientation#=6")}))
        GTEST_SKIP() << "exiftool cannot write the tag";
    w.images_buffer.limit = 1 << 30;
    w.load_photo(path, false, false, true, true);
    EXPECT_EQ(QSize(w.image_input.width(), w.image_input.height()), QSize(60, 90));
    EXPECT_EQ(w.image_input.tags.at("Orientation"), "Rotate 90 CW");
    // Toggling the box empties the buffer: the photo is read again as stored.
    w.load_photo(key_photo(QStringLiteral("other.png"), 30, 20), false, false, true, true);
    ASSERT_FALSE(w.images_buffer.entries().empty());
    w.cb_ignore_orientation->setChecked(true);
    EXPECT_TRUE(w.images_buffer.entries().empty());
    w.load_photo(path, false, false, true, true);
    EXPECT_EQ(QSize(w.image_input_rotated.width(), w.image_input_rotated.height()), QSize(90, 60));
}

TEST_F(photo_loading_test, a_folder_becomes_the_photo_folder_with_no_photo) {
    MainWindow& w = open_window();
    w.load_photo(key_photo(QStringLiteral("a.png"), 40, 30), true, false, true, true);
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    const QString sub = folder.filePath(QStringLiteral("sub"));
    w.load_photo(sub, true, false, true, true);
    EXPECT_EQ(w.photo_folder, sub + QLatin1Char('/'));
    EXPECT_EQ(w.le_open_file_input->text(), sub + QLatin1Char('/'));
    EXPECT_FALSE(w.image_input.is_valid());
    EXPECT_FALSE(w.image_input_rotated.is_valid());
    EXPECT_TRUE(w.photo_watch.is_watching(sub + QLatin1Char('/')));
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(photo_loading_test, step_timers_name_the_steps_and_where_the_photo_came_from) {
    MainWindow& w = open_window();
    w.images_buffer.limit = 1 << 30;
    const QString a = key_photo(QStringLiteral("a.png"), 40, 30);
    const QString b = key_photo(QStringLiteral("b.png"), 40, 30);
    testing::internal::CaptureStdout();
    w.load_photo(QString(), true, false, true, true);
    w.load_photo(a, true, false, true, true);
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_NE(first.find("<- void MainWindow::load_photo(QString, bool, bool, bool, bool)"), std::string::npos);
    EXPECT_NE(first.find("<- load photo from drive"), std::string::npos);
    for (const char* step : {"0 init", "1 load photo", "2 optimizer", "3 load_brush", "4 A", "5 load_thumbnails"})
        EXPECT_NE(first.find(std::string("<- ") + step), std::string::npos) << step;
    EXPECT_EQ(first.find("store buffered"), std::string::npos);

    w.load_photo(b, true, false, true, true);
    testing::internal::CaptureStdout();
    w.load_photo(a, true, false, true, true);
    const std::string back = testing::internal::GetCapturedStdout();
    EXPECT_NE(back.find("<- 1 store buffered"), std::string::npos);
    EXPECT_NE(back.find("GB/s"), std::string::npos);
    EXPECT_NE(back.find("<- load photo from buffered images"), std::string::npos);
}

TEST_F(photo_loading_test, a_photo_from_the_buffer_is_keyed_as_one_from_the_drive) {
    MainWindow& w = open_window();
    w.images_buffer.limit = 1 << 30;
    const QString a = key_photo(QStringLiteral("a.jpg"), 120, 80, QStringLiteral("JPEG"));
    const QString b = key_photo(QStringLiteral("b.png"), 100, 70);
    w.load_photo(a, true, false, true, true);
    // An opened photo is shown in the composite view: both pictures are keyed there.
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    const photo_state from_drive = state();
    const QImage output_drive = static_cast<const QImage&>(w.image_output).copy();
    w.load_photo(b, true, false, true, true);
    testing::internal::CaptureStdout();
    w.load_photo(a, true, false, true, true);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("from buffered images"), std::string::npos);
    EXPECT_TRUE(state() == from_drive);
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), output_drive);
    // A changed file is read again.
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    f.close();
    w.load_photo(b, true, false, true, true);
    testing::internal::CaptureStdout();
    w.load_photo(a, true, false, true, true);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("from drive"), std::string::npos);
}

// Answers Retry once after repairing the file, so the loop reads it again.
class repairing_prompts : public kv::prompt_provider {
public:
    explicit repairing_prompts(std::function<void()> repair) : repair_(std::move(repair)) { previous_ = install(this); }
    ~repairing_prompts() override { install(previous_); }
    kv::prompt_answer ask(const kv::prompt_request& request, const std::function<kv::prompt_answer()>&) override {
        asked.push_back(request);
        kv::prompt_answer a;
        a.button = asked.size() == 1 ? QMessageBox::Retry : QMessageBox::Cancel;
        if (asked.size() == 1) repair_();
        return a;
    }
    std::vector<kv::prompt_request> asked;

private:
    std::function<void()> repair_;
    kv::prompt_provider* previous_;
};

TEST_F(photo_loading_test, bad_input_asks_cancel_keeps_the_photo_and_retry_loads_the_repaired_file) {
    MainWindow& w = open_window();
    const QString good = key_photo(QStringLiteral("good.png"), 120, 80);
    QByteArray jpeg_bytes;
    {
        const QString jpeg = key_photo(QStringLiteral("whole.jpg"), 64, 48, QStringLiteral("JPEG"));
        QFile f(jpeg);
        f.open(QIODevice::ReadOnly);
        jpeg_bytes = f.readAll();
    }
    enum class special { none, fifo, device };
    struct bad {
        const char* name;
        QByteArray bytes;  ///< empty: no file
        bool unreadable;
        special kind = special::none;
        const char* cause = nullptr;  ///< what the log says of the path, and the box of a file that is there
    };
    const bad cases[] = {
        {"missing.jpg", QByteArray(), false},
        {"garbage.jpg", QByteArray(3000, '\x5a'), false, special::none,
         "It cannot be decoded (Not a JPEG file: starts with 0x5a 0x5a)."},
        {"truncated.jpg", jpeg_bytes.left(jpeg_bytes.size() / 3), false, special::none,
         "It cannot be decoded (Invalid JPEG file structure: missing SOS marker)."},
        {"locked.jpg", jpeg_bytes, true, special::none, "Permission denied"},
        // Made here: a named pipe nobody writes to, and a link to a device that never ends.
        {"pipe.jpg", QByteArray(), false, special::fifo, "not a regular file but a named pipe"},
        {"zero.jpg", QByteArray(), false, special::device, "not a regular file but a character device"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        if (c.kind == special::fifo) {
            ASSERT_TRUE(kv_test::make_fifo(path));
        }
        if (c.kind == special::device) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        }
        if (!c.bytes.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        if (c.unreadable) {
            QFile::setPermissions(path, QFileDevice::WriteOwner);
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly)) {
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                continue;  // running as root: the file is readable anyway
            }
        }
        w.load_photo(good, true, false, true, true);
        const photo_state before = state();
        prompts.asked.clear();
        prompts.button(QMessageBox::Cancel);
        {
            testing::internal::CaptureStderr();
            const kv_test::fifo_guard guard(path);
            w.load_photo(path, true, false, true, true);
            EXPECT_FALSE(guard.fired()) << "the window waited on the pipe";
            const std::string err = testing::internal::GetCapturedStderr();
            if (c.cause) {
                EXPECT_NE(err.find("Can't load " + path.toStdString() + ". " + c.cause), std::string::npos) << err;
            }
        }
        EXPECT_TRUE(state() == before);
        if (c.kind != special::none) {
            // A path that exists but is no regular file is refused at once: no box asks whether it still exists,
            // where Retry would only ask again.
            EXPECT_TRUE(prompts.asked.empty()) << prompts.asked[0].title.toStdString();
            // As a background (a brush packet's or a theme's): the background line unchanged.
            const QString background = w.le_background ? w.le_background->text() : QString();
            const kv_test::fifo_guard guard(path);
            w.load_background(path, false, false);
            EXPECT_FALSE(guard.fired()) << "the background load waited on the pipe";
            if (w.le_background) {
                EXPECT_EQ(w.le_background->text(), background);
            }
            QFile::remove(path);
            continue;
        }
        ASSERT_EQ(prompts.asked.size(), 1u);
        const QString base = QFileInfo(path).baseName();
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open ") + base);
        // A file that is there and was refused is named with the cause; the question is for a file that is gone.
        EXPECT_EQ(prompts.asked[0].text,
                  QStringLiteral("Couldn't open: ") + path +
                      (c.cause ? QStringLiteral("\n") + QString::fromLatin1(c.cause)
                               : QStringLiteral("\nDoes it still exist? Is the drive plugged in / reachable?")));
        EXPECT_EQ(prompts.asked[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
        EXPECT_EQ(prompts.asked[0].default_button, QMessageBox::Retry);
        EXPECT_EQ(prompts.asked[0].icon, QMessageBox::Critical);

        // Retry after the file was repaired loads it.
        repairing_prompts retry([&] {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(jpeg_bytes);
        });
        w.load_photo(path, true, false, true, true);
        EXPECT_EQ(retry.asked.size(), 1u);
        EXPECT_EQ(w.image_input_path, path);
        EXPECT_EQ(w.le_open_file_input->text(), path);
        EXPECT_EQ(w.image_input_rotated.width(), 64);
        QFile::remove(path);
    }
}

// A JPEG whose data end early (copied halfway from the card) is not shown as a photo: the can't-open box names the
// file and the cause; Cancel keeps the photo shown, Retry once the copy is complete opens the whole photo.
TEST_F(photo_loading_test, a_jpeg_cut_short_is_refused_with_its_cause_and_retry_opens_it_once_whole) {
    MainWindow& w = open_window();
    const QString good = key_photo(QStringLiteral("shown.png"), 120, 80);
    const QString whole = key_photo(QStringLiteral("whole.jpg"), 320, 240, QStringLiteral("JPEG"));
    QByteArray bytes;
    {
        QFile f(whole);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    const QString cut = folder.filePath(QStringLiteral("cut.jpg"));
    const auto write_cut = [&](const QByteArray& b) {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    };
    write_cut(bytes.left(bytes.size() / 2));
    w.load_photo(good, true, false, true, true);
    prompts.asked.clear();
    prompts.button(QMessageBox::Cancel);
    w.load_photo(cut, true, false, true, true);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open cut"));
    EXPECT_EQ(prompts.asked[0].text,
              QStringLiteral("Couldn't open: ") + cut +
                  QStringLiteral("\nThe data end early: the file may be incomplete or damaged."));
    EXPECT_EQ(w.image_input_path, good);
    EXPECT_EQ(w.image_input.width(), 120);

    // The copy completes while the box is up: Retry opens the whole photo.
    repairing_prompts retry([&] { write_cut(bytes); });
    w.load_photo(cut, true, false, true, true);
    EXPECT_EQ(retry.asked.size(), 1u);
    EXPECT_EQ(w.image_input_path, cut);
    EXPECT_EQ(w.image_input.width(), 320);
    EXPECT_EQ(w.image_input.height(), 240);
}

// A step whose photo cannot be opened leaves the window naming the photo it still shows: its brush file is written
// under its own name, none under the other file's.
TEST_F(photo_loading_test, a_cancelled_step_keeps_the_name_of_the_photo_shown) {
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("step")));
    const QString good = folder.filePath(QStringLiteral("step/a.png"));
    ASSERT_TRUE(kv_test::make_green_screen_photo(120, 80).image.save(good));
    const QString bad = folder.filePath(QStringLiteral("step/b.jpg"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, '\x5a'));
    }
    MainWindow& w = open_window();
    w.load_photo(good, true, false, true, true);
    prompts.button(QMessageBox::Cancel);
    EXPECT_FALSE(w.photo_next(true, true, true, true));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(w.le_open_file_input->text(), good);
    EXPECT_EQ(w.image_input_path, good);
    EXPECT_TRUE(w.le_output_folder->text().contains(QStringLiteral("/a_ov")))
        << w.le_output_folder->text().toStdString();
    w.brush_changed = true;
    (void)w.write_brush();
    EXPECT_TRUE(QFileInfo::exists(file_names::brush_path(good)));
    EXPECT_FALSE(QFileInfo::exists(file_names::brush_path(bad)));
}

TEST_F(photo_loading_test, names_with_a_line_feed_or_a_leading_dash_load_like_any_other) {
    MainWindow& w = open_window();
    for (const char* name : {"-photo.jpg", "two\nlines.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = key_photo(QString::fromLatin1(name), 50, 40, QStringLiteral("JPEG"));
        if (!kv_test::write_tags_with_exiftool(path, {QStringLiteral("-Orientation#=6")}))
            GTEST_SKIP() << "exiftool cannot write the tag";
        w.load_photo(path, true, false, true, true);
        EXPECT_EQ(w.image_input_path, path);
        // The tags came through the metadata layer: the photo is upright.
        EXPECT_EQ(QSize(w.image_input.width(), w.image_input.height()), QSize(40, 50));
    }
    EXPECT_TRUE(prompts.asked.empty());
}

// A photo that cannot be read, by the decoder program (BMP), by the decoders of the window's own process (JPEG,
// PNG) or at all (an empty file), is named once in the log with the cause, however many reads the load makes of
// it; the box names the file with that cause.
TEST_F(photo_loading_test, a_photo_that_cannot_be_read_is_named_once_per_load) {
    MainWindow& w = open_window();
    const QString good = key_photo(QStringLiteral("good.png"), 120, 80);
    // Real photos, damaged: a JPEG whose Huffman tables are overwritten, a PNG whose pixel data are.
    const auto damaged = [this](const char* name, const char* format, const char* tag, int from) {
        QFile f(key_photo(QStringLiteral("whole_") + QLatin1String(name), 64, 48, QLatin1String(format)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        const int at = bytes.indexOf(tag);
        EXPECT_GT(at, 0);
        for (int i = at + from; i < at + from + 24 && i < bytes.size(); ++i) bytes[i] = char(0x55);
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } rows[] = {
        {"bad.bmp", QByteArray("BM") + QByteArray(60, '\x7f'), "It cannot be decoded (Unknown bmp subtype"},
        {"empty.png", QByteArray(), "The file is empty."},
        {"bad.jpg", damaged("bad.jpg", "JPEG", "\xFF\xC4", 4),
         "It cannot be decoded (Bogus Huffman table definition)."},
        {"bad.png", damaged("bad.png", "PNG", "IDAT", 8), "It cannot be decoded (IDAT: invalid"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = folder.filePath(QString::fromLatin1(r.name));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(r.bytes);
        }
        w.load_photo(good, true, false, true, true);
        prompts.asked.clear();
        prompts.button(QMessageBox::Cancel);
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            w.load_photo(path, true, false, true, true);
            err = streams.text();
        }
        EXPECT_EQ(count_of(err, "Can't load "), 1) << err;
        const std::string named = "Can't load " + path.toStdString() + ". ";
        const std::size_t line = err.find(named + r.reason);
        ASSERT_NE(line, std::string::npos) << err;
        const std::string cause = err.substr(line + named.size(), err.find('\n', line) - line - named.size());
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open ") + QFileInfo(path).baseName());
        EXPECT_EQ(prompts.asked[0].text,
                  QStringLiteral("Couldn't open: ") + path + QLatin1Char('\n') + QString::fromStdString(cause));
        EXPECT_EQ(w.image_input_path, good);
    }
}

// A photo or background that is not there is named in the log with its cause, once for each attempt to open it,
// however it was asked for; the box asks whether it still exists, and the window keeps its photo.
TEST_F(photo_loading_test, a_missing_photo_or_background_is_named_once_per_attempt) {
    MainWindow& w = open_window();
    const QString good = key_photo(QStringLiteral("good.png"), 120, 80);
    const QString gone = folder.filePath(QStringLiteral("gone.jpg"));
    const QString gone_background = folder.filePath(QStringLiteral("gone_background.png"));
    const QString gone_folder = folder.filePath(QStringLiteral("gone/photo.png"));
    const struct {
        const char* way;
        QString path;
        bool chosen_in_dialog;
        std::function<void()> open;
    } ways[] = {
        {"named (remote command, start-up)", gone, false, [&] { w.load_photo(gone, true, true, true, true); }},
        {"in a folder that is gone", gone_folder, false, [&] { w.load_photo(gone_folder, true, true, true, true); }},
        {"thumbnail", gone, false, [&] { w.thumbnail_clicked(gone); }},
        {"open dialog", gone, true, [&] { w.open_photo_dialog(); }},
        {"background", gone_background, false, [&] { w.load_background(gone_background, true, false); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        w.load_photo(good, true, false, true, true);
        prompts.asked.clear();
        prompts.answers.clear();
        if (way.chosen_in_dialog) prompts.files({way.path});
        // Retry once, then give up: two attempts, two lines.
        prompts.button(QMessageBox::Retry).button(QMessageBox::Cancel);
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            way.open();
            err = streams.text();
        }
        EXPECT_EQ(count_of(err, "Can't load "), 2) << err;
        EXPECT_EQ(count_of(err, "Can't load " + way.path.toStdString() + ". No such file or directory\n"), 2) << err;
        const std::size_t boxes = way.chosen_in_dialog ? 1 : 0;
        ASSERT_EQ(prompts.asked.size(), boxes + 2);
        for (std::size_t i = boxes; i < prompts.asked.size(); ++i)
            EXPECT_EQ(prompts.asked[i].text,
                      QStringLiteral("Couldn't open: ") + way.path +
                          QStringLiteral("\nDoes it still exist? Is the drive plugged in / reachable?"));
        EXPECT_EQ(w.image_input_path, good);
    }
}

// The lines that name a photo skipped, a background or a LUT being read write a line break in a name as "\n": a
// name cannot forge a line of the log.
TEST_F(photo_loading_test, log_lines_name_files_with_a_line_break_in_printable_form) {
    MainWindow& w = open_window();
    const QString background = folder.filePath(QStringLiteral("two\nlines.png"));
    ASSERT_TRUE(kv_test::save_photo(kv_test::make_green_screen_photo(40, 30).image, background, QStringLiteral("PNG")));
    const QString lut = folder.filePath(QStringLiteral("two\nlines.cube"));
    ASSERT_TRUE(QFile::copy(kv_test::data_path(QStringLiteral("ocio_iridas_3d.cube")), lut));
    // A PICT file of zeros keeps the decoder busy until its time limit; the photo is then skipped.
    const QString hanging = folder.filePath(QStringLiteral("two\nzeros.pct"));
    {
        QFile f(hanging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(150, '\0'));
    }
    const int time_limit = kv::decoder_process::time_limit_ms;
    kv::decoder_process::time_limit_ms = 500;
    std::string log;
    {
        kv_test::std_streams_to_file streams;
        w.load_background(background, false, false);
        w.load_lut(lut);
        w.load_photo(hanging, false, false, false, false);
        log = streams.text();
    }
    kv::decoder_process::time_limit_ms = time_limit;
    kv::decoder_process::forget_refusals();
    const std::string dir = folder.path().toStdString();
    for (const std::string& line :
         {"load_background: reading " + dir + "/two\\nlines.png\n", "load_lut: reading " + dir + "/two\\nlines.cube\n",
          "load_photo: skipped " + dir + "/two\\nzeros.pct - It took longer than 0.5 s"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    }
    EXPECT_EQ(log.find("\nlines."), std::string::npos) << log;
    EXPECT_EQ(log.find("\nzeros.pct"), std::string::npos) << log;
}

TEST_F(photo_loading_test, a_growing_file_is_read_once_complete_and_an_endless_one_is_given_up) {
    MainWindow& w = open_window();
    QByteArray whole;
    {
        const QString source = key_photo(QStringLiteral("source.png"), 200, 150);
        QFile f(source);
        f.open(QIODevice::ReadOnly);
        whole = f.readAll();
    }
    const QString path = folder.filePath(QStringLiteral("arriving.png"));
    std::thread writer = kv_test::write_in_pieces(path, whole, 20, std::chrono::milliseconds(15));
    w.load_photo(path, true, false, true, true);
    writer.join();
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(w.image_input.width(), 200);
    EXPECT_EQ(w.image_input_path, path);

    const photo_state before = state();
    const QString endless = folder.filePath(QStringLiteral("endless.png"));
    {
        const kv_test::endless_writer grower(endless, whole.left(512), std::chrono::milliseconds(5));
        w.growing_file_limit_ms = 600;
        captured_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture_warnings);
        w.load_photo(endless, true, false, true, true);
        qInstallMessageHandler(previous);
    }
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(state() == before);
    ASSERT_EQ(captured_warnings.size(), 1);
    EXPECT_TRUE(captured_warnings[0].contains(endless)) << captured_warnings[0].toStdString();
}

TEST_F(photo_loading_test, a_photo_is_read_during_the_wait_unless_the_buffer_is_about_to_give_it) {
    MainWindow& w = open_window();
    const QString a = key_photo(QStringLiteral("a.jpg"), 120, 80, QStringLiteral("JPEG"));
    w.load_photo(a, true, false, true, true);
    EXPECT_EQ(w.photo_wait_read.kept(), 1);
    const photo_prefetch::image_photo plain = photo_prefetch::read(a, true);
    ASSERT_EQ(QSize(w.image_input.width(), w.image_input.height()), QSize(plain.width(), plain.height()));
    for (int y = 0; y < plain.height(); ++y)
        ASSERT_EQ(std::memcmp(w.image_input.scanline(y), plain.scanline(y), std::size_t(plain.width()) * 4), 0);

    // The current photo opened again comes from the buffer: reading it meanwhile would be wasted.
    w.images_buffer.limit = 1 << 30;
    testing::internal::CaptureStdout();
    w.load_photo(a, true, false, true, true);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("from buffered images"), std::string::npos);
    EXPECT_EQ(w.photo_wait_read.kept(), 1);
    w.images_buffer.limit = 0;
    w.load_photo(a, true, false, true, true);
    EXPECT_EQ(w.photo_wait_read.kept(), 2);
    EXPECT_TRUE(prompts.asked.empty());
}

// The histogram is made while the wait for a growing file runs out; it is the one of the photo in place, for the key
// colour in force, for photos of other sizes and contents one after another, and for a turned photo too.
TEST_F(photo_loading_test, the_histogram_made_during_the_wait_is_that_of_the_photo_in_place) {
    MainWindow& w = open_window();
    const auto [a, b] = histogram_photos();
    const struct {
        const char* name;
        QString path;
        int key;
        float turn;
    } cases[] = {
        {"green key", a, 2, 0.0f}, {"another photo", b, 2, 0.0f},
        {"blue key", a, 3, 0.0f},  {"red key, other photo", b, 1, 0.0f},
        {"turned", a, 2, 1.5f},
    };
    int kept = w.photo_wait_read.kept();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.chromakey_color = c.key;
        w.dial_rotation->set_value(c.turn, false);
        w.load_photo(c.path, true, false, true, true);
        EXPECT_EQ(w.photo_wait_read.kept(), ++kept);
        ASSERT_TRUE(w.image_input_rotated.is_valid());
        ASSERT_EQ(w.chromakey_color, c.key);
        expect_histogram_of_photo_in_place(w, c.key);
    }
}

// A photo read ahead brings the histogram its reading thread counted for the key colour of then; the window takes
// it only when it is the one of the photo in place for the key colour in force, and otherwise counts its own.
TEST_F(photo_loading_test, a_photo_read_ahead_brings_its_histogram_when_it_still_fits) {
    MainWindow& w = open_window();
    const auto [a, b] = histogram_photos();
    const struct {
        const char* name;
        QString path;
        int key_when_read, key_when_loaded;
        float turn_when_loaded;
        bool counted_ahead;
    } cases[] = {
        {"green key", a, 2, 2, 0.0f, true},
        {"red key, other photo", b, 1, 1, 0.0f, true},
        {"key changed meanwhile", a, 2, 3, 0.0f, false},
        {"turned meanwhile", b, 2, 2, 1.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.chromakey_color = c.key_when_read;
        w.dial_rotation->set_value(0.0f, false);
        w.photo_ahead.start(c.path, w.load_upright(), 1000, w.prepare_ahead(c.path));
        ASSERT_TRUE(w.photo_ahead.wait());
        w.chromakey_color = c.key_when_loaded;
        w.dial_rotation->set_value(c.turn_when_loaded, false);
        const int taken = w.photo_ahead.taken();
        testing::internal::CaptureStdout();
        w.load_photo(c.path, true, false, true, true);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(w.photo_ahead.taken(), taken + 1);
        // The window's own count prints its time; the reading thread's was printed before the load.
        EXPECT_EQ(printed.find("histogram calculation") != std::string::npos, !c.counted_ahead);
        ASSERT_TRUE(w.image_input_rotated.is_valid());
        ASSERT_EQ(w.chromakey_color, c.key_when_loaded);
        expect_histogram_of_photo_in_place(w, c.key_when_loaded);
    }
}

// A folder run names the photo after the next when its turn starts and again when it steps on: the read goes on as
// it is, and so does the histogram it counts.
TEST_F(photo_loading_test, a_read_named_again_brings_the_histogram_it_counts) {
    MainWindow& w = open_window();
    const auto [a, b] = histogram_photos();
    w.chromakey_color = 2;
    w.dial_rotation->set_value(0.0f, false);
    const bool upright = w.load_upright();
    w.photo_ahead.start(b, upright, 1000, w.prepare_ahead(b));
    w.photo_ahead.follow_with(a, upright, 1000, w.prepare_ahead(a));
    w.photo_ahead.follow_with(a, upright, 1000, w.prepare_ahead(a));
    w.load_photo(b, true, false, true, true);
    ASSERT_EQ(w.photo_ahead.pending(), QFileInfo(a).absoluteFilePath());
    ASSERT_TRUE(w.photo_ahead.wait());
    const int taken = w.photo_ahead.taken();
    testing::internal::CaptureStdout();
    w.load_photo(a, true, false, true, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(w.photo_ahead.taken(), taken + 1);
    EXPECT_EQ(printed.find("histogram calculation"), std::string::npos);
    expect_histogram_of_photo_in_place(w, 2);
}

// The embedded profile of a photo as the window holds it; empty without one.
QByteArray embedded_profile(const MainWindow& w) {
    const FIICCPROFILE* p = w.image_input_rotated.is_valid() ? w.image_input_rotated.get_icc_profile() : nullptr;
    return p && p->data && p->size > 0 ? QByteArray(static_cast<const char*>(p->data), int(p->size)) : QByteArray();
}

// Photos of six coloured blocks that carry the same wide-gamut profile, written by other programs in every format
// that holds one: each is converted in the photo view exactly as the JPEG with that profile converts the same pixels,
// whichever way it is opened (as the command line opens it, a thumbnail click, the read ahead of the next photo, a
// folder run).
TEST_F(photo_loading_test, a_photos_embedded_profile_is_used_whatever_its_format_and_way_in) {
    const char* const formats[] = {"pillow_rgb8.png",  "magick_palette8.png", "magick_rgb24.png",
                                   "magick_rgb48.png", "pillow.tif",          "magick.tif",
                                   "magick_rgb48.tif", "magick.webp",         "magick.psd"};
    const QString photos = folder.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    const auto copy = [&](const QString& name) {
        const QString path = photos + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::copy(kv_test::data_path(QStringLiteral("wide_gamut/") + name), path)) << qPrintable(name);
        return path;
    };
    MainWindow& w = open_window();
    // Every load reads its file.
    w.images_buffer.limit = 0;

    // The JPEG: its profile, and the picture its pixels make in the photo view.
    const QString jpeg = copy(QStringLiteral("pillow.jpg"));
    w.load_photo(jpeg, true, true, true, true);
    ASSERT_TRUE(settle_window(w));
    const QByteArray profile = embedded_profile(w);
    ASSERT_EQ(profile.size(), 704);
    ASSERT_NE(w.image_input_rotated.get_icc_profile_transform(), nullptr);
    ASSERT_TRUE(w.icc_profile_lut.is_valid());
    const auto* table_bits = reinterpret_cast<const std::uint32_t*>(w.icc_profile_lut.bits());
    const std::vector<std::uint32_t> jpeg_table(table_bits, table_bits + (std::size_t(1) << 24));
    // A wide-gamut profile: the backdrop's saturated green is shown less saturated than its numbers.
    EXPECT_NE(jpeg_table[0x14B428] & 0xFFFFFFu, 0x14B428u);

    // The photo view shows each pixel of the photo as the JPEG's conversion gives it.
    const auto expect_converted_as_the_jpeg = [&](const QString& path) {
        ASSERT_EQ(w.image_input_path, path);
        EXPECT_EQ(embedded_profile(w), profile);
        EXPECT_NE(w.image_input_rotated.get_icc_profile_transform(), nullptr);
        w.switch_to_photo_view();
        ASSERT_TRUE(settle_window(w));
        ASSERT_EQ(w.image_output.width(), 24);
        ASSERT_EQ(w.image_output.height(), 16);
        int off = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const std::uint32_t in = w.image_input_rotated.get(x, y).value() & 0xFFFFFFu;
                const std::uint32_t shown = std::uint32_t(w.image_output.pixel(x, y)) & 0xFFFFFFu;
                off += shown != (jpeg_table[in] & 0xFFFFFFu);
            }
        EXPECT_EQ(off, 0) << "pixels shown otherwise than the JPEG's conversion";
        // The green block: the file's own numbers, 20, 180, 40 (the JPEG and a 16-bit file near them).
        const kv::pixel_argb green = w.image_input_rotated.get(2, 2);
        EXPECT_NEAR(green.r, 20, 2);
        EXPECT_NEAR(green.g, 180, 2);
        EXPECT_NEAR(green.b, 40, 2);
    };
    expect_converted_as_the_jpeg(jpeg);

    const struct {
        const char* way;
        std::function<void(const QString&)> open;
    } ways[] = {
        {"command line", [&](const QString& p) { w.load_photo(p, true, true, true, true); }},
        {"thumbnail click", [&](const QString& p) { w.thumbnail_clicked(p); }},
        {"read ahead",
         [&](const QString& p) {
             w.photo_ahead.start(p, w.load_upright(), 1000, w.prepare_ahead(p));
             ASSERT_TRUE(w.photo_ahead.wait());
             const int taken = w.photo_ahead.taken();
             w.load_photo(p, true, false, true, true);
             EXPECT_EQ(w.photo_ahead.taken(), taken + 1);
         }},
    };
    QStringList paths;
    for (const char* name : formats) paths << copy(QString::fromLatin1(name));
    for (const auto& way : ways) {
        for (const QString& path : paths) {
            SCOPED_TRACE(std::string(way.way) + ": " + QFileInfo(path).fileName().toStdString());
            // From another photo each time, so that every load is a load of its own.
            w.load_photo(jpeg, true, false, true, true);
            ASSERT_TRUE(settle_window(w));
            way.open(path);
            ASSERT_TRUE(settle_window(w));
            expect_converted_as_the_jpeg(path);
        }
    }

    // A folder run keys each photo (the ones after the first read ahead) with the profile its file carries.
    std::map<QString, QByteArray> keyed_with;
    w.update_listener = [&](const MainWindow::update_call&) {
        if (w.folder_save.running() && w.image_input_rotated.is_valid() &&
            w.image_input_rotated.get_icc_profile_transform())
            keyed_with[w.image_input_path] = embedded_profile(w);
    };
    w.load_photo(paths.first(), true, false, true, true);
    w.path_save = folder.filePath(QStringLiteral("out")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(w.path_save));
    w.update_output_file_name();
    w.use_current_settings_for_folder = true;
    w.slot_save_folder();
    EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
    w.update_listener = nullptr;
    for (const QString& path : paths + QStringList{jpeg}) {
        SCOPED_TRACE("folder run: " + QFileInfo(path).fileName().toStdString());
        ASSERT_TRUE(keyed_with.count(path));
        EXPECT_EQ(keyed_with.at(path), profile);
    }
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(photo_loading_test, an_unturned_working_photo_shares_the_rows_of_the_photo_on_every_way_in) {
    MainWindow& w = open_window();
    w.images_buffer.limit = 1 << 30;
    const QString a = key_photo(QStringLiteral("a.jpg"), 120, 80, QStringLiteral("JPEG"));
    const QString b = key_photo(QStringLiteral("b.png"), 90, 70);
    const auto expect_shared = [&](const char* way) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(w.image_input.is_valid());
        EXPECT_EQ(w.image_input_rotated.bits(), w.image_input.bits());
        EXPECT_EQ(QSize(w.image_input_rotated.width(), w.image_input_rotated.height()),
                  QSize(w.image_input.width(), w.image_input.height()));
        EXPECT_EQ(w.image_input_rotated.tags, w.image_input.tags);
        EXPECT_EQ(w.image_input_rotated.is_jpeg, w.image_input.is_jpeg);
    };
    w.load_photo(a, true, false, true, true);
    expect_shared("from the drive");
    w.load_photo(b, true, false, true, true);
    expect_shared("another size from the drive");
    w.load_photo(a, true, false, true, true);
    expect_shared("from the buffer");
    w.photo_ahead.start(b, w.load_upright(), 1000);
    w.load_photo(b, true, false, true, true);
    EXPECT_EQ(w.photo_ahead.taken(), 1);
    expect_shared("read ahead");
    const QImage shown = static_cast<const QImage&>(w.image_output).copy();

    // A file that cannot be read leaves the photo and its working photo as they were.
    const QString broken = folder.filePath(QStringLiteral("broken.png"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a photo");
    }
    w.load_photo(broken, true, false, true, true);
    ASSERT_EQ(prompts.asked.size(), 1u);
    expect_shared("after a file that cannot be read");
    w.update_images();
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), shown);

    // Turned, it has rows of its own.
    w.dial_rotation->set_value(1.5f, false);
    w.load_photo(a, true, false, true, true);
    ASSERT_TRUE(w.image_input_rotated.is_valid());
    EXPECT_NE(w.image_input_rotated.bits(), w.image_input.bits());
}

TEST_F(photo_loading_test, background_is_converted_fitted_and_read_once) {
    MainWindow& w = open_window();
    w.load_photo(key_photo(QStringLiteral("photo.png"), 1000, 1000), false, false, true, true);
    const QString wide = folder.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(kv_test::save_photo(kv_test::make_green_screen_photo(200, 100).image, wide, QStringLiteral("PNG")));
    QImage(2000, 1000, QImage::Format_ARGB32).save(wide, "PNG");
    testing::internal::CaptureStdout();
    w.load_background(wide, false, true);
    w.load_background(wide, false, true);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(log, "load_background: reading"), 1);
    EXPECT_EQ(count_of(log, "<- load_background"), 2);
    EXPECT_EQ(w.view_mode, 3);
    EXPECT_EQ(w.image_background.width(), 2000);
    EXPECT_EQ(w.image_background.bytes_per_pixel(), 4);
    // The composition's copy went through the background's transform into the working profile.
    MainWindow::image_photo expected = w.image_background;
    expected.apply_icc_profile(w.image_background.get_icc_profile_transform());
    EXPECT_EQ(std::memcmp(expected.scanline(0), w.image_background_work.scanline(0), 2000 * 4), 0);
    EXPECT_FLOAT_EQ(w.foreground_placement->scale, 0.5f);
    EXPECT_EQ(w.foreground_placement->offset_x, 500);
    EXPECT_EQ(w.foreground_placement->offset_y, 0);
    EXPECT_EQ(w.foreground_placement->shown_offset_x, 500);
    EXPECT_EQ(stored("settings_file_last_background").toString(), wide);
    EXPECT_EQ(stored("path_background").toString(), folder.path() + QLatin1Char('/'));

    // A background that cannot be read: Cancel keeps the previous one and its names.
    prompts.button(QMessageBox::Cancel);
    w.load_background(folder.filePath(QStringLiteral("gone.png")), false, false);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open gone"));
    EXPECT_EQ(w.background_path, wide);
    EXPECT_EQ(w.image_background.width(), 2000);
    EXPECT_EQ(stored("settings_file_last_background").toString(), wide);
}

// Every way to a background starts it unblurred: loading one (also the same again) and stepping to the next.
TEST_F(photo_loading_test, a_new_background_starts_without_the_last_ones_blur) {
    MainWindow& w = open_window();
    w.load_photo(key_photo(QStringLiteral("photo.png"), 200, 200), false, false, true, true);
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("backgrounds")));
    const QString first = folder.filePath(QStringLiteral("backgrounds/back1.png"));
    const QString second = folder.filePath(QStringLiteral("backgrounds/back2.png"));
    QImage(300, 200, QImage::Format_ARGB32).save(first, "PNG");
    QImage(300, 200, QImage::Format_ARGB32).save(second, "PNG");
    const std::function<void()> ways[] = {
        [&] { w.load_background(second, false, false); },
        [&] { w.load_background(second, false, false); },
        [&] { w.background_next(); },
    };
    w.load_background(first, false, false);
    for (const auto& way : ways) {
        w.fader_background_blur->set_value(30.0f, true);
        ASSERT_EQ(w.le_background_blur->text(), QStringLiteral("30"));
        way();
        EXPECT_EQ(w.fader_background_blur->value(), 0.0f);
        EXPECT_EQ(w.le_background_blur->text(), QStringLiteral("0"));
    }
    EXPECT_EQ(w.background_path.toStdString(), first.toStdString()) << "stepped on from the second";
}

TEST_F(photo_loading_test, luts_by_case_sensitive_suffix_read_once_and_failures_change_nothing) {
    MainWindow& w = open_window();
    const auto copy = [&](const char* data, const QString& name) {
        const QString to = folder.filePath(name);
        QFile::copy(kv_test::data_path(QString::fromLatin1(data)), to);
        return to;
    };
    const QString cube = copy("ocio_iridas_3d.cube", QStringLiteral("look.cube"));
    const QString three = copy("ocio_discreet-3d-lut.3dl", QStringLiteral("look.3dl"));
    const QString upper = copy("ocio_iridas_3d.cube", QStringLiteral("look.CUBE"));
    const QString kvlut = folder.filePath(QStringLiteral("look.kvlut"));
    {
        kv::lut3d made(5);
        made.set_identity(0.5f);
        ASSERT_TRUE(made.save_kvlut(kvlut, QStringLiteral("half"), QStringLiteral("test"), QStringLiteral("me")));
    }
    // Read by its case-sensitive suffix: "look.CUBE" goes to the .3dl reader, whose table differs.
    const auto same_table = [](const kv::lut3d& a, const kv::lut3d& b) {
        return a.edge_length == b.edge_length && a.values.size() == b.values.size() &&
               std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(a.values[0])) == 0;
    };
    kv::lut3d as_3dl, as_cube;
    as_3dl.load_3dl(upper);
    as_cube.load_cube(cube);
    ASSERT_FALSE(same_table(as_3dl, as_cube));
    w.load_lut(upper);
    EXPECT_TRUE(same_table(w.lut, as_3dl));
    w.load_lut(cube);
    EXPECT_TRUE(same_table(w.lut, as_cube));

    testing::internal::CaptureStdout();
    for (const QString& path : {three, kvlut, kvlut}) {
        w.load_lut(path);
        EXPECT_EQ(w.le_lut_path->text(), path);
        EXPECT_EQ(stored("path_lut").toString(), path);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(log, "load_lut: reading"), 2);
    EXPECT_EQ(w.lut.edge_length, 5);
    EXPECT_TRUE(prompts.asked.empty());

    // Read failures: the reader's text in an "Error" box; the LUT in use, its line and "path_lut" stay.
    const QString one_d = folder.filePath(QStringLiteral("ramp.cube"));
    {
        QFile f(one_d);
        f.open(QIODevice::WriteOnly);
        f.write("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
    }
    const QString broken = folder.filePath(QStringLiteral("broken.cube"));
    {
        QFile f(broken);
        f.open(QIODevice::WriteOnly);
        f.write("LUT_3D_SIZE 2\n0 0 0\nnot numbers\n");
    }
    for (const QString& path : {one_d, broken}) {
        SCOPED_TRACE(path.toStdString());
        prompts.asked.clear();
        w.load_lut(path);
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error"));
        EXPECT_EQ(prompts.asked[0].parent, &w);
        if (path == one_d)
            EXPECT_EQ(prompts.asked[0].text,
                      QStringLiteral("ERROR while loading CUBE LUT: One dimensional LUTs are not supported."));
        else
            EXPECT_FALSE(prompts.asked[0].text.isEmpty());
        EXPECT_EQ(w.le_lut_path->text(), kvlut);
        EXPECT_EQ(stored("path_lut").toString(), kvlut);
        EXPECT_EQ(w.lut.edge_length, 5);
    }

    // A missing file: Retry/Cancel; Cancel removes the LUT.
    prompts.asked.clear();
    prompts.button(QMessageBox::Cancel);
    const QString gone = folder.filePath(QStringLiteral("gone.cube"));
    w.load_lut(gone);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open ") + gone);
    EXPECT_EQ(prompts.asked[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_TRUE(w.le_lut_path->text().isEmpty());
    EXPECT_TRUE(stored("path_lut").toString().isEmpty());
    EXPECT_EQ(w.lut.edge_length, 17);
}

TEST_F(photo_loading_test, load_mask_returns_false_and_changes_nothing) {
    MainWindow& w = open_window();
    w.load_photo(key_photo(QStringLiteral("a.png"), 40, 30), true, false, true, true);
    const photo_state before = state();
    EXPECT_FALSE(w.load_mask(key_photo(QStringLiteral("m.png"), 40, 30), true, true, true, true));
    EXPECT_TRUE(state() == before);
}

TEST_F(photo_loading_test, scene_rectangle_keeps_the_visible_centre_and_apparent_size) {
    MainWindow& w = open_window();
    kv_graphics_view& v = *w.view;
    const auto visible = [&] { return v.mapToScene(v.viewport()->rect()).boundingRect(); };
    w.set_scene_rect(QRectF(0, 0, 4000, 3000));
    // A quarter of the picture in view, off centre.
    v.fitInView(QRectF(2000, 1500, 2000, 1500), Qt::KeepAspectRatio);
    v.centerOn(3000, 2250);
    const QRectF before = visible();
    w.set_scene_rect(QRectF(0, 0, 2000, 1500));
    const QRectF after = visible();
    EXPECT_NEAR(after.center().x(), before.center().x() / 2, 8);
    EXPECT_NEAR(after.center().y(), before.center().y() / 2, 8);
    EXPECT_NEAR(after.width(), before.width() / 2, 8);
    // The same rectangle again changes nothing.
    w.set_scene_rect(QRectF(0, 0, 2000, 1500));
    EXPECT_NEAR(visible().center().x(), after.center().x(), 1);
    EXPECT_NEAR(visible().width(), after.width(), 1);
    // A remembered centre outside the new rectangle: the view centres on the rectangle.
    w.set_scene_rect(QRectF(0, 0, 100, 50));
    EXPECT_NEAR(visible().center().x(), 50, 2);
}

}  // namespace
