#include "kv/image/io/transform_io.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <FreeImage.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QVector>
#include <QtGlobal>

#include <kv/core/misc.h>
#include <kv/core/regular_file.h>
#include <kv/image/io/image_extensions.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/tagged_save.h>
#include <kv/image/transform/transform_access.h>
#include <kv/meta/exiftool.h>
#include <kv/png/fast_png.h>

namespace kv {

int orientation_code_from_text(const QString& text) {
    // The order matters: "Mirror horizontal" begins the texts of 5 and 7, so it is tried last.
    static const struct {
        const char* text;
        int code;
    } table[] = {
        {"Rotate 180", 3},
        {"Mirror vertical", 4},
        {"Mirror horizontal and rotate 270 CW", 5},
        {"Rotate 270 CW", 6},
        {"Mirror horizontal and rotate 90 CW", 7},
        {"Rotate 90 CW", 8},
        {"Mirror horizontal", 2},
    };
    for (const auto& entry : table)
        if (text.indexOf(QLatin1String(entry.text), 0, Qt::CaseSensitive) >= 0) return entry.code;
    return 0;
}

namespace {

// ---- pixel loaders per store ----

// The tags the loaders may ask for: those of the image, or the file's from the metadata tool, asked for at once
// and waited for at the first use, so that the tool reads them while the pixels are decoded.
class tag_request {
public:
    explicit tag_request(const exif_tag_map& known) : tags_(known), done_(true) {}
    explicit tag_request(const QString& path) : request_(exiftool::request_tags(path, false)) {}
    const exif_tag_map& get() {
        if (!done_) {
            tags_ = exiftool::tags_of(request_);
            request_.reset();
            done_ = true;
        }
        return tags_;
    }

private:
    exif_response_ptr request_;
    exif_tag_map tags_;
    bool done_ = false;
};

template <int N>
void load_pixels(image_unified<image_simple<N, unsigned char>>& image, const QString& path, tag_request&) {
    image.load_qimage(path);
}

void load_pixels(image_unified<image_freeimage>& image, const QString& path, tag_request& tags) {
    freeimage_init();
    image.image_freeimage::load(path, [&tags]() -> const exif_tag_map& { return tags.get(); });
}

void load_pixels(image_unified<image_crossbreed>& image, const QString& path, tag_request&) {
    // The bytes of the regular file that was checked, not whatever stands under the name by now.
    QImage read;
    QByteArray bytes;
    if (path.startsWith(QLatin1Char(':')))
        read = QImage(path);
    else if (read_regular_file(path, bytes))
        read = QImage::fromData(bytes, QFileInfo(path).suffix().toLatin1().constData());
    if (read.isNull() && !bytes.isEmpty()) read = QImage::fromData(bytes);
    if (!read.isNull()) read = read.convertToFormat(QImage::Format_ARGB32);
    static_cast<QImage&>(image) = std::move(read);
}

// The orientation of TIFF files is left to the FreeImage store alone; the Qt-read stores keep TIFFs as read.
template <class Impl>
constexpr bool orients_tiff() {
    return std::is_same<Impl, image_freeimage>::value;
}

// FreeImage's camera-RAW decoder hands out pixels already turned by the camera's flip.
template <class Impl>
bool turned_by_raw_decoder(const image_unified<Impl>&, const QString&) {
    return false;
}
template <>
bool turned_by_raw_decoder(const image_unified<image_freeimage>& image, const QString& path) {
    return image.is_raw && FreeImage_GetFileType(QFile::encodeName(path).constData(), 0) == FIF_RAW;
}

// ---- pixel encoders per store ----

// The file Qt's writer makes of image, in memory. An empty format takes the file's suffix, as Qt's own
// writer does.
bool encode_qimage(const QImage& image, const QString& path, const QString& format, int quality, encoded_file& out) {
    if (image.isNull()) return false;
    QByteArray fmt = format.toUtf8();
    if (fmt.isEmpty()) fmt = QFileInfo(path).suffix().toLower().toUtf8();
    auto bytes = std::make_shared<QByteArray>();
    QBuffer buffer(bytes.get());
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, fmt.isEmpty() ? nullptr : fmt.constData(), quality))
        return false;
    buffer.close();
    if (bytes->isEmpty()) return false;
    out.pieces = {{bytes->constData(), std::size_t(bytes->size())}};
    out.owner = std::move(bytes);
    return true;
}

