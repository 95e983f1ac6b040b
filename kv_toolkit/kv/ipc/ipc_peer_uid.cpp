#include "kv/ipc/ipc_peer_uid.h"

#include <cstring>

#include <QFile>
#include <QList>

namespace kv {
namespace {

// The kernel prints each 32-bit word of an address as the machine stores it, in hexadecimal:
// 127.0.0.1 reads "0100007F" on a little-endian machine.
QByteArray kernel_words(const quint8* bytes, int count) {
    QByteArray text;
    for (int i = 0; i < count; i += 4) {
        quint32 word = 0;
        std::memcpy(&word, bytes + i, 4);
        text += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
    }
    return text;
}

// "ADDRESS:PORT" as the table shows it, or empty when the address cannot appear in that table.
QByteArray kernel_endpoint(const QHostAddress& address, quint16 port, bool ipv6) {
    QByteArray text;
    if (!ipv6) {
        bool is_v4 = false;
        const quint32 v4 = address.toIPv4Address(&is_v4);
        if (!is_v4) return {};
        const quint8 bytes[4] = {quint8(v4 >> 24), quint8(v4 >> 16), quint8(v4 >> 8), quint8(v4)};
        text = kernel_words(bytes, 4);
    } else {
        bool is_v4 = false;
        const quint32 v4 = address.toIPv4Address(&is_v4);
        // An IPv4 peer on an IPv6 socket shows as ::ffff:a.b.c.d.
        const Q_IPV6ADDR v6 =
            is_v4 ? QHostAddress(QStringLiteral("::ffff:%1").arg(QHostAddress(v4).toString())).toIPv6Address()
                  : address.toIPv6Address();
        text = kernel_words(v6.c, 16);
    }
    return text + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

}  // namespace

namespace detail {

std::optional<uint> find_tcp_socket_uid(const QByteArray& table, bool ipv6, const QHostAddress& peer, quint16 peer_port,
                                        const QHostAddress& local, quint16 local_port) {
    const QByteArray want_local = kernel_endpoint(peer, peer_port, ipv6);
    const QByteArray want_remote = kernel_endpoint(local, local_port, ipv6);
    if (want_local.isEmpty() || want_remote.isEmpty()) return std::nullopt;
    const QList<QByteArray> lines = table.split('\n');
    // Columns: sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        if (cols.size() < 8) continue;
        if (cols[1].toUpper() != want_local || cols[2].toUpper() != want_remote) continue;
        bool ok = false;
        const uint uid = cols[7].toUInt(&ok);
        if (ok) return uid;
    }
    return std::nullopt;
}

}  // namespace detail

std::optional<uint> tcp_peer_uid(const QHostAddress& peer, quint16 peer_port, const QHostAddress& local,
                                 quint16 local_port) {
    for (const bool ipv6 : {false, true}) {
        QFile file(ipv6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // /proc files report no size: read until the end.
        const QByteArray table = file.readAll();
        if (auto uid = detail::find_tcp_socket_uid(table, ipv6, peer, peer_port, local, local_port)) return uid;
    }
    return std::nullopt;
}

}  // namespace kv
