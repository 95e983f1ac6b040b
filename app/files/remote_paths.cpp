#include "files/remote_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "files/file_names.h"
#include "files/photo_listing.h"

namespace remote_paths {

QString export_folder(const QString& value) {
    if (value.isEmpty() || !QDir::isAbsolutePath(value)) return QString();
    return value.endsWith(QLatin1Char('/')) ? value : value + QLatin1Char('/');
}

bool is_brush_file(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.suffix() != QLatin1String("brush")) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    static const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);
    return file.read(png_signature.size()) == png_signature;
}

QString brush_target_refusal(const QString& path, const QStringList& folders) {
    if (path.isEmpty()) return QStringLiteral("no file name");
    if (file_names::has_line_break(path) || path.contains(QChar(0))) return QStringLiteral("line break in the name");
    if (!QDir::isAbsolutePath(path)) return QStringLiteral("not an absolute path");
    const QFileInfo target(path);
    const QString file_name = target.fileName();
    if (path.endsWith(QLatin1Char('/')) || file_name == QLatin1String(".") || file_name == QLatin1String(".."))
        return QStringLiteral("names a folder");
    // Only brush files are written here: any other name would put a PNG where a photo, a result or a script of
    // that name belongs.
    if (!file_name.endsWith(QLatin1String(".brush")) || file_name.size() <= 6)
        return QStringLiteral("the name does not end in \".brush\"");

    // Symbolic links and ".." are resolved before comparing, as the write resolves them, so no spelling of the path
    // leads outside.
    const QString parent = QFileInfo(QFileInfo(photo_listing::clean_path(path)).absolutePath()).canonicalFilePath();
    if (parent.isEmpty()) return QStringLiteral("its folder does not exist");
    bool inside = false;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString allowed = QFileInfo(folder).canonicalFilePath();
        if (allowed.isEmpty()) continue;
        if (parent == allowed ||
            parent.startsWith(allowed.endsWith(QLatin1Char('/')) ? allowed : allowed + QLatin1Char('/'))) {
            inside = true;
            break;
        }
    }
    if (!inside) return QStringLiteral("outside the photo folder and the output folder");

    // A link would be written through, wherever it points.
    if (target.isSymLink()) return QStringLiteral("a symbolic link");
    if (target.exists() && !is_brush_file(path)) return QStringLiteral("an existing file that is not a brush file");
    return QString();
}

}  // namespace remote_paths
