#include "files/brush_packet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <kv/core/hex.h>
#include <kv/core/json.h>

namespace brush_packet {

namespace {

// Paths travel as their UTF-16 code units, low byte first.
std::string path_bytes(const QString& path) {
    std::string bytes(std::size_t(path.size()) * 2, '\0');
    for (int i = 0; i < path.size(); ++i) {
        const ushort u = path.at(i).unicode();
        bytes[2 * std::size_t(i)] = char(u & 0xFF);
        bytes[2 * std::size_t(i) + 1] = char(u >> 8);
    }
    return bytes;
}

QString path_of(const std::string& bytes) {
    QString path(int(bytes.size() / 2), QChar());
    for (int i = 0; i < path.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * std::size_t(i)]);
        const auto hi = static_cast<unsigned char>(bytes[2 * std::size_t(i) + 1]);
        path[i] = QChar(ushort(lo | (hi << 8)));
    }
    return path;
}

bool number_of(const kv::json::value& v, double& out) {
    if (v.kind == kv::json::value_kind::real) {
        out = v.real_value;
        return true;
    }
    if (v.kind == kv::json::value_kind::integer) {
        out = v.int_value;
        return true;
    }
    return false;
}

std::vector<polygon> polygons_of(std::string json, int& skipped) {
    std::vector<polygon> list;
    const kv::json::value root = kv::json::value::from_json(json);
    if (root.kind != kv::json::value_kind::array) return list;
    for (const kv::json::value& item : root.elements) {
        if (item.kind != kv::json::value_kind::object) continue;
        polygon poly;
        bool sane = true;
        for (const auto& [key, v] : item.members) {
            if (key == "white" && v.kind == kv::json::value_kind::boolean) poly.white = v.bool_value;
            if (key != "points" || v.kind != kv::json::value_kind::array) continue;
            for (const kv::json::value& point : v.elements) {
                // Only an array of at least two numbers is a point; any other element of the list ([0.5], "x")
                // is passed over and the polygon keeps its other points.
                if (point.kind != kv::json::value_kind::array || point.elements.size() < 2) continue;
                const kv::json::value& vx = point.elements[0];
                const kv::json::value& vy = point.elements[1];
                // A coordinate the reader could not take as a number (NaN, Infinity, 1e999 in a file written
                // elsewhere) reads as null: it is as unusable as one out of range, and the polygon is skipped.
                if (vx.kind == kv::json::value_kind::null || vy.kind == kv::json::value_kind::null) {
                    sane = false;
                    continue;
                }
                double x = 0, y = 0;
                if (!number_of(vx, x) || !number_of(vy, y)) continue;
                const float fx = float(x), fy = float(y);
                if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > max_polygon_coordinate ||
                    std::fabs(fy) > max_polygon_coordinate) {
                    sane = false;
                    continue;
                }
                poly.points.emplace_back(fx, fy);
            }
        }
        if (!sane) {
            ++skipped;
            continue;
        }
        if (!poly.points.empty()) list.push_back(std::move(poly));
    }
    return list;
}

// A real value from the packet, unless it is not finite: such a value would poison every later computation, so
// the current one stays.
void take_finite(float& to, float value, read_result& result) {
    if (std::isfinite(value)) {
        to = value;
    } else if (!result.problems.contains(QStringLiteral("value that is not finite ignored"))) {
        result.problems << QStringLiteral("value that is not finite ignored");
    }
}

// The packet's text inside a Description: from the first "0142" to the last end record an even number of digits
// further on. Empty (and a cause) when there is none.
std::string packet_text(const std::string& description, QString& cause) {
    std::string text = description;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    const std::size_t begin = text.find("0142");
    if (begin == std::string::npos) {
        cause = QStringLiteral("no packet start");
        return std::string();
    }
    static const std::string end_mark = "656E64";
    std::size_t end = text.rfind(end_mark);
    while (end != std::string::npos && (end < begin + 4 || (end - begin) % 2 != 0))
        end = end == 0 ? std::string::npos : text.rfind(end_mark, end - 1);
    if (end == std::string::npos || end < begin + 4) {
        cause = QStringLiteral("no packet end");
        return std::string();
    }
    return text.substr(begin, end + end_mark.size() - begin);
}

}  // namespace

