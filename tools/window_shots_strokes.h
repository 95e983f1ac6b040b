#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

/// Times brush strokes drawn with the X server's own pointer (XTest) across the subject's feet of the shown window,
/// in the composite view over transparency, with the black brush: `strokes` strokes of `moves` moves each for every
/// state of the artificial shadow in shadows ("on", "off"), the states taking turns stroke by stroke. The hand moves
/// the pointer one step and waits until the window has taken the move and painted the main view before the next
/// step: a move's time runs from the window taking the move event to the end of the view's next paint. photo empty
/// makes a synthetic 24-megapixel green-screen photo in a temporary folder. Prints per stroke a line "stroke SHADOW
/// ..." (each move's time, the time the move event itself took, the press's and the release's, the machine's load
/// average) and per state "summary SHADOW ..." with the median over all moves. 0 when every stroke ran.
int time_strokes(MainWindow& window, const QString& photo, int strokes, int moves,
                 const QStringList& shadows = {QStringLiteral("on"), QStringLiteral("off")});
