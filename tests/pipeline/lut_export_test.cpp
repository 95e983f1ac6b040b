// The LUT export's computation without a window: the key mask's worked values, the all-colours image, the table
// against the composite view of the same colours, the engine left as it was, and the file.
#include "lut_export.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <kv/core/json.h>

#include "keying_pipeline.h"
#include "pipeline_support.h"

namespace {

using image8 = keying_engine::image8;
using image32 = keying_engine::image32;

struct mask_case {
    int r, g, b;
    int key;
    float black, white, midrange;
    int mask;
};

TEST(lut_export, key_mask_worked_values) {
    const mask_case cases[] = {
        // The worked values: green key, black 0, white 1, midrange 0.5 (levels 0, 255, 127).
        {0, 255, 0, 2, 0.0f, 1.0f, 0.5f, 0},        // pure key colour: raw 0
        {255, 0, 0, 2, 0.0f, 1.0f, 0.5f, 255},      // another primary: raw 382, capped
        {128, 128, 128, 2, 0.0f, 1.0f, 0.5f, 255},  // grey: raw 255
        // Upper part: s 200, d 155, raw 155 -> 128 + round((155 - 127) × 128 / 128).
        {100, 200, 100, 2, 0.0f, 1.0f, 0.5f, 156},
        // |a - b| counts: s 160, d 175, raw 195.
        {0, 100, 40, 2, 0.0f, 1.0f, 0.5f, 196},
        // Lower part: s 470, d 20, raw 40 -> round(40 × 127 / 127).
        {0, 255, 40, 2, 0.0f, 1.0f, 0.5f, 40},
        // The key channel follows the key colour.
        {255, 0, 0, 1, 0.0f, 1.0f, 0.5f, 0},
        {0, 0, 255, 3, 0.0f, 1.0f, 0.5f, 0},
        {0, 255, 0, 3, 0.0f, 1.0f, 0.5f, 255},
        // s = -1 is not below -1: d = 255 - (-1 / 2) = 255.
        {1, 0, 0, 3, 0.0f, 1.0f, 0.5f, 255},
        // Equal points: up to the black point 0, from the white point 255.
        {0, 255, 0, 2, 0.5f, 0.5f, 0.5f, 0},
        {128, 128, 128, 2, 0.5f, 0.5f, 0.5f, 255},
        // Points truncate: black 0.6 -> 153, white 0.9 -> 229, midrange int(76 × 0.5 + 153) = 191.
        {60, 200, 60, 2, 0.6f, 0.9f, 0.5f, 0},   // raw 115 below black
        {90, 180, 90, 2, 0.6f, 0.9f, 0.5f, 40},  // raw 165: round((165 - 153) × 127 / 38)
        {40, 95, 40, 2, 0.6f, 0.9f, 0.5f, 158},  // raw 200: 128 + round((200 - 191) × 128 / 38)
    };
    for (const mask_case& c : cases)
        EXPECT_EQ(int(kv::export_key_mask(c.r, c.g, c.b, c.key, c.black, c.white, c.midrange)), c.mask)
            << c.r << "," << c.g << "," << c.b << " key " << c.key << " points " << c.black << " " << c.white;
}

TEST(lut_export, key_mask_loop_equals_the_one_colour_rule) {
    image32 colours(4096, 64);
    std::mt19937 g(9);
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x) reinterpret_cast<std::uint32_t*>(colours.scanline(y))[x] = g();
    image8 mask(4096, 64);
    for (const int key : {1, 2, 3}) {
        kv::compute_export_key_mask(colours, mask, key, 0.25f, 0.7f, 0.35f);
        for (int y = 0; y < colours.height(); ++y)
            for (int x = 0; x < colours.width(); ++x) {
                const auto& p = colours.scanline(y)[x];
                ASSERT_EQ(mask.scanline(y)[x].v, kv::export_key_mask(p.r, p.g, p.b, key, 0.25f, 0.7f, 0.35f))
                    << x << "," << y << " key " << key;
            }
    }
}

