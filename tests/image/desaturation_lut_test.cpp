/*
 * Checks the three desaturation tables, for the keys red, green and blue, both as files and
 * through two loaders. The first test compares the raw header text, then loads the same file into
 * the 17-node table and compares single nodes with fixed 10-bit rows. The other two load it into
 * the 8-bit form and look up colours: those far from the key must come back nearly as they were,
 * and the key colour must turn almost grey.
 */
#include <array>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <kv/image/lut/lut17_u8.h>
#include <kv/image/lut/lut3d.h>

namespace {

using rgb10 = std::array<int, 3>;

QString lut_path(const char* key) {
    return QString::fromUtf8(KV_RESOURCES_DIR) + "/app/images/LUT_desaturate_" + key + ".3dl";
}

// Node of the 17-grid for a 10-bit input colour whose channels are 0, 512 or 1023.
int grid(int v) { return v == 1023 ? 16 : v / 64; }

// Red varies slowest and blue fastest, so pure red sits at index 16 * 17 * 17 = 4624. The caller
// must have checked the edge length first, as the 17 is fixed here.
rgb10 node_10bit(const kv::lut3d& lut, const rgb10& in) {
    const auto& v = lut.values[std::size_t((grid(in[0]) * 17 + grid(in[1])) * 17 + grid(in[2]))];
    // The reader scales 10-bit values by 1 / 1024, exactly.
    return {int(v.red * 1024.0f), int(v.green * 1024.0f), int(v.blue * 1024.0f)};
}

}  // namespace

TEST(desaturation_luts, files_have_the_mesh_form_and_every_fixed_row) {
    const rgb10 red{1023, 0, 0}, green{0, 1023, 0}, blue{0, 0, 1023}, grey{512, 512, 512}, white{1023, 1023, 1023};
    const rgb10 cyan{0, 1023, 1023}, magenta{1023, 0, 1023}, yellow{1023, 1023, 0};
    const std::map<std::string, std::map<rgb10, rgb10>> rows = {
        {"red",
         {{red, {540, 540, 540}}, {grey, {512, 512, 512}}, {white, {1008, 1016, 1012}}, {magenta, {540, 540, 540}}}},
        {"green",
         {{green, {672, 672, 672}},
          {grey, {512, 512, 512}},
          {white, {1008, 1008, 1012}},
          {cyan, {532, 732, 736}},
          {yellow, {840, 848, 296}},
          {red, {1012, 0, 0}},
          {blue, {0, 0, 1012}}}},
        {"blue",
         {{blue, {320, 320, 320}},
          {grey, {512, 512, 512}},
          {white, {1012, 1012, 1008}},
          {cyan, {668, 668, 668}},
          {magenta, {780, 384, 780}}}},
    };
    for (const auto& [key, expected] : rows) {
        SCOPED_TRACE(key);
        QFile file(lut_path(key.c_str()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The count is five header lines, 17 * 17 * 17 = 4913 nodes, and the empty piece that
        // split leaves after the final newline.
        ASSERT_EQ(lines.size(), 5 + 4913 + 1);
        EXPECT_TRUE(lines[0].startsWith('#'));
        // The file is opened without text mode and split at the newline alone, so the carriage
        // return stays in the line.
        EXPECT_EQ(lines[1], "3DMESH\r");
        EXPECT_EQ(lines[2], "Mesh 4 10\r");
        EXPECT_EQ(lines[3], "0 64 128 192 256 320 384 448 512 576 640 704 768 832 896 960 1023\r");
        EXPECT_EQ(lines[4], "\r");

        kv::lut3d lut;
        lut.load_3dl(lut_path(key.c_str()));
        ASSERT_EQ(lut.edge_length, 17);
        for (const auto& [in, out] : expected) {
            EXPECT_EQ(node_10bit(lut, in), out) << in[0] << " " << in[1] << " " << in[2];
        }
    }
}

TEST(desaturation_luts, colours_far_from_the_key_pass_nearly_unchanged) {
    // Per key, a colour on the far side of the hue circle and a neutral; 8-bit in and out.
    struct {
        const char* key;
        int r, g, b;
    } cases[] = {
        {"red", 60, 160, 200},    {"red", 40, 40, 40},    {"green", 200, 60, 150},
        {"green", 220, 170, 140}, {"blue", 230, 190, 60}, {"blue", 180, 180, 180},
    };
    for (const auto& c : cases) {
        kv::lut17_u8 lut;
        lut.load_3dl(lut_path(c.key));
        // The result is packed with 255 in the top byte, then red, green and blue.
        const std::uint32_t out = lut.lookup(c.r, c.g, c.b);
        SCOPED_TRACE(testing::Message() << c.key << " " << c.r << "," << c.g << "," << c.b);
        EXPECT_NEAR(int((out >> 16) & 255), c.r, 6);
        EXPECT_NEAR(int((out >> 8) & 255), c.g, 6);
        EXPECT_NEAR(int(out & 255), c.b, 6);
        EXPECT_EQ(out >> 24, 255u);
    }
}

TEST(desaturation_luts, the_key_colour_loses_its_saturation) {
    const struct {
        const char* key;
        int r, g, b;
    } keys[] = {{"red", 200, 30, 40}, {"green", 40, 190, 60}, {"blue", 30, 50, 210}};
    for (const auto& k : keys) {
        kv::lut17_u8 lut;
        lut.load_3dl(lut_path(k.key));
        const std::uint32_t out = lut.lookup(k.r, k.g, k.b);
        const int r = int((out >> 16) & 255), g = int((out >> 8) & 255), b = int(out & 255);
        // The chroma drops to under a fifth of the input's.
        const int chroma_in = std::max({k.r, k.g, k.b}) - std::min({k.r, k.g, k.b});
        // Multiplying by five keeps the test in integers: for red, 200 - 30 = 170, so the output
        // channels may differ by 33 at most.
        EXPECT_LT(5 * (std::max({r, g, b}) - std::min({r, g, b})), chroma_in)
            << k.key << ": " << r << "," << g << "," << b;
    }
}
