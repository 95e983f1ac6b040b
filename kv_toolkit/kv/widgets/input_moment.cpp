#include "kv/widgets/input_moment.h"

#include <chrono>

#include <QEvent>
#include <QInputEvent>
#include <QObject>

#include <kv/widgets/window_system_time_x11.h>

namespace kv {
namespace {

// Only the GUI thread handles input; every thread keeps its own stack of dispatches.
thread_local input_moment::dispatch* innermost = nullptr;
// Counts the dispatches begun, so that a shortcut can tell that nothing came between the key that activated it and
// itself.
thread_local std::uint64_t dispatches_begun = 0;
// The key whose handling ended last: the dispatch it was handed on from (0: the event loop's own level), the count
// of dispatches begun when it ended, and when it was made.
struct ended_key {
    std::uint64_t within = 0;
    std::uint64_t begun = 0;
    std::optional<std::int64_t> made;
};
thread_local ended_key last_key;

struct stamp_offset {
    bool known = false;
    std::uint32_t smallest = 0;
};
stamp_offset offset;

// No wait holds input back this long: a stamp that seems older comes from another clock (a test's own stamps) and
// sets the offset anew.
constexpr std::int32_t longest_hold_ms = 10 * 60 * 1000;

// The steady-clock time at which the input stamped so was made.
std::int64_t made_at(unsigned long stamp) {
    const std::int64_t now = input_moment::now_ms();
    const std::uint32_t seen = std::uint32_t(now) - std::uint32_t(stamp);
    const std::int32_t later = std::int32_t(seen - offset.smallest);
    if (!offset.known || later < 0 || later > longest_hold_ms) {
        offset.known = true;
        offset.smallest = seen;
    }
    return now - std::int32_t(seen - offset.smallest);
}

bool is_mouse(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

bool is_key(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

}  // namespace

std::int64_t input_moment::now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::int64_t> input_moment::of_input_handled() {
    // An event dispatched inside an input's handling (a timer of a box's own loop) is no part of that input.
    return innermost && innermost->input_ ? innermost->made_ : std::nullopt;
}

std::int64_t input_moment::window_system_now() {
    // The server's stamp is a sample of its clock as good as a prompt input's: it may set the difference too.
    if (const std::optional<unsigned long> stamp = x11_server_time()) return made_at(*stamp);
    return now_ms();
}

input_moment::dispatch::dispatch(const QObject* receiver, const QEvent* e) : outer_(innermost) {
    innermost = this;
    const std::uint64_t begun_before = dispatches_begun;
    serial_ = ++dispatches_begun;
    const std::uint64_t within = outer_ ? outer_->serial_ : 0;
    const QEvent::Type type = e ? e->type() : QEvent::None;
    if (is_mouse(type)) {
        input_ = true;
        if (receiver && receiver->isWindowType()) {
            window_mouse_ = true;
            made_ = made_at(static_cast<const QInputEvent*>(e)->timestamp());
        } else if (outer_ && outer_->window_mouse_) {
            // The window hands its event on to the widget under the pointer.
            made_ = outer_->made_;
        }
    } else if (is_key(type)) {
        input_ = true;
        const unsigned long stamp = static_cast<const QInputEvent*>(e)->timestamp();
        if (stamp != 0) made_ = made_at(stamp);
        key_ = true;
    } else if (type == QEvent::Shortcut) {
        input_ = true;
        // The key's own handling has ended when the shortcut map sends the shortcut it matched, at the level the key
        // was handed over on: the event loop's, or that of the wait of work under way that let the key in.
        // A shortcut sent from within the key's own handling (a key sent straight to a widget) is of its time.
        if (last_key.within == within && last_key.begun == begun_before)
            made_ = last_key.made;
        else if (outer_ && outer_->input_)
            made_ = outer_->made_;
    }
}

input_moment::dispatch::~dispatch() {
    innermost = outer_;
    if (key_) last_key = {outer_ ? outer_->serial_ : 0, dispatches_begun, made_};
}

}  // namespace kv
