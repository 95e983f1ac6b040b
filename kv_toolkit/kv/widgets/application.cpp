#include "kv/widgets/application.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>

namespace kv {

void use_device_global_config() {
    const QString folder = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PUBLIC"));
    if (folder.isEmpty()) {
        return;
    }
    const QString path = folder + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
                         QCoreApplication::applicationName() + QStringLiteral(".ini");
    if (!QFileInfo::exists(path)) {
        return;
    }
    qInfo("Using device global configuration from '%s'", path.toUtf8().constData());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder);
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

}  // namespace kv