kv::packet make_packet(const brush_settings& s) {
    kv::packet p;
    p.int8s.push_back(66);
    p.uint8s = {std::uint8_t(s.shrink_mask), std::uint8_t(s.auto_optimize), s.background_type,
                s.chromakey_color,           std::uint8_t(s.mask_blur_alt), std::uint8_t(s.artificial_shadow),
                std::uint8_t(s.lut_on)};
    const QRectF& r = s.shrink_rect;
    p.int32s = {s.mask_shift_x,
                s.mask_shift_y,
                int(std::trunc(r.x())),
                int(std::trunc(r.x() + r.width())),
                int(std::trunc(r.y())),
                int(std::trunc(r.y() + r.height())),
                s.offset_x,
                s.offset_y,
                s.background_blur,
                s.recover_colors,
                s.desaturate_key,
                s.lut_intensity,
                s.rotation_millidegrees};
    p.floats = {s.black_manual,          s.white_manual, s.midrange,     s.scale,       s.stain_remover,
                s.hole_remover,          s.mask_blur,    s.mask_enlarge, s.shadow_blur, s.shadow_strength,
                s.shadow_vertical_offset};
    p.strings = {path_bytes(s.background_path), path_bytes(s.lut_path), s.preview_png, polygons_to_json(s.polygons),
                 "end"};
    return p;
}

std::string brush_description(const brush_settings& settings) {
    return kv::to_hex(make_packet(settings).serialize(false));
}

std::string polygons_to_json(const std::vector<polygon>& polygons) {
    kv::json::value list(kv::json::value_kind::array);
    for (const polygon& poly : polygons) {
        kv::json::value points(kv::json::value_kind::array);
        for (const QPointF& pt : poly.points) {
            kv::json::value pair(kv::json::value_kind::array);
            pair.elements.emplace_back(pt.x());
            pair.elements.emplace_back(pt.y());
            points.elements.push_back(std::move(pair));
        }
        list.elements.push_back(kv::json::make_object("white", poly.white, "points", std::move(points)));
    }
    return list.to_json(true, 0, "%f");
}

shrink_fit fit_shrink_rect(const QRectF& current, const QRectF& last_valid, QSize last_photo, QSize photo,
                           bool custom) {
    shrink_fit fit;
    fit.rect = current;
    if (last_photo.width() > 0 && last_photo.height() > 0) {
        const float sx = float(photo.width()) / float(last_photo.width());
        const float sy = float(photo.height()) / float(last_photo.height());
        const double left = last_valid.x() * sx, top = last_valid.y() * sy;
        const double right = (last_valid.x() + last_valid.width()) * sx;
        const double bottom = (last_valid.y() + last_valid.height()) * sy;
        fit.rect = QRectF(left, top, right - left, bottom - top);
    } else if (!custom) {
        fit.rect = QRectF(0, 0, photo.width(), photo.height());
        fit.whole_photo = true;
    }
    if (fit.rect.x() + fit.rect.width() > photo.width() - 1) fit.rect.setWidth((photo.width() - 1) - fit.rect.x());
    if (fit.rect.y() + fit.rect.height() > photo.height() - 1) fit.rect.setHeight((photo.height() - 1) - fit.rect.y());
    return fit;
}

namespace {

// Whether every chunk of a PNG held whole in memory lies within its bytes, up to its end chunk: a chunk whose length
// runs past them would have the reader allocate what the length claims (up to 2 GB) for data that is not there.
bool chunks_within(const std::string& png) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 8 || png.compare(0, 8, signature, 8) != 0) return true;  // no PNG: the reader says so
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    std::size_t at = 8;
    while (png.size() - at >= 12) {
        const std::uint64_t length = std::uint64_t(bytes[at]) << 24 | std::uint64_t(bytes[at + 1]) << 16 |
                                     std::uint64_t(bytes[at + 2]) << 8 | std::uint64_t(bytes[at + 3]);
        if (length > png.size() - at - 12) return false;
        if (png.compare(at + 4, 4, "IEND") == 0) return true;
        at += 12 + std::size_t(length);
    }
    return true;
}

}  // namespace

QImage decode_preview(const std::string& png, QString* cause) {
    auto refuse = [&](const char* why) {
        if (cause) *cause = QString::fromLatin1(why);
        return QImage();
    };
    if (png.empty()) return refuse("no preview");
    if (!chunks_within(png)) return refuse("preview cannot be decoded (a chunk runs past its end)");
    QByteArray bytes = QByteArray::fromRawData(png.data(), int(std::min<std::size_t>(png.size(), 1u << 30)));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return refuse("preview is not a PNG image");
    if (size.width() > max_preview_width || size.height() > max_preview_height)
        return refuse("preview larger than 75 x 50");
    QImage image = reader.read();
    if (image.isNull()) return refuse("preview cannot be decoded");
    return image;
}

