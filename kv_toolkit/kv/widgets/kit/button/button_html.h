#pragma once

#include <kv/widgets/kit/button/button.h>

namespace kv {

/// A `kv::button` whose face is an HTML text, rendered once into a transparent picture that becomes the
/// button's icon at its own size. The click flash goes through the style sheet. GUI thread only.
class button_html : public button {
    Q_OBJECT
public:
    explicit button_html(QWidget* parent = nullptr);
    explicit button_html(const QString& html, QWidget* parent = nullptr);
    ~button_html() override;
};

}  // namespace kv
