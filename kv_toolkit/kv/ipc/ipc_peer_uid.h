#pragma once

#include <optional>

#include <QByteArray>
#include <QHostAddress>

namespace kv {

/// The user id owning the local TCP socket that is connected from peer:peer_port to
/// local:local_port, found in the kernel's socket tables /proc/net/tcp and /proc/net/tcp6 (the
/// peer's own row: its local address is the peer's, its remote address ours). Nothing when the
/// row is not there (the peer is on another machine or already gone) or the tables cannot be
/// read. Any thread.
std::optional<uint> tcp_peer_uid(const QHostAddress& peer, quint16 peer_port, const QHostAddress& local,
                                 quint16 local_port);

namespace detail {
/// The same lookup in one table's text, in the kernel's format (IPv6 when ipv6 is true).
std::optional<uint> find_tcp_socket_uid(const QByteArray& table, bool ipv6, const QHostAddress& peer, quint16 peer_port,
                                        const QHostAddress& local, quint16 local_port);
}  // namespace detail

}  // namespace kv
