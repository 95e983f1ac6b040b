#pragma once

#include <QString>

/// Names derived from a photo's path. Every name that belongs to one photo (its brush file, its results) is built
/// from its file name alone, so that a dot in a folder name never moves a file out of its folder or lets two
/// photos share one name.
namespace file_names {

/// The photo's file name up to its last "."; the whole file name when it has none ("a.b.jpg" gives "a.b",
/// "IMG0001" gives "IMG0001", "/x/shoot.2024/IMG0001" gives "IMG0001").
QString base_name(const QString& path);

/// The folder of path with a trailing "/" ("/x/a.jpg" gives "/x/"); empty for a bare file name.
QString folder_of(const QString& path);

/// The brush file of a photo: its folder, its base name and ".brush" ("/x/a.b.jpg" gives "/x/a.b.brush").
QString brush_path(const QString& photo_path);

/// True when the text holds a carriage return or a line feed: such names are never handed to ExifTool nor
/// written into line-based replies.
bool has_line_break(const QString& text);

}  // namespace file_names
