// Reads arbitrary bytes as a ".3dl" LUT, into both table forms, and samples what was read.
// The readers take paths, so each input goes through one file in a private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QTemporaryDir>

#include <kv/exception.h>
#include <kv/lut17_u8.h>
#include <kv/lut3d.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath("input.3dl");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    kv::lut3d lut(2);
    lut.set_identity(1.0f);
    try {
        lut.load_3dl(path);
        kv::lut17_u8 fast;
        fast.load_3dl(path);
        fast.lookup(255, 128, 7);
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