template <int N>
bool encode_pixels(const image_unified<image_simple<N, unsigned char>>& image, const QString& path,
                   const QString& format, int quality, int, encoded_file& out) {
    const int w = image.width(), h = image.height();
    const std::shared_ptr<QImage> argb = make_qimage(QSize(w, h), QImage::Format_ARGB32);
    if (!argb || argb->isNull() || !image.is_valid()) return false;
    for (int y = 0; y < h; ++y) {
        const unsigned char* from = transform_access<image_simple<N, unsigned char>>::row(image, y);
        QRgb* to = reinterpret_cast<QRgb*>(argb->scanLine(y));
        for (int x = 0; x < w; ++x, from += N) {
            if constexpr (N == 1) to[x] = qRgba(from[0], from[0], from[0], 255);
            if constexpr (N == 3) to[x] = qRgba(from[0], from[1], from[2], 255);
            if constexpr (N == 4) std::memcpy(&to[x], from, 4);
        }
    }
    if constexpr (N == 1) {
        QVector<QRgb> grey(256);
        for (int i = 0; i < 256; ++i) grey[i] = qRgba(i, i, i, 255);
        return encode_qimage(argb->convertToFormat(QImage::Format_Indexed8, grey), path, format, quality, out);
    } else if constexpr (N == 3) {
        return encode_qimage(argb->convertToFormat(QImage::Format_RGB888), path, format, quality, out);
    } else {
        return encode_qimage(*argb, path, format, quality, out);
    }
}

bool encode_pixels(const image_unified<image_freeimage>& image, const QString& path, const QString& format, int quality,
                   int type, encoded_file& out) {
    return image.image_freeimage::encode(path, quality, type, format, out);
}

bool encode_pixels(const image_unified<image_crossbreed>& image, const QString& path, const QString& format,
                   int quality, int, encoded_file& out) {
    return encode_qimage(image, path, format, quality, out);
}

// Only the FreeImage store writes through the fast PNG kit, which can hand its file over while it encodes.
template <class Impl>
bool stream_pixels(const image_unified<Impl>&, int, int, streamed_file&) {
    return false;
}
bool stream_pixels(const image_unified<image_freeimage>& image, int quality, int type, streamed_file& out) {
    return image.image_freeimage::encode_stream(quality, type, out);
}

// ---- the decoded-PNG stores ----

template <class Impl>
image_unified<Impl> make_decoded(int w, int h);
template <>
image_unified<simple1> make_decoded(int w, int h) {
    return image_unified<simple1>(w, h);
}
template <>
image_unified<simple3> make_decoded(int w, int h) {
    return image_unified<simple3>(w, h);
}
template <>
image_unified<simple4> make_decoded(int w, int h) {
    return image_unified<simple4>(w, h);
}
template <>
image_unified<image_freeimage> make_decoded(int w, int h) {
    freeimage_init();
    return image_unified<image_freeimage>(w, h);
}
template <>
image_unified<image_crossbreed> make_decoded(int w, int h) {
    image_unified<image_crossbreed> out;
    static_cast<image_crossbreed&>(out) = image_crossbreed(w, h, pixel_argb{255, 255, 255, 255});
    return out;
}

}  // namespace

template <class Impl>
void image_unified<Impl>::set_jpeg_tiff_from_suffix(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    is_jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    is_tiff = suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
}

