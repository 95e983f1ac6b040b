#include "files/output_composition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

#include <kv/core/saturating.h>
#include <kv/image/store/image_blend_alpha.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/transform/transform_blend_rows.h>

#include "files/output_names.h"

namespace output_composition {

namespace {

using kv::pixel_argb;

template <class Img>
constexpr bool is_saving = std::is_same<Img, image_photo>::value;

template <class Img>
pixel_argb* row(Img& image, int y) {
    return reinterpret_cast<pixel_argb*>(kv::image_store_traits<typename Img::store_type>::row(image, y));
}

template <class Img>
const pixel_argb* row(const Img& image, int y) {
    if constexpr (std::is_same<typename Img::store_type, kv::image_crossbreed>::value) {
        // A QImage's writable rows detach it when it shares its pixels: read ones never do, so that stripes may
        // read an image that shares its pixels with another.
        return image.isNull() ? nullptr : image.scanline(y);
    } else {
        // The traits hand out writable rows; reading through them never writes.
        auto& store = const_cast<typename Img::store_type&>(static_cast<const typename Img::store_type&>(image));
        return reinterpret_cast<const pixel_argb*>(kv::image_store_traits<typename Img::store_type>::row(store, y));
    }
}

template <class Img>
bool has_pixels(const Img& image) {
    return image.is_valid() && image.width() > 0 && image.height() > 0;
}

/// A QImage-backed image shares its pixels with its copies: the first writable row detaches it here, on the
/// calling thread, and never inside a stripe.
template <class Img>
void detach(Img& image) {
    if (has_pixels(image)) row(image, 0);
}

/// A w x h image of fill. A FreeImage bitmap that cannot be allocated reports as the QImage store does.
template <class Img>
Img make_canvas(int w, int h, pixel_argb fill) {
    Img canvas(w, h);
    if (!has_pixels(canvas)) {
        if (is_saving<Img> && w > 0 && h > 0) kv::image_crossbreed().report_out_of_memory(QSize(w, h));
        return Img();
    }
    canvas.fill(fill);
    return canvas;
}

/// The foreground in the instance's store: the QImage-backed one as it is, the FreeImage-backed one converted.
template <class Img>
Img to_instance(const image_argb& foreground) {
    if constexpr (is_saving<Img>) {
        if (foreground.isNull()) return Img();
        return Img(static_cast<const QImage&>(foreground));
    } else {
        return foreground;
    }
}

template <class Img>
Img resized(const Img& image, int w, int h) {
    if (image.width() == w && image.height() == h) return image;
    return image.scaled_bilinear(w, h);
}

/// Copies every pixel (x, y) of source to (x + dx, y + dy) of target where that lies inside target.
template <class Img>
void copy_shifted(const Img& source, Img& target, int dx, int dy) {
    if (!has_pixels(source) || !has_pixels(target)) return;
    detach(target);
    const int tw = target.width(), th = target.height();
    kv::image_threaded_process<typename Img::store_type, 0>(const_cast<Img&>(source), source.rect(),
                                                            [&](Img&, QRect r) {
                                                                for (int y = r.top(); y <= r.bottom(); ++y) {
                                                                    const int ty = y + dy;
                                                                    if (ty < 0 || ty >= th) continue;
                                                                    const pixel_argb* in = row(source, y);
                                                                    pixel_argb* out = row(target, ty);
                                                                    for (int x = r.left(); x <= r.right(); ++x) {
                                                                        const int tx = x + dx;
                                                                        if (tx >= 0 && tx < tw) out[tx] = in[x];
                                                                    }
                                                                }
                                                            });
}

/// Gives fully transparent pixels the colour white, alpha kept at 0.
template <class Img>
void fill_transparent_white(Img& image) {
    if (!has_pixels(image)) return;
    detach(image);
    kv::image_threaded_process<typename Img::store_type, 0>(image, image.rect(), [](Img& im, QRect r) {
        const pixel_argb white0 = pixel_argb::from_value(0x00FFFFFFu);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            pixel_argb* p = row(im, y);
            for (int x = r.left(); x <= r.right(); ++x)
                if (p[x].a == 0) p[x] = white0;
        }
    });
}

/// s over under through s's own alpha, the colours rounded down; the alpha stays s's.
inline pixel_argb blended_over(pixel_argb s, pixel_argb under) {
    const unsigned a = s.a, na = 255u - a;
    s.b = static_cast<unsigned char>((s.b * a + under.b * na) / 255u);
    s.g = static_cast<unsigned char>((s.g * a + under.g * na) / 255u);
    s.r = static_cast<unsigned char>((s.r * a + under.r * na) / 255u);
    return s;
}

/// Every pixel over the opaque colour c through its own alpha; the result is opaque.
template <class Img>
void composite_over_solid(Img& image, pixel_argb c) {
    if (!has_pixels(image)) return;
    detach(image);
    using store = typename Img::store_type;
    kv::image_threaded_process<store, 0>(
        image, [c](Img&, kv::unified_pixel_iterator<store> begin, kv::unified_pixel_iterator<store> end, unsigned int) {
            for (auto* p = reinterpret_cast<pixel_argb*>(begin.ptr); p < reinterpret_cast<pixel_argb*>(end.ptr); ++p) {
                *p = blended_over(*p, c);
                p->a = 255;
            }
        });
}

int to_int(const QString& text) { return text.toInt(); }
double to_double(const QString& text) { return text.toDouble(); }

/// The given size when both texts are positive integers.
bool given_size(const output_parameters& p, double& x, double& y) {
    if (to_int(p.size_x) <= 0 || to_int(p.size_y) <= 0) return false;
    x = to_double(p.size_x);
    y = to_double(p.size_y);
    return true;
}

// The same suffix rule as the names a removal looks for.
void append_background_name(QString& name, const output_parameters& p) {
    name += output_names::background_suffix(p.type, p.background_path, p.append_background_name);
}

template <class Img>
void attach_working_profile(Img& out, const output_parameters& p) {
    if constexpr (is_saving<Img>) {
        if (p.working_photo && has_pixels(out)) out.store().set_icc_profile(p.working_photo->store());
    } else {
        (void)out;
        (void)p;
    }
}

/// The given-size crop: R's pixels, opaque black outside the foreground; a side of R below 1 takes the
/// foreground's.
template <class Img>
Img crop_subject(const image_argb& foreground, const QRect& r) {
    const int w = r.width() < 1 ? foreground.width() : r.width();
    const int h = r.height() < 1 ? foreground.height() : r.height();
    Img out = make_canvas<Img>(w, h, pixel_argb::from_value(0xFF000000u));
    if (!has_pixels(out) || foreground.isNull()) return out;
    const int fw = foreground.width(), fh = foreground.height();
    for (int j = 0; j < h; ++j) {
        const int sy = r.top() + j;
        if (sy < 0 || sy >= fh) continue;
        const pixel_argb* in = foreground.scanline(sy);
        pixel_argb* o = row(out, j);
        for (int i = 0; i < w; ++i) {
            const int sx = r.left() + i;
            if (sx >= 0 && sx < fw) o[i] = in[sx];
        }
    }
    return out;
}

}  // namespace