TEST(lut_export, all_colours_image_holds_every_colour_once_in_its_layout) {
    image32 colours(kv::lut_export_side, kv::lut_export_side);
    kv::fill_all_colours(colours);
    for (int y : {0, 1, 15, 16, 4095})
        for (int x : {0, 255, 256, 4095}) {
            const auto& p = colours.scanline(y)[x];
            EXPECT_EQ(int(p.b), x % 256);
            EXPECT_EQ(int(p.g), (y % 16) * 16 + x / 256);
            EXPECT_EQ(int(p.r), y / 16);
            EXPECT_EQ(int(p.a), 255);
        }
    std::vector<bool> seen(std::size_t(1) << 24, false);
    for (int y = 0; y < kv::lut_export_side; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(colours.scanline(y));
        for (int x = 0; x < kv::lut_export_side; ++x) {
            const std::uint32_t c = row[x];
            ASSERT_EQ(c >> 24, 0xFFu);
            ASSERT_FALSE(seen[c & 0xFFFFFF]);
            seen[c & 0xFFFFFF] = true;
        }
    }
}

class lut_export_engine : public ::testing::Test {
protected:
    void SetUp() override {
        host.controls.chroma_factor = 4000;
        host.controls.desaturate_key = 30000;
        host.controls.dial_lut = 100000;
        host.controls.value_black = 0.3f;
        host.controls.value_white = 0.8f;
        host.controls.value_midrange = 0.4f;
        engine.view_mode = 3;
    }
    // The sample colours as a working photo, keyed by the engine's own update in the composite view.
    void set_sample_photo(int w, int h) {
        std::mt19937 g(5);
        samples.resize(std::size_t(w) * h);
        for (auto& c : samples) c = 0xFF000000u | (g() & 0xFFFFFF);
        // The colours of the worked values and the corners of the cube.
        const std::uint32_t fixed[] = {0xFF00FF00u, 0xFFFF0000u, 0xFF808080u, 0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu};
        std::copy(std::begin(fixed), std::end(fixed), samples.begin());
        kv_test::set_photo(engine, w, h, samples);
        engine.shrink_rect = QRectF(0, 0, w, h);
    }
    kv::lut3d export_table() {
        engine.controls = host.controls;
        return kv::build_export_lut(engine, host.controls.value_black, host.controls.value_white,
                                    host.controls.value_midrange,
                                    [this](std::unique_ptr<keying_engine::update_images_parameters> record) {
                                        ++runs;
                                        EXPECT_FALSE(record->full_run);
                                        engine.update_images(std::move(record), false);
                                    });
    }

    kv_test::recording_host host;
    keying_pipeline engine{&host};
    std::vector<std::uint32_t> samples;
    int runs = 0;
};

TEST_F(lut_export_engine, table_equals_the_composite_view_of_the_same_colours) {
    for (const int key : {2, 1, 3}) {
        SCOPED_TRACE(key);
        engine.chromakey_color = key;
        set_sample_photo(61, 37);
        engine.update_images();
        ASSERT_EQ(engine.image_output.size(), QSize(61, 37));
        const kv::lut3d table = export_table();
        ASSERT_EQ(table.edge_length, 256);
        ASSERT_TRUE(table.has_full_table());
        EXPECT_TRUE(table.values.empty()) << "no float nodes for a packed table";
        EXPECT_EQ(table.title, "LUT created with Zentavo - Orvessa");
        for (int y = 0; y < 37; ++y) {
            const auto* shown = reinterpret_cast<const std::uint32_t*>(engine.image_output.constScanLine(y));
            for (int x = 0; x < 61; ++x) {
                const std::uint32_t colour = samples[std::size_t(y) * 61 + x] & 0xFFFFFF;
                ASSERT_EQ(table.values_full.data[colour], shown[x])
                    << std::hex << "colour " << colour << " at " << std::dec << x << "," << y;
            }
        }
    }
}

