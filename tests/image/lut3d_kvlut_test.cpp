/*
 * Takes colour tables through save_kvlut and load_kvlut and checks both the JSON text on disk and
 * the table that comes back. The fixture turns handwritten text into files in a temporary folder,
 * and a load that must be refused starts from a small marked table that has to survive it. Two
 * storage forms are covered: float nodes in values, and for edge 256 one packed 32-bit number per
 * colour in values_full. Float comparisons are exact, so the inputs are numbers that the written
 * decimals can hold.
 */
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <kv/core/exception.h>
#include <kv/core/json.h>
#include <kv/image/lut/lut3d.h>

#include "lut_test_support.h"

namespace {

class kvlut : public testing::Test {
protected:
    // The test framework builds a new fixture for each test, so tests never see each other's
    // files; the folder goes when the fixture is destroyed.
    QTemporaryDir dir;

    // The file is closed when f goes out of scope, so the text is flushed before a caller loads
    // the path. EXPECT is used because ASSERT can't be used in a function that returns a value.
    QString write(const QString& name, const std::string& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
        return path;
    }
    std::string read(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
};

// Edge 3 differs from the edges 2 and 256 that the refused files name, except few_nodes, where the
// title and the last node still tell the tables apart.
kv::lut3d marked_table() { return kv_test::marked_table(3, 0.25f, "before"); }

// The last node of the identity scaled by 0.25 has blue 0.25, a value a float holds exactly.
void expect_marked(const kv::lut3d& lut) {
    kv_test::expect_marked(lut, 3, "before", [](const kv::lut3d::node& last) { EXPECT_EQ(last.blue, 0.25f); });
}

// Builds the eight nodes of an edge 2 table as JSON text, blue changing fastest. Index 5 is binary
// 101 and gives [one, zero, one, one]; the fourth number, alpha, is the text of one in every node.
// The spelling is left to the caller, since "1.0" and "1" read differently.
std::string eight_nodes(const char* one, const char* zero) {
    std::string list;
    for (int i = 0; i < 8; ++i) {
        const char* r = (i & 4) ? one : zero;
        const char* g = (i & 2) ? one : zero;
        const char* b = (i & 1) ? one : zero;
        list += std::string(i ? ", " : "") + "[" + r + ", " + g + ", " + b + ", " + one + "]";
    }
    return list;
}

// Gives a fixed text when nothing is thrown, so a comparison with the expected message fails
// readably. Exceptions of other types pass through and fail the test.
std::string catch_text(kv::lut3d& lut, const QString& path) {
    try {
        lut.load_kvlut(path);
    } catch (const kv::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST_F(kvlut, small_table_round_trip_and_file_layout) {
    kv::lut3d lut(2);
    // The factor 0.5 gives only the components 0 and 0.5, which survive six decimals without loss;
    // that is what allows the exact comparison after loading.
    lut.set_identity(0.5f);
    // One alpha other than 1 shows that alpha is really stored and not filled in on loading.
    lut.values[3].alpha = 0.75f;
    lut.title = "Warm \xC3\xA9t\xC3\xA9";
    const QString path = dir.filePath("warm.kvlut");
    ASSERT_TRUE(lut.save_kvlut(path, "warm", "Orvessa", ""));

    const std::string text = read(path);
    // The parser gets a copy, because text is const and is compared with the second save further
    // down.
    std::string parsed_text = text;
    const kv::json::value root = kv::json::value::from_json(parsed_text);
    ASSERT_EQ(root.kind, kv::json::value_kind::object);
    const char* keys[] = {"name", "uuid", "title", "program_name", "author_name", "edge_length", "values"};
    // Stops the test before the indexed accesses below if members are missing. A table this small
    // is written under values, with no values_full member.
    ASSERT_EQ(root.members.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(root.members[std::size_t(i)].first, keys[i]);
    // 38 characters are the 36 of a uuid with its hyphens plus the two braces.
    EXPECT_EQ(root.members[1].second.string_value.size(), 38u);
    EXPECT_EQ(root.members[1].second.string_value.front(), '{');
    // Node 1 is (r, g, b) = (0, 0, 1): red, green, blue, alpha with six decimals.
    EXPECT_NE(text.find("[0.000000, 0.000000, 0.500000, 1.000000]"), std::string::npos) << text;

    // Starts at edge 17 so that the load has to replace both the edge length and the number of
    // nodes.
    kv::lut3d back(17);
    back.load_kvlut(path);
    EXPECT_EQ(back.edge_length, 2);
    EXPECT_EQ(back.title, lut.title);
    ASSERT_EQ(back.values.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(back.values[i].blue, lut.values[i].blue);
        EXPECT_EQ(back.values[i].green, lut.values[i].green);
        EXPECT_EQ(back.values[i].red, lut.values[i].red);
        EXPECT_EQ(back.values[i].alpha, lut.values[i].alpha);
    }

    // A second save differs in the uuid only.
    const QString again = dir.filePath("again.kvlut");
    ASSERT_TRUE(lut.save_kvlut(again, "warm", "Orvessa", ""));
    const std::string second = read(again);
    // The comparison below goes by position, so both texts must have the same length.
    ASSERT_EQ(second.size(), text.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < text.size(); ++i) differing += text[i] != second[i];
    EXPECT_GT(differing, 0u);
    // The quoted key takes 6 characters and the value 38, which leaves 6 of the 50 for the colon,
    // blanks and quotes around them.
    const std::size_t uuid_at = text.find("\"uuid\"");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != second[i]) {
            EXPECT_TRUE(i > uuid_at && i < uuid_at + 50) << i;
        }
    }
}

TEST_F(kvlut, edge_256_round_trip_keeps_every_packed_entry) {
    // Constructed with edge 0 so that no float nodes exist; the edge is then set by hand and the
    // packed table is the only data.
    kv::lut3d lut(0);
    lut.edge_length = 256;
    lut.values_full = kv::array<std::uint32_t>(kv::lut3d::full_size);
    std::mt19937 rng(11);
    // Multiplying by an odd number modulo 2^32 gives different results for different indexes, so a
    // swapped or shifted entry shows up. Alpha varies along with the colours, which would expose a
    // path that drops it or premultiplies by it.
    for (std::size_t i = 0; i < kv::lut3d::full_size; ++i)
        lut.values_full.data[i] = (i & 0xFFFF) == 7 ? rng() : std::uint32_t(i * 2654435761u);
    lut.title = "keyed";
    const QString path = dir.filePath("full.kvlut");
    ASSERT_TRUE(lut.save_kvlut(path, "full", "Orvessa", ""));

    kv::lut3d back;
    back.load_kvlut(path);
    EXPECT_EQ(back.edge_length, 256);
    EXPECT_EQ(back.title, "keyed");
    EXPECT_TRUE(back.values.empty());
    ASSERT_EQ(back.values_full.count, kv::lut3d::full_size);
    for (std::size_t i = 0; i < kv::lut3d::full_size; ++i) {
        // FAIL leaves the test at the first difference, where an EXPECT could report millions of
        // them.
        if (back.values_full.data[i] != lut.values_full.data[i]) FAIL() << "entry " << i;
    }
    // Sampling reads the packed entry.
    const std::uint32_t e = lut.values_full.data[0x102030];
    EXPECT_EQ(back.sample(0x10, 0x20, 0x30).alpha, float(e >> 24) / 255.0f);
}

TEST_F(kvlut, lenient_reading_of_values) {
    const std::string reals = eight_nodes("1.0", "0.0");
    kv::lut3d lut;
    // Member order does not matter; elements of three or five numbers are skipped.
    lut.load_kvlut(write("a.kvlut", "{\"values\": [[1.0, 2.0, 3.0], " + reals +
                                        ", [0.5, 0.5, 0.5, 0.5, 0.5]],"
                                        " \"edge_length\": 2, \"title\": \"t\"}"));
    // Ten elements are in the list but only the eight with four numbers count. Had the first one
    // been taken, the nodes checked below would be shifted.
    EXPECT_EQ(lut.edge_length, 2);
    EXPECT_EQ(lut.title, "t");
    ASSERT_EQ(lut.values.size(), 8u);
    EXPECT_EQ(lut.values[4].red, 1.0f);
    EXPECT_EQ(lut.values[4].blue, 0.0f);
    EXPECT_EQ(lut.values[1].blue, 1.0f);
    // Whole numbers without a point read as 0.
    lut.load_kvlut(write("b.kvlut", "{\"edge_length\": 2, \"values\": [" + eight_nodes("1", "0") + "]}"));
    ASSERT_EQ(lut.values.size(), 8u);
    EXPECT_EQ(lut.values[7].red, 0.0f);
    EXPECT_EQ(lut.values[7].alpha, 0.0f);
    EXPECT_EQ(lut.title, "t");  // no title member: the old one stays
    // A title of another kind clears it.
    lut.load_kvlut(write("c.kvlut", "{\"title\": 5, \"edge_length\": 2, \"values\": [" + reals + "]}"));
    EXPECT_EQ(lut.title, "");
}

TEST_F(kvlut, unusable_files_are_refused_and_the_table_stays) {
    const std::string reals = eight_nodes("1.0", "0.0");
    // One row short of 4096 x 4096: a valid image that decodes, so that the size check is what
    // refuses it.
    QImage wrong(4096, 4095, QImage::Format_ARGB32);
    wrong.fill(0xFF102030u);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        wrong.save(&buffer, "PNG");
    }
    const std::string base64 = png.toBase64().toStdString();
    const std::string prefix = "ERROR while loading KVLUT LUT: ";
    // The cases cover both sides of the edge range 2 to 256. A real 2.0 is not accepted as an edge
    // and falls under "less than 2", 99999999999 doesn't fit 32 bits but still counts as too
    // large, and few_nodes offers 8 nodes where 27 are needed.
    struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"edge1", "{\"edge_length\": 1, \"values\": [" + reals + "]}", prefix + "Edge length is less than 2."},
        {"edge0", "{\"edge_length\": 0}", prefix + "Edge length is less than 2."},
        {"negative", "{\"edge_length\": -3}", prefix + "Edge length is less than 2."},
        {"edge_real", "{\"edge_length\": 2.0, \"values\": [" + reals + "]}", prefix + "Edge length is less than 2."},
        {"edge257", "{\"edge_length\": 257}", prefix + "Edge length is greater than 256."},
        {"huge", "{\"edge_length\": 99999999999}", prefix + "Edge length is greater than 256."},
        {"few_nodes", "{\"edge_length\": 3, \"values\": [" + reals + "]}",
         prefix + "Less values than dimension^3 are not supported."},
        {"no_values", "{\"edge_length\": 2}", prefix + "Less values than dimension^3 are not supported."},
        {"short_image", "{\"edge_length\": 256, \"values_full\": \"" + base64 + "\"}",
         prefix + "The full table is not a 4096 x 4096 ARGB32 image."},
        {"garbage_image", "{\"edge_length\": 256, \"values_full\": \"AAAA!!\"}",
         prefix + "The full table is not a 4096 x 4096 ARGB32 image."},
        {"no_full", "{\"edge_length\": 256}", prefix + "The file holds no full table."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table for each case, so that damage done by one file can't be blamed on the
        // next.
        kv::lut3d lut = marked_table();
        EXPECT_EQ(catch_text(lut, write(QString(c.name) + ".kvlut", c.text)), c.expected);
        expect_marked(lut);
    }
    // Silent cases: nothing to read at all.
    for (const char* text : {"", "[1, 2]", "not json", "\"text\""}) {
        kv::lut3d lut = marked_table();
        // A file that is empty or isn't a JSON object raises no error, so a caller can't learn
        // from an exception that nothing was loaded.
        EXPECT_NO_THROW(lut.load_kvlut(write("silent.kvlut", text)));
        expect_marked(lut);
    }
    // A path that cannot be opened is reported by name.
    ASSERT_TRUE(QFile::link(dir.filePath("gone.kvlut"), dir.filePath("dangling.kvlut")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.kvlut"));
    for (const char* name : {"missing.kvlut", "dangling.kvlut", "folder.kvlut"}) {
        SCOPED_TRACE(name);
        kv::lut3d lut = marked_table();
        const std::string text = catch_text(lut, dir.filePath(name));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The reason after the colon is left open because it comes from the system.
        EXPECT_EQ(
            text.rfind("ERROR while loading KVLUT LUT: Cannot open \"" + dir.filePath(name).toStdString() + "\": ", 0),
            0u)
            << text;
        expect_marked(lut);
    }
}

TEST_F(kvlut, edge_256_without_a_packed_table_keeps_the_one_in_use) {
    kv::lut3d lut(0);
    lut.edge_length = 256;
    lut.values_full = kv::array<std::uint32_t>(kv::lut3d::full_size);
    lut.set_identity(1.0f);
    // The no_full case above refuses the same edge without a packed table, but there the table in
    // use has edge 3. Here a packed table is already present, so the load succeeds and takes over
    // only the title.
    lut.load_kvlut(write("t.kvlut", "{\"edge_length\": 256, \"title\": \"new\"}"));
    EXPECT_EQ(lut.edge_length, 256);
    EXPECT_EQ(lut.title, "new");
    EXPECT_EQ(lut.values_full.data[0x123456], 0xFF123456u);
}

TEST_F(kvlut, saving_fails_cleanly_and_keeps_the_old_file) {
    kv::lut3d lut;
    lut.set_identity(1.0f);
    // Saving reports failure through its return value, not by throwing, and doesn't create the
    // missing folders.
    EXPECT_FALSE(lut.save_kvlut(dir.filePath("no/such/folder/x.kvlut"), "x", "Orvessa", ""));
    EXPECT_FALSE(lut.save_kvlut(dir.path(), "x", "Orvessa", ""));  // a folder, not a file
    const QString path = write("old.kvlut", "old content");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    if (!QFileInfo(path).isWritable()) {  // root writes anyway
        EXPECT_FALSE(lut.save_kvlut(path, "x", "Orvessa", ""));
        // The old bytes must still be there, so a refused save may not have emptied the file
        // first.
        EXPECT_EQ(read(path), "old content");
    }
}
