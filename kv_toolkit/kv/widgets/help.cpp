#include "kv/widgets/help.h"

#include <memory>

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <kv/core/language.h>

namespace kv {

namespace {

// The browser reads the page after we return, so it must stay for the run; a predictable name in the
// shared temporary folder could be planted or read by another user, so it goes into a folder of its own.
QTemporaryDir* help_folder() {
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder || !folder->isValid()) {
        folder = std::make_unique<QTemporaryDir>();
    }
    return folder->isValid() ? folder.get() : nullptr;
}

}  // namespace

void show_help(const QString& path_template) {
    QString code = current_language(QStringLiteral("lang"));
    if (!QFile::exists(path_template.arg(code))) {
        code = QStringLiteral("en");
    }
    QFile page(path_template.arg(code));
    if (!page.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not open help file for language" << code << "with template" << path_template
                   << "resulting in" << page.fileName();
        return;
    }
    QString text = QString::fromUtf8(page.readAll());
    text.replace(QStringLiteral("StXrg"), QStringLiteral("Strg"));
    text.replace(QStringLiteral("CtXrl"), QStringLiteral("Ctrl"));

    QTemporaryDir* folder = help_folder();
    if (!folder) {
        qWarning() << "Could not create a private folder for the help page:" << QDir::tempPath();
        return;
    }
    QString name = QCoreApplication::applicationName().toLower();
    name.remove(QRegularExpression(QStringLiteral("\\s")));
    const QString path = folder->filePath(QStringLiteral("%1_help_%2.html").arg(name, code));
    // Written beside and renamed into place, so the browser never sees half a page.
    QSaveFile copy(path);
    const QByteArray bytes = text.toUtf8();
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit()) {
        qWarning() << "Could not write the help page" << path << "-" << copy.errorString();
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace kv
