#pragma once

#include <QShortcut>

namespace kv {

/// A window-wide keyboard shortcut on `parent`; owners connect `QShortcut::activated`. GUI thread only.
class shortcut : public QShortcut {
public:
    shortcut(const QKeySequence& key, QWidget* parent);
    ~shortcut() override;
};

}  // namespace kv
