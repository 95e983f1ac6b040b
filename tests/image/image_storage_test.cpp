/*
 * Checks how the plain pixel stores own their memory, from the aligned array at the bottom through
 * construction, copy, move and failed assignment to the views handed out over the pixels. The
 * three aliases are one store type with 1, 3 and 4 bytes per pixel. ramp numbers the pixels of an
 * image8 by position, so the copy and move tests can tell from one value whether the right data
 * arrived. The last test pins down the text that a failed toolkit assertion throws.
 */
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QRect>

#include <kv/image/store/array.h>
#include <kv/image/store/image_access.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/store/pixel.h>
#include <kv/image/toolkit_assert.h>

namespace {

using image8 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image24 = kv::image_unified<kv::image_simple<3, unsigned char>>;
using image32 = kv::image_unified<kv::image_simple<4, unsigned char>>;

// An address is a multiple of 16 when its low four bits are 0.
bool aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0; }

TEST(array, aligned_start_lies_inside_the_block_with_spare_bytes) {
    for (std::size_t n : {1u, 3u, 16u, 1000u}) {
        kv::array<kv::pixel<3, unsigned char>> a(n);
        ASSERT_NE(a.memory, nullptr);
        EXPECT_TRUE(aligned16(a.data));
        const auto offset = reinterpret_cast<char*>(a.data) - static_cast<char*>(a.memory);
        // The offset is never 0: a block that is already aligned still has its data moved on by
        // 16. For n = 1 the block has 3 + 32 = 35 bytes, and the largest offset of 16 leaves 19,
        // just the 3 bytes of the element and the 16 spare ones.
        EXPECT_GE(offset, 1);
        EXPECT_LE(offset, 16);
        EXPECT_EQ(a.count, n);
        // The elements plus 16 spare bytes fit in the block of n * 3 + 32 bytes.
        EXPECT_LE(offset + std::ptrdiff_t(n * 3 + 16), std::ptrdiff_t(n * 3 + 32));
    }
    // No elements means no allocation at all, not a block of spare bytes, so both pointers are
    // null.
    kv::array<int> empty(0);
    EXPECT_EQ(empty.memory, nullptr);
    EXPECT_EQ(empty.data, nullptr);
}

TEST(array, impossible_size_throws_bad_alloc) { EXPECT_THROW(kv::array<std::uint32_t>(SIZE_MAX / 2), std::bad_alloc); }

TEST(pixel_argb, value_matches_memory_order) {
    // The value has alpha in its top byte and blue in its lowest, so on a little-endian machine
    // blue comes first in memory.
    const auto p = kv::pixel_argb::from_value(0xFF102030u);
    EXPECT_EQ(p.b, 0x30);
    EXPECT_EQ(p.g, 0x20);
    EXPECT_EQ(p.r, 0x10);
    EXPECT_EQ(p.a, 0xFF);
    EXPECT_EQ(p.value(), 0xFF102030u);
}

