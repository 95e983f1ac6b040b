/*
 * Finds small holes and specks in a mask and turns them into a correction image that is later
 * applied to the mask. Two flood-fill searches run in parallel over the same mask and brush, each
 * writing its own image of 0, 127 or 255. Their results are then summed around the neutral 127
 * into the stain image, and a separate call merges that image into the mask. During a search the
 * result bytes double as visit markers, so they are meaningful only once the search has ended.
 */
#include "stain_removal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <kv/core/profiling_timer.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/image/store/thread.h>

#include "keying_simd.h"
#include <emmintrin.h>

namespace kv {

namespace {

using image8 = image_unified<image_simple<1, unsigned char>>;

// Working values of a search image.
constexpr unsigned char unvisited = 129;
constexpr unsigned char growing = 128;
constexpr unsigned char settled = 127;

// The neutral brush value needs its own case, because the formula would give -1 for 127. The sum
// stays unclamped: mask 200 with brush 255 gives 455, with brush 0 it gives -55.
inline int corrected(unsigned char m, unsigned char b) { return int(m) + (b == 127 ? 0 : 2 * int(b) - 255); }

template <stain_kind Kind>
inline bool non_candidate(int c) {
    return Kind == stain_kind::hole ? c >= 255 : c <= 0;
}

// Bit i set when pixel i of the 16 is not a candidate, computed in 16-bit lanes.
template <stain_kind Kind>
inline int non_candidates16(const unsigned char* m, const unsigned char* b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
    const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    // Comparing gives 0xFF for a neutral brush byte. Unpacking that byte with itself widens it to
    // a full 0xFFFF lane, so the and-not below zeroes the offset in just those lanes.
    const __m128i neutral = _mm_cmpeq_epi8(bv, _mm_set1_epi8(127));
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i m16 = h == 0 ? _mm_unpacklo_epi8(mv, zero) : _mm_unpackhi_epi8(mv, zero);
        const __m128i b16 = h == 0 ? _mm_unpacklo_epi8(bv, zero) : _mm_unpackhi_epi8(bv, zero);
        const __m128i n16 = h == 0 ? _mm_unpacklo_epi8(neutral, neutral) : _mm_unpackhi_epi8(neutral, neutral);
        const __m128i offset = _mm_andnot_si128(n16, _mm_sub_epi16(_mm_add_epi16(b16, b16), _mm_set1_epi16(255)));
        const __m128i c = _mm_add_epi16(m16, offset);
        half[h] =
            Kind == stain_kind::hole ? _mm_cmpgt_epi16(c, _mm_set1_epi16(254)) : _mm_cmplt_epi16(c, _mm_set1_epi16(1));
    }
    // Signed packing keeps a lane of -1 as 0xFF and a lane of 0 as 0, in pixel order, so the mask
    // has one bit for each pixel.
    return _mm_movemask_epi8(_mm_packs_epi16(half[0], half[1]));
}

// Flood fill over one image, with the result buffer serving as its state: 129 is not looked at
// yet, 128 belongs to the region being grown, 127 is finished without change. The class borrows
// the three buffers, which must each hold w × h bytes without gaps between rows.
template <stain_kind Kind>
class stain_search {
public:
    stain_search(unsigned char* s, const unsigned char* m, const unsigned char* b, int w, int h)
        : s_(s), m_(m), b_(b), w_(w), h_(h) {
        queue_.reserve(2);
    }

