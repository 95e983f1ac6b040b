// A real X server: the boxes that report running out of memory, made and shown while the memory stays short. The
// platform plugin gives every new window an icon, converted at each of its sizes, which is where such a box could end
// the program.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <QVariantMap>
#include <QWindow>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/prompt_provider.h>

#include "allocation_failures.h"
#include "app_frame_support.h"
#include "brush_planes.h"
#include "files/file_names.h"
#include "main_window/main_window.h"
#include "synthetic_photo.h"
#include "test_support.h"

#define KV_FIXTURE_APP_NAME "OrvessaMemoryFailureX11Test"
#include "shim_window_fixture.h"

namespace {

using kv_test::count_of;

// What stays short: every allocation of 64 KiB and more.
constexpr std::size_t large = std::size_t(64) << 10;

// Shows the real box of every prompt (the window fixture's script answers without one) and records what was asked;
// before_show runs right before the box is made.
class real_boxes : public kv::prompt_provider {
public:
    real_boxes() : previous_(kv::prompt_provider::install(this)) {}
    ~real_boxes() override { kv::prompt_provider::install(previous_); }
    kv::prompt_answer ask(const kv::prompt_request& request, const std::function<kv::prompt_answer()>& show) override {
        asked.push_back(request);
        if (before_show) before_show();
        return show();
    }
    std::vector<kv::prompt_request> asked;
    std::function<void()> before_show;

private:
    kv::prompt_provider* previous_;
};

class memory_failure_x11_test : public shim_window_fixture {
protected:
    void SetUp() override {
        shim_window_fixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    // No window manager runs on the virtual server: the window takes the focus itself (a dialog that was shown and
    // hidden leaves no window active).
    static void ctrl_s(MainWindow& w) {
        w.activateWindow();
        w.windowHandle()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    }
    // The window showing a photo, saving into the folder "out".
    MainWindow& open_active_window(const QString& shown) {
        MainWindow& w = open_window();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.load_photo(shown, true, false, true, true);
        EXPECT_TRUE(settle_window(w));
        EXPECT_TRUE(QDir().mkpath(out()));
        w.path_save = out() + QLatin1Char('/');
        w.update_output_file_name();
        return w;
    }
    QString out() const { return folder.filePath(QStringLiteral("out")); }
    bool out_empty() const { return QDir(out()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }
};

// Ctrl+S of a photo whose result cannot be allocated: the save is given up, and its box ("Saving failed", with the
// memory words) is made and shown while allocations of 64 KiB and more keep failing. Round after round the box
// reaches the user, is answered, and the window goes on; with the memory back the next Ctrl+S writes its result.
TEST_F(memory_failure_x11_test, the_box_of_a_save_given_up_for_memory_is_shown_while_the_memory_stays_short) {
    const int width = 336, height = 252;
    const std::size_t rows = std::size_t(width) * height * 4;
    const QString shown = photo(QStringLiteral("shown.png"), width, height);
    MainWindow& w = open_active_window(shown);

    real_boxes boxes;
    boxes.before_show = [] { kv_test::fail_allocations(large, 1 << 30); };
    kv_test::box_answerer answerer(QMessageBox::Ok);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        boxes.asked.clear();
        answerer.texts.clear();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            kv_test::fail_allocations(rows, 1, rows);
            ctrl_s(w);
            EXPECT_TRUE(settle_until([&] { return !boxes.asked.empty() && !w.is_busy(); }));
            kv_test::stop_failing();
            ASSERT_TRUE(settle_window(w));
            err = streams.text();
        }
        EXPECT_EQ(
            count_of(err, "save: " + shown.toStdString() + " not saved - It ran out of memory while it was saved; "), 1)
            << err;
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Error: Saving failed at: ") + out() + QLatin1Char('/'));
        // The box was on the screen with the memory words.
        ASSERT_EQ(answerer.texts.size(), 1) << err;
        EXPECT_EQ(answerer.texts[0], boxes.asked[0].text);
        EXPECT_TRUE(answerer.texts[0].contains(QStringLiteral("It ran out of memory while it was saved; ")))
            << answerer.texts[0].toStdString();
        EXPECT_TRUE(out_empty());
    }
    boxes.asked.clear();
    ctrl_s(w);
    EXPECT_TRUE(settle_until([&] { return !out_empty() && !w.is_busy(); }));
    EXPECT_TRUE(boxes.asked.empty());
}

// Ctrl+S of a stroke whose brush file cannot be made for memory: allocations of 64 KiB and more fail from the key on,
// as the file's PNG is made and while its box is made and shown. Round after round the box names the brush file with
// the memory words (not the drive's), reaches the screen and is answered Cancel: the window lives, the stroke stays
// to be written, nothing is written. With the memory back the next Ctrl+S writes the stroke and the result.
TEST_F(memory_failure_x11_test, a_brush_file_that_cannot_be_made_for_memory_asks_with_the_memory_words) {
    const QString shown = photo(QStringLiteral("shown.png"), 336, 252);
    const QString brush = file_names::brush_path(shown);
    MainWindow& w = open_active_window(shown);
    w.view->resetTransform();
    w.view->centerOn(168, 126);
    w.b_brush_black->click();
    draw_stroke(w, {QPointF(100, 120), QPointF(160, 120), QPointF(220, 120)});
    ASSERT_TRUE(settle_window(w));
    const std::vector<unsigned char> drawn = plane_bytes(w.image_brush);
    // Made before the memory runs short: the saving window is no part of what this asks.
    w.saving();

    real_boxes boxes;
    kv_test::box_answerer answerer(QMessageBox::Cancel);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        boxes.asked.clear();
        answerer.texts.clear();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            kv_test::fail_allocations(large, 1 << 30);
            ctrl_s(w);
            EXPECT_TRUE(settle_until([&] { return !boxes.asked.empty() && !w.is_busy(); }));
            kv_test::stop_failing();
            ASSERT_TRUE(settle_window(w));
            err = streams.text();
        }
        ASSERT_EQ(boxes.asked.size(), 1u) << err;
        EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Saving failed: ") + brush);
        EXPECT_TRUE(boxes.asked[0].memory_failure);
        EXPECT_EQ(boxes.asked[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
        ASSERT_EQ(answerer.texts.size(), 1) << err;
        EXPECT_EQ(answerer.texts[0], boxes.asked[0].text);
        EXPECT_TRUE(answerer.texts[0].startsWith(QStringLiteral("Can't save:\n\"") + brush +
                                                 QStringLiteral("\"\nIt ran out of memory while it was saved; ")))
            << answerer.texts[0].toStdString();
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(plane_bytes(w.image_brush) == drawn);
        EXPECT_TRUE(w.brush_changed);
        EXPECT_FALSE(QFileInfo::exists(brush));
        EXPECT_TRUE(out_empty());
    }
    boxes.asked.clear();
    ctrl_s(w);
    EXPECT_TRUE(settle_until([&] { return !out_empty() && !w.is_busy(); }));
    EXPECT_TRUE(boxes.asked.empty());
    ASSERT_TRUE(QFileInfo::exists(brush));
    EXPECT_TRUE(stored_plane(brush) == drawn);
}

// Bursts of three LoadFiles commands while allocations of 64 KiB and more fail: each photo asked for is refused for
// the memory with its box (Retry/Cancel, the memory words), made and shown and answered Cancel, the next command held
// meanwhile; the window stays on the photo it shows. With the memory back the next LoadFiles opens the photo.
TEST_F(memory_failure_x11_test, the_refusal_boxes_of_a_load_files_burst_are_shown_while_the_memory_stays_short) {
    const QString shown = photo(QStringLiteral("shown.png"), 320, 240);
    const QString asked_for = photo(QStringLiteral("asked.png"), 400, 300);
    MainWindow& w = open_active_window(shown);

    real_boxes boxes;
    kv_test::box_answerer answerer(QMessageBox::Cancel);
    // Each command as the remote channel hands it to the window: held while work under way waits.
    int handed = 0;
    const auto load_files = [&] {
        w.photo_changes.ask_pass(QStringLiteral("the peer's held command"), [&] {
            w.ipc_load_files(QVariantMap{{QStringLiteral("Photo"), asked_for}});
            ++handed;
        });
    };
    const int burst = 3;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        boxes.asked.clear();
        answerer.texts.clear();
        handed = 0;
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            kv_test::fail_allocations(large, 1 << 30);
            for (int i = 0; i < burst; ++i) QMetaObject::invokeMethod(&w, load_files, Qt::QueuedConnection);
            EXPECT_TRUE(settle_until([&] { return handed == burst && !photo_change::work_waits(); }));
            kv_test::stop_failing();
            ASSERT_TRUE(settle_window(w));
            err = streams.text();
        }
        EXPECT_EQ(w.image_input_path, shown);
        EXPECT_EQ(count_of(err, "Can't load " + asked_for.toStdString() + ". It ran out of memory while "), burst)
            << err;
        ASSERT_EQ(boxes.asked.size(), std::size_t(burst)) << err;
        ASSERT_EQ(answerer.texts.size(), burst) << err;
        for (int i = 0; i < burst; ++i) {
            EXPECT_EQ(boxes.asked[std::size_t(i)].title, QStringLiteral("Error: Couldn't open asked"));
            EXPECT_EQ(answerer.texts[i], boxes.asked[std::size_t(i)].text);
            EXPECT_TRUE(answerer.texts[i].contains(QStringLiteral("\nIt ran out of memory while ")))
                << answerer.texts[i].toStdString();
        }
    }
    boxes.asked.clear();
    w.ipc_load_files(QVariantMap{{QStringLiteral("Photo"), asked_for}});
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.image_input_path, asked_for);
    EXPECT_TRUE(boxes.asked.empty());
}

