// The window's account of its photo loads, without a window: what a load's steps leave for the give-up of a photo
// that ran out of memory; where the places that replace the photo may be entered from; and which photo input of the
// window system was made on.
#include "main_window/photo_change.h"

#include <cstdint>
#include <functional>
#include <limits>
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

// When the photo put in place counts as shown: from the moment the first paint of a picture made from it (the views'
// picture or, in the output view, the composition made from that picture) reached the window system, not from the
// paint into the window's buffer; a window that cannot paint lets it count at once.
TEST(photo_loads, the_photo_put_in_place_counts_from_the_first_picture_made_from_it_that_reached_the_window_system) {
    constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
    // A paint whose picture reached the window system at at: whether it was the photo's moment.
    const auto shown_at = [](photo_loads& l, bool output_view, std::int64_t at) {
        return l.painted(output_view) && l.reached_window_system(l.changes(), at);
    };
    const struct {
        const char* what;
        std::function<void(photo_loads&)> after_put_in_place;
        std::int64_t since;
    } cases[] = {
        {"painted before its picture was made: the picture of the photo before",
         [](photo_loads& l) { EXPECT_FALSE(l.painted(false)); }, never},
        {"its picture made, then shown twice",
         [&](photo_loads& l) {
             l.pictured();
             EXPECT_TRUE(shown_at(l, false, 10));
             EXPECT_FALSE(shown_at(l, false, 20));
         },
         10},
        {"its picture painted, and not yet handed over to the window system",
         [](photo_loads& l) {
             l.pictured();
             EXPECT_TRUE(l.painted(false));
         },
         never},
        {"painted again while the first paint waits for the window system: the first is the one awaited",
         [](photo_loads& l) {
             l.pictured();
             EXPECT_TRUE(l.painted(false));
             EXPECT_FALSE(l.painted(false));
             EXPECT_TRUE(l.reached_window_system(l.changes(), 10));
             EXPECT_FALSE(l.painted(false));
         },
         10},
        {"painted into a picture of its own, then into the window's buffer",
         [](photo_loads& l) {
             l.pictured();
             EXPECT_TRUE(l.painted(false));
             l.not_handed_over();
             EXPECT_TRUE(l.painted(false));
             EXPECT_TRUE(l.reached_window_system(l.changes(), 20));
         },
         20},
        {"in the output view, painted before the composition of its picture",
         [&](photo_loads& l) {
             l.pictured();
             EXPECT_FALSE(l.painted(true));
             l.composed();
             EXPECT_TRUE(shown_at(l, true, 20));
         },
         20},
        {"composed before its picture was made: the composition of the photo before",
         [](photo_loads& l) {
             l.composed();
             l.pictured();
             EXPECT_FALSE(l.painted(true));
         },
         never},
        {"the window cannot paint", [](photo_loads& l) { l.not_paintable(10); }, 10},
        {"shown, then the window cannot paint",
         [&](photo_loads& l) {
             l.pictured();
             EXPECT_TRUE(shown_at(l, false, 10));
             l.not_paintable(20);
         },
         10},
        {"opened again where it is shown once shown",
         [&](photo_loads& l) {
             l.pictured();
             EXPECT_TRUE(shown_at(l, false, 10));
             EXPECT_FALSE(l.load(shown, [&] { l.put_in_place(shown); }).out_of_memory);
             l.pictured();
             EXPECT_FALSE(l.painted(false));
         },
         10},
        {"painted, then replaced by another photo before that paint reached the window system",
         [](photo_loads& l) {
             l.pictured();
             EXPECT_TRUE(l.painted(false));
             const std::uint64_t painted = l.changes();
             EXPECT_FALSE(l.load(shown, [&] { l.put_in_place(QStringLiteral("/photos/later.png")); }).out_of_memory);
             EXPECT_FALSE(l.reached_window_system(painted, 10));
             l.pictured();
             EXPECT_TRUE(l.painted(false));
         },
         never},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        photo_loads loads;
        ASSERT_FALSE(
            loads.load(QString(), [&] { loads.put_in_place(QStringLiteral("/photos/earlier.png")); }).out_of_memory);
        loads.pictured();
        loads.composed();
        ASSERT_TRUE(shown_at(loads, false, 1));
        // Its picture made during the next load's read is still of the photo before.
        ASSERT_FALSE(loads
                         .load(QStringLiteral("/photos/earlier.png"),
                               [&] {
                                   loads.pictured();
                                   loads.put_in_place(shown);
                               })
                         .out_of_memory);
        EXPECT_EQ(loads.since_ms(), never);
        c.after_put_in_place(loads);
        EXPECT_EQ(loads.since_ms(), c.since);
    }
}

