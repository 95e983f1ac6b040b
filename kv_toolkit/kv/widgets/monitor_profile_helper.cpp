/*
 * Maps a widget to a screen index, reads that screen's profile bytes through x11_monitor_profile
 * and opens them as an lcms handle. get_profile and check_screen share the remembered identity and
 * found flag, so a change is measured against the latest lookup, whichever of the two made it.
 */
#include "kv/widgets/monitor_profile_helper.h"

#include <vector>

#include <QDebug>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QScreen>
#include <QWidget>

#include <kv/widgets/monitor_profile_x11.h>

namespace kv {
namespace {

int screen_of(QWidget* widget) {
    QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    // indexOf gives -1 for a null or unlisted screen, which then counts as screen 0.
    const int n = QGuiApplication::screens().indexOf(screen);
    return n < 0 ? 0 : n;
}

}  // namespace

monitor_profile_helper::monitor_profile_helper() : QObject(nullptr) {}

cmsHPROFILE monitor_profile_helper::get_profile(QWidget* widget) { return get_profile(widget, nullptr); }

cmsHPROFILE monitor_profile_helper::get_profile(QWidget* widget, bool* changed) {
    QString identity;
    const QByteArray bytes = x11_monitor_profile(screen_of(widget), &identity);
    if (bytes.isEmpty()) {
        qDebug() << "Current screen has no ICC profile";
        // Must read the flag before the next line clears it: a second lookup in a row without a
        // profile reports false.
        if (changed) *changed = profile_found;
        profile_found = false;
        return nullptr;
    }
    // The path outlives a lost profile, so the flag makes the same profile count as changed when
    // it returns. Nothing is written to changed otherwise; the caller initialises it.
    if (identity != profile_path || !profile_found) {
        profile_path = identity;
        profile_found = true;
        if (changed) *changed = true;
    }
    qDebug() << "Screen profile is" << profile_path;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    if (!profile) {
        qDebug() << "cmsOpenProfileFromMem failed";
    }
    return profile;
}

void monitor_profile_helper::check_screen(QWidget* widget) {
    const int n = screen_of(widget);
    if (screen_number == -1) {
        screen_number = n;
        return;
    }
    if (n == screen_number) {
        return;
    }
    screen_number = n;
    bool changed = false;
    cmsHPROFILE profile = get_profile(widget, &changed);
    const QMetaMethod signal = QMetaMethod::fromSignal(&monitor_profile_helper::profile_changed);
    if (!signal.isValid()) {
        qWarning() << "signal_meta is invalid";
    }
    // Emitting hands the handle to the receiver, hence the return before the close below.
    if (changed && signal.isValid() && isSignalConnected(signal)) {
        emit profile_changed(profile, profile_description(profile));
        return;
    }
    qDebug() << "Profile not changed or nobody cares about it...";
    if (profile) cmsCloseProfile(profile);
}

}  // namespace kv
