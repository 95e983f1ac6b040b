#pragma once

// The body shared by the LUT reader fuzz targets. The readers take paths, so each input goes through one file
// in a private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <kv/core/exception.h>
#include <kv/image/lut/lut3d.h>

namespace kv_fuzz {

/// Writes the input to `file_name` in a private folder and calls load(lut, path) on an identity table of edge 2;
/// aborts when a refused file leaves the table unusable or resized, or an accepted one leaves it unusable, then
/// samples what was read.
template <class Load>
int fuzz_lut_file(const std::uint8_t* data, std::size_t size, const char* file_name, Load load) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(file_name));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    kv::lut3d lut(2);
    lut.set_identity(1.0f);
    try {
        load(lut, path);
    } catch (const kv::exception&) {
        // A refused file must leave the table usable.
        if (!lut.is_usable() || lut.edge_length != 2) std::abort();
        return 0;
    }
    if (!lut.is_usable()) std::abort();
    lut.sample(0, 0, 0);
    lut.sample(255, 255, 255);
    lut.sample(17, 200, 96);
    lut.sample_17(16, 3, 9);
    return 0;
}

}  // namespace kv_fuzz
