// The AI mask task interface: the disabled service, the simulated task's signals, mask, failure rate and delays.
#include <any>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <kv/image/ml_integration.h>

namespace {

using photo = kv::image_unified<kv::image_freeimage>;
using mask_image = kv::ml_api::background_removal_task::mask_image;

photo test_photo(int w, int h) { return photo(w, h, 4); }

// Collects the "ml.api" lines while it lives.
class ml_log {
public:
    // The shared list is cleared before the handler goes in, so lines of an earlier log never
    // count towards this one. The rule is what lets debug messages of the category reach the
    // handler.
    ml_log() {
        lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("ml.api.debug=true"));
        previous_ = qInstallMessageHandler(&ml_log::handler);
    }
    // The earlier handler comes back, but the filter rules go to the empty string, not to whatever
    // was set before the log was made.
    ~ml_log() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    // Qt takes a plain function pointer as message handler, with no object attached, so the lines
    // live in a static list. Two logs alive at once would share and clear the same list.
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& text) {
        // The category may be null, hence the check before comparing. Messages of other categories
        // are dropped and not passed on to the previous handler.
        if (context.category && QByteArray(context.category) == "ml.api") lines() << text;
    }
    QtMessageHandler previous_ = nullptr;
};

// Everything one handle reported, in order.
struct recorded_task {
    QStringList events;
    bool success = false;
    kv::ml_task_error error = kv::ml_task_no_error;
    QString detail;
    bool done() const { return events.contains(QStringLiteral("finished")); }
};

// The lambdas keep a reference to r, so it must stay at the same address for as long as the handle
// can emit.
void record(kv::ml_task_handle* handle, recorded_task& r) {
    QObject::connect(handle, &kv::ml_task_handle::started, [&r] { r.events << QStringLiteral("started"); });
    QObject::connect(handle, &kv::ml_task_handle::ready, [&r] { r.events << QStringLiteral("ready"); });
    QObject::connect(handle, &kv::ml_task_handle::failed, [&r](kv::ml_task_error e, const QString& d) {
        r.events << QStringLiteral("failed");
        r.error = e;
        r.detail = d;
    });
    QObject::connect(handle, &kv::ml_task_handle::finished, [&r](bool ok) {
        r.events << QStringLiteral("finished");
        r.success = ok;
    });
}

// Runs the event loop in slices of about 10 ms, which is what lets the tasks' signals arrive. The
// condition is asked once more at the end, so one that comes true in the last slice still counts.
bool wait_for(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QTest::qWait(10);
    return cond();
}

// Checks the mask: 0 outside one rectangle of 255 that lies inside and spans at least a tenth of each side.
void expect_fake_mask(const std::any& result, int w, int h) {
    ASSERT_TRUE(result.has_value());
    // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
    // result type fails the next assertion.
    const auto* mask = std::any_cast<mask_image>(&result);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->width(), w);
    ASSERT_EQ(mask->height(), h);
    // The bounds start inside out, so the first set pixel replaces all four of them.
    int l = w, t = h, r = -1, b = -1;
    long long set = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char v = mask->scanline(y)[x].v;
            ASSERT_TRUE(v == 0 || v == 255);
            if (v != 255) continue;
            ++set;
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
    ASSERT_GT(set, 0);
    // The count equals the area of the bounding box only if the box has no holes: columns 2 to 4
    // and rows 1 to 2 need 3 * 2 = 6 set pixels.
    EXPECT_EQ(set, (long long)(r - l + 1) * (b - t + 1)) << "one filled rectangle";
    // The limit is a fraction, not rounded down: a width of 97 gives 9.7, so 10 columns are the
    // fewest that pass.
    EXPECT_GE(r - l + 1, 0.1 * w);
    EXPECT_GE(b - t + 1, 0.1 * h);
}

TEST(ml_integration, disabled_answers_no_task_and_creates_nothing) {
    kv::ml_integration ml;
    EXPECT_FALSE(ml.is_enabled());
    EXPECT_EQ(ml.get_background_mask(test_photo(64, 48), {}), nullptr);
    EXPECT_EQ(ml.get_background_mask(photo(), {}), nullptr);
    // Gives the event loop a moment, so that a child created late would show up in the next check.
    QTest::qWait(5);
    EXPECT_TRUE(ml.children().isEmpty());
}

