/*
 * Passes its arguments on to `QTextEdit` and adds nothing itself.
 */
#include "kv/widgets/kit/textedit.h"

namespace kv {

textedit::textedit(QWidget* parent) : QTextEdit(parent) {}

textedit::textedit(const QString& text, QWidget* parent) : QTextEdit(text, parent) {}

textedit::~textedit() = default;

}  // namespace kv