    void run(QRect rect, int size) {
        const std::size_t total = std::size_t(w_) * std::size_t(h_);
        // The whole image is marked, not just the rectangle, because a region seeded inside the
        // rectangle may grow beyond it.
        std::memset(s_, unvisited, total);
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(w_);
            int x = rect.left();
            while (x <= rect.right()) {
                // Runs of non-candidates (the bulk of the backdrop or the subject) are settled 16 at a
                // time; a non-candidate only ever holds 129 or 127, so overwriting it with 127 is exact.
                if (rect.right() - x + 1 >= 16) {
                    const int bits = non_candidates16<Kind>(m_ + row + x, b_ + row + x);
                    if (bits == 0xFFFF) {
                        std::memset(s_ + row + x, settled, 16);
                        x += 16;
                        continue;
                    }
                    // Some bit is clear here, so the count is defined. Bits 0x0007 give 3: three
                    // pixels are settled and x moves to the first candidate, which may already
                    // belong to a finished region.
                    const int first = __builtin_ctz(unsigned(~bits) & 0xFFFFu);
                    std::memset(s_ + row + x, settled, std::size_t(first));
                    x += first;
                }
                const std::size_t i = row + std::size_t(x);
                if (s_[i] == unvisited) {
                    if (non_candidate<Kind>(corrected(m_[i], b_[i])))
                        s_[i] = settled;
                    else
                        grow(x, y, size);
                }
                ++x;
            }
        }
        // Pixels no region from the rectangle reached mean no change, whatever their working value.
        if (rect != QRect(0, 0, w_, h_)) {
            // A search over the whole image skips this pass, since its scan has already looked at
            // each pixel. Otherwise pixels still at 129 would leave the search as if they were
            // corrections.
            for (std::size_t i = 0; i < total; ++i)
                if (s_[i] == unvisited) s_[i] = settled;
        }
    }

private:
    bool candidate(std::size_t i) const { return !non_candidate<Kind>(corrected(m_[i], b_[i])); }

    // Queues a run of candidates in an adjacent row once instead of pixel by pixel; in_run carries
    // the state from one column to the next. If a rightward scan meets unvisited candidates at
    // columns 3 to 5 and 8, with unvisited non-candidates between them, it queues 3 and 8.
    void neighbour(int x, int y, bool& in_run) {
        const std::size_t j = std::size_t(y) * std::size_t(w_) + std::size_t(x);
        if (s_[j] != unvisited) return;
        const bool c = candidate(j);
        if (in_run) {
            in_run = c;
        } else if (c) {
            queue_.emplace_back(x, y);
            in_run = true;
        }
    }

    // One pixel of a scan; false ends the scan.
    bool visit(int cx, int ey, bool& above, bool& below) {
        const std::size_t i = std::size_t(ey) * std::size_t(w_) + std::size_t(cx);
        // A queued pixel may have been filled by an earlier scan in the meantime; its own scan
        // then ends at once and it isn't counted twice.
        if (s_[i] != unvisited) return false;
        if (!candidate(i)) {
            s_[i] = settled;
            return false;
        }
        if (ey > 0) neighbour(cx, ey - 1, above);
        if (ey + 1 < h_) neighbour(cx, ey + 1, below);
        s_[i] = growing;
        ++count_;
        col_min_ = std::min(col_min_, cx);
        col_max_ = std::max(col_max_, cx);
        return true;
    }

    // Fills the region around a seed and then decides its fate by its pixel count. Marking with
    // 128 first is necessary because the count is known only at the end. The bounds gathered on
    // the way limit the second pass to the region's own rows and columns.
    void grow(int x, int y, int size) {
        queue_.clear();
        queue_.emplace_back(x, y);
        count_ = 0;
        int row_min = h_, row_max = 0;
        col_min_ = w_;
        col_max_ = -1;
        // The queue grows inside this loop and may reallocate, so it is walked by index and the
        // entry is copied out before scanning. Entries are never removed, only cleared for the
        // next region.
        for (std::size_t q = 0; q < queue_.size(); ++q) {
            const int ex = queue_[q].first;
            const int ey = queue_[q].second;
            // Queue entries alone give the row bounds, because a scan never leaves the row of its
            // entry. The columns are tracked pixel by pixel in visit.
            row_min = std::min(row_min, ey);
            row_max = std::max(row_max, ey);
            bool above = false, below = false;
            for (int cx = ex; cx < w_ && visit(cx, ey, above, below); ++cx) {
            }
            // The leftward scan begins next to the start pixel and judges the adjacent rows
            // afresh. A run that passes over the start column can thus be queued twice, which
            // costs only a scan that ends early.
            above = below = false;
            for (int cx = ex - 1; cx >= 0 && visit(cx, ey, above, below); --cx) {
            }
        }
        // The comparison is strict: with size 5, a region of 4 pixels is corrected and one of 5 is
        // left at 127. A region has at least its seed pixel, so a size of 1 or less corrects
        // nothing.
        const unsigned char v = count_ < size ? (Kind == stain_kind::hole ? 255 : 0) : settled;
        // Every 128 of the image belongs to this region and lies inside its rows and columns.
        for (int r = row_min; r <= row_max; ++r) {
            unsigned char* p = s_ + std::size_t(r) * std::size_t(w_);
            for (int c = col_min_; c <= col_max_; ++c)
                if (p[c] == growing) p[c] = v;
        }
    }

