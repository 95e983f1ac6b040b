// The metadata tool's output as the worker sees it: framing into replies at ready lines, then
// the tag lines of each reply. Output is outside input: a file's tags can hold any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include <kv/meta/exiftool.h>
#include <kv/meta/exiftool_worker.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));

    // Fed in pieces of a size taken from the first byte, as reads of a pipe would deliver it.
    const int piece = size > 0 ? 1 + data[0] % 64 : 1;
    QByteArray buffer;
    int id = 0;
    for (int at = 0; at < input.size(); at += piece) {
        buffer.append(input.mid(at, piece));
        QByteArray reply;
        while (id < 4 && kv::exiftool_worker::take_reply(buffer, id, reply)) {
            // The reply never carries its own ready line at a line start.
            const QByteArray marker = kv::exiftool_worker::ready_marker(id);
            const QByteArray lined = "\n" + reply;
            if (lined.contains("\n" + marker + "\n") || lined.contains("\n" + marker + "\r\n")) {
                std::abort();
            }
            const exif_tag_map tags = kv::exiftool::parse_reply(reply);
            for (const auto& [key, value] : tags) {
                if (key.contains('\n') || value.contains('\n') || value != value.trimmed()) {
                    std::abort();
                }
            }
            ++id;
        }
    }
    kv::exiftool::parse_reply(input);

    // Whatever the text, an argument line is one line or refused.
    QByteArray line;
    if (kv::exiftool::argument_line(QString::fromUtf8(input), line)) {
        if (line.indexOf('\n') != line.size() - 1 || line.contains('\r')) {
            std::abort();
        }
    }
    return 0;
}
