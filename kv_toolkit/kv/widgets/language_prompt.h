#pragma once

#include <QString>

class QWidget;

namespace kv {

/// Asks, after the interface language was changed to `new_code`, whether to keep working or to quit so
/// that a restart can apply it. Call it before storing the new code: a code equal to the one in force
/// (`kv::current_language("lang")`) asks nothing and returns false. "Continue working" (the default)
/// returns false; "Quit now" calls `QCoreApplication::quit()` and returns true. GUI thread.
bool ask_restart_for_language(QWidget* parent, const QString& new_code);

}  // namespace kv
