#include "files/brush_cleanup.h"

#include <QDir>
#include <QFile>

namespace brush_cleanup {

QFileInfoList list(const QString& folder) {
    if (folder.isEmpty()) return {};
    const QDir dir(folder);
    if (!dir.exists()) return {};
    return dir.entryInfoList({QStringLiteral("*.brush")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

int remove_all(const QString& folder) {
    const QFileInfoList files = list(folder);
    int removed = 0;
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        // Looked at again just before: the folder may come from a peer or a watched share that changes meanwhile.
        const QFileInfo now(it->absoluteFilePath());
        if (now.isSymLink() || !now.isFile()) continue;
        if (QFile::remove(now.absoluteFilePath())) ++removed;
    }
    return removed;
}

}  // namespace brush_cleanup
