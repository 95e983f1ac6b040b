/*
 * Makes a `QShortcut` with window context and no slots connected.
 */
#include "kv/widgets/kit/shortcut.h"

namespace kv {

shortcut::shortcut(const QKeySequence& key, QWidget* parent)
    : QShortcut(key, parent, nullptr, nullptr, Qt::WindowShortcut) {}

shortcut::~shortcut() = default;

}  // namespace kv
