#include "files/brush_file.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/core/regular_file.h>
#include <kv/image/io/freeimage_decode.h>
#include <kv/image/io/tagged_save.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/transform/transform_scale_rows.h>
#include <kv/meta/exiftool.h>
#include <kv/png/fast_png.h>

#include "files/file_names.h"
#include "pipeline/keying_pipeline.h"
#include <png.h>

namespace brush_file {

namespace {

const QString description_tag = QStringLiteral("Description");

// A warning naming the file in the one printable form of paths: a name's line feed cannot split the log.
QString line(const QString& path, const QString& cause) {
    return QStringLiteral("brush file \"%1\": %2").arg(QString::fromStdString(kv::printable_path(path)), cause);
}

// One plane scaled to a target size while its rows arrive, top first: the same values as `scaled_bilinear` of the
// whole plane (bilinear when either side grows, else exact area averages), from a few rows of the source.
class streamed_scale {
public:
    streamed_scale(int source_width, int source_height, plane& target)
        : sw_(source_width), sh_(source_height), target_(target) {
        const int tw = target.width(), th = target.height();
        enlarge_ = tw > sw_ || th > sh_;
        if (enlarge_) {
            columns_ = kv::make_enlarge_axis_fixed1024(sw_, tw);
            rows_ = kv::make_enlarge_axis_fixed1024(sh_, th);
            previous_.resize(std::size_t(sw_));
            current_.resize(std::size_t(sw_));
        } else {
            across_ = kv::make_area_schedule(sw_, tw);
            down_ = kv::make_area_schedule(sh_, th);
            middle_.resize(std::size_t(tw));
            sums_.resize(std::size_t(tw));
        }
    }

    /// Row y (source width bytes); rows come in order.
    void push(int y, const unsigned char* row) {
        if (enlarge_) {
            previous_.swap(current_);
            std::memcpy(current_.data(), row, std::size_t(sw_));
            // Target rows whose lower neighbour is this row; their upper one is this row or the one before.
            while (done_ < target_.height() && rows_.second[std::size_t(done_)] == y) {
                const unsigned char* upper = rows_.first[std::size_t(done_)] == y ? current_.data() : previous_.data();
                kv::enlarge_row(upper, current_.data(), rows_.weight[std::size_t(done_)], columns_, 1,
                                reinterpret_cast<unsigned char*>(target_.scanline(done_)));
                ++done_;
            }
            return;
        }
        kv::area_reduce_row(row, 1, across_, middle_.data());
        // The row's share in each target row it covers, summed in the order the whole-plane pass sums them.
        while (done_ < target_.height()) {
            const kv::area_schedule::step& st = down_.steps[std::size_t(done_)];
            if (!started_) {
                if (st.carry_index >= 0 && st.carry_index != y) return;
                if (st.carry_index == y) {
                    for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] = st.carry_weight * float(middle_[i]);
                } else {
                    std::fill(sums_.begin(), sums_.end(), 0.0f);
                }
                started_ = true;
                if (st.carry_index == y) {
                    if (last_row(st) == y) finish_row();
                    return;
                }
            }
            if (y >= st.full_begin && y < st.full_end) {
                for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] += float(middle_[i]);
            } else if (st.part_index == y) {
                for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] += st.part_weight * float(middle_[i]);
            } else {
                return;
            }
            if (last_row(st) != y) return;
            finish_row();
        }
    }

    bool complete() const { return done_ == target_.height(); }

private:
    static int last_row(const kv::area_schedule::step& st) {
        if (st.part_index >= 0) return st.part_index;
        return st.full_end > st.full_begin ? st.full_end - 1 : st.carry_index;
    }
    void finish_row() {
        auto* out = reinterpret_cast<unsigned char*>(target_.scanline(done_));
        for (std::size_t i = 0; i < sums_.size(); ++i)
            out[i] = static_cast<unsigned char>(int(std::roundf(down_.ratio * sums_[i])));
        ++done_;
        started_ = false;
    }

    int sw_, sh_;
    plane& target_;
    bool enlarge_ = false;
    kv::enlarge_axis columns_, rows_;
    std::vector<unsigned char> previous_, current_;
    kv::area_schedule across_, down_;
    std::vector<unsigned char> middle_;
    std::vector<float> sums_;
    bool started_ = false;
    int done_ = 0;
};