TEST(image_unified, sizing_constructors) {
    {
        // With an int as third argument, a size below 1 is replaced by 10, each side for itself: 0
        // x -3 becomes 10 x 10, but -1 x 5 becomes 10 x 5.
        image8 a(0, -3, 1);
        EXPECT_EQ(a.width(), 10);
        EXPECT_EQ(a.height(), 10);
        EXPECT_TRUE(a.is_valid());
        image32 b(-1, 5, 4);
        EXPECT_EQ(b.width(), 10);
        EXPECT_EQ(b.height(), 5);
    }
    {
        // Without the third argument the sizes are kept as given, even negative ones, and no
        // memory is taken. Width and height alone therefore do not tell whether there are pixels.
        image8 a(0, -3);
        EXPECT_EQ(a.width(), 0);
        EXPECT_EQ(a.height(), -3);
        EXPECT_FALSE(a.is_valid());
        EXPECT_EQ(a.buffer().memory, nullptr);
        image32 b(0, 7);
        EXPECT_EQ(b.width(), 0);
        EXPECT_EQ(b.height(), 7);
        EXPECT_EQ(b.buffer().count, 0u);
        EXPECT_EQ(b.buffer().memory, nullptr);
        image32 copy(b);
        EXPECT_EQ(copy.buffer().memory, nullptr);
        EXPECT_EQ(copy.height(), 7);
    }
    {
        // A bool as third argument asks for a cleared picture. With four channels that means
        // opaque black, alpha 255, while the stores with one and three channels become all zero.
        image32 black(2, 2, true);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(black.to_image_access_argb32().data[y * 2 + x].value(), 0xFF000000u);
        image8 clear(3, 2, true);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(clear.bits()[i].v, 0);
        image24 rgb(2, 1, true);
        EXPECT_EQ(rgb.get(1, 0), (kv::pixel<3, unsigned char>{0, 0, 0}));
        // Here an unsigned char is the value written to each element.
        kv::image_simple<1, unsigned char> seven(4, 3, static_cast<unsigned char>(7));
        for (int i = 0; i < 12; ++i) EXPECT_EQ(seven.bits()[i].v, 7);
    }
    {
        image32 img(640, 480);
        // QRect counts its right and bottom edges as inside, so 640 pixels end at 639, and a width
        // of 0 gives -1.
        EXPECT_EQ(img.rect(), QRect(QPoint(0, 0), QPoint(639, 479)));
        EXPECT_EQ(img.rect().right(), 639);
        EXPECT_EQ(img.rect().bottom(), 479);
        EXPECT_TRUE(aligned16(img.bits()));
        EXPECT_FALSE(img.is_jpeg || img.is_tiff || img.is_raw);
        EXPECT_TRUE(img.tags.empty());
        image8 empty;
        EXPECT_EQ(empty.rect().right(), -1);
        EXPECT_EQ(empty.rect().bottom(), -1);
        EXPECT_TRUE(empty.rect().isEmpty());
    }
}

image8 ramp(int w, int h) {
    image8 img(w, h);
    // The pixels lie in one run without padding between rows, so a single index reaches them all.
    // It would wrap after 255; the tests stay at 16 pixels or fewer.
    for (int i = 0; i < w * h; ++i) img.bits()[i] = static_cast<unsigned char>(i);
    return img;
}

TEST(image_unified, copy_keeps_pixels_tags_and_flags) {
    image8 a = ramp(5, 3);
    a.tags["Orientation"] = "Rotate 90 CW";
    a.is_jpeg = true;
    image8 b(a);
    // A copy has its own pixels, so changing one store cannot show in the other.
    EXPECT_NE(b.bits(), a.bits());
    EXPECT_EQ(b.tags, a.tags);
    EXPECT_TRUE(b.is_jpeg);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(b.bits()[i].v, i);

    // The target starts with another size, so the assignment has to replace its buffer and not
    // just overwrite it.
    image8 c(2, 2, true);
    c = a;
    EXPECT_EQ(c.width(), 5);
    EXPECT_EQ(c.height(), 3);
    EXPECT_TRUE(aligned16(c.bits()));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(c.bits()[i].v, i);
    EXPECT_EQ(c.tags.at("Orientation"), "Rotate 90 CW");

    // Self-assignment leaves everything as it was.
    const auto* before = a.bits();
    // Assigning through a reference avoids the compiler's warning about a plain self-assignment.
    // The unchanged pointer shows that the buffer was neither freed nor copied.
    image8& alias = a;
    a = alias;
    EXPECT_EQ(a.bits(), before);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(a.bits()[i].v, i);
    EXPECT_EQ(a.tags.size(), 1u);
    EXPECT_TRUE(a.is_jpeg);
}

