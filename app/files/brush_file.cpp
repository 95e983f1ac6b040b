#include "files/brush_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <kv/core/misc.h>
#include <kv/core/regular_file.h>
#include <kv/image/io/tagged_save.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/meta/exiftool.h>
#include <kv/png/fast_png.h>

#include "files/file_names.h"

namespace brush_file {

namespace {

const QString description_tag = QStringLiteral("Description");

// A warning naming the file in the one printable form of paths: a name's line feed cannot split the log.
QString line(const QString& path, const QString& cause) {
    return QStringLiteral("brush file \"%1\": %2").arg(QString::fromStdString(kv::printable_path(path)), cause);
}

// The file's markings (its bytes), or a cause why they cannot be used. A file read to be scaled to the photo
// (resize_to) is refused when it has more pixels than the photo: its full-size planes would cost far more than the
// photo's own.
bool read_planes(const QByteArray& data, QSize photo_size, QSize resize_to, plane& brush, plane& extra,
                 QString& cause) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        cause = QStringLiteral("not a PNG image (%1)").arg(reader.errorString());
        return false;
    }
    if (quint64(size.width()) > kv::fast_png::max_dimension || quint64(size.height()) > kv::fast_png::max_dimension ||
        quint64(size.width()) * quint64(size.height()) > kv::fast_png::max_pixels) {
        cause = QStringLiteral("image of %1 x %2 pixels is too large").arg(size.width()).arg(size.height());
        return false;
    }
    if (!resize_to.isEmpty() &&
        quint64(size.width()) * quint64(size.height()) > quint64(resize_to.width()) * quint64(resize_to.height())) {
        cause = QStringLiteral("image of %1 x %2 pixels is larger than the photo (%3 x %4)")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(resize_to.width())
                    .arg(resize_to.height());
        return false;
    }
    if (!photo_size.isEmpty() && size != photo_size) {
        cause = QStringLiteral("image is %1 x %2 pixels, the photo %3 x %4")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(photo_size.width())
                    .arg(photo_size.height());
        return false;
    }
    // Brush files are written by the fast PNG kit, whose own reader is several times quicker than Qt's: its rows go
    // straight into the planes, into their own memory when they already have the size (photo after photo of one
    // camera). Files of other writers go through Qt.
    {
        const auto sized = [&size](plane& p) {
            if (p.width() != size.width() || p.height() != size.height() || !p.bits())
                p = plane(size.width(), size.height());
        };
        bool fits = false;
        std::uint32_t w = 0, h = 0, channels = 0;
        const int decoded = kv::fast_png::decode_rows(
            data.constData(), std::size_t(data.size()), w, h, channels, [&](std::uint32_t y, const std::uint8_t* row) {
                if (y == 0) {
                    fits = int(w) == size.width() && int(h) == size.height();
                    if (!fits) return;
                    sized(brush);
                    sized(extra);
                }
                if (!fits) return;
                auto* b = reinterpret_cast<unsigned char*>(brush.scanline(int(y)));
                auto* e = reinterpret_cast<unsigned char*>(extra.scanline(int(y)));
                if (channels == 1) {
                    std::memcpy(b, row, w);
                    std::memset(e, 0, w);
                    return;
                }
                for (std::uint32_t x = 0; x < w; ++x, row += channels) {
                    b[x] = row[0];
                    e[x] = row[1];
                }
            });
        if (decoded == kv::fast_png::ok && fits) return true;
        if (decoded != kv::fast_png::not_ours && decoded != kv::fast_png::unsupported) {
            cause = QStringLiteral("image cannot be decoded (damaged PNG data)");
            return false;
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != size) {
        cause = QStringLiteral("image cannot be decoded (%1)").arg(reader.errorString());
        return false;
    }
    if (image.depth() < 8 || image.depth() > 15) image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        cause = QStringLiteral("out of memory while converting the image");
        return false;
    }
    const kv::image_unified<kv::image_crossbreed> packed(image);
    packed.unpack_rg(brush, extra);
    return brush.width() == size.width() && brush.height() == size.height();
}

