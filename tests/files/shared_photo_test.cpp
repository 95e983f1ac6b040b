// The unturned working photo over the loaded photo's rows: a real JPEG decoded by FreeImage with its tags from the
// real exiftool, and its colour profile.
#include "files/shared_photo.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "files/photo_prefetch.h"
#include "synthetic_photo.h"

namespace {

using image_photo = photo_prefetch::image_photo;

// Copies the profile out as bytes, so that two photos compare by content and not by pointer. A
// photo without a profile gives an empty array.
QByteArray profile_bytes(const image_photo& image) {
    const FIICCPROFILE* p = image.get_icc_profile();
    return p && p->data ? QByteArray(static_cast<const char*>(p->data), int(p->size)) : QByteArray();
}

// Compares row by row and only the bytes that hold pixels, because the pitch of two photos may
// differ and padding at a row's end has no defined content.
bool same_pixels(const image_photo& a, const image_photo& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.bytes_per_pixel() != b.bytes_per_pixel()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.scanline(y), b.scanline(y), std::size_t(a.width() * a.bytes_per_pixel())) != 0) return false;
    return true;
}

TEST(shared_photo_test, shares_the_rows_and_carries_what_a_copy_carries) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(kv_test::save_photo(kv_test::make_green_screen_photo(64, 48).image, path, "JPEG"));
    auto owner = std::make_unique<image_photo>(photo_prefetch::read(path, true));
    // Only a photo of four bytes per pixel is shared; with any other depth the pointer checks
    // below would test the copying path instead.
    ASSERT_EQ(owner->bytes_per_pixel(), 4);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    owner->set_icc_profile_handle(srgb);
    cmsCloseProfile(srgb);

    image_photo shared = share_photo(*owner);
    const image_photo copy = *owner;
    // The same address and pitch prove that no pixels were copied.
    EXPECT_EQ(shared.bits(), owner->bits());
    EXPECT_EQ(shared.pitch(), owner->pitch());
    EXPECT_TRUE(same_pixels(shared, copy));
    EXPECT_FALSE(profile_bytes(shared).isEmpty());
    EXPECT_EQ(profile_bytes(shared), profile_bytes(copy));
    // Only the presence of a transform is compared, since each photo has its own handle.
    EXPECT_EQ(shared.get_icc_profile_transform() != nullptr, copy.get_icc_profile_transform() != nullptr);
    EXPECT_EQ(shared.tags, copy.tags);
    EXPECT_TRUE(shared.is_jpeg);

    // Its own transforms: a display profile set on it leaves the owner's alone.
    const cmsHTRANSFORM owners = owner->get_icc_profile_transform();
    cmsHPROFILE target = cmsCreate_sRGBProfile();
    shared.set_target_profile(target);
    cmsCloseProfile(target);
    EXPECT_EQ(owner->get_icc_profile_transform(), owners);

    // A copy of it owns its pixels, which outlive the owner.
    const image_photo copied = shared;
    EXPECT_NE(copied.bits(), owner->bits());
    // The sharing photo goes first, because its rows belong to the owner that is released next.
    // After both are gone, reading copied shows that its pixels are its own.
    shared = image_photo();
    owner.reset();
    EXPECT_TRUE(same_pixels(copied, copy));
}

// The 8-bit photo must come back with equal pixels at another address, and an empty one must come
// back empty.
TEST(shared_photo_test, anything_but_a_32_bit_photo_is_copied) {
    image_photo grey(40, 30, 1);
    image_photo empty;
    for (image_photo* owner : {&grey, &empty}) {
        const image_photo made = share_photo(*owner);
        EXPECT_EQ(made.is_valid(), owner->is_valid());
        EXPECT_TRUE(same_pixels(made, *owner));
        if (owner->is_valid()) {
            // Checked for the valid photo only, as an empty one has no rows whose addresses could
            // differ.
            EXPECT_NE(made.bits(), owner->bits());
        }
    }
}

}  // namespace