TEST(ml_integration, tasks_report_in_order_with_mask_or_failure_about_one_in_ten) {
    ml_log log;
    kv::ml_integration ml;
    ml.enable();
    ml.seed(20261213);
    constexpr int tasks = 300;
    const int w = 97, h = 61;
    // Sized once up front, because record() keeps references to the elements and a growing vector
    // would move them.
    std::vector<recorded_task> records(tasks);
    std::vector<kv::ml_task_handle*> handles;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < tasks; ++i) {
        kv::ml_task_handle* handle = ml.get_background_mask(test_photo(w, h), {});
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->parent(), &ml);
        // Nothing starts before the event loop runs.
        EXPECT_EQ(handle->status(), 0);
        record(handle, records[i]);
        handles.push_back(handle);
    }
    // No event loop has run since the first call, so not even the first of the 300 tasks may have
    // reported.
    EXPECT_TRUE(records[0].events.isEmpty());
    ASSERT_TRUE(
        wait_for([&] { return std::all_of(records.begin(), records.end(), [](auto& r) { return r.done(); }); }, 10000));
    // The clock started before the first task was made, so with no delay under 500 ms the whole
    // run cannot be shorter.
    EXPECT_GE(clock.elapsed(), 500);

    int failures = 0;
    for (int i = 0; i < tasks; ++i) {
        const recorded_task& r = records[i];
        SCOPED_TRACE(i);
        if (r.success) {
            // Comparing the whole list also catches a repeated or additional signal, not just a
            // wrong order.
            EXPECT_EQ(r.events, (QStringList{"started", "ready", "finished"}));
            expect_fake_mask(handles[i]->result(), w, h);
        } else {
            ++failures;
            EXPECT_EQ(r.events, (QStringList{"started", "failed", "finished"}));
            EXPECT_EQ(r.error, kv::ml_task_random_failure);
            EXPECT_EQ(int(r.error), 1);
            EXPECT_EQ(r.detail, QStringLiteral("random-task-failure"));
            EXPECT_FALSE(handles[i]->result().has_value());
        }
    }
    // For 300 tasks the bounds are 15 and 45, around the 30 expected at one in ten. The fixed seed
    // keeps the count from varying between runs.
    EXPECT_GE(failures, tasks / 20);
    EXPECT_LE(failures, tasks * 3 / 20);

    // One "Started task" line per task, whose outcome and delay the run kept.
    const QRegularExpression started(QStringLiteral("^Started task .* \\. It will (succeed|fail) after (\\d+) ms\\.$"));
    const QRegularExpression rect(QStringLiteral("^Fake mask rect \\(l=\\d+, t=\\d+, r=\\d+, b=\\d+\\)\\.$"));
    int started_lines = 0, fail_lines = 0, rect_lines = 0;
    for (const QString& line : ml_log::lines()) {
        const auto m = started.match(line);
        if (m.hasMatch()) {
            ++started_lines;
            fail_lines += m.captured(1) == QLatin1String("fail");
            const int delay = m.captured(2).toInt();
            EXPECT_GE(delay, 500) << line.toStdString();
            EXPECT_LE(delay, 1500) << line.toStdString();
        } else if (rect.match(line).hasMatch()) {
            ++rect_lines;
        } else {
            // A line that fits neither pattern fails the test, so a new message in this category
            // needs a pattern here too.
            ADD_FAILURE() << "unexpected ml.api line: " << line.toStdString();
        }
    }
    EXPECT_EQ(started_lines, tasks);
    EXPECT_EQ(fail_lines, failures);
    EXPECT_EQ(rect_lines, tasks - failures);
}

TEST(ml_integration, a_fixed_seed_repeats_the_run) {
    auto outcomes = [](std::uint32_t seed) {
        ml_log log;
        kv::ml_integration ml;
        ml.enable();
        ml.seed(seed);
        std::vector<recorded_task> records(20);
        for (auto& r : records) record(ml.get_background_mask(test_photo(40, 30), {}), r);
        wait_for([&] { return std::all_of(records.begin(), records.end(), [](auto& r) { return r.done(); }); }, 5000);
        QStringList lines = ml_log::lines();
        // The task's address differs from run to run.
        lines.replaceInStrings(QRegularExpression(QStringLiteral("\\(0x[0-9a-f]+\\)|0x[0-9a-f]+")), QString());
        // Tasks with nearly equal delays may finish in either order, so the runs are compared by
        // their lines and not by the order of these.
        lines.sort();
        return lines;
    };
    const QStringList a = outcomes(7);
    // Each of the 20 tasks logs its start, and those that succeed add one line for their
    // rectangle.
    EXPECT_EQ(a.size(), 20 + a.filter(QStringLiteral("Fake mask")).size());
    EXPECT_EQ(a, outcomes(7));
}

