#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

/// What the strokes are drawn over: the composite view over transparency, or (over_image) over a 4000 x 2667
/// background image made in a temporary folder, with the dust remover and the Mask blur at the given values.
struct stroke_setup {
    bool over_image = false;
    int dust = 0;
    int mask_blur = 0;
};

/// Times brush strokes drawn with the X server's own pointer (XTest) across the subject's feet of the shown window,
/// in the composite view of setup, with the black brush: `strokes` strokes of `moves` moves each for every
/// state of the artificial shadow in shadows ("on", "off"), the states taking turns stroke by stroke. With pace_ms 0
/// the hand moves the pointer one step and waits until the window has taken the move and painted the main view
/// before the next step, and a move's time runs from the window taking the move event to the end of the view's next
/// paint; with pace_ms above 0 the hand moves every pace_ms without waiting, and a move's time runs from the hand
/// sending it to the end of the paint after the window took it (moves the window never took, found queued behind a
/// later one, count for nothing). photo empty makes a synthetic 24-megapixel green-screen photo in a temporary
/// folder. Prints per stroke a line "stroke SHADOW ..." (each move's time, the time the move event itself took and the
/// main view's paint while the button was held (medians), the press's and the release's, the machine's load average)
/// and per state "summary SHADOW ..." with the median over all moves; then "ratio on/off ..." of the two medians when
/// both states ran. 0 when every stroke ran.
int time_strokes(MainWindow& window, const QString& photo, int strokes, int moves, int pace_ms = 0,
                 const QStringList& shadows = {QStringLiteral("on"), QStringLiteral("off")},
                 const stroke_setup& setup = stroke_setup());
