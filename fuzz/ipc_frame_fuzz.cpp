// The remote-control and local-socket frame readers, fed as a socket would deliver the bytes.
// Frames come from other processes: whatever they hold, the readers must never read past what
// they were given, never wait for more than a frame's cap and never decode what they refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QVariant>

#include <kv/ipc/ipc_frame.h>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int piece = size > 0 ? 1 + data[0] % 64 : 1;

    // Remote-control frames, in pieces.
    QByteArray buffer;
    bool dropped = false;
    for (int at = 0; at < input.size() && !dropped; at += piece) {
        buffer.append(input.mid(at, piece));
        for (;;) {
            kv::ipc_frame::frame f;
            qint64 used = 0;
            const auto status = kv::ipc_frame::read_frame(buffer.constData(), buffer.size(), f, used);
            if (status == kv::ipc_frame::read_status::corrupt) {
                dropped = true;
                break;
            }
            // Never more than a frame's cap is waited for.
            if (status == kv::ipc_frame::read_status::incomplete) {
                check(buffer.size() <= kv::ipc_frame::max_frame_bytes);
                break;
            }
            check(used > 0 && used <= buffer.size());
            // What was accepted encodes back into a frame that reads the same.
            const QByteArray again = f.is_command ? kv::ipc_frame::encode_command(f.id, f.command, f.arguments)
                                                  : kv::ipc_frame::encode_reply(f.id, f.value);
            kv::ipc_frame::frame g;
            qint64 used_again = 0;
            check(kv::ipc_frame::read_frame(again.constData(), again.size(), g, used_again) ==
                  kv::ipc_frame::read_status::complete);
            check(used_again == again.size() && g.is_command == f.is_command && g.id == f.id &&
                  g.command == f.command && g.arguments == f.arguments && g.value == f.value);
            buffer.remove(0, int(used));
        }
    }

    // Local-socket frames, whole.
    kv::ipc_frame::call_frame call;
    qint64 used = 0;
    if (kv::ipc_frame::read_call(input.constData(), input.size(), call, used) == kv::ipc_frame::read_status::complete) {
        check(used > 0 && used <= input.size());
    }

    // A bare value.
    QVariant value;
    kv::ipc_frame::decode_value(input, value);
    return 0;
}
