// The toolkit's own LUT file: one JSON object, the nodes as a list or an edge-256 table as a
// Base64 PNG of its packed form.

#include <cstring>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QUuid>

#include <kv/core/exception.h>
#include <kv/core/json.h>
#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/core/regular_file.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/lut/lut3d.h>

namespace kv {

namespace {

const char* const error_kvlut = "ERROR while loading KVLUT LUT: ";

// The packed table seen as an image: 4096 × 4096 ARGB32 pixels, rows of 16384 bytes.
constexpr int full_image_side = 4096;

[[noreturn]] void refuse(const char* reason) { throw kv::exception(std::string(error_kvlut) + reason); }

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

float real_or_zero(const json::value& v) {
    // Only reals count; a whole number written without a point reads as 0, as files rely on.
    return v.kind == json::value_kind::real ? float(v.real_value) : 0.0f;
}

// Decodes the PNG of a packed table; false when it is not a 4096 × 4096 ARGB32 image. The size
// is checked before decoding so that a hostile header cannot make the reader allocate.
bool decode_full_table(const std::string& base64, kv::array<std::uint32_t>& table) {
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromRawData(base64.data(), int(base64.size())));
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.size() != QSize(full_image_side, full_image_side)) return false;
    const QImage image = reader.read();
    if (image.width() != full_image_side || image.height() != full_image_side ||
        image.format() != QImage::Format_ARGB32)
        return false;
    kv::array<std::uint32_t> fresh(lut3d::full_size);
    for (int y = 0; y < full_image_side; ++y) {
        std::memcpy(fresh.data + std::size_t(y) * full_image_side, image.constScanLine(y), full_image_side * 4);
    }
    table = std::move(fresh);
    return true;
}

}  // namespace

bool lut3d::save_kvlut(const QString& path, const QString& name, const QString& program_name,
                       const QString& author_name) const {
    // A failed save must leave an existing file as it was: write beside it and rename.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;

    profiling_timer timer("save_as_kvlut");
    json::value root = json::make_object("name", utf8(name), "uuid", utf8(QUuid::createUuid().toString()), "title",
                                         title, "program_name", utf8(program_name), "author_name", utf8(author_name),
                                         "edge_length", edge_length);
    if (edge_length == 256 && has_full_table()) {
        const QImage image(reinterpret_cast<const uchar*>(values_full.data), full_image_side, full_image_side,
                           full_image_side * 4, QImage::Format_ARGB32);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            file.cancelWriting();
            return false;
        }
        timer.step("values_full create PNG");
        root.members.emplace_back("values_full", json::value(png.toBase64().toStdString()));
    } else {
        json::value list(json::value_kind::array);
        list.elements.reserve(values.size());
        for (const node& v : values) {
            json::value element(json::value_kind::array);
            element.elements = {json::value(double(v.red)), json::value(double(v.green)), json::value(double(v.blue)),
                                json::value(double(v.alpha))};
            list.elements.push_back(std::move(element));
        }
        root.members.emplace_back("values", std::move(list));
        timer.step("values");
    }
    const std::string text = root.to_json(true, 0, "%f");
    timer.step("print JSON");

    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void lut3d::load_kvlut(const QString& path) {
    QByteArray bytes;
    std::string cause;
    if (!read_regular_file(path, bytes, &cause))
        throw kv::exception(std::string(error_kvlut) + "Cannot open \"" + printable_path(path) + "\": " + cause + ".");
    std::string text = bytes.toStdString();
    bytes.clear();
    const json::value root = json::value::from_json(text);
    if (root.kind != json::value_kind::object) return;

    // First pass: title and edge length; a key the file lacks keeps the table's own.
    std::string new_title = title;
    std::int64_t n = edge_length;
    for (const json::value::member& m : root.members) {
        if (m.first == "title") {
            new_title = m.second.kind == json::value_kind::string ? m.second.string_value : std::string();
        } else if (m.first == "edge_length") {
            n = m.second.kind == json::value_kind::integer ? m.second.int_value : 1;
        }
    }
    if (n < 2) refuse("Edge length is less than 2.");
    if (n > 256) refuse("Edge length is greater than 256.");

    // Second pass: the nodes, or the packed table of an edge-256 table.
    std::vector<node> nodes;
    kv::array<std::uint32_t> full;
    for (const json::value::member& m : root.members) {
        if (n != 256 && m.first == "values" && m.second.kind == json::value_kind::array) {
            nodes.reserve(nodes.size() + m.second.elements.size());
            for (const json::value& e : m.second.elements) {
                if (e.kind != json::value_kind::array || e.elements.size() != 4) continue;
                nodes.push_back({real_or_zero(e.elements[2]), real_or_zero(e.elements[1]), real_or_zero(e.elements[0]),
                                 real_or_zero(e.elements[3])});
            }
        } else if (n == 256 && m.first == "values_full" && m.second.kind == json::value_kind::string) {
            if (!decode_full_table(m.second.string_value, full))
                refuse("The full table is not a 4096 x 4096 ARGB32 image.");
        }
    }

    if (n != 256) {
        if (nodes.size() < std::size_t(n * n * n)) refuse("Less values than dimension^3 are not supported.");
        values.swap(nodes);
        values_full = kv::array<std::uint32_t>();
    } else {
        // Without a packed table in the file, a packed table already in use stays.
        if (full.count != full_size && !has_full_table()) refuse("The file holds no full table.");
        if (full.count == full_size) values_full = std::move(full);
        std::vector<node>().swap(values);
    }
    edge_length = int(n);
    title = std::move(new_title);
}

}  // namespace kv
