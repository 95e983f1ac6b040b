/*
 * Composes small synthetic photos into output pictures and checks sizes, pixels, name suffixes and
 * colour profiles against values that can be worked out by hand. A test builds a foreground with
 * keyed_photo, random_photo or single pixels, fills an output_parameters, and composes it through
 * plain or over, which run the saving and the preview instance side by side and return both
 * pictures with the name. The later tests use those general compositions as the reference: the
 * saving route in the output's rows, the view's route and the sampled quick picture must agree
 * with them. The last test holds the planned memory use against the picture that is really made.
 * No test leaves state for another; profiles opened through lcms are closed by the test that
 * opened them.
 */
#include "files/output_composition.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <kv/image/color/icc_profile_info.h>

namespace oc = output_composition;
using oc::image_argb;
using oc::image_photo;

namespace {

// The three channels differ from each other, so swapped colour channels would fail a comparison as
// surely as a wrong position.
constexpr std::uint32_t subject_colour = 0xFF1EC80Au;  // opaque (r 30, g 200, b 10)
constexpr std::uint32_t clear = 0x00000000u;
constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::uint32_t black = 0xFF000000u;

// Reads a pixel as one 0xAARRGGBB number. As a template it serves both image types, which lets a
// saved picture and a preview be compared directly. Coordinates are not checked here, so callers
// assert the size first.
template <class Img>
std::uint32_t px(const Img& image, int x, int y) {
    return image.get(x, y).value();
}

// Tells whether any profile with data is attached, not which one. The pointer is tested first
// because the size and data are read through it.
bool has_profile(const image_photo& image) {
    const FIICCPROFILE* profile = image.store().get_icc_profile();
    return profile && profile->size > 0 && profile->data;
}

template <class Img>
void put(Img& image, int x, int y, std::uint32_t v) {
    // Assigns through what get returns, so the image itself changes. The value goes in as given,
    // including colours under alpha 0, which some tests rely on.
    image.get(x, y) = kv::pixel_argb::from_value(v);
}

/// A keyed photo: transparent everywhere but an opaque block, the subject, at the inclusive rectangle r.
image_argb keyed_photo(int w, int h, QRect r) {
    image_argb photo(w, h);
    photo.fill(kv::pixel_argb::from_value(clear));
    // The edges of a QRect are inclusive: a 20 x 10 rectangle at (4, 3) has right 23 and bottom
    // 12. For an empty rectangle bottom lies above top and nothing is painted. The rectangle must
    // lie within the photo, as nothing clips it.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) put(photo, x, y, subject_colour);
    return photo;
}

/// A photo of random colours and alphas (0, 255 and between), the same for the same seed.
image_argb random_photo(int w, int h, std::uint32_t seed = 12345u) {
    image_argb photo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A linear congruential step; unsigned arithmetic wraps at 32 bits, so the sequence is
            // the same on every platform and a failure can be repeated.
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t alpha_pick = (seed >> 8) % 4;
            // About a quarter of the pixels get alpha 0, a quarter 255, and the rest take bits 16
            // to 23, the same bits that become their red. The two ends are forced because blending
            // treats them as cases of their own, and plain random bytes would seldom hit them.
            const std::uint32_t a = alpha_pick == 0 ? 0u : alpha_pick == 1 ? 255u : (seed >> 16) & 0xFFu;
            put(photo, x, y, (a << 24) | (seed & 0x00FFFFFFu));
        }
    return photo;
}

// The value's alpha is kept as given, so a background can also be made partly or fully
// transparent.
image_photo solid_background(int w, int h, std::uint32_t v) {
    image_photo b(w, h);
    b.fill(kv::pixel_argb::from_value(v));
    return b;
}

/// Both instances compose; the saving one's pixels must be the preview's.
struct composed {
    image_photo saved;
    image_argb preview;
    QString name;
};

// Runs one composition twice, into an image_photo and into an image_argb, each with its own name
// starting from the same text. Names, sizes and pixels must agree, so a caller can afterwards
// check either picture and have covered both. The functor must accept both output types, hence the
// generic lambdas in plain and over.
template <class Compose>
composed compose_both(Compose compose) {
    composed c;
    QString preview_name = QStringLiteral("photo_ov");
    c.name = QStringLiteral("photo_ov");
    compose(c.saved, c.name);
    compose(c.preview, preview_name);
    EXPECT_EQ(c.name, preview_name);
    EXPECT_EQ(c.saved.size(), c.preview.size());
    // Pixels are compared just where the sizes agree, since the loop would otherwise read outside
    // the smaller picture. Differences are counted so that a broken composition gives one failure
    // instead of one per pixel.
    if (c.saved.size() == c.preview.size()) {
        int differing = 0;
        for (int y = 0; y < c.saved.height(); ++y)
            for (int x = 0; x < c.saved.width(); ++x) differing += px(c.saved, x, y) != px(c.preview, x, y);
        EXPECT_EQ(differing, 0) << "saving and preview pixels differ";
    }
    return c;
}

composed plain(const image_argb& fg, const oc::output_parameters& p) {
    return compose_both([&](auto& out, QString& name) { oc::compose_plain(out, name, fg, p); });
}

composed over(const image_argb& fg, const oc::output_parameters& p) {
    return compose_both([&](auto& out, QString& name) { oc::compose_over_background(out, name, fg, p); });
}

// Maps 0 to transparent, 1 to white and any other value to black, so it is meaningful for the
// plain types 0 to 2 and not for type 3, a background image.
const char* suffix_of(int type) {
    return type == 0 ? "_transparent_background" : type == 1 ? "_white_background" : "_black_background";
}

std::uint32_t canvas_of(int type) { return type == 0 ? clear : type == 1 ? white : black; }

}  // namespace

