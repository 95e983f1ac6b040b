#pragma once

#include <map>

#include <QImage>
#include <QString>
#include <QStringList>

/// The widget-free half of the thumbnail strip: which photos it lists and the previews the brush files hold.
namespace brush_thumbnails {

/// The photos of folder the strip lists, as paths in QString order: files only (no symbolic links), of the
/// loadable image patterns, brush files left out, and names beginning with "." only when include_hidden (the
/// current photo's own name begins with "."). Empty when the folder cannot be listed.
QStringList list_photos(const QString& folder, bool include_hidden);

/// True when the file name of path begins with ".".
bool is_hidden_name(const QString& path);

/// Previews read from the brush files of one folder, keyed as `brush_file::thumbnail_key` keys them (the path
/// without its extension).
struct folder_previews {
    std::map<QString, QImage> previews;
    QStringList messages;  ///< one line per brush file that was skipped or whose preview was refused
};

/// Reads each folder's brush files once per run: the first call for a folder reads every "*.brush" file in it
/// (suffix exactly "brush") and returns their previews; a further call for the folder it read last returns
/// nothing and reads nothing, until another folder was read in between. Brush files whose names hold a line
/// break are skipped with a message, never handed to the metadata tool. The metadata tool is asked for all
/// files at once and answers one after the other. GUI thread.
class reader {
public:
    /// The previews of the folder of photo_path, or nothing (read false) when that folder was read last or
    /// photo_path is empty.
    folder_previews read_for(const QString& photo_path, bool* read = nullptr);
    /// Forgets the last folder, so the next call reads again.
    void forget() { last_folder_.clear(); }

private:
    QString last_folder_;
};

/// Reads the previews of a folder's brush files unconditionally (what `reader` does for a new folder).
folder_previews read_folder(const QString& folder);

}  // namespace brush_thumbnails
