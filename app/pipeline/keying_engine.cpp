/*
 * Turns a photo and a key colour into a mask, corrects that mask with hand-placed polygons, and
 * renders the photo, mask and composite views from the results. Keying writes the mask, the
 * polygons are rasterised into a separate correction image, and a merge step brings that image
 * into the mask. The view methods then read a parameter record that gathers these images. The
 * calling thread does the size checks, allocations and colour tables before the pool's stripes
 * start. The stripes read the controls, the Shrink Mask rectangle and the tables without locking,
 * so none of these may change until they are done.
 */
#include "keying_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include <QString>

#include <kv/core/profiling_timer.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/store/image_threaded_process.h>

#include "huge_pages.h"
#include "keying_numbers.h"
#include "keying_simd.h"

namespace {

using image8_store = kv::image_simple<1, unsigned char>;

// The Shrink Mask rectangle as the kernels test it: rows in double precision, both far edges inside; columns
// between the truncated left edge and the truncated right edge, both inside.
struct rect_test {
    // The rectangle is held in its own coordinates; the offset is added to an image position
    // before the two are compared.
    double top;
    double bottom;
    std::int64_t left;
    std::int64_t right;
    std::int64_t offset_x;
    std::int64_t offset_y;

    rect_test(const QRectF& r, QPoint offset)
        : top(r.y()),
          bottom(r.y() + r.height()),
          left(keying::saturate_int(r.x())),
          right(keying::saturate_int(r.x() + r.width())),
          offset_x(offset.x()),
          offset_y(offset.y()) {}

    bool row_inside(int y) const {
        const double Y = double(y + offset_y);
        return !(top > Y || Y > bottom);
    }
    // Inside columns of the run x1 ... x2 as [begin, end) counted from x1; empty when the row is outside.
    std::pair<int, int> inside_run(int y, int x1, int x2) const {
        // An outside row gives {0, 0}, which callers can treat like any other empty run.
        if (!row_inside(y)) return {0, 0};
        const std::int64_t lo = std::max<std::int64_t>(left - offset_x, x1);
        // The subtraction is done in 64 bits because a saturated edge minus an offset may not fit
        // an int. With left 10, right 20, no offset and a run of columns 5 to 14, lo is 10 and hi
        // is 14, which returns {5, 10}: columns 10 to 14 counted from 5.
        const std::int64_t hi = std::min<std::int64_t>(right - offset_x, x2);
        if (hi < lo) return {0, 0};
        return {int(lo - x1), int(hi - x1 + 1)};
    }
};

// An access without data never matches, so a caller that passes this test may read the pixels.
bool same_size(const kv::image_access_argb32& a, int w, int h) { return a.data && a.width == w && a.height == h; }

template <class Image>
bool has_size(const Image& image, int w, int h) {
    return image.width() == w && image.height() == h && image.is_valid();
}

}  // namespace

// The desaturation tables have ":/" paths, which Qt reads from the resources built into the
// program, so no file on disk is needed for them.
keying_engine::keying_engine(pipeline_host* h) : host(h) {
    lut = kv::lut3d(17);
    lut.set_identity(1.0f);
    lut_desaturate_red.load_3dl(QStringLiteral(":/images/LUT_desaturate_red.3dl"));
    lut_desaturate_green.load_3dl(QStringLiteral(":/images/LUT_desaturate_green.3dl"));
    lut_desaturate_blue.load_3dl(QStringLiteral(":/images/LUT_desaturate_blue.3dl"));
}

// Both are Little CMS handles owned by the engine, which have to be released by hand; either is
// null when it was not made.
keying_engine::~keying_engine() {
    if (external_view_transform) cmsDeleteTransform(external_view_transform);
    if (external_view_profile) cmsCloseProfile(external_view_profile);
}

// The keying and merging steps in this class ask for the SSE2 set by passing false, while the view
// methods use the set their caller hands them.
const kv::keying_kernel_set& keying_engine::kernels(bool avx2) {
    return avx2 ? kv::avx2::keying_kernels() : kv::sse2::keying_kernels();
}

std::unique_ptr<keying_engine::update_images_parameters> keying_engine::standard_parameters() {
    kv::image_access_argb32 photo{};
    // A working photo without pixels leaves the access zeroed. Its null data then fails
    // `same_size`, so the steps that need the photo return before reading it.
    if (working_photo().width() != 0 && working_photo().height() != 0) photo = working_photo().to_image_access_argb32();
    return std::unique_ptr<update_images_parameters>(
        new update_images_parameters{QRect(), this, photo, image_mask_rotated, image_stain_mask, image_mask_optimized,
                                     image_brush, image_polygon_mask, image_output, shrink_rect, true, view_mode});
}

// ---------------------------------------------------------------------------------------------------------------
// Mask from the key colour

