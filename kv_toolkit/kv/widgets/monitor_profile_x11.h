#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

/// The X11 layer of the monitor profile: the bytes of the root-window property `_ICC_PROFILE`
/// (screen 0) or `_ICC_PROFILE_<screen>` on the display the application runs on, when its platform is
/// "xcb". identity receives the property name and a hash of the bytes. Returns empty bytes when the
/// platform is another, the display cannot be opened or the property is absent or empty. GUI thread.
QByteArray x11_monitor_profile(int screen, QString* identity);

}  // namespace kv