template <class Impl>
bool image_unified<Impl>::load(const QString& path, bool pixels_only, bool /*reserved*/, bool apply_orientation) {
    if (path.startsWith(QLatin1Char(':')) || pixels_only) {
        tag_request own(tags);
        load_pixels(*this, path, own);
    } else {
        set_jpeg_tiff_from_suffix(path);
        const QString suffix = QFileInfo(path).suffix().toLower();
        for (const QString& pattern : raw_image_extensions()) {
            if (suffix == pattern.mid(2)) {
                is_raw = true;
                break;
            }
        }
        // Nothing but a regular file is read, and the metadata tool never gets a named pipe or a device to wait on.
        // A missing file goes on to fail as any unreadable one.
        std::string cause;
        bool missing = false;
        if (!is_regular_file(path, &cause, &missing) && !missing) {
            refuse_load(path, cause);
            static_cast<Impl&>(*this) = Impl();
            tags = exif_tag_map();
            return false;
        }
        // The tool reads the tags while the pixels are decoded; the FreeImage loader waits for them when it
        // guesses the colour space of a file without a profile, the orientation below in any case.
        tag_request request(path);
        // A photo loaded with its tags is saved with them: the tool gets its writers ready meanwhile.
        prepare_tag_writes();
        load_pixels(*this, path, request);
        tags = request.get();
        // Read without inserting: a file without the tag must not gain an empty one that a save would copy.
        const auto found = tags.find(QStringLiteral("Orientation"));
        const QString orientation = found == tags.end() ? QString() : found->second;
        if (apply_orientation && (orients_tiff<Impl>() || !is_tiff)) {
            const int code = orientation_code_from_text(orientation);
            if (code != 0 && turned_by_raw_decoder(*this, path)) {
                qInfo("%s: %s was turned upright by the camera-RAW decoder; \"%s\" is not applied again.", Q_FUNC_INFO,
                      printable_path(path).c_str(), orientation.toUtf8().constData());
            } else if (code != 0) {
                correct_orientation(code);
            }
        }
    }
    if (is_raw) {
        gamma(raw_tone_gamma);
        adjust_black_white(raw_tone_stretch_percent);
    }
    return transform_access<Impl>::has_pixels(*this) && transform_access<Impl>::bytes_per_pixel(*this) != 0;
}

template <class Impl>
save_status image_unified<Impl>::save_with_status(const QString& path, const QString& format, int quality, int type,
                                                  bool copy_tags, bool reset_orientation, bool skip_tags) const {
    const int w = this->width(), h = this->height();
    if (w <= 0 || h <= 0 || !transform_access<Impl>::has_pixels(*this)) return save_status::not_written;
    if (skip_tags) {
        encoded_file file;
        if (!encode_pixels(*this, path, format, quality, type, file)) return save_status::not_written;
        return write_untagged_file(path, file) ? save_status::written : save_status::not_written;
    }

    exif_tag_map written;
    if (copy_tags) written = exiftool::filter_tags_for_copy(tags, false);
    if (reset_orientation) {
        written.erase(QStringLiteral("Orientation"));
        written[QStringLiteral("Orientation#")] = QStringLiteral("1");
    }
    written[QStringLiteral("ExifImageWidth")] = QString::number(w);
    written[QStringLiteral("ExifImageHeight")] = QString::number(h);
    // The tags go into the file before it gets its name: pixels and tags land together. The fast PNG kit's file
    // is written while it is encoded, behind its tagged head.
    streamed_file stream;
    if (stream_pixels(*this, quality, type, stream)) {
        bool fell_back = false;
        const save_status status = write_tagged_stream(path, stream, written, fell_back);
        if (!fell_back) return status;
    }
    encoded_file file;
    if (!encode_pixels(*this, path, format, quality, type, file)) return save_status::not_written;
    return write_tagged_file(path, file, written);
}

template <class Impl>
bool image_unified<Impl>::save(const QString& path, const QString& format, int quality, int type, bool copy_tags,
                               bool reset_orientation, bool skip_tags) const {
    return save_with_status(path, format, quality, type, copy_tags, reset_orientation, skip_tags) !=
           save_status::not_written;
}