TEST(image_unified, move_leaves_source_sized_but_empty) {
    image8 a = ramp(4, 4);
    a.tags["Make"] = "X";
    a.is_raw = true;
    const auto* pixels = a.bits();
    image8 b(1, 1);
    b = std::move(a);
    // The buffer itself changes hands, without copying a pixel. The source keeps its 4 x 4 size
    // but has null bits and a count of 0, so code that gets a moved-from store must look at the
    // bits, not at the size.
    EXPECT_EQ(b.bits(), pixels);
    EXPECT_TRUE(b.is_raw);
    EXPECT_EQ(b.tags.at("Make"), "X");
    EXPECT_EQ(a.width(), 4);
    EXPECT_EQ(a.height(), 4);
    EXPECT_EQ(a.bits(), nullptr);
    EXPECT_EQ(a.buffer().count, 0u);
    EXPECT_TRUE(a.tags.empty());
    // A moved-from image can be assigned to again.
    a = b;
    EXPECT_EQ(a.bits()[15].v, 15);
}

TEST(image_unified, failed_copy_assignment_leaves_target_unchanged) {
    image8 target = ramp(3, 3);
    target.tags["A"] = "1";
    // A source whose buffer claims more elements than can ever be allocated.
    image8 huge;
    // The false count makes the copy's allocation impossible. The new buffer must be obtained
    // before the target gives up anything, or the target would be left half changed.
    const_cast<kv::array<kv::pixel<1, unsigned char>>&>(huge.buffer()).count = SIZE_MAX / 2;
    EXPECT_THROW(target = huge, std::bad_alloc);
    // The count is set back before huge is destroyed, as no memory stands behind the claimed
    // elements.
    const_cast<kv::array<kv::pixel<1, unsigned char>>&>(huge.buffer()).count = 0;
    EXPECT_EQ(target.width(), 3);
    ASSERT_NE(target.bits(), nullptr);
    EXPECT_EQ(target.bits()[8].v, 8);
    EXPECT_EQ(target.tags.at("A"), "1");
}

TEST(image_access, views_of_plain_stores) {
    image8 mask(3, 2, true);
    const kv::image_access_w8 v = mask.to_image_access_w8();
    // The view points at the store's own pixels, so it is usable only as long as the store keeps
    // that buffer.
    EXPECT_EQ(static_cast<void*>(v.data), static_cast<void*>(mask.bits()));
    EXPECT_EQ(v.width, 3);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(v.reserved, 0);
    // A store without pixels gives a view of 0 x 0, although the store itself still reports a
    // height of 4.
    image32 none(0, 4);
    const kv::image_access_argb32 z = none.to_image_access_argb32();
    EXPECT_EQ(z.data, nullptr);
    EXPECT_EQ(z.width, 0);
    EXPECT_EQ(z.height, 0);
}

// clang-format off
void checked(int bytes_per_pixel) { KV_TOOLKIT_ASSERT(bytes_per_pixel==4); }
// clang-format on

TEST(toolkit_assert, throws_text_naming_expression_place_and_function) {
    EXPECT_NO_THROW(checked(4));
    try {
        checked(1);
        FAIL() << "no throw";
    } catch (const std::string& text) {
        // The text repeats the expression exactly as written in the source, so even spaces around
        // == would change it. That is why the formatter is switched off around checked.
        const std::string expected_head = "assert \"bytes_per_pixel==4\" failed at ";
        EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);
        EXPECT_NE(text.find("image_storage_test.cpp:"), std::string::npos);
        EXPECT_NE(text.find(" in void {anonymous}::checked(int)\n"), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
    }
    try {
        // Called directly, the function takes all parts of the message as arguments, so the whole
        // text can be compared, including the line break at its end.
        kv::toolkit_assert(false, "f.cpp", 12, "int g()", "icc_profile");
    } catch (const std::string& text) {
        EXPECT_EQ(text, "assert \"icc_profile\" failed at f.cpp:12 in int g()\n");
    }
}

}  // namespace
