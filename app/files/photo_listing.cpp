#include "files/photo_listing.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <kv/image/io/image_extensions.h>

namespace photo_listing {

void photo_folder_filter(QDir& dir) {
    dir.setFilter(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name);
    dir.setNameFilters(kv::loadable_image_extensions());
}

void remove_brush_files(QFileInfoList& entries) {
    QFileInfoList kept;
    kept.reserve(entries.size());
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("brush")) kept.append(entry);
    }
    entries.swap(kept);
}

QString clean_folder(const QString& folder) {
    if (folder.isEmpty()) return QString();
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QString clean_path(const QString& path) {
    if (path.isEmpty()) return QString();
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString path_in(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool same_folder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return clean_folder(a) == clean_folder(b);
}

QFileInfoList entries(const QString& folder, bool include_dot_files) {
    if (folder.isEmpty()) return QFileInfoList();
    QDir dir(clean_folder(folder));
    photo_folder_filter(dir);
    if (include_dot_files) dir.setFilter(dir.filter() | QDir::Hidden);
    QFileInfoList list = dir.entryInfoList();
    remove_brush_files(list);
    return list;
}

std::set<QString> paths(const QString& folder, bool include_dot_files) {
    std::set<QString> result;
    const QString prefix = clean_folder(folder);
    if (prefix.isEmpty()) return result;
    for (const QFileInfo& entry : entries(folder, include_dot_files)) result.insert(path_in(prefix, entry.fileName()));
    return result;
}

}  // namespace photo_listing
