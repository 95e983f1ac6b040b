#pragma once

#include <QString>
#include <QWidget>

namespace kv {

class fader_normal_vertical;

/// A vertical fader with an optional centred label above and below it: 22 pixels wide, 270 high less 20 for
/// each empty text. The fader belongs to the widget's layout. GUI thread only.
class fader_normal_vertical_texts : public QWidget {
public:
    fader_normal_vertical_texts(double min, double max, double default_value, bool logarithmic, bool center_mark,
                                const QString& top_text, const QString& bottom_text);

    fader_normal_vertical* vertical_fader;
};

}  // namespace kv
