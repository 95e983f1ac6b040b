#pragma once

class QAbstractScrollArea;
class QWidget;

namespace kv {

/// Gives both scroll bars of `area` the dark look: 11 pixels thick, a black rounded handle, no arrow
/// buttons. A "fusion" style owned by `area` draws them; without that style the style sheets still
/// apply. GUI thread only.
void set_dark_scrollbars(QAbstractScrollArea* area);

/// Gives a progress bar the dark look, drawn by a "fusion" style that `bar` owns. GUI thread only.
void set_dark_progressbar(QWidget* bar);

}  // namespace kv
