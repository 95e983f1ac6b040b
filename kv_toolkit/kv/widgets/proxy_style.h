#pragma once

#include <QProxyStyle>

namespace kv {

/// Style over the application's style: a left click on a slider's groove moves the handle straight
/// there, and the tooltip delays can be set. Install it with `QApplication::setStyle`, which takes
/// ownership. GUI thread only.
class proxy_style : public QProxyStyle {
    Q_OBJECT
public:
    /// Takes both tooltip delays from the style current at construction.
    proxy_style();
    ~proxy_style() override;

    int styleHint(QStyle::StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* return_data = nullptr) const override;

public slots:
    /// Wake-up delay before a tooltip shows, in milliseconds.
    void set_tooltip_delay(int delay);
    /// Fall-asleep delay of tooltips, in milliseconds.
    void set_tooltip_cooldown(int delay);

private:
    int tooltip_delay_;
    int tooltip_cooldown_;
};

}  // namespace kv
