#pragma once

#include <QFileInfoList>
#include <QString>

/// The brush files of a photo folder as Reset and the folder run see them: regular files directly in the folder
/// whose names end in ".brush", hidden ones included, sorted by name. Symbolic links never count, so a link
/// named like a brush file (or pointing at one elsewhere) is neither listed nor removed.
namespace brush_cleanup {

/// The brush files of folder, sorted by name; empty for an empty or missing folder.
QFileInfoList list(const QString& folder);

/// Removes the brush files of folder, last name first. A file that cannot be removed, or that turned into
/// a symbolic link since it was listed, stays. Returns the number removed.
int remove_all(const QString& folder);

}  // namespace brush_cleanup