void keying_engine::update_mask(QRect, kv::image_access_argb32 photo, kv::image_access_w8, kv::image_access_w8 mask,
                                bool) {
    // An empty Shrink Mask rectangle is replaced by the whole photo, and the member keeps that
    // value for later calls. Without this, nearly every column would count as outside and
    // `key_rows` would clear it.
    if (shrink_rect.width() <= 0 || shrink_rect.height() <= 0) shrink_rect = QRectF(0, 0, photo.width, photo.height);
    kv::profiling_timer timer("update_mask", true,
                              std::uint64_t(std::max(mask.width, 0)) * std::max(mask.height, 0) * 4);
    // The photo may be larger than the mask, in which case its top left part is keyed; a smaller
    // one would be read past its end.
    if (!photo.data || !mask.data || photo.width < mask.width || photo.height < mask.height || mask.width <= 0 ||
        mask.height <= 0)
        return;
    // The corner constructor of QRect takes both corners as inside, hence the minus one.
    key_rows(QRect(QPoint(0, 0), QPoint(mask.width - 1, mask.height - 1)), photo, mask);
}

// Keys again only the part of the mask inside rect and leaves the rest as it is. It goes through
// the same `key_rows` as the whole update, so both follow one set of rules.
void keying_engine::update_mask_rect(QRect rect, kv::image_access_argb32 photo, kv::image_access_w8 mask) {
    if (shrink_rect.width() <= 0 || shrink_rect.height() <= 0) shrink_rect = QRectF(0, 0, photo.width, photo.height);
    if (!photo.data || !mask.data || photo.width < mask.width || photo.height < mask.height || mask.width <= 0 ||
        mask.height <= 0)
        return;
    // The rectangle may be inverted or reach past the mask; it is put in order and cut first, and
    // nothing happens when no pixel is left.
    rect = rect.normalized().intersected(QRect(0, 0, mask.width, mask.height));
    if (!rect.isEmpty()) key_rows(rect, photo, mask);
}

// Splits rect into stripes and writes each mask pixel in them once: the key kernel's result inside
// the Shrink Mask rectangle, 0 outside it. Both images are addressed from the same origin, so mask
// pixel (x, y) comes from photo pixel (x, y).
void keying_engine::key_rows(QRect rect, kv::image_access_argb32 photo, kv::image_access_w8 mask) {
    const kv::keying_kernel_set& k = kernels(false);
    kv::image_threaded_process<image8_store, 0>(
        rect,
        [this, photo, mask, &k](QRect stripe) {
            // The levels and the rectangle test are made once for each stripe from the live
            // members, not once for each row.
            const keying::mask_levels levels(controls.value_black, controls.value_white, controls.value_midrange);
            const rect_test rect(shrink_rect, mask_offset);
            const int key = chromakey_color;
            // Strides are counted in pixels, not bytes: the visible width plus the reserved pixels
            // that follow each row.
            const std::size_t photo_stride = std::size_t(photo.width) + std::size_t(photo.reserved);
            const std::size_t mask_stride = std::size_t(mask.width) + std::size_t(mask.reserved);
            const int x1 = std::max(stripe.left(), 0), x2 = std::min(stripe.right(), mask.width - 1);
            for (int y = stripe.top(); y <= std::min(stripe.bottom(), mask.height - 1); ++y) {
                unsigned char* out = &mask.data[std::size_t(y) * mask_stride].w;
                const auto* in = reinterpret_cast<const std::uint32_t*>(photo.data + std::size_t(y) * photo_stride);
                // The row falls into up to three parts. For columns 0 to 9 with 3 to 6 inside, the
                // run is {3, 7}: 0 to 2 are cleared, 3 to 6 are keyed and 7 to 9 are cleared.
                const auto run = rect.inside_run(y, x1, x2);
                const int begin = x1 + run.first, end = x1 + run.second;
                if (begin > x1) std::memset(out + x1, 0, std::size_t(begin - x1));
                if (end > begin) k.mask_row(in + begin, out + begin, end - begin, key, levels.table);
                // For a row outside the rectangle begin and end both equal x1, so this one step
                // clears the whole row.
                if (x2 + 1 > std::max(end, x1))
                    std::memset(out + std::max(end, x1), 0, std::size_t(x2 + 1 - std::max(end, x1)));
            }
        },
        false);
}

// ---------------------------------------------------------------------------------------------------------------
// Polygons

namespace {

// Compares order, colour and every coordinate exactly, as later polygons are painted after earlier
// ones and the same shapes in another order can give another raster. A list holding a NaN differs
// even from its own copy and is therefore rasterised at each update.
bool same_polygons(const std::vector<keying_engine::polygon>& a, const std::vector<keying_engine::polygon>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].white != b[i].white || a[i].points.size() != b[i].points.size()) return false;
        for (std::size_t j = 0; j < a[i].points.size(); ++j)
            if (!(a[i].points[j] == b[i].points[j])) return false;  // a NaN never compares equal
    }
    return true;
}

// Writes one byte per pixel, so the width of the stripe is also its length in bytes. An image that
// is not valid is left alone.
void fill_striped(keying_engine::image8& image, unsigned char value) {
    if (!image.is_valid()) return;
    kv::image_threaded_process<image8_store, 0>(
        image, image.rect(),
        [value](keying_engine::image8& im, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memset(im.scanline(y) + r.left(), value, std::size_t(r.width()));
        },
        false);
}

}  // namespace