// A PNG read from memory by libpng, one row at a time.
struct png_stream {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::string cause;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<png_stream*>(png_get_io_ptr(png));
    if (s->size - s->at < n) png_error(png, "the data end early");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

void png_fail(png_structp png, png_const_charp message) {
    static_cast<png_stream*>(png_get_error_ptr(png))->cause = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

using png_row_sink = std::function<void(std::uint32_t y, const unsigned char* row, int channels)>;

// Hands the rows of a non-interlaced PNG of any writer to sink as grey (1 channel) or red, green, blue (3): palette
// and low depths expanded, 16 bits cut to 8, alpha left out. row holds at least width × 4 bytes. False with
// s.cause set when the file cannot be read to its last row. Nothing with a destructor lives in this frame, which
// libpng's errors leave by longjmp.
bool read_png_rows(png_stream& s, unsigned char* row, std::uint32_t width, std::uint32_t height,
                   const png_row_sink& sink) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        s.cause = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &s, png_read_memory);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_error(png, "unexpected header");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if ((channels != 1 && channels != 3) || png_get_rowbytes(png, info) > png_size_t(width) * 4)
        png_error(png, "unexpected layout");
    for (std::uint32_t y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        sink(y, row, channels);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// A second read of a PNG that another reader failed on, row after row into one small buffer (interlaced passes
// alike), to tell damage from memory: false when the file decodes to its last row (a failure of that other reader
// was its memory), true with s.cause set when libpng finds the file itself at fault. A failure to allocate even here
// is reported as such in s.cause. Nothing with a destructor lives in this frame, which libpng's errors leave by
// longjmp.
bool png_damage_confirmed(png_stream& s, std::vector<unsigned char>& row) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        s.cause = "out of memory";
        return true;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_set_read_fn(png, &s, png_read_memory);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_size_t bytes = png_get_rowbytes(png, info);
    if (row.size() < bytes) png_error(png, "row larger than its buffer");
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
}

// The cause of a PNG that Qt's reader could not read, once a fresh read has confirmed its damage; a file that reads
// whole the second time (or whose second read runs out of memory too) failed for want of memory, which is no damage
// of the file: std::bad_alloc.
QString confirmed_damage(const QByteArray& data, QSize size, const QString& first_cause) {
    png_stream s;
    s.data = reinterpret_cast<const unsigned char*>(data.constData());
    s.size = std::size_t(data.size());
    // Eight bytes a pixel at most: 16 bits a channel with alpha.
    std::vector<unsigned char> row(std::size_t(size.width()) * 8 + 1);
    if (!png_damage_confirmed(s, row) || kv::allocation_failure_message(s.cause)) throw std::bad_alloc();
    return QStringLiteral("image cannot be decoded (%1)")
        .arg(s.cause.empty() ? first_cause : QString::fromStdString(s.cause));
}

// Markings larger than the photo, scaled to `to` while the file's rows are decoded: besides the two planes of that
// size only a few rows are held, whatever the file's size. A grey file gives extra 0, as a file of the photo's size
// does.
bool read_planes_scaled(const QByteArray& data, QSize size, QSize to, plane& brush, plane& extra, QString& cause) {
    for (plane* p : {&brush, &extra})
        if (p->width() != to.width() || p->height() != to.height() || !p->bits()) *p = plane(to.width(), to.height());
    if (!brush.bits() || !extra.bits()) throw std::bad_alloc();
    streamed_scale scaled_brush(size.width(), size.height(), brush), scaled_extra(size.width(), size.height(), extra);
    const std::size_t w = std::size_t(size.width());
    std::vector<unsigned char> row(w * 4), brush_row(w), extra_row(w, 0);
    png_stream s;
    s.data = reinterpret_cast<const unsigned char*>(data.constData());
    s.size = std::size_t(data.size());
    const bool read = read_png_rows(s, row.data(), std::uint32_t(size.width()), std::uint32_t(size.height()),
                                    [&](std::uint32_t y, const unsigned char* px, int channels) {
                                        if (channels == 1) {
                                            scaled_brush.push(int(y), px);
                                            scaled_extra.push(int(y), extra_row.data());
                                            return;
                                        }
                                        for (std::size_t x = 0; x < w; ++x, px += channels) {
                                            brush_row[x] = px[0];
                                            extra_row[x] = px[1];
                                        }
                                        scaled_brush.push(int(y), brush_row.data());
                                        scaled_extra.push(int(y), extra_row.data());
                                    });
    if (read && scaled_brush.complete() && scaled_extra.complete()) return true;
    if (kv::allocation_failure_message(s.cause)) throw std::bad_alloc();
    cause = QStringLiteral("image cannot be decoded (%1)").arg(QString::fromStdString(s.cause));
    return false;
}

// The file's markings (its bytes), or a cause why they cannot be used. A file read to be scaled to the photo
// (resize_to) with more pixels than the photo is scaled while it is decoded (an interlaced one, whose rows do not
// come in order, after it); only the reader's own limits refuse a size.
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
        cause =
            QStringLiteral("image of %1 x %2 pixels is too large: the PNG reader takes at most %3 pixels, %4 a side")
                .arg(size.width())
                .arg(size.height())
                .arg(kv::fast_png::max_pixels)
                .arg(kv::fast_png::max_dimension);
        return false;
    }
    const bool interlaced = data.size() > 28 && data.at(28) != 0;
    if (!resize_to.isEmpty() && !interlaced &&
        quint64(size.width()) * quint64(size.height()) > quint64(resize_to.width()) * quint64(resize_to.height()))
        return read_planes_scaled(data, size, resize_to, brush, extra, cause);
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
        if (decoded == kv::fast_png::out_of_memory) throw std::bad_alloc();
        if (decoded != kv::fast_png::not_ours && decoded != kv::fast_png::unsupported) {
            cause = QStringLiteral("image cannot be decoded (damaged PNG data)");
            return false;
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != size) {
        // Qt's reader says no more than that it failed, also when its picture could not be allocated: the file is
        // taken for damaged only once a read of its own finds it so.
        image = QImage();
        cause = confirmed_damage(data, size, reader.errorString());
        return false;
    }
    if (image.depth() < 8 || image.depth() > 15) image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) throw std::bad_alloc();
    // A copy that could not be allocated comes out empty.
    const kv::image_unified<kv::image_crossbreed> packed(image);
    if (packed.width() != size.width() || packed.height() != size.height()) throw std::bad_alloc();
    packed.unpack_rg(brush, extra);
    if (brush.width() == size.width() && brush.height() == size.height()) return true;
    cause = QStringLiteral("image cannot be decoded (unexpected layout)");
    return false;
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

