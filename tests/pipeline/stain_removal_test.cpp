// Stain removal: the two region searches, their combination and the merge into the mask.
#include "stain_removal.h"

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/global_flags.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;

image8 filled(int w, int h, unsigned char v) {
    image8 img(w, h);
    img.fill(kv::image_simple<1, unsigned char>::pixel_type(v));
    return img;
}

// `set` and `at` pass x and y straight to `get` with no bounds check here, so callers keep
// coordinates inside the image.
unsigned char at(const image8& img, int x, int y) { return img.get(x, y).v; }
void set(image8& img, int x, int y, unsigned char v) { img.get(x, y).v = v; }

unsigned char* bytes(image8& img) { return reinterpret_cast<unsigned char*>(img.bits()); }
const unsigned char* bytes(const image8& img) { return reinterpret_cast<const unsigned char*>(img.bits()); }

// The search exactly as written, one pixel at a time, to hold the 16-pixel seed loop against.
std::vector<unsigned char> reference_search(kv::stain_kind kind, const std::vector<unsigned char>& m,
                                            const std::vector<unsigned char>& b, int w, int h, QRect rect, int size) {
    // State codes: 129 is not visited yet, 128 belongs to the region now being grown, 127 means no
    // change. 255 and 0 are the verdicts of a hole and a dust region.
    std::vector<unsigned char> s(m.size(), 129);
    // Mask value plus brush correction, left unclamped: brush 255 adds 255, 0 subtracts 255, 126
    // subtracts 3. The neutral 127 needs its own case because the formula would give -1.
    auto c = [&](int i) { return int(m[i]) + (b[i] == 127 ? 0 : 2 * int(b[i]) - 255); };
    // A settled pixel bounds the regions: fully opaque for the hole search, fully transparent for
    // the dust search. Grey values from 1 to 254 are settled in neither, so both searches can
    // claim them.
    auto settled = [&](int i) { return kind == kv::stain_kind::hole ? c(i) >= 255 : c(i) <= 0; };
    std::vector<std::pair<int, int>> q;
    // `bottom()` and `right()` are inclusive. The rectangle only limits where a region may start;
    // it is not clamped, so it must lie inside the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int i = y * w + x;
            if (s[i] != 129) continue;
            if (settled(i)) {
                s[i] = 127;
                continue;
            }
            // Seeds of one region only. The list grows while it is walked, so the loop goes by
            // index and copies each seed's coordinates before `push_back` can move the storage.
            q.assign(1, {x, y});
            int n = 0, rmin = h, rmax = 0;
            for (std::size_t k = 0; k < q.size(); ++k) {
                const int ex = q[k].first, ey = q[k].second;
                rmin = std::min(rmin, ey);
                rmax = std::max(rmax, ey);
                // Fill the seed's row to the right from the seed itself, then to the left from the
                // pixel before it, which keeps the seed from being counted twice.
                for (int dir = 0; dir < 2; ++dir) {
                    bool fa = false, fb = false;
                    for (int cx = dir == 0 ? ex : ex - 1; dir == 0 ? cx < w : cx >= 0; cx += dir == 0 ? 1 : -1) {
                        const int j = ey * w + cx;
                        // Also ends a seed queued twice, for instance once from each direction:
                        // its pixels are already 128, so `n` does not count them again.
                        if (s[j] != 129) break;
                        if (settled(j)) {
                            s[j] = 127;
                            break;
                        }
                        // Look at the rows above and below. The flag is set when a seed is queued,
                        // so the open pixels that follow it are not queued too; a settled
                        // neighbour clears it for the next run.
                        for (int side = 0; side < 2; ++side) {
                            const int ny = side == 0 ? ey - 1 : ey + 1;
                            if (ny < 0 || ny >= h) continue;
                            bool& f = side == 0 ? fa : fb;
                            const int nj = ny * w + cx;
                            if (s[nj] != 129) continue;
                            if (f)
                                f = !settled(nj);
                            else if (!settled(nj)) {
                                q.push_back({cx, ny});
                                f = true;
                            }
                        }
                        s[j] = 128;
                        ++n;
                    }
                }
            }
            // Strictly smaller than `size` is a stain: with size 3, a region of 2 pixels gets the
            // verdict and one of 3 gets 127. With size 1 nothing can be a stain.
            const unsigned char v = n < size ? (kind == kv::stain_kind::hole ? 255 : 0) : 127;
            // Pixels are filled only in the rows of seeds, so rmin to rmax holds the whole region.
            // No 128 may remain, or the next region would give these pixels its own verdict.
            for (int r = rmin; r <= rmax; ++r)
                for (int cx = 0; cx < w; ++cx)
                    if (s[r * w + cx] == 128) s[r * w + cx] = v;
        }
    }
    // Pixels that no region reached, such as those far outside the rectangle, read as no change.
    for (auto& v : s)
        if (v == 129) v = 127;
    return s;
}

