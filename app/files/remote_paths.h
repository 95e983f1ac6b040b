#pragma once

#include <QString>
#include <QStringList>

/// The paths a remote peer hands the application, checked before anything is written. The peer is a local
/// program of the same user, but the channel is a TCP port: a path it names may only reach folders the user
/// already works in, and never replace a file that is not the application's own.
namespace remote_paths {

/// The export folder asked for: value with a trailing "/" when it is a non-empty absolute path, else empty
/// (refused).
QString export_folder(const QString& value);

/// A brush file: a regular file (not a symbolic link) whose name ends in ".brush" and whose bytes begin as a PNG.
bool is_brush_file(const QString& path);

/// Why the brush may not be written at path, or an empty text when it may. Allowed is an absolute path without
/// line breaks that names a file ending in ".brush" (more than the suffix), not a symbolic link, whose folder (links
/// resolved) is one of `folders` or lies inside one; an existing file there must be a brush file. Empty entries of
/// `folders` allow nothing.
QString brush_target_refusal(const QString& path, const QStringList& folders);

}  // namespace remote_paths
