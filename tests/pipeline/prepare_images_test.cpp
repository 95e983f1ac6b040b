// The update's images made and written ahead, while a photo loads: the update then finds them ready and its
// result is the one without preparation, for the photo's size, for a wrong size (a photo turned by its
// orientation) and with stains and blur on; and a working photo that is the loaded photo itself keys the same
// as a working copy of it.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "pipeline_fixture.h"

namespace {

std::vector<unsigned char> bytes_of(const QImage& image) {
    std::vector<unsigned char> out;
    for (int y = 0; y < image.height(); ++y)
        out.insert(out.end(), image.constScanLine(y), image.constScanLine(y) + image.bytesPerLine());
    return out;
}

// The output of one update of a fresh pipeline on the synthetic photo; prepared, when valid, is handed to
// prepare_images first. copy keeps a working copy of the photo instead of keying the loaded photo itself.
std::vector<unsigned char> keyed(QSize prepared, bool extras, bool copy) {
    pipeline_fixture::recording_host host;
    keying_pipeline p(&host);
    pipeline_fixture::load_photo(p, 160, 120);
    if (!copy) p.image_input_rotated = keying_engine::image_photo();
    p.view_mode = 3;
    p.controls.value_black = 0.6f;
    p.controls.value_white = 0.9f;
    if (extras) {
        p.controls.dust_remover = 4;
        p.controls.hole_remover = 4;
        p.controls.hole_remover_is_number = true;
        p.controls.mask_blur = 3;
        p.controls.mask_enlarge = 1;
    }
    if (prepared.isValid()) {
        p.prepare_images(prepared);
        EXPECT_EQ(p.image_output.size(), prepared);
        EXPECT_EQ(p.image_brush.get(prepared.width() - 1, prepared.height() - 1).v, 127);
    }
    testing::internal::CaptureStdout();
    p.update_images();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.image_output.size(), QSize(160, 120));
    return bytes_of(p.image_output);
}

TEST(prepare_images, a_prepared_update_keys_as_an_unprepared_one) {
    for (const bool extras : {false, true}) {
        SCOPED_TRACE(extras);
        const std::vector<unsigned char> plain = keyed(QSize(), extras, true);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(keyed(QSize(160, 120), extras, true), plain);
        EXPECT_EQ(keyed(QSize(120, 160), extras, true), plain);   // turned: made again at the update
        EXPECT_EQ(keyed(QSize(160, 120), extras, false), plain);  // no working copy
        EXPECT_EQ(keyed(QSize(), extras, false), plain);
    }
}

}  // namespace