// A 40 x 30 keyed photo with a 20 x 10 subject at (4, 3): every mode over every plain background.
TEST(output_composition, modes_by_plain_background_give_sizes_pixels_and_suffixes) {
    const QRect subject(4, 3, 20, 10);
    const image_argb fg = keyed_photo(40, 30, subject);
    struct mode_case {
        const char* what;
        std::function<void(oc::output_parameters&)> set;
        QSize size;
        QPoint subject_at;  // a pixel that shows the subject
        QPoint canvas_at;   // a pixel that shows the background colour
    };
    const mode_case cases[] = {
        {"keep original size",
         [](oc::output_parameters& p) { p.mode = oc::size_mode::keep_size; },
         {40, 30},
         {4, 3},
         {30, 20}},
        {"keep subject, margin 3 px",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             // Three pixels on each side make 20 + 2 × 3 = 26 by 10 + 2 × 3 = 16. The subject then
             // starts at (3, 3) and (2, 2) is the innermost corner of the frame, so an error of
             // one pixel shows.
             p.margin = QStringLiteral("3");
         },
         {26, 16},
         {3, 3},
         {2, 2}},
        {"keep subject, margin 10 % of 20",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             // The percentage is of the subject's larger side: 10 % of 20 is 2, which gives 24 x
             // 14 and not a different frame for each side.
             p.margin = QStringLiteral("10");
             p.margin_percent = true;
         },
         {24, 14},
         {2, 2},
         {1, 1}},
        {"given size 100 x 50 (Fit)",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::given_size;
             p.size_x = QStringLiteral("100");
             p.size_y = QStringLiteral("50");
             // Scaled by 5, the 20 x 10 subject fills 100 x 50 exactly, so no canvas pixel is left
             // to look at. The Fill cases below leave this flag at its default.
             p.fill_canvas = false;
         },
         {100, 50},
         {50, 25},
         {-1, -1}},
        {"given size 100 x 100 (Fill)",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::given_size;
             p.size_x = QStringLiteral("100");
             // The width limits the scale to 5, so the subject becomes 100 x 50 and is centred on
             // rows 25 to 74. Row 10 therefore shows the canvas.
             p.size_y = QStringLiteral("100");
         },
         {100, 100},
         {50, 50},
         {50, 10}},
        {"given size 60 x 60, padding 5 px (Fill)",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::given_size;
             p.size_x = QStringLiteral("60");
             p.size_y = QStringLiteral("60");
             // The padding leaves 50 x 50 inside the 60 x 60 canvas. The subject is scaled by 2.5
             // to 50 x 25 and centred, so row 30 crosses it and row 8 lies above it.
             p.padding = QStringLiteral("5");
         },
         {60, 60},
         {30, 30},
         {30, 8}},
        {"given size without width: crop plus padding",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::given_size;
             // With one of the two sides left out nothing is scaled: the result is the 20 x 10
             // crop with 2 pixels of padding on each side, 24 x 14.
             p.size_y = QStringLiteral("60");
             p.padding = QStringLiteral("2");
         },
         {24, 14},
         {2, 2},
         {1, 1}},
        // Centre (13, 7) moved to (20, 15): the subject at (11, 11) to (30, 20).
        {"only centre",
         [](oc::output_parameters& p) { p.mode = oc::size_mode::only_center; },
         {40, 30},
         {11, 11},
         {5, 5}},
    };
    for (const auto& c : cases) {
        for (int type = 0; type <= 2; ++type) {
            SCOPED_TRACE(testing::Message() << c.what << ", type " << type);
            oc::output_parameters p;
            p.type = type;
            p.subject_box = subject;
            // Runs after the common fields are filled, so a case may override them.
            c.set(p);
            const composed r = plain(fg, p);
            // An assertion that ends the test, because the pixel positions below are valid just
            // for the expected size.
            ASSERT_EQ(r.saved.size(), c.size);
            EXPECT_EQ(r.name, QStringLiteral("photo_ov") + QString::fromLatin1(suffix_of(type)));
            EXPECT_EQ(px(r.preview, c.subject_at.x(), c.subject_at.y()), subject_colour);
            // A negative x marks a case in which the subject covers the whole picture.
            if (c.canvas_at.x() >= 0) {
                EXPECT_EQ(px(r.preview, c.canvas_at.x(), c.canvas_at.y()), canvas_of(type));
            }
        }
    }
}

TEST(output_composition, saving_instance_carries_the_working_profile) {
    const image_argb fg = keyed_photo(8, 6, QRect(1, 1, 3, 3));
    image_photo working(8, 6);
    cmsHPROFILE srgb = kv::create_srgb_profile();
    working.store().set_icc_profile_handle(srgb);
    // The handle is closed before anything is composed, so the profile found on the saved picture
    // has to come from what the store holds and not from this handle.
    cmsCloseProfile(srgb);
    oc::output_parameters p;
    p.type = 1;
    p.working_photo = &working;
    // Keeping the subject yields a 3 x 3 crop instead of the full photo, and the profile has to
    // arrive on that picture as well.
    for (auto mode : {oc::size_mode::keep_size, oc::size_mode::keep_subject}) {
        p.mode = mode;
        p.subject_box = QRect(1, 1, 3, 3);
        const composed r = plain(fg, p);
        EXPECT_TRUE(has_profile(r.saved));
    }
}