TEST(stain_search, matches_the_pixel_by_pixel_search_on_noise) {
    // A fixed seed gives the same noise on each run, so a failing case can be repeated.
    std::mt19937 rng(7);
    struct shape {
        int w, h;
        QRect rect;
    };
    // Widths below, at and between multiples of 16, so that the seed loop meets full groups and
    // remainders. The last two rectangles start away from the left edge, one of them on the
    // image's last column alone.
    const shape shapes[] = {{1, 1, QRect(0, 0, 1, 1)},     {15, 4, QRect(0, 0, 15, 4)},
                            {16, 5, QRect(0, 0, 16, 5)},   {37, 23, QRect(0, 0, 37, 23)},
                            {64, 40, QRect(0, 0, 64, 40)}, {64, 40, QRect(10, 5, 33, 20)},
                            {71, 9, QRect(70, 0, 1, 9)}};
    for (const shape& sh : shapes) {
        for (int density : {10, 50, 90}) {
            std::vector<unsigned char> m(std::size_t(sh.w * sh.h)), b(m.size());
            for (std::size_t i = 0; i < m.size(); ++i) {
                // Mostly 0 and 255 with some grey, brush mostly neutral.
                const int r = int(rng() % 100);
                // With density 10, about 10 % of the pixels are 255, 5 % random grey and the other
                // 85 % 0.
                m[i] = r < density ? 255 : (r < density + 5 ? static_cast<unsigned char>(rng() % 256) : 0);
                const int rb = int(rng() % 100);
                b[i] = rb < 90 ? 127 : static_cast<unsigned char>(rng() % 256);
            }
            for (kv::stain_kind kind : {kv::stain_kind::hole, kv::stain_kind::dust}) {
                for (int size : {1, 3, 20}) {
                    std::vector<unsigned char> got(m.size());
                    kv::search_stains(kind, got.data(), m.data(), b.data(), sh.w, sh.h, sh.rect, size);
                    // Exact equality over the whole image, so pixels beyond the rectangle count as
                    // well.
                    EXPECT_EQ(got, reference_search(kind, m, b, sh.w, sh.h, sh.rect, size))
                        << sh.w << "x" << sh.h << " density " << density << " size " << size;
                }
            }
        }
    }
}

// A 60 × 40 mask: opaque subject block (10..39, 5..34) on a transparent backdrop, with a hole of `hole_px`
// pixels in the subject's row 20 and a speck of `speck_px` pixels in the backdrop's row 2.
struct scene {
    image8 mask = filled(60, 40, 0);
    image8 brush = filled(60, 40, 127);
    image8 stain;
    // The hole starts at x 15 and must stay below 25 pixels, or it reaches the block's edge and
    // joins the backdrop. The speck starts at x 45, leaving room for 15 pixels in the 60-pixel
    // row.
    scene(int hole_px, int speck_px) {
        for (int y = 5; y < 35; ++y)
            for (int x = 10; x < 40; ++x) set(mask, x, y, 255);
        for (int i = 0; i < hole_px; ++i) set(mask, 15 + i, 20, 0);
        for (int i = 0; i < speck_px; ++i) set(mask, 45 + i, 2, 255);
    }
    // The sizes come as dust then hole, while the constructor takes the hole first. The default
    // empty region has the whole mask searched.
    void run(int dust, int hole, QRect region = QRect()) {
        kv::compute_stain_mask(stain, mask, brush, mask.size(), region, {dust, hole, true});
    }
};

TEST(remove_stains, a_region_of_exactly_the_size_stays_one_smaller_goes) {
    for (int size : {1, 2, 5, 9}) {
        scene exact(size, size);
        exact.run(size, size);
        EXPECT_EQ(at(exact.stain, 15, 20), 127) << size;
        EXPECT_EQ(at(exact.stain, 45, 2), 127) << size;
        // One pixel less than 1 would be no region at all.
        if (size == 1) continue;
        scene smaller(size - 1, size - 1);
        smaller.run(size, size);
        for (int i = 0; i < size - 1; ++i) {
            EXPECT_EQ(at(smaller.stain, 15 + i, 20), 255) << size;
            EXPECT_EQ(at(smaller.stain, 45 + i, 2), 0) << size;
        }
        // The backdrop and the subject themselves are large regions and stay.
        EXPECT_EQ(at(smaller.stain, 0, 0), 127);
        // Without its small marks the block has 900 pixels and the backdrop 1500, far above the
        // largest size tried.
        EXPECT_EQ(at(smaller.stain, 20, 10), 127);
        // The merge adds the stain's correction to the mask: 255 turns the hole's 0 into 255, and
        // 0 turns the speck's 255 into 0.
        kv::merge_stain_mask(smaller.mask.rect(), smaller.stain, smaller.mask);
        EXPECT_EQ(at(smaller.mask, 15, 20), 255);
        EXPECT_EQ(at(smaller.mask, 45, 2), 0);
    }
}

