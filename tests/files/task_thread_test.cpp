// The task thread: work runs in order on a thread of its own, and a background thread's work, with the threads it
// starts (the PNG encoder's workers), runs at a lower priority than the window's. A thread that cannot start and work
// that runs out of memory end what waits for them.
#include "files/task_thread.h"

#include <algorithm>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/thread_priority.h>
#include <kv/image/store/thread.h>

#include "allocation_failures.h"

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

// The system cannot start the thread (its pthread_create fails): the post throws the failed allocation of a thread
// start and queues nothing, so nobody waits for work that never runs; the next post starts the thread. Work that runs
// out of memory on the thread (an allocation of its own fails) is given up there with the memory words, counts as
// ended, and the thread goes on with the next.
TEST(task_thread_test, a_thread_that_cannot_start_or_work_that_runs_out_of_memory_ends_what_waits_for_it) {
    if (!kv_test::allocation_failures_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    task_thread thread(QStringLiteral("test worker"));
    bool ran = false;
    kv_test::fail_thread_starts(1);
    EXPECT_THROW(thread.post([&ran] { ran = true; }), kv::thread_start_error);
    kv_test::stop_failing();
    EXPECT_EQ(kv_test::thread_starts_failed(), 1);

    int after = 0;
    testing::internal::CaptureStderr();
    const task_thread::handle failing = thread.post([] {
        kv_test::fail_allocations(std::size_t(1) << 20);
        std::vector<char> held(std::size_t(1) << 20);
        held[0] = 1;
    });
    const task_thread::handle next = thread.post([&after] { ++after; });
    thread.wait(failing);
    thread.wait(next);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(thread.ran_out_of_memory(failing));
    EXPECT_FALSE(thread.ran_out_of_memory(next));
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(ran);
    EXPECT_NE(err.find("task_thread: test worker: It ran out of memory while its task ran; "), std::string::npos)
        << err;
}

}  // namespace
