#pragma once

#include <kv/widgets/kit/button/button_dark_flat.h>

namespace kv {

/// The flat button drawn as a rounded grey box that lightens while checked and under the mouse. GUI thread
/// only.
class button_dark_round : public button_dark_flat {
    Q_OBJECT
public:
    explicit button_dark_round(const QString& text = QString(), QWidget* parent = nullptr);
    ~button_dark_round() override;
};

}  // namespace kv
