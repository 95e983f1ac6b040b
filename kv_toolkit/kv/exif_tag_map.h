#pragma once

#include <map>

#include <QString>

/// Tags of an image file by name (no group prefix unless read with groups), values as the metadata
/// tool prints them, trimmed. Ordered by QString comparison (UTF-16 code units, case-sensitive).
using exif_tag_map = std::map<QString, QString>;

namespace kv {
using ::exif_tag_map;
}  // namespace kv