TEST(remove_stains, a_small_grey_island_is_a_stain_of_both_searches) {
    // A 3 × 3 semi-transparent image is one small region of not-opaque and of not-transparent pixels.
    image8 mask = filled(3, 3, 100), brush = filled(3, 3, 127), stain;
    kv::compute_stain_mask(stain, mask, brush, mask.size(), QRect(), {10, 10, true});
    // All nine pixels are below both sizes of 10, so the hole search says 255 and the dust search
    // 0; the two together give 128.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(at(stain, x, y), 128);
    kv::merge_stain_mask(mask.rect(), stain, mask);
    // 128 corrects by 2 * 128 - 255 = 1, so 100 becomes 101.
    EXPECT_EQ(at(mask, 1, 1), 101);
    // An opaque ring around a grey pixel: a hole of one pixel inside a speck of nine.
    image8 ring = filled(9, 9, 0), ring_brush = filled(9, 9, 127), ring_stain;
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x) set(ring, x, y, 255);
    set(ring, 4, 4, 100);
    // Dust size 10 takes the nine-pixel speck, hole size 2 the single grey pixel. The centre gets
    // both verdicts and so 128; the ring is opaque to the hole search and keeps the dust verdict
    // 0.
    kv::compute_stain_mask(ring_stain, ring, ring_brush, ring.size(), QRect(), {10, 2, true});
    EXPECT_EQ(at(ring_stain, 4, 4), 128);
    EXPECT_EQ(at(ring_stain, 3, 3), 0);
    EXPECT_EQ(at(ring_stain, 0, 0), 127);
}

TEST(remove_stains, the_brush_decides_what_is_opaque_or_transparent) {
    struct row {
        unsigned char m, b;
        bool opaque, transparent;
    };
    // Sums of mask and correction, in order: 255, 0, 3 - 3 = 0, 1 + 253 = 254, 254 and 255. Only
    // 255 or more is opaque and only 0 or less transparent, so the two 254 rows are candidates in
    // both searches.
    const row rows[] = {{0, 255, true, false},  {255, 0, false, true},    {3, 126, false, true},
                        {1, 254, false, false}, {254, 127, false, false}, {255, 127, true, false}};
    for (const row& r : rows) {
        // One pixel alone in a 5 × 5 image whose other pixels are opaque (hole search) or
        // transparent (dust search): it is a stain exactly when it is a candidate.
        for (bool hole : {true, false}) {
            image8 mask = filled(5, 5, hole ? 255 : 0), brush = filled(5, 5, 127), stain;
            set(mask, 2, 2, r.m);
            set(brush, 2, 2, r.b);
            // A size of 0 turns the other search off, so the result shows one verdict alone.
            kv::compute_stain_mask(stain, mask, brush, mask.size(), QRect(), {hole ? 0 : 5, hole ? 5 : 0, true});
            const bool candidate = hole ? !r.opaque : !r.transparent;
            EXPECT_EQ(at(stain, 2, 2), candidate ? (hole ? 255 : 0) : 127)
                << int(r.m) << "/" << int(r.b) << (hole ? " hole" : " dust");
        }
    }
}

TEST(remove_stains, regions_at_the_border_are_judged_by_size) {
    image8 mask = filled(30, 20, 255), brush = filled(30, 20, 127), stain;
    set(mask, 0, 0, 0);
    set(mask, 1, 0, 0);                                // 2-pixel hole in the corner
    for (int y = 0; y < 20; ++y) set(mask, 29, y, 0);  // 20-pixel column along the right edge
    // Touching the border neither spares nor condemns a region: the 2-pixel corner is below 10 and
    // gets filled, the 20-pixel column is not.
    kv::compute_stain_mask(stain, mask, brush, mask.size(), QRect(), {0, 10, true});
    EXPECT_EQ(at(stain, 0, 0), 255);
    EXPECT_EQ(at(stain, 1, 0), 255);
    EXPECT_EQ(at(stain, 29, 10), 127);
}

TEST(remove_stains, pixels_outside_the_searched_region_mean_no_change) {
    scene s(3, 3);
    // The region reaches neither the hole nor the speck: both stay, and nothing unvisited leaks.
    s.run(10, 10, QRect(QPoint(0, 30), QPoint(5, 39)));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(at(s.stain, x, y), 127) << x << "," << y;
    // A region that touches the hole grows it fully, beyond the region.
    s.run(10, 10, QRect(QPoint(15, 20), QPoint(15, 20)));
    EXPECT_EQ(at(s.stain, 17, 20), 255);
    EXPECT_EQ(at(s.stain, 45, 2), 127);
}

