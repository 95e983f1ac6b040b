#pragma once

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

/// Start folders of the panels' file dialogs.
namespace panel_paths {

/// The user's Pictures folder with a trailing "/"; the home folder where the desktop has no Pictures folder.
inline QString pictures_folder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures + QLatin1Char('/');
    return QDir::homePath() + QLatin1Char('/');
}

/// folder when it exists, else the Pictures folder.
inline QString existing_or_pictures(const QString& folder) {
    return QFileInfo::exists(folder) ? folder : pictures_folder();
}

}  // namespace panel_paths
