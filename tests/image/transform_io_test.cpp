/*
 * Tests loading, saving and in-memory PNG coding of the image stores against real files. The
 * loading tests write a known picture as a camera would store it, tag it with the command-line
 * tool, load it through a store and compare colours and sizes with the upright picture. The saving
 * tests go the other way: a store writes a file and the tool reads the tags back, so the code
 * under test is not its own judge. The PNG tests run the same checks on five stores and need no
 * files.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/transform_io.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/transform/transform_gamma.h>
#include <kv/meta/exiftool.h>

#include "test_support.h"
#include "transform_test_support.h"

namespace {

using namespace kv_test;
using fi_image = kv::image_unified<kv::image_freeimage>;
using qt_image = kv::image_unified<kv::image_crossbreed>;

// ---- the orientation texts ----

TEST(orientation_text, picks_the_first_text_found_in_table_order) {
    // "Mirror horizontal and rotate 270 CW" also contains "Mirror horizontal" but must give 5, so
    // the longer text has to be tried before the shorter. The text may stand anywhere, as in "x
    // Rotate 180 y", case counts, and no match gives 0.
    const struct {
        const char* text;
        int code;
    } rows[] = {
        {"Horizontal (normal)", 0},
        {"Mirror horizontal", 2},
        {"Rotate 180", 3},
        {"Mirror vertical", 4},
        {"Mirror horizontal and rotate 270 CW", 5},
        {"Rotate 90 CW", 8},
        {"Mirror horizontal and rotate 90 CW", 7},
        {"Rotate 270 CW", 6},
        {"rotate 90 cw", 0},
        {"", 0},
        {"Unknown (0)", 0},
        {"x Rotate 180 y", 3},
    };
    for (const auto& r : rows) EXPECT_EQ(kv::orientation_code_from_text(r.text), r.code) << r.text;
}

// ---- photos written by the test, orientation set with the real metadata tool ----

// The upright picture: 3 × 2 blocks of 8 × 8 pixels in six distinct colours.
constexpr int block = 8;
// 24 x 16 pixels. The sides differ, so a missing quarter turn already shows in the width.
constexpr int upright_w = 3 * block, upright_h = 2 * block;
const unsigned char block_rgb[6][3] = {{230, 20, 20},  {20, 230, 20},  {20, 20, 230},
                                       {230, 230, 20}, {20, 230, 230}, {230, 20, 230}};

// Blocks are numbered row by row: pixel (17, 9) gives 1 * 3 + 2 = 5, the last colour.
int block_at(int x, int y) { return (y / block) * 3 + x / block; }

// Stored pixel (x, y) for Exif orientation o shows upright pixel ux, uy: where row 0 and column 0 of the
// stored image lie when shown (1 top/left, 2 top/right, 3 bottom/right, 4 bottom/left, 5 left/top,
// 6 right/top, 7 right/bottom, 8 left/bottom).
void upright_of(int o, int x, int y, int& ux, int& uy) {
    const int W = upright_w, H = upright_h;
    // For 5 to 8 the axes change places, so x runs below H and y below W. Stored (0, 0) with
    // orientation 6 gives ux = 23, uy = 0, the upright picture's top right corner.
    switch (o) {
        case 1:
            ux = x, uy = y;
            break;
        case 2:
            ux = W - 1 - x, uy = y;
            break;
        case 3:
            ux = W - 1 - x, uy = H - 1 - y;
            break;
        case 4:
            ux = x, uy = H - 1 - y;
            break;
        case 5:
            ux = y, uy = x;
            break;
        case 6:
            ux = W - 1 - y, uy = x;
            break;
        case 7:
            ux = W - 1 - y, uy = H - 1 - x;
            break;
        default:
            ux = y, uy = H - 1 - x;
            break;
    }
}

// Writes the picture as stored for orientation o through FreeImage (8 or 16 bits per channel).
bool write_stored(const QString& path, FREE_IMAGE_FORMAT fif, int o, bool sixteen) {
    // Needed before the first FreeImage call, and a test may reach this function before any store
    // has been used.
    kv::freeimage_init();
    // Orientations 5 to 8 lie on their side, so the file is 16 wide and 24 high.
    const bool swapped = o >= 5;
    const int w = swapped ? upright_h : upright_w, h = swapped ? upright_w : upright_h;
    FIBITMAP* bmp = sixteen ? FreeImage_AllocateT(FIT_RGB16, w, h) : FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(bmp, h - 1 - y);  // FreeImage keeps the bottom row first
        for (int x = 0; x < w; ++x) {
            int ux, uy;
            upright_of(o, x, y, ux, uy);
            const unsigned char* c = block_rgb[block_at(ux, uy)];
            if (sixteen) {
                FIRGB16* p = reinterpret_cast<FIRGB16*>(line) + x;
                // 257 spreads 8 bits over 16: 255 becomes 65535 and 230 becomes 59110. colour_at
                // divides by the same number and gets the exact value back.
                p->red = c[0] * 257, p->green = c[1] * 257, p->blue = c[2] * 257;
            } else {
                // The byte place of each channel depends on the platform FreeImage was built for,
                // hence its own constants.
                line[x * 3 + FI_RGBA_RED] = c[0], line[x * 3 + FI_RGBA_GREEN] = c[1], line[x * 3 + FI_RGBA_BLUE] = c[2];
            }
        }
    }
    // The flag bits have their own meaning for each format, so the JPEG quality goes only to JPEG.
    // High quality keeps the loss within the tolerance the colour check allows.
    const int flags = fif == FIF_JPEG ? JPEG_QUALITYSUPERB : 0;
    const bool ok = FreeImage_Save(fif, bmp, QFile::encodeName(path).constData(), flags);
    FreeImage_Unload(bmp);
    return ok;
}

// The real tool, straight from the command line, as a user's camera or editor would leave the file.
bool set_orientation(const QStringList& paths, int o) {
    // With -n the tool takes the orientation as a number instead of its text, and
    // -overwrite_original stops it from leaving a backup beside each file. A tool that cannot
    // start or crashes gives a negative result, which counts as failure here.
    return QProcess::execute(
               "/usr/bin/exiftool",
               QStringList{"-q", "-n", QString("-Orientation=%1").arg(o), "-overwrite_original"} + paths) == 0;
}
bool set_orientation(const QString& path, int o) { return set_orientation(QStringList{path}, o); }

// Asks the tool for one tag's bare value. A tag the file lacks gives an empty text, which several
// tests rely on. With numeric set, an orientation comes back as "6" instead of "Rotate 90 CW".
QString tool_print(const QString& path, const QString& tag, bool numeric = false) {
    QProcess p;
    QStringList args = {"-s3"};
    if (numeric) args << "-n";
    p.start("/usr/bin/exiftool", args << ("-" + tag) << path);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Colour (8-bit scale) of pixel x, y of a loaded FreeImage image of 4 or 8 bytes per pixel.
void colour_at(const fi_image& img, int x, int y, int rgb[3]) {
    const unsigned char* row = img.scanline(y);
    // Eight bytes are four 16-bit words with red first, copied out because the row pointer
    // promises no alignment for words. Four-byte pixels hold blue first, so their channels are
    // swapped on the way out.
    if (img.bytes_per_pixel() == 8) {
        std::uint16_t w[4];
        std::memcpy(w, row + x * 8, 8);
        for (int c = 0; c < 3; ++c) rgb[c] = w[c] / 257;
    } else {
        rgb[0] = row[x * 4 + 2], rgb[1] = row[x * 4 + 1], rgb[2] = row[x * 4 + 0];
    }
}

// A small DNG written byte by byte: one IFD of 16-bit linear RGB (LinearRaw) with the DNG tags, the given
// Orientation, w × h pixels whose words are set by f(x, y, channel).
template <class F>
QByteArray make_dng(int w, int h, int orientation, F f) {
    // Row by row, three words per pixel, low byte first to agree with the "II" mark at the file's
    // start.
    QByteArray pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t v = static_cast<std::uint16_t>(f(x, y, c));
                pixels.append(char(v & 0xFF)).append(char(v >> 8));
            }
    // value holds either the item itself or, once extra has been placed, the file offset of extra.
    struct entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
        QByteArray extra;  // stored after the IFD when it does not fit in four bytes
    };
    auto le16 = [](std::uint16_t v) { return QByteArray().append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    QByteArray matrix;
    // Nine fractions, each a numerator and a denominator. i % 4 == 0 picks 0, 4 and 8, the
    // diagonal, which makes the unit matrix.
    for (int i = 0; i < 9; ++i) matrix += le32(i % 4 == 0 ? 1 : 0) + le32(1);
    // The explicit length keeps the closing zero byte, which belongs to a TIFF text and is part of
    // the count of 13 given below.
    const QByteArray model("Orvessa test\0", 13);
    // TIFF wants the entries in rising tag order, so a new one must go in at its place.
    std::vector<entry> entries = {
        {254, 4, 1, 0, {}},
        {256, 4, 1, std::uint32_t(w), {}},
        {257, 4, 1, std::uint32_t(h), {}},
        {258, 3, 3, 0, le16(16) + le16(16) + le16(16)},
        {259, 3, 1, 1, {}},
        {262, 3, 1, 34892, {}},
        {273, 4, 1, 0, {}},  // strip offset, set below
        {274, 3, 1, std::uint32_t(orientation), {}},
        {277, 3, 1, 3, {}},
        {278, 4, 1, std::uint32_t(h), {}},
        {279, 4, 1, std::uint32_t(pixels.size()), {}},
        {284, 3, 1, 1, {}},
        {50706, 1, 4, 0x00000401, {}},
        {50708, 2, 13, 0, model},
        {50721, 10, 9, 0, matrix},
        {50778, 3, 1, 21, {}},
    };
    // Header 8, entry count 2, 12 bytes for each entry and 4 for the link to the next directory:
    // with 16 entries the extra data starts at 206. The first block there has 6 bytes, so the next
    // one gets offset 212.
    const std::uint32_t extra_start = 8 + 2 + std::uint32_t(entries.size()) * 12 + 4;
    QByteArray extra;
    for (entry& e : entries)
        if (!e.extra.isEmpty()) {
            e.value = extra_start + std::uint32_t(extra.size());
            extra += e.extra;
        }
    // The pixels follow all the extra data, so this offset is known only after the loop above has
    // placed every block.
    for (entry& e : entries)
        if (e.tag == 273) e.value = extra_start + std::uint32_t(extra.size());
    QByteArray out = QByteArray("II*\0", 4) + le32(8) + le16(std::uint16_t(entries.size()));
    for (const entry& e : entries) {
        out += le16(e.tag) + le16(e.type) + le32(e.count);
        // A single 16-bit item fills the first two bytes of the four-byte field and the rest is
        // zero. Four one-byte items travel packed in one word: 0x00000401 goes out as 1, 4, 0, 0.
        out += e.type == 3 && e.count == 1 ? le16(std::uint16_t(e.value)) + le16(0) : le32(e.value);
    }
    // The zero link ends the chain of directories. Extra data and pixels must follow in just this
    // order, since the offsets above were worked out for it.
    return out + le32(0) + extra + pixels;
}

// Each test gets its own fixture object, so files of one test cannot meet those of another, and
// the folder goes away with it.
class loading : public testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(loading, every_orientation_of_every_format_loads_upright) {
    // Stops here with a clear message; without the tool every later check would fail for a reason
    // that is hard to see.
    ASSERT_TRUE(QFileInfo::exists("/usr/bin/exiftool"));
    const struct {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        bool sixteen;
        int bytes_per_pixel;
        bool jpeg, tiff;
    } formats[] = {
        {"photo.JPG", FIF_JPEG, false, 4, true, false},
        {"photo.png", FIF_PNG, false, 4, false, false},
        {"scan.final.TIFF", FIF_TIFF, false, 4, false, true},
        {"deep.tif", FIF_TIFF, true, 8, false, true},
    };
    // One run of the tool per orientation value tags the four formats at once.
    for (int o = 1; o <= 8; ++o) {
        // Tagging in groups needs eight runs of the tool for 32 files, and starting it is the slow
        // part.
        QStringList paths;
        for (const auto& f : formats) {
            paths << dir.filePath(QString("%1_%2").arg(o).arg(f.name));
            ASSERT_TRUE(write_stored(paths.back(), f.fif, o, f.sixteen));
        }
        ASSERT_TRUE(set_orientation(paths, o));
    }
    for (const auto& f : formats) {
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << f.name << " orientation " << o);
            const QString path = dir.filePath(QString("%1_%2").arg(o).arg(f.name));
            fi_image img(path, false, true);
            ASSERT_TRUE(img.is_valid());
            // The tool's text for each value, and the system's code for that text (6 and 8 swap).
            const int code = o == 6 ? 8 : o == 8 ? 6 : o == 1 ? 0 : o;
            ASSERT_EQ(kv::orientation_code_from_text(img.tags["Orientation"]), code)
                << img.tags["Orientation"].toStdString();
            EXPECT_EQ(img.bytes_per_pixel(), f.bytes_per_pixel);
            // The same size is wanted for all eight values, though files 5 to 8 are stored as 16 x
            // 24.
            ASSERT_EQ(img.width(), upright_w);
            ASSERT_EQ(img.height(), upright_h);
            EXPECT_EQ(img.is_jpeg, f.jpeg);
            EXPECT_EQ(img.is_tiff, f.tiff);
            EXPECT_FALSE(img.is_raw);
            EXPECT_TRUE(img.tags.count("Orientation"));
            for (int b = 0; b < 6; ++b) {
                int rgb[3];
                // Samples the middle of the block, away from edges where JPEG blurs neighbouring
                // colours: block 4 is read at (12, 12).
                colour_at(img, (b % 3) * block + block / 2, (b / 3) * block + block / 2, rgb);
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(rgb[c], block_rgb[b][c], 12) << "block " << b;
            }

            // With the correction switched off the pixels stay as stored and the tag is kept.
            fi_image stored(path, false, false);
            EXPECT_EQ(stored.width(), o >= 5 ? upright_h : upright_w);
            EXPECT_EQ(stored.tags.count("Orientation"), 1u);
        }
    }
}

TEST_F(loading, a_file_without_orientation_gains_no_orientation_tag) {
    // Written by FreeImage alone: the tool finds the file's tags but no orientation.
    const QString jpg = dir.filePath("plain.jpg");
    ASSERT_TRUE(write_stored(jpg, FIF_JPEG, 1, false));
    // Makes sure of the premise: if FreeImage had written an orientation, the checks below would
    // prove nothing.
    ASSERT_EQ(tool_print(jpg, "Orientation"), "");
    fi_image f;
    image32 s;
    qt_image q;
    // Starts from empty maps, so that whatever is found afterwards came from the load.
    for (kv::exif_tag_map* tags : {&f.tags, &s.tags, &q.tags}) tags->clear();
    EXPECT_TRUE(f.load(jpg, false, false, true));
    EXPECT_TRUE(s.load(jpg, false, false, true));
    EXPECT_TRUE(q.load(jpg, false, false, true));
    for (const kv::exif_tag_map* tags : {&f.tags, &s.tags, &q.tags}) {
        // This tag shows that the file's tags really were read, so the absent orientation is not
        // just the result of a failed reading.
        EXPECT_TRUE(tags->count("FileModifyDate"));
        EXPECT_EQ(tags->count("Orientation"), 0u);
    }
    EXPECT_EQ(f.width(), upright_w);
}

TEST_F(loading, plain_and_qt_stores_leave_tiffs_as_read_but_turn_jpegs) {
    // Qt reads no TIFF here: PNG content under a TIFF name shows the rule, which goes by the name.
    const QString tif = dir.filePath("turned.tif"), jpg = dir.filePath("turned.jpeg");
    // The file is written and tagged while its name still fits its content and renamed only then.
    ASSERT_TRUE(write_stored(dir.filePath("turned.png"), FIF_PNG, 6, false));
    ASSERT_TRUE(set_orientation(dir.filePath("turned.png"), 6));
    ASSERT_TRUE(QFile::rename(dir.filePath("turned.png"), tif));
    ASSERT_TRUE(write_stored(jpg, FIF_JPEG, 6, false));
    ASSERT_TRUE(set_orientation(jpg, 6));

    image32 t;
    EXPECT_TRUE(t.load(tif, false, false, true));
    EXPECT_EQ(t.width(), upright_h);  // as stored
    EXPECT_TRUE(t.is_tiff);
    EXPECT_EQ(t.tags["Orientation"], "Rotate 90 CW");
    image32 j;
    EXPECT_TRUE(j.load(jpg, false, false, true));
    EXPECT_EQ(j.width(), upright_w);  // turned
    EXPECT_TRUE(j.is_jpeg);
    qt_image q;
    EXPECT_TRUE(q.load(tif, false, false, true));
    EXPECT_EQ(q.width(), upright_h);
    // The same object is loaded a second time, so the new picture must replace the old one's size,
    // 16 wide before and 24 after.
    EXPECT_TRUE(q.load(jpg, false, false, true));
    EXPECT_EQ(q.width(), upright_w);
    EXPECT_EQ(q.format(), QImage::Format_ARGB32);
    image8 m;
    EXPECT_TRUE(m.load(jpg, false, false, true));
    EXPECT_EQ(m.width(), upright_w);
}

TEST_F(loading, pixels_only_and_resource_paths_keep_tags_and_flags) {
    const QString jpg = dir.filePath("p.jpg");
    ASSERT_TRUE(write_stored(jpg, FIF_JPEG, 8, false));
    ASSERT_TRUE(set_orientation(jpg, 8));
    fi_image img;
    img.tags["Mine"] = "kept";
    img.is_raw = false;
    // The second argument asks for pixels only. It wins over the request to turn in the last one:
    // no tags are read, no flag is set from the name, and the picture stays as stored.
    EXPECT_TRUE(img.load(jpg, true, false, true));
    EXPECT_EQ(img.width(), upright_h);  // not turned
    EXPECT_EQ(img.tags.size(), 1u);
    EXPECT_EQ(img.tags["Mine"], "kept");
    EXPECT_FALSE(img.is_jpeg);

    // A compiled-in resource: the FreeImage store reads it through QFile.
    img.is_tiff = true;
    // A gradient compiled into the test stands for a resource image.
    EXPECT_TRUE(img.load(":/test/gradient64.png", false, false, true));
    EXPECT_EQ(img.width(), 64);
    EXPECT_EQ(img.tags.size(), 1u);
    // Set before the load and still true although the name ends in .png, so a resource path leaves
    // the flags alone.
    EXPECT_TRUE(img.is_tiff);
}

TEST_F(loading, raw_suffix_tones_after_turning_and_unreadable_files_fail) {
    // A PNG under a RAW name: FreeImage decodes it by its content (not through the camera-RAW decoder),
    // so the orientation is applied, and the RAW name asks for the tone.
    const QString png = dir.filePath("x.png"), raw = dir.filePath("x.hdr");
    ASSERT_TRUE(write_stored(png, FIF_PNG, 6, false));
    ASSERT_TRUE(set_orientation(png, 6));
    ASSERT_TRUE(QFile::copy(png, raw));

    fi_image plain(png, false, true);
    fi_image toned(raw, false, true);
    ASSERT_TRUE(toned.is_valid());
    EXPECT_TRUE(toned.is_raw);
    EXPECT_EQ(toned.width(), upright_w);
    // Repeats by hand what the RAW name asks of the load, gamma first and then the stretch, with
    // the same constants. The bytes must then agree exactly, without a tolerance.
    plain.gamma(kv::raw_tone_gamma);
    plain.adjust_black_white(kv::raw_tone_stretch_percent);
    EXPECT_EQ(bytes_of(toned), bytes_of(plain));

    fi_image missing;
    EXPECT_FALSE(missing.load(dir.filePath("none.nef"), false, false, true));
    // The flags come from the name and are set even when the file cannot be read; only the return
    // value and is_valid tell of the failure.
    EXPECT_TRUE(missing.is_raw);
    EXPECT_FALSE(missing.is_valid());
    EXPECT_FALSE(missing.is_jpeg);
}

TEST_F(loading, a_dng_is_turned_and_then_toned) {
    // FreeImage takes a DNG by its content for a TIFF (not through its camera-RAW decoder), so its
    // pixels come as stored and the load turns them; the RAW name then asks for the tone.
    const QByteArray dng = make_dng(8, 4, 6, [](int x, int y, int c) { return x * 8000 + y * 300 + c * 5000; });
    const QString raw = dir.filePath("camera.dng"), tif = dir.filePath("camera.tif");
    // The same bytes under two names: both must be turned, but only the .dng name asks for the
    // tone, so the .tif shows the state in between.
    for (const QString& path : {raw, tif}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dng);
    }
    // Guards the premise stated above: if FreeImage chose its camera-RAW decoder instead, the
    // pixels would not have to come as stored.
    EXPECT_EQ(FreeImage_GetFileType(QFile::encodeName(raw).constData(), 0), FIF_TIFF);
    EXPECT_EQ(tool_print(raw, "Orientation", true), "6");

    fi_image toned(raw, false, true);
    ASSERT_TRUE(toned.is_valid());
    EXPECT_TRUE(toned.is_raw);
    EXPECT_EQ(toned.bytes_per_pixel(), 8);
    // Stored as 8 x 4, so orientation 6 makes it 4 x 8.
    EXPECT_EQ(toned.width(), 4);
    EXPECT_EQ(toned.height(), 8);

    fi_image turned(tif, false, true);
    ASSERT_EQ(turned.width(), 4);
    // Turned clockwise: the stored bottom-left pixel (0, 3) is now the top-left one.
    std::uint16_t first[4];
    std::memcpy(first, turned.scanline(0), 8);
    fi_image stored;
    // Loaded as pixels only and without turning, this gives the stored layout in the same pixel
    // form as the turned image, so single pixels can be compared.
    stored.load(tif, true, false, false);
    std::uint16_t bottom_left[4];
    std::memcpy(bottom_left, stored.scanline(3), 8);
    EXPECT_EQ(std::vector<std::uint16_t>(first, first + 4), std::vector<std::uint16_t>(bottom_left, bottom_left + 4));

    turned.gamma(kv::raw_tone_gamma);
    turned.adjust_black_white(kv::raw_tone_stretch_percent);
    EXPECT_EQ(bytes_of(toned), bytes_of(turned));
}

TEST_F(loading, sample_photo_with_orientation_6_comes_out_landscape) {
    fi_image img(data_path("orientation6_landscape.jpg"), false, true);
    ASSERT_TRUE(img.is_valid());
    EXPECT_EQ(img.width(), 1800);
    EXPECT_EQ(img.height(), 1200);
    // Loading turns the pixels but keeps the text. A later save therefore has to write orientation
    // 1 itself, or viewers would turn the picture again.
    EXPECT_EQ(img.tags["Orientation"], "Rotate 90 CW");
}

// ---- saving with tags ----

class saving : public testing::Test {
protected:
    QTemporaryDir dir;
    // A result made in memory that carries the sample photo's tags, as the output save gets it.
    fi_image photo() {
        // The photo lends only its tags; the saved picture is a small one of 9 x 5, so its size
        // cannot be confused with the photo's.
        const fi_image loaded(data_path("exiftool_rich_metadata.jpg"), false, true);
        fi_image p(9, 5);
        p.fill(kv::pixel_argb{10, 20, 30, 255});
        p.tags = loaded.tags;
        // A value that asks for a turn, so that a plain copy of the tags would be noticed in the
        // written file.
        p.tags["Orientation"] = "Rotate 90 CW";
        return p;
    }
};

TEST_F(saving, written_files_carry_the_filtered_tags_reset_orientation_and_size) {
    const fi_image p = photo();
    ASSERT_TRUE(p.is_valid());
    // Both tags must be there at the start, or the later checks on what was copied and what was
    // held back would be empty.
    ASSERT_EQ(p.tags.count("Make"), 1u);
    ASSERT_FALSE(p.tags.at("FileModifyDate").isEmpty());
    for (const char* name : {"out.jpg", "out.tif", "out.png"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        // The last three arguments are, in order, copy the tags, set the orientation to 1, and
        // skip all writing of tags.
        ASSERT_TRUE(p.save(path, 95, 1, true, true, false));
        EXPECT_EQ(tool_print(path, "Orientation", true), "1");
        EXPECT_EQ(tool_print(path, "ExifImageWidth"), QString::number(p.width()));
        EXPECT_EQ(tool_print(path, "ExifImageHeight"), QString::number(p.height()));
        // The copy filter lets the photo's file dates through and holds back the camera's tags.
        EXPECT_EQ(tool_print(path, "FileModifyDate"), p.tags.at("FileModifyDate"));
        EXPECT_EQ(tool_print(path, "Make"), "");
        // The tool keeps a backup under this name unless told not to; a save must leave none
        // behind.
        EXPECT_FALSE(QFileInfo::exists(path + "_original"));
    }
}

TEST_F(saving, only_the_size_without_copy_and_nothing_with_skip) {
    const fi_image p = photo();
    const QString bare = dir.filePath("bare.jpg"), skipped = dir.filePath("skipped.jpg");
    ASSERT_TRUE(p.save(bare, QString(), 90, 1, false, false, false));
    EXPECT_EQ(tool_print(bare, "ExifImageWidth"), QString::number(p.width()));
    EXPECT_EQ(tool_print(bare, "Orientation"), "");
    // Without the copy the file keeps the time at which it was written, not the photo's.
    EXPECT_NE(tool_print(bare, "FileModifyDate"), p.tags.at("FileModifyDate"));
    ASSERT_TRUE(p.save(skipped, 90, 1, true, true, true));
    EXPECT_EQ(tool_print(skipped, "Orientation"), "");
    EXPECT_EQ(tool_print(skipped, "ExifImageWidth"), "");
}

TEST_F(saving, a_backup_file_of_the_user_survives_and_failures_are_reported) {
    const fi_image p = photo();
    const QString path = dir.filePath("kept.png");
    // This is the very name the tool would use for its own backup, so a careless cleanup after
    // saving would delete the user's file.
    QFile user(path + "_original");
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("mine");
    user.close();
    ASSERT_TRUE(p.save(path, 100, 1, true, true, false));
    EXPECT_TRUE(QFileInfo::exists(path + "_original"));

    // The folder does not exist: false, and no file appears.
    const QString lost = dir.filePath("missing/out.png");
    EXPECT_FALSE(p.save(lost, 100, 1, true, true, false));
    EXPECT_FALSE(QFileInfo::exists(lost));
    // An image without pixels is refused before a file is created.
    EXPECT_FALSE(fi_image().save(dir.filePath("empty.png"), 100, 1, true, true, false));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty.png")));
}

// Lives outside the test because a Qt message handler is a plain function and cannot capture a
// local list.
std::vector<std::string> warnings;
void keep_warnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings.push_back(text.toStdString());
}

TEST_F(saving, a_bmp_is_written_though_its_tags_cannot_be) {
    const fi_image p = photo();
    const QString path = dir.filePath("out.bmp");
    warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler(keep_warnings);
    const bool ok = p.save(path, 0, 1, true, true, false);
    // The old handler goes back before any check, since a failing ASSERT leaves the test at once
    // and would otherwise keep this one installed.
    qInstallMessageHandler(old);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(QImage(path).size() == QSize(p.width(), p.height()));
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.front().find("out.bmp"), std::string::npos) << warnings.front();
}

TEST_F(saving, plain_and_qt_stores_write_through_qt) {
    image8 brush(5, 3);
    set_bytes(brush, [](std::size_t k) { return k * 10; });
    brush.tags["Artist"] = "Brush Maker";
    const QString path = dir.filePath("photo.brush");
    // The suffix .brush names no format, so it is passed explicitly, and the file is read back the
    // same way.
    ASSERT_TRUE(brush.save(path, "PNG", -1, 0, true, true, false));
    const QImage back(path, "PNG");
    ASSERT_EQ(back.size(), QSize(5, 3));
    // Pixel k lies in column k % 5 of row k / 5. PNG loses nothing, so the grey values must match
    // exactly.
    for (int k = 0; k < 15; ++k) EXPECT_EQ(qGray(back.pixel(k % 5, k / 5)), k * 10);
    EXPECT_EQ(tool_print(path, "Orientation", true), "1");
    EXPECT_EQ(tool_print(path, "ExifImageWidth"), "5");

    image24 rgb(2, 1);
    set_bytes(rgb, [](std::size_t k) { return 10 + k; });
    ASSERT_TRUE(rgb.save(dir.filePath("rgb.png"), QString(), -1, 0, false, false, true));
    const QImage rgb_back(dir.filePath("rgb.png"));
    EXPECT_EQ(rgb_back.pixel(0, 0), qRgb(10, 11, 12));
    EXPECT_EQ(rgb_back.pixel(1, 0), qRgb(13, 14, 15));

    qt_image q(3, 2);
    // The qualified name picks QImage's own fill, which takes a packed colour value.
    q.QImage::fill(qRgba(1, 2, 3, 4));
    ASSERT_TRUE(q.save(dir.filePath("q.jpg"), QString(), 90, 0, false, true, false));
    EXPECT_EQ(tool_print(dir.filePath("q.jpg"), "Orientation", true), "1");
    EXPECT_EQ(tool_print(dir.filePath("q.jpg"), "ExifImageHeight"), "2");
    EXPECT_FALSE(image32().save(dir.filePath("none.png"), QString(), -1, 0, false, false, true));
}

// ---- PNG in memory ----

template <class Image>
class png_memory : public testing::Test {};
using all_stores = testing::Types<image8, image24, image32, fi_image, qt_image>;
// Each test below runs once for each of the five stores, so it may use only what they have in
// common.
TYPED_TEST_SUITE(png_memory, all_stores);

TYPED_TEST(png_memory, encode_then_decode_gives_back_the_same_pixels) {
    TypeParam src(13, 7);
    // k * 29 alone repeats every 256 bytes, and the larger stores have more than that. The added k
    // >> 4 breaks this: byte 256 becomes 16 while byte 0 is 0, so displaced rows cannot pass.
    set_bytes(src, [](std::size_t k) { return k * 29 + (k >> 4); });
    if constexpr (std::is_same<TypeParam, image8>::value) {
        // One channel travels as grey.
    }
    kv::byte_block block = src.encode_png();
    ASSERT_NE(block.data, nullptr);
    ASSERT_GT(block.size, 8u);
    TypeParam back;
    // Set before decoding to show that only the pixels and the size are replaced.
    back.tags["Keep"] = "me";
    back.is_jpeg = true;
    EXPECT_TRUE(back.decode_png(block));
    EXPECT_EQ(back.width(), 13);
    EXPECT_EQ(back.height(), 7);
    EXPECT_EQ(bytes_of(back), bytes_of(src));
    EXPECT_EQ(back.tags["Keep"], "me");
    EXPECT_TRUE(back.is_jpeg);
    // The block belongs to the caller and is released with free, not delete.
    std::free(block.data);

    const kv::byte_block none = TypeParam().encode_png();
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.size, 0u);
    // An empty block is refused without touching the image, which keeps its width of 13.
    EXPECT_FALSE(back.decode_png(none));
    EXPECT_EQ(back.width(), 13);
}

TYPED_TEST(png_memory, foreign_pngs_are_refused_with_their_size) {
    QImage foreign(6, 4, QImage::Format_ARGB32);
    foreign.fill(qRgba(1, 2, 3, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(foreign.save(&buffer, "PNG"));
    // The block only points into the byte array, which still owns the memory, so it is not freed
    // here.
    kv::byte_block block{reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(bytes.size())};
    TypeParam img;
    img.tags["Keep"] = "me";
    // A valid PNG that did not come from encode_png is refused, yet the image takes over the size
    // read from its header and keeps its tags.
    EXPECT_FALSE(img.decode_png(block));
    EXPECT_EQ(img.width(), 6);
    EXPECT_EQ(img.height(), 4);
    EXPECT_EQ(img.tags.size(), 1u);

    // Not a PNG at all: nothing of a header was read, the image is empty.
    const char junk[] = "not a png file";
    kv::byte_block jb{reinterpret_cast<unsigned char*>(const_cast<char*>(junk)), sizeof junk};
    EXPECT_FALSE(img.decode_png(jb));
    // Unlike the empty block, junk does reset the image: its width was 6 after the refusal above.
    EXPECT_EQ(img.width(), 0);
}

}  // namespace