// Rebuilds the correction image from the polygon list, or returns at once when both its size and
// the list are those of the last run. Polygons of two numbers also flood the optimised mask, so
// that mask has to hold the current photo's keying before this is called.
void keying_engine::update_polygons() {
    const int W = working_photo().width(), H = working_photo().height();
    if (image_polygon_mask.width() == W && image_polygon_mask.height() == H) {
        if (same_polygons(polygons, polygon_cache)) return;
    } else {
        // The cache is not consulted here: a new image holds no raster, even if the list is
        // unchanged.
        image_polygon_mask = image8(W, H);
    }
    // Starting from neutral removes the traces of polygons that were deleted or moved since the
    // last run.
    fill_striped(image_polygon_mask, correction_image_neutral);
    kv::profiling_timer timer("void MainWindow::update_polygons()", true,
                              std::uint64_t(2) * std::uint64_t(W) * std::uint64_t(H));

    const bool mask_matches =
        image_mask_optimized.width() == W && image_mask_optimized.height() == H && image_mask_optimized.is_valid();
    // Points are fractions of the photo's size, so a list is independent of the resolution: 0.25
    // on a photo 4000 wide is column 1000.
    auto pixel_of = [](float f, int extent) { return keying::saturate_int(f * float(extent)); };
    for (const polygon& p : polygons) {
        const unsigned char F = p.white ? 255 : 0;
        // The count of numbers chooses the shape: 2 are the start of a flood fill, 4 are two
        // opposite corners of a rectangle, and 6 or more are the vertices of a polygon. Other
        // counts draw nothing.
        const std::size_t n = p.points.size();
        if (n == 2) {
            // The fill writes the mask too; a mask of another photo's size is not this photo's to fill.
            if (mask_matches) flood_fill(pixel_of(p.points[0], W), pixel_of(p.points[1], H), F);
        } else if (n == 4) {
            const int x0 = pixel_of(p.points[0], W), y0 = pixel_of(p.points[1], H);
            const int x1 = pixel_of(p.points[2], W), y1 = pixel_of(p.points[3], H);
            image_polygon_mask.fill_polygon({QPoint(x0, y0), QPoint(x1, y0), QPoint(x1, y1), QPoint(x0, y1)}, F);
        } else if (n >= 6) {
            std::vector<QPoint> vertices;
            vertices.reserve(n / 2);
            // An odd number at the end has no partner and is left out, so 7 numbers give 3
            // vertices.
            for (std::size_t i = 0; i + 1 < n; i += 2)
                vertices.emplace_back(pixel_of(p.points[i], W), pixel_of(p.points[i + 1], H));
            image_polygon_mask.fill_polygon(vertices, F);
        }
    }
    // Stored last, so that the cache describes a raster that has been completed.
    polygon_cache = polygons;
}

// Spreads from the start pixel over connected mask pixels that differ from F, writing F into the
// mask and the correction image alike. It works in horizontal runs: each queued seed is extended
// right and left along its row, and new seeds are queued in the rows above and below. Starts
// outside the image are ignored.
void keying_engine::flood_fill(int px, int py, unsigned char F) {
    const int W = image_mask_optimized.width(), H = image_mask_optimized.height();
    if (px < 0 || py < 0 || px >= W || py >= H) return;
    unsigned char* mask = &image_mask_optimized.bits()->v;
    unsigned char* poly = &image_polygon_mask.bits()->v;
    // One index serves both images, which therefore need the same width and height;
    // `update_polygons` checks this before it calls.
    const auto at = [W](int x, int y) { return std::size_t(y) * std::size_t(W) + std::size_t(x); };
    // The mask is also the record of visited pixels: once filled, a pixel equals F and is not
    // taken again, and this is what brings the search to an end.
    const auto fillable = [&](int x, int y) { return mask[at(x, y)] != F; };

    // The queue is a growing list with a read position; the room reserved is slightly above the
    // trim mark, so a modest backlog does not force it to reallocate.
    constexpr std::size_t capacity = 1000100, trim = 1000000;
    if (flood_queue.capacity() < capacity) flood_queue.reserve(capacity);
    flood_queue.emplace_back(px, py);
    std::size_t head = 0;
    for (;;) {
        const int x = flood_queue[head].first, y = flood_queue[head].second;
        // Holds until this seed has filled its first pixel, whose neighbours above and below are
        // queued without a test; a seed that turns out not to be fillable ends its scans by
        // itself.
        bool first = true;
        // Scans one direction; the neighbour states start at 0 for each scan.
        auto scan = [&](int start, int step) {
            int above = 0, below = 0;
            for (int cx = start; cx >= 0 && cx < W && fillable(cx, y); cx += step) {
                if (y > 0) {
                    const int a = fillable(cx, y - 1) ? 1 : 0;
                    // Only the start of each fillable stretch in the next row is queued. If a run
                    // covers columns 3 to 9 from its seed at 3, and the row above is fillable at 3
                    // to 5 and 8 to 9, the seeds are 3 and 8; their own scans cover the rest.
                    if (first || (a == 1 && above == 0)) flood_queue.emplace_back(cx, y - 1);
                    above = a;
                }
                if (y + 1 < H) {
                    const int a = fillable(cx, y + 1) ? 1 : 0;
                    if (first || (a == 1 && below == 0)) flood_queue.emplace_back(cx, y + 1);
                    below = a;
                }
                mask[at(cx, y)] = F;
                poly[at(cx, y)] = F;
                first = false;
            }
        };
        scan(x, 1);
        // Column x belongs to the rightward scan, so the leftward one begins beside it.
        scan(x - 1, -1);
        ++head;
        if (head == flood_queue.size()) break;
        // Drops the seeds already read in one large block, as erasing them singly would move the
        // rest each time. At head 1000001 the first million go and head becomes 1, still pointing
        // at the same seed.
        if (head > trim) {
            flood_queue.erase(flood_queue.begin(), flood_queue.begin() + std::ptrdiff_t(trim));
            head -= trim;
        }
    }
    flood_queue.clear();
}