namespace {

/// The subject's crop and its frame: R, the crop's width and height (a side of R below 1 takes the foreground's), and
/// the frame b around the crop, which always follows the bounding box, also where the Shrink Mask rectangle stands
/// for the subject.
struct framed_subject {
    framed_subject(const output_parameters& p, int fw, int fh) : R(subject_rect(p)) {
        w = R.width() < 1 ? fw : R.width();
        h = R.height() < 1 ? fh : R.height();
        output_parameters box = p;
        box.shrink_rect_as_subject = false;
        b = border_size(box, p.subject_box);
    }
    /// Pixels the frame adds to the crop's.
    std::uint64_t frame_pixels() const {
        const auto side = [](int s) { return std::uint64_t(std::max(s, 0)); };
        const std::uint64_t frame = 2 * std::uint64_t(b);
        return kv::saturating_mul(side(w) + frame, side(h) + frame) - side(w) * side(h);
    }
    QRect R;
    int w = 0, h = 0, b = 0;
};

}  // namespace

composed_picture planned_composition(const output_parameters& p) {
    composed_picture c;
    double x = 0, y = 0;
    const bool sized = p.mode == size_mode::given_size && given_size(p, x, y);
    // The product of two fields of up to ten digits each stays far inside a double's exact integers' range.
    const auto given_pixels = [&] { return std::uint64_t(std::trunc(x)) * std::uint64_t(std::trunc(y)); };
    if (p.type == image) {
        if (!p.background || !has_pixels(*p.background)) {
            c.where = composed_picture::kind::photo_sized;
            return c;
        }
        const QSize size = p.background_work_size.isEmpty() ? p.background->size() : p.background_work_size;
        c.where = composed_picture::kind::own_size;
        c.pixels = std::uint64_t(std::max(size.width(), 0)) * std::uint64_t(std::max(size.height(), 0));
        if (sized) c.pixels = std::max(c.pixels, given_pixels());
        return c;
    }
    // The subject's crop framed by the margin, or by the padding where no size of its own scales it.
    const auto framed = [&] {
        c.where = composed_picture::kind::photo_sized;
        c.frame_pixels = framed_subject(p, p.photo_size.width(), p.photo_size.height()).frame_pixels();
    };
    switch (p.mode) {
        case size_mode::keep_size:
            break;
        case size_mode::keep_subject:
            if (p.margin_percent ? to_double(p.margin) > 0 : to_int(p.margin) > 0) framed();
            break;
        case size_mode::only_center:
            c.where = composed_picture::kind::photo_sized;
            break;
        case size_mode::given_size:
            if (sized) {
                c.where = composed_picture::kind::own_size;
                c.pixels = given_pixels();
            } else {
                framed();
            }
            break;
    }
    return c;
}