TEST(ml_integration, cancel_does_nothing_and_a_handle_without_task_answers_defaults) {
    kv::ml_integration ml;
    ml.enable();
    ml.seed(3);
    kv::ml_task_handle* handle = ml.get_background_mask(test_photo(64, 48), {});
    ASSERT_NE(handle, nullptr);
    recorded_task r;
    record(handle, r);
    QSignalSpy finished(handle, &kv::ml_task_handle::finished);
    // Cancelling waits until the task has started, so the call meets a running task and not one
    // still queued.
    ASSERT_TRUE(wait_for([&] { return r.events.contains(QStringLiteral("started")); }, 1000));
    ASSERT_FALSE(handle->task->can_cancel());
    handle->cancel();
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_EQ(finished.count(), 1);
    // The three events are started, then ready or failed, then finished; cancelling must add none
    // and suppress none.
    EXPECT_EQ(r.events.size(), 3);
    EXPECT_FALSE(handle->has_progress());
    EXPECT_FALSE(handle->has_preview());

    // A handle made without a task reports status 1, unlike the 0 of a task that has yet to start.
    // The closing cancel() passes simply by returning.
    kv::ml_task_handle empty;
    EXPECT_EQ(empty.status(), 1);
    EXPECT_FALSE(empty.result().has_value());
    EXPECT_FALSE(empty.has_progress());
    EXPECT_FALSE(empty.has_preview());
    empty.cancel();
}

TEST(ml_integration, fake_rectangle_stays_inside_at_its_extreme_draws) {
    // The largest float below 1, the upper end of draws that lie in [0, 1).
    const float top = std::nextafter(1.0f, 0.0f);
    struct size_case {
        int w, h;
    };
    for (const size_case s :
         {size_case{1, 1}, size_case{3, 7}, size_case{10, 10}, size_case{97, 61}, size_case{6000, 4000}}) {
        // Each value goes to two neighbouring arguments at once, which gives nine combinations per
        // size.
        for (float u1 : {0.0f, 0.5f, top})
            for (float u3 : {0.0f, 0.5f, top}) {
                const kv::ml_api::mask_rect r = kv::ml_api::fake_mask_rect(s.w, s.h, u1, u1, u3, u3);
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " u1 " << u1 << " u3 " << u3);
                EXPECT_GE(r.left, 0);
                EXPECT_GE(r.top, 0);
                EXPECT_LT(r.right, s.w);
                EXPECT_LT(r.bottom, s.h);
                // Right and bottom are inclusive, hence the + 1: a 1 x 1 image can only give 0 to
                // 0, which spans one pixel.
                EXPECT_GE(r.right - r.left + 1, 0.1 * s.w);
                EXPECT_GE(r.bottom - r.top + 1, 0.1 * s.h);
            }
    }
    // A side of zero has no pixel to cover, and the empty rectangle is told by its right edge
    // lying before its left.
    const kv::ml_api::mask_rect none = kv::ml_api::fake_mask_rect(0, 5, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_LT(none.right, none.left);

    std::mt19937 g(1);
    // Scaling a 32-bit draw to a float can round up to exactly 1, a value outside the range tried
    // above, so many draws are checked.
    for (int i = 0; i < 100000; ++i) {
        const float u = kv::ml_api::uniform_unit(g);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(ml_integration, a_task_on_an_empty_image_succeeds_with_an_empty_mask) {
    // Find a seed whose first task succeeds, then run it on an image without pixels.
    for (std::uint32_t seed = 1; seed < 50; ++seed) {
        // A new object for every seed makes the first task depend on that seed alone, not on draws
        // used up by earlier rounds.
        kv::ml_integration probe;
        probe.enable();
        probe.seed(seed);
        kv::ml_task_handle* h = probe.get_background_mask(photo(), {});
        QSignalSpy finished(h, &kv::ml_task_handle::finished);
        ASSERT_TRUE(finished.wait(3000));
        if (!finished.at(0).at(0).toBool()) continue;
        // The pointers from any_cast point into this object, so it is kept in a local while they
        // are used.
        const std::any result = h->result();
        ASSERT_NE(std::any_cast<mask_image>(&result), nullptr);
        EXPECT_EQ(std::any_cast<mask_image>(&result)->width(), 0);
        return;
    }
    FAIL() << "no succeeding seed";
}

}  // namespace
