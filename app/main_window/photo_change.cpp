#include "main_window/photo_change.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QDebug>
#include <QScopeGuard>
#include <QTimer>

#include <kv/core/event_wait.h>
#include <kv/core/misc.h>
#include <kv/widgets/application.h>
#include <kv/widgets/input_moment.h>

namespace {

int entries_outside_asked_work = 0;
const photo_change::asked_work* innermost_asked = nullptr;
// Input is held back by one wait at a time, for seconds at most: the openings of the last minutes are enough.
constexpr std::size_t kept_openings = 32;

QString named(const photo_change::shown& s) {
    return s.photo.isEmpty()
               ? QStringLiteral("no photo")
               : QLatin1Char('\'') + QString::fromStdString(kv::printable_path(s.photo)) + QLatin1Char('\'');
}

}  // namespace

// Shared with the marks: a mark may outlive the window (a step held by a timer that its deletion drops later).
struct photo_change::counts {
    int asked = 0;
    std::function<void()> when_none_asked;
};

class photo_change::asked_mark {
public:
    explicit asked_mark(const std::shared_ptr<counts>& c) : counts_(c) { ++c->asked; }
    ~asked_mark() {
        const std::shared_ptr<counts> c = counts_.lock();
        if (c && --c->asked == 0 && c->when_none_asked) c->when_none_asked();
    }
    asked_mark(const asked_mark&) = delete;
    asked_mark& operator=(const asked_mark&) = delete;

private:
    std::weak_ptr<counts> counts_;
};

photo_change::asked_work::asked_work()
    : outer_(innermost_asked), waits_(kv::event_wait::depth()), dispatches_(kv::dispatch_scope::depth()) {
    innermost_asked = this;
}

photo_change::asked_work::~asked_work() { innermost_asked = outer_; }

photo_change::photo_change(QObject* context, std::function<shown()> now)
    : context_(context), now_(std::move(now)), counts_(std::make_shared<counts>()) {
    // A close that waits for the saves asked runs from the event loop once the last has ended, never inside its end.
    counts_->when_none_asked = [this] {
        if (!idle_.empty() && context_) QTimer::singleShot(0, context_, [this] { run_idle(); });
    };
}

photo_change::~photo_change() { drop_held(QStringLiteral("the window is deleted")); }

bool photo_change::work_waits() { return kv::event_wait::depth() > 0; }

bool photo_change::still_shown(const QString& what, const shown& asked_on) const {
    const shown at_turn = now_();
    if (at_turn.changes == asked_on.changes && at_turn.photo == asked_on.photo) return true;
    qInfo().noquote() << QStringLiteral("photo_change: %1 dropped: it was asked on %2, and %3 was opened since.")
                             .arg(what, named(asked_on), named(at_turn));
    return false;
}

photo_change::shown photo_change::shown_when_made(bool unasked_only) const {
    const shown at = now_();
    const std::optional<std::int64_t> made = kv::input_moment::of_input_handled();
    if (!made) return at;
    // The photo shown before the earliest photo that came in after the input was made.
    std::optional<shown> on;
    const auto came_after = [&](const shown& before) {
        if (!on || before.changes < on->changes) on = before;
    };
    // Newest first: a photo replaced before the main view showed it was never seen, and counts from the moment of a
    // later one (the photo shown now, once it has been shown).
    std::int64_t seen_from = at.since_ms;
    for (auto o = openings_.rbegin(); o != openings_.rend(); ++o) {
        seen_from = std::min(seen_from, o->changes == at.changes ? at.since_ms : o->since_ms);
        if ((o->unasked || !unasked_only) && seen_from > *made) came_after(o->before);
    }
    // Work under way that changed the photo counts alike: a later wait of it (the event pass after the peer's command
    // is answered) paints its photo and lets in input made before and after that paint.
    for (const running_work& r : under_way_)
        if ((r.unasked || !unasked_only) && r.before.changes != at.changes && at.since_ms > *made) came_after(r.before);
    return on.value_or(at);
}

bool photo_change::input_made_on_photo_shown(const QString& what) const {
    const shown made_on = shown_when_made(false);
    const shown at = now_();
    if (at.changes == made_on.changes && at.photo == made_on.photo) return true;
    qInfo().noquote() << QStringLiteral("photo_change: %1 dropped: it was made on %2, and %3 was opened since.")
                             .arg(what, named(made_on), named(at));
    return false;
}

void photo_change::note_painted(const shown& s) {
    for (opening& o : openings_)
        if (o.changes == s.changes) o.since_ms = std::min(o.since_ms, s.since_ms);
}

void photo_change::run(asker who, const std::function<void()>& work) {
    const asked_work open;
    const shown before = now_();
    note_painted(before);
    const bool unasked = who == asker::other;
    under_way_.push_back({before, unasked});
    // Also when the work is given up by a throw (the out-of-memory net): what it put in place is in place.
    const auto note = qScopeGuard([&] {
        under_way_.pop_back();
        const shown after = now_();
        note_painted(after);
        if (after.changes == before.changes) return;
        openings_.push_back({after.since_ms, after.changes, before, unasked});
        if (openings_.size() > kept_openings) openings_.pop_front();
    });
    work();
}

