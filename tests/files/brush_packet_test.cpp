/*
 * Writes brush settings as a hex text, reads the text back and compares the two, for whole packets
 * and for short, damaged or foreign ones. Text comes either from brush_description, or from
 * make_packet with its value lists altered before serialize and kv::to_hex. The reader changes the
 * brush_settings it is given in place, so what a test puts there beforehand decides whether a
 * value was taken or left alone. The read_result tells the rest: whether a packet was found, which
 * groups it held, how many polygons were skipped and which problems were met. The hex conversion
 * and the fitting of the shrink rectangle to a new photo are checked on their own.
 */
#include "files/brush_packet.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include <kv/core/hex.h>

#include "allocation_failures.h"
#include "brush_test_support.h"

using namespace brush_packet;

TEST(hex, table) {
    // The length 3 is needed because the first byte is zero: built from the bare literal, the
    // string would end there and be empty.
    EXPECT_EQ(kv::to_hex(std::string("\x00\x0F\xA5", 3)), "000FA5");
    EXPECT_EQ(kv::to_hex(""), "");
    const struct {
        const char* text;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"000FA5", std::string("\x00\x0F\xA5", 3), true},
        {"000fa5", std::string("\x00\x0F\xA5", 3), true},
        {"aBcD", "\xAB\xCD", true},
        {"ABC", "\xAB", false},  // odd length: the trailing digit is dropped
        {"", "", true},
        {"0G", "", false},  // outside the digits: nothing is made up
        {"12 34", "", false},
        {"01:2", "", false},
        {"zz", "", false},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // Starts as the opposite of the expected result, so from_hex has to write the flag on
        // success as well as on failure for the check below to pass.
        bool ok = !c.ok;
        // The bytes are compared for failing texts too: "12 34" must give nothing, not the 0x12
        // that stands before the space, while "ABC" keeps its whole first byte.
        EXPECT_EQ(kv::from_hex(text, &ok), c.bytes) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(text, c.text) << "argument unchanged";
    }
    // Holds each byte value from 0 to 255 once, so zero bytes and those that are negative as a
    // signed char go through both conversions.
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    EXPECT_EQ(kv::from_hex(kv::to_hex(all)), all);
}

TEST(brush_packet, every_value_comes_back) {
    const brush_settings written = brush_test::every_value();
    const std::string text = brush_description(written);
    EXPECT_EQ(text.substr(0, 4), "0142");
    // The last 16 digits are 8 bytes: 0C opens a string record, 03 00 00 00 is its length with the
    // low byte first, and 65 6E 64 spells "end".
    EXPECT_EQ(text.substr(text.size() - 16), "0C03000000656E64");

    brush_settings read;
    const read_result r = read_brush_description(text, read);
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join("; ").toStdString();
    // The counts follow from the list lengths: the faders begin after the first 4 floats, so 11
    // floats give 7, and the dials after the first 9 int32 values, so 13 give 4.
    EXPECT_EQ(r.fader_count, 7);
    EXPECT_EQ(r.switch_count, 7);
    EXPECT_EQ(r.dial_count, 4);
    brush_test::expect_same_values(read, written);
    // The packet carries the preview as PNG bytes; the size shows that the reader also decoded
    // them into an image.
    EXPECT_EQ(read.preview.size(), QSize(75, 37));
    EXPECT_EQ(read.rotation_millidegrees, 2500);
}

TEST(brush_packet, shrink_rect_keeps_whole_edges) {
    brush_settings s;
    // The packet stores edges, not a size. The right edge is 10.7 + 100.6 = 111.3 and the bottom
    // 3.2 + 50.9 = 54.1; each edge loses its fraction after the addition, giving 10, 111, 3 and
    // 54.
    s.shrink_rect = QRectF(10.7, 3.2, 100.6, 50.9);
    const kv::packet p = make_packet(s);
    EXPECT_EQ(p.int32s[2], 10);
    EXPECT_EQ(p.int32s[3], 111);
    EXPECT_EQ(p.int32s[4], 3);
    EXPECT_EQ(p.int32s[5], 54);
    brush_settings read;
    read_brush_description(kv::to_hex(p.serialize(false)), read);
    // The size is rebuilt from the stored edges: 111 - 10 = 101 and 54 - 3 = 51. Cutting the width
    // 100.6 directly would have given 100.
    EXPECT_EQ(read.shrink_rect, QRectF(10, 3, 101, 51));
}