TEST(remove_stains, switched_off_or_mismatched_inputs_reset_to_127) {
    struct row {
        kv::stain_sizes sizes;
        QSize brush_size;
        QSize mask_size;
    };
    // In order: both sizes 0, the switch off, no brush image, a mask narrower than the 60 × 40
    // photo, a brush wider than it.
    const row rows[] = {{{0, 0, true}, {60, 40}, {60, 40}},
                        {{5, 5, false}, {60, 40}, {60, 40}},
                        {{5, 5, true}, {0, 0}, {60, 40}},
                        {{5, 5, true}, {60, 40}, {59, 40}},
                        {{5, 5, true}, {61, 40}, {60, 40}}};
    for (const row& r : rows) {
        scene s(2, 2);
        s.stain = filled(60, 40, 0);  // an old result, to be reset
        image8 brush = r.brush_size.isEmpty() ? image8() : filled(r.brush_size.width(), r.brush_size.height(), 127);
        image8 mask = filled(r.mask_size.width(), r.mask_size.height(), 0);
        kv::compute_stain_mask(s.stain, mask, brush, QSize(60, 40), QRect(), r.sizes);
        // ASSERT ends the test on a wrong size, before the loop reads pixels that might not exist.
        ASSERT_EQ(s.stain.size(), QSize(60, 40));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) ASSERT_EQ(at(s.stain, x, y), 127);
    }
}

TEST(remove_stains, a_new_photo_size_recreates_the_stain_image) {
    scene s(2, 2);
    s.stain = filled(7, 7, 0);
    s.run(5, 5);
    EXPECT_EQ(s.stain.size(), QSize(60, 40));
    EXPECT_EQ(at(s.stain, 15, 20), 255);
}

TEST(remove_stains, results_do_not_depend_on_the_stripe_count) {
    std::vector<image8> results;
    for (int n : {1, 3, 8}) {
        // The setting is global, so it has to be in place before `run` and is erased after the
        // loop to leave later tests unaffected.
        kv::global_ints::set("custom_core_count", n);
        scene s(4, 4);
        s.run(6, 6);
        results.push_back(s.stain);
    }
    kv::global_ints::erase("custom_core_count");
    for (const image8& r : results) EXPECT_EQ(0, std::memcmp(bytes(r), bytes(results[0]), r.byte_size()));
}

TEST(merge_stain_mask, follows_the_correction_rule_only_on_usable_images) {
    // Correction values across all vector lanes and the scalar tail.
    image8 mask = filled(37, 3, 100), stain = filled(37, 3, 127);
    // Seven values against groups of sixteen: the pattern shifts from group to group, so a value
    // meets different lanes. The width 37 is two groups and five pixels.
    const unsigned char values[] = {127, 0, 255, 128, 126, 200, 100};
    // 100 plus 2 * v - 255, clamped to 0..255, with 127 adding nothing: 200 gives 100 + 145 = 245,
    // 100 gives 100 - 55 = 45, and 255 would give 355 and stops at 255.
    const int expected[] = {100, 0, 255, 101, 97, 245, 45};
    for (int x = 0; x < 37; ++x) set(stain, x, 1, values[x % 7]);
    kv::merge_stain_mask(mask.rect(), stain, mask);
    for (int x = 0; x < 37; ++x) {
        EXPECT_EQ(at(mask, x, 1), expected[x % 7]) << x;
        EXPECT_EQ(at(mask, x, 0), 100);
    }
    // Only the region changes.
    image8 part = filled(20, 20, 100), stain0 = filled(20, 20, 0);
    // The corners are inclusive, so columns and rows 5 to 9 change. The stain is 0 everywhere, so
    // a write past the region would show at x 4 in the same row.
    kv::merge_stain_mask(QRect(QPoint(5, 5), QPoint(9, 9)), stain0, part);
    EXPECT_EQ(at(part, 5, 5), 0);
    EXPECT_EQ(at(part, 10, 10), 100);
    EXPECT_EQ(at(part, 4, 5), 100);
    // A 2 × 2 mask, or a stain image of another size, changes nothing; 3 × 3 is the smallest that merges.
    image8 tiny = filled(2, 2, 100), tiny_stain = filled(2, 2, 0);
    kv::merge_stain_mask(tiny.rect(), tiny_stain, tiny);
    EXPECT_EQ(at(tiny, 0, 0), 100);
    image8 small = filled(3, 3, 100), small_stain = filled(3, 3, 0);
    kv::merge_stain_mask(small.rect(), small_stain, small);
    EXPECT_EQ(at(small, 1, 1), 0);
    image8 other = filled(10, 10, 100), other_stain = filled(10, 11, 0);
    kv::merge_stain_mask(other.rect(), other_stain, other);
    EXPECT_EQ(at(other, 1, 1), 100);
}

}  // namespace
