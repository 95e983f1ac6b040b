#pragma once

#include <vector>

#include <QString>
#include <QStringList>

/// Removing the current photo with its brush file and its saved results. The files are named from the photo's
/// path, so a photo whose name begins with another photo's name ("IMG_1" and "IMG_10") never loses the other's
/// files; only the results saved over other backgrounds are found by their names' form.
namespace photo_removal {

/// What the removal is computed from.
struct request {
    QString photo_path;       ///< the current photo
    QString output_folder;    ///< the window's output folder ("path_save", possibly redirected to ".../output/")
    QString postfix;          ///< "settings_file_postfix"
    QString background_path;  ///< the current background image, for its suffix; may be empty
};

/// The files to delete, in this order: the photo; its brush file; then, in the output folder and in its
/// subfolder "output", `<base><postfix><suffix><extension>` for every background suffix a save can produce
/// (none, the three plain ones, the current background's) and every format's extension. Results are only
/// looked for outside the photo's own folder (a save never writes there, and a name there may be another
/// photo). Then, with a non-empty postfix, in those folders, the existing files named
/// `<base><postfix>_<anything><extension>` (results saved over a background image no longer in use), in name order,
/// except those that a photo of the photo's folder with a longer name beginning with the base ("IMG_1_b" beside
/// "IMG_1") would give its own results; with an empty postfix that form would take any name beginning with
/// "<base>_" (another folder's "IMG_1_x" results, copied photos), so only the exact names are listed. With an empty
/// base name (a photo named like ".jpg") only the photo itself is listed: its brush and result names would be shared
/// with other photos. Each path appears once; whether the exact names exist is not asked.
QStringList files_to_remove(const request& r);

/// A file that could not be deleted.
struct failure {
    QString path;
    QString error;
};

/// Deletes every listed file that exists (a symbolic link is removed, never what it points to; folders are
/// never removed) and returns the ones that could not be deleted. Each deletion is logged as information
/// "<caller>: Removed '<path>'.", each failure as the warning "Failed to remove '<path>': <error> (<code>).".
std::vector<failure> remove_files(const QStringList& paths, const char* caller);

/// The lines of the "Some files could not be removed" message: "- <path>: <error>" and a line break each.
QString failure_lines(const std::vector<failure>& failures);

/// The photo to show once photo_path is removed: the one the Next button would step to, chosen before
/// anything is deleted; empty when no other photo is left in the folder.
QString next_photo(const QString& photo_path);

}  // namespace photo_removal
