// What the real window, offscreen, does when an allocation or a thread start fails on the way: while a photo is
// opened (its brush file read, its pictures made), during a folder run, while a brush file is saved. The failures
// are made on the window's own thread by the suites' allocation-failure shim; the files, the metadata tool and
// the image core are the real ones.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/message_box.h>

#include "allocation_failures.h"
#include "app_frame_support.h"
#include "main_window/dialogs/dz_dialog_saving.h"
#include "main_window/main_window.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "test_support.h"

#define KV_FIXTURE_APP_NAME "OrvessaMemoryFailureTest"
#include "shim_window_fixture.h"

namespace {

using kv_test::count_of;

// The bytes of a marking plane, row by row.
QByteArray plane_bytes(const MainWindow::image8& p) {
    QByteArray out;
    for (int y = 0; y < p.height(); ++y) out.append(reinterpret_cast<const char*>(p.scanline(y)), p.width());
    return out;
}

unsigned char& marking(MainWindow& w, int x, int y) {
    return reinterpret_cast<unsigned char*>(w.image_brush.scanline(y))[x];
}

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class memory_failure_test : public shim_window_fixture {
protected:
    // Opens path while one allocation of a bitmap of bytes (with FreeImage's header) fails, and settles; what the
    // window wrote on the standard streams meanwhile. The prompts asked before are forgotten.
    std::string load_while_one_bitmap_fails(MainWindow& w, const QString& path, std::size_t bytes) {
        prompts.asked.clear();
        const int failed_before = kv_test::allocations_failed();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            kv_test::fail_allocations(bytes, 1, bytes + 4096);
            w.load_photo(path, true, false, true, true);
            kv_test::stop_failing();
            err = streams.text();
        }
        EXPECT_TRUE(settle_window(w));
        EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);
        return err;
    }
    // Opens the photo and gives it markings of its own (a block marked white at the given corner), written into its
    // brush file as a photo that is left writes them.
    void mark_and_save(MainWindow& w, const QString& path, int corner) {
        w.load_photo(path, true, false, true, true);
        ASSERT_TRUE(settle_window(w));
        for (int y = corner; y < corner + 20; ++y)
            for (int x = corner; x < corner + 30; ++x) marking(w, x, y) = 255;
        w.brush_changed = true;
        ASSERT_EQ(w.write_brush().how, MainWindow::brush_write::done);
        ASSERT_TRUE(QFileInfo::exists(QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                                      QStringLiteral(".brush")));
    }
    static bool keyed(MainWindow& w) {
        // The subject is kept and the backdrop cut away.
        const QByteArray mask = plane_bytes(w.image_mask_optimized);
        if (mask.size() != w.image_input_rotated.width() * w.image_input_rotated.height() || mask.isEmpty())
            return false;
        const auto [low, high] = std::minmax_element(mask.begin(), mask.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
        return static_cast<unsigned char>(*low) < 50 && static_cast<unsigned char>(*high) > 200;
    }
};