output_parameters with_whole_photo_as_subject(output_parameters p, QSize photo) {
    if (photo.width() < 1 || photo.height() < 1) photo = QSize();
    p.photo_size = photo;
    p.subject_box = photo.isEmpty() ? QRect() : QRect(QPoint(0, 0), photo);
    p.shrink_rect_as_subject = false;
    return p;
}

pixel_argb canvas_colour(int type) {
    switch (type) {
        case white:
            return pixel_argb::from_value(0xFFFFFFFFu);
        case black:
            return pixel_argb::from_value(0xFF000000u);
        default:
            return pixel_argb::from_value(0x00000000u);
    }
}

pixel_argb border_colour(int type, bool fill_transparent_with_white) {
    if (type == transparent && fill_transparent_with_white) return pixel_argb::from_value(0x00FFFFFFu);
    return canvas_colour(type);
}

QRect subject_rect(const output_parameters& p) {
    if (!p.shrink_rect_as_subject) return p.subject_box;
    // Each of x, y, width and height rounded on its own (Qt 5's toRect rounds the corners instead).
    const QRectF& r = p.shrink_rect;
    return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height()));
}

int border_size(const output_parameters& p, const QRect& subject) {
    const long long w = (long long)subject.right() - subject.left() + 1;
    const long long h = (long long)subject.bottom() - subject.top() + 1;
    const double L = double(std::max(w, h));
    double b = 0;
    if (p.mode == size_mode::given_size) {
        if (!p.padding_percent) {
            b = to_int(p.padding);
        } else {
            const double pad = to_double(p.padding);
            double x = 0, y = 0;
            if (given_size(p, x, y))
                b = double(w) / double(h) > x / y ? std::trunc(x * pad / 100) : std::trunc(y * pad / 100);
            else
                b = std::trunc(L * pad / 100);
        }
    } else if (p.mode == size_mode::keep_subject) {
        b = p.margin_percent ? std::trunc(L * to_double(p.margin) / 100) : to_int(p.margin);
    }
    // A negative frame would place the image outside its own canvas: it counts as none. One wider than any picture
    // could hold is held at the widest, so that the sides of the framed picture stay within an int.
    if (!(b > 0)) return 0;
    return int(std::min(b, double(widest_frame)));
}

QSize aspect_ratio(int w, int h) {
    if (w == 0) return QSize(0, 1);
    if (h == 0) return QSize(1, 0);
    const int g = std::gcd(w, h);
    return QSize(w / g, h / g);
}

QSize fitted_size(double q, double x, double y) {
    if (q > x / y) return QSize(int(std::trunc(x)), int(std::trunc(x / q)));
    return QSize(int(std::trunc(q * y)), int(std::trunc(y)));
}

template <class Img>
Img center_image(const Img& image, int dx, int dy, pixel_argb fill) {
    if (dx == 0 && dy == 0) return image;
    Img canvas = make_canvas<Img>(image.width(), image.height(), fill);
    copy_shifted(image, canvas, dx, dy);
    return canvas;
}

template <class Img>
Img add_border(const Img& image, int b, int type, bool fill_transparent_with_white) {
    if (b <= 0) return image;
    Img canvas = make_canvas<Img>(image.width() + 2 * b, image.height() + 2 * b,
                                  border_colour(type, fill_transparent_with_white));
    if (!has_pixels(canvas) || !has_pixels(image)) return canvas;
    detach(canvas);
    const bool blend = type == white || type == black;
    kv::image_threaded_process<typename Img::store_type, 0>(const_cast<Img&>(image), image.rect(), [&](Img&, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const pixel_argb* in = row(image, y);
            pixel_argb* out = row(canvas, y + b) + b;
            for (int x = r.left(); x <= r.right(); ++x) {
                const pixel_argb s = in[x];
                if (!blend) {
                    out[x] = s;
                    continue;
                }
                out[x] = blended_over(s, out[x]);
            }
        }
    });
    return canvas;
}

