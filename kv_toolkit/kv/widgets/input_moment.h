#pragma once

#include <cstdint>
#include <optional>

class QEvent;
class QObject;

namespace kv {

/// When the user made the input the application is handling now, on the steady clock of `now_ms`.
///
/// The window system stamps every click and key with its own clock (the X server's milliseconds, the offscreen
/// platform's time since the start); input made while the program is busy waits in its queue and is handled late.
/// The stamp is carried over to the steady clock by the smallest difference between the two seen so far: input
/// handled promptly comes within a millisecond or so of its making, input handled late only adds to the difference,
/// and the clocks keep one pace. Stamps are compared modulo 2^32 ms (the X server's stamps wrap after 49 days); one
/// that seems held for more than ten minutes comes from another clock and sets the difference anew.
///
/// What counts as the user's input: a mouse event as the window system delivers it to a window (the events that
/// window hands on to its widgets carry the same stamp), a key or shortcut-override event with a stamp, and a
/// shortcut that such a key activates. A mouse event sent straight to a widget and a key without a stamp are input
/// of unknown time. GUI thread only.
class input_moment {
public:
    /// Milliseconds of the steady clock.
    static std::int64_t now_ms();

    /// When the input being handled was made: none unless the innermost event on the stack is the user's input, or
    /// when its time is unknown.
    static std::optional<std::int64_t> of_input_handled();

    /// The window system's time now, on the same clock: on X the server's (`x11_server_time`: later than the drawing of
    /// every picture the application has flushed), carried over as the stamps of input are, so that input stamped
    /// before it compares as made earlier; elsewhere `now_ms`, which follows every flush made before the call. A
    /// round trip to the X server.
    static std::int64_t window_system_now();

    /// Kept by `kv::application::notify` around every event it dispatches.
    class dispatch {
    public:
        dispatch(const QObject* receiver, const QEvent* e);
        ~dispatch();
        dispatch(const dispatch&) = delete;
        dispatch& operator=(const dispatch&) = delete;

    private:
        friend class input_moment;
        dispatch* outer_;
        std::uint64_t serial_ = 0;
        bool input_ = false;
        bool key_ = false;
        bool window_mouse_ = false;
        std::optional<std::int64_t> made_;
    };
};

}  // namespace kv
