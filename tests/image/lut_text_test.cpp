/*
 * Runs the readers for .3dl and .cube text files, along with the lenient number parser and the
 * lower-case helper they go with. Most tests write a small file into a temporary folder, load it
 * and compare nodes whose values follow from the rows; a few load sample files from the test data.
 * The two formats order their rows differently, .3dl with blue fastest and .cube with red fastest,
 * while the table in memory is blue fastest for both. Refused files must throw with an exact
 * message and leave the marked table as it was.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <kv/core/exception.h>
#include <kv/image/lut/lut17_u8.h>
#include <kv/image/lut/lut3d.h>
#include <kv/image/lut/lut_text.h>

#include "lut_test_support.h"
#include "test_support.h"

namespace {

class lut_files : public testing::Test {
protected:
    QTemporaryDir dir;

    // Comparing the count catches a partial write, which matters for the cases with many
    // megabytes. The file is closed on return, before a reader opens it.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
};

// Neither edge 5 nor the title occurs in the files that are refused, so either one changing shows
// that a failed load touched the table.
kv::lut3d marked_table() { return kv_test::marked_table(5, 0.5f, "keep me"); }

// Red is scaled by the factor 0.5 and alpha isn't, so the two checks expect different numbers.
void expect_marked(const kv::lut3d& lut) {
    kv_test::expect_marked(lut, 5, "keep me", [](const kv::lut3d::node& last) {
        EXPECT_EQ(last.red, 0.5f);
        EXPECT_EQ(last.alpha, 1.0f);
    });
}

// Takes a callable so that one helper serves both load_3dl and load_cube. Only kv::exception is
// turned into text; anything else ends the test as an error.
std::string thrown_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// Writes a mesh line of n input positions from 0 to 1023 and then values_per_line_count rows of
// zeros. Integer division cuts the positions off: for n = 17 they begin 0, 63, 127. n must be at
// least 2, because n - 1 is the divisor.
QByteArray lines_3dl(int n, int values_per_line_count) {
    QByteArray text;
    for (int i = 0; i < n; ++i) {
        text += QByteArray::number(i * 1023 / (n - 1));
        text += i + 1 < n ? " " : "\n";
    }
    for (int i = 0; i < values_per_line_count; ++i) text += "0 0 0\n";
    return text;
}

}  // namespace

TEST(parse_real_lenient, reads_numbers_as_people_type_them) {
    // The cases fix how separators are told apart. A single comma or point is the decimal sign, so
    // "1.000" is 1; the same sign repeated groups thousands; if both occur, the last one is the
    // decimal sign, so "1.234,5" is 1234.5. A minus may also follow the number, and "e5" reads as
    // 0, not as the fallback.
    struct {
        const char* text;
        double expected;
    } cases[] = {
        {"1,5", 1.5},
        {"1.5", 1.5},
        {"1.000", 1.0},
        {"1.000.000", 1000000.0},
        {"1,000,000", 1e6},
        {"1.234,5", 1234.5},
        {"1,234.5", 1234.5},
        {"1 234", 1234.0},
        {"-0.5", -0.5},
        {"0.5-", -0.5},
        {"+2", 2.0},
        {"1.5e3", 1500.0},
        {"1e-3", 0.001},
        {"e5", 0.0},
        {"123456789012", 123456789012.0},
        {"1023", 1023.0},
        {"0", 0.0},
        {".25", 0.25},
        {"3.", 3.0},
    };
    // No case expects -99, so a result that is really the fallback can't pass as a parsed number.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(kv::parse_real_lenient(c.text, -99.0), c.expected) << c.text;
    // Without a single digit there is no number, and the caller's fallback comes back unchanged,
    // even after a sign.
    for (const char* text : {"", "abc", "-", " ", "+"}) EXPECT_EQ(kv::parse_real_lenient(text, -99.0), -99.0) << text;
}

TEST(parse_real_lenient, hostile_digit_runs_give_no_nan) {
    EXPECT_EQ(kv::parse_real_lenient(std::string(400, '0'), 7.0), 0.0);
    // Scaling by a power of ten computed first would multiply 0 by infinity, which is NaN.
    EXPECT_EQ(kv::parse_real_lenient("0e999", 7.0), 0.0);
    // Only NaN is ruled out here; whether the result is infinite or the fallback is left open.
    EXPECT_FALSE(std::isnan(kv::parse_real_lenient("1e" + std::string(40, '9'), 7.0)));
    // A mantissa or an exponent of more digits than a double holds reads as no number.
    const std::string nines(410, '9');
    for (const std::string& text :
         {std::string(400, '9'), std::string(400, '9') + "e-999", "1e9." + nines, "1e-9." + nines, "1." + nines})
        EXPECT_EQ(kv::parse_real_lenient(text, 7.0), 7.0) << text.substr(0, 8);
}

TEST(text_to_lower, only_ascii_letters_change) {
    EXPECT_EQ(kv::text_to_lower("LUT_3D_Size"), "lut_3d_size");
    // The first two bytes are one UTF-8 letter and must stay untouched. '@', '[' and '`' are
    // direct neighbours of the ASCII letter ranges and would reveal a bound that is off by one.
    EXPECT_EQ(kv::text_to_lower("\xC3\x84-Z@[`"), "\xC3\x84-z@[`");
}

TEST_F(lut_files, reads_a_3dl_file_with_header_lines_and_blue_fastest_data) {
    // Mixes what a reader has to step over: Windows line ends, comments, blank lines, header
    // words, and blanks around a row. The mesh line "0 1023" has two positions, which makes the
    // edge 2 and calls for eight rows.
    const QString path = write("a.3dl",
                               "# made by hand\r\n3DMESH\r\nMesh 4 10\r\n\r\n0 1023\r\n\r\n"
                               "0 0 0\r\n0 0 1023\r\n# a comment between data\r\n0 512 0\r\n0 512 1023\r\n"
                               "1023 0 0\r\n1023 0 1023\r\n1023 1023 0\r\n  1023 1023 1023  \r\nignored 1 2 3\r\n");
    // Starts from a table with a title, so the empty title below shows that loading a .3dl clears
    // it.
    kv::lut3d lut = marked_table();
    lut.load_3dl(path);
    EXPECT_EQ(lut.edge_length, 2);
    EXPECT_TRUE(lut.title.empty());
    ASSERT_EQ(lut.values.size(), 8u);
    // Line k is node k: (r, g, b) = (k >> 2, (k >> 1) & 1, k & 1), scaled by 1 / 1024.
    EXPECT_EQ(lut.values[1].blue, 1023.0f / 1024.0f);
    // Node 2 has green 512 where a true identity would have 1023, so the number must come from the
    // file.
    EXPECT_EQ(lut.values[2].green, 512.0f / 1024.0f);
    EXPECT_EQ(lut.values[4].red, 1023.0f / 1024.0f);
    EXPECT_EQ(lut.values[4].blue, 0.0f);
    EXPECT_EQ(lut.values[7].alpha, 1.0f);
}

TEST_F(lut_files, runs_of_spaces_and_tabs_separate_fields) {
    // Columns aligned with several blanks or tabs read as the same file with single spaces.
    const QByteArray rows_3dl = "0 0 0\n0 0 1023\n0 512 0\n0 512 1023\n1023 0 0\n1023 0 1023\n1023 1023 0\n9 99 999\n";
    const QByteArray rows_cube = "0.1 0 0\n0.2 0 0\n0.3 0 0\n0.4 0 0\n0.5 0 0\n0.6 0 0\n0.7 0.25 0\n0.8 0.5 1\n";
    // Each blank becomes two blanks, a tab and a blank; each line also gets blanks and a tab
    // before its end and three blanks in front of the next line. The text then ends in a line of
    // blanks only, which must not count as a row.
    auto aligned = [](QByteArray text) {
        text.replace(" ", "  \t ");
        return text.replace("\n", " \t\n").replace("\n", "\n   ");
    };
    kv::lut3d single, spaced;
    single.load_3dl(write("single.3dl", "0 1023\n" + rows_3dl));
    spaced.load_3dl(write("spaced.3dl", "0\t  1023\n" + aligned(rows_3dl)));
    ASSERT_EQ(spaced.edge_length, 2);
    // Compares the 16 bytes of four floats, so the results must agree bit for bit.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::memcmp(&single.values[i], &spaced.values[i], 16) == 0) << i;
    EXPECT_EQ(spaced.values[7].green, 99.0f / 1024.0f);

    single.load_cube(write("single.cube", "LUT_3D_SIZE 2\n" + rows_cube));
    // Tabs in the size line matter too, since the keyword has to be separated from its number.
    spaced.load_cube(write("spaced.cube", "LUT_3D_SIZE\t 2\n" + aligned(rows_cube)));
    ASSERT_EQ(spaced.edge_length, 2);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::memcmp(&single.values[i], &spaced.values[i], 16) == 0) << i;
    EXPECT_EQ(spaced.values[7].green, 0.5f);
}

namespace {

// Identity rows of an n-point grid in .3dl order (blue fastest), each value k × full / (n - 1) rounded,
// in columns aligned by blanks.
QByteArray aligned_identity_3dl(int n, int full) {
    QByteArray text;
    // For k = 16, n = 33 and full = 4095 the value is 2047.5, rounded to 2048. A width of six
    // leaves at least two blanks before numbers of up to four digits, so columns never run
    // together.
    auto value = [&](int k) {
        return QByteArray::number(int(std::lround(double(k) * full / (n - 1)))).rightJustified(6);
    };
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) text += value(r) + value(g) + value(b) + "\n";
    return text;
}

}  // namespace

TEST_F(lut_files, a_3dl_without_a_mesh_line_takes_its_size_from_its_rows) {
    // The handler is a plain function pointer, so its lambda can't capture anything and needs a
    // static list. The list outlives the test and is cleared in case the test runs again in the
    // same process.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    // The header names 33 points and 12-bit output, and no line of input positions follows.
    kv::lut3d lut;
    // The 35937 rows are 33 × 33 × 33, so the edge follows from their number.
    lut.load_3dl(write("mesh33.3dl", "3DMESH\nMesh 5 12\n\n" + aligned_identity_3dl(33, 4095)));
    ASSERT_EQ(lut.edge_length, 33);
    ASSERT_EQ(lut.values.size(), 35937u);
    const auto& node = lut.values[std::size_t((32 * 33 + 0) * 33 + 16)];
    EXPECT_EQ(node.red, 4095.0f / 4096.0f);
    EXPECT_EQ(node.green, 0.0f);
    EXPECT_EQ(node.blue, 2048.0f / 4096.0f);
    // Without any header: the depth the data need, at least 10 bits.
    lut.load_3dl(write("bare5.3dl", aligned_identity_3dl(5, 1023)));
    ASSERT_EQ(lut.edge_length, 5);
    EXPECT_EQ(lut.values.back().red, 1023.0f / 1024.0f);
    lut.load_3dl(write("bare5_12.3dl", aligned_identity_3dl(5, 4095)));
    EXPECT_EQ(lut.values.back().red, 4095.0f / 4096.0f);
    qInstallMessageHandler(old);
    // Working out size and depth from the rows is normal here and must not raise a warning.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // A mesh line of three input positions is still one.
    lut.load_3dl(write("mesh3.3dl", "0 512 1023\n" + aligned_identity_3dl(3, 1023)));
    EXPECT_EQ(lut.edge_length, 3);
    EXPECT_EQ(lut.values[1].blue, 512.0f / 1024.0f);
    // Rows that make no cube, and no mesh line to say otherwise: refused rather than read as some table.
    kv::lut3d kept = marked_table();
    // 100 lies between 4³ = 64 and 5³ = 125, so no edge fits.
    EXPECT_EQ(thrown_text([&] { kept.load_3dl(write("rows100.3dl", QByteArray("0 0 0\n").repeated(100))); }),
              "ERROR while loading 3DL LUT: The number of data lines is not a cube.");
    expect_marked(kept);
}

TEST_F(lut_files, twelve_bit_3dl_data_under_a_ten_bit_mesh_is_scaled_by_4096_with_a_warning) {
    static QStringList messages;
    messages.clear();
    const QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    kv::lut3d lut;
    lut.load_3dl(kv_test::data_path("ocio_discreet-3d-lut.3dl"));
    // The old handler goes back before the first ASSERT, which could leave the test early.
    qInstallMessageHandler(old);

    EXPECT_EQ(lut.edge_length, 17);
    ASSERT_EQ(lut.values.size(), 4913u);
    EXPECT_EQ(lut.values[0].red, 17.0f / 4096.0f);   // first data line "17 17 17"
    EXPECT_EQ(lut.values[1].blue, 68.0f / 4096.0f);  // "0 0 68"
    EXPECT_EQ(lut.values[4912].green, 4094.0f / 4096.0f);
    ASSERT_EQ(messages.size(), 1);
    // The mesh ends at 1023 but the data reach 4095, so the divisor becomes 4096. Only the end of
    // the message is compared; what stands before it is left open.
    EXPECT_TRUE(
        messages[0].endsWith(": Actual maximum data value is 4095 which differs from value indicated in file 1023"))
        << messages[0].toStdString();
}

TEST_F(lut_files, a_3dl_mesh_not_starting_at_0_scales_from_its_start) {
    // The range runs from 64 to 1024, which is 960 wide: 64 gives 0, 543 gives 479 / 960 and 1023
    // gives 959 / 960. All eight rows are equal, so the order of nodes plays no part.
    const QString path = write("c.3dl", "64 1023\n" + QByteArray("64 543 1023\n").repeated(8));
    kv::lut3d lut;
    lut.load_3dl(path);
    EXPECT_EQ(lut.values[0].red, 0.0f);
    EXPECT_EQ(lut.values[0].green, float(479.0 / 960.0));
    EXPECT_EQ(lut.values[0].blue, float(959.0 / 960.0));
}

TEST_F(lut_files, the_17_point_table_copies_a_17_grid_and_resamples_others) {
    kv::lut3d source;
    source.load_3dl(kv_test::data_path("ocio_discreet-3d-lut.3dl"));
    kv::lut17_u8 fast;
    fast.load_3dl(kv_test::data_path("ocio_discreet-3d-lut.3dl"));
    for (int i : {0, 1, 300, 4912}) {
        const auto& v = source.values[std::size_t(i)];
        // The fast table packs a node as alpha, red, green, blue from the high byte down, with
        // alpha set to 0xFF, and keeps the node order of the 17-grid.
        const std::uint32_t expected = 0xFF000000u | std::uint32_t(kv::lut_component_to_byte(v.red)) << 16 |
                                       std::uint32_t(kv::lut_component_to_byte(v.green)) << 8 |
                                       kv::lut_component_to_byte(v.blue);
        EXPECT_EQ(fast.values[std::size_t(i)], expected) << i;
    }
    // A 2-grid identity resamples to the 17-grid identity.
    const QString path = write("identity2.3dl",
                               "0 1023\n0 0 0\n0 0 1023\n0 1023 0\n0 1023 1023\n"
                               "1023 0 0\n1023 0 1023\n1023 1023 0\n1023 1023 1023\n");
    fast.load_3dl(path);
    // Grid 16 -> 1023 / 1024 -> byte 255; grid 8 -> half of it -> 127.37 + 0.5 -> 127.
    EXPECT_EQ(fast.values[std::size_t(16 * 289 + 8 * 17 + 0)], 0xFFFF7F00u);
    // A missing file is reported and leaves the table as it was.
    EXPECT_THROW(fast.load_3dl(dir.filePath("missing.3dl")), kv::exception);
    EXPECT_EQ(fast.values[std::size_t(16 * 289 + 8 * 17 + 0)], 0xFFFF7F00u);
}

TEST_F(lut_files, a_path_that_cannot_be_opened_is_reported_by_name) {
    ASSERT_TRUE(QFile::link(dir.filePath("gone.cube"), dir.filePath("dangling.cube")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone.3dl"), dir.filePath("dangling.3dl")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.cube"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.3dl"));
    // For both formats: a name that doesn't exist, a link to nothing, and a folder, which exists
    // but can't be read as a file.
    for (const char* name : {"none.3dl", "dangling.3dl", "folder.3dl", "none.cube", "dangling.cube", "folder.cube"}) {
        SCOPED_TRACE(name);
        kv::lut3d lut = marked_table();
        const QString path = dir.filePath(name);
        const bool is_cube = path.endsWith(".cube");
        const std::string text = thrown_text([&] { is_cube ? lut.load_cube(path) : lut.load_3dl(path); });
        const std::string prefix = is_cube ? "ERROR while loading CUBE LUT: " : "ERROR while loading 3DL LUT: ";
        // Tests for a prefix, as a search backwards from 0 matches only at the start. The reason
        // that follows depends on the system.
        EXPECT_EQ(text.rfind(prefix + "Cannot open \"" + path.toStdString() + "\": ", 0), 0u) << text;
        expect_marked(lut);
    }
}

TEST_F(lut_files, reads_a_cube_file_with_title_and_domain) {
    kv::lut3d lut;
    lut.load_cube(kv_test::data_path("ocio_iridas_3d.cube"));
    EXPECT_EQ(lut.title, "A test 3D-LUT.");
    // The table doubles its input; the domain is its input range: red 0..2, green 1..2, blue 0..1. Read
    // onto a 33-point grid of the inputs 0..1: red comes out as the input, green as the table's start (0),
    // blue doubled and limited to 1.
    ASSERT_EQ(lut.edge_length, 33);
    ASSERT_EQ(lut.values.size(), 35937u);
    auto at = [&](int r, int g, int b) { return lut.values[std::size_t((r * 33 + g) * 33 + b)]; };
    // Green inputs of at most 1 never get past the start of their range 1..2, so green stays 0.
    // Blue node 8 is 8 / 32 = 0.25 and doubles to 0.5, while node 16 just reaches the limit of 1.
    for (const auto& [r, g, b] : {std::array<int, 3>{32, 32, 8}, {16, 0, 16}, {8, 20, 4}, {0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << r << " " << g << " " << b);
        EXPECT_NEAR(at(r, g, b).red, r / 32.0, 1e-6);
        EXPECT_EQ(at(r, g, b).green, 0.0f);
        EXPECT_NEAR(at(r, g, b).blue, std::min(2.0 * b / 32.0, 1.0), 1e-6);
    }
}

TEST_F(lut_files, cube_domains_and_input_ranges_select_part_of_the_table) {
    const QByteArray identity = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    // Two spellings of the same range, one limit per channel or one pair for all, so both must
    // give the same nodes.
    for (const char* header : {"DOMAIN_MIN 0 0 0\nDOMAIN_MAX 0.5 0.5 0.5\n", "LUT_3D_INPUT_RANGE 0.0 0.5\n"}) {
        SCOPED_TRACE(header);
        kv::lut3d lut;
        lut.load_cube(write("range.cube", QByteArray("LUT_3D_SIZE 2\n") + header + identity));
        // The file has only 2 points per axis, but a range other than 0..1 is worked into a new
        // 33-point grid.
        ASSERT_EQ(lut.edge_length, 33);
        // Input t lies at t / 0.5 in the table.
        EXPECT_EQ(lut.values[std::size_t((8 * 33 + 4) * 33 + 0)].red, 0.5f);
        EXPECT_EQ(lut.values[std::size_t((8 * 33 + 4) * 33 + 0)].green, 0.25f);
        // Red node 20 is input 0.625 and would lie at 1.25, past the end, so the last entry is
        // used.
        EXPECT_EQ(lut.values[std::size_t((20 * 33 + 16) * 33 + 32)].red, 1.0f);
        EXPECT_EQ(lut.values[std::size_t((20 * 33 + 16) * 33 + 32)].blue, 1.0f);
    }
}

TEST_F(lut_files, a_cube_with_a_1d_shaper_applies_it_before_the_table) {
    // Shaper t² over 0..1 at five points, then an identity table: the result is the shaper.
    kv::lut3d lut;
    // The shaper's five rows come first and the eight table rows after them; a reader that mixed
    // up the two sections would take table values from the curve.
    lut.load_cube(write("shaper.cube",
                        "LUT_1D_SIZE 5\nLUT_3D_SIZE 2\n"
                        "0 0 0\n0.0625 0.0625 0.0625\n0.25 0.25 0.25\n0.5625 0.5625 0.5625\n1 1 1\n"
                        "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"));
    ASSERT_EQ(lut.edge_length, 33);
    const auto& node = lut.values[std::size_t((16 * 33 + 8) * 33 + 32)];
    // Nodes 16, 8 and 32 are the inputs 0.5, 0.25 and 1. They fall on points of the shaper, which
    // is why exact comparison works: 0.5² = 0.25 and 0.25² = 0.0625.
    EXPECT_EQ(node.red, 0.25f);
    EXPECT_EQ(node.green, 0.0625f);
    EXPECT_EQ(node.blue, 1.0f);
}

TEST_F(lut_files, cube_keywords_in_any_case_and_red_fastest_order) {
    // The eight rows are just what the 3D size needs, so the 1D size line brings in no shaper and
    // the edge stays 2. The comment and the blank line between the rows aren't counted.
    const QString path =
        write("k.cube",
              "# comment\nTitle \"my warm look\"\nlut_1d_size 5\nLut_3D_Size 2\n\n"
              "0.1 0 0\n0.2 0 0\n# between data\n\n0.3 0 0\n0.4 0 0\n0.5 0 0\n0.6 0 0\n0.7 0 0\n0.8 0 0\n");
    kv::lut3d lut;
    lut.load_cube(path);
    EXPECT_EQ(lut.title, "my warm look");
    ASSERT_EQ(lut.edge_length, 2);
    // File line k lands on (r, g, b) = (k & 1, (k >> 1) & 1, k >> 2), index (r × 2 + g) × 2 + b.
    const float expected[8] = {0.1f, 0.5f, 0.3f, 0.7f, 0.2f, 0.6f, 0.4f, 0.8f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lut.values[std::size_t(i)].red, expected[i]) << i;
}

TEST_F(lut_files, cube_domain_1023_divides_by_1024_and_default_domain_limits_to_1) {
    kv::lut3d lut;
    // A domain that ends at 1023 is taken as 10-bit data with the divisor 1024, so 512 gives
    // exactly 0.5.
    lut.load_cube(write("d.cube", "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1023 1023 1023\n" +
                                      QByteArray("512 1023 0\n").repeated(8)));
    EXPECT_EQ(lut.values[0].red, 0.5f);
    EXPECT_EQ(lut.values[0].green, 1023.0f / 1024.0f);
    // No domain is given, so values are limited to 0..1: 1.5 becomes 1 and -0.25 becomes 0.
    lut.load_cube(write("e.cube", "LUT_3D_SIZE 2\n" + QByteArray("1.5 -0.25 0,5\n").repeated(8)));
    EXPECT_EQ(lut.values[0].red, 1.0f);
    EXPECT_EQ(lut.values[0].green, 0.0f);
    EXPECT_EQ(lut.values[0].blue, 0.5f);  // decimal comma
}

TEST_F(lut_files, a_resolve_cube_with_1d_and_3d_sections_reads_both) {
    kv::lut3d lut;
    lut.load_cube(kv_test::data_path("ocio_resolve_1d3d.cube"));
    EXPECT_TRUE(lut.title.empty());
    ASSERT_EQ(lut.edge_length, 33);
    // Input 0 lies at 0.25 of the shaper's range -1..3, between its rows 2 and 3: (2.8, 2.9, 3.0); in the
    // table's range 0..4 that is 0.7, 0.725, 0.75 of the way, where the table holds 1 - that × 1.
    const auto& first = lut.values[0];
    // One minus 0.7, 0.725 and 0.75. A small tolerance is needed because both the shaper and the
    // table interpolate.
    EXPECT_NEAR(first.red, 0.3, 1e-6);
    EXPECT_NEAR(first.green, 0.275, 1e-6);
    EXPECT_NEAR(first.blue, 0.25, 1e-6);
    // Input 1: half way through the shaper, between rows 3 and 4: (2.15, 2.15, 2.2).
    const auto& last = lut.values.back();
    // 2.15 / 4 = 0.5375 leaves 0.4625 for red, and 2.2 / 4 = 0.55 leaves 0.45 for blue.
    EXPECT_NEAR(last.red, 1 - 2.15 / 4, 1e-6);
    EXPECT_NEAR(last.blue, 1 - 2.2 / 4, 1e-6);
}

TEST_F(lut_files, reader_errors_keep_the_previous_table) {
    const std::string e3dl = "ERROR while loading 3DL LUT: ";
    const std::string ecube = "ERROR while loading CUBE LUT: ";
    // Ten megabytes of digits in one field: long input has to end in the ordinary message, neither
    // hanging nor overflowing.
    const QByteArray digits(10 * 1024 * 1024, '7');
    // Several cases stop one short of enough: 4912 of 4913 rows, 26 of 27, and 11 of the 12 that a
    // shaper of 4 and a table of 8 need. The size 2147483648 would turn negative in 32 bits and
    // must still be reported as too large. Rows with fewer than three fields don't count, and a 1D
    // size after the 3D size is refused although the reverse order is accepted.
    struct {
        const char* name;
        QByteArray content;
        std::string expected;
    } cases[] = {
        {"short.3dl", lines_3dl(17, 4912), e3dl + "Less values than needed."},
        {"no_mesh.3dl", "# only words\nMesh 4 10\nLUT8\n", e3dl + "Less values than needed."},
        {"edge1.3dl", "1023\n0 0 0\n", e3dl + "Edge length is less than 2."},
        {"edge257.3dl", lines_3dl(257, 0), e3dl + "Edge length is greater than 256."},
        {"words.3dl", "0 1023\n" + QByteArray("x\n").repeated(8), e3dl + "Less values than needed."},
        {"blanks.3dl", "0" + QByteArray(3 * 1024 * 1024, ' ') + "1\n", e3dl + "Less values than needed."},
        {"fields.3dl", "0" + QByteArray(257, '1').replace("1", " 1") + "\n", e3dl + "Edge length is greater than 256."},
        {"one_d.cube", "LUT_1D_SIZE 4\n0 0 0\n", ecube + "One dimensional LUTs are not supported."},
        {"no_size.cube", "TITLE \"x\"\n0 0 0\n", ecube + "One dimensional LUTs are not supported."},
        {"3d_then_1d.cube", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n0 0 0\n", ecube + "One dimensional LUTs are not supported."},
        {"size0.cube", "LUT_3D_SIZE 0\n", ecube + "Edge length is less than 2."},
        {"size1.cube", "LUT_3D_SIZE 1\n0 0 0\n", ecube + "Edge length is less than 2."},
        {"size257.cube", "LUT_3D_SIZE 257\n", ecube + "Edge length is greater than 256."},
        {"size2p31.cube", "LUT_3D_SIZE 2147483648\n", ecube + "Edge length is greater than 256."},
        {"size_huge.cube", "LUT_3D_SIZE 99999999999999999999999\n", ecube + "Edge length is greater than 256."},
        {"size_negative.cube", "LUT_3D_SIZE -17\n", ecube + "Edge length is less than 2."},
        {"size_minus.cube", "LUT_3D_SIZE -\n", ecube + "Edge length is less than 2."},
        {"size_digits.cube", "LUT_3D_SIZE " + digits.left(1024 * 1024) + "\n",
         ecube + "Edge length is greater than 256."},
        {"missing_rows.cube", "LUT_3D_SIZE 3\n" + QByteArray("0 0 0\n# c\n\n").repeated(26),
         ecube + "Less values than dimension^3 are not supported."},
        {"words.cube", "LUT_3D_SIZE 2\n" + QByteArray("0 0\n").repeated(8),
         ecube + "Less values than dimension^3 are not supported."},
        {"digits.cube", "LUT_3D_SIZE 2\n1 1 " + digits + "\n",
         ecube + "Less values than dimension^3 are not supported."},
        {"header_only.cube", "LUT_3D_SIZE 2\nTITLE\nDOMAIN_MIN\n",
         ecube + "Less values than dimension^3 are not supported."},
        {"empty_range.cube", "LUT_3D_SIZE 2\nDOMAIN_MIN 1 0 0\nDOMAIN_MAX 1 1 1\n" + QByteArray("0 0 0\n").repeated(8),
         ecube + "The input range is empty."},
        {"shaper_short.cube", "LUT_1D_SIZE 4\nLUT_3D_SIZE 2\n" + QByteArray("0 0 0\n").repeated(11),
         ecube + "Less values than dimension^3 are not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, c.content);
        // A new marked table for each case keeps the cases independent of each other.
        kv::lut3d lut = marked_table();
        const bool is_cube = QString(c.name).endsWith(".cube");
        EXPECT_EQ(thrown_text([&] { is_cube ? lut.load_cube(path) : lut.load_3dl(path); }), c.expected);
        expect_marked(lut);
        // Some of these files hold megabytes, so each is removed once it has been checked.
        QFile::remove(path);
    }
}

TEST_F(lut_files, non_numeric_fields_read_as_the_fallback) {
    kv::lut3d lut;
    // Three fields are enough to make a row, even if none is a number. Each field then reads as
    // the top of the scale, 1023 / 1024 here and 1 in the .cube below, so bad text turns white and
    // not black.
    lut.load_3dl(write("w.3dl", "0 1023\n" + QByteArray("a b c\n").repeated(8)));
    EXPECT_EQ(lut.values[3].red, 1023.0f / 1024.0f);
    lut.load_cube(write("w.cube", "LUT_3D_SIZE 2\n-x y z\n" + QByteArray("a b c\n").repeated(7)));
    EXPECT_EQ(lut.values[3].green, 1.0f);
    EXPECT_EQ(lut.values[0].red, 1.0f);  // a sign without a digit still gives the fallback, unsigned
}

TEST_F(lut_files, a_hundred_megabytes_of_digits_are_refused) {
    // The two mesh points call for eight rows and the file has one at most, so the message is the
    // same whether or not the long field reads as a number. What is tested is that the reader gets
    // that far.
    const QString path = write("digits.3dl", "0 1023\n1 1 " + QByteArray(100 * 1024 * 1024, '7') + "\n");
    kv::lut3d lut = marked_table();
    EXPECT_EQ(thrown_text([&] { lut.load_3dl(path); }), "ERROR while loading 3DL LUT: Less values than needed.");
    expect_marked(lut);
}
