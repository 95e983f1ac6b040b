#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

/// Drags the Mask blur fader, the Shadow Intensity fader and the spill dial of the shown window (at the size it
/// has) with the X server's own pointer (XTest), the output view showing the photo with the artificial shadow on and
/// the dust remover at 5, over each of backgrounds in turn ("image": a 24-megapixel background image loaded from a
/// file; "transparent"), and counts the pictures that reached the screen while the hand held the control: the main
/// view's area is read back from the X server every 5 ms and each grab that differs from the one before counts as a
/// picture. A drag is a press, moves and a release, `events` in all, evenly spread over 0.95 s along the drag
/// benchmark's paths (20 events are the benchmark's drag; a mouse gives 100 and more). Prints per drag a line "drag
/// BACKGROUND CONTROL DIRECTION ..." (the screen's pictures from the press to the release and after it, beside the
/// pictures the window's pipeline showed between the press and the release reaching the control, as the drag benchmark
/// counts them, the viewport's paints and the machine's load average) and a line of where the window's time went (paint
/// passes, settings file writes) with the moments of the screen's changes, the viewport's paints (with the
/// window's picture count) and the updates' starts (f: fast; @: the control's position), and the time of one full
/// update of the value the drag ended at, the reference of the settle; then the medians per control ("summary
/// BACKGROUND CONTROL ..."). Equal pictures count once: a value whose picture equals the last one's (a
/// saturated shadow, a blur clamped at 0) changes nothing on screen. photo empty makes a synthetic 24-megapixel
/// green-screen photo in a temporary folder. shots not empty: the window of each control's first drag over each
/// background is shot into that folder 0.7 s after the drag began (BACKGROUND_CONTROL_held.png) and once it has
/// settled (..._released.png). 0 when every drag ran.
int count_drag_pictures(MainWindow& window, const QString& photo, int drags_per_control, int events = 20,
                        const QStringList& backgrounds = {QStringLiteral("image"), QStringLiteral("transparent")},
                        const QString& shots = QString());
