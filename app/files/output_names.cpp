/*
 * Assembles the paths of a save as text, going to the disk only to create folders and to resolve
 * links. The parts join in a fixed order: folder, photo base name with postfix, background suffix,
 * extension. Both folder functions and output_name put their folder through folder_path, so
 * results can be compared and extended as plain strings. Nothing is remembered between calls, and
 * path_for_format is the one function that changes its argument.
 */
#include "files/output_names.h"

#include <QDir>
#include <QFileInfo>

#include "files/file_names.h"
#include "files/photo_listing.h"

namespace output_names {

QString extension(format f) {
    switch (f) {
        case format::png:
            return QStringLiteral(".png");
        case format::tiff:
            return QStringLiteral(".tif");
        case format::jpeg:
            return QStringLiteral(".jpg");
        case format::bmp:
            return QStringLiteral(".bmp");
    }
    return QString();
}

std::vector<format> formats_in_use(const std::array<bool, 4>& switched_on) {
    std::vector<format> formats;
    // The switch at index i belongs to all_formats[i], so both must keep the same order: {false,
    // true, false, true} gives tiff, then bmp.
    for (std::size_t i = 0; i < all_formats.size(); ++i)
        if (switched_on[i]) formats.push_back(all_formats[i]);
    if (formats.empty()) formats.push_back(format::png);
    return formats;
}

QString background_suffix(int background_type, const QString& background_path, bool append_background_name) {
    if (!append_background_name) return QString();
    switch (background_type) {
        case 0:
            return QLatin1String(transparent_suffix);
        case 1:
            return QLatin1String(white_suffix);
        case 2:
            return QLatin1String(black_suffix);
        default:
            if (background_path.isEmpty()) return QString();
            return QLatin1Char('_') + file_names::base_name(background_path);
    }
}

QString folder_path(const QString& folder) {
    const QString clean = photo_listing::clean_folder(folder);
    // An empty folder must stay empty, since adding "/" would turn it into the file system root.
    // The root itself already ends in "/" and is not doubled.
    if (clean.isEmpty() || clean.endsWith(QLatin1Char('/'))) return clean;
    return clean + QLatin1Char('/');
}

QString output_name(const QString& output_folder, const QString& photo_path, const QString& postfix) {
    QString name = folder_path(output_folder);
    if (!photo_path.isEmpty()) name += file_names::base_name(photo_path) + postfix;
    return name;
}

namespace {

/// The canonical form of a path whose last part may not exist yet: the canonical folder and the file name, or
/// the whole canonical path when the file exists (a link then counts as what it points to).
QString canonical_file(const QString& path) {
    const QFileInfo info(path);
    // Qt gives an empty canonical path for a file that does not exist, which is the usual case for
    // a new output.
    const QString whole = info.canonicalFilePath();
    if (!whole.isEmpty()) return whole;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // With the folder missing too, no link can be resolved, and the cleaned text is all that is
    // left to compare.
    if (folder.isEmpty()) return photo_listing::clean_path(path);
    return folder + QLatin1Char('/') + info.fileName();
}

}  // namespace

output_folder_choice choose_output_folder(const QString& output_folder, const QString& photo_folder) {
    output_folder_choice choice;
    const QString given = folder_path(output_folder.isEmpty() ? photo_folder : output_folder);
    if (given.isEmpty()) return choice;
    // Created first: a symbolic link to the photo folder is known as one only once it exists.
    QDir().mkpath(given);
    choice.folder = output_folder_for(output_folder, photo_folder);
    // Both sides went through folder_path, so comparing text is enough: with photos in "/p" and no
    // output folder, given is "/p/" and the choice "/p/output/".
    choice.redirected = choice.folder != given;
    if (choice.redirected) QDir().mkpath(choice.folder);
    return choice;
}

QString output_folder_for(const QString& output_folder, const QString& photo_folder) {
    const QString given = folder_path(output_folder.isEmpty() ? photo_folder : output_folder);
    if (given.isEmpty() || photo_folder.isEmpty() || !photo_listing::same_folder(given, photo_folder)) return given;
    return given + QStringLiteral("output/");
}

QString save_as_name(const QString& chosen_path) {
    static const char* const offered[] = {"png", "jpg", "jpeg", "tif", "tiff", "bmp", "tga", "tagra"};
    const int slash = chosen_path.lastIndexOf(QLatin1Char('/'));
    const int dot = chosen_path.lastIndexOf(QLatin1Char('.'));
    // The dot must lie at least two places after the slash. "/a/.png" has slash 2 and dot 3 and
    // stays whole; "/a/b.png" has dot 4 and becomes "/a/b". A dot in a folder name lies before the
    // slash and is ignored.
    if (dot <= slash + 1) return chosen_path;  // no extension, or a name that is only a dot file's name
    const QString suffix = chosen_path.mid(dot + 1).toLower();
    for (const char* ext : offered) {
        if (suffix == QLatin1String(ext)) return chosen_path.left(dot);
    }
    return chosen_path;
}

QString path_for_format(QString& name, format f) {
    // For "a_transparent_background" JPEG gives "a.jpg" and leaves the caller's name as "a". A PNG
    // path asked for afterwards would lose the suffix too, so the formats must be taken in the
    // order of all_formats.
    if (f == format::jpeg || f == format::bmp) name.remove(QLatin1String(transparent_suffix), Qt::CaseSensitive);
    return name + extension(f);
}

bool would_overwrite_photo(const QString& output_path, const QString& photo_path) {
    if (output_path.isEmpty() || photo_path.isEmpty()) return false;
    const QString output = canonical_file(output_path);
    return output == canonical_file(photo_path) || output == canonical_file(file_names::brush_path(photo_path));
}

}  // namespace output_names