template <class Img>
void compose_plain(Img& out, QString& name, const image_argb& foreground, const output_parameters& p) {
    QRect R = subject_rect(p);
    const int b = border_size(p, R);
    const pixel_argb canvas = canvas_colour(p.type);

    switch (p.mode) {
        case size_mode::given_size: {
            if (p.shrink_rect_as_subject) R.translate(-p.mask_shift);
            out = crop_subject<Img>(foreground, R);
            double x = 0, y = 0;
            if (given_size(p, x, y) && has_pixels(out)) {
                x -= 2.0 * b;
                y -= 2.0 * b;
                // A subject without width or height has no ratio: the crop (then the foreground's size) gives it.
                const double q = R.width() > 0 && R.height() > 0 ? double(R.width()) / double(R.height())
                                                                 : double(out.width()) / double(out.height());
                const QSize s = x > 0 && y > 0 ? fitted_size(q, x, y) : QSize();
                if (s.width() < 1 || s.height() < 1) return;  // nothing fits: the crop as it is
                out = resized(out, s.width(), s.height());
                if (p.fill_canvas) {
                    Img frame = make_canvas<Img>(int(std::trunc(x)), int(std::trunc(y)), canvas);
                    int dx = 0, dy = 0;
                    if (double(out.width()) / out.height() > double(frame.width()) / frame.height())
                        dy = frame.height() / 2 - out.height() / 2;
                    else
                        dx = frame.width() / 2 - out.width() / 2;
                    copy_shifted(out, frame, dx, dy);
                    out = std::move(frame);
                }
            }
            break;
        }
        case size_mode::keep_subject:
            out = to_instance<Img>(
                image_argb(foreground, R.left(), R.top(), R.width(), R.height(), pixel_argb::from_value(0xFF000000u)));
            break;
        case size_mode::only_center: {
            out = to_instance<Img>(foreground);
            const long long cx = ((long long)R.left() + R.right()) / 2;
            const long long cy = ((long long)R.top() + R.bottom()) / 2;
            out = center_image(out, int(out.width() / 2 - cx), int(out.height() / 2 - cy), canvas);
            break;
        }
        case size_mode::keep_size:
            out = to_instance<Img>(foreground);
            break;
    }

    if (p.type == transparent) {
        if (p.fill_transparent_with_white) fill_transparent_white(out);
        append_background_name(name, p);
    } else if (p.type == white || p.type == black) {
        append_background_name(name, p);
        composite_over_solid(out, canvas);
    }

    if (p.mode == size_mode::given_size || p.mode == size_mode::keep_subject) {
        // The frame always follows the bounding box, also where the Shrink Mask rectangle stood for the subject.
        output_parameters box = p;
        box.shrink_rect_as_subject = false;
        out = add_border(out, border_size(box, p.subject_box), p.type, p.fill_transparent_with_white);
    }
    attach_working_profile(out, p);
}

namespace {

/// The rows of Keep Subject's output (framed true) or Keep Size's (framed false: the whole photo, no frame) over
/// a plain background, each made in one pass in the general route's order: the crop (opaque black outside the
/// photo), the transparent pixels made white or the blend over the canvas colour, then the frame's blend.
struct framed_rows {
    framed_rows(const output_parameters& p, int fw_, int fh_, bool framed) : fw(fw_), fh(fh_) {
        whiten = p.type == transparent && p.fill_transparent_with_white;
        over_solid = p.type == white || p.type == black;
        canvas = canvas_colour(p.type);
        if (framed) {
            const framed_subject subject(p, fw, fh);
            R = subject.R;
            b = subject.b;
            w = subject.w;
            h = subject.h;
        } else {
            R = QRect(0, 0, fw, fh);
            w = fw;
            h = fh;
        }
        FW = w + 2 * b;
        FH = h + 2 * b;
        border = border_colour(p.type, p.fill_transparent_with_white);
        blend_border = b > 0 && over_solid;
    }

