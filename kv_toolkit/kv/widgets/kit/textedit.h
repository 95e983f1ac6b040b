#pragma once

#include <QTextEdit>

namespace kv {

/// The kit's text edit: a `QTextEdit` with no behaviour of its own. GUI thread only.
class textedit : public QTextEdit {
    Q_OBJECT
public:
    explicit textedit(QWidget* parent = nullptr);
    explicit textedit(const QString& text, QWidget* parent = nullptr);
    ~textedit() override;
};

}  // namespace kv