std::uint64_t checksum(const plane& p) {
    if (!p.is_valid()) return 0;
    const std::size_t width = std::size_t(p.width());
    return keying_pipeline::rows_checksum(reinterpret_cast<const unsigned char*>(p.bits()), width, width, p.height());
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

namespace {

// The settings of the Description that request asked the metadata tool for (none for a path it is not handed).
void read_settings(const QString& path, const kv::exif_response_ptr& request, brush_packet::brush_settings& settings,
                   bool with_auto_optimize, load_result& result) {
    if (file_names::has_line_break(path)) {
        result.messages << line(path, QStringLiteral("name holds a line break; its settings are not read"));
        return;
    }
    // A read that got no answer must not look like a file without settings: the next save would replace them.
    const exif_tag_map tags = kv::exiftool::tags_of(request);
    if (!request || !request->succeeded()) {
        result.messages << line(path, QStringLiteral("settings cannot be read: the metadata tool did not answer"));
        return;
    }
    result.tags_read = true;
    const auto it = tags.find(description_tag);
    if (it != tags.end()) result.description = it->second.toStdString();
    result.packet = brush_packet::read_brush_description(result.description, settings, with_auto_optimize);
    for (const QString& problem : result.packet.problems)
        result.messages << line(path, QStringLiteral("settings: ") + problem);
}

}  // namespace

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

    read_settings(path, request, settings, with_auto_optimize, result);
    return result;
}

