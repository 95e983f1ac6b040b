#pragma once

#include <map>

#include <QString>

/// A file's tags as the metadata tool prints them: tag name (without group unless the tags were
/// read with groups; a written name may end in "#" for the raw value) to value text, trimmed.
/// Ordered by QString comparison. Keys and values never hold a line break.
using exif_tag_map = std::map<QString, QString>;

namespace kv {
using ::exif_tag_map;
}  // namespace kv
