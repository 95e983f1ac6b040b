#include "kv/widgets/input_moment.h"

#include <chrono>

#include <QEvent>
#include <QInputEvent>
#include <QObject>

namespace kv {
namespace {

// Only the GUI thread handles input; every thread keeps its own stack of dispatches.
thread_local input_moment::dispatch* innermost = nullptr;
// Counts the dispatches made outside every other, so that a shortcut can tell that nothing came between the key
// that activated it and itself.
thread_local std::uint64_t outermost_dispatches = 0;
thread_local std::uint64_t key_dispatch = 0;
thread_local std::optional<std::int64_t> key_made;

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

input_moment::dispatch::dispatch(const QObject* receiver, const QEvent* e) : outer_(innermost) {
    innermost = this;
    const bool outermost = !outer_;
    if (outermost) ++outermost_dispatches;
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
        if (outermost) {
            key_dispatch = outermost_dispatches;
            key_made = made_;
        }
    } else if (type == QEvent::Shortcut) {
        input_ = true;
        // The key's own handling has ended when the shortcut map sends the shortcut it matched.
        if (outermost && key_dispatch + 1 == outermost_dispatches)
            made_ = key_made;
        else if (!outermost)
            made_ = of_input_handled();
    }
}

input_moment::dispatch::~dispatch() { innermost = outer_; }

}  // namespace kv
