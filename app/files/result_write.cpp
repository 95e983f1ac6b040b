#include "files/result_write.h"

#include <QDebug>

#include <kv/core/misc.h>

void result_write::write(const std::function<void(const QString&)>& before_write,
                         const std::function<bool()>& stop_asked) {
    for (const file& f : files) {
        bool written = false;
        if (!f.refused) {
            if (before_write) before_write(f.path);
            written = composed.save(f.path, QString(), f.value, f.type, true, true, false);
        } else {
            qWarning().noquote() << "save: refused to write" << QString::fromStdString(kv::printable_path(f.path))
                                 << "over the photo or its brush file";
        }
        if (!written) {
            all_written = false;
            return;
        }
        last_path = f.path;
        if (!f.bmp && stop_asked && stop_asked()) {
            cancelled = true;
            return;
        }
    }
}
