#include "kv/widgets/window_system_time_x11.h"

#include <QGuiApplication>
#include <QX11Info>

namespace kv {

std::optional<unsigned long> x11_server_time() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !QX11Info::isPlatformX11()) return std::nullopt;
    // Qt's own connection: the server handles its requests in the order they were sent, the backing store's pictures
    // first. The stamp is that of the PropertyNotify the change brings; 0 (CurrentTime) is no time.
    const unsigned long stamp = QX11Info::getTimestamp();
    if (stamp == 0) return std::nullopt;
    return stamp;
}

}  // namespace kv