TEST(brush_packet, auto_optimize_only_when_asked) {
    brush_settings s;
    s.auto_optimize = true;
    brush_settings read;
    read_brush_description(brush_description(s), read, false);
    EXPECT_FALSE(read.auto_optimize);
    // Reads into the same settings, which the first read left at false, so the true can only come
    // from this read.
    read_brush_description(brush_description(s), read, true);
    EXPECT_TRUE(read.auto_optimize);
}

// Older and shorter packets apply what they hold; everything else keeps the caller's value.
TEST(brush_packet, shorter_packets_restore_what_they_hold) {
    const brush_settings full = brush_test::every_value();
    const kv::packet complete = make_packet(full);
    const struct {
        const char* name;
        // How many values of each list the shortened packet keeps, counted from the front.
        std::size_t int32s, floats, uint8s, strings;
        // The exact set of groups the reader must report; it is compared for equality, so a group
        // reported without its values fails as well.
        std::uint32_t groups;
    } cases[] = {
        {"only the marker and the end", 0, 0, 0, 1, 0},
        {"8 int32, no placement", 8, 11, 7, 5,
         g_mask_shift | g_optimizer | g_scale | g_faders | g_switches | g_shrink_rect | g_paths | g_preview |
             g_polygons},
        {"9 int32, placement without dials", 9, 11, 7, 5,
         g_mask_shift | g_optimizer | g_scale | g_faders | g_switches | g_shrink_rect | g_paths | g_preview |
             g_polygons | g_placement},
        {"two dials", 11, 11, 7, 5,
         g_mask_shift | g_optimizer | g_scale | g_faders | g_switches | g_shrink_rect | g_paths | g_preview |
             g_polygons | g_placement | g_dials},
        {"two floats: midrange 0.5", 2, 2, 3, 1, g_mask_shift | g_optimizer | g_switches},
        {"five floats: one fader", 13, 5, 7, 3,
         g_mask_shift | g_optimizer | g_scale | g_faders | g_switches | g_shrink_rect | g_paths | g_placement |
             g_dials},
        {"four strings: no polygons", 13, 11, 7, 4,
         g_mask_shift | g_optimizer | g_scale | g_faders | g_switches | g_shrink_rect | g_paths | g_preview |
             g_placement | g_dials},
    };
    for (const auto& c : cases) {
        kv::packet p = complete;
        // Resizing cuts from the end, so the values that remain keep their positions. Position is
        // what identifies a value: the fourth float is the scale whether or not others follow.
        p.int32s.resize(c.int32s);
        p.floats.resize(c.floats);
        p.uint8s.resize(c.uint8s);
        // With a count of 4, three strings stay, the polygons and the old end record go, and a new
        // end record is appended. Without that last string the packet would have no end to find.
        p.strings.resize(c.strings - 1);  // the count includes the end record
        p.strings.push_back("end");
        brush_settings current;  // the defaults stand for the window's current values
        // One polygon is present beforehand, so a list left alone can be told from one that was
        // emptied.
        current.polygons = {{false, {{0.5, 0.5}}}};
        const brush_settings before = current;
        const read_result r = read_brush_description(kv::to_hex(p.serialize(false)), current);
        ASSERT_TRUE(r.found) << c.name;
        EXPECT_EQ(r.groups, c.groups) << c.name;
        EXPECT_EQ(current.offset_x, r.has(g_placement) ? full.offset_x : before.offset_x) << c.name;
        EXPECT_EQ(current.recover_colors, r.dial_count >= 1 ? full.recover_colors : before.recover_colors) << c.name;
        EXPECT_EQ(current.lut_intensity, r.dial_count >= 3 ? full.lut_intensity : before.lut_intensity) << c.name;
        // Unlike its neighbours, the rotation is expected to be 0, not the earlier value, when the
        // fourth dial is absent. With 11 int32 values there are 2 dials: recover_colors is taken,
        // lut_intensity stays and the rotation is 0.
        EXPECT_EQ(current.rotation_millidegrees, r.dial_count >= 4 ? full.rotation_millidegrees : 0) << c.name;
        EXPECT_EQ(current.shrink_rect, r.has(g_shrink_rect) ? full.shrink_rect : before.shrink_rect) << c.name;
        // There are three outcomes: with 3 or more floats the midrange comes from the packet, with
        // exactly 2 it becomes 0.5, and with none the current value stays.
        EXPECT_EQ(current.midrange, c.floats >= 3 ? full.midrange : (c.floats >= 2 ? 0.5f : before.midrange)) << c.name;
        EXPECT_EQ(current.scale, c.floats >= 4 ? full.scale : before.scale) << c.name;
        EXPECT_EQ(current.stain_remover, c.floats >= 5 ? full.stain_remover : before.stain_remover) << c.name;
        EXPECT_EQ(current.hole_remover, c.floats >= 6 ? full.hole_remover : before.hole_remover) << c.name;
        EXPECT_EQ(current.background_type, c.uint8s >= 3 ? full.background_type : before.background_type) << c.name;
        EXPECT_EQ(current.lut_on, c.uint8s >= 7 ? full.lut_on : before.lut_on) << c.name;
        EXPECT_EQ(current.lut_path, c.strings >= 3 ? full.lut_path : before.lut_path) << c.name;
        EXPECT_EQ(current.preview_png, c.strings >= 4 ? full.preview_png : before.preview_png) << c.name;
        EXPECT_EQ(current.polygons, c.strings >= 5 ? full.polygons : before.polygons) << c.name;
    }
}