    /// Row y from the source pixels at source_bits (pitch source_pitch). Reads each source pixel before it
    /// writes the target pixel of the same column, and the left frame before, the right frame after the row's
    /// sources.
    void operator()(pixel_argb* o, int y, const uchar* source_bits, std::size_t source_pitch) const {
        const pixel_argb outside = pixel_argb::from_value(0xFF000000u);
        const int j = y - b;
        if (j < 0 || j >= h) {
            std::fill_n(o, FW, border);
            return;
        }
        std::fill_n(o, b, border);
        pixel_argb* d = o + b;
        const long long sy = (long long)R.top() + j;
        const pixel_argb* in = sy >= 0 && sy < fh
                                   ? reinterpret_cast<const pixel_argb*>(source_bits + std::size_t(sy) * source_pitch)
                                   : nullptr;
        if (!whiten && !over_solid && !blend_border) {
            // No step changes the pixels (transparent canvas, no white fill, no blended frame): they are moved as
            // they are. The columns inside the photo are [i0, i1); the rest is the crop's opaque black. A row
            // that is its own source (the subject reaching every edge, no frame) stays as it is.
            const long long i0 = in ? std::clamp(-(long long)R.left(), 0LL, (long long)w) : (long long)w;
            const long long i1 = in ? std::clamp((long long)fw - R.left(), i0, (long long)w) : (long long)w;
            std::fill_n(d, i0, outside);
            const pixel_argb* from = in ? in + (R.left() + i0) : nullptr;
            if (i1 > i0 && from != d + i0)
                std::memmove(static_cast<void*>(d + i0), from, std::size_t(i1 - i0) * sizeof(pixel_argb));
            std::fill_n(d + i1, w - i1, outside);
            std::fill_n(d + w, b, border);
            return;
        }
        for (int i = 0; i < w; ++i) {
            const long long sx = (long long)R.left() + i;
            d[i] = treated(in && sx >= 0 && sx < fw ? &in[sx] : nullptr);
        }
        std::fill_n(d + w, b, border);
    }

    /// The pixel of a subject column from its source pixel (null where the crop leaves the photo).
    pixel_argb treated(const pixel_argb* source) const {
        pixel_argb s = source ? *source : pixel_argb::from_value(0xFF000000u);
        if (whiten && s.a == 0) s = pixel_argb::from_value(0x00FFFFFFu);
        if (over_solid) {
            s = blended_over(s, canvas);
            s.a = 255;
        }
        if (blend_border) s = blended_over(s, border);
        return s;
    }

    /// Pixel (x, y) of the picture from its source pixel (null outside the photo).
    pixel_argb at(int x, int y, const pixel_argb* source) const {
        if (y < b || y >= b + h || x < b || x >= b + w) return border;
        return treated(source);
    }

    /// The foreground pixel that picture pixel (x, y) shows: picture pixel plus this shift.
    QPoint source_shift() const { return QPoint(R.left() - b, R.top() - b); }

    int fw, fh;
    QRect R;
    int b = 0, w = 0, h = 0, FW = 0, FH = 0;
    bool whiten = false, over_solid = false, blend_border = false;
    pixel_argb canvas{}, border{};
};

}  // namespace

void compose_plain_for_view(image_argb& out, QString& name, const image_argb& foreground, const output_parameters& p) {
    const bool keep_size = p.mode == size_mode::keep_size;
    if ((!keep_size && p.mode != size_mode::keep_subject) || !has_pixels(foreground)) {
        compose_plain(out, name, foreground, p);
        return;
    }
    const framed_rows rows(p, foreground.width(), foreground.height(), !keep_size);
    // The last picture's memory serves again when it has the size and nobody else holds it.
    if (!(has_pixels(out) && out.width() == rows.FW && out.height() == rows.FH && out.isDetached()))
        out = image_argb(rows.FW, rows.FH);
    if (!has_pixels(out)) {
        compose_plain(out, name, foreground, p);
        return;
    }
    detach(out);
    // Read through the constant rows: a shared image must not detach inside a stripe.
    const uchar* source_bits = foreground.constBits();
    const std::size_t pitch = std::size_t(foreground.bytesPerLine());
    kv::image_threaded_process<kv::image_crossbreed, 0>(out, out.rect(), [&](image_argb& im, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y) rows(row(im, y), y, source_bits, pitch);
    });
    if (p.type == transparent || p.type == white || p.type == black) append_background_name(name, p);
}