// True exactly when `update_polygons` would return without work, as it makes the same two tests.
bool keying_engine::polygon_raster_current() const {
    const int W = working_photo().width(), H = working_photo().height();
    return image_polygon_mask.width() == W && image_polygon_mask.height() == H &&
           same_polygons(polygons, polygon_cache);
}

// Gives the area in which the next `update_polygons` may change the raster, for callers that
// refresh only part of the mask. It has to be asked before that call, because the call overwrites
// the cache it compares with. The whole photo is the answer whenever a smaller area can't be
// proved; an empty rectangle means no change.
QRect keying_engine::polygon_raster_change() const {
    const int W = working_photo().width(), H = working_photo().height();
    const QRect photo(0, 0, W, H);
    // A cache of exactly one polygon without points is taken as the mark that no usable raster
    // exists.
    const bool never_rasterised = polygon_cache.size() == 1 && polygon_cache[0].points.empty();
    if (image_polygon_mask.width() != W || image_polygon_mask.height() != H || never_rasterised) return photo;
    // A flood fill runs again with every new rasterisation and writes the mask as it finds it.
    const auto floods = [](const std::vector<polygon>& list) {
        return std::any_of(list.begin(), list.end(), [](const polygon& p) { return p.points.size() == 2; });
    };
    if (floods(polygons) || floods(polygon_cache)) return photo;
    // The vertices as `update_polygons` places them; a fill stays within their bounds.
    const auto vertex = [W, H](const polygon& p, std::size_t i) {
        return QPoint(keying::saturate_int(p.points[2 * i] * float(W)),
                      keying::saturate_int(p.points[2 * i + 1] * float(H)));
    };
    const auto around = [](std::initializer_list<QPoint> points) {
        QRect r;
        // A rectangle made from one point twice is one pixel in size, so even a single vertex adds
        // to the union.
        for (const QPoint& q : points) r |= QRect(q, q);
        return r;
    };
    const auto bounds = [&](const polygon& p) {
        QRect r;
        for (std::size_t i = 0; i + 1 < p.points.size(); i += 2) r |= around({vertex(p, i / 2)});
        return r;
    };
    QRect changed;
    // Lists are compared by position. Removing A from A, B, C pairs A with B, B with C and C with
    // nothing, so the bounds of all three are counted.
    for (std::size_t i = 0; i < std::max(polygons.size(), polygon_cache.size()); ++i) {
        const polygon* before = i < polygon_cache.size() ? &polygon_cache[i] : nullptr;
        const polygon* now = i < polygons.size() ? &polygons[i] : nullptr;
        if (before && now && same_polygons({*before}, {*now})) continue;
        const std::size_t n = now ? now->points.size() / 2 : 0;
        // From here n counts vertices, not numbers. The shortcut needs a true polygon: moving one
        // corner of a two-corner rectangle shifts two of its edges along their full length, so
        // rectangles take the general path below.
        if (before && now && before->white == now->white && before->points.size() == now->points.size() && n >= 3) {
            // One vertex moved: only the rows and columns between its neighbours and its two places change their
            // crossings, and to either side of them every row keeps the parity of its edges.
            std::size_t moved = n, differing = 0;
            for (std::size_t v = 0; v < n; ++v)
                if (!(before->points[2 * v] == now->points[2 * v] &&
                      before->points[2 * v + 1] == now->points[2 * v + 1]))
                    ++differing, moved = v;
            if (differing == 1) {
                // The neighbours wrap round the outline: in a polygon of 5 vertices, moving vertex
                // 0 involves 4 and 1. They did not move, so taking them from the new list is
                // enough.
                changed |= around({vertex(*before, moved), vertex(*now, moved), vertex(*now, (moved + n - 1) % n),
                                   vertex(*now, (moved + 1) % n)});
                continue;
            }
        }
        // Both outlines count, as the old area has to return to what lies beneath and the new one
        // has to be painted.
        if (before) changed |= bounds(*before);
        if (now) changed |= bounds(*now);
    }
    // Two pixels are added on each side as a margin for the fill's edges, and the result is kept
    // inside the photo.
    return changed.isEmpty() ? QRect() : changed.adjusted(-2, -2, 2, 2).intersected(photo);
}

// Merges only inside rect. If the sizes differ it does nothing, whereas the whole merge starts the
// correction image afresh.
void keying_engine::merge_polygon_mask_rect(QRect rect, image8& correction, image8& mask) {
    if (!mask.is_valid() || !correction.is_valid() || correction.width() != mask.width() ||
        correction.height() != mask.height())
        return;
    rect = rect.normalized().intersected(mask.rect());
    if (rect.isEmpty()) return;
    const kv::keying_kernel_set& k = kernels(false);
    kv::image_threaded_process<image8_store, 0>(
        mask, rect,
        [&correction, &k](image8& m, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                k.merge_row(&m.scanline(y)[r.left()].v, &correction.scanline(y)[r.left()].v, r.width());
        },
        false);
}

