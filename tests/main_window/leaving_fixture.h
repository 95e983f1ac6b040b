// A photo, with a stroke on it or unchanged, in a folder on a small disk of its own that a test makes fail for root too
// (read-only, or full), and the check of a way the window leaves that photo. Define KV_FIXTURE_APP_NAME first, as for
// window_fixture.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QSettings>

#include <kv/core/misc.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/prompt_provider.h>

#include "app_frame_support.h"
#include "brush_planes.h"
#include "files/brush_file.h"
#include "files/file_names.h"
#include "main_window/settings_keys.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

// Answers the box of a brush file that could not be written (recorded in `asked`) with `answer`, after running
// before_answer, as a user who first makes the drive take the file again; every other prompt goes to the prompts
// installed below it.
class brush_box_answers : public kv::prompt_provider {
public:
    brush_box_answers() : below_(kv::prompt_provider::install(this)) {}
    ~brush_box_answers() override { kv::prompt_provider::install(below_); }
    brush_box_answers(const brush_box_answers&) = delete;
    brush_box_answers& operator=(const brush_box_answers&) = delete;
    kv::prompt_answer ask(const kv::prompt_request& request, const std::function<kv::prompt_answer()>& show) override {
        if (!request.title.startsWith(QStringLiteral("Saving failed: ")))
            return below_ ? below_->ask(request, show) : kv::prompt_provider::ask(request, show);
        asked.push_back(request);
        if (before_answer) before_answer();
        kv::prompt_answer a;
        a.button = answer;
        return a;
    }
    std::vector<kv::prompt_request> asked;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    std::function<void()> before_answer;

private:
    kv::prompt_provider* below_;
};