settings_read::settings_read(const QString& path)
    : path_(path), request_(file_names::has_line_break(path) ? nullptr : kv::exiftool::request_tags(path, false)) {}

load_result settings_read::finish(brush_packet::brush_settings& settings, bool with_auto_optimize) {
    load_result result;
    result.exists = true;
    result.image_read = true;
    read_settings(path_, request_, settings, with_auto_optimize, result);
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

namespace {

save_result save_or_throw(const save_request& r) {
    save_result result;
    const QFileInfo info(r.path);
    if (info.exists() && !info.isFile()) {
        // What stands under the name (a named pipe, a device, a folder) is neither written into nor replaced.
        std::string cause;
        if (!kv::is_regular_file(r.path, &cause) && !r.suppress) {
            result.cause = QString::fromStdString(cause);
            result.messages << line(r.path, result.cause + QStringLiteral("; nothing written"));
        }
        return result;
    }
    const save_plan plan = plan_save(r, info.exists());
    const bool tool_allowed = !file_names::has_line_break(r.path);
    if (!tool_allowed && (plan.write_image || plan.write_description))
        result.messages << line(r.path, QStringLiteral("name holds a line break; its settings are not written"));

    if (plan.write_image) {
        std::vector<std::uint8_t> png;
        // The encoder fails only for want of memory or of a thread to encode on, which counts as the same.
        if (!encode_markings(*r.brush, r.extra, png)) {
            result.out_of_memory = true;
            result.cause = QString::fromStdString(kv::ran_out_of_memory_text("it was saved"));
            result.messages << line(r.path, QStringLiteral("markings cannot be encoded - ") + result.cause);
            return result;
        }
        kv::encoded_file file;
        file.pieces = {{png.data(), png.size()}};
        if (!tool_allowed) {
            result.image_written = kv::write_untagged_file(r.path, file, &result.cause);
        } else {
            const exif_tag_map tags = {
                {QStringLiteral("Orientation#"), QStringLiteral("1")},
                {QStringLiteral("ExifImageWidth"), QString::number(r.brush->width())},
                {QStringLiteral("ExifImageHeight"), QString::number(r.brush->height())},
                {description_tag, QString::fromStdString(r.description)},
            };
            const kv::save_status status = kv::write_tagged_file(r.path, file, tags, &result.cause);
            result.image_written = status != kv::save_status::not_written;
            result.description_written = status == kv::save_status::written;
            if (status == kv::save_status::tags_failed) {
                result.cause = QStringLiteral("the settings could not be tagged");
                result.messages << line(r.path, QStringLiteral("markings written, settings could not be"));
            }
        }
        if (!result.image_written)
            result.messages << line(r.path, result.cause.isEmpty()
                                                ? QStringLiteral("markings cannot be written")
                                                : QStringLiteral("markings cannot be written: ") + result.cause);
        return result;
    }
    if (plan.write_description && tool_allowed) {
        // A new file under the name in one step, as for the markings: the tool never writes into the brush file
        // itself, where a kill during its copy would leave a file part new, part old.
        QString cause;
        result.description_written =
            kv::retag_file(r.path, {{description_tag, QString::fromStdString(r.description)}}, cause);
        if (!result.description_written) {
            result.cause = cause;
            result.messages << line(r.path, QStringLiteral("settings not written: ") + cause);
        }
    }
    return result;
}

}  // namespace

save_result save(const save_request& r) {
    try {
        return save_or_throw(r);
    } catch (const std::bad_alloc&) {
        save_result result;
        result.out_of_memory = true;
        result.cause = QString::fromStdString(kv::ran_out_of_memory_text("it was saved"));
        result.messages << line(r.path, QStringLiteral("nothing written - ") + result.cause);
        return result;
    }
}

}  // namespace brush_file
