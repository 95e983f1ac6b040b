#pragma once

#include <lcms2.h>

#include <QObject>
#include <QString>

#include <kv/image/color/icc_profile_info.h>

class QWidget;

namespace kv {

/// Finds the ICC profile of the monitor that shows a widget and reports when a move to another screen
/// changes it. On X11 the profile is the one the "ICC Profiles in X" convention publishes on the root
/// window (`_ICC_PROFILE` for screen 0, `_ICC_PROFILE_<n>` for screen n); its identity (property name and
/// a hash of the bytes) stands in for a profile path. Offscreen, on Wayland or without the property
/// there is no profile. Every lookup opens a fresh profile handle, owned by whoever receives it.
/// GUI thread only.
class monitor_profile_helper : public QObject {
    Q_OBJECT
public:
    monitor_profile_helper();

    /// Profile of the monitor showing widget, owned by the caller; null when that monitor has no
    /// profile or its bytes are no profile. When changed is given, a found profile that differs from
    /// the last one sets it to true, and a lookup that finds none sets it to whether one was found before.
    cmsHPROFILE get_profile(QWidget* widget, bool* changed);
    cmsHPROFILE get_profile(QWidget* widget);

    /// Call after every move of widget. The first call only records its screen; a later call on another
    /// screen looks the profile up and, when it changed and a receiver is connected, emits
    /// `profile_changed` (also with a null profile); otherwise closes what it opened.
    void check_screen(QWidget* widget);

    /// Screen that showed the widget at the last check; -1 before the first.
    int screen_number = -1;
    /// The last lookup found a profile.
    bool profile_found = false;
    /// Identity of the last profile found.
    QString profile_path;

signals:
    /// A move changed the monitor profile; the receiver owns new_profile (which may be null).
    void profile_changed(cmsHPROFILE new_profile, QString profile_description);
};

}  // namespace kv