read_result read_brush_description(const std::string& description, brush_settings& s, bool with_auto_optimize) {
    read_result result;
    QString cause;
    const std::string text = packet_text(description, cause);
    if (text.empty()) {
        if (!description.empty()) result.problems << cause;
        return result;
    }
    bool hex_ok = false;
    const std::string bytes = kv::from_hex(text, &hex_ok);
    if (!hex_ok) {
        result.problems << QStringLiteral("packet is not hexadecimal text");
        return result;
    }
    const kv::packet p(bytes);
    result.found = true;
    // A sound packet's last record is its end string; anything else means a record promised more bytes than
    // the text holds and the rest of the packet was lost.
    if (p.strings.empty() || p.strings.back() != "end")
        result.problems << QStringLiteral("packet damaged (a record runs past its end)");

    // What a packet without recorded shadow settings leaves as the caller had it (see below).
    const float kept_shadow_blur = s.shadow_blur, kept_shadow_strength = s.shadow_strength,
                kept_shadow_offset = s.shadow_vertical_offset;
    const bool kept_shadow = s.artificial_shadow;
    const int kept_background_blur = s.background_blur;
    const auto& i32 = p.int32s;
    const auto& f = p.floats;
    const auto& u8 = p.uint8s;
    const auto& str = p.strings;
    if (i32.size() >= 2) {
        s.mask_shift_x = i32[0];
        s.mask_shift_y = i32[1];
        result.groups |= g_mask_shift;
    }
    if (f.size() >= 2) {
        take_finite(s.black_manual, f[0], result);
        take_finite(s.white_manual, f[1], result);
        take_finite(s.midrange, f.size() >= 3 ? f[2] : 0.5f, result);
        result.groups |= g_optimizer;
    }
    if (f.size() >= 4) {
        take_finite(s.scale, f[3], result);
        result.groups |= g_scale;
    }
    if (f.size() >= 5) {
        float* faders[] = {&s.stain_remover,   &s.hole_remover,          &s.mask_blur, &s.mask_enlarge, &s.shadow_blur,
                           &s.shadow_strength, &s.shadow_vertical_offset};
        result.fader_count = int(std::min<std::size_t>(f.size() - 4, 7));
        for (int k = 0; k < result.fader_count; ++k) take_finite(*faders[k], f[std::size_t(4 + k)], result);
        result.groups |= g_faders;
    }
    if (!u8.empty()) {
        result.switch_count = int(std::min<std::size_t>(u8.size(), 7));
        const int n = result.switch_count;
        s.shrink_mask = u8[0] != 0;
        if (n >= 2 && with_auto_optimize) s.auto_optimize = u8[1] != 0;
        if (n >= 3) s.background_type = u8[2];
        if (n >= 4) s.chromakey_color = u8[3];
        if (n >= 5) s.mask_blur_alt = u8[4] != 0;
        if (n >= 6) s.artificial_shadow = u8[5] != 0;
        if (n >= 7) s.lut_on = u8[6] != 0;
        result.groups |= g_switches;
    }
    if (i32.size() >= 6) {
        const double left = i32[2], right = i32[3], top = i32[4], bottom = i32[5];
        s.shrink_rect = QRectF(left, top, right - left, bottom - top);
        result.groups |= g_shrink_rect;
    }
    if (str.size() >= 3) {
        s.background_path = path_of(str[0]);
        s.lut_path = path_of(str[1]);
        result.groups |= g_paths;
    }
    if (str.size() >= 4) {
        QString why;
        s.preview = decode_preview(str[2], &why);
        if (s.preview.isNull()) {
            s.preview_png.clear();
            if (!str[2].empty()) result.problems << why;
        } else {
            s.preview_png = str[2];
        }
        result.groups |= g_preview;
    }
    if (str.size() >= 5) {
        // The reader drops what lies deeper than its limit without a word; the file's polygons would vanish unseen.
        if (kv::json::nesting_depth(str[3]) > kv::json::max_depth)
            result.problems << QStringLiteral("polygon list nested deeper than %1 levels; what lies deeper is dropped")
                                   .arg(kv::json::max_depth);
        s.polygons = polygons_of(str[3], result.polygons_skipped);
        if (result.polygons_skipped > 0)
            result.problems
                << QStringLiteral("%1 polygon(s) with unusable points skipped").arg(result.polygons_skipped);
        result.groups |= g_polygons;
    }
    if (i32.size() >= 9) {
        s.offset_x = i32[6];
        s.offset_y = i32[7];
        s.background_blur = i32[8];
        result.groups |= g_placement;
        int* dials[] = {&s.recover_colors, &s.desaturate_key, &s.lut_intensity, &s.rotation_millidegrees};
        result.dial_count = int(std::min<std::size_t>(i32.size() - 9, 4));
        for (int k = 0; k < result.dial_count; ++k) *dials[k] = i32[std::size_t(9 + k)];
        if (result.dial_count > 0) result.groups |= g_dials;
    }
    // Files written before the shadow settings and the background blur were recorded hold 0 in all three shadow
    // faders, a value their ranges allow only together by hand: for them the caller's five values stay.
    if (result.fader_count == 7 && f[8] == 0.0f && f[9] == 0.0f && f[10] == 0.0f) {
        s.shadow_blur = kept_shadow_blur;
        s.shadow_strength = kept_shadow_strength;
        s.shadow_vertical_offset = kept_shadow_offset;
        s.artificial_shadow = kept_shadow;
        s.background_blur = kept_background_blur;
        result.shadow_unrecorded = true;
    }
    return result;
}

}  // namespace brush_packet
