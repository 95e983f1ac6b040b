/*
 * Encodes and decodes the binary frames of the socket channels in QDataStream's format. Decoding
 * runs over a bounds-checked cursor: read_frame and read_call first establish that a whole frame
 * is present and within the size cap, and only then decode its content through read_variant, which
 * recurses for maps and lists. Incomplete input asks the caller to retry with more bytes, while
 * corrupt input has no usable continuation. The encoders at the end build the matching layouts
 * with QDataStream itself.
 */
#include "kv/ipc/ipc_frame.h"

#include <QColor>
#include <QDataStream>
#include <QIODevice>
#include <QMetaType>
#include <QtEndian>

namespace kv {
namespace ipc_frame {
namespace {

constexpr quint32 null_length = 0xFFFFFFFFu;

// Reads big-endian records from a span whose end is known; every read checks what is left first.
class cursor {
public:
    // The bytes are borrowed, not copied: the span has to outlive the cursor and each pointer
    // taken from here().
    cursor(const char* data, qint64 size) : p_(reinterpret_cast<const uchar*>(data)), left_(size) {}

    qint64 left() const { return left_; }
    qint64 used() const { return used_; }

    // A read that fails moves nothing and leaves its output as it was; the other reads keep to the
    // same rule.
    bool u8(quint8& v) {
        if (left_ < 1) return false;
        v = *p_;
        advance(1);
        return true;
    }
    bool u16(quint16& v) {
        if (left_ < 2) return false;
        v = qFromBigEndian<quint16>(p_);
        advance(2);
        return true;
    }
    bool u32(quint32& v) {
        if (left_ < 4) return false;
        v = qFromBigEndian<quint32>(p_);
        advance(4);
        return true;
    }
    bool skip(qint64 n) {
        if (n < 0 || left_ < n) return false;
        advance(n);
        return true;
    }
    const uchar* here() const { return p_; }

private:
    // The three fields move together, so left_ + used_ always equals the size of the span;
    // payload_status relies on used_ for the frame's total.
    void advance(qint64 n) {
        p_ += n;
        left_ -= n;
        used_ += n;
    }
    const uchar* p_;
    qint64 left_;
    qint64 used_ = 0;
};

// QString: quint32 byte count (0xFFFFFFFF for a null string), then UTF-16 code units big-endian.
bool read_string(cursor& c, QString& out) {
    quint32 bytes = 0;
    if (!c.u32(bytes)) return false;
    if (bytes == null_length) {
        out = QString();
        return true;
    }
    // UTF-16 units take two bytes, so an odd count cannot be a string. Comparing with the bytes
    // left before the resize keeps a false length from causing a huge allocation.
    if ((bytes & 1u) != 0 || qint64(bytes) > c.left()) return false;
    const uchar* at = c.here();
    out.resize(int(bytes / 2));
    QChar* units = out.data();
    for (quint32 i = 0; i < bytes / 2; ++i) units[i] = QChar(qFromBigEndian<quint16>(at + 2 * i));
    return c.skip(bytes);
}

// QByteArray: quint32 byte count (0xFFFFFFFF for a null array), then the bytes.
bool skip_bytes(cursor& c) {
    quint32 bytes = 0;
    if (!c.u32(bytes)) return false;
    if (bytes == null_length) return true;
    return c.skip(bytes);
}

// ok carries a decoded value; absent means the bytes were stepped over and the cursor stands
// behind them, but there is no value to hand out; corrupt ends the decoding, as the position of
// whatever follows is unknown.
enum class value_result { ok, absent, corrupt };

// Declared ahead because maps and lists read their entries through it, and it calls them in turn.
// depth counts the containers around the value, 0 at the top.
value_result read_variant(cursor& c, int depth, QVariant& out);

// A colour is decoded by Qt only after its spec and hue are known to be in range, so that no
// colour with an impossible spec ever reaches the conversions.
value_result read_color(cursor& c, QVariant& out) {
    // A serialised colour has a fixed size: one byte of spec and five 16-bit fields, 1 + 5 · 2 =
    // 11. The hue follows the spec and the alpha, hence offset 3 below.
    if (c.left() < 11) return value_result::corrupt;
    const uchar* at = c.here();
    const qint8 spec = qint8(at[0]);
    const quint16 hue = qFromBigEndian<quint16>(at + 3);
    switch (spec) {
        case QColor::Invalid:
        case QColor::Rgb:
        case QColor::Cmyk:
            break;
        case QColor::Hsv:
        case QColor::Hsl:
            // Hue is kept in hundredths of a degree, so 35999 is 359.99 degrees; 0xFFFF marks a
            // colour without hue.
            if (hue > 35999 && hue != 0xFFFF) return value_result::corrupt;
            break;
        default:
            return value_result::corrupt;
    }
    // fromRawData wraps the span without copying, so the stream must not outlive the cursor's
    // bytes.
    QDataStream s(QByteArray::fromRawData(reinterpret_cast<const char*>(at), 11));
    QColor color;
    s >> color;
    if (s.status() != QDataStream::Ok) return value_result::corrupt;
    c.skip(11);
    out = QVariant(color);
    return value_result::ok;
}

// QVariantMap and QVariantList: quint32 count, then the entries. The count is only trusted as far
// as the bytes reach: every entry consumes at least one byte, so the loop ends with the span.
value_result read_map(cursor& c, int depth, QVariant& out) {
    // Bounds the recursion: containers are accepted at depths 0 to max_nesting - 1, so deeply
    // nested input cannot exhaust the stack.
    if (depth >= max_nesting) return value_result::corrupt;
    quint32 count = 0;
    if (!c.u32(count)) return value_result::corrupt;
    QVariantMap map;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant value;
        if (!read_string(c, key)) return value_result::corrupt;
        const value_result r = read_variant(c, depth + 1, value);
        if (r == value_result::corrupt) return r;
        // An entry whose value was stepped over leaves no key behind. When a key repeats, the last
        // decoded value replaces the earlier ones.
        if (r == value_result::ok) map.insert(key, value);
    }
    out = map;
    return value_result::ok;
}

// The list carries no byte length, so its end is found only by reading through the entries, even
// though they are thrown away. One corrupt entry makes the whole list corrupt.
value_result skip_list(cursor& c, int depth) {
    if (depth >= max_nesting) return value_result::corrupt;
    quint32 count = 0;
    if (!c.u32(count)) return value_result::corrupt;
    for (quint32 i = 0; i < count; ++i) {
        QVariant ignored;
        if (read_variant(c, depth + 1, ignored) == value_result::corrupt) return value_result::corrupt;
    }
    return value_result::absent;
}

value_result skip_string_list(cursor& c) {
    quint32 count = 0;
    if (!c.u32(count)) return value_result::corrupt;
    for (quint32 i = 0; i < count; ++i) {
        QString ignored;
        if (!read_string(c, ignored)) return value_result::corrupt;
    }
    return value_result::absent;
}

// QVariant: quint32 type id, a one-byte null flag, then the value in its type's own encoding.
value_result read_variant(cursor& c, int depth, QVariant& out) {
    quint32 type = 0;
    quint8 null_flag = 0;
    // The null flag is consumed to reach the value but has no influence on the result.
    if (!c.u32(type) || !c.u8(null_flag)) return value_result::corrupt;
    // Steps over a value of known width; running out of bytes is corrupt, not incomplete, since
    // the enclosing payload is already whole here.
    const auto fixed = [&c](qint64 n) { return c.skip(n) ? value_result::absent : value_result::corrupt; };
    switch (type) {
        case QMetaType::UnknownType:
            out = QVariant();
            return value_result::ok;
        case QMetaType::Bool: {
            quint8 v = 0;
            if (!c.u8(v)) return value_result::corrupt;
            out = QVariant(v != 0);
            return value_result::ok;
        }
        case QMetaType::Int: {
            quint32 v = 0;
            if (!c.u32(v)) return value_result::corrupt;
            // The cast brings back the sign: 0xFFFFFFFF becomes -1.
            out = QVariant(qint32(v));
            return value_result::ok;
        }
        case QMetaType::QString: {
            QString v;
            if (!read_string(c, v)) return value_result::corrupt;
            out = QVariant(v);
            return value_result::ok;
        }
        case QMetaType::QColor:
            return read_color(c, out);
        case QMetaType::QVariantMap:
            return read_map(c, depth, out);
        // Plain types no command uses: stepped over and left out.
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return fixed(1);
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::QChar:
            return fixed(2);
        case QMetaType::UInt:
            return fixed(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        // QDataStream writes long types as 64 bits whatever their width on the platform, so 8
        // bytes hold for them too.
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Double:
            return fixed(8);
        case QMetaType::QByteArray:
            return skip_bytes(c) ? value_result::absent : value_result::corrupt;
        case QMetaType::QStringList:
            return skip_string_list(c);
        case QMetaType::QVariantList:
            return skip_list(c, depth);
        default:
            // Images, user types and everything else would need their own decoders on outside input.
            return value_result::corrupt;
    }
}

// Records the reason if the caller passed a place for it; a null why is allowed.
bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

// The last record of a frame, once its length is read: the frame's size checked against the cap before
// anything waits for it, then whether all of it is there. A null array counts as empty.
read_status payload_status(const cursor& c, quint32& payload_bytes, qint64& total, QString* why) {
    if (payload_bytes == null_length) payload_bytes = 0;
    // Used bytes plus payload, in 64 bits so that a length near 4 GiB cannot wrap. In read_frame
    // the fields before the payload take 4 + 2 + 4 + 4 = 14 bytes, so a payload of 100 gives 114.
    total = c.used() + qint64(payload_bytes);
    if (total > max_frame_bytes) {
        fail(why, QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(total).arg(max_frame_bytes));
        return read_status::corrupt;
    }
    return c.left() < qint64(payload_bytes) ? read_status::incomplete : read_status::complete;
}

}  // namespace

// Decodes one marked frame from the start of data. out and consumed are written only when the
// result is complete; otherwise the caller's values stand and the same bytes can be offered again
// with more behind them.
read_status read_frame(const char* data, qint64 size, frame& out, qint64& consumed, QString* why) {
    cursor c(data, size);
    quint32 marker_bytes = 0;
    if (!c.u32(marker_bytes)) return read_status::incomplete;
    // The marker is a QString of a single character, so its byte count must be 2. It is checked as
    // soon as it arrives, without waiting for the rest.
    if (marker_bytes != 2) {
        fail(why, QStringLiteral("marker of %1 bytes").arg(marker_bytes));
        return read_status::corrupt;
    }
    quint16 marker = 0;
    if (!c.u16(marker)) return read_status::incomplete;
    if (marker != '>' && marker != '<') {
        fail(why, QStringLiteral("unknown marker 0x%1").arg(marker, 4, 16, QLatin1Char('0')));
        return read_status::corrupt;
    }
    quint32 id = 0;
    quint32 payload_bytes = 0;
    if (!c.u32(id) || !c.u32(payload_bytes)) return read_status::incomplete;
    qint64 total = 0;
    const read_status sized = payload_status(c, payload_bytes, total, why);
    if (sized != read_status::complete) return sized;

    // A cursor of its own confines decoding to the payload: a length inside it cannot reach into
    // the next frame. Bytes left after the value are ignored, because consumed covers the whole
    // payload.
    cursor payload(reinterpret_cast<const char*>(c.here()), payload_bytes);
    frame f;
    f.is_command = marker == '>';
    f.id = qint32(id);
    QVariant value;
    if (f.is_command) {
        if (!read_string(payload, f.command)) {
            fail(why, QStringLiteral("command %1: broken command name").arg(f.id));
            return read_status::corrupt;
        }
        if (read_variant(payload, 0, value) == value_result::corrupt) {
            fail(why, QStringLiteral("command %1: arguments of a refused type or broken").arg(f.id));
            return read_status::corrupt;
        }
        // A command whose arguments are not a map is still accepted, but its arguments stay as the
        // new frame has them.
        if (value.userType() == QMetaType::QVariantMap) f.arguments = value.toMap();
    } else {
        if (read_variant(payload, 0, value) == value_result::corrupt) {
            fail(why, QStringLiteral("reply %1: value of a refused type or broken").arg(f.id));
            return read_status::corrupt;
        }
        // A reply of a type that is only stepped over arrives as an invalid QVariant.
        f.value = value;
    }
    out = f;
    consumed = total;
    return read_status::complete;
}

// Decodes one unmarked call: the name, then the payload with its own length. out and consumed are
// written only on complete, as in read_frame.
read_status read_call(const char* data, qint64 size, call_frame& out, qint64& consumed, QString* why) {
    cursor c(data, size);
    quint32 name_bytes = 0;
    // Looked at ahead: the name is read whole below, length included.
    if (!cursor(c).u32(name_bytes)) return read_status::incomplete;
    if (name_bytes != null_length) {
        if ((name_bytes & 1u) != 0) {
            fail(why, QStringLiteral("command name of an odd byte count %1").arg(name_bytes));
            return read_status::corrupt;
        }
        // The 8 is the two length fields around the name. Refusing here keeps the caller from
        // buffering towards a name that could never fit.
        if (qint64(name_bytes) + 8 > max_frame_bytes) {
            fail(why, QStringLiteral("command name of %1 bytes exceeds the limit").arg(name_bytes));
            return read_status::corrupt;
        }
    }
    const qint64 name_size = name_bytes == null_length ? 0 : qint64(name_bytes);
    // Both length fields and the name must be there before anything is consumed: the name "ab"
    // needs 4 + 4 + 4 = 12 bytes. With this and the checks above, the next two reads cannot fail,
    // so their results are not tested.
    if (c.left() < 4 + name_size + 4) return read_status::incomplete;
    QString command;
    read_string(c, command);
    quint32 payload_bytes = 0;
    c.u32(payload_bytes);
    qint64 total = 0;
    const read_status sized = payload_status(c, payload_bytes, total, why);
    if (sized != read_status::complete) return sized;

    call_frame f;
    f.command = command;
    QVariant value;
    // A payload that cannot be decoded does not make the frame corrupt: its length is known, so it
    // is consumed with arguments_valid not set and the stream stays aligned. A valid value that is
    // no map passes with an empty one.
    if (decode_value(QByteArray::fromRawData(reinterpret_cast<const char*>(c.here()), int(payload_bytes)), value) &&
        value.isValid()) {
        f.arguments_valid = true;
        f.arguments = value.toMap();
    }
    out = f;
    consumed = total;
    return read_status::complete;
}

// Decodes one serialised QVariant. True with an invalid out means the type was stepped over or the
// value itself was invalid; on false out is untouched. Bytes behind the value are not looked at.
bool decode_value(const QByteArray& bytes, QVariant& out) {
    cursor c(bytes.constData(), bytes.size());
    QVariant value;
    const value_result r = read_variant(c, 0, value);
    if (r == value_result::corrupt) return false;
    out = r == value_result::ok ? value : QVariant();
    return true;
}

namespace {

// Writing the payload as a QByteArray puts its length in front, which is what lets a receiver find
// the frame's end before decoding. The marker must stay a one-character QString, as read_frame
// insists on 2 bytes.
QByteArray frame_bytes(const QString& marker, qint32 id, const QByteArray& payload) {
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << marker << id << payload;
    return bytes;
}

}  // namespace

// The name travels inside the payload, ahead of the arguments, and read_frame reads them back in
// that order.
QByteArray encode_command(qint32 id, const QString& name, const QVariantMap& arguments) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << name << QVariant(arguments);
    return frame_bytes(QStringLiteral(">"), id, payload);
}

// The value's type has to be one read_variant knows: others make read_frame report the whole frame
// as corrupt.
QByteArray encode_reply(qint32 id, const QVariant& value) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << value;
    return frame_bytes(QStringLiteral("<"), id, payload);
}

// Here the name stands outside the payload, with neither marker nor id: the layout read_call
// expects and ipc::write_frame produces.
QByteArray encode_call(const QString& name, const QVariantMap& arguments) {
    QByteArray payload;
    QDataStream ps(&payload, QIODevice::WriteOnly);
    ps << QVariant(arguments);
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << name << payload;
    return bytes;
}

}  // namespace ipc_frame
}  // namespace kv