// One allocation that fails while a photo is opened, on either side of the moment it replaces the photo shown:
// while its brush file is read, or while its pictures are made by its first update. The photo is refused once,
// in the log and in its box, by the memory (the brush file named as the one being read, not as damaged). The window
// is then as before the load: the photo shown before is back with the markings of its brush file (read again from
// the drive, the last-images buffer being off), updates run, the refused photo is not the one to reopen at start,
// its brush file is untouched, and the next photo opens and is keyed as usual.
TEST_F(memory_failure_test, a_failed_allocation_while_a_photo_opens_leaves_the_window_as_before_the_load) {
    MainWindow& w = open_window();
    ASSERT_EQ(w.images_buffer.limit, 0);
    const QString shown = photo(QStringLiteral("shown.png"), 320, 240);
    const QString refused = photo(QStringLiteral("refused.png"), 400, 300);
    const QString next = photo(QStringLiteral("next.png"), 360, 270);
    const QString refused_brush = folder.filePath(QStringLiteral("refused.brush"));
    mark_and_save(w, refused, 40);
    mark_and_save(w, shown, 10);
    w.load_photo(shown, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    const QByteArray shown_markings = plane_bytes(w.image_brush);
    const QByteArray brush_file_before = file_bytes(refused_brush);
    ASSERT_FALSE(brush_file_before.isEmpty());
    const std::size_t plane = 400 * 300;

    const struct {
        const char* moment;
        std::string cause;
        std::function<void()> arm;
    } moments[] = {
        // The text field names the photo right before its brush file is read.
        {"while its brush file is read",
         "It ran out of memory while its brush file " + refused_brush.toStdString() + " was read; ",
         [&] {
             QObject::connect(w.le_open_file_input, &QLineEdit::textChanged, &w, [&](const QString& text) {
                 if (text == refused) kv_test::fail_allocations(plane);
             });
         }},
        {"while its pictures are made", "It ran out of memory while it was opened; ",
         [&] {
             w.update_listener = [&](const MainWindow::update_call&) {
                 if (w.image_input_path == refused) kv_test::fail_allocations(plane);
             };
         }},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.moment);
        const int failed_before = kv_test::allocations_failed();
        const int skips = w.skip_composite_updates;
        m.arm();
        prompts.asked.clear();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            w.load_photo(refused, true, false, true, true);
            err = streams.text();
        }
        kv_test::stop_failing();
        QObject::disconnect(w.le_open_file_input, &QLineEdit::textChanged, &w, nullptr);
        w.update_listener = nullptr;
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);

        const std::string line = "Can't load " + refused.toStdString() + ". " + m.cause;
        EXPECT_EQ(count_of(err, "Can't load "), 1) << err;
        EXPECT_EQ(count_of(err, line), 1) << err;
        EXPECT_EQ(count_of(err, "damaged"), 0) << err;
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open refused"));
        EXPECT_TRUE(prompts.asked[0].memory_failure);
        EXPECT_TRUE(prompts.asked[0].text.startsWith(QStringLiteral("Couldn't open: ") + refused + QLatin1Char('\n') +
                                                     QString::fromStdString(m.cause)))
            << prompts.asked[0].text.toStdString();

        EXPECT_EQ(w.image_input_path, shown);
        EXPECT_EQ(w.le_open_file_input->text(), shown);
        ASSERT_TRUE(w.image_input_rotated.is_valid());
        EXPECT_EQ(w.image_input_rotated.width(), 320);
        EXPECT_EQ(plane_bytes(w.image_brush), shown_markings);
        EXPECT_FALSE(w.updates_suspended);
        EXPECT_EQ(w.skip_composite_updates, skips);
        EXPECT_TRUE(keyed(w));
        EXPECT_EQ(stored("settings_file_last_photo").toString(), shown);
        EXPECT_EQ(file_bytes(refused_brush), brush_file_before);

        w.load_photo(next, true, false, true, true);
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(w.image_input_path, next);
        EXPECT_TRUE(keyed(w));
        w.load_photo(shown, true, false, true, true);
        ASSERT_TRUE(settle_window(w));
    }
}

