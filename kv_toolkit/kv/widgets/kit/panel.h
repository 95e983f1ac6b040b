#pragma once

#include <QWidget>

namespace kv {

/// A bordered frame around one content widget: a 3-pixel border image (":/gui/panel/border.png", or
/// ":/gui/panel/border_topless.png" for a panel without top border and top margin) on an inner widget
/// named "kv--panel" or "kv--panel_topless". The panel takes `content` as a Qt child. GUI thread only.
class panel : public QWidget {
    Q_OBJECT
public:
    panel(QWidget* content, bool topless = false, QWidget* parent = nullptr);
    ~panel() override;
};

}  // namespace kv
