#pragma once

#include <QRadioButton>

namespace kv {

/// The kit's radio button: image indicators from ":/gui/radio/" and `spacing` pixels between indicator
/// and text. GUI thread only.
class radio : public QRadioButton {
    Q_OBJECT
public:
    explicit radio(const QString& text = QString(), QWidget* parent = nullptr);
    ~radio() override;

    int spacing = 4;
};

}  // namespace kv
