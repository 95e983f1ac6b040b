// Saves one photo with tags over and over under one name, for the kill test: each round's pixels carry the
// round number, so that a file read back tells which complete save it holds.
//
//   save_loop_helper FOLDER NAME QUALITY TYPE
//
// Prints "saved <round>" after every save whose tags were written, and exits 1 on any other result.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>

#include "save_loop_pattern.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    const QString path = QDir(args[1]).filePath(args[2]);
    const int quality = args[3].toInt(), type = args[4].toInt();
    using fi_image = kv::image_unified<kv::image_freeimage>;
    for (int round = 1;; ++round) {
        fi_image img(save_loop::width, save_loop::height);
        for (int y = 0; y < save_loop::height; ++y)
            for (int x = 0; x < save_loop::width; ++x) img.get(x, y) = save_loop::pixel(round, x, y);
        img.tags["Artist"] = QString("round %1").arg(round);
        if (img.save_with_status(path, quality, type, true, true, false) != kv::save_status::written) return 1;
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}
