#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transform_test_support.h"

namespace {

using namespace kv_test;

// The 3 × 2 picture a b c / d e f, one letter per pixel, and what each code makes of it.
struct orientation_case {
    int code;
    int width, height;
    const char* pixels;  // rows top first
};

const std::vector<orientation_case>& cases() {
    static const std::vector<orientation_case> table = {
        {0, 3, 2, "abcdef"}, {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"},  {3, 3, 2, "fedcba"},
        {4, 3, 2, "defabc"}, {5, 2, 3, "adbecf"}, {6, 2, 3, "cfbead"},  {7, 2, 3, "fcebda"},
        {8, 2, 3, "daebfc"}, {9, 3, 2, "abcdef"}, {-1, 3, 2, "abcdef"},
    };
    return table;
}

// Each letter spread over every byte of its pixel, with the byte index mixed in so that a pixel copied in
// pieces or with its bytes reordered shows.
template <class Image>
Image picture(const char* letters, int w, int h) {
    Image img(w, h);
    const int bpp = kv::transform_access<typename Image::store_type>::bytes_per_pixel(img);
    set_bytes(img, [&](std::size_t k) { return letters[k / bpp] * 2 + int(k % bpp); });
    return img;
}

template <class Image>
class orientation : public thread_counts {};

using stores = testing::Types<image8, image24, image32>;
TYPED_TEST_SUITE(orientation, stores);

TYPED_TEST(orientation, every_code_maps_the_pixels_as_its_table_says) {
    for (int threads : {1, 2, 3, 7}) {
        this->set_threads(threads);
        for (const orientation_case& c : cases()) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << " threads " << threads);
            TypeParam img = picture<TypeParam>("abcdef", 3, 2);
            img.tags["Orientation"] = "Rotate 90 CW";
            img.is_jpeg = true;
            img.is_raw = true;
            img.correct_orientation(c.code);
            ASSERT_EQ(img.width(), c.width);
            ASSERT_EQ(img.height(), c.height);
            EXPECT_EQ(bytes_of(img), bytes_of(picture<TypeParam>(c.pixels, c.width, c.height)));
            EXPECT_EQ(img.tags.size(), 1u);
            EXPECT_EQ(img.tags["Orientation"], "Rotate 90 CW");
            EXPECT_TRUE(img.is_jpeg);
            EXPECT_FALSE(img.is_tiff);
            EXPECT_TRUE(img.is_raw);
        }
    }
}

TYPED_TEST(orientation, one_pixel_and_tall_images) {
    for (int code = 2; code <= 8; ++code) {
        TypeParam one = picture<TypeParam>("z", 1, 1);
        one.correct_orientation(code);
        EXPECT_EQ(bytes_of(one), bytes_of(picture<TypeParam>("z", 1, 1)));
    }
    // More stripes than rows: a 40 × 3 image turned both ways and back comes out as it went in.
    this->set_threads(7);
    std::string letters;
    for (int i = 0; i < 120; ++i) letters += char('!' + i % 90);
    TypeParam img = picture<TypeParam>(letters.c_str(), 40, 3);
    const auto original = bytes_of(img);
    img.correct_orientation(8);
    EXPECT_EQ(img.width(), 3);
    EXPECT_EQ(img.height(), 40);
    img.correct_orientation(6);
    EXPECT_EQ(bytes_of(img), original);
    img.correct_orientation(5);
    img.correct_orientation(5);
    EXPECT_EQ(bytes_of(img), original);
    img.correct_orientation(7);
    img.correct_orientation(7);
    EXPECT_EQ(bytes_of(img), original);
}

TEST(orientation_empty, an_empty_image_only_swaps_its_size) {
    image32 e(0, 5);
    e.correct_orientation(6);
    EXPECT_EQ(e.width(), 5);
    EXPECT_EQ(e.height(), 0);
    e.correct_orientation(3);
    EXPECT_EQ(e.width(), 5);
}

}  // namespace