namespace {

/// The placement of `place_foreground` as a mapping of output pixels to foreground pixels, nearest to its
/// scaling.
bool background_mapping(const output_parameters& p, int fw, int fh, preview_mapping& m) {
    const QSize size = p.background_work_size.isEmpty() ? p.background->size() : p.background_work_size;
    // The blend makes the output the background's size: a working size of another one is scaled to it.
    if (size != p.background->size() || size.isEmpty()) return false;
    const int Wb = size.width(), Hb = size.height();
    const int Wp = p.photo_width > 0 ? p.photo_width : fw;
    const float s = p.scale > 0.0f && std::isfinite(p.scale) ? p.scale : 1.0f;
    const float k = float(Wb) / float(Wp);
    const int ox = p.offset_x, oy = p.offset_y;
    m.size = size;
    if (s > 1.0f) {
        const float k2 = k * s;
        const int x0 = int(float(-ox) / k2), y0 = int(float(-oy) / k2);
        const int Wc = int(float(Wb) / k2), Hc = int(float(Hb) / k2);
        m.origin = QPointF(x0, y0);
        m.scale = QPointF(double(Wc < 1 ? fw : Wc) / Wb, double(Hc < 1 ? fh : Hc) / Hb);
    } else {
        const int Ws = std::max(1, int(std::lround(float(fw) * s * k)));
        const int Hs = std::max(1, int(std::lround(float(fh) * s * k)));
        m.scale = QPointF(double(fw) / Ws, double(fh) / Hs);
        m.origin = QPointF(-ox * m.scale.x(), -oy * m.scale.y());
    }
    return true;
}

}  // namespace

bool preview_frame(const output_parameters& p, int fw, int fh, preview_mapping& m) {
    if (fw <= 0 || fh <= 0) return false;
    if (p.type == image) {
        if (p.mode == size_mode::given_size || !p.background || !has_pixels(*p.background)) return false;
        return background_mapping(p, fw, fh, m);
    }
    const bool keep_size = p.mode == size_mode::keep_size;
    const bool plain = p.type == transparent || p.type == white || p.type == black;
    if (!plain || (!keep_size && p.mode != size_mode::keep_subject)) return false;
    const framed_rows rows(p, fw, fh, !keep_size);
    if (rows.FW <= 0 || rows.FH <= 0) return false;
    m.size = QSize(rows.FW, rows.FH);
    m.origin = QPointF(rows.source_shift());
    m.scale = QPointF(1, 1);
    return true;
}

void compose_preview(image_argb& out, const image_argb& samples, QPoint origin, int step, const output_parameters& p,
                     int fw, int fh, const image_photo* background_ready) {
    preview_mapping m;
    const bool over_image = p.type == image;
    if (!has_pixels(samples) || step < 1 || !preview_frame(p, fw, fh, m) ||
        (over_image && (!background_ready || !has_pixels(*background_ready) || background_ready->size() != m.size))) {
        out = image_argb();
        return;
    }
    if (!(has_pixels(out) && out.size() == samples.size() && out.isDetached()))
        out = image_argb(samples.width(), samples.height());
    if (!has_pixels(out)) return;
    detach(out);
    if (over_image) {
        // The samples over the prepared background, blended as the whole picture is.
        const image_photo& background = *background_ready;
        const int Wb = background.width(), Hb = background.height();
        const bool whiten = p.fill_transparent_with_white;
        kv::image_threaded_process<kv::image_crossbreed, 0>(out, out.rect(), [&](image_argb& im, QRect r) {
            std::vector<pixel_argb> under(std::size_t(r.width()));
            for (int j = r.top(); j <= r.bottom(); ++j) {
                const int y = std::min(origin.y() + j * step, Hb - 1);
                const pixel_argb* b = row(background, y);
                for (int i = r.left(); i <= r.right(); ++i)
                    under[std::size_t(i - r.left())] = b[std::min(origin.x() + i * step, Wb - 1)];
                pixel_argb* o = row(im, j) + r.left();
                kv::blend_alpha_row(reinterpret_cast<const unsigned char*>(under.data()),
                                    reinterpret_cast<const unsigned char*>(row(samples, j) + r.left()),
                                    reinterpret_cast<unsigned char*>(o), std::size_t(r.width()));
                if (whiten)
                    for (int i = 0; i < r.width(); ++i)
                        if (o[i].a == 0) o[i] = pixel_argb::from_value(0x00FFFFFFu);
            }
        });
        return;
    }
    const framed_rows rows(p, fw, fh, p.mode != size_mode::keep_size);
    const QPoint shift = rows.source_shift();
    kv::image_threaded_process<kv::image_crossbreed, 0>(out, out.rect(), [&](image_argb& im, QRect r) {
        for (int j = r.top(); j <= r.bottom(); ++j) {
            const int y = origin.y() + j * step;
            const long long sy = (long long)y + shift.y();
            const pixel_argb* in = row(samples, j);
            pixel_argb* o = row(im, j);
            for (int i = r.left(); i <= r.right(); ++i) {
                const int x = origin.x() + i * step;
                const long long sx = (long long)x + shift.x();
                const bool inside = sx >= 0 && sx < fw && sy >= 0 && sy < fh;
                o[i] = rows.at(x, y, inside ? &in[i] : nullptr);
            }
        }
    });
}

