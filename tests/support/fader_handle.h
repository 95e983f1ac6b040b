// Where a fader's handle is drawn, for drags in the window suites and benchmarks.
#pragma once

#include <QRect>
#include <QStyle>
#include <QStyleOptionSlider>

#include <kv/widgets/kit/fader/fader.h>

namespace kv_test {

/// The handle's rectangle in the fader's coordinates: drags start at its centre.
inline QRect fader_handle(kv::fader& f) {
    QStyleOptionSlider option;
    option.initFrom(&f);
    option.orientation = Qt::Horizontal;
    option.minimum = f.minimum();
    option.maximum = f.maximum();
    option.sliderPosition = f.sliderPosition();
    option.sliderValue = f.value();
    return f.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &f);
}

}  // namespace kv_test
