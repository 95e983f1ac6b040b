#pragma once

#include <QString>

namespace kv {

/// Opens the compiled-in help page of the language in force (`kv::current_language("lang")`) in the
/// desktop's browser. `path_template` holds %1 where the language code goes, e.g. ":/help/index_%1.html";
/// a language without a page of its own falls back to "en". The page's "StXrg" and "CtXrl" markers
/// become "Strg" and "Ctrl", and the page is written as "<application name>_help_<code>.html" into a
/// folder that only this user can enter, made on first use and removed when the program ends; no
/// other user can read or replace it. A page that cannot be read, or a copy that cannot be written
/// completely, is reported with a warning and opens nothing. GUI thread.
void show_help(const QString& path_template);

}  // namespace kv