void compose_plain_for_saving(image_photo& out, QString& name, image_argb& foreground, const output_parameters& p) {
    const bool keep_size = p.mode == size_mode::keep_size;
    if ((!keep_size && p.mode != size_mode::keep_subject) || !has_pixels(foreground)) {
        compose_plain(out, name, foreground, p);
        return;
    }
    const bool plain = p.type == transparent || p.type == white || p.type == black;
    if (keep_size) {
        // The output is the keyed photo itself: it is treated where it lies.
        const framed_rows rows(p, foreground.width(), foreground.height(), false);
        if (rows.whiten) fill_transparent_white(foreground);
        if (rows.over_solid) composite_over_solid(foreground, rows.canvas);
    } else {
        const framed_rows frame_row(p, foreground.width(), foreground.height(), true);
        const QRect R = frame_row.R;
        const int b = frame_row.b, w = frame_row.w, h = frame_row.h, FW = frame_row.FW, FH = frame_row.FH;
        const int fw = foreground.width(), fh = foreground.height();

        // The framed image fits into the output's own memory, rows FW pixels apart, when the subject with its
        // frame lies inside the photo: every target pixel then sits at or before its source pixel, and the
        // rows go in order.
        const std::size_t pitch = std::size_t(foreground.bytesPerLine());
        const bool in_place = R.left() >= b && R.top() >= b && (long long)R.left() + w <= fw &&
                              (long long)R.top() + h <= fh && FW <= fw && FH <= fh && pitch == std::size_t(fw) * 4;
        if (in_place) {
            detach(foreground);
            uchar* bits = reinterpret_cast<uchar*>(row(foreground, 0));
            pixel_argb* target = reinterpret_cast<pixel_argb*>(bits);
            // Rows in bands, each band in stripes: a band's rows write only below the first source pixel it
            // reads, so none of its stripes overwrites a pixel that is still to be read. Rows in order on one
            // thread are always safe: each row's pixels go in order, and a row's target ends before the next
            // row's sources begin.
            const auto first_source = [&](long long j) { return ((long long)R.top() + j) * fw + R.left(); };
            // Rows as wide as the photo's, the subject's rows where the frame puts them: every row reads only its
            // own row, at or right of where it writes, and the stripes may take them in any order.
            const bool own_rows = FW == fw && R.top() == b;
            const auto frame_rows_striped = [&](int from, int count) {
                kv::image_threaded_process<0>(QRect(0, from, 1, count), [&](QRect r) {
                    for (int y = r.top(); y <= r.bottom(); ++y) frame_row(target + std::size_t(y) * FW, y, bits, pitch);
                });
            };
            int y0 = 0;
            if (own_rows) {
                frame_rows_striped(0, FH);
                y0 = FH;
            }
            while (y0 < FH) {
                const long long j0 = std::max(0, y0 - b);
                const long long y1 = j0 < h ? std::min<long long>(first_source(j0) / FW, FH) : FH;
                if (y1 - y0 < 64) {
                    // Too few rows to be worth the stripes: in order here, which is always safe.
                    const int end = int(std::max<long long>(y1, y0 + 1));
                    for (; y0 < end; ++y0) frame_row(target + std::size_t(y0) * FW, y0, bits, pitch);
                    continue;
                }
                frame_rows_striped(y0, int(y1 - y0));
                y0 = int(y1);
            }
            if (plain) append_background_name(name, p);
            out = image_photo(kv::borrowed_pixels, bits, FW, FH, FW * 4);
            attach_working_profile(out, p);
            return;
        }

        image_argb framed(FW, FH);
        if (!has_pixels(framed)) {
            compose_plain(out, name, foreground, p);
            return;
        }
        detach(framed);
        // Read through the constant rows: a shared image must not detach inside a stripe.
        const uchar* source_bits = foreground.constBits();
        kv::image_threaded_process<kv::image_crossbreed, 0>(framed, framed.rect(), [&](image_argb& im, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y) frame_row(row(im, y), y, source_bits, pitch);
        });
        foreground = framed;
    }
    if (plain) append_background_name(name, p);
    out = image_photo(kv::borrowed_pixels, reinterpret_cast<unsigned char*>(row(foreground, 0)), foreground.width(),
                      foreground.height(), int(foreground.bytesPerLine()));
    attach_working_profile(out, p);
}

