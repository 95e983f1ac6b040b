/*
 * Wraps the content in an inner widget that carries the border, with zero outer margins so that
 * the frame fills the panel.
 */
#include "kv/widgets/kit/panel.h"

#include <QVBoxLayout>

namespace kv {

panel::panel(QWidget* content, bool topless, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    const QString suffix = topless ? QStringLiteral("_topless") : QString();
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("kv--panel") + suffix);
    // The suffix must match in object name, selector and image path; `arg` fills both `%1` marks.
    // Selecting by name keeps the border off the content.
    setStyleSheet(QStringLiteral("#kv--panel%1 {border-style:solid; border-width:3px; "
                                 "border-image:url(:/gui/panel/border%1.png) 3 stretch;}")
                      .arg(suffix));

    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setSpacing(0);
    inner_layout->setContentsMargins(3, topless ? 0 : 3, 3, 3);
    inner_layout->addWidget(content, 1);
    outer->addWidget(inner, 1);
}

panel::~panel() = default;

}  // namespace kv