template <class Impl>
byte_block image_unified<Impl>::encode_png() const {
    using pixels = transform_access<Impl>;
    byte_block block;
    const int w = this->width(), h = this->height();
    const int channels = pixels::bytes_per_pixel(*this);
    if (w <= 0 || h <= 0 || channels <= 0 || !pixels::has_pixels(*this)) return block;

    // The kit takes rows without gaps; padded rows (8-bit FreeImage bitmaps) are gathered first.
    const std::size_t row_bytes = std::size_t(w) * std::size_t(channels);
    const unsigned char* first = pixels::row(*this, 0);
    std::vector<unsigned char> packed;
    if (pixels::stride(*this) != std::ptrdiff_t(row_bytes)) {
        packed.resize(row_bytes * std::size_t(h));
        for (int y = 0; y < h; ++y) std::memcpy(packed.data() + row_bytes * y, pixels::row(*this, y), row_bytes);
        first = packed.data();
    }
    std::vector<std::uint8_t> out;
    fast_png::encode_to_memory(first, std::uint32_t(w), std::uint32_t(h), std::uint32_t(channels), out, 0);
    if (out.empty()) return block;
    block.data = static_cast<unsigned char*>(std::malloc(out.size()));
    if (!block.data) return block;
    std::memcpy(block.data, out.data(), out.size());
    block.size = out.size();
    return block;
}

template <class Impl>
bool image_unified<Impl>::decode_png(const byte_block& block) {
    using pixels = transform_access<Impl>;
    if (block.size == 0 || !block.data) return false;
    std::vector<std::uint8_t> decoded;
    std::uint32_t w = 0, h = 0, channels_in_file = 0;
    const int result = fast_png::decode_memory(block.data, block.size, decoded, w, h, channels_in_file, 4);

    // A header refused for its size allocates nothing: the image becomes empty.
    const bool sized =
        result == fast_png::ok || (result != fast_png::bad_size && w > 0 && h > 0 && w <= fast_png::max_dimension &&
                                   h <= fast_png::max_dimension && std::uint64_t(w) * h <= fast_png::max_pixels);
    image_unified<Impl> fresh = sized ? make_decoded<Impl>(int(w), int(h)) : make_decoded<Impl>(0, 0);
    pixels::replace(*this, std::move(fresh));
    if (result != fast_png::ok) return false;
    if (!pixels::has_pixels(*this)) return false;

    const int bpp = pixels::bytes_per_pixel(*this);
    const std::uint8_t* from = decoded.data();
    for (int y = 0; y < int(h); ++y) {
        unsigned char* to = pixels::row(*this, y);
        if (bpp == 4) {
            std::memcpy(to, from, std::size_t(w) * 4);
            from += std::size_t(w) * 4;
            continue;
        }
        // Stores of fewer bytes take each decoded pixel converted: grey as the mean of the three colours,
        // RGB as its first three bytes.
        for (std::uint32_t x = 0; x < w; ++x, from += 4) {
            if (bpp == 1) {
                *to++ = static_cast<unsigned char>((from[0] + from[1] + from[2]) / 3);
            } else {
                std::memcpy(to, from, 3);
                to += 3;
            }
        }
    }
    return true;
}

#define KV_TRANSFORM_IO_INSTANCES(S)                                                                              \
    template void image_unified<S>::set_jpeg_tiff_from_suffix(const QString&);                                    \
    template bool image_unified<S>::load(const QString&, bool, bool, bool);                                       \
    template bool image_unified<S>::save(const QString&, const QString&, int, int, bool, bool, bool) const;       \
    template save_status image_unified<S>::save_with_status(const QString&, const QString&, int, int, bool, bool, \
                                                            bool) const;                                          \
    template byte_block image_unified<S>::encode_png() const;                                                     \
    template bool image_unified<S>::decode_png(const byte_block&);

KV_TRANSFORM_IO_INSTANCES(simple1)
KV_TRANSFORM_IO_INSTANCES(simple3)
KV_TRANSFORM_IO_INSTANCES(simple4)
KV_TRANSFORM_IO_INSTANCES(image_freeimage)
KV_TRANSFORM_IO_INSTANCES(image_crossbreed)

}  // namespace kv
