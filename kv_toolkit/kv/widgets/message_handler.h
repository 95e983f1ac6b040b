#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace kv {

/// Makes `kv::message_handler` the process's Qt message handler (or, with `install` false, puts Qt's
/// default handler back). `always_add_context` true gives every message the call-site suffix; false
/// gives it to fatal messages only. Call once at start-up, before the application object exists.
void install_message_handler(bool install, bool always_add_context);

/// Qt message handler: renders the message with the message pattern, prefixes its level and writes
/// one line to standard output (debug, info, warning) or standard error (critical, fatal) under a
/// process-wide lock. Drops libpng's "known incorrect sRGB profile" warning. A fatal message on the
/// application object's thread also shows a modal "Fatal error" box before Qt ends the process; when no
/// screen exists (the display could not be reached) it shows none and ends the process with exit code 1.
/// Called by Qt on whichever thread issued the message.
void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace kv