// The markings as a PNG from the fast kit: grey for one plane, RGB(A) with the planes in red and green for two.
bool encode_markings(const plane& brush, const plane* extra, std::vector<std::uint8_t>& png) {
    const auto w = std::uint32_t(brush.width()), h = std::uint32_t(brush.height());
    if (extra && extra->width() == brush.width() && extra->height() == brush.height() && has_two_values(*extra)) {
        kv::image_unified<kv::image_simple<4, unsigned char>> both;
        both.pack(brush, *extra);
        return kv::fast_png::encode_to_memory(both.bits(), w, h, 4, png, kv::fast_png::bgra);
    }
    return kv::fast_png::encode_to_memory(brush.bits(), w, h, 1, png);
}

}  // namespace

QString thumbnail_key(const QString& photo_path) {
    return file_names::folder_of(photo_path) + file_names::base_name(photo_path);
}

plane neutral_plane(QSize size) {
    if (size.isEmpty()) return plane();
    plane p(size.width(), size.height());
    p.fill(127);
    return p;
}

void make_neutral(plane& p, QSize size) {
    if (size.isEmpty() || p.width() != size.width() || p.height() != size.height()) {
        p = neutral_plane(size);
        return;
    }
    kv::image_threaded_process<kv::image_simple<1, unsigned char>, 0>(p, p.rect(), [](plane& im, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y) std::memset(im.scanline(y), 127, std::size_t(im.width()));
    });
}

bool has_two_values(const plane& p) {
    const std::size_t n = std::size_t(std::max(p.width(), 0)) * std::size_t(std::max(p.height(), 0));
    if (n == 0 || !p.bits()) return false;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p.bits());
    const unsigned char first = b[0];
    return std::any_of(b + 1, b + n, [first](unsigned char v) { return v != first; });
}

source_choice choose_source(const QString& own_path, bool keep_requested, bool have_markings,
                            const QString& remote_path, const QString& fallback_path) {
    source_choice choice;
    // A path that exists as something else than a file is named in the log, never read.
    const auto usable = [&choice](const QString& p) {
        const QFileInfo info(p);
        if (p.isEmpty() || info.isFile()) return !p.isEmpty();
        std::string cause;
        // Named once, also when it is asked for in two roles (a remote brush passed as the brush path).
        if (info.exists() && !kv::is_regular_file(p, &cause)) {
            const QString message = line(p, QString::fromStdString(cause) + QStringLiteral("; not read"));
            if (!choice.messages.contains(message)) choice.messages << message;
        }
        return false;
    };
    if (usable(own_path)) {
        choice.source = source::file;
        choice.path = own_path;
    } else if (keep_requested && have_markings) {
        choice.source = source::keep;
    } else if (usable(remote_path)) {
        choice.source = source::remote;
        choice.path = remote_path;
    } else if (usable(fallback_path)) {
        choice.source = source::fallback;
        choice.path = fallback_path;
    }
    return choice;
}

plane fit_to(const plane& p, QSize size) {
    if (p.size() == size || size.isEmpty() || p.width() <= 0 || p.height() <= 0) return p;
    return p.scaled_bilinear(size.width(), size.height());
}

load_result load(const QString& path, QSize photo_size, plane& brush, plane& extra,
                 brush_packet::brush_settings& settings, bool with_auto_optimize, bool resize_to_photo) {
    load_result result;
    // One descriptor for the test and the read: what is read is the regular file that was checked.
    kv::regular_file file;
    QByteArray data;
    const bool opened = file.open(path);
    if (!opened && !QFileInfo::exists(path)) return result;
    result.exists = true;
    if (!opened || !file.read_all(data)) {
        // A named pipe, a device or a folder is never read, nor handed to the metadata tool.
        result.messages << line(path, QString::fromStdString(file.cause()) + QStringLiteral("; not read"));
        const QSize size = photo_size.isEmpty() ? QSize() : photo_size;
        brush = neutral_plane(size);
        extra = neutral_plane(size);
        return result;
    }

    // The metadata tool reads the settings while the planes are decoded.
    const bool tool_allowed = !file_names::has_line_break(path);
    const kv::exif_response_ptr request = tool_allowed ? kv::exiftool::request_tags(path, false) : nullptr;
    QString cause;
    if (read_planes(data, resize_to_photo ? QSize() : photo_size, resize_to_photo ? photo_size : QSize(), brush, extra,
                    cause)) {
        result.image_read = true;
        if (resize_to_photo && !photo_size.isEmpty() && brush.size() != photo_size) {
            brush = fit_to(brush, photo_size);
            extra = fit_to(extra, photo_size);
        }
    } else {
        result.messages << line(path, cause + QStringLiteral("; neutral markings used"));
        const QSize size = photo_size.isEmpty() ? QSize() : photo_size;
        brush = neutral_plane(size);
        extra = neutral_plane(size);
    }

    if (!tool_allowed) {
        result.messages << line(path, QStringLiteral("name holds a line break; its settings are not read"));
        return result;
    }
    // A read that got no answer must not look like a file without settings: the next save would replace them.
    const exif_tag_map tags = kv::exiftool::tags_of(request);
    if (!request || !request->succeeded()) {
        result.messages << line(path, QStringLiteral("settings cannot be read: the metadata tool did not answer"));
        return result;
    }
    result.tags_read = true;
    const auto it = tags.find(description_tag);
    if (it != tags.end()) result.description = it->second.toStdString();
    result.packet = brush_packet::read_brush_description(result.description, settings, with_auto_optimize);
    for (const QString& problem : result.packet.problems)
        result.messages << line(path, QStringLiteral("settings: ") + problem);
    return result;
}

