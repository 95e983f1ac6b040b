#pragma once

#include <QObject>

namespace kv {

class colorpicker_details;

/// Routes the grabbing widget's mouse and key events to the pick: moves sample, a release or Return picks, Escape
/// cancels, other keys are swallowed, shortcut overrides are accepted so that no shortcut fires. GUI thread only.
class colorpicking_event_filter : public QObject {
public:
    explicit colorpicking_event_filter(colorpicker_details* details);
    bool eventFilter(QObject* watched, QEvent* event) override;

    colorpicker_details* details;
};

}  // namespace kv
