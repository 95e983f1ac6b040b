/*
 * Checks how IPC messages become bytes and back, working on byte arrays in memory. The reader has
 * three outcomes: a complete frame, one that needs more bytes, and one that can never become
 * valid. Input comes from hex text or from the test client's own encoder, so the library's encoder
 * and reader are not checked only against each other. The other tests cover the port derived from
 * a server name, the call frames of the local socket, and the search for a peer's user in the text
 * of the kernel's socket table.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDataStream>
#include <QHostAddress>
#include <QImage>

#include <kv/ipc/ipc_frame.h>
#include <kv/ipc/ipc_peer_uid.h>
#include <kv/ipc/ipc_v2.h>

#include "ipc_test_client.h"

namespace {

using kv::ipc_frame::read_status;
using kv_test::ipc_test_client;

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Both f and used are outputs; used receives the length of the frame when it is complete.
read_status read(const QByteArray& bytes, kv::ipc_frame::frame& f, qint64& used) {
    return kv::ipc_frame::read_frame(bytes.constData(), bytes.size(), f, used);
}

// The port is 1025 plus the sum of the name's UTF-8 bytes, taken as signed. "abc" gives 97 + 98 +
// 99 = 294. The 1902 below fits a remainder by 64511, the number of ports from 1025 to 65535:
// 65388 - 64511 = 877, and 1025 + 877 = 1902.
TEST(ipc_port_for_name, follows_the_byte_sum_rule) {
    EXPECT_EQ(kv::ipc_v2::port_for_name(QString()), 1025);
    EXPECT_EQ(kv::ipc_v2::port_for_name(QStringLiteral("abc")), 1025 + 294);
    // U+00E9 is C3 A9 in UTF-8, counted as -61 and -87: 65388 after wrap-around.
    EXPECT_EQ(kv::ipc_v2::port_for_name(QString(QChar(0xE9))), 1902);
    // The bytes of this name add up to 1404.
    EXPECT_EQ(kv::ipc_v2::port_for_name(QStringLiteral("kv.orvessa.ipc")), 2429);
    // The test client's inverse names every port.
    for (int port = 1025; port <= 65535; port += 97) {
        // Steps of 97 sample 666 ports, from 1025 to 65530.
        EXPECT_EQ(kv::ipc_v2::port_for_name(ipc_test_client::name_for_port(quint16(port))), port);
    }
}

TEST(ipc_frame, encodes_the_documented_bytes) {
    // Marker "<" as a QString (byte length 2, then UTF-16), the id, the payload length 5, then the
    // payload: an invalid QVariant, made of type 0 and a null flag of 1.
    EXPECT_EQ(kv::ipc_frame::encode_reply(7, QVariant()), hex("00000002003C"
                                                              "00000007"
                                                              "00000005"
                                                              "0000000001"));
    // The header takes 6 + 4 + 4 = 14 bytes. What follows is type 1 (bool), null flag 0 and the
    // value 1.
    EXPECT_EQ(kv::ipc_frame::encode_reply(1, QVariant(true)).mid(14), hex("000000010001"));
    // The first 10 bytes hold the marker, ">" for a command, and the id.
    EXPECT_EQ(kv::ipc_frame::encode_command(3, QStringLiteral("Q"), {}).left(10), hex("00000002003E"
                                                                                      "00000003"));
    // The reader agrees with the independent client's encoding.
    const QVariantMap args{
        {"Name", "x"}, {"On", true}, {"N", -4}, {"C", QColor(1, 2, 3, 4)}, {"M", QVariantMap{{"k", "v"}}}};
    const QByteArray bytes = ipc_test_client::command_frame(9, QStringLiteral("DoAction"), args);
    kv::ipc_frame::frame f;
    qint64 used = 0;
    ASSERT_EQ(read(bytes, f, used), read_status::complete);
    EXPECT_EQ(used, bytes.size());
    EXPECT_TRUE(f.is_command);
    EXPECT_EQ(f.id, 9);
    EXPECT_EQ(f.command, "DoAction");
    EXPECT_EQ(f.arguments, args);
}

TEST(ipc_frame, waits_for_every_byte_of_a_frame) {
    const QByteArray bytes = ipc_test_client::command_frame(1, QStringLiteral("Query"), {{"Value", "Version"}});
    // Covers every cut, from no bytes at all to one byte short.
    for (int n = 0; n < bytes.size(); ++n) {
        kv::ipc_frame::frame f;
        qint64 used = -1;
        EXPECT_EQ(read(bytes.left(n), f, used), read_status::incomplete) << n;
        // An incomplete frame must leave used untouched, so a caller can try again from the same
        // start once more bytes have come.
        EXPECT_EQ(used, -1);
    }
}

QByteArray variant_bytes(const QVariant& v) {
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s << v;
    return b;
}

QByteArray command_with_argument_bytes(const QByteArray& value_bytes) {
    // A map of one entry "a" whose value record is given raw.
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    // Writes by hand what QDataStream writes for a QVariant holding a map: type, null flag, entry
    // count and key.
    s << QStringLiteral("Query") << quint32(QMetaType::QVariantMap) << quint8(0) << quint32(1) << QStringLiteral("a");
    // Appended to the array directly, because streaming a QByteArray would put its length in
    // front.
    payload += value_bytes;
    return ipc_test_client::frame(QStringLiteral(">"), 1, payload);
}

QByteArray nested_maps(int depth) { return ipc_test_client::nested_map_value(depth); }

TEST(ipc_frame, refuses_what_can_never_be_a_frame) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::green);
    struct row {
        const char* what;
        QByteArray bytes;
    };
    // Each row must be refused outright, even where bytes are still to come: waiting for an
    // announced 4 GiB would let a peer tie up the reader. The cap covers the whole frame:
    // 0x000FFFF3 is 1048563, and with the 14 header bytes that makes 1048577, one more than 1 MiB.
    // The argument map itself counts as a level, so max_nesting further maps inside it are one too
    // many. The row with 60000 levels would exhaust the stack of a reader that recursed without a
    // limit.
    const row rows[] = {
        {"announced payload of 4 GiB", hex("00000002003E"
                                           "00000001"
                                           "FFFFFFFE")},
        {"payload one byte over the cap", hex("00000002003E"
                                              "00000001"
                                              "000FFFF3")},
        {"wrong marker", ipc_test_client::frame(QStringLiteral("!"), 1, QByteArray())},
        {"two-character marker", ipc_test_client::frame(QStringLiteral(">>"), 1, QByteArray())},
        {"null marker", hex("FFFFFFFF")},
        {"odd-length command name", ipc_test_client::frame(QStringLiteral(">"), 1, hex("00000003414243"))},
        {"name longer than its payload", ipc_test_client::frame(QStringLiteral(">"), 1, hex("000000FF0041"))},
        {"image argument", command_with_argument_bytes(variant_bytes(QVariant(image)))},
        {"user type argument", command_with_argument_bytes(hex("00000400"
                                                               "00"
                                                               "00000004"
                                                               "466F6F00"))},
        {"maps nested too deep", command_with_argument_bytes(nested_maps(kv::ipc_frame::max_nesting))},
        {"maps nested 60000 deep", command_with_argument_bytes(nested_maps(60000))},
        {"colour with an unknown spec", command_with_argument_bytes(hex("00000043"
                                                                        "00"
                                                                        "09"
                                                                        "00000000000000000000"))},
        {"colour hue out of range", command_with_argument_bytes(hex("00000043"
                                                                    "00"
                                                                    "02"
                                                                    "FFFF"
                                                                    "FFFE00000000"
                                                                    "0000"))},
        {"map count beyond its bytes", command_with_argument_bytes(hex("00000008"
                                                                       "00"
                                                                       "7FFFFFFF"))},
        {"reply of a refused type", ipc_test_client::reply_frame(1, QVariant(image))},
    };
    for (const row& r : rows) {
        // A new frame for each row, so nothing carries over from the one before.
        kv::ipc_frame::frame f;
        qint64 used = 0;
        EXPECT_EQ(read(r.bytes, f, used), read_status::corrupt) << r.what;
    }
}

TEST(ipc_frame, leaves_out_plain_values_of_other_types) {
    // Only strings, bools, ints, colours and maps are kept, as the encoding test shows. The map is
    // sent in key order, B, D, L, List, Name, U, so the reader has to step over four dropped
    // values correctly to reach Name.
    const QVariantMap sent{{"Name", "x"},
                           {"D", 1.5},
                           {"L", QStringList{"a"}},
                           {"B", QByteArray("abc")},
                           {"U", 7u},
                           {"List", QVariantList{1, "two", QVariantList{3}}}};
    kv::ipc_frame::frame f;
    qint64 used = 0;
    ASSERT_EQ(read(ipc_test_client::command_frame(1, "Q", sent), f, used), read_status::complete);
    EXPECT_EQ(f.arguments, (QVariantMap{{"Name", "x"}}));
    // A top-level value that is no map gives empty arguments; nesting below the limit is kept.
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << QStringLiteral("Q") << QVariant(5);
    // f still holds Name from the read above, so this also shows that the reader clears old
    // arguments.
    ASSERT_EQ(read(ipc_test_client::frame(">", 2, payload), f, used), read_status::complete);
    EXPECT_TRUE(f.arguments.isEmpty());
    // With the outer map this is exactly max_nesting levels, the deepest that is accepted.
    ASSERT_EQ(read(command_with_argument_bytes(nested_maps(kv::ipc_frame::max_nesting - 1)), f, used),
              read_status::complete);
    EXPECT_TRUE(f.arguments.contains("a"));
}

TEST(ipc_frame, reads_local_socket_calls) {
    const QByteArray bytes = kv::ipc_frame::encode_call("Open", {{"Path", "/x"}});
    kv::ipc_frame::call_frame f;
    qint64 used = 0;
    ASSERT_EQ(kv::ipc_frame::read_call(bytes.constData(), bytes.size(), f, used), read_status::complete);
    EXPECT_EQ(f.command, "Open");
    EXPECT_TRUE(f.arguments_valid);
    EXPECT_EQ(f.arguments.value("Path").toString(), "/x");
    // A payload that does not decode still makes a call, with no arguments.
    QByteArray broken;
    QDataStream s(&broken, QIODevice::WriteOnly);
    // Streaming the QByteArray puts its length, 4, in front. The frame is therefore complete, but
    // its four bytes do not decode to a map.
    s << QStringLiteral("Open") << hex("000000FF");
    ASSERT_EQ(kv::ipc_frame::read_call(broken.constData(), broken.size(), f, used), read_status::complete);
    EXPECT_FALSE(f.arguments_valid);
    EXPECT_TRUE(f.arguments.isEmpty());
    // Announces a payload of 1048576 bytes and carries none of them; it is refused at once rather
    // than waited for.
    const QByteArray huge = hex("00000002004100100000");
    EXPECT_EQ(kv::ipc_frame::read_call(huge.constData(), huge.size(), f, used), read_status::corrupt);
}

TEST(ipc_peer_uid, finds_the_peer_row_of_the_socket_table) {
    // 127.0.0.1:40000 (peer) -> 127.0.0.1:2429 (server), and the server's own accepted row the other way.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:097D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:097D 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
        "   2: 0100007F:9C40 0100007F:097D 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n";
    const QHostAddress lo(QHostAddress::LocalHost);
    EXPECT_EQ(kv::detail::find_tcp_socket_uid(tcp, false, lo, 40000, lo, 2429), 1000u);
    // No row has port 40001, so there is no uid; this must stay distinct from uid 0, which is
    // root.
    EXPECT_EQ(kv::detail::find_tcp_socket_uid(tcp, false, lo, 40001, lo, 2429), std::nullopt);
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:097D 01 00000000:00000000 "
        "00:00000000 00000000  1234        0 4 1\n";
    EXPECT_EQ(kv::detail::find_tcp_socket_uid(tcp6, true, lo, 40000, lo, 2429), 1234u);
}

}  // namespace
