/*
 * Cuts a path as plain text at its last "/" and its name at the last ".", without asking the
 * drive.
 */
#include "files/file_names.h"

namespace file_names {

QString base_name(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    // A name whose only dot comes first, such as ".jpg", has an empty base name.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString folder_of(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString brush_path(const QString& photo_path) {
    return folder_of(photo_path) + base_name(photo_path) + QStringLiteral(".brush");
}

bool has_line_break(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

}  // namespace file_names