    unsigned char* s_;
    const unsigned char* m_;
    const unsigned char* b_;
    int w_, h_;
    std::vector<std::pair<int, int>> queue_;
    int count_ = 0;
    int col_min_ = 0, col_max_ = -1;
};

// clamp(s + d - 127, 0, 255) for count bytes.
void combine_row(unsigned char* s, const unsigned char* d, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k127 = _mm_set1_epi16(127);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // The sums range from -127 to 383 and need 16-bit lanes; the unsigned saturating pack
        // below does the clamping. A filled hole alone gives 255 + 127 - 127 = 255, a removed
        // speck alone 127 + 0 - 127 = 0, and a pixel marked by both 255 + 0 - 127 = 128.
        const __m128i lo = _mm_sub_epi16(_mm_add_epi16(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero)), k127);
        const __m128i hi = _mm_sub_epi16(_mm_add_epi16(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero)), k127);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < count; ++i) s[i] = static_cast<unsigned char>(std::clamp(int(s[i]) + int(d[i]) - 127, 0, 255));
}

// The image outlives the call so that repeated searches at one size need no new allocation. Two
// overlapping calls would write into the same pixels.
image8& dust_image() {
    static image8 image;
    return image;
}

}  // namespace

void search_stains(stain_kind kind, unsigned char* result, const unsigned char* mask, const unsigned char* brush,
                   int width, int height, QRect rect, int size) {
    if (width <= 0 || height <= 0) return;
    // A rectangle wholly outside the image becomes empty here. The search then seeds nothing and
    // still fills the result with 127.
    rect = rect.intersected(QRect(0, 0, width, height));
    if (kind == stain_kind::hole)
        stain_search<stain_kind::hole>(result, mask, brush, width, height).run(rect, size);
    else
        stain_search<stain_kind::dust>(result, mask, brush, width, height).run(rect, size);
}

void merge_correction_row(unsigned char* mask, const unsigned char* correction, int count) {
    // The polygons' merge applies the same rule: one kernel serves both.
    sse2::keying_kernels().merge_row(mask, correction, count);
}