TEST_F(lut_export_engine, worked_values_in_the_table) {
    host.controls = keying_settings();  // black 0, white 1, midrange 0.5, nothing else on
    engine.chromakey_color = 2;
    const kv::lut3d table = export_table();
    ASSERT_TRUE(table.has_full_table());
    EXPECT_EQ(table.values_full.data[0x00FF00] >> 24, 0u);
    EXPECT_EQ(table.values_full.data[0xFF0000] >> 24, 255u);
    EXPECT_EQ(table.values_full.data[0x808080] >> 24, 255u);
    EXPECT_EQ(table.values_full.data[0xFF0000] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(table.values_full.data[0x808080] & 0xFFFFFF, 0x808080u);
}

TEST_F(lut_export_engine, runs_without_a_photo_and_leaves_the_engine_as_it_was) {
    // No working photo: the export keys its own colours all the same.
    const kv::lut3d without = export_table();
    ASSERT_TRUE(without.has_full_table());

    // A working photo of exactly the export's size, Shrink Mask with an aspect ratio on: the engine's images,
    // rectangle and output are only read.
    set_sample_photo(kv::lut_export_side, kv::lut_export_side);
    host.controls.shrink_mask = true;
    host.controls.cb_aspect_ratio = true;
    host.controls.aspect_ratio_numerator = 4;
    host.controls.aspect_ratio_denominator = 3;
    host.controls.dust_remover = 3;
    host.controls.mask_blur = 4;
    engine.update_images();
    const QImage output = engine.image_output.copy();
    const image8 mask = engine.image_mask_optimized;
    const image8 brush = engine.image_brush;
    const QRectF shrink = engine.shrink_rect;
    host.calls.clear();
    host.thumbnails = 1;
    const kv::lut3d with = export_table();
    ASSERT_TRUE(with.has_full_table());
    EXPECT_TRUE(static_cast<const QImage&>(engine.image_output) == output);
    EXPECT_EQ(std::memcmp(engine.image_mask_optimized.scanline(0), mask.scanline(0),
                          std::size_t(kv::lut_export_side) * kv::lut_export_side),
              0);
    EXPECT_EQ(std::memcmp(engine.image_brush.scanline(0), brush.scanline(0),
                          std::size_t(kv::lut_export_side) * kv::lut_export_side),
              0);
    EXPECT_EQ(engine.shrink_rect, shrink);
    EXPECT_EQ(host.count("save_settings"), 0);
    EXPECT_EQ(host.count("read_controls"), 0);
    EXPECT_EQ(host.thumbnails, 1);

    // Shrink Mask, dust removal and mask blur take no part: the table is the one without a photo's settings.
    host.controls.shrink_mask = false;
    host.controls.cb_aspect_ratio = false;
    host.controls.dust_remover = 0;
    host.controls.mask_blur = 0;
    EXPECT_EQ(std::memcmp(with.values_full.data, without.values_full.data, kv::lut3d::full_size * 4), 0);
    EXPECT_EQ(runs, 2);
}

TEST(lut_export_file, name_entry_reload_and_an_unwritable_target) {
    QTemporaryDir dir;
    kv::lut3d table(0);
    table.edge_length = 256;
    table.title = "LUT created with Zentavo - Orvessa";
    table.values_full = kv::array<std::uint32_t>(kv::lut3d::full_size);
    for (std::uint32_t i = 0; i < kv::lut3d::full_size; ++i) table.values_full.data[i] = (i * 2654435761u) | 0x10u;

    const QString path = dir.filePath(QStringLiteral("studio.look.kvlut"));
    ASSERT_TRUE(kv::save_export_lut(table, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::string text = file.readAll().toStdString();
    const kv::json::value root = kv::json::value::from_json(text);
    std::vector<std::string> keys;
    for (const auto& m : root.members) keys.push_back(m.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "uuid", "title", "program_name", "author_name", "edge_length",
                                              "values_full"}));
    EXPECT_EQ(root.members[0].second.string_value, "studio.look");
    EXPECT_EQ(root.members[4].second.string_value, "");

    kv::lut3d back;
    back.load_kvlut(path);
    ASSERT_TRUE(back.has_full_table());
    EXPECT_EQ(back.title, table.title);
    EXPECT_EQ(std::memcmp(back.values_full.data, table.values_full.data, kv::lut3d::full_size * 4), 0);

    // A folder that does not exist: false, and nothing appears.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.kvlut"));
    EXPECT_FALSE(kv::save_export_lut(table, missing));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // A table without its packed form is not written at all.
    EXPECT_FALSE(kv::save_export_lut(kv::lut3d(0), dir.filePath(QStringLiteral("empty.kvlut"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("empty.kvlut"))));
}

}  // namespace
