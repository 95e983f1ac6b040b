#pragma once

#include <map>
#include <string>

namespace kv {

/// Source revision of the application component: seven lower-case hexadecimal digits fixed at build
/// time ("0000000" for a build outside a checkout).
std::string application_revision();

/// Copy of the build-revision registry: component name ("application", "kv_infrastructure",
/// "kv_toolkit") to its seven-digit source revision. Filled during static initialisation, never changed.
std::map<std::string, std::string> component_revisions();

/// One line per component in name order: "Component: <name>\tVersion: <revision>\n".
std::string component_revisions_text();

}  // namespace kv