// An update that runs out of memory with no load or save around it: the user turns Desaturate Key up, and the
// colour table that the key's desaturation needs (made by the first update that uses it, on the window's thread)
// cannot be allocated. Pictures of the photo's size are kept from update to update and an output picture that cannot
// be made is reported, not thrown, so this table is what such an update fails on. The two updates of the turn (the
// knob dragged, then let go elsewhere) fail alike and share one refusal: the photo is given up once, in the log
// and in its box, with the memory words, once the update has returned. The photo shown before comes back keyed, with
// the value turned in; the refused photo's brush file is as it was, its markings there when it opens again, and the
// next Ctrl+S writes a result.
TEST_F(memory_failure_test, an_update_that_runs_out_of_memory_gives_the_photo_up_and_the_one_before_comes_back) {
    MainWindow& w = open_window();
    const QString before = photo(QStringLiteral("a_before.png"), 320, 240);
    const QString refused = photo(QStringLiteral("b_refused.png"), 400, 300);
    const QString refused_brush = folder.filePath(QStringLiteral("b_refused.brush"));
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    mark_and_save(w, refused, 40);
    const QByteArray markings = plane_bytes(w.image_brush);
    const QByteArray brush_file_before = file_bytes(refused_brush);
    w.load_photo(before, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    w.load_photo(refused, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    ASSERT_TRUE(w.desaturation_table.empty());
    w.path_save = out + QLatin1Char('/');
    w.update_output_file_name();

    const std::size_t table = std::size_t(1) << 24 << 2;
    kv_dial* const knob = w.dial_desaturate_key;
    prompts.asked.clear();
    const int failed_before = kv_test::allocations_failed();
    std::string err;
    {
        kv_test::std_streams_to_file streams;
        kv_test::fail_allocations(table, 2, table + 64);
        QTest::mousePress(knob, Qt::LeftButton, Qt::NoModifier, QPoint(knob->width() / 2, 4));
        QTest::mouseMove(knob, QPoint(knob->width() / 2 + 1, 4));
        QTest::mouseRelease(knob, Qt::LeftButton, Qt::NoModifier, QPoint(knob->width() - 2, knob->height() / 2));
        // The refusal waits for the update's callers to return.
        EXPECT_EQ(w.image_input_path, refused);
        kv_test::stop_failing();
        ASSERT_TRUE(settle_window(w));
        err = streams.text();
    }
    EXPECT_EQ(kv_test::allocations_failed(), failed_before + 2);
    EXPECT_EQ(count_of(err, "Can't load "), 1) << err;
    EXPECT_EQ(count_of(err, "Can't load " + refused.toStdString() + ". It ran out of memory while "), 1) << err;
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open b_refused"));
    EXPECT_TRUE(prompts.asked[0].memory_failure);
    EXPECT_TRUE(prompts.asked[0].text.startsWith(QStringLiteral("Couldn't open: ") + refused +
                                                 QStringLiteral("\nIt ran out of memory while ")))
        << prompts.asked[0].text.toStdString();

    EXPECT_EQ(w.image_input_path, before);
    EXPECT_EQ(w.le_open_file_input->text(), before);
    ASSERT_TRUE(w.image_input_rotated.is_valid());
    EXPECT_EQ(w.image_input_rotated.width(), 320);
    EXPECT_EQ(stored("settings_file_last_photo").toString(), before);
    EXPECT_FALSE(w.updates_suspended);
    EXPECT_FALSE(w.is_busy());
    // The value turned in stands, and with the memory there its table is made.
    EXPECT_GT(knob->QAbstractSlider::value(), 0);
    EXPECT_EQ(w.desaturation_table.size(), table / 4);
    EXPECT_TRUE(keyed(w));
    EXPECT_EQ(file_bytes(refused_brush), brush_file_before);

    prompts.asked.clear();
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(settle_until([&] { return !QDir(out).entryList(QDir::Files).isEmpty() && !w.is_busy_saving; }));
    EXPECT_TRUE(prompts.asked.empty());
    QStringList results = QDir(out).entryList(QDir::Files, QDir::Name);
    results.replaceInStrings(QRegularExpression(QStringLiteral("_ov.*$")), QString());
    EXPECT_EQ(results, QStringList{QStringLiteral("a_before")});

    w.load_photo(refused, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.image_input_path, refused);
    EXPECT_EQ(plane_bytes(w.image_brush), markings);
    EXPECT_TRUE(keyed(w));
}

// A folder run whose photo's picture cannot be made (the output picture's allocation fails) shows no box, neither
// the out-of-memory box nor a Retry/Cancel box: the photo is left out with one line that names it with the memory
// words (its refusal's), and the run saves the others.
TEST_F(memory_failure_test, a_folder_run_leaves_out_a_photo_whose_pictures_cannot_be_made_without_a_box) {
    // As the program's start installs it.
    kv::install_out_of_memory_box();
    MainWindow& w = open_window();
    const QString shoot = folder.filePath(QStringLiteral("shoot"));
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(shoot) && QDir().mkpath(out));
    const auto in_shoot = [&](const char* name, int width, int height) {
        const QString path = shoot + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(
            kv_test::save_photo(kv_test::make_key_colour_photo(width, height).image, path, QStringLiteral("PNG")));
        return path;
    };
    const QString first = in_shoot("a.png", 320, 240);
    const QString refused = in_shoot("b.png", 400, 300);
    in_shoot("c.png", 320, 240);
    w.load_photo(first, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    w.path_save = out + QLatin1Char('/');
    w.update_output_file_name();
    w.use_current_settings_for_folder = true;
    // The output picture of the refused photo's size, made by its first update in the run.
    bool armed = false;
    w.update_listener = [&](const MainWindow::update_call&) {
        if (armed || !w.folder_save.running() || w.image_input_path != refused) return;
        armed = true;
        kv_test::fail_allocations(std::size_t(400) * 300 * 4, 1, std::size_t(400) * 300 * 4);
    };
    prompts.asked.clear();
    const int failed_before = kv_test::allocations_failed();
    std::string err;
    {
        kv_test::std_streams_to_file streams;
        w.slot_save_folder();
        EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving; }));
        err = streams.text();
    }
    kv_test::stop_failing();
    w.update_listener = nullptr;
    EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);

    for (const kv::prompt_request& asked : prompts.asked) ADD_FAILURE() << "box: " << asked.title.toStdString();
    EXPECT_EQ(count_of(err, "slot_save_folder: left out " + refused.toStdString()), 0) << err;
    EXPECT_EQ(count_of(err, "load_photo: skipped " + refused.toStdString()), 0) << err;
    EXPECT_EQ(count_of(err, "Can't load " + refused.toStdString() + ". It ran out of memory while it was opened; "), 1)
        << err;
    EXPECT_EQ(count_of(err, "Out Of Memory while creating an image: 400 x 300"), 1) << err;
    QStringList results = QDir(out).entryList(QDir::Files, QDir::Name);
    results.replaceInStrings(QRegularExpression(QStringLiteral("_ov.*$")), QString());
    EXPECT_EQ(results, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

// A brush file of another writer than the program's own (read through Qt's reader) whose picture cannot be held
// while it is read: one allocation of its plane's size fails inside the reader, or its copy for unpacking comes out
// empty. Either is the memory's failure, not the file's: the photo is refused naming the brush file (not as damaged,
// not opened with neutral markings), the window goes back to the photo it showed, and the brush file stays as it
// was, its markings read back whole once the memory is there.
TEST_F(memory_failure_test, a_brush_file_read_short_of_memory_is_never_taken_for_damaged) {
    MainWindow& w = open_window();
    const QString shown = photo(QStringLiteral("shown.png"), 320, 240);
    const QString marked = photo(QStringLiteral("marked.png"), 400, 300);
    const QString brush = folder.filePath(QStringLiteral("marked.brush"));
    mark_and_save(w, marked, 40);
    const QByteArray markings = plane_bytes(w.image_brush);
    {
        // The same markings and settings as another writer stores them.
        QImageReader reader(brush, "png");
        const QString description = reader.text(QStringLiteral("Description"));
        QImage plane = reader.read();
        ASSERT_FALSE(description.isEmpty());
        ASSERT_EQ(plane.format(), QImage::Format_Grayscale8);
        plane.setText(QStringLiteral("Description"), description);
        ASSERT_TRUE(QFile::remove(brush));
        ASSERT_TRUE(plane.save(brush, "PNG"));
    }
    w.load_photo(shown, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    // Read back whole as it is now.
    w.load_photo(marked, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(plane_bytes(w.image_brush), markings);
    w.load_photo(shown, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    const QByteArray brush_file_before = file_bytes(brush);
    // Qt's picture of the grey plane, and its copy, are the allocations of this size.
    const std::size_t plane = 400 * 300;

    const struct {
        const char* moment;
        int passed;
    } moments[] = {{"inside Qt's reader", 0}, {"the copy of the picture read", 1}};
    for (const auto& m : moments) {
        SCOPED_TRACE(m.moment);
        const int failed_before = kv_test::allocations_failed();
        QObject::connect(w.le_open_file_input, &QLineEdit::textChanged, &w, [&](const QString& text) {
            if (text == marked) kv_test::fail_allocations(plane, 1, plane, m.passed);
        });
        prompts.asked.clear();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            w.load_photo(marked, true, false, true, true);
            err = streams.text();
        }
        kv_test::stop_failing();
        QObject::disconnect(w.le_open_file_input, &QLineEdit::textChanged, &w, nullptr);
        ASSERT_TRUE(settle_window(w));
        EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);

        const std::string line = "Can't load " + marked.toStdString() + ". It ran out of memory while its brush file " +
                                 brush.toStdString() + " was read; ";
        EXPECT_EQ(count_of(err, line), 1) << err;
        EXPECT_EQ(count_of(err, "cannot be decoded"), 0) << err;
        EXPECT_EQ(count_of(err, "neutral"), 0) << err;
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open marked"));
        EXPECT_TRUE(prompts.asked[0].memory_failure);
        EXPECT_EQ(w.image_input_path, shown);
        EXPECT_TRUE(keyed(w));
        // Saving the brush file of the photo shown touches no other; the refused photo's file is as it was.
        w.brush_changed = true;
        EXPECT_EQ(w.write_brush().how, MainWindow::brush_write::done);
        EXPECT_EQ(file_bytes(brush), brush_file_before);
    }
    w.load_photo(marked, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.image_input_path, marked);
    EXPECT_EQ(plane_bytes(w.image_brush), markings);
}

// A photo taken from the last-images buffer whose copy cannot be allocated (the clone of its bitmap fails) is given
// up like every photo whose allocation fails while it opens: named with the memory words in the log and its box, and
// the photo shown before is back, keyed, with a view that shows it.
TEST_F(memory_failure_test, a_photo_whose_copy_out_of_the_last_images_buffer_fails_is_given_up) {
    MainWindow& w = open_window();
    w.images_buffer.limit = std::int64_t(256) << 20;
    const QString buffered = photo(QStringLiteral("buffered.png"), 400, 300);
    const QString shown = photo(QStringLiteral("shown.png"), 320, 240);
    w.load_photo(buffered, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    w.load_photo(shown, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    ASSERT_TRUE(w.images_buffer.holds(buffered, last_images_buffer::slot_photo));
    const QString zoom = w.zoom_combo->currentText();

    // The bitmap of 400 x 300 pixels of four bytes.
    const std::string err = load_while_one_bitmap_fails(w, buffered, std::size_t(400) * 300 * 4);
    EXPECT_EQ(count_of(err, "Can't load " + buffered.toStdString() + ". It ran out of memory while it was opened; "), 1)
        << err;
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Couldn't open buffered"));
    EXPECT_TRUE(prompts.asked[0].memory_failure);
    EXPECT_EQ(w.image_input_path, shown);
    ASSERT_TRUE(w.image_input_rotated.is_valid());
    EXPECT_EQ(w.image_input_rotated.width(), 320);
    EXPECT_TRUE(keyed(w));
    EXPECT_EQ(w.zoom_combo->currentText(), zoom);

    // With the memory there it opens from the buffer.
    w.load_photo(buffered, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.image_input_path, buffered);
    EXPECT_EQ(w.image_input_rotated.width(), 400);
    EXPECT_TRUE(keyed(w));
}

// The last-images buffer only saves reading a file again: when the copy of the photo being left cannot be allocated,
// that photo is left out of the buffer with one line, and the next photo opens as asked, with no box. The photo left
// out opens again afterwards from its files, with its markings.
TEST_F(memory_failure_test, a_copy_into_the_last_images_buffer_that_fails_leaves_the_photo_out_and_the_next_opens) {
    MainWindow& w = open_window();
    w.images_buffer.limit = std::int64_t(256) << 20;
    const QString shown = photo(QStringLiteral("shown.png"), 400, 300);
    const QString next = photo(QStringLiteral("next.png"), 320, 240);
    mark_and_save(w, shown, 10);
    const QByteArray markings = plane_bytes(w.image_brush);
    w.load_photo(shown, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    // Nothing is buffered whose memory the copy could take.
    w.images_buffer.clear();

    // The bitmap of 400 x 300 pixels of four bytes.
    const std::string err = load_while_one_bitmap_fails(w, next, std::size_t(400) * 300 * 4);
    EXPECT_EQ(count_of(err, "load_photo: left out of the last-images buffer " + shown.toStdString() +
                                " - It ran out of memory while it was copied; "),
              1)
        << err;
    EXPECT_EQ(count_of(err, "Can't load"), 0) << err;
    EXPECT_TRUE(prompts.asked.empty()) << prompts.asked[0].title.toStdString();
    EXPECT_EQ(w.image_input_path, next);
    EXPECT_EQ(w.image_input_rotated.width(), 320);
    EXPECT_TRUE(keyed(w));
    EXPECT_FALSE(w.images_buffer.holds(shown, last_images_buffer::slot_photo));

    w.load_photo(shown, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.image_input_path, shown);
    EXPECT_EQ(w.image_input_rotated.width(), 400);
    EXPECT_EQ(plane_bytes(w.image_brush), markings);
    EXPECT_TRUE(keyed(w));
}

// A folder run on a window whose threads cannot all be started: the first reading thread of the photos read ahead,
// or every thread the window starts during the run (reading threads, writer threads, the encoder's). Each counts as
// the failed allocation of its step, which then runs on the window's thread: the run saves every photo and ends, and
// nothing waits for a read or a write that never runs.
TEST_F(memory_failure_test, a_folder_run_whose_threads_cannot_start_saves_every_photo_and_ends) {
    const QString shoot = folder.filePath(QStringLiteral("shoot"));
    ASSERT_TRUE(QDir().mkpath(shoot));
    QString first;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        const QString path = shoot + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(kv_test::save_photo(kv_test::make_key_colour_photo(320, 240).image, path, QStringLiteral("PNG")));
        if (first.isEmpty()) first = path;
    }
    const struct {
        const char* threads;
        int failing;
        const char* line;
    } cases[] = {
        {"the first reading thread", 1, "photo_prefetch: no read ahead of "},
        {"every thread of the run", 1000, "start_folder_write: writes the result of "},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        // A window of its own: its reading and writer threads start with its first run.
        MainWindow& w = open_window();
        const QString out = folder.filePath(QStringLiteral("out%1").arg(++run));
        ASSERT_TRUE(QDir().mkpath(out));
        w.load_photo(first, true, false, true, true);
        ASSERT_TRUE(settle_window(w));
        w.path_save = out + QLatin1Char('/');
        w.update_output_file_name();
        w.use_current_settings_for_folder = true;
        prompts.asked.clear();
        const int failed_before = kv_test::thread_starts_failed();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            kv_test::fail_thread_starts(c.failing);
            w.ask_save(QStringLiteral("Process all photos"), &MainWindow::slot_save_folder);
            EXPECT_TRUE(settle_until([&] { return w.folder_save.running(); }));
            EXPECT_TRUE(settle_until([&] { return !w.folder_save.running() && !w.is_busy_saving; }));
            kv_test::stop_failing();
            err = streams.text();
        }
        EXPECT_GT(kv_test::thread_starts_failed(), failed_before);
        EXPECT_GE(count_of(err, c.line), 1) << err;
        EXPECT_EQ(count_of(err, "left out"), 0) << err;
        for (const kv::prompt_request& asked : prompts.asked) ADD_FAILURE() << "box: " << asked.title.toStdString();
        QStringList results = QDir(out).entryList(QDir::Files, QDir::Name);
        results.replaceInStrings(QRegularExpression(QStringLiteral("_ov.*$")), QString());
        EXPECT_EQ(results, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        ASSERT_TRUE(settle_window(w));
    }
}

// Work that runs out of memory in a step no handler of its own covers ends at the application's net, and the window
// goes on: a single save started by Ctrl+S (failing in the update it runs first for an update request that still
// waits) is given up with the memory words in its box and nothing written, a folder run (failing as its dialog's bar
// is set to its first photo, or in an event between its first two turns) ends with one line and no box, its next turn
// beginning no run of its own, and an action held until no work waited holds up none after it. Each time the window is
// no longer busy and the next save writes its result.
TEST_F(memory_failure_test, work_that_runs_out_of_memory_outside_every_handler_is_given_up_and_the_window_goes_on) {
    MainWindow& w = open_window();
    const QString shoot = folder.filePath(QStringLiteral("shoot"));
    ASSERT_TRUE(QDir().mkpath(shoot));
    for (const char* name : {"a.png", "b.png"})
        ASSERT_TRUE(kv_test::save_photo(kv_test::make_key_colour_photo(320, 240).image,
                                        shoot + QLatin1Char('/') + QLatin1String(name), QStringLiteral("PNG")));
    w.load_photo(shoot + QStringLiteral("/a.png"), true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    w.use_current_settings_for_folder = true;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Where the one failed allocation is made: in the update a save runs for the request that waits, as a folder
    // run's bar is set to its first photo, or in the handler of an event that the next update with a record (a
    // save's) sends.
    enum class arm { none, waiting_request, run_bar, between_turns, in_sent_event };
    arm armed = arm::none;
    const auto run_out_of_memory = [] {
        kv_test::fail_allocations(std::size_t(1) << 20, 1, std::size_t(1) << 20);
        std::vector<char> held(std::size_t(1) << 20);
        held[0] = 1;
    };
    bool busy_after_sent = false;
    struct failing_receiver : QObject {
        std::function<void()> fail;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User) return QObject::event(e);
            fail();
            return true;
        }
    } receiver;
    receiver.fail = run_out_of_memory;
    w.update_listener = [&](const MainWindow::update_call& call) {
        // Asked, and the save's own updates not begun: the update of the request that waited.
        if (armed == arm::waiting_request && w.is_busy() && !call.with_record && !w.saving().isVisible()) {
            armed = arm::none;
            run_out_of_memory();
        }
        if (armed != arm::in_sent_event || !call.with_record) return;
        armed = arm::none;
        QEvent sent(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &sent);
        busy_after_sent = w.is_busy_saving && w.saving().isVisible();
    };
    QObject::connect(w.saving().progress_bar, &QProgressBar::valueChanged, &w, [&](int value) {
        if (!w.folder_save.running() || value != 0) return;
        if (armed == arm::run_bar) {
            armed = arm::none;
            run_out_of_memory();
        } else if (armed == arm::between_turns) {
            // From the event loop once the first turn has returned, its next turn asked.
            armed = arm::none;
            QTimer::singleShot(0, &w, [&] { kv::event_wait::when_none(&w, run_out_of_memory); });
        }
    });
    bool after_held = false;
    // A failure in an event that the work itself sent ends that event only: the work below goes on to its end.
    const struct {
        const char* work;
        arm failure;
        std::function<void()> start;
        bool box;
        std::string words;
        const char* line;
        bool work_goes_on;
        /// Files in the output folder when not -1.
        int written = -1;
    } ways[] = {
        // An update request waits for the next pass, as the peer's SetBrush leaves one.
        {"a single save by Ctrl+S", arm::waiting_request,
         [&] {
             w.request_update(false, true);
             QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
         },
         true, "It ran out of memory while a key was answered; ", nullptr, false},
        {"a folder run", arm::run_bar,
         [&] { w.ask_save(QStringLiteral("Process all photos"), &MainWindow::slot_save_folder); }, false,
         "It ran out of memory while a MetaCall event was handled; ", "slot_save_folder: the run ends at ", false},
        // The first photo's result is written; the turn asked before the failure saves nothing more.
        {"a folder run, between two of its turns", arm::between_turns,
         [&] { w.ask_save(QStringLiteral("Process all photos"), &MainWindow::slot_save_folder); }, false,
         "It ran out of memory while a MetaCall event was handled; ", "slot_save_folder: the run ends at ", true, 1},
        {"an event sent by a single save", arm::in_sent_event,
         [&] { QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier); }, false,
         "It ran out of memory while a User event was handled; ", nullptr, true},
        {"an action held while work waited", arm::none,
         [&] {
             const kv::event_wait waiting;
             kv::event_wait::when_none(&w, run_out_of_memory);
             kv::event_wait::when_none(&w, [&] { after_held = true; });
         },
         false, "It ran out of memory while a MetaCall event was handled; ", nullptr, false},
    };
    int round = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.work);
        const QString out = folder.filePath(QStringLiteral("out%1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(out));
        w.path_save = out + QLatin1Char('/');
        w.update_output_file_name();
        prompts.asked.clear();
        const int failed_before = kv_test::allocations_failed();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            armed = way.failure;
            way.start();
            EXPECT_TRUE(settle_until([&] { return kv_test::allocations_failed() > failed_before; }));
            EXPECT_TRUE(settle_until([&] { return !w.is_busy_saving && !w.folder_save.running(); }));
            ASSERT_TRUE(settle_window(w));
            err = streams.text();
        }
        kv_test::stop_failing();
        armed = arm::none;
        EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);
        EXPECT_EQ(count_of(err, "It ran out of memory while "), 1) << err;
        EXPECT_EQ(count_of(err, way.words), 1) << err;
        if (way.line) {
            EXPECT_EQ(count_of(err, way.line), 1) << err;
        }
        if (way.box) {
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error"));
            EXPECT_TRUE(prompts.asked[0].memory_failure);
            EXPECT_TRUE(prompts.asked[0].text.startsWith(QString::fromStdString(way.words)))
                << prompts.asked[0].text.toStdString();
        } else {
            for (const kv::prompt_request& asked : prompts.asked) ADD_FAILURE() << "box: " << asked.title.toStdString();
        }
        EXPECT_FALSE(w.saving().isVisible());
        EXPECT_FALSE(w.is_busy());
        EXPECT_EQ(!QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty(), way.work_goes_on)
            << QDir(out).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        if (way.written >= 0) {
            EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), way.written)
                << QDir(out).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        }
        if (way.work_goes_on) {
            ASSERT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
        }

        // The window goes on: the next save writes its result.
        prompts.asked.clear();
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(settle_until([&] { return !QDir(out).entryList(QDir::Files).isEmpty() && !w.is_busy_saving; }));
        EXPECT_TRUE(prompts.asked.empty());
    }
    EXPECT_TRUE(after_held);
    // The save that sent the event was still busy with its dialog shown once the event had failed.
    EXPECT_TRUE(busy_after_sent);
}