// The region only decides whether a merge takes place; the merge itself covers the whole image.
void keying_engine::merge_polygon_mask(QRect region, image8& correction, image8& mask) {
    if (region.left() < 0 || region.top() < 0 || region.right() - region.left() <= 0 ||
        region.bottom() - region.top() <= 0)
        return;
    merge_whole_polygon_mask(correction, mask);
}

void keying_engine::merge_whole_polygon_mask(image8& correction, image8& mask) {
    if (correction.width() != mask.width() || correction.height() != mask.height()) {
        // A correction image of another photo: start it afresh at the mask's size, and let the next
        // rasterisation fill it even when the list has not changed.
        correction = image8(mask.width(), mask.height());
        fill_striped(correction, correction_image_neutral);
        // The cache describes the engine's own correction image alone, so it is kept when a caller
        // passes another one.
        if (&correction == &image_polygon_mask) forget_polygon_raster();
    }
    kv::profiling_timer timer(
        "void MainWindow::merge_polygon_mask(QRect, kv::image_unified<kv::image_simple<1, unsigned char> >&, "
        "kv::image_unified<kv::image_simple<1, unsigned char> >&)",
        true, std::uint64_t(2) * std::uint64_t(correction.width()) * std::uint64_t(correction.height()));
    // Checked after the replacement above, since the new image may have failed to allocate.
    if (!mask.is_valid() || !correction.is_valid()) return;
    const kv::keying_kernel_set& k = kernels(false);
    kv::image_threaded_process<image8_store, 0>(
        mask, correction.rect(),
        [&correction, &k](image8& m, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                k.merge_row(&m.scanline(y)[r.left()].v, &correction.scanline(y)[r.left()].v, r.width());
        },
        false);
}

// ---------------------------------------------------------------------------------------------------------------
// View-mode images

namespace {

kv::highlight_args highlights_of(const keying_settings& c, bool highlight_markings) {
    kv::highlight_args h{};
    // The arguments start zeroed, so with highlighting off each kind of marking stays off.
    if (!highlight_markings) return h;
    h.border = c.b_mask_border;
    h.markings = !c.b_highlight_markings;
    h.stain = c.has_stain_remover_button && !c.b_show_stain_remover;
    return h;
}

// A dial at level 0 counts as off, which also spares `prepare_tables` the work of filling the full
// table.
bool user_lut_on(const keying_settings& c) {
    return !c.lut_disabled && !c.path_lut.isEmpty() && keying::dial_level(c.dial_lut) != 0;
}

// Whether the record's images all have the output's size, so that the kernels stay inside every one of them.
bool record_fits(const keying_engine::update_images_parameters& p, bool with_photo) {
    const int w = p.image_output.width(), h = p.image_output.height();
    if (w <= 0 || h <= 0 || p.image_output.isNull()) return false;
    if (with_photo && !same_size(p.image_input, w, h)) return false;
    return has_size(p.image_mask_optimized, w, h) && has_size(p.image_brush, w, h) &&
           has_size(p.image_polygon_mask, w, h) && has_size(p.image_stain_mask, w, h);
}

// Writable rows of the output, detached on the calling (GUI) thread before any stripe starts.
struct output_rows {
    unsigned char* base;
    std::size_t stride;
    explicit output_rows(keying_engine::image_argb& out)
        : base(out.QImage::bits()), stride(std::size_t(out.bytesPerLine())) {}
    std::uint32_t* row(int y) const { return reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * stride); }
};

QRect clipped(QRect r, const keying_engine::image_argb& out) { return r.normalized().intersected(out.rect()); }

// The composite kernels' arguments under the engine's current controls.
kv::composite_args composite_args_of(const keying_engine& e, const keying::composite_values& v) {
    // The result holds bare pointers into the engine's tables, so `prepare_tables` has to run
    // first and the tables must not be resized while a kernel uses them.
    const keying_settings& controls = e.controls;
    kv::composite_args a{};
    a.key_colour = e.chromakey_color;
    a.white_brush_disables_correction = controls.settings_white_brush_disables_color_correction;
    a.recovery = v.recovery;
    a.recovery_table = v.recovery_table;
    a.desaturation = v.desaturation_level != 0;
    a.full_desaturation = v.desaturation_level == 1024 && !a.white_brush_disables_correction;
    a.desaturation_fraction = v.desaturation_fraction;
    a.desaturation_table = e.desaturation_table.data();
    a.user_lut = user_lut_on(controls);
    a.user_lut_full_strength = keying::dial_level(controls.dial_lut) == 1024;
    a.lut_fraction = v.lut_fraction;
    a.lut_full = e.lut_full.data;
    return a;
}

}  // namespace

// The 4096 rows of 4096 entries hold the 2^24 colours in order, and one spare row follows. Colour
// 0x102030 lies in row 0x102, column 0x030.
bool keying_engine::is_display_table(const image32& table) {
    return table.is_valid() && table.width() == 4096 && table.height() == 4097;
}

void keying_engine::make_display_table(image32& table) {
    // A view of the shared identity table is replaced too: the callers write every entry.
    if (is_display_table(table) && !table.buffer().mapped_bytes) return;
    image32 fresh(4096, 4097);
    // Has to come before the first write, as the hint is meant for pages not yet touched.
    advise_huge_pages(fresh.bits(), fresh.byte_size());
    // The spare row, which the transforms run over too, starts black.
    std::memset(static_cast<void*>(fresh.scanline(4096)), 0, 4096 * 4);
    table = std::move(fresh);
}

