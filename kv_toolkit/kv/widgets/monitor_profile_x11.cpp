#include "kv/widgets/monitor_profile_x11.h"

#include <QCryptographicHash>
#include <QGuiApplication>

// Xlib defines macros (Bool, None, Status) that break Qt headers included after it: it comes last.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace kv {

QByteArray x11_monitor_profile(int screen, QString* identity) {
    if (identity) identity->clear();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || screen < 0) {
        return {};
    }
    // A connection of our own to the server Qt uses (same DISPLAY): lookups are rare (start-up and moves
    // to another screen), and Xlib keeps nothing of Qt's xcb connection in the way.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return {};
    }
    const QByteArray name = screen == 0 ? QByteArray("_ICC_PROFILE") : "_ICC_PROFILE_" + QByteArray::number(screen);
    QByteArray bytes;
    const Atom atom = XInternAtom(display, name.constData(), True);
    if (atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Profiles are at most a few megabytes; the length is in 32-bit units.
        const long max_longs = 16L * 1024 * 1024 / 4;
        if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, max_longs, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) == Success &&
            data) {
            if (format == 8 && items > 0 && after == 0) {
                bytes = QByteArray(reinterpret_cast<const char*>(data), int(items));
            }
            XFree(data);
        }
    }
    XCloseDisplay(display);
    if (identity && !bytes.isEmpty()) {
        *identity = QString::fromLatin1(name) + QLatin1Char(':') +
                    QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
    }
    return bytes;
}

}  // namespace kv