// A brush file saved while no thread can be started (the preview's scaling starts threads of its own) is written
// with its markings, without a new preview, and named in the log; the window goes on.
TEST_F(memory_failure_test, a_brush_file_saved_when_no_thread_can_start_keeps_its_markings) {
    MainWindow& w = open_window();
    const QString path = photo(QStringLiteral("marked.png"), 320, 240);
    const QString brush = folder.filePath(QStringLiteral("marked.brush"));
    w.load_photo(path, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    for (int y = 50; y < 80; ++y)
        for (int x = 60; x < 100; ++x) marking(w, x, y) = 0;
    w.brush_changed = true;
    const QByteArray markings = plane_bytes(w.image_brush);

    std::string err;
    bool saved = false;
    {
        kv_test::std_streams_to_file streams;
        kv_test::fail_thread_starts(1000);
        saved = w.write_brush().how == MainWindow::brush_write::done;
        kv_test::stop_failing();
        err = streams.text();
    }
    EXPECT_TRUE(saved);
    EXPECT_GE(kv_test::thread_starts_failed(), 1);
    EXPECT_EQ(count_of(err, "make_brush_packet: no preview for " + path.toStdString() + " - "), 1) << err;

    // The file holds the markings: read back as the photo is opened again.
    ASSERT_TRUE(QFileInfo::exists(brush));
    w.load_photo(photo(QStringLiteral("other.png"), 200, 150), true, false, true, true);
    w.load_photo(path, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(plane_bytes(w.image_brush), markings);
    EXPECT_TRUE(prompts.asked.empty());
}

// A save that runs out of memory, started by the user (Ctrl+S, or the automatic save when stepping on), is given up
// with the memory words in its line and its box: nothing of the result is on the drive, the photo stays shown and
// keyed, and the next save writes it. The allocation made to fail: the result's picture.
TEST_F(memory_failure_test, a_save_that_runs_out_of_memory_is_given_up_with_the_memory_words_and_the_window_goes_on) {
    MainWindow& w = open_window();
    const int width = 336, height = 252;
    const std::size_t rows = std::size_t(width) * height * 4;
    const QString shown = photo(QStringLiteral("a_shown.png"), width, height);
    const QString next = photo(QStringLiteral("b_next.png"), width, height);
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const struct {
        const char* save;
        bool automatic;
    } saves[] = {
        {"Ctrl+S", false},
        {"automatic save when stepping on", true},
    };
    for (const auto& c : saves) {
        SCOPED_TRACE(c.save);
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        w.cb_auto_save->setChecked(c.automatic);
        w.load_photo(shown, true, false, true, false);
        ASSERT_TRUE(settle_window(w));
        w.path_save = out + QLatin1Char('/');
        w.update_output_file_name();
        prompts.asked.clear();
        const int failed_before = kv_test::allocations_failed();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            kv_test::fail_allocations(rows, 1, rows);
            if (c.automatic)
                w.photo_next_or_prev(true, true, true, false, true);
            else
                w.save_single(false);
            kv_test::stop_failing();
            ASSERT_TRUE(settle_window(w));
            err = streams.text();
        }
        EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);
        const std::string line =
            "save: " + shown.toStdString() + " not saved - It ran out of memory while it was saved; ";
        EXPECT_EQ(count_of(err, line), 1) << err;
        EXPECT_EQ(count_of(err, "Out Of Memory while creating an image: 336 x 252"), 1) << err;
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error: Saving failed at: ") + out + QLatin1Char('/'));
        EXPECT_TRUE(prompts.asked[0].memory_failure);
        EXPECT_TRUE(prompts.asked[0].text.contains(QStringLiteral("It ran out of memory while it was saved; ")))
            << prompts.asked[0].text.toStdString();
        EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(out).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

        // The photo is the one stepped to after an automatic save, the one saved otherwise, keyed either way; its
        // save now writes it.
        const QString now = c.automatic ? next : shown;
        EXPECT_EQ(w.image_input_path, now);
        EXPECT_TRUE(keyed(w));
        w.cb_auto_save->setChecked(false);
        prompts.asked.clear();
        w.save_single(false);
        ASSERT_TRUE(settle_window(w));
        EXPECT_TRUE(prompts.asked.empty());
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1)
            << QDir(out).entryList(QDir::Files).join(' ').toStdString();
    }
}