// Builds the large tables only when the current controls use them. It runs on the calling thread
// before any stripes, which then merely read the tables.
void keying_engine::prepare_tables() {
    // This tests only the number of entries, not which LUT they were made from.
    if (user_lut_on(controls) && lut_full.count < colour_table_size) calc_lut_full();
    // The desaturation table belongs to one key colour, so a change of that colour calls for a new
    // one even at full size.
    if (keying::dial_level(controls.desaturate_key) != 0 &&
        (desaturation_table.size() < colour_table_size || desaturation_table_key != chromakey_color))
        fill_desaturation_table();
}

void keying_engine::photo_view(update_images_parameters& params, const kv::keying_kernel_set& build) {
    image_argb& out = params.image_output;
    if (out.isNull() || !same_size(params.image_input, out.width(), out.height())) return;
    // Without a usable display table an identity one is put in place, so the kernel can look up
    // every pixel without a special case.
    if (!is_display_table(icc_profile_lut)) {
        make_display_table(icc_profile_lut);
        fill_identity_lut(icc_profile_lut);
        icc_profile_lut_is_identity = true;
    }
    prepare_tables();
    const output_rows rows(out);
    const kv::image_access_argb32 photo = params.image_input;
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        out, out.rect(),
        [this, &rows, photo, &build](image_argb&, QRect stripe) {
            kv::photo_view_args a{};
            a.icc_profile_lut = reinterpret_cast<const std::uint32_t*>(icc_profile_lut.bits());
            // The LUT modes replace this one only if the LUT is enabled, has a path and its dial
            // is above level 0. Level 1024 is full strength and needs no blending; the levels
            // between use the weight.
            a.mode = kv::photo_view_args::display_only;
            if (!controls.lut_disabled) {
                const int level = keying::dial_level(controls.dial_lut);
                if (!controls.path_lut.isEmpty() && level != 0) {
                    a.lut_full = lut_full.data;
                    a.mode = level == 1024 ? kv::photo_view_args::lut_full_strength : kv::photo_view_args::lut_blend;
                    a.weight = keying::dial_weight(controls.dial_lut);
                }
            }
            const std::size_t stride = std::size_t(photo.width) + std::size_t(photo.reserved);
            // Each row is written from column 0 over the photo's full width, so this depends on
            // stripes that span whole rows.
            for (int y = stripe.top(); y <= stripe.bottom(); ++y)
                build.photo_row(reinterpret_cast<const std::uint32_t*>(photo.data + std::size_t(y) * stride),
                                rows.row(y), photo.width, a);
        },
        false);
}

void keying_engine::mask_view(update_images_parameters& params, QRect rect, const kv::keying_kernel_set& build) {
    // The photo is not part of this view, so a record without one is accepted.
    if (!record_fits(params, false)) return;
    rect = clipped(rect, params.image_output);
    if (rect.isEmpty()) return;
    const output_rows rows(params.image_output);
    update_images_parameters& p = params;
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        params.image_output, rect,
        [this, &p, &rows, &build](image_argb&, QRect s) {
            const kv::highlight_args h = highlights_of(controls, p.highlight_markings);
            const rect_test test(p.shrink_rect, mask_offset);
            const int x = s.left(), n = s.width();
            for (int y = s.top(); y <= s.bottom(); ++y) {
                // The run is counted from the stripe's left edge, the same column at which the row
                // pointers below start, so the kernel can use it directly as indices.
                const auto run = test.inside_run(y, s.left(), s.right());
                build.mask_view_row(&p.image_mask_optimized.scanline(y)[x].v, &p.image_brush.scanline(y)[x].v,
                                    &p.image_polygon_mask.scanline(y)[x].v, &p.image_stain_mask.scanline(y)[x].v,
                                    rows.row(y) + x, n, run.first, run.second, h);
            }
        },
        false);
}

// Draws the keyed result into the output for rect alone, without markings; `marking_overlay` draws
// those over it in a separate pass.
void keying_engine::composite(update_images_parameters& params, QRect rect, const kv::keying_kernel_set& build) {
    if (!record_fits(params, true)) return;
    rect = clipped(rect, params.image_output);
    if (rect.isEmpty()) return;
    prepare_tables();
    const output_rows rows(params.image_output);
    update_images_parameters& p = params;
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        params.image_output, rect,
        [this, &p, &rows, &build](image_argb&, QRect s) {
            // Kept beside the arguments for the whole stripe, as they take their recovery table
            // from it.
            const keying::composite_values v(controls);
            const kv::composite_args a = composite_args_of(*this, v);
            const rect_test test(p.shrink_rect, mask_offset);
            const std::size_t stride = std::size_t(p.image_input.width) + std::size_t(p.image_input.reserved);
            const int x = s.left(), n = s.width();
            for (int y = s.top(); y <= s.bottom(); ++y) {
                const auto run = test.inside_run(y, s.left(), s.right());
                const auto* photo =
                    reinterpret_cast<const std::uint32_t*>(p.image_input.data + std::size_t(y) * stride);
                build.composite_row(photo + x, &p.image_mask_optimized.scanline(y)[x].v,
                                    &p.image_brush.scanline(y)[x].v, rows.row(y) + x, n, run.first, run.second, a);
            }
        },
        false);
}

