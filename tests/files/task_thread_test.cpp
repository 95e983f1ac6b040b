// The task thread: work runs in order on a thread of its own, and a background thread's work, with the threads it
// starts (the PNG encoder's workers), runs at a lower priority than the window's.
#include "files/task_thread.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/thread_priority.h>

namespace {

TEST(task_thread_test, runs_tasks_in_order_and_a_background_thread_and_its_own_threads_run_at_a_lower_priority) {
    const int own = kv::thread_nice_value();
    struct row {
        task_thread::priority priority;
        bool lowered;
    };
    for (const row r : {row{task_thread::priority::normal, false}, row{task_thread::priority::background, true}}) {
        SCOPED_TRACE(r.lowered ? "background" : "normal");
        task_thread thread(QStringLiteral("test worker"), r.priority);
        std::vector<int> order;
        int task_nice = -100, started_nice = -100;
        std::vector<task_thread::handle> tasks;
        for (int i = 0; i < 3; ++i) tasks.push_back(thread.post([&order, i] { order.push_back(i); }));
        tasks.push_back(thread.post([&] {
            task_nice = kv::thread_nice_value();
            std::thread started([&started_nice] { started_nice = kv::thread_nice_value(); });
            started.join();
        }));
        for (const task_thread::handle& t : tasks) thread.wait(t);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        // Nice 10, or the caller's own where that is lower already.
        EXPECT_EQ(task_nice, r.lowered ? std::max(own, 10) : own);
        EXPECT_EQ(started_nice, task_nice);
        // The caller's thread keeps its own priority.
        EXPECT_EQ(kv::thread_nice_value(), own);
    }
}

}  // namespace
