/*
 * Runs striped image processing over rectangles, images and pixel ranges, and checks how the work
 * is cut, which threads run it and how exceptions come back. The number of stripes comes from the
 * global integer "custom_core_count", which the tests set before a call and the fixture erases
 * afterwards, even when an assertion failed. Callbacks run on pool threads, and the test reads
 * what they recorded once the call has returned. A pool belongs to a store type and a number and
 * keeps the worker count of its first call.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QRect>

#include <kv/core/global_flags.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/image_unified.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image24 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;

// A store of its own per K gives each test a fresh instantiation, so that its pool is built by the test.
// It also shows that stores other than the plain ones plug into the striped processing.
template <int K>
struct fresh_store : kv::image_simple<4, unsigned char> {
    fresh_store() = default;
    fresh_store(kv::unified_construct_t, int w, int h) : kv::image_simple<4, unsigned char>(w, h) {}
};

}  // namespace

namespace kv {
// The traits of image_simple<4, unsigned char> do not match a type derived from it, so fresh_store
// needs a specialisation of its own, which inherits the plain one.
template <int K>
struct image_store_traits<fresh_store<K>> : image_store_traits<image_simple<4, unsigned char>> {};
}  // namespace kv

namespace {

class core_count : public testing::Test {
protected:
    void TearDown() override { kv::global_ints::erase("custom_core_count"); }
    static void set(int n) { kv::global_ints::set("custom_core_count", n); }
};

// Callback that notes each stripe and the thread it ran on. The mutex makes it non-copyable, so
// tests pass it by std::ref or call it from a lambda that captures it by reference.
struct recorder {
    std::mutex mutex;
    std::vector<QRect> stripes;
    std::set<std::thread::id> threads;
    void operator()(QRect r) {
        std::lock_guard<std::mutex> lock(mutex);
        stripes.push_back(r);
        threads.insert(std::this_thread::get_id());
    }
    // Stripes are stored in whatever order the workers record them, hence the sort by top, then
    // left. No lock is taken: call it only after the processing has returned.
    std::vector<QRect> sorted() {
        std::sort(stripes.begin(), stripes.end(), [](const QRect& a, const QRect& b) {
            return std::make_pair(a.top(), a.left()) < std::make_pair(b.top(), b.left());
        });
        return stripes;
    }
};

// Both corners belong to the rectangle: corners(0, 0, 7, 9) is 8 wide and 10 high, and corners(5,
// 0, 4, 9) has width 0.
QRect corners(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

using rect_list = std::vector<QRect>;

TEST_F(core_count, stripe_rectangles_match_the_table) {
    struct row {
        const char* name;
        QRect rect;
        int n;
        bool split_columns;
        rect_list expected;
    };
    // The size is divided by the count, rounded down, and the last stripe takes the rest: 10 rows
    // in 4 give 2 rows each and rows 6-9 to the last. With 3 rows in 8 the share is 0, and only
    // the last stripe, holding all the rows, reaches the callback.
    const row table[] = {
        {"rows 0-9 in 4",
         corners(0, 0, 7, 9),
         4,
         false,
         {corners(0, 0, 7, 1), corners(0, 2, 7, 3), corners(0, 4, 7, 5), corners(0, 6, 7, 9)}},
        {"more stripes than rows", corners(0, 0, 4, 2), 8, false, {corners(0, 0, 4, 2)}},
        {"columns 10-19 in 2", corners(10, 0, 19, 5), 2, true, {corners(10, 0, 14, 5), corners(15, 0, 19, 5)}},
        {"one stripe", corners(3, 4, 20, 30), 1, false, {corners(3, 4, 20, 30)}},
        {"not at the origin",
         corners(2, 3, 6, 12),
         3,
         false,
         {corners(2, 3, 6, 5), corners(2, 6, 6, 8), corners(2, 9, 6, 12)}},
        {"columns, remainder to the last",
         corners(0, 0, 10, 1),
         3,
         true,
         {corners(0, 0, 2, 1), corners(3, 0, 5, 1), corners(6, 0, 10, 1)}},
        {"right left of left", corners(5, 0, 4, 9), 4, false, {}},
        {"bottom above top", corners(0, 5, 9, 4), 3, false, {}},
        {"bottom far above top", corners(0, 12, 9, 1), 2, false, {}},
        {"bottom above top, column split", corners(0, 5, 9, 4), 2, true, {}},
        {"count 0 counts as 1", corners(0, 0, 3, 3), 0, false, {corners(0, 0, 3, 3)}},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        set(r.n);
        recorder rec;
        kv::image_threaded_process<0>(r.rect, std::ref(rec), r.split_columns);
        EXPECT_EQ(rec.sorted(), r.expected);
    }
}

TEST_F(core_count, one_stripe_runs_on_a_worker_not_on_the_caller) {
    set(1);
    recorder rec;
    image8 img(4, 4);
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
        img, img.rect(), [&](image8&, QRect r) { rec(r); }, false);
    ASSERT_EQ(rec.stripes.size(), 1u);
    EXPECT_EQ(rec.stripes[0], img.rect());
    EXPECT_EQ(rec.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(core_count, every_pixel_is_visited_once_whatever_the_stripe_count) {
    image8 img(13, 9);
    for (int n : {1, 2, 3, 7, 20}) {
        for (bool columns : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << (columns ? " columns" : " rows"));
            set(n);
            img.fill(0);
            // 11 columns by 7 rows, so 20 stripes exceed both sides and 7 stripes give one row
            // each. The margin at the left, right and top shows a stripe that reaches too far.
            const QRect area = corners(1, 2, 11, 8);
            kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
                img, area,
                [](image8& im, QRect r) {
                    // The increment needs no lock as long as no two stripes share a pixel.
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        for (int x = r.left(); x <= r.right(); ++x) ++im.get(x, y).v;
                },
                columns);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.get(x, y).v, area.contains(x, y) ? 1 : 0);
        }
    }
}

TEST_F(core_count, pool_keeps_the_count_of_its_first_call) {
    using store = fresh_store<1>;
    kv::image_unified<store> img(8, 8);
    set(2);
    std::atomic<int> active{0}, most{0};
    auto callback = [&](kv::image_unified<store>&, QRect) {
        const int now = ++active;
        // Raises most to now unless another thread has already stored as much. A failed exchange
        // reloads seen, so the loop compares again with the newer value and never lowers the
        // maximum.
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Keeps a stripe busy long enough for workers to overlap, so that a third worker would
        // show in most.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        --active;
    };
    kv::image_threaded_process<store, 0>(img, img.rect(), callback, false);
    // The 99 has no effect, as the pool exists already. The extra parentheses keep the macro from
    // splitting its argument at the comma between the template arguments.
    EXPECT_EQ((kv::detail::stripe_pool<store, 0>(99).workers.size()), 2u);

    // Raising the count later gives more stripes, still on the two workers of the first call.
    set(8);
    recorder rec;
    most = 0;
    kv::image_threaded_process<store, 0>(
        img, img.rect(),
        [&](kv::image_unified<store>& im, QRect r) {
            callback(im, r);
            rec(r);
        },
        false);
    EXPECT_EQ(rec.stripes.size(), 8u);
    EXPECT_LE(most.load(), 2);
    EXPECT_LE(rec.threads.size(), 2u);
    EXPECT_EQ((kv::detail::stripe_pool<store, 0>(99).workers.size()), 2u);
}

// Pool number 0 would cut 40 rows into 8 stripes of 5 here; number 1 ignores the count, both for
// the stripes and for the workers.
TEST_F(core_count, pool_number_one_has_one_worker_and_one_stripe) {
    set(8);
    image32 img(5, 40);
    recorder rec;
    kv::image_threaded_process<kv::image_simple<4, unsigned char>, 1>(
        img, img.rect(), [&](image32&, QRect r) { rec(r); }, false);
    EXPECT_EQ(rec.stripes, rect_list{img.rect()});
    EXPECT_EQ((kv::detail::stripe_pool<kv::image_simple<4, unsigned char>, 1>(8).workers.size()), 1u);
}

TEST_F(core_count, eight_bit_form_without_image_runs_the_callback) {
    set(3);
    recorder rec;
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(corners(0, 0, 2, 5), std::ref(rec), false);
    EXPECT_EQ(rec.sorted(), (rect_list{corners(0, 0, 2, 1), corners(0, 2, 2, 3), corners(0, 4, 2, 5)}));
}

TEST_F(core_count, a_throwing_stripe_reaches_the_caller_after_every_other_stripe_ran) {
    set(6);
    image24 img(4, 12);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ran{0};
        try {
            kv::image_threaded_process<kv::image_simple<3, unsigned char>, 0>(
                img, img.rect(),
                [&](image24&, QRect r) {
                    // 12 rows in 6 stripes start at rows 0, 2, 4, 6, 8 and 10. Two of them throw,
                    // which leaves four to be counted.
                    if (r.top() == 4) throw std::runtime_error("stripe at row 4");
                    if (r.top() == 8) throw std::string("second failure");
                    // The sleep stands before the count, so a call that returned at the first
                    // exception would be caught with ran below 4.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ++ran;
                },
                false);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // Two stripes fail but one exception arrives; either is accepted, as it depends on the
            // threads which fails first.
            EXPECT_STREQ(e.what(), "stripe at row 4");
        } catch (const std::string& s) {
            EXPECT_EQ(s, "second failure");
        }
        EXPECT_EQ(ran, 4);
    }
    // The pool is still usable.
    recorder rec;
    kv::image_threaded_process<kv::image_simple<3, unsigned char>, 0>(
        img, img.rect(), [&](image24&, QRect r) { rec(r); }, false);
    EXPECT_EQ(rec.stripes.size(), 6u);
}

// Two threads share one pool: a call returns once its own stripes have ended, while a stripe of the other
// thread's call still runs; and no copy of its callback outlives it.
TEST_F(core_count, a_call_does_not_wait_for_another_threads_stripes) {
    set(4);
    using store = fresh_store<2>;
    kv::image_unified<store> img(4, 8);
    std::atomic<bool> release{false}, first_started{false}, held_to_the_end{false};
    std::thread first([&] {
        kv::image_threaded_process<store, 0>(
            img, img.rect(),
            [&](kv::image_unified<store>&, QRect r) {
                // 8 rows in 4 stripes: only the one at row 0 is held, so it occupies one of the
                // four workers and the others stay free for the second call.
                if (r.top() != 0) return;
                first_started = true;
                // Held until the second call has returned, or for two seconds when it waits for this stripe.
                for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                held_to_the_end = !release;
            },
            false);
    });
    while (!first_started) std::this_thread::yield();
    // The lambda below captures this pointer by value, so the use count rises with each copy of
    // the callback and is back at 1 only when all copies are gone.
    const auto held = std::make_shared<int>(0);
    recorder rec;
    kv::image_threaded_process<store, 0>(
        img, img.rect(), [held, &rec](kv::image_unified<store>&, QRect r) { rec(r); }, false);
    release = true;
    first.join();
    EXPECT_FALSE(held_to_the_end);
    EXPECT_EQ(rec.stripes.size(), 4u);
    EXPECT_EQ(held.use_count(), 1);
}

template <class Impl>
struct block {
    // Start of the block in bytes from the first pixel, whereas pixels counts whole pixels.
    unsigned int offset;
    std::ptrdiff_t pixels;
    const void* begin;
    std::thread::id thread;
};

TEST_F(core_count, pixel_range_blocks_and_offsets) {
    set(4);
    {
        image32 img(100, 10);
        std::mutex m;
        std::vector<block<kv::image_simple<4, unsigned char>>> blocks;
        using it = kv::unified_pixel_iterator<kv::image_simple<4, unsigned char>>;
        kv::image_threaded_process<kv::image_simple<4, unsigned char>, 0>(
            img, [&](image32& im, it begin, it end, unsigned int offset) {
                EXPECT_EQ(begin.row0, reinterpret_cast<unsigned char*>(im.bits()));
                EXPECT_EQ(begin.width, 100);
                for (it p = begin; p != end; ++p) p->a = 7;
                std::lock_guard<std::mutex> l(m);
                blocks.push_back({offset, end.ptr - begin.ptr, begin.ptr, std::this_thread::get_id()});
            });
        ASSERT_EQ(blocks.size(), 4u);
        std::sort(blocks.begin(), blocks.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
        // 10 rows in 4 blocks give 2 rows each and 4 to the last. The offset grows by 2 × 100
        // pixels × 4 bytes = 800, while the sizes are 200 and 400 pixels.
        const unsigned int offsets[] = {0, 800, 1600, 2400};
        const std::ptrdiff_t sizes[] = {200, 200, 200, 400};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(blocks[i].offset, offsets[i]);
            EXPECT_EQ(blocks[i].pixels, sizes[i]);
            EXPECT_NE(blocks[i].thread, std::this_thread::get_id());
        }
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(img.bits()[i].a, 7);
    }
    {
        image8 img(5, 3);
        std::mutex m;
        std::vector<std::pair<unsigned int, std::ptrdiff_t>> blocks;
        using it = kv::unified_pixel_iterator<kv::image_simple<1, unsigned char>>;
        kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
            img, [&](image8&, it begin, it end, unsigned int offset) {
                std::lock_guard<std::mutex> l(m);
                blocks.emplace_back(offset, end.ptr - begin.ptr);
            });
        std::sort(blocks.begin(), blocks.end());
        // 3 rows in 4 blocks give 0 rows each, so three blocks are empty and the last has all 15
        // pixels. Unlike in the rectangle form, the empty blocks still reach the callback.
        EXPECT_EQ(blocks, (std::vector<std::pair<unsigned int, std::ptrdiff_t>>{{0, 0}, {0, 0}, {0, 0}, {0, 15}}));
    }
}

TEST_F(core_count, pixel_range_rethrows_after_all_blocks) {
    set(3);
    image8 img(4, 9);
    std::atomic<int> ran{0};
    using it = kv::unified_pixel_iterator<kv::image_simple<1, unsigned char>>;
    EXPECT_THROW((kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(
                     img,
                     [&](image8&, it, it, unsigned int offset) {
                         // 9 rows in 3 blocks of 3 rows: the second starts at 3 × 4 pixels × 1
                         // byte = 12.
                         if (offset == 12) throw std::runtime_error("middle block");
                         ++ran;
                     })),
                 std::runtime_error);
    EXPECT_EQ(ran, 2);
}

}  // namespace