void photo_change::in_turn(const QString& what, std::function<void()> turn) {
    // Asked during the close's questions, or asked before and due while they are open: the close ends on the photo
    // it began with, and its answers alone say what it writes.
    if (closing_) {
        held_.push_back({what, std::move(turn)});
        return;
    }
    kv::event_wait::when_none(context_, [this, what, turn = std::move(turn)]() mutable {
        if (closing_) {
            held_.push_back({what, std::move(turn)});
            return;
        }
        turn();
    });
}

void photo_change::ask_action(const QString& what, std::function<void()> work, asker who) {
    if (quitting_) {
        qInfo().noquote() << QStringLiteral("photo_change: %1 dropped: the program quits.").arg(what);
        return;
    }
    const shown asked_on = asked_on_now();
    in_turn(what, [this, what, asked_on, who, work = std::move(work)] {
        if (quitting_ || !still_shown(what, asked_on)) return;
        run(who, work);
    });
}

void photo_change::ask_pass(const QString& what, std::function<void()> work) {
    if (quitting_) {
        qInfo().noquote() << QStringLiteral("photo_change: %1 dropped: the program quits.").arg(what);
        return;
    }
    in_turn(what, [this, work = std::move(work)] {
        if (!quitting_) run(asker::other, work);
    });
}

void photo_change::ask_save(const QString& what, bool on_photo_shown, std::function<void()> work) {
    // A folder run's next turn, asked by its turn, belongs to a run asked before a quit; nothing else starts then.
    if (quitting_ && running_saves_ == 0) {
        qInfo().noquote() << QStringLiteral("photo_change: %1 dropped: the program quits.").arg(what);
        return;
    }
    const shown asked_on = now_();
    std::shared_ptr<const void> mark = mark_asked();
    QTimer::singleShot(0, context_, [this, what, on_photo_shown, asked_on, mark, work = std::move(work)]() mutable {
        in_turn(what, [this, what, on_photo_shown, asked_on, mark = std::move(mark), work = std::move(work)]() mutable {
            if (!on_photo_shown || still_shown(what, asked_on)) {
                // Counted down also when the work is given up by a throw (the out-of-memory net).
                struct running {
                    int& n;
                    explicit running(int& c) : n(++c) {}
                    ~running() { --n; }
                } const under_way(running_saves_);
                run(asker::other, work);
            }
            mark.reset();
        });
    });
}

std::shared_ptr<const void> photo_change::mark_asked() { return std::make_shared<asked_mark>(counts_); }

int photo_change::asked() const { return counts_->asked; }

void photo_change::when_idle(std::function<void()> f) {
    idle_.push_back(std::move(f));
    if (counts_->asked == 0) run_idle();
}

void photo_change::run_idle() {
    kv::event_wait::when_none(context_, [this] {
        // A save asked meanwhile holds what waits until it has ended in turn.
        if (counts_->asked > 0) return;
        std::vector<std::function<void()>> now;
        now.swap(idle_);
        for (std::function<void()>& f : now) f();
    });
}

photo_change::closing::closing(photo_change& door) : door_(door) { door.close_begins(); }

photo_change::closing::~closing() {
    if (!taken_) door_.close_cancelled();
}

void photo_change::close_begins() { closing_ = true; }

void photo_change::close_cancelled() {
    closing_ = false;
    if (held_.empty() || !context_) return;
    QTimer::singleShot(0, context_, [this] {
        // A close begun again meanwhile holds them still, ahead of what it holds itself.
        if (closing_) return;
        std::vector<held_work> now;
        now.swap(held_);
        for (held_work& h : now) in_turn(h.what, std::move(h.turn));
    });
}

void photo_change::quit() {
    quitting_ = true;
    drop_held(QStringLiteral("the program quits"));
}

void photo_change::drop_held(const QString& why) {
    std::vector<held_work> dropped;
    dropped.swap(held_);
    for (const held_work& h : dropped) {
        const QString line =
            QStringLiteral("photo_change: %1 dropped: it was asked while the window was being closed, and %2.");
        qInfo().noquote() << line.arg(h.what, why);
    }
}

void photo_change::finish_asked_saves() {
    while (counts_->asked > 0) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void photo_change::entering(const char* where) {
    // Asked work opened its scope on the level it runs on; an event dispatched or a wait marked since is no part of it.
    const asked_work* open = innermost_asked;
    if (open && open->waits_ == kv::event_wait::depth() && open->dispatches_ == kv::dispatch_scope::depth()) return;
    ++entries_outside_asked_work;
    qCritical("%s: entered outside the work photo_change runs: the way in did not ask through photo_change", where);
}

int photo_change::entries_not_asked() { return entries_outside_asked_work; }

photo_loads::ending photo_loads::load(const QString& shown, const std::function<void()>& steps) {
    // The photo an update could not key is being replaced: its give-up is owed no longer.
    owed_.clear();
    replaced_ = false;
    shown_ = shown;
    ending end;
    try {
        under_way_ = true;
        const auto done = qScopeGuard([this] { under_way_ = false; });
        steps();
    } catch (const std::bad_alloc&) {
        end.out_of_memory = true;
    }
    end.replaced = std::exchange(replaced_, false);
    if (end.replaced && !end.out_of_memory) before_ = shown;
    return end;
}
