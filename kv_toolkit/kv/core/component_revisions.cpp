#include "kv/core/component_revisions.h"

// The revisions come from the build system as preprocessor definitions of this file alone, so a new
// revision recompiles nothing else.
#ifndef KV_REVISION_APPLICATION
#define KV_REVISION_APPLICATION "0000000"
#endif
#ifndef KV_REVISION_INFRASTRUCTURE
#define KV_REVISION_INFRASTRUCTURE "0000000"
#endif
#ifndef KV_REVISION_TOOLKIT
#define KV_REVISION_TOOLKIT "0000000"
#endif

namespace kv {
namespace {

const std::map<std::string, std::string>& registry() {
    static const std::map<std::string, std::string> revisions = {
        {"application", KV_REVISION_APPLICATION},
        {"kv_infrastructure", KV_REVISION_INFRASTRUCTURE},
        {"kv_toolkit", KV_REVISION_TOOLKIT},
    };
    return revisions;
}

// Fill the registry during static initialisation rather than at its first use.
[[maybe_unused]] const bool registry_filled = (registry(), true);

}  // namespace

std::string application_revision() { return KV_REVISION_APPLICATION; }

std::map<std::string, std::string> component_revisions() { return registry(); }

std::string component_revisions_text() {
    std::string text;
    for (const auto& [name, revision] : registry()) {
        text += "Component: " + name + "\tVersion: " + revision + "\n";
    }
    return text;
}

}  // namespace kv