bool keying_engine::composite_alpha(update_images_parameters& params, QRect rect, unsigned char* alpha,
                                    std::size_t pitch, const kv::keying_kernel_set& build) {
    // Computes the same pixels as `composite` but hands back only their alpha, leaving the
    // output's rows unwritten; the output serves for its size.
    if (!record_fits(params, true)) return false;
    const QRect area = clipped(rect, params.image_output);
    // A rectangle that reaches past the output is refused rather than cut, because alpha is laid
    // out from the corner of the rectangle asked for.
    if (area != rect.normalized()) return false;
    if (area.isEmpty()) return true;
    prepare_tables();
    update_images_parameters& p = params;
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        params.image_output, area,
        [this, &p, &build, alpha, pitch, area](image_argb&, QRect s) {
            const keying::composite_values v(controls);
            const kv::composite_args a = composite_args_of(*this, v);
            const rect_test test(p.shrink_rect, mask_offset);
            const std::size_t stride = std::size_t(p.image_input.width) + std::size_t(p.image_input.reserved);
            const int x = s.left(), n = s.width();
            // Each row is composed into a row of the stripe's own, of which the alpha alone is kept.
            std::vector<std::uint32_t> row(static_cast<std::size_t>(n));
            for (int y = s.top(); y <= s.bottom(); ++y) {
                const auto run = test.inside_run(y, s.left(), s.right());
                const auto* photo =
                    reinterpret_cast<const std::uint32_t*>(p.image_input.data + std::size_t(y) * stride);
                build.composite_row(photo + x, &p.image_mask_optimized.scanline(y)[x].v,
                                    &p.image_brush.scanline(y)[x].v, row.data(), n, run.first, run.second, a);
                // With the area at (100, 50) and a pitch of 200, the pixel (103, 52) goes to byte
                // 2 × 200 + 3 = 403.
                unsigned char* to = alpha + std::size_t(y - area.top()) * pitch + (x - area.left());
                for (int i = 0; i < n; ++i) to[i] = static_cast<unsigned char>(row[std::size_t(i)] >> 24);
            }
        },
        false);
    return true;
}

namespace {

// The record's pixels at the columns xs[from .. from + n) of photo row y (n > 0, xs rising inside the photo), with
// the Shrink Mask run over them: the inside samples follow each other, [begin, end). The polygon and stain pixels
// are gathered for the marking overlay only.
struct sampled_row {
    std::vector<std::uint32_t> photo;
    std::vector<std::uint8_t> mask, brush, polygon, stain;
    int begin = 0, end = 0;

    sampled_row(int n, bool markings)
        : photo(std::size_t(std::max(n, 0))),
          mask(photo.size()),
          brush(photo.size()),
          polygon(markings ? photo.size() : 0),
          stain(markings ? photo.size() : 0) {}

    // Copies scattered pixels of one row into adjoining places, so the row kernels can run on them
    // as on an ordinary row. The buffers are reused from row to row, and begin and end are set
    // anew each time.
    void gather(const keying_engine::update_images_parameters& p, const rect_test& test, const std::vector<int>& xs,
                int from, int n, int y) {
        const std::size_t stride = std::size_t(p.image_input.width) + std::size_t(p.image_input.reserved);
        const auto* photo_row = reinterpret_cast<const std::uint32_t*>(p.image_input.data + std::size_t(y) * stride);
        const auto* mask_row = p.image_mask_optimized.scanline(y);
        const auto* brush_row = p.image_brush.scanline(y);
        for (int k = 0; k < n; ++k) {
            const int x = xs[std::size_t(from + k)];
            photo[std::size_t(k)] = photo_row[x];
            mask[std::size_t(k)] = mask_row[x].v;
            brush[std::size_t(k)] = brush_row[x].v;
        }
        if (!polygon.empty()) {
            const auto* polygon_row = p.image_polygon_mask.scanline(y);
            const auto* stain_row = p.image_stain_mask.scanline(y);
            for (int k = 0; k < n; ++k) {
                const int x = xs[std::size_t(from + k)];
                polygon[std::size_t(k)] = polygon_row[x].v;
                stain[std::size_t(k)] = stain_row[x].v;
            }
        }
        // The Shrink Mask test over the sampled columns: the inside ones follow each other.
        const int x_first = xs[std::size_t(from)];
        const auto run = test.inside_run(y, x_first, xs[std::size_t(from + n - 1)]);
        // Both at n stand for no sample inside, which is also the result for a row outside the
        // rectangle.
        begin = end = n;
        if (run.second > run.first) {
            for (int k = 0; k < n; ++k) {
                // Turns a run of photo columns into a run of samples. With columns 2, 5, 9, 14 and
                // 5 to 9 inside, the run is {3, 8} and the offsets are 0, 3, 7, 12, so begin is 1
                // and end is 3. If no sample falls in the run, begin equals end.
                const int offset = xs[std::size_t(from + k)] - x_first;
                if (offset >= run.first && begin == n) begin = k;
                if (offset >= run.second) {
                    end = k;
                    break;
                }
            }
            end = std::max(begin, end);
        }
    }
};

}  // namespace