// A photo the user did not ask for counts from the moment the main view first showed it, not from the end of its load
// nor from the return of the work that opened it. A key stamped by the window system before or after the paint of B,
// which the peer's LoadFiles put in place over A, is handled in a wait of that work (the event pass after the command
// is answered) or once it has returned. Made after the paint, it is B's: the press rule finds it made on B, and as an
// action (Ctrl+Right) it runs; made before, or before any paint of B, the press rule finds it made on A, and the action
// is dropped. A photo replaced before it was painted counts from the paint of the one after it; the user's own step
// from a photo painted counts from that photo's paint. Every stamp lies a minute from the moments it is compared with,
// so that neither the carrying over of the window system's clock nor a late turn of a loaded machine moves it across.
TEST(photo_change, input_belongs_to_the_photo_painted_when_it_was_made_also_in_a_wait_of_the_work_that_put_it_there) {
    const QString a = QStringLiteral("/photos/a.png"), b = QStringLiteral("/photos/b.png"),
                  c = QStringLiteral("/photos/c.png");
    constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t minute = 60 * 1000;
    // Moments of the past, so that no stamp is of a time to come: B painted, then C.
    const std::int64_t b_painted = kv::input_moment::now_ms() - 5 * minute;
    const std::int64_t c_painted = b_painted + 2 * minute;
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
    enum class taken { in_the_pass_after_the_reply, once_returned };
    enum class then { b_painted, b_never_painted, c_by_the_peer, c_by_the_user };
    const struct {
        const char* input;
        then next;
        std::int64_t made;
        taken when;
        const QString* on;  ///< the photo the key acts on; null: none
    } cases[] = {
        {"made before B's paint, taken in the pass after the reply", then::b_painted, b_painted - minute,
         taken::in_the_pass_after_the_reply, nullptr},
        {"made after B's paint, taken in the pass after the reply", then::b_painted, b_painted + minute,
         taken::in_the_pass_after_the_reply, &b},
        {"made before B's paint, taken once the work has returned", then::b_painted, b_painted - minute,
         taken::once_returned, nullptr},
        {"made after B's paint, taken once the work has returned", then::b_painted, b_painted + minute,
         taken::once_returned, &b},
        {"made after B's load, B not painted yet, taken in the pass after the reply", then::b_never_painted,
         b_painted + minute, taken::in_the_pass_after_the_reply, nullptr},
        {"made after B's load, B not painted yet, taken once the work has returned", then::b_never_painted,
         b_painted + minute, taken::once_returned, nullptr},
        {"made before C's paint, B replaced by the peer's C before it was painted", then::c_by_the_peer,
         c_painted - minute, taken::once_returned, nullptr},
        {"made after C's paint, B replaced by the peer's C before it was painted", then::c_by_the_peer,
         c_painted + minute, taken::once_returned, &c},
        {"made after B's paint, before the user's own step to C was painted", then::c_by_the_user, b_painted + minute,
         taken::once_returned, &c},
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.input);
        photo_change::shown state{a, 1, b_painted - 10 * minute};
        photo_change door(&context, [&] { return state; });
        const QString* press_on = nullptr;
        const QString* stepped_on = nullptr;
        const auto take = [&] {
            handle_key_made_at(r.made, [&] {
                if (door.input_made_on_photo_shown(QStringLiteral("a press"))) press_on = &state.photo;
                door.ask_action(QStringLiteral("Ctrl+Right"), [&] { stepped_on = &state.photo; });
            });
        };
        door.ask_pass(QStringLiteral("the peer's LoadFiles"), [&] {
            // B is put in place, and painted after the reply, in the pass that follows it.
            state = photo_change::shown{b, 2, never};
            if (r.when != taken::in_the_pass_after_the_reply) return;
            const kv::event_wait pass_after_the_reply;
            if (r.next == then::b_painted) state.since_ms = b_painted;
            take();
        });
        if (r.when == taken::once_returned) {
            const auto c_put_in_place = [&] { state = photo_change::shown{c, 3, never}; };
            switch (r.next) {
                case then::b_painted:
                    state.since_ms = b_painted;
                    break;
                case then::b_never_painted:
                    break;
                case then::c_by_the_peer:
                    door.ask_pass(QStringLiteral("the peer's LoadFiles of C"), c_put_in_place);
                    state.since_ms = c_painted;
                    break;
                case then::c_by_the_user:
                    state.since_ms = b_painted;
                    door.ask_action(QStringLiteral("Ctrl+Right to C"), c_put_in_place);
                    break;
            }
            take();
        }
        // The action's turn comes once no wait is left.
        QCoreApplication::processEvents();
        const QString* const made_on = r.next == then::c_by_the_user ? &b : r.on;
        EXPECT_EQ(press_on ? press_on->toStdString() : "none",
                  made_on && *made_on == state.photo ? made_on->toStdString() : "none");
        EXPECT_EQ(stepped_on ? stepped_on->toStdString() : "none", r.on ? r.on->toStdString() : "none");
    }
}

}  // namespace