// Half-transparent black over white gives 255 × (255 - 128) / 255 = 127, which is 0x7F, in every
// colour channel, and the result is opaque. The last check reads the foreground again, because the
// general composition must leave its input as it was.
TEST(output_composition, white_background_blends_half_transparent_black_to_127) {
    image_argb fg(2, 1);
    put(fg, 0, 0, 0x80000000u);
    put(fg, 1, 0, 0x00000000u);
    oc::output_parameters p;
    p.type = 1;
    const composed r = plain(fg, p);
    EXPECT_EQ(px(r.preview, 0, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(px(r.preview, 1, 0), white);
    EXPECT_EQ(px(fg, 0, 0), 0x80000000u) << "the foreground is not changed";
}

// Width 1000, height 1000, padding 0 and a 400 x 200 subject.
TEST(output_composition, given_size_worked_example_fit_and_fill) {
    const QRect subject(50, 50, 400, 200);
    const image_argb fg = keyed_photo(500, 300, subject);
    oc::output_parameters p;
    p.mode = oc::size_mode::given_size;
    p.subject_box = subject;
    p.size_x = p.size_y = QStringLiteral("1000");
    p.padding = QStringLiteral("0");
    // The scale is the smaller of 1000 / 400 = 2.5 and 1000 / 200 = 5, so the subject becomes 1000
    // x 500. Without filling, the picture ends there and does not reach the requested height.
    p.fill_canvas = false;
    EXPECT_EQ(plain(fg, p).saved.size(), QSize(1000, 500));

    p.fill_canvas = true;
    for (int type = 0; type <= 2; ++type) {
        p.type = type;
        const composed r = plain(fg, p);
        ASSERT_EQ(r.preview.size(), QSize(1000, 1000));
        // The scaled subject is centred in the height: (1000 - 500) / 2 = 250, so it covers rows
        // 250 to 749. Checking both sides of each edge at the first, middle and last column shows
        // that the edges are exact and that no canvas colour is mixed into them.
        for (int x : {0, 500, 999}) {
            EXPECT_EQ(px(r.preview, x, 249), canvas_of(type)) << x;
            EXPECT_EQ(px(r.preview, x, 250), subject_colour) << x;
            EXPECT_EQ(px(r.preview, x, 749), subject_colour) << x;
            EXPECT_EQ(px(r.preview, x, 750), canvas_of(type)) << x;
        }
    }
}

TEST(output_composition, padding_that_leaves_no_pixel_ends_with_the_bare_crop) {
    const QRect subject(4, 3, 20, 10);
    const image_argb fg = keyed_photo(40, 30, subject);
    oc::output_parameters p;
    p.type = 1;
    p.mode = oc::size_mode::given_size;
    p.subject_box = subject;
    p.size_x = p.size_y = QStringLiteral("100");
    // On a canvas of 100, padding of 50 on both sides leaves 0 pixels and padding of 60 leaves
    // -20. Both end the composition early, with the 20 x 10 crop and without suffix or profile.
    for (const char* padding : {"50", "60"}) {
        p.padding = QString::fromLatin1(padding);
        const composed r = plain(fg, p);
        EXPECT_EQ(r.saved.size(), QSize(20, 10)) << padding;
        EXPECT_EQ(r.name, QStringLiteral("photo_ov")) << "no suffix";
        EXPECT_FALSE(has_profile(r.saved));
    }
    // The crop is the photo's own pixels, transparency kept: no background step ran.
    p.padding = QStringLiteral("50");
    // This photo's subject is one column narrower than the box, so column 19 of the crop, column
    // 23 of the photo, is transparent. The type is still white: had the background step run, the
    // pixel would be white instead of clear.
    const image_argb hole = keyed_photo(40, 30, QRect(4, 3, 19, 10));
    EXPECT_EQ(px(plain(hole, p).preview, 19, 0), clear);
}

TEST(output_composition, keep_subject_outside_the_photo_is_opaque_black_in_every_type) {
    const image_argb fg = keyed_photo(10, 10, QRect(0, 0, 5, 5));
    for (int type = 0; type <= 2; ++type) {
        oc::output_parameters p;
        p.type = type;
        p.mode = oc::size_mode::keep_subject;
        // Both corners are inclusive, so the box is 4 - (-3) + 1 = 8 wide and 7 high. Crop pixel
        // (0, 0) lies off the photo at (-3, -2), while crop pixel (3, 2) is the photo's (0, 0).
        // The part off the photo is black even for the transparent and the white type.
        p.subject_box = QRect(QPoint(-3, -2), QPoint(4, 4));
        const composed r = plain(fg, p);
        ASSERT_EQ(r.preview.size(), QSize(8, 7));
        EXPECT_EQ(px(r.preview, 0, 0), black) << type;
        EXPECT_EQ(px(r.preview, 3, 2), subject_colour) << type;
    }
}

TEST(output_composition, size_mode_moves_the_shrink_rectangle_back_by_the_mask_shift) {
    const image_argb fg = keyed_photo(40, 30, QRect(10, 10, 6, 4));
    oc::output_parameters p;
    p.mode = oc::size_mode::given_size;
    p.shrink_rect_as_subject = true;
    p.shrink_rect = QRectF(12.4, 13.6, 5.6, 3.5);  // toRect: (12, 14) 6 x 4
    // The rounded rectangle at (12, 14) minus this shift lands on (10, 10), exactly the 6 x 4
    // subject. As no size is set, the result is the bare crop and every pixel must be the
    // subject's.
    p.mask_shift = QPoint(2, 4);
    const composed r = plain(fg, p);
    ASSERT_EQ(r.preview.size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(px(r.preview, x, y), subject_colour) << x << "," << y;
    // The keep-subject mode takes the rectangle where it is.
    p.mode = oc::size_mode::keep_subject;
    // Unshifted, the rectangle covers columns 12 to 17 and rows 14 to 17. The subject ends at row
    // 13, so the crop's pixel (5, 0), the photo's (17, 14), is transparent.
    EXPECT_EQ(px(plain(fg, p).preview, 5, 0), clear);
}

TEST(output_composition, centring_moves_the_subject_and_uncovers_background) {
    // The box's centre is already (5, 5), the middle of a 10 x 10 photo, so the move is (0, 0) and
    // the subject must stay where it is.
    const image_argb centred = keyed_photo(10, 10, QRect(4, 4, 3, 3));
    oc::output_parameters p;
    p.mode = oc::size_mode::only_center;
    p.subject_box = QRect(4, 4, 3, 3);
    EXPECT_EQ(px(plain(centred, p).preview, 4, 4), subject_colour);

    image_argb fg = keyed_photo(10, 10, QRect(0, 0, 2, 2));
    // A colour used nowhere else. Moved by (5, 5) it would land at (14, 14), so finding it
    // anywhere in the result would mean that pixels wrap around instead of dropping out.
    put(fg, 9, 9, 0xFF010203u);
    p.subject_box = QRect(0, 0, 2, 2);
    p.type = 2;
    const composed r = plain(fg, p);
    // Moved by (5 - 0, 5 - 0): the subject at (5, 5), the uncovered corner black, the far pixel lost.
    EXPECT_EQ(px(r.preview, 5, 5), subject_colour);
    EXPECT_EQ(px(r.preview, 6, 6), subject_colour);
    EXPECT_EQ(px(r.preview, 0, 0), black);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_NE(px(r.preview, x, y), 0xFF010203u);

    // The two numbers are a displacement, not a target position: everything moves one column left
    // and two rows down. The photo's (1, 0) arrives at (0, 2), while the two top rows and the last
    // column are uncovered and take the canvas colour.
    const image_argb shifted = oc::center_image(fg, -1, 2, oc::canvas_colour(1));
    EXPECT_EQ(px(shifted, 0, 2), subject_colour);
    EXPECT_EQ(px(shifted, 0, 0), white);
    EXPECT_EQ(px(shifted, 9, 5), white) << "the column the move uncovered";
}

TEST(output_composition, transparent_type_fills_only_alpha_zero_with_white) {
    image_argb fg(3, 1);
    // Three alphas at the border of the rule: 0 loses its colour to white but stays transparent,
    // while 1 already counts as visible and keeps its colour, as does 255.
    put(fg, 0, 0, 0x00123456u);
    put(fg, 1, 0, 0x01123456u);
    put(fg, 2, 0, subject_colour);
    oc::output_parameters p;
    p.fill_transparent_with_white = true;
    const composed r = plain(fg, p);
    EXPECT_EQ(px(r.preview, 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(px(r.preview, 1, 0), 0x01123456u);
    EXPECT_EQ(px(r.preview, 2, 0), subject_colour);
}

TEST(output_composition, no_suffix_when_background_names_are_off) {
    const image_argb fg = keyed_photo(4, 4, QRect(1, 1, 2, 2));
    for (int type = 0; type <= 2; ++type) {
        oc::output_parameters p;
        p.type = type;
        p.append_background_name = false;
        EXPECT_EQ(plain(fg, p).name, QStringLiteral("photo_ov"));
    }
    oc::output_parameters p;
    p.type = 3;
    p.append_background_name = false;
    // A path is set so that an empty one cannot be the reason why no suffix appears.
    p.background_path = QStringLiteral("/x/studio.jpg");
    EXPECT_EQ(over(fg, p).name, QStringLiteral("photo_ov"));
}

// ---- Border ----

TEST(output_composition, border_size_rules) {
    // One row of parameters with the frame width they must give. A padding percentage is taken of
    // the target side that limits the scaling: a 200 x 100 subject for 1000 x 500 gives 10 % of
    // the height, 50, and a wider 300 x 100 one gives 10 % of the width, 100. When a target side
    // is empty, the subject's larger side counts. Text that is no number and negative values give
    // 0, and so do the modes that have no frame.
    struct border_case {
        oc::size_mode mode;
        const char *x, *y, *value;
        bool percent;
        QRect subject;
        int expected;
    } const cases[] = {
        {oc::size_mode::given_size, "1000", "500", "", false, QRect(0, 0, 200, 100), 0},
        {oc::size_mode::given_size, "1000", "500", "12", false, QRect(0, 0, 200, 100), 12},
        {oc::size_mode::given_size, "1000", "500", "10", true, QRect(0, 0, 200, 100), 50},  // 2.0 is not > 2.0
        {oc::size_mode::given_size, "1000", "500", "10", true, QRect(0, 0, 300, 100), 100},
        {oc::size_mode::given_size, "", "500", "10", true, QRect(0, 0, 300, 100), 30},  // of the larger side
        {oc::size_mode::given_size, "1000", "500", "abc", false, QRect(0, 0, 300, 100), 0},
        {oc::size_mode::given_size, "1000", "500", "-7", false, QRect(0, 0, 300, 100), 0},
        {oc::size_mode::keep_subject, "", "", "10", true, QRect(0, 0, 401, 250), 40},
        {oc::size_mode::keep_subject, "", "", "9", false, QRect(0, 0, 401, 250), 9},
        {oc::size_mode::keep_subject, "", "", "-10", true, QRect(0, 0, 401, 250), 0},
        {oc::size_mode::keep_size, "1000", "500", "10", false, QRect(0, 0, 300, 100), 0},
        {oc::size_mode::only_center, "1000", "500", "10", false, QRect(0, 0, 300, 100), 0},
        // Wider than any picture could be framed: held at the widest, the framed sides still within an int.
        {oc::size_mode::keep_subject, "", "", "100000000000", true, QRect(0, 0, 3000, 2000), oc::widest_frame},
        {oc::size_mode::given_size, "", "", "2147483647", false, QRect(0, 0, 300, 100), oc::widest_frame},
    };
    for (const auto& c : cases) {
        oc::output_parameters p;
        p.mode = c.mode;
        p.size_x = QString::fromLatin1(c.x);
        p.size_y = QString::fromLatin1(c.y);
        (c.mode == oc::size_mode::keep_subject ? p.margin : p.padding) = QString::fromLatin1(c.value);
        // Both flags get the same value, so a row decides between pixels and percent whichever
        // mode it uses; the text fields are what is told apart here.
        p.padding_percent = p.margin_percent = c.percent;
        // The margin's field is not the padding's: each mode reads its own.
        (c.mode == oc::size_mode::keep_subject ? p.padding : p.margin) = QStringLiteral("77");
        EXPECT_EQ(oc::border_size(p, c.subject), c.expected) << c.value << " " << c.subject.width();
    }
}

TEST(output_composition, border_colours_and_blend_by_type) {
    image_argb image(2, 1);
    put(image, 0, 0, subject_colour);
    put(image, 1, 0, 0x80000000u);
    // The frame's colour and the expected result for the half-transparent black pixel. Over white
    // its colour becomes 255 × 127 / 255 = 127, hence 0x7F, while its alpha stays 0x80. For type 0
    // it stays as it is, even when the transparent frame is white.
    struct colour_case {
        int type;
        bool fill_white;
        std::uint32_t frame, half;
    } const cases[] = {
        {0, false, 0x00000000u, 0x80000000u},
        {0, true, 0x00FFFFFFu, 0x80000000u},
        {1, false, 0xFFFFFFFFu, 0x807F7F7Fu},  // colour blended over the frame, alpha the pixel's
        {2, false, 0xFF000000u, 0x80000000u},
    };
    for (const auto& c : cases) {
        // A frame of 2 on every side turns 2 x 1 into 6 x 5, with the original pixels at (2, 2)
        // and (3, 2).
        const image_argb framed = oc::add_border(image, 2, c.type, c.fill_white);
        const image_photo saved =
            oc::add_border(image_photo(static_cast<const QImage&>(image)), 2, c.type, c.fill_white);
        ASSERT_EQ(framed.size(), QSize(6, 5));
        ASSERT_EQ(saved.size(), QSize(6, 5));
        // Two opposite corners, then the frame pixels directly left and right of the picture,
        // where a shifted frame would show first.
        for (QPoint at : {QPoint(0, 0), QPoint(5, 4), QPoint(1, 2), QPoint(4, 2)}) {
            EXPECT_EQ(px(framed, at.x(), at.y()), c.frame) << c.type;
            EXPECT_EQ(px(saved, at.x(), at.y()), c.frame) << c.type;
        }
        EXPECT_EQ(px(framed, 2, 2), subject_colour);
        EXPECT_EQ(px(framed, 3, 2), c.half) << c.type;
        EXPECT_EQ(px(saved, 3, 2), c.half) << c.type;
    }
    // A width of zero or less adds nothing and gives a picture of the original size.
    EXPECT_EQ(oc::add_border(image, 0, 1, false).size(), QSize(2, 1));
    EXPECT_EQ(oc::add_border(image, -4, 1, false).size(), QSize(2, 1));
}

TEST(output_composition, keep_subject_frame_follows_the_bounding_box_not_the_shrink_rectangle) {
    const image_argb fg = keyed_photo(40, 30, QRect(10, 10, 10, 10));
    oc::output_parameters p;
    p.mode = oc::size_mode::keep_subject;
    p.margin = QStringLiteral("10");
    p.margin_percent = true;
    p.subject_box = QRect(10, 10, 10, 10);  // 10 % of 10: 1
    p.shrink_rect_as_subject = true;
    // The crop is this 30 x 20 rectangle, but the percentage is still taken of the 10 x 10 box and
    // gives 1, hence 32 x 22. Taken of the rectangle it would give 3 and 36 x 26.
    p.shrink_rect = QRectF(0, 0, 30, 20);
    EXPECT_EQ(plain(fg, p).saved.size(), QSize(32, 22));
}

// Both sides are divided by their greatest common divisor: 6000 and 4000 share 2000, which leaves
// 3 and 2. When one side is 0 the divisor is the other side, so that one becomes 1 and the 0
// stays.
TEST(output_composition, aspect_ratio_in_lowest_terms) {
    EXPECT_EQ(oc::aspect_ratio(6000, 4000), QSize(3, 2));
    EXPECT_EQ(oc::aspect_ratio(1920, 1080), QSize(16, 9));
    EXPECT_EQ(oc::aspect_ratio(1, 1), QSize(1, 1));
    EXPECT_EQ(oc::aspect_ratio(4001, 3000), QSize(4001, 3000));
    EXPECT_EQ(oc::aspect_ratio(0, 5), QSize(0, 1));
    EXPECT_EQ(oc::aspect_ratio(5, 0), QSize(1, 0));
}

// ---- Over a background image ----

// A 30 x 20 photo with a 10 x 10 subject at (10, 5) over a 60 x 40 grey background: k = 2.
TEST(output_composition, placement_by_scale_and_offset) {
    const image_argb fg = keyed_photo(30, 20, QRect(10, 5, 10, 10));
    const image_photo background = solid_background(60, 40, 0xFF646464u);
    // The factor applied to the photo is scale × k, and the offsets are in background pixels. With
    // scale 0.5 the factor is 1, so the subject at (10, 5) moved by (5, 7) covers exactly (15, 12)
    // to (24, 21). With scale 2 the factor is 4 and it covers columns 40 - 20 = 20 to 59. The
    // enlarged cases leave a few pixels around the edges unchecked.
    struct placement_case {
        float scale;
        int ox, oy;
        QRect inside;  // pixels that must show the subject
        std::vector<QPoint> outside;
    } const cases[] = {
        // Enlarged 2 x: the subject's edges are interpolated, its inside is exact.
        {1.0f, 0, 0, QRect(QPoint(21, 11), QPoint(38, 28)), {{17, 20}, {42, 20}, {30, 7}, {30, 32}}},
        {0.5f, 5, 7, QRect(QPoint(15, 12), QPoint(24, 21)), {{14, 15}, {25, 15}, {20, 11}, {20, 22}}},
        {1.0f, -25, -5, QRect(QPoint(0, 6), QPoint(13, 23)), {{16, 10}, {0, 3}, {0, 26}}},
        {2.0f, -20, -10, QRect(QPoint(22, 14), QPoint(57, 37)), {{16, 20}, {30, 8}}},
        {0.25f, 100, 100, QRect(), {{0, 0}, {59, 39}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " offset " << c.ox << "," << c.oy);
        oc::output_parameters p;
        p.type = 3;
        p.background = &background;
        p.photo_width = 30;
        p.scale = c.scale;
        p.offset_x = c.ox;
        p.offset_y = c.oy;
        const composed r = over(fg, p);
        ASSERT_EQ(r.preview.size(), QSize(60, 40));
        // For the placement entirely beyond the background the rectangle is null, so this loop
        // does not run and the outside points alone are checked.
        for (int y = c.inside.top(); y <= c.inside.bottom(); ++y)
            for (int x = c.inside.left(); x <= c.inside.right(); ++x)
                ASSERT_EQ(px(r.preview, x, y), subject_colour) << x << "," << y;
        for (QPoint at : c.outside) EXPECT_EQ(px(r.preview, at.x(), at.y()), 0xFF646464u) << at.x() << "," << at.y();
    }
}

TEST(output_composition, blend_over_the_background_and_transparent_white) {
    // Each column is a case: half-transparent over a transparent background, nothing over a
    // transparent background, and nothing over a background of alpha 0x40.
    image_photo background = solid_background(3, 1, 0x00646464u);
    put(background, 2, 0, 0x40646464u);
    image_argb fg(3, 1);
    put(fg, 0, 0, 0x80C8C8C8u);
    put(fg, 1, 0, 0x00C8C8C8u);
    put(fg, 2, 0, 0x00000000u);
    oc::output_parameters p;
    p.type = 3;
    p.background = &background;
    // Colour (100 × 127 + 200 × 128) / 255 = 150, alpha 255 - 255 × 127 / 255 = 128; not weighted by A's alpha.
    EXPECT_EQ(px(over(fg, p).preview, 0, 0), 0x80969696u);
    EXPECT_EQ(px(over(fg, p).preview, 1, 0), 0x00646464u);
    EXPECT_EQ(px(over(fg, p).preview, 2, 0), 0x40646464u) << "the background's alpha where nothing covers it";
    // White replaces the colour just where the result's alpha is 0: column 1 changes, while column
    // 2 with its alpha of 0x40 keeps the background's grey.
    p.fill_transparent_with_white = true;
    const composed r = over(fg, p);
    EXPECT_EQ(px(r.preview, 1, 0), 0x00FFFFFFu);
    EXPECT_EQ(px(r.preview, 2, 0), 0x40646464u);
}

TEST(output_composition, given_size_over_a_background_fits_its_ratio) {
    const image_argb fg = keyed_photo(300, 200, QRect(10, 10, 20, 20));
    const image_photo background = solid_background(3000, 2000, 0xFF646464u);
    oc::output_parameters p;
    p.type = 3;
    p.background = &background;
    p.mode = oc::size_mode::given_size;
    // A 3000 x 2000 background has to fit into 2000 x 1000. The smaller factor, 1000 / 2000 = 0.5,
    // decides and gives 1500 x 1000, so the requested width is a limit here and not the result.
    p.size_x = QStringLiteral("2000");
    p.size_y = QStringLiteral("1000");
    p.padding = QStringLiteral("100");  // no padding, margin or border over a background
    image_argb preview;
    QString name;
    oc::compose_over_background(preview, name, fg, p);
    EXPECT_EQ(preview.size(), QSize(1500, 1000));
    // A side that is not a whole number does not count as a size, so the picture falls back to the
    // background's own size.
    p.size_x = QStringLiteral("2000.5");
    oc::compose_over_background(preview, name, fg, p);
    EXPECT_EQ(preview.size(), QSize(3000, 2000));
    p.size_x = QStringLiteral("2000");
    p.mode = oc::size_mode::keep_subject;
    oc::compose_over_background(preview, name, fg, p);
    EXPECT_EQ(preview.size(), QSize(3000, 2000));
}

TEST(output_composition, background_is_converted_into_the_working_profile_and_blurred) {
    // A linear-light background under an sRGB working photo: its greys come out lighter, as lcms computes them.
    cmsHPROFILE srgb = kv::create_srgb_profile();
    // A gamma of 1.0 makes light proportional to the stored value. With the primaries and nearly
    // the white point of sRGB, the profile differs from sRGB in its tone curve and hardly in
    // anything else.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE linear_profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(linear);

    image_photo background = solid_background(8, 8, 0xFF404040u);
    background.store().set_icc_profile_handle(linear_profile);
    image_photo working(4, 4);
    working.store().set_icc_profile_handle(srgb);
    // The expected value comes from lcms itself instead of a constant. The BGRA byte order matches
    // a 0xAARRGGBB number in little-endian memory.
    cmsHTRANSFORM t = cmsCreateTransform(linear_profile, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    std::uint32_t expected = 0xFF404040u;
    cmsDoTransform(t, &expected, &expected, 1);
    // Without its copy-alpha flag lcms does not carry the fourth channel over, so the opaque alpha
    // is set explicitly.
    expected = (expected & 0x00FFFFFFu) | 0xFF000000u;
    cmsDeleteTransform(t);
    cmsCloseProfile(linear_profile);
    cmsCloseProfile(srgb);
    // Guards the test itself: if the conversion left this grey as it was, the check below could
    // not tell a converted background from an untouched one.
    ASSERT_NE(expected, 0xFF404040u);

    const image_argb fg = keyed_photo(4, 4, QRect(0, 0, 1, 1));
    oc::output_parameters p;
    p.type = 3;
    p.background = &background;
    p.working_photo = &working;
    // Pushes the photo off the 8 x 8 background, so every pixel of the result is background alone.
    p.offset_x = 100;
    const composed r = over(fg, p);
    EXPECT_EQ(px(r.preview, 4, 4), expected);
    EXPECT_EQ(px(*p.background, 4, 4), 0xFF404040u) << "the loaded background is not changed";
    EXPECT_TRUE(has_profile(r.saved));
    // A background prepared once and handed in gives the same pictures, and stays as it was for the next.
    const auto same_with_prepared = [&fg](const oc::output_parameters& given, const composed& made) {
        // The background is prepared once here and used by over for two compositions, the saving
        // and the preview one. A composition that drew into it would spoil the second picture or
        // fail the comparison with the snapshot taken before.
        const image_photo ready = oc::prepared_background(given);
        const QImage before = static_cast<const QImage&>(image_argb(static_cast<const kv::image_freeimage&>(ready)));
        oc::output_parameters q = given;
        q.background_ready = &ready;
        const composed again = over(fg, q);
        EXPECT_EQ(static_cast<const QImage&>(again.preview), static_cast<const QImage&>(made.preview));
        // Inside a lambda an assertion leaves just the lambda; the test itself goes on.
        ASSERT_EQ(again.saved.size(), made.saved.size());
        int differing = 0;
        for (int y = 0; y < made.saved.height(); ++y)
            for (int x = 0; x < made.saved.width(); ++x) differing += px(again.saved, x, y) != px(made.saved, x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(static_cast<const QImage&>(image_argb(static_cast<const kv::image_freeimage&>(ready))), before);
    };
    same_with_prepared(p, r);

    // Blur: a single white pixel spreads out over its neighbours.
    image_photo dot = solid_background(9, 9, 0xFF000000u);
    put(dot, 4, 4, 0xFFFFFFFFu);
    p.background = &dot;
    // Without a working photo there is no profile to convert into, so any difference from the dot
    // picture comes from the blur.
    p.working_photo = nullptr;
    p.background_blur = 1;
    const composed blurred = over(fg, p);
    EXPECT_NE(px(blurred.preview, 3, 4), 0xFF000000u);
    EXPECT_NE(px(blurred.preview, 4, 4), 0xFFFFFFFFu);
    same_with_prepared(p, blurred);
}

TEST(output_composition, without_a_background_the_foreground_comes_back) {
    const image_argb fg = keyed_photo(6, 4, QRect(1, 1, 2, 2));
    const image_photo none;
    // A null pointer and an image without pixels both count as no background. The cast gives the
    // two list elements one common type, which the loop needs.
    for (const image_photo* background : {static_cast<const image_photo*>(nullptr), &none}) {
        oc::output_parameters p;
        p.type = 3;
        p.background = background;
        const composed r = over(fg, p);
        ASSERT_EQ(r.preview.size(), QSize(6, 4));
        EXPECT_EQ(px(r.preview, 1, 1), subject_colour);
        EXPECT_EQ(px(r.preview, 0, 0), clear);
        EXPECT_EQ(r.name, QStringLiteral("photo_ov")) << "empty background path: no suffix";
    }
}

// The saving composition that works in the output's own rows against the general route, on a photo of random
// colours and alphas (0, 255 and between): every plain type, with and without white transparent pixels, the
// modes it takes over and subjects inside, at the edges, reaching out of the photo, empty and given by the
// Shrink Mask rectangle, each with and without a frame. Pixels, size, name and profile must all be the same.
TEST(output_composition, saving_in_the_outputs_rows_and_the_views_one_pass_match_the_general_route) {
    // Loops over the first picture's size, so both sizes must have been asserted equal before.
    const auto same = [](const image_photo& a, const image_photo& b) {
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differing += px(a, x, y) != px(b, x, y);
        return differing;
    };
    const int W = 23, H = 17;
    const image_argb fg = random_photo(W, H);
    image_photo working(W, H);
    cmsHPROFILE srgb = kv::create_srgb_profile();
    working.store().set_icc_profile_handle(srgb);
    cmsCloseProfile(srgb);

    // The two wide boxes are 19 columns across. With a margin of 2, the one at column 2 reaches
    // exactly from column 0 to 22 and so spans the 23 columns of the photo, while the one at
    // column 3 ends at 23, one column outside.
    struct subject_case {
        const char* what;
        QRect box;
        bool shrink_as_subject;
        QRectF shrink;
    };
    const subject_case subjects[] = {
        {"inside", QRect(5, 4, 9, 7), false, QRectF()},
        {"at the edges", QRect(0, 0, W, H), false, QRectF()},
        {"framed across the photo", QRect(2, 2, W - 4, 10), false, QRectF()},
        {"framed across, off centre", QRect(3, 2, W - 4, 10), false, QRectF()},
        {"reaching out", QRect(-3, 10, 12, 11), false, QRectF()},
        {"null box", QRect(), false, QRectF()},
        {"shrink rectangle", QRect(6, 5, 4, 4), true, QRectF(2.4, 1.6, 15.5, 9.4)},
    };
    // Declared outside the loops on purpose: each case composes into the picture left by the one
    // before, so memory that is reused must not let old pixels show through.
    image_argb view;
    for (const subject_case& s : subjects)
        for (auto mode : {oc::size_mode::keep_size, oc::size_mode::keep_subject})
            for (int type : {0, 1, 2})
                for (bool white_fill : {false, true})
                    for (const char* margin : {"", "2", "25"}) {
                        oc::output_parameters p;
                        p.mode = mode;
                        p.type = type;
                        p.fill_transparent_with_white = white_fill;
                        p.margin = QString::fromLatin1(margin);
                        // The margin "25" is meant as a percentage, the other two as pixels.
                        p.margin_percent = QByteArray(margin) == "25";
                        p.subject_box = s.box;
                        p.shrink_rect_as_subject = s.shrink_as_subject;
                        p.shrink_rect = s.shrink;
                        p.working_photo = &working;
                        const std::string label =
                            std::string(s.what) + (mode == oc::size_mode::keep_size ? " keep size" : " keep subject") +
                            " type " + std::to_string(type) + (white_fill ? " white" : "") + " margin '" + margin + "'";

                        image_photo general;
                        QString general_name = QStringLiteral("photo_ov");
                        oc::compose_plain(general, general_name, fg, p);

                        // A fresh copy for each case, because the saving composition may write its
                        // result into the rows it is handed. The random photo itself has to stay
                        // intact as the input of the general route.
                        image_argb handed_over = fg;
                        // Declared after the handed-over picture and so destroyed before it: the
                        // saved pixels can lie in that picture's rows, which the plan test at the
                        // end checks by address. Keep this order.
                        image_photo saved;
                        QString name = QStringLiteral("photo_ov");
                        oc::compose_plain_for_saving(saved, name, handed_over, p);

                        EXPECT_EQ(name, general_name) << label;
                        ASSERT_EQ(saved.size(), general.size()) << label;
                        EXPECT_EQ(same(saved, general), 0) << label;
                        EXPECT_EQ(has_profile(saved), has_profile(general)) << label;

                        // The view's picture, into the last case's memory where the size allows.
                        image_argb general_view;
                        QString general_view_name = QStringLiteral("photo_ov");
                        oc::compose_plain(general_view, general_view_name, fg, p);
                        QString view_name = QStringLiteral("photo_ov");
                        oc::compose_plain_for_view(view, view_name, fg, p);
                        EXPECT_EQ(view_name, general_view_name) << label;
                        EXPECT_EQ(static_cast<const QImage&>(view), static_cast<const QImage&>(general_view)) << label;
                    }
    // A photo large enough that the framing within the output's memory runs in stripes of many rows.
    const image_argb large = random_photo(300, 400);
    // The 200 x 220 subject spans columns 30 to 229 and rows 150 to 369, so even with the frame of
    // 7 it stays inside the 300 x 400 photo. The names are reused between calls here and are not
    // compared.
    for (int type : {0, 1, 2})
        for (const char* margin : {"", "7"}) {
            oc::output_parameters p;
            p.mode = oc::size_mode::keep_subject;
            p.type = type;
            p.margin = QString::fromLatin1(margin);
            p.subject_box = QRect(30, 150, 200, 220);
            image_photo general;
            QString general_name;
            oc::compose_plain(general, general_name, large, p);
            image_argb handed_over = large;
            image_photo saved;
            QString name;
            oc::compose_plain_for_saving(saved, name, handed_over, p);
            ASSERT_EQ(saved.size(), general.size()) << type << margin;
            EXPECT_EQ(same(saved, general), 0) << type << " margin '" << margin << "'";
            image_argb general_view, view_large;
            oc::compose_plain(general_view, general_name, large, p);
            oc::compose_plain_for_view(view_large, name, large, p);
            EXPECT_EQ(static_cast<const QImage&>(view_large), static_cast<const QImage&>(general_view))
                << type << " margin '" << margin << "'";
        }
    // A view picture that someone else holds too keeps its pixels for them.
    {
        oc::output_parameters p;
        p.type = 1;
        image_argb view_out;
        QString name;
        oc::compose_plain_for_view(view_out, name, fg, p);
        const image_argb held = view_out;
        // A deep copy. A plain QImage copy would share its pixels with the held picture and could
        // change along with it, which would hide the very error looked for.
        const QImage before = static_cast<const QImage&>(held).copy();
        p.type = 2;
        oc::compose_plain_for_view(view_out, name, fg, p);
        EXPECT_EQ(static_cast<const QImage&>(held), before);
        EXPECT_NE(static_cast<const QImage&>(view_out), before);
    }
    // The caller's other copies of the output keep their pixels.
    image_argb handed_over = fg;
    // The random photo and the handed-over copy start out equal and may share memory. After
    // composing, the copy must differ from the photo, which shows both that its rows were used and
    // that the photo was detached from them first.
    image_photo saved;
    QString name;
    oc::output_parameters p;
    p.type = 1;
    oc::compose_plain_for_saving(saved, name, handed_over, p);
    EXPECT_EQ(px(saved, 0, 0) >> 24, 0xFFu);
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) changed += px(fg, x, y) != px(handed_over, x, y);
    EXPECT_GT(changed, 0);  // the handed-over output was worked in place
}

TEST(output_composition, a_drags_quick_picture_is_the_views_picture_where_it_samples_it) {
    const int W = 41, H = 29;
    const image_argb fg = random_photo(W, H, 777u);
    struct frame_case {
        const char* what;
        oc::size_mode mode;
        QRect box;
        const char* margin;
    };
    const frame_case frames[] = {
        {"keep size", oc::size_mode::keep_size, QRect(), ""},
        {"subject inside, framed", oc::size_mode::keep_subject, QRect(6, 5, 20, 15), "4"},
        {"subject reaching out", oc::size_mode::keep_subject, QRect(-5, 12, 30, 25), "3"},
        {"subject, no frame", oc::size_mode::keep_subject, QRect(2, 3, 35, 20), ""},
    };
    // The picture pixel of the first sample and the distance between samples. The third grid
    // starts at (6, 3), as when just a part of the picture is shown.
    struct grid_case {
        QPoint origin;
        int step;
    };
    const grid_case grids[] = {{QPoint(0, 0), 2}, {QPoint(0, 0), 3}, {QPoint(6, 3), 5}};
    for (const frame_case& f : frames)
        for (int type : {0, 1, 2})
            for (bool white_fill : {false, true})
                for (const grid_case& g : grids) {
                    oc::output_parameters p;
                    p.mode = f.mode;
                    p.type = type;
                    p.fill_transparent_with_white = white_fill;
                    p.margin = QString::fromLatin1(f.margin);
                    p.subject_box = f.box;
                    const std::string label = std::string(f.what) + " type " + std::to_string(type) +
                                              (white_fill ? " white" : "") + " step " + std::to_string(g.step);
                    image_argb view;
                    QString name;
                    oc::compose_plain_for_view(view, name, fg, p);
                    oc::preview_mapping m;
                    // Fills the mapping from picture to photo: the picture's size, and the photo
                    // position of its first pixel. For the 20 x 15 box at (6, 5) with a margin of
                    // 4 that is 28 x 23, starting at (2, 1).
                    ASSERT_TRUE(oc::preview_frame(p, W, H, m)) << label;
                    ASSERT_EQ(m.size, view.size()) << label;
                    ASSERT_EQ(m.scale, QPointF(1, 1)) << label;
                    const QSize size = m.size;
                    const QPoint shift = m.origin.toPoint();
                    // The samples: the foreground where each picture pixel takes it, transparent off the photo.
                    const int nx = (size.width() - g.origin.x() + g.step - 1) / g.step;
                    // Rounds up, so a last sample in an incomplete step still counts. For a width
                    // of 28, origin 6 and step 5 the same formula gives (28 - 6 + 4) / 5 = 5
                    // samples, at 6, 11, 16, 21 and 26.
                    const int ny = (size.height() - g.origin.y() + g.step - 1) / g.step;
                    image_argb samples(nx, ny);
                    for (int j = 0; j < ny; ++j)
                        for (int i = 0; i < nx; ++i) {
                            const QPoint at = g.origin + QPoint(i, j) * g.step + shift;
                            const bool inside = at.x() >= 0 && at.x() < W && at.y() >= 0 && at.y() < H;
                            // A sample that falls on the frame still carries the photo's pixel
                            // from that place, if there is one. Putting the frame's colour there
                            // is left to compose_preview.
                            put(samples, i, j, inside ? px(fg, at.x(), at.y()) : clear);
                        }
                    image_argb quick;
                    // The photo's size is passed because the samples do not reveal it: those off
                    // the photo arrive merely transparent, yet the view's picture is opaque black
                    // there inside the subject's box. The plain types have no prepared background,
                    // hence the null pointer.
                    oc::compose_preview(quick, samples, g.origin, g.step, p, W, H, nullptr);
                    ASSERT_EQ(quick.size(), samples.size()) << label;
                    int differing = 0;
                    for (int j = 0; j < ny; ++j)
                        for (int i = 0; i < nx; ++i) {
                            const QPoint at = g.origin + QPoint(i, j) * g.step;
                            differing += px(quick, i, j) != px(view, at.x(), at.y());
                        }
                    EXPECT_EQ(differing, 0) << label;
                }
    // Pictures that no samples can make: a given size or a centred subject over a plain background, a given size
    // over a background image, a background image not loaded.
    oc::output_parameters p;
    oc::preview_mapping m;
    for (auto mode : {oc::size_mode::given_size, oc::size_mode::only_center}) {
        p.mode = mode;
        EXPECT_FALSE(oc::preview_frame(p, W, H, m));
    }
    // The mode is still the centring one from the loop. The same mode gives a frame at the end,
    // once a background is set, so it is the absent background that makes this call fail.
    p.type = oc::image;
    EXPECT_FALSE(oc::preview_frame(p, W, H, m));
    const image_photo background = solid_background(60, 50, 0xFF3070A0u);
    p.background = &background;
    p.mode = oc::size_mode::given_size;
    EXPECT_FALSE(oc::preview_frame(p, W, H, m));
    p.mode = oc::size_mode::only_center;
    EXPECT_TRUE(oc::preview_frame(p, W, H, m));
}

// Over a background image the quick picture blends the samples over the prepared background as the whole picture
// does: exactly where the photo is placed at its own size, and nearly where the placement scales it.
TEST(output_composition, a_drags_quick_picture_over_a_background_image) {
    const int W = 40, H = 30;
    // A soft-edged disc of smooth colours, so that a scaled placement stays near the nearest sample.
    image_argb fg(W, H);
    // Alpha is 255 within 9 pixels of the centre and falls to 0 at 12; at a distance of 10.5 it is
    // 127. The colour ramps stay below 256, 6 × 39 = 234 and 8 × 29 = 232, so no channel spills
    // into the next one.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double d = std::hypot(x - 20.0, y - 15.0);
            const std::uint32_t a = d < 9 ? 255u : d > 12 ? 0u : std::uint32_t(255 * (12 - d) / 3);
            put(fg, x, y, (a << 24) | (std::uint32_t(x * 6) << 16) | (std::uint32_t(y * 8) << 8) | 0x40u);
        }
    image_photo background(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            put(background, x, y, 0xFF000000u | std::uint32_t(200 - 4 * x) << 8 | std::uint32_t(5 * y));
    struct placement {
        const char* what;
        float scale;
        int ox, oy;
        bool white_fill;
        // The largest difference allowed in a channel, out of 255. It is 0 where the photo keeps
        // its own size, since each picture pixel then comes from exactly one photo pixel.
        int tolerance;
    };
    const placement placements[] = {{"own size", 1.0f, 0, 0, false, 0},
                                    {"moved", 1.0f, 7, -4, true, 0},
                                    {"smaller", 0.5f, 6, 5, false, 24},
                                    {"larger", 2.0f, -10, -6, false, 24}};
    for (const placement& pl : placements)
        for (int step : {2, 3}) {
            oc::output_parameters p;
            p.type = oc::image;
            p.background = &background;
            // Equals the background's width, so the scale of a placement is the whole factor
            // between photo and picture.
            p.photo_width = W;
            p.scale = pl.scale;
            p.offset_x = pl.ox;
            p.offset_y = pl.oy;
            p.fill_transparent_with_white = pl.white_fill;
            // With a blur the prepared background differs from the loaded one, so a quick picture
            // made over the wrong one of the two would be noticed.
            p.background_blur = 1;
            const std::string label = std::string(pl.what) + " step " + std::to_string(step);
            image_argb whole;
            QString name;
            oc::compose_over_background(whole, name, fg, p);
            oc::preview_mapping m;
            ASSERT_TRUE(oc::preview_frame(p, W, H, m)) << label;
            ASSERT_EQ(m.size, whole.size()) << label;
            const int nx = (W + step - 1) / step, ny = (H + step - 1) / step;
            image_argb samples(nx, ny);
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    // The mapping's scale turns steps in the picture into steps in the photo.
                    // Rounding down instead of cutting off matters left of and above the photo: a
                    // position of -0.5 must become -1 and count as outside, not 0.
                    const int x = int(std::floor(m.origin.x() + i * step * m.scale.x()));
                    const int y = int(std::floor(m.origin.y() + j * step * m.scale.y()));
                    const bool inside = x >= 0 && x < W && y >= 0 && y < H;
                    put(samples, i, j, inside ? px(fg, x, y) : clear);
                }
            const image_photo ready = oc::prepared_background(p);
            image_argb quick;
            oc::compose_preview(quick, samples, QPoint(0, 0), step, p, W, H, &ready);
            ASSERT_EQ(quick.size(), samples.size()) << label;
            // Counts samples beyond the tolerance in any channel. For scaled placements up to (nx
            // + ny) × 2 may be off: at step 2 that is 70 of the 20 × 15 = 300 samples, enough for
            // the soft edge of the disc but not for a picture placed wrongly.
            int off = 0;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const QRgb a = px(quick, i, j), b = px(whole, i * step, j * step);
                    off +=
                        std::abs(qAlpha(a) - qAlpha(b)) > pl.tolerance || std::abs(qRed(a) - qRed(b)) > pl.tolerance ||
                        std::abs(qGreen(a) - qGreen(b)) > pl.tolerance || std::abs(qBlue(a) - qBlue(b)) > pl.tolerance;
                }
            // A scaled placement may fall a pixel apart at the photo's edges.
            EXPECT_LE(off, pl.tolerance == 0 ? 0 : (nx + ny) * 2) << label;
        }
    // Without the prepared background there is no quick picture.
    oc::output_parameters p;
    // The loaded background is set, yet without the prepared one the output stays a null image,
    // which a caller has to expect.
    p.type = oc::image;
    p.background = &background;
    image_argb quick;
    oc::compose_preview(quick, image_argb(4, 4), QPoint(0, 0), 2, p, W, H, nullptr);
    EXPECT_TRUE(quick.isNull());
}

// A save's weighing counts a composed picture of its own only where the composition makes one: where the plan names
// the output's own rows, the saving composition writes into them; where it names a picture of the photo's pixel count
// or of a size of its own, the picture made is no larger, but for the frame of a margin or of a padding around the
// subject's crop, which the plan counts apart, pixel for pixel, however far it reaches beyond the photo.
TEST(output_composition, a_saves_plan_names_where_the_composition_puts_its_picture) {
    const int W = 40, H = 30;
    const image_photo background = solid_background(64, 48, 0xFF336699u);
    using kind = oc::composed_picture::kind;
    // The pixel count is filled in just for pictures of a size of their own. The frame is the
    // framed area less the crop: for a margin of 3 around 20 x 10 it is 26 × 16 - 20 × 10 = 216.
    struct row {
        const char* what;
        std::function<void(oc::output_parameters&)> set;
        kind where;
        std::uint64_t pixels;
        std::uint64_t frame = 0;
    };
    const auto given = [](const char* x, const char* y) {
        // The two texts are captured by value because they are parameters of the outer lambda,
        // which has returned long before the setter is called.
        return [x, y](oc::output_parameters& p) {
            p.mode = oc::size_mode::given_size;
            p.size_x = QString::fromLatin1(x);
            p.size_y = QString::fromLatin1(y);
        };
    };
    const auto over_background = [&](const char* x, const char* y) {
        // The background and the helper are captured by reference, which holds because the setters
        // do not outlive this test; the texts are copied for the same reason as above.
        return [&, x, y](oc::output_parameters& p) {
            given(x, y)(p);
            p.type = oc::image;
            p.background = &background;
        };
    };
    const row rows[] = {
        {"keep size", [](oc::output_parameters& p) { p.mode = oc::size_mode::keep_size; }, kind::in_rows, 0},
        {"keep size over white",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_size;
             p.type = oc::white;
         },
         kind::in_rows, 0},
        {"keep subject", [](oc::output_parameters& p) { p.mode = oc::size_mode::keep_subject; }, kind::in_rows, 0},
        {"keep subject, a margin of 0",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             p.margin = QStringLiteral("0");
         },
         kind::in_rows, 0},
        {"keep subject, a margin reaching out of the photo",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             p.margin = QStringLiteral("3");
             p.subject_box = QRect(1, 1, 20, 10);
         },
         kind::photo_sized, 0, 26 * 16 - 20 * 10},
        {"keep subject, a margin of 10 %",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             p.margin = QStringLiteral("10");
             p.margin_percent = true;
         },
         kind::photo_sized, 0, 24 * 14 - 20 * 10},
        {"keep subject, a margin far wider than the photo",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             p.margin = QStringLiteral("50");
         },
         kind::photo_sized, 0, 120 * 110 - 20 * 10},
        {"keep subject, a margin of 250 % of the subject's larger side",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             // 250 % of the larger side, 20, is 50, the same frame as in the case before: (20 +
             // 100) × (10 + 100) less the subject's 200 pixels.
             p.margin = QStringLiteral("250");
             p.margin_percent = true;
         },
         kind::photo_sized, 0, 120 * 110 - 20 * 10},
        {"keep subject, a margin around a subject of no size: the photo's",
         [](oc::output_parameters& p) {
             p.mode = oc::size_mode::keep_subject;
             p.margin = QStringLiteral("5");
             // A null box stands for the whole photo, so the frame goes around 40 x 30 and the
             // framed picture is 50 x 40.
             p.subject_box = QRect();
         },
         kind::photo_sized, 0, 50 * 40 - W * H},
        {"only center", [](oc::output_parameters& p) { p.mode = oc::size_mode::only_center; }, kind::photo_sized, 0},
        {"a given size without its height", given("100", ""), kind::photo_sized, 0},
        {"a given size without its height, the crop framed by a padding of 30",
         [&](oc::output_parameters& p) {
             given("100", "")(p);
             p.padding = QStringLiteral("30");
         },
         kind::photo_sized, 0, 80 * 70 - 20 * 10},
        {"a given size, filled", given("100", "80"), kind::own_size, 8000},
        {"a given size, fitted with a padding",
         [&](oc::output_parameters& p) {
             given("100", "80")(p);
             p.fill_canvas = false;
             p.padding = QStringLiteral("5");
         },
         kind::own_size, 8000},
        {"a background image", over_background("", ""), kind::own_size, 64 * 48},
        {"a background image, a larger given size", over_background("200", "100"), kind::own_size, 20000},
        {"a background image not loaded", [](oc::output_parameters& p) { p.type = oc::image; }, kind::photo_sized, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        oc::output_parameters p;
        p.subject_box = QRect(4, 3, 20, 10);
        // The plan is made without any picture at hand, so the photo's size has to come in through
        // the parameters.
        p.photo_size = QSize(W, H);
        r.set(p);
        const oc::composed_picture plan = oc::planned_composition(p);
        EXPECT_EQ(plan.where, r.where);
        EXPECT_EQ(plan.pixels, r.pixels);
        EXPECT_EQ(plan.frame_pixels, r.frame);

        const QRect box = p.subject_box;
        // The box is cut to the photo because keyed_photo does not clip. The parameters keep the
        // uncut one.
        image_argb rows_of_output = keyed_photo(W, H, box.intersected(QRect(0, 0, W, H)));
        image_photo out;
        QString name;
        if (p.type == oc::image)
            oc::compose_over_background(out, name, rows_of_output, p);
        else
            oc::compose_plain_for_saving(out, name, rows_of_output, p);
        ASSERT_TRUE(out.is_valid());
        // Uses constBits because bits on a QImage may detach shared pixels and would then return
        // the address of a new copy.
        const auto* first = rows_of_output.constBits();
        // The saved picture lies in the output's rows if its first byte is within their memory, so
        // the test is by address and not by content.
        const bool in_rows = out.bits() >= first && out.bits() < first + rows_of_output.sizeInBytes();
        if (plan.where == kind::in_rows) {
            EXPECT_TRUE(in_rows);
        }
        const std::uint64_t made = std::uint64_t(out.width()) * std::uint64_t(out.height());
        if (plan.where == kind::own_size) {
            EXPECT_FALSE(in_rows);
            // The planned count is an upper limit: a fitted subject, or a background that keeps
            // its ratio within the given size, may come out smaller.
            EXPECT_LE(made, plan.pixels);
        } else {
            // Nothing is demanded about the address for a photo-sized plan, just that the picture
            // needs no more than the photo's pixels plus the frame counted apart.
            EXPECT_LE(made, std::uint64_t(W) * std::uint64_t(H) + plan.frame_pixels);
        }
        if (r.frame > 0) {
            // The framed crop: the subject's pixels (the photo's for a subject of no size) and the frame's.
            const std::uint64_t crop = box.isEmpty() ? std::uint64_t(W) * std::uint64_t(H)
                                                     : std::uint64_t(box.width()) * std::uint64_t(box.height());
            // With a frame the limit becomes an equality, so the plan may neither leave out the
            // part of the frame beyond the photo nor count the crop twice.
            EXPECT_EQ(made, crop + plan.frame_pixels);
        }
    }
}
