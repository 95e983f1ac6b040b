// Stands in for the desktop's browser and file opener: install it with QDesktopServices::setUrlHandler.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace kv_test {

/// Records every URL handed to it. Install for a scheme with
/// `QDesktopServices::setUrlHandler(scheme, &recorder, "open")` and remove it with `unsetUrlHandler`.
class url_recorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url);
};

}  // namespace kv_test
