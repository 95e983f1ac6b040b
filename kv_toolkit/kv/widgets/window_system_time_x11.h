#pragma once

#include <optional>

namespace kv {

/// The X11 layer of the window system's time: the X server's time now, in the milliseconds it stamps input with, when
/// the platform is "xcb". It is the server's stamp of a zero-length property change sent on the application's own
/// connection after every request sent there before, so every picture flushed before the call has been drawn by the
/// server at that time. None when the platform is another or the server gave no stamp. A round trip to the server; GUI
/// thread.
std::optional<unsigned long> x11_server_time();

}  // namespace kv
