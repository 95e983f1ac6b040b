#pragma once

#include <kv/widgets/kit/button/button_dark.h>

namespace kv {

/// The dark push button as flat grey text on a blank border image, brighter under the mouse and while
/// checked. Its templates hold no markers, so the image name, alignment, padding and text colour of the dark
/// button do not reach the base rule; a text colour still colours the disabled part. GUI thread only.
class button_dark_flat : public button_dark {
    Q_OBJECT
public:
    explicit button_dark_flat(const QString& text = QString(), QWidget* parent = nullptr);
    ~button_dark_flat() override;
};

}  // namespace kv
