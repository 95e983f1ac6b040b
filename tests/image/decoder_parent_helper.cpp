// Decodes one file through the decoder program and waits for it: a parent that the decoder test kills while its
// decoder still runs.
//
//   decoder_parent_helper FILE PROGRAM
//
// Exits 0 once the decode has ended, whatever its outcome; 2 on wrong arguments or an unreadable file.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <kv/image/io/decoder_process.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    const QByteArray data = file.readAll();
    kv::decoder_process::program = QString::fromLocal8Bit(argv[2]);
    kv::decoder_process::time_limit_ms = 60000;
    const FREE_IMAGE_FORMAT fif = QString::fromLocal8Bit(argv[1]).endsWith(QLatin1String(".pct")) ? FIF_PICT : FIF_PSD;
    kv::decoder_process::result r =
        kv::decoder_process::decode(reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size()),
                                    fif, std::uint64_t(1) << 24);
    if (r.bitmap) FreeImage_Unload(r.bitmap);
    return 0;
}