// A box of a memory failure that cannot even be made (an allocation fails as it is) counts as answered, as a box
// closed without a button: the save's box (Ok) and a LoadFiles refusal's (Retry/Cancel: nothing is tried again). Its
// title and text go to the log in one line, nothing else is asked, and the window goes on: the next Ctrl+S writes.
TEST_F(memory_failure_x11_test, a_box_of_a_memory_failure_that_cannot_be_made_counts_as_answered) {
    const int width = 336, height = 252;
    const std::size_t rows = std::size_t(width) * height * 4;
    const QString shown = photo(QStringLiteral("shown.png"), width, height);
    const QString asked_for = photo(QStringLiteral("asked.png"), 400, 300);
    MainWindow& w = open_active_window(shown);

    real_boxes boxes;
    // The first allocation of the box's making fails.
    boxes.before_show = [] { kv_test::fail_allocations(0, 1); };
    kv_test::box_answerer answerer(QMessageBox::Retry);
    const struct {
        const char* box;
        std::function<void()> start;
        QString title;
        std::string words;
    } cases[] = {
        {"a save given up",
         [&] {
             kv_test::fail_allocations(rows, 1, rows);
             ctrl_s(w);
         },
         QStringLiteral("Error: Saving failed at: ") + out() + QLatin1Char('/'),
         "It ran out of memory while it was saved; "},
        {"a LoadFiles refused",
         [&] {
             kv_test::fail_allocations(large, 1 << 30);
             w.ipc_load_files(QVariantMap{{QStringLiteral("Photo"), asked_for}});
         },
         QStringLiteral("Error: Couldn't open asked"), "It ran out of memory while "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        boxes.asked.clear();
        answerer.texts.clear();
        std::string err;
        {
            kv_test::std_streams_to_file streams;
            c.start();
            EXPECT_TRUE(settle_until([&] { return !boxes.asked.empty() && !w.is_busy(); }));
            kv_test::stop_failing();
            ASSERT_TRUE(settle_window(w));
            err = streams.text();
        }
        ASSERT_EQ(boxes.asked.size(), 1u) << err;
        EXPECT_EQ(boxes.asked[0].title, c.title);
        EXPECT_TRUE(answerer.texts.isEmpty());
        const std::string line =
            "message_box: not shown, it ran out of memory while it was made: " + c.title.toStdString() + " - " +
            QString(boxes.asked[0].text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString();
        EXPECT_EQ(count_of(err, line), 1) << err;
        EXPECT_EQ(count_of(line, c.words), 1) << line;
        EXPECT_EQ(w.image_input_path, shown);
        EXPECT_FALSE(w.is_busy());
        EXPECT_TRUE(out_empty());
    }
    boxes.asked.clear();
    ctrl_s(w);
    EXPECT_TRUE(settle_until([&] { return !out_empty() && !w.is_busy(); }));
    EXPECT_TRUE(boxes.asked.empty());
}

}  // namespace