image_photo place_foreground(const image_argb& foreground, QSize size, const output_parameters& p) {
    const int Wb = size.width(), Hb = size.height();
    const int Wf = foreground.width(), Hf = foreground.height();
    const int Wp = p.photo_width > 0 ? p.photo_width : Wf;
    // The window keeps the scale positive and finite; anything else places the photo at scale 1.
    const float s = p.scale > 0.0f && std::isfinite(p.scale) ? p.scale : 1.0f;
    const float k = float(Wb) / float(Wp);
    const int ox = p.offset_x, oy = p.offset_y;
    const pixel_argb clear = pixel_argb::from_value(0);
    if (s > 1.0f) {
        // Only the visible part is enlarged: no image larger than the output is made.
        const float k2 = k * s;
        const int x0 = int(float(-ox) / k2), y0 = int(float(-oy) / k2);
        const int Wc = int(float(Wb) / k2), Hc = int(float(Hb) / k2);
        const image_argb cut(foreground, x0, y0, Wc < 1 ? Wf : Wc, Hc < 1 ? Hf : Hc, clear);
        if (cut.isNull()) return image_photo();
        return resized(image_photo(static_cast<const QImage&>(cut)), Wb, Hb);
    }
    const int Ws = std::max(1, int(std::lround(float(Wf) * s * k)));
    const int Hs = std::max(1, int(std::lround(float(Hf) * s * k)));
    const image_argb scaled = Ws == Wf && Hs == Hf ? foreground : foreground.scaled_bilinear(Ws, Hs);
    if (scaled.isNull()) return image_photo();
    const image_photo converted(static_cast<const QImage&>(scaled));
    return image_photo(converted, -ox, -oy, Wb, Hb, clear);
}

image_photo prepared_background(const output_parameters& p) {
    if (!p.background || !has_pixels(*p.background)) return image_photo();
    image_photo background = *p.background;
    background.store().convert_to_32_bits();
    const image_photo* working = p.working_photo;
    if (working && working->store().get_icc_profile_handle() && background.store().get_icc_profile_handle()) {
        background.store().set_target_profile(working->store().get_icc_profile_handle());
        background.apply_icc_profile(background.store().get_icc_profile_transform());
    }
    for (int i = 0; i < 5; ++i) background.blur_box(p.background_blur, true, true);
    return background;
}

template <class Img>
void compose_over_background(Img& out, QString& name, const image_argb& foreground, const output_parameters& p) {
    append_background_name(name, p);
    if (!p.background || !has_pixels(*p.background)) {
        // Nothing to place the photo over: the preview and the save show the keyed photo itself.
        out = to_instance<Img>(foreground);
        return;
    }
    const image_photo* ready = p.background_ready && has_pixels(*p.background_ready) ? p.background_ready : nullptr;
    image_photo made;
    if (!ready) made = prepared_background(p);
    // The blend only reads the background.
    image_photo& background = ready ? const_cast<image_photo&>(*ready) : made;

    const QSize size = p.background_work_size.isEmpty() ? background.size() : p.background_work_size;
    image_photo placed = place_foreground(foreground, size, p);
    if (!has_pixels(placed)) placed = make_canvas<image_photo>(size.width(), size.height(), pixel_argb::from_value(0));

    out = Img();
    kv::image_blend_alpha<kv::image_freeimage, kv::image_freeimage, typename Img::store_type, kv::policy_alpha_mul>(
        background, placed, out);
    if (p.fill_transparent_with_white) fill_transparent_white(out);

    double x = 0, y = 0;
    if (p.mode == size_mode::given_size && given_size(p, x, y) && has_pixels(out)) {
        const QSize s = fitted_size(double(size.width()) / double(size.height()), x, y);
        out = resized(out, std::max(1, s.width()), std::max(1, s.height()));
    }
    attach_working_profile(out, p);
}

#define KV_OUTPUT_INSTANCES(IMG)                                                                   \
    template IMG center_image<IMG>(const IMG&, int, int, kv::pixel_argb);                          \
    template IMG add_border<IMG>(const IMG&, int, int, bool);                                      \
    template void compose_plain<IMG>(IMG&, QString&, const image_argb&, const output_parameters&); \
    template void compose_over_background<IMG>(IMG&, QString&, const image_argb&, const output_parameters&);

KV_OUTPUT_INSTANCES(image_photo)
KV_OUTPUT_INSTANCES(image_argb)

}  // namespace output_composition