class leaving_fixture : public window_fixture {
protected:
    void SetUp() override {
        window_fixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(shoot()));
        disk.emplace(shoot(), "2m");
        if (!disk->mounted()) GTEST_SKIP() << "no right to mount a small file system (tmpfs) here";
        a = photo(shoot(), QStringLiteral("IMG_0001.png"));
        b = photo(shoot(), QStringLiteral("IMG_0002.png"));
        elsewhere = photo(folder.filePath(QStringLiteral("other")), QStringLiteral("IMG_0100.png"));
    }
    void TearDown() override {
        window_fixture::TearDown();
        disk.reset();
    }

    // A way of leaving the photo shown.
    struct way {
        const char* name;
        std::function<void(MainWindow&)> take;
        // Whether it went on: another photo shown, the results saved, the window closed.
        std::function<bool(MainWindow&)> taken;
        // What it needs done before the disk fails; may be empty.
        std::function<void(MainWindow&)> before_fault;
        // Taken from a window of its own each time (the file-open event: a second file within a second is a mask).
        bool own_window;
    };

    // Takes the way from photo A, five rows. Writable disk, a stroke on A: the way goes on at once and the brush file
    // holds the stroke. Read-only and full disk, nothing changed on A (the disk fails before the window starts, or,
    // for a way that stages a newcomer first, once A is open): no box, the way goes on, no brush file, a log line.
    // Read- only and full disk, a stroke on A: the box names the file and the system's cause with Retry, Discard and
    // Cancel; Cancel stays on A with the stroke still to be written and the way not taken; the way again: read-only,
    // Retry once the disk takes the file writes the stroke and goes on; full, Discard goes on without the file and the
    // log says the markings were left unwritten. A window that the way closed is made anew for the next row.
    void check_way(const way& way) {
        const QString brush = file_names::brush_path(a);
        const QString printable = QString::fromStdString(kv::printable_path(a));
        enum class fault { none, read_only, full };
        struct row {
            fault f;
            bool stroke;
        };
        for (const row r : {row{fault::none, true}, row{fault::read_only, false}, row{fault::full, false},
                            row{fault::read_only, true}, row{fault::full, true}}) {
            SCOPED_TRACE(std::string(way.name) +
                         (r.f == fault::none        ? ", writable disk"
                          : r.f == fault::read_only ? ", read-only disk"
                                                    : ", full disk") +
                         (r.stroke ? ", a stroke" : ", nothing changed"));
            // A window that starts on the failing disk; the one before ends on the disk as it was.
            if (!r.stroke || way.own_window) window.reset();
            // The disk as it was, also after a round that ended early.
            ASSERT_TRUE(disk->set_read_only(false));
            ASSERT_TRUE(disk->remove_fillers());
            QDir(out()).removeRecursively();
            QFile::remove(brush);
            QFile::remove(newcomer);
            newcomer = shoot() + QStringLiteral("/IMG_%1.png").arg(1000 + ++rounds_);
            const auto make_fault = [&] {
                return r.f == fault::read_only ? disk->set_read_only(true) : r.f == fault::full ? disk->fill(0) : true;
            };
            if (!r.stroke) {
                // Work the window does on its own at its start and at each opening: settings restored, the
                // optimiser's automatic run, a stored output size.
                QSettings s = store();
                s.setValue(settings_keys::auto_optimize, true);
                s.setValue(settings_keys::rb_output_keep_motive, false);
                s.setValue(settings_keys::rb_output_size, true);
                s.setValue(settings_keys::le_output_size_x, QStringLiteral("320"));
                s.setValue(settings_keys::le_output_size_y, QStringLiteral("240"));
                s.sync();
            }
            const bool fault_first = !r.stroke && !way.before_fault;
            if (fault_first) {
                ASSERT_TRUE(make_fault());
            }
            if (!window || !window->isVisible()) open_window();
            MainWindow& w = *window;
            w.path_save = out() + QLatin1Char('/');
            w.update_output_file_name();
            // Unchanged, A is the second photo the window opens there.
            if (!r.stroke) w.load_photo(b, true, true, true, true);
            w.load_photo(a, true, true, true, true);
            ASSERT_TRUE(settle_until([&] { return w.view_mode == 3 && w.view_restored; }));
            ASSERT_TRUE(settle_window(w));
            ASSERT_EQ(w.image_input_path, a);
            std::vector<unsigned char> drawn;
            if (r.stroke) {
                w.view->resetTransform();
                w.view->centerOn(80, 60);
                if (!w.b_brush_black->isChecked()) w.b_brush_black->click();
                draw_stroke(w, {QPointF(40, 60), QPointF(70, 60), QPointF(100, 60)});
                ASSERT_TRUE(settle_window(w));
                drawn = plane_bytes(w.image_brush);
                ASSERT_NE(drawn, plane_bytes(brush_file::neutral_plane(QSize(160, 120))));
            }
            if (way.before_fault) way.before_fault(w);
            if (!fault_first) {
                ASSERT_TRUE(make_fault());
            }
            brush_box_answers box;
            const bool asks = r.f != fault::none && r.stroke;
            if (asks) {
                way.take(w);
                ASSERT_TRUE(settle_until([&] { return !box.asked.empty() && !w.is_busy(); }));
                ASSERT_TRUE(settle_window(w));
                ASSERT_EQ(box.asked.size(), 1u);
                EXPECT_EQ(box.asked[0].title, QStringLiteral("Saving failed: ") + brush);
                const QString text = box.asked[0].text;
                EXPECT_TRUE(text.startsWith(QStringLiteral("Can't save:\n\"") + brush + QStringLiteral("\"\n")))
                    << text.toStdString();
                EXPECT_TRUE(text.contains(r.f == fault::read_only ? QStringLiteral("Read-only file system")
                                                                  : QStringLiteral("No space left on device")))
                    << text.toStdString();
                EXPECT_EQ(box.asked[0].buttons, QMessageBox::Retry | QMessageBox::Discard | QMessageBox::Cancel);
                EXPECT_FALSE(box.asked[0].memory_failure);
                EXPECT_FALSE(way.taken(w));
                EXPECT_TRUE(w.isVisible());
                EXPECT_EQ(w.image_input_path, a);
                EXPECT_EQ(w.le_open_file_input->text(), a);
                EXPECT_TRUE(plane_bytes(w.image_brush) == drawn);
                EXPECT_TRUE(w.brush_changed);
                EXPECT_FALSE(QFileInfo::exists(brush));
                EXPECT_TRUE(QDir(out()).isEmpty());
                EXPECT_FALSE(w.folder_save.running());
                EXPECT_FALSE(w.newcomers.is_known(newcomer));
                box.asked.clear();
                box.answer = r.f == fault::read_only ? QMessageBox::Retry : QMessageBox::Discard;
                if (r.f == fault::read_only) box.before_answer = [this] { EXPECT_TRUE(disk->set_read_only(false)); };
            }
            // The log of the way, read once the streams are back (a failure reported meanwhile would go with it).
            std::string log;
            bool taken = false;
            {
                kv_test::std_streams_to_file streams;
                way.take(w);
                taken = settle_until([&] { return way.taken(w) && !w.is_busy(); }) && settle_window(w);
                log = streams.text();
            }
            ASSERT_TRUE(taken) << log;
            EXPECT_EQ(box.asked.size(), asks ? 1u : 0u);
            // A closed window is deleted, as the program's is.
            if (!w.isVisible()) window.reset();
            const bool written = r.f == fault::none || (asks && r.f == fault::read_only);
            ASSERT_EQ(QFileInfo::exists(brush), written);
            if (written) {
                EXPECT_TRUE(stored_plane(brush) == drawn);
            }
            const std::string left = "save_brush: left " + printable.toStdString() + " without its brush file: ";
            if (!r.stroke) {
                EXPECT_NE(log.find(left), std::string::npos) << log;
                EXPECT_NE(log.find("- nothing was changed on it"), std::string::npos) << log;
            }
            if (asks && !written) {
                EXPECT_NE(log.find(left + "its markings left unwritten"), std::string::npos) << log;
            }
        }
        QFile::remove(newcomer);
    }

    QString shoot() const { return folder.filePath(QStringLiteral("shoot")); }
    QString out() const { return folder.filePath(QStringLiteral("out")); }

    // The photos A and B on the small disk, and one on the fixture's own disk.
    QString a, b, elsewhere;
    // The photo a way of leaving brings into the folder as a newcomer, named anew for each round.
    QString newcomer;
    std::optional<kv_test::small_disk> disk;
    int rounds_ = 0;

    // A green-screen photo of 160 x 120.
    static QString photo(const QString& dir, const QString& name) {
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString path = dir + QLatin1Char('/') + name;
        EXPECT_TRUE(kv_test::make_green_screen_photo(160, 120).image.save(path, "PNG"));
        return path;
    }
};

}  // namespace