save_plan plan_save(const save_request& r, bool file_exists) {
    save_plan plan;
    if (r.suppress) return plan;
    const bool have_markings = r.brush && r.brush->width() > 0 && r.brush->height() > 0 && r.brush->bits();
    const bool same_file = r.path == r.loaded_path;
    const bool untouched_damage = r.loaded_damaged && same_file && !r.brush_changed && !r.settings_changed;
    plan.write_image =
        have_markings && (r.brush_changed || !file_exists || (r.loaded_damaged && same_file && r.settings_changed));
    plan.write_description =
        !plan.write_image && file_exists && !untouched_damage && !(same_file && r.description == r.loaded_description);
    return plan;
}

save_result save(const save_request& r) {
    save_result result;
    const QFileInfo info(r.path);
    if (info.exists() && !info.isFile()) {
        // What stands under the name (a named pipe, a device, a folder) is neither written into nor replaced.
        std::string cause;
        if (!kv::is_regular_file(r.path, &cause) && !r.suppress)
            result.messages << line(r.path, QString::fromStdString(cause) + QStringLiteral("; nothing written"));
        return result;
    }
    const save_plan plan = plan_save(r, info.exists());
    const bool tool_allowed = !file_names::has_line_break(r.path);
    if (!tool_allowed && (plan.write_image || plan.write_description))
        result.messages << line(r.path, QStringLiteral("name holds a line break; its settings are not written"));

    if (plan.write_image) {
        std::vector<std::uint8_t> png;
        if (!encode_markings(*r.brush, r.extra, png)) {
            result.messages << line(r.path, QStringLiteral("markings cannot be encoded"));
            return result;
        }
        kv::encoded_file file;
        file.pieces = {{png.data(), png.size()}};
        if (!tool_allowed) {
            result.image_written = kv::write_untagged_file(r.path, file);
        } else {
            const exif_tag_map tags = {
                {QStringLiteral("Orientation#"), QStringLiteral("1")},
                {QStringLiteral("ExifImageWidth"), QString::number(r.brush->width())},
                {QStringLiteral("ExifImageHeight"), QString::number(r.brush->height())},
                {description_tag, QString::fromStdString(r.description)},
            };
            const kv::save_status status = kv::write_tagged_file(r.path, file, tags);
            result.image_written = status != kv::save_status::not_written;
            result.description_written = status == kv::save_status::written;
            if (status == kv::save_status::tags_failed)
                result.messages << line(r.path, QStringLiteral("markings written, settings could not be"));
        }
        if (!result.image_written) result.messages << line(r.path, QStringLiteral("markings cannot be written"));
        return result;
    }
    if (plan.write_description && tool_allowed) {
        const auto written =
            kv::exiftool::write_tags_checked(r.path, {{description_tag, QString::fromStdString(r.description)}});
        result.description_written = written.written;
        if (!written.written) result.messages << line(r.path, QStringLiteral("settings not written: ") + written.cause);
    }
    return result;
}

}  // namespace brush_file