void keying_engine::composite_samples(update_images_parameters& params, const std::vector<int>& xs,
                                      const std::vector<int>& ys, image_argb& samples,
                                      const kv::keying_kernel_set& build) {
    // Renders one pixel for each pair of a column in xs and a row in ys, markings included,
    // without composing the full photo. The samples image must measure exactly one pixel per
    // entry; xs must rise, while ys may come in any order.
    if (!record_fits(params, true) || samples.isNull() || samples.width() != int(xs.size()) ||
        samples.height() != int(ys.size()))
        return;
    prepare_tables();
    const output_rows rows(samples);
    const int W = params.image_output.width(), H = params.image_output.height();
    // The columns inside the photo follow each other, as xs rises: [i0, i1).
    const int i0 = int(std::lower_bound(xs.begin(), xs.end(), 0) - xs.begin());
    // With xs of -10, 20, 90 and 130 over a photo 100 wide, i0 is 1 and i1 is 3.
    const int i1 = int(std::lower_bound(xs.begin(), xs.end(), W) - xs.begin());
    update_images_parameters& p = params;
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        samples, samples.rect(),
        [this, &p, &rows, &build, &xs, &ys, H, i0, i1](image_argb&, QRect s) {
            const keying::composite_values v(controls);
            const kv::composite_args a = composite_args_of(*this, v);
            const kv::highlight_args h = highlights_of(controls, p.highlight_markings);
            const rect_test test(p.shrink_rect, mask_offset);
            const int from = std::max(i0, s.left()), to = std::min(i1, s.left() + s.width());
            // May be zero or less when the stripe has no column inside the photo; the buffers are
            // then empty and the loop below only clears.
            const int n = to - from;
            sampled_row at(n, true);
            for (int j = s.top(); j <= s.bottom(); ++j) {
                std::uint32_t* out = rows.row(j);
                // Cleared first, so samples beside, above or below the photo come out fully
                // transparent.
                std::fill(out + s.left(), out + s.left() + s.width(), 0u);
                const int y = ys[std::size_t(j)];
                if (y < 0 || y >= H || n <= 0) continue;
                at.gather(p, test, xs, from, n, y);
                build.composite_row(at.photo.data(), at.mask.data(), at.brush.data(), out + from, n, at.begin, at.end,
                                    a);
                build.overlay_row(out + from, at.brush.data(), at.polygon.data(), at.stain.data(), n, h);
            }
        },
        false);
}

bool keying_engine::composite_alpha_samples(update_images_parameters& params, const std::vector<int>& xs,
                                            const std::vector<int>& ys, unsigned char* alpha, std::size_t pitch,
                                            const kv::keying_kernel_set& build) {
    if (!record_fits(params, true)) return false;
    const int W = params.image_output.width(), H = params.image_output.height();
    // Unlike `composite_samples`, this refuses positions outside the photo and lists that fall,
    // before alpha is touched. Repeated positions pass: 4, 4, 7 is accepted and 4, 3 is not.
    for (const std::vector<int>* c : {&xs, &ys})
        for (std::size_t k = 0; k < c->size(); ++k)
            if ((*c)[k] < 0 || (*c)[k] >= (c == &xs ? W : H) || (k > 0 && (*c)[k] < (*c)[k - 1])) return false;
    const int n = int(xs.size());
    if (n == 0 || ys.empty()) return true;
    prepare_tables();
    // A few samples a row: the calling thread makes them sooner than the pool's stripes would start.
    const keying::composite_values v(controls);
    const kv::composite_args a = composite_args_of(*this, v);
    const rect_test test(params.shrink_rect, mask_offset);
    // No marking overlay follows here, so the polygon and stain pixels are not gathered.
    sampled_row at(n, false);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < ys.size(); ++j) {
        at.gather(params, test, xs, 0, n, ys[j]);
        build.composite_row(at.photo.data(), at.mask.data(), at.brush.data(), row.data(), n, at.begin, at.end, a);
        // Rows of alpha follow the position in ys, not the photo row: the third entry goes to 2 ×
        // pitch, whatever its value.
        unsigned char* to = alpha + j * pitch;
        for (int i = 0; i < n; ++i) to[i] = static_cast<unsigned char>(row[std::size_t(i)] >> 24);
    }
    return true;
}

// Draws the markings onto what the output already holds, so the view's own pixels have to be
// rendered over the same rectangle first. The photo is not read, and a record without one is
// accepted.
void keying_engine::marking_overlay(update_images_parameters& params, QRect rect, const kv::keying_kernel_set& build) {
    if (!record_fits(params, false)) return;
    rect = clipped(rect, params.image_output);
    if (rect.isEmpty()) return;
    const output_rows rows(params.image_output);
    update_images_parameters& p = params;
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        params.image_output, rect,
        [this, &p, &rows, &build](image_argb&, QRect s) {
            const kv::highlight_args h = highlights_of(controls, p.highlight_markings);
            const int x = s.left(), n = s.width();
            for (int y = s.top(); y <= s.bottom(); ++y)
                build.overlay_row(rows.row(y) + x, &p.image_brush.scanline(y)[x].v,
                                  &p.image_polygon_mask.scanline(y)[x].v, &p.image_stain_mask.scanline(y)[x].v, n, h);
        },
        false);
}