// A LUT file whose table cannot be held while it is read: the box of a memory failure names the file and the memory
// (not the allocator's own words), the LUT in use and its names stay, and with the memory there the file is read.
TEST_F(memory_failure_test, a_lut_read_short_of_memory_names_the_memory_and_keeps_the_lut_in_use) {
    MainWindow& w = open_window();
    // A table of 17 nodes an edge: its text and its nodes each take more than 64 KiB.
    const QString cube = folder.filePath(QStringLiteral("look.cube"));
    {
        QFile f(cube);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text = "LUT_3D_SIZE 17\n";
        for (int b = 0; b < 17; ++b)
            for (int g = 0; g < 17; ++g)
                for (int r = 0; r < 17; ++r)
                    text += QByteArray::number(r / 16.0, 'f', 6) + ' ' + QByteArray::number(g / 16.0, 'f', 6) + ' ' +
                            QByteArray::number(b / 16.0, 'f', 6) + '\n';
        ASSERT_GT(text.size(), 64 << 10);
        ASSERT_EQ(f.write(text), text.size());
    }
    const QString before = w.le_lut_path->text();
    prompts.asked.clear();
    const int failed_before = kv_test::allocations_failed();
    std::string err;
    {
        kv_test::std_streams_to_file streams;
        kv_test::fail_allocations(std::size_t(64) << 10);
        w.load_lut(cube);
        kv_test::stop_failing();
        err = streams.text();
    }
    EXPECT_EQ(kv_test::allocations_failed(), failed_before + 1);
    EXPECT_EQ(count_of(err, "load_lut: " + cube.toStdString() + " not read - It ran out of memory while it was read; "),
              1)
        << err;
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.asked[0].memory_failure);
    EXPECT_TRUE(prompts.asked[0].text.startsWith(QStringLiteral("Couldn't open: ") + cube +
                                                 QStringLiteral("\nIt ran out of memory while it was read; ")))
        << prompts.asked[0].text.toStdString();
    EXPECT_EQ(w.le_lut_path->text(), before);

    prompts.asked.clear();
    w.load_lut(cube);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(w.le_lut_path->text(), cube);
}

}  // namespace
