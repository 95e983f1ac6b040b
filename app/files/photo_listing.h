#pragma once

#include <set>

#include <QFileInfoList>
#include <QString>

class QDir;

/// Listings of an image folder as every folder walk of the application sees it: regular files only (no
/// symbolic links, no folders), names matching the loadable image patterns (case-insensitive), brush files
/// never. Paths are the cleaned absolute folder, "/" and the file name, so that they compare equal to the
/// paths the loaders and the saves are given; sets order them by QString's operator< (UTF-16 code units,
/// case-sensitive: "B.jpg" before "a.jpg").
namespace photo_listing {

/// Prepares dir for listing an image folder: files only, no symbolic links, no "." and "..", sorted by name,
/// the loadable image patterns. Files whose names begin with "." are left out (they are hidden).
void photo_folder_filter(QDir& dir);

/// Drops every entry whose lower-case suffix is "brush"; the others keep their order.
void remove_brush_files(QFileInfoList& entries);

/// Names in the log, once per file and run, every image file of folder whose name the file system holds in bytes
/// that are no valid UTF-8 (its bytes escaped): such a name cannot be represented as text, so the file cannot be
/// opened by it, and Qt's listings leave it out without a word. Any thread.
void report_unrepresentable(const QString& folder);

/// The folder as listings name it: absolute, cleaned as the system resolves it (`kv::absolute_path`), without a
/// trailing "/" ("/" stays "/"). Empty for an empty text.
QString clean_folder(const QString& folder);

/// path made absolute and cleaned as the system resolves it (`kv::absolute_path`): "/x/./a.jpg" gives "/x/a.jpg", and
/// "/x/link/../a.jpg" the file beside the folder the link leads to; empty stays empty.
QString clean_path(const QString& path);

/// The one path of the file path names, whatever spelling reaches it (a symbolic link to its folder, a mounted
/// share's other name): the canonical path of an existing file; for a missing one its name in its folder's canonical
/// path, so that a file keeps its path when it disappears, or the clean path when the folder is missing too. Empty
/// for an empty text.
QString real_path(const QString& path);

/// folder, "/" and name, without a doubled "/" for the root folder.
QString path_in(const QString& folder, const QString& name);

/// True when a and b name one folder. Existing folders are compared by their canonical paths, so a symbolic
/// link and the folder it points to are equal; otherwise the cleaned absolute paths are compared. False when
/// either is empty.
bool same_folder(const QString& a, const QString& b);

/// The image files of folder, as `photo_folder_filter` and `remove_brush_files` leave them; files whose
/// names cannot be represented are reported (`report_unrepresentable`).
/// With include_dot_files, files whose names begin with "." are listed too. A folder that does not exist or cannot be
/// read gives an empty listing.
QFileInfoList entries(const QString& folder, bool include_dot_files = false);

/// The paths of `entries` in code-unit order.
std::set<QString> paths(const QString& folder, bool include_dot_files = false);

}  // namespace photo_listing