void compute_stain_mask(image8& stain, const image8& mask, const image8& brush, QSize photo_size, QRect region,
                        const stain_sizes& sizes) {
    if (stain.size() != photo_size) {
        // The old image goes first, so that both never need memory at once.
        stain = image8();
        stain = image8(photo_size.width(), photo_size.height());
        stain.fill(image_simple<1, unsigned char>::pixel_type(settled));
    }
    auto reset = [&stain] {
        if (stain.is_valid()) stain.fill(image_simple<1, unsigned char>::pixel_type(settled));
    };
    // The number test on the hole field governs both searches: if it fails, a dust size of 50
    // removes nothing either. One size below 1 doesn't stop the other search.
    if (!sizes.hole_is_number || (sizes.dust < 1 && sizes.hole < 1) || !brush.is_valid() || !stain.is_valid() ||
        mask.size() != stain.size() || brush.size() != stain.size() || !mask.is_valid()) {
        reset();
        return;
    }

    const int w = stain.width(), h = stain.height();
    profiling_timer timer("remove_stains");
    QRect rect = region;
    // Right and bottom are inclusive, so a difference of -1 means a width or height of 0. A
    // default QRect has left 0 and right -1 and therefore selects the whole image.
    if (region.right() - region.left() == -1 || region.bottom() - region.top() == -1) rect = stain.rect();
    timer.step("init");

    try {
        image8& dust = dust_image();
        if (dust.size() != stain.size()) {
            dust = image8();
            dust = image8(w, h);
        }
        // Each thread stores its exception here, and it is rethrown only after both joins, so
        // neither thread still uses these locals when the function unwinds. Each search writes its
        // own image and its own pointer and only reads the mask and brush, so no lock is needed.
        // If both fail, the hole error is the one reported.
        std::exception_ptr hole_error, dust_error;
        unsigned char* s = reinterpret_cast<unsigned char*>(stain.bits());
        unsigned char* d = reinterpret_cast<unsigned char*>(dust.bits());
        const unsigned char* m = reinterpret_cast<const unsigned char*>(mask.bits());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(brush.bits());
        {
            kv::thread hole_thread;
            kv::thread dust_thread;
            hole_thread.start([&](kv::thread&) {
                try {
                    search_stains(stain_kind::hole, s, m, b, w, h, rect, sizes.hole);
                } catch (...) {
                    hole_error = std::current_exception();
                }
            });
            dust_thread.start([&](kv::thread&) {
                try {
                    search_stains(stain_kind::dust, d, m, b, w, h, rect, sizes.dust);
                } catch (...) {
                    dust_error = std::current_exception();
                }
            });
            hole_thread.join();
            dust_thread.join();
        }
        if (hole_error) std::rethrow_exception(hole_error);
        if (dust_error) std::rethrow_exception(dust_error);
        timer.step("searching for stains in both areas in parallel", int(std::min<long long>(2LL * w * h, 0x7FFFFFFF)));

        // Both images are w bytes wide, so one offset addresses the same pixel in each. Stripes
        // cover separate pixels and can be combined in place.
        image_threaded_process<image_simple<1, unsigned char>, 0>(stain, stain.rect(), [d, w](image8& img, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const std::size_t off = std::size_t(y) * std::size_t(w) + std::size_t(r.left());
                combine_row(reinterpret_cast<unsigned char*>(img.bits()) + off, d + off, r.width());
            }
        });
    } catch (...) {
        // An interrupted search can leave 128 and 129 behind, which a later merge would apply as
        // real corrections.
        reset();
        throw;
    }
}

void merge_stain_mask(QRect region, const image8& stain, image8& mask) {
    // The cast on the first factor makes the whole product 64-bit. A reversed region can make it
    // negative, hence the floor of 0 before the unsigned conversion.
    const long long area = (long long)(region.right() - region.left() + 1) * (region.bottom() - region.top() + 1);
    profiling_timer timer("void MainWindow::merge_stain_mask(QRect)", true,
                          std::uint64_t(std::max<long long>(0, 2 * area)));
    if (!mask.is_valid() || !stain.is_valid() || mask.width() <= 2 || mask.height() <= 2 || mask.size() != stain.size())
        return;
    // Normalizing puts reversed corners in order before the intersection; the result lies inside
    // the mask, so the row offsets below stay in the buffer.
    const QRect rect = region.normalized().intersected(mask.rect());
    if (rect.isEmpty()) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(stain.bits());
    const int w = mask.width();
    image_threaded_process<image_simple<1, unsigned char>, 0>(mask, rect, [s, w](image8& img, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const std::size_t off = std::size_t(y) * std::size_t(w) + std::size_t(r.left());
            merge_correction_row(reinterpret_cast<unsigned char*>(img.bits()) + off, s + off, r.width());
        }
    });
}

}  // namespace kv