// The shadow settings and the background blur come back from a packet that recorded them; a packet whose three shadow
// faders are all 0, as every file written before they were recorded holds them, leaves the current five values.
TEST(brush_packet, shadow_settings_come_back_unless_the_writer_did_not_record_them) {
    const struct {
        const char* name;
        float shadow_blur, shadow_strength, shadow_offset;
        // Whether the five values come from the packet. One shadow fader other than 0 is enough
        // for that, so a strength of 0 with a blur of 150 is taken as recorded.
        bool taken;
    } cases[] = {
        {"recorded", 12.0f, 0.625f, 8.0f, true},
        {"intensity 0 alone", 150.0f, 0.0f, 50.0f, true},
        {"blur and offset 0", 0.0f, 100.0f, 0.0f, true},
        {"all three 0: not recorded", 0.0f, 0.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        brush_settings written = brush_test::every_value();
        written.artificial_shadow = true;
        written.background_blur = 37;
        written.shadow_blur = c.shadow_blur;
        written.shadow_strength = c.shadow_strength;
        written.shadow_vertical_offset = c.shadow_offset;
        brush_settings current;
        // The switch and the background blur differ from the written ones in each case. That
        // matters where a fader happens to match: in "intensity 0 alone" the blur 150 and offset
        // 50 equal the current values and could not show which side won.
        current.artificial_shadow = false;
        current.background_blur = 5;
        current.shadow_blur = 150.0f;
        current.shadow_strength = 100.0f;
        current.shadow_vertical_offset = 50.0f;
        const brush_settings before = current;
        const read_result r = read_brush_description(brush_description(written), current);
        ASSERT_TRUE(r.found) << c.name;
        EXPECT_EQ(r.shadow_unrecorded, !c.taken) << c.name;
        // The five values stand or fall together: they are compared with one source as a whole,
        // never with a mixture of the two.
        const brush_settings& expected = c.taken ? written : before;
        EXPECT_EQ(current.artificial_shadow, expected.artificial_shadow) << c.name;
        EXPECT_EQ(current.background_blur, expected.background_blur) << c.name;
        EXPECT_EQ(current.shadow_blur, expected.shadow_blur) << c.name;
        EXPECT_EQ(current.shadow_strength, expected.shadow_strength) << c.name;
        EXPECT_EQ(current.shadow_vertical_offset, expected.shadow_vertical_offset) << c.name;
        // The rest of the packet is taken either way.
        EXPECT_EQ(current.mask_blur, written.mask_blur) << c.name;
        EXPECT_EQ(current.offset_x, written.offset_x) << c.name;
    }
}

// The end record must be the packet's own: "656E64" inside the preview, early or at an odd digit, does not cut
// the packet short and lose the polygons and the preview.
TEST(brush_packet, end_digits_inside_the_values_do_not_cut_the_packet) {
    brush_settings s = brush_test::every_value();
    s.preview_png = brush_test::preview_png(75, 37, "end of the world");
    // A number whose bytes 06 56 E6 4x put "656E64" at an odd digit.
    s.mask_shift_x = 0x4E65606;
    const std::string text = brush_description(s);
    const std::size_t first = text.find("656E64");
    // This also fails when the digits are absent, since find then returns npos, the largest size.
    // Lying in the first half, they come well before the real end record.
    ASSERT_LT(first, text.size() / 2) << "the case must hold the digits early";
    ASSERT_NE(text.find("0656E64"), std::string::npos);

    brush_settings read;
    const read_result r = read_brush_description(text, read);
    ASSERT_TRUE(r.found);
    // The polygons follow the preview in the packet, so a reader that stopped at the digits inside
    // the preview would not reach them.
    EXPECT_TRUE(r.has(g_polygons));
    EXPECT_EQ(read.polygons, s.polygons);
    EXPECT_EQ(read.preview_png, s.preview_png);
    EXPECT_FALSE(read.preview.isNull());
    EXPECT_EQ(read.mask_shift_x, s.mask_shift_x);
}

namespace {

// A preview PNG with a text chunk after its header that claims 1.88 GB, where the file has a few hundred bytes left.
std::string preview_claiming_a_huge_chunk() {
    const std::string png = brush_test::preview_png();
    // The 8 bytes of the PNG signature and the 25 of the header chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the checksum.
    const std::size_t after_header = 8 + 25;
    // A PNG length has its high byte first, so 70 00 00 00 claims 0x70000000 = 1,879,048,192
    // bytes. Neither data nor a checksum is added; the chunks that followed the header now stand
    // where the data should be. The explicit 8 keeps the zero bytes in the string.
    return png.substr(0, after_header) + std::string("\x70\x00\x00\x00zTXt", 8) + png.substr(after_header);
}

// Puts the given strings into a packet of default settings. The order is fixed: two strings, the
// preview PNG, the polygon JSON and last "end", which the caller must supply because the packet's
// own end record is replaced too.
std::string with_strings(std::vector<std::string> strings) {
    kv::packet p = make_packet(brush_settings());
    p.strings = std::move(strings);
    return kv::to_hex(p.serialize(false));
}

}  // namespace

// Hostile texts: whatever they hold, the reader stays inside them and takes only sound values.
TEST(brush_packet, hostile_descriptions) {
    const std::string good = brush_description(brush_test::every_value());
    // What the writer makes of points that are not finite or absurd, and a sane polygon after them.
    const std::string nan_poly = polygons_to_json({{true, {{0.5, 0.5}, {std::nan(""), 0.2}, {0.1, 0.1}}},
                                                   {false, {{1e30, 0.5}, {0.1, 0.1}}},
                                                   {true, {{0.5, -std::numeric_limits<double>::infinity()}}},
                                                   {true, {{0.25, 0.25}, {0.75, 0.75}}}});
    // A text counts as found once its start and end are there, even if a record between them is
    // damaged: a string claiming FFFFFFFF bytes with four behind it is found but reported. Cutting
    // 6 digits removes the 3 bytes of "end"; putting a single A before them instead moves them to
    // an odd digit, where they no longer count as the end.
    const struct {
        const char* name;
        std::string text;
        bool found;
        const char* problem;  // part of the first problem, or null for none
    } cases[] = {
        {"empty", "", false, nullptr},
        {"no start", "656E64", false, "no packet start"},
        {"missing end", good.substr(0, good.size() - 6), false, "no packet end"},
        {"only an end", "0142656E64", true, "damaged"},
        {"odd length", good.substr(0, good.size() - 6) + "A656E64", false, "no packet end"},
        {"non-hex text", "0142ZZ0C03000000656E64", false, "not hexadecimal"},
        {"huge string length", "01420CFFFFFFFF41414141656E64", true, "damaged"},
        {"huge whole-list count", "014215FF01000000656E64", true, "damaged"},
        {"64-bit string length", "01420BFFFFFFFFFFFFFFFF656E64", true, "damaged"},
        {"NaN and 1e30 points", with_strings({"", "", "", nan_poly, "end"}), true, "polygon"},
        {"oversized preview", with_strings({"", "", brush_test::preview_png(200, 100), "[]", "end"}), true,
         "larger than 75 x 50"},
        {"preview that is no image", with_strings({"", "", "not a png", "[]", "end"}), true, "not a PNG"},
        {"preview with a chunk that runs past its end",
         with_strings({"", "", preview_claiming_a_huge_chunk(), "[]", "end"}), true, "a chunk runs past its end"},
        {"polygons that are no array", with_strings({"", "", "", "{\"white\":true}", "end"}), true, nullptr},
        {"path of odd length", with_strings({"abc", "d", "", "[]", "end"}), true, nullptr},
    };
    for (const auto& c : cases) {
        brush_settings s;
        // The settings begin with a usable polygon, so the point checks below have something to
        // look at even when the text is refused.
        s.polygons = {{true, {{0.5, 0.5}}}};
        const read_result r = read_brush_description(c.text, s);
        EXPECT_EQ(r.found, c.found) << c.name;
        // A null problem leaves the messages unchecked. Otherwise the messages are joined first,
        // so the expected words may stand in whichever of them.
        if (c.problem) {
            ASSERT_FALSE(r.problems.isEmpty()) << c.name;
            EXPECT_TRUE(r.problems.join(" ").contains(QString::fromLatin1(c.problem))) << c.name;
        }
        for (const polygon& poly : s.polygons)
            for (const QPointF& pt : poly.points) {
                EXPECT_TRUE(std::isfinite(pt.x()) && std::isfinite(pt.y())) << c.name;
                EXPECT_LE(std::fabs(pt.x()), max_polygon_coordinate) << c.name;
            }
        EXPECT_LE(s.preview.width(), max_preview_width) << c.name;
    }
    // The sane polygon of the NaN case survives whole; no unusable point gets through.
    brush_settings s;
    const read_result r = read_brush_description(with_strings({"", "", "", nan_poly, "end"}), s);
    // Just a lower bound, because the count depends on how polygons_to_json wrote the unusable
    // points; the next test uses text written by hand and fixes the exact number.
    EXPECT_GE(r.polygons_skipped, 1);
    ASSERT_FALSE(s.polygons.empty());
    // The parentheses around the polygon are needed: the preprocessor would split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(s.polygons.back(), (polygon{true, {{0.25, 0.25}, {0.75, 0.75}}}));
}

// A file written elsewhere may spell a coordinate NaN, Infinity or 1e999, which read as no number: each such
// polygon is skipped and counted, as one with a coordinate out of range is.
TEST(brush_packet, polygons_with_coordinates_that_are_no_numbers_are_counted_as_skipped) {
    // Written by hand because NaN and Infinity are no JSON values and 1e999 is beyond the largest
    // double, about 1.8e308. The adjacent literals join into one array of four polygons, the last
    // of them sound.
    const std::string foreign = R"([{"white":true,"points":[[0.5,0.5],[NaN,0.2]]},)"
                                R"({"white":false,"points":[[0.1,0.1],[0.2,Infinity]]},)"
                                R"({"white":true,"points":[[1e999,0.5],[0.3,0.3]]},)"
                                R"({"white":true,"points":[[0.25,0.25],[0.75,0.75]]}])";
    brush_settings s;
    const read_result r = read_brush_description(with_strings({"", "", "", foreign, "end"}), s);
    // Each of the first three polygons also has a sound point, which goes with its polygon: none
    // is kept with the bad point merely removed.
    EXPECT_EQ(r.polygons_skipped, 3);
    EXPECT_TRUE(r.problems.contains(QStringLiteral("3 polygon(s) with unusable points skipped")))
        << r.problems.join(" | ").toStdString();
    ASSERT_EQ(s.polygons.size(), 1u);
    EXPECT_EQ(s.polygons[0], (polygon{true, {{0.25, 0.25}, {0.75, 0.75}}}));
}

// A list element that is no point (not an array of two numbers) is passed over alone: its polygon keeps the
// other points. A coordinate that is no finite number still skips its whole polygon, and counts it.
TEST(brush_packet, malformed_points_are_passed_over_and_coordinates_that_are_no_numbers_skip_the_polygon) {
    // The sound polygon after the one under test. It is white and the other is not, so the two
    // cannot be mistaken for each other, and its presence shows that reading went on after the
    // first.
    const polygon kept{true, {{0.25, 0.25}, {0.75, 0.75}}};
    const struct {
        const char* name;
        std::string points;             // the first polygon's point list; a sane polygon follows it
        std::vector<QPointF> expected;  // the first polygon's points as read; none: no polygon from it
        // Counts polygons, not points. In "malformed beside NaN" the [0.5] is passed over, then
        // the NaN skips the polygon, so the sound point [0.625,0.875] is lost too and the count is
        // 1.
        int skipped;
    } cases[] = {
        {"one number", R"([[0.125,0.375],[0.5],[0.625,0.875]])", {{0.125, 0.375}, {0.625, 0.875}}, 0},
        {"a string", R"(["x",[0.125,0.375],[0.625,0.875]])", {{0.125, 0.375}, {0.625, 0.875}}, 0},
        {"empty array and object", R"([[],[0.125,0.375],{},[0.625,0.875]])", {{0.125, 0.375}, {0.625, 0.875}}, 0},
        {"a string coordinate", R"([[0.125,0.375],[0.5,"y"],[0.625,0.875]])", {{0.125, 0.375}, {0.625, 0.875}}, 0},
        {"a bool and a nested array", R"([[true,0.5],[[0.125],0.5],[0.125,0.375]])", {{0.125, 0.375}}, 0},
        {"a bare number", R"([0.5,[0.125,0.375]])", {{0.125, 0.375}}, 0},
        {"three numbers and whole numbers", R"([[0.125,0.375,0.625],[1,0]])", {{0.125, 0.375}, {1, 0}}, 0},
        {"nothing but malformed elements", R"([[0.5],"x"])", {}, 0},
        {"NaN", R"([[0.125,0.375],[NaN,0.375],[0.625,0.875]])", {}, 1},
        {"Infinity", R"([[0.125,0.375],[0.375,Infinity]])", {}, 1},
        {"-Infinity", R"([[-Infinity,0.375],[0.125,0.375]])", {}, 1},
        {"1e999", R"([[1e999,0.5],[0.625,0.625]])", {}, 1},
        {"out of range", R"([[0.125,0.375],[1e30,0.5]])", {}, 1},
        {"malformed beside NaN", R"([[0.5],[NaN,0.375],[0.625,0.875]])", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json =
            R"([{"white":false,"points":)" + c.points + R"(},{"white":true,"points":[[0.25,0.25],[0.75,0.75]]}])";
        brush_settings s;
        const read_result r = read_brush_description(with_strings({"", "", "", json, "end"}), s);
        EXPECT_EQ(r.polygons_skipped, c.skipped);
        std::vector<polygon> expected;
        // No expected points covers two outcomes: a polygon skipped for a bad coordinate, which is
        // counted, and one whose elements were all malformed, which is left out with a count of 0
        // because nothing remains of it.
        if (!c.expected.empty()) expected.push_back(polygon{false, c.expected});
        expected.push_back(kept);
        EXPECT_EQ(s.polygons, expected);
        EXPECT_EQ(r.problems.join(" ").contains(QStringLiteral("skipped")), c.skipped > 0)
            << r.problems.join(" | ").toStdString();
    }
}

TEST(brush_packet, values_that_are_not_finite_keep_the_current_ones) {
    kv::packet p = make_packet(brush_test::every_value());
    // Floats 3 and 4 are the scale and the stain remover. The checks below expect their defaults,
    // 1 and 0, while the hole remover right after them still comes from the packet as 3.25: a bad
    // value affects itself alone.
    p.floats[3] = std::numeric_limits<float>::quiet_NaN();
    p.floats[4] = std::numeric_limits<float>::infinity();
    brush_settings s;
    const read_result r = read_brush_description(kv::to_hex(p.serialize(false)), s);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_EQ(s.stain_remover, 0.0f);
    EXPECT_EQ(s.hole_remover, 3.25f);
    EXPECT_FALSE(r.problems.isEmpty());
}

TEST(brush_packet, shrink_rect_fitted_to_a_new_photo) {
    // The rectangle set now and the one used with the last photo. The current one is the result
    // only for a first photo with a custom rectangle; once there is a last photo, the other one is
    // scaled, custom or not.
    const QRectF current(5, 5, 50, 50), last(100, 50, 400, 300);
    const struct {
        const char* name;
        // A last photo of -1 x -1 means there was none. The whole 800 x 600 photo is then 799 x
        // 599, because the far edges lie on the last pixel.
        QSize last_photo, photo;
        bool custom;
        QRectF rect;
        bool whole;
    } cases[] = {
        {"first photo", QSize(-1, -1), QSize(800, 600), false, QRectF(0, 0, 799, 599), true},
        {"first photo, custom", QSize(-1, -1), QSize(800, 600), true, current, false},
        {"same size", QSize(800, 600), QSize(800, 600), false, last, false},
        {"twice the size", QSize(800, 600), QSize(1600, 1200), false, QRectF(200, 100, 800, 600), false},
        {"cut at the edge", QSize(800, 600), QSize(400, 300), true, QRectF(50, 25, 200, 150), false},
        {"cut to the last pixel", QSize(500, 400), QSize(500, 350), false, QRectF(100, 43.75, 399, 262.5), false},
    };
    for (const auto& c : cases) {
        // For 500 x 400 to 500 x 350 the vertical factor is 0.875: the top goes from 50 to 43.75
        // and the height from 300 to 262.5. The width factor is 1, but 100 + 400 = 500 passes the
        // last pixel 499, so the width is cut to 399.
        const shrink_fit fit = fit_shrink_rect(current, last, c.last_photo, c.photo, c.custom);
        EXPECT_EQ(fit.rect, c.rect) << c.name;
        EXPECT_EQ(fit.whole_photo, c.whole) << c.name;
    }
}

// The description of a brush file whose preview claims a chunk of 1.88 GB: the preview is refused as damaged before
// the PNG reader sees it, so nothing near the size it claims is ever allocated, and the rest of the description is
// read.
TEST(brush_packet, a_preview_whose_chunk_claims_more_than_the_file_holds_is_refused_before_it_is_read) {
    brush_settings written = brush_test::every_value();
    written.preview_png = preview_claiming_a_huge_chunk();
    const std::string description = brush_description(written);
    // Under 2000 digits is under 1000 bytes, so a huge allocation during the read could only come
    // from the length the chunk claims.
    ASSERT_LT(description.size(), 2000u);
    brush_settings read;
    // The count is compared with its value before the read, not with 0, so failures from earlier
    // in the process do not matter.
    const int failed_before = kv_test::allocations_failed();
    // 256 << 20 is 256 MiB, far above what this short text needs and far below the 1792 MiB the
    // chunk claims. Where failures cannot be arranged, the read still runs and its results are
    // still checked.
    if (kv_test::allocation_failures_available()) kv_test::fail_allocations(std::size_t(256) << 20, 1000);
    const read_result r = read_brush_description(description, read);
    // Ends the failures before the checks, which allocate memory for their own messages, and
    // before later tests run.
    kv_test::stop_failing();
    EXPECT_EQ(kv_test::allocations_failed(), failed_before);
    EXPECT_TRUE(read.preview.isNull());
    EXPECT_TRUE(read.preview_png.empty());
    EXPECT_TRUE(r.problems.join(' ').contains(QStringLiteral("preview cannot be decoded (a chunk runs past its end)")))
        << r.problems.join(' ').toStdString();
    // The polygons are stored after the preview, so finding them intact shows that refusing the
    // preview did not end the reading.
    EXPECT_EQ(read.polygons, written.polygons);
    EXPECT_EQ(read.shrink_rect, written.shrink_rect);
}
