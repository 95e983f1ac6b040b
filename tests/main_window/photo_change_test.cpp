// The window's account of its photo loads, without a window: what a load's steps leave for the give-up of a photo
// that ran out of memory; where the places that replace the photo may be entered from; and which photo input of the
// window system was made on.
#include "main_window/photo_change.h"

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>

#include <kv/core/event_wait.h>
#include <kv/widgets/application.h>
#include <kv/widgets/input_moment.h>

namespace {

const QString shown = QStringLiteral("/photos/shown.png");

// How a load ends, by what its steps did: the photo shown before is the one shown when a load began only once that
// load's photo has taken its place and the load has not been given up; the count is of photos put in place.
TEST(photo_loads, a_load_that_replaces_the_photo_shown_and_ends_makes_it_the_photo_before) {
    const struct {
        const char* steps;
        bool replaces;
        bool put_in_place;
        bool fails;
        bool out_of_memory;
        bool replaced;
        const char* before;
    } cases[] = {
        {"the photo opens", true, true, false, false, true, "/photos/shown.png"},
        {"the file cannot be read", false, false, false, false, false, "/photos/earlier.png"},
        {"an allocation fails before the photo replaces the one shown", false, false, true, true, false,
         "/photos/earlier.png"},
        {"an allocation fails once the photo has replaced the one shown", true, false, true, true, true,
         "/photos/earlier.png"},
        {"the first update of the photo put in place fails an allocation", true, true, true, true, true,
         "/photos/earlier.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        photo_loads loads;
        ASSERT_FALSE(loads
                         .load(QStringLiteral("/photos/earlier.png"),
                               [&] {
                                   loads.replaced();
                                   loads.put_in_place(shown);
                               })
                         .out_of_memory);
        ASSERT_EQ(loads.before(), QStringLiteral("/photos/earlier.png"));
        const std::uint64_t count = loads.count();
        bool under_way = false;
        const photo_loads::ending end = loads.load(shown, [&] {
            under_way = loads.under_way();
            if (c.replaces) loads.replaced();
            if (c.put_in_place) loads.put_in_place(QStringLiteral("/photos/next.png"));
            if (c.fails) throw std::bad_alloc();
        });
        EXPECT_TRUE(under_way);
        EXPECT_FALSE(loads.under_way());
        EXPECT_EQ(end.out_of_memory, c.out_of_memory);
        EXPECT_EQ(end.replaced, c.replaced);
        EXPECT_EQ(loads.before(), QString::fromLatin1(c.before));
        EXPECT_EQ(loads.count(), count + (c.put_in_place ? 1 : 0));
        // The next load starts with nothing replaced.
        EXPECT_FALSE(loads.load(shown, [] {}).replaced);
    }
}

// The give-up an update owes is owed for its photo alone, until a load, a save's failure or the give-up itself
// settles it. A failure that is no allocation's passes on, and the load is over: the next one begins afresh.
TEST(photo_loads, a_give_up_is_owed_for_its_photo_until_a_load_or_a_failure_settles_it) {
    photo_loads loads;
    EXPECT_FALSE(loads.owes_give_up(shown));
    loads.owe_give_up(shown);
    EXPECT_TRUE(loads.owes_give_up(shown));
    EXPECT_FALSE(loads.owes_give_up(QStringLiteral("/photos/other.png")));
    bool owed_during_load = true;
    loads.load(QStringLiteral("/photos/other.png"), [&] { owed_during_load = loads.owes_give_up(shown); });
    EXPECT_FALSE(owed_during_load);
    EXPECT_FALSE(loads.owes_give_up(shown));

    loads.owe_give_up(shown);
    loads.settle_give_up();
    EXPECT_FALSE(loads.owes_give_up(shown));

    EXPECT_THROW(loads.load(shown,
                            [&] {
                                loads.replaced();
                                throw std::runtime_error("not memory");
                            }),
                 std::runtime_error);
    EXPECT_FALSE(loads.under_way());
    EXPECT_FALSE(loads.load(shown, [] {}).replaced);
}

// A place that replaces the photo may be entered only by work the door runs, on the level of the stack that work
// runs on: with no asked work open, from inside a wait marked since, or from an event dispatched since, the entry is
// reported; the work that ask_pass and ask_action run, and a way in that opens its own asked work, report nothing.
TEST(photo_change, a_place_is_entered_only_from_the_level_of_the_asked_work_that_is_open) {
    QObject context;
    photo_change door(&context, [] { return photo_change::shown{QStringLiteral("/photos/shown.png"), 1}; });
    const struct {
        const char* entry;
        std::function<void()> enter;
        bool reported;
    } cases[] = {
        {"with no asked work open", [] { photo_change::entering("place"); }, true},
        {"from asked work opened here",
         [] {
             const photo_change::asked_work open;
             photo_change::entering("place");
         },
         false},
        {"from inside a wait marked since the asked work opened",
         [] {
             const photo_change::asked_work open;
             const kv::event_wait waiting;
             photo_change::entering("place");
         },
         true},
        {"from an event dispatched since the asked work opened",
         [] {
             const photo_change::asked_work open;
             const kv::dispatch_scope dispatched;
             photo_change::entering("place");
         },
         true},
        {"from asked work opened inside that event",
         [] {
             const photo_change::asked_work open;
             const kv::dispatch_scope dispatched;
             const photo_change::asked_work inner;
             photo_change::entering("place");
         },
         false},
        {"from a pass the door runs",
         [&] { door.ask_pass(QStringLiteral("a pass"), [] { photo_change::entering("place"); }); }, false},
        {"from an action the door runs",
         [&] { door.ask_action(QStringLiteral("an action"), [] { photo_change::entering("place"); }); }, false},
        {"after the asked work has ended",
         [&] {
             door.ask_pass(QStringLiteral("a pass"), [] {});
             photo_change::entering("place");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const int before = photo_change::entries_not_asked();
        c.enter();
        EXPECT_EQ(photo_change::entries_not_asked() - before, c.reported ? 1 : 0);
    }
}

// A photo counts from the moment it was put in place (its load ended), not from when the work that opened it returns.
// A key stamped by the window system before or after the peer's LoadFiles put B in place over A is handled in a wait
// of that work (the event pass after the command is answered) or once it has returned. Made after, it is B's: the
// press rule finds it made on B, and as an action (Ctrl+Right) it runs; made before, the press rule finds it made on
// A, and the action is dropped, never run.
TEST(photo_change, input_belongs_to_the_photo_in_place_when_it_was_made_also_in_a_wait_of_the_work_that_put_it_there) {
    const QString a = QStringLiteral("/photos/a.png"), b = QStringLiteral("/photos/b.png");
    const std::int64_t b_in_place = kv::input_moment::now_ms() - 100;
    QObject context;
    // The key as the window system hands it over, stamped on the input clock itself.
    const auto handle_key_made_at = [&](std::int64_t made, const std::function<void()>& handling) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
        key.setTimestamp(ulong(std::uint32_t(made)));
        const kv::input_moment::dispatch dispatched(&context, &key);
        handling();
    };
    // One made now, handled at once, teaches the clocks' difference.
    handle_key_made_at(kv::input_moment::now_ms(), [] {});
    const struct {
        const char* input;
        std::int64_t made;
        bool in_a_wait_of_the_work;
        bool on_b;
    } cases[] = {
        {"made before B was put in place, handled in the pass after the reply", b_in_place - 20, true, false},
        {"made after, handled in the pass after the reply", b_in_place + 20, true, true},
        {"made before, handled once the work has returned", b_in_place - 20, false, false},
        {"made after, handled once the work has returned", b_in_place + 20, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        photo_change::shown state{a, 1, b_in_place - 1000};
        photo_change door(&context, [&] { return state; });
        bool press_on_b = false;
        bool stepped = false;
        const auto take = [&] {
            handle_key_made_at(c.made, [&] {
                press_on_b = door.input_made_on_photo_shown(QStringLiteral("a press"));
                door.ask_action(QStringLiteral("Ctrl+Right"), [&] { stepped = true; });
            });
        };
        door.ask_pass(QStringLiteral("the peer's LoadFiles"), [&] {
            state = photo_change::shown{b, 2, b_in_place};
            if (!c.in_a_wait_of_the_work) return;
            const kv::event_wait pass_after_the_reply;
            take();
        });
        if (!c.in_a_wait_of_the_work) take();
        // The action's turn comes once no wait is left.
        QCoreApplication::processEvents();
        EXPECT_EQ(press_on_b, c.on_b);
        EXPECT_EQ(stepped, c.on_b);
    }
}

}  // namespace
