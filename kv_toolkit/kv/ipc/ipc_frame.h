#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace kv {

/// Encoding and strict decoding of the frames of both command channels. The bytes come from
/// other processes, so decoding never trusts an announced length or a type id: it checks every
/// length against `max_frame_bytes` and what is there before it allocates, allows only the value
/// types the commands use and bounds the nesting of maps and lists. Pure functions, any thread.
namespace ipc_frame {

/// Largest frame accepted, all records included; real frames are a few hundred bytes.
constexpr qint64 max_frame_bytes = qint64(1) << 20;
/// Deepest nesting of maps and lists inside one value.
constexpr int max_nesting = 16;

enum class read_status {
    incomplete,  ///< more bytes are needed; nothing was consumed
    complete,    ///< one frame was decoded and `consumed` bytes belong to it
    corrupt,     ///< the bytes can never become a valid frame: the stream has to be dropped
};

/// One frame of the remote-control channel: [QString marker][qint32 id][QByteArray payload].
struct frame {
    bool is_command = false;  ///< marker ">"; otherwise "<", a reply
    qint32 id = 0;
    QString command;        ///< command frames: the command name
    QVariantMap arguments;  ///< command frames: the arguments (empty when the value was no map)
    QVariant value;         ///< reply frames: the result (invalid for none)
};

/// Decodes the first remote-control frame of data[0, size). On `complete` fills out and consumed;
/// on `corrupt` says why in *why (if given). The marker must be exactly ">" or "<".
read_status read_frame(const char* data, qint64 size, frame& out, qint64& consumed, QString* why = nullptr);

/// One frame of the local-socket channel: [QString command][QByteArray payload of one QVariant].
struct call_frame {
    QString command;
    bool arguments_valid = false;  ///< the payload held a valid value of an accepted type
    QVariantMap arguments;         ///< empty when the value was not valid or no map
};

/// Decodes the first local-socket frame of data[0, size), as `read_frame` does. A payload that
/// does not decode is no framing error: the call comes back with `arguments_valid` false.
read_status read_call(const char* data, qint64 size, call_frame& out, qint64& consumed, QString* why = nullptr);

/// Decodes one QVariant in Qt's data-stream encoding from the whole of bytes. Accepted types:
/// invalid, bool, int, QString, QColor and QVariantMap of these; values of other plain types
/// (numbers, QChar, QByteArray, QStringList, QVariantList) count as absent and are left out of
/// maps. False for anything else (images, user types, broken encodings, nesting deeper than
/// `max_nesting`).
bool decode_value(const QByteArray& bytes, QVariant& out);

/// The frame of a command: marker ">", the id, then a payload of the name and the arguments
/// wrapped in one QVariant.
QByteArray encode_command(qint32 id, const QString& name, const QVariantMap& arguments);
/// The frame of a reply: marker "<", the id, then a payload of one QVariant.
QByteArray encode_reply(qint32 id, const QVariant& value);
/// A local-socket frame: the command name, then a payload of the arguments wrapped in one QVariant.
QByteArray encode_call(const QString& name, const QVariantMap& arguments);

}  // namespace ipc_frame
}  // namespace kv
