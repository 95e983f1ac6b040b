/*
 * Checks the photo listing of a folder and the reading of previews from its brush files, on real
 * files in temporary folders. Photos made by touch matter only by name, while write_brush goes
 * through brush_file::save, so the reader gets files in the format the program writes. The second
 * test keeps one reader for all its calls, because whether a call reads the drive depends on the
 * folder asked for before it.
 */
#include "files/brush_thumbnails.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "brush_test_support.h"
#include "files/brush_file.h"

namespace {

void touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// q holds a pointer to the local plane, which therefore has to live until save returns. A failed
// ASSERT leaves only this helper; the calling test carries on.
void write_brush(const QString& path, const std::string& preview) {
    const brush_file::plane brush = brush_file::neutral_plane(QSize(8, 8));
    brush_packet::brush_settings s;
    s.preview_png = preview;
    brush_file::save_request q;
    q.path = path;
    q.brush = &brush;
    q.description = brush_packet::brush_description(s);
    ASSERT_TRUE(brush_file::save(q).image_written);
}

}  // namespace

// The strip lists the folder's photos in QString order; dot files only while the current photo is one, brush files
// and files of other kinds never.
TEST(brush_thumbnails, listing_order) {
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    for (const char* name : {"b.jpg", "B2.png", "a10.tif", "a2.jpg", ".hidden.jpg", "a2.brush", "notes.txt", "Z.JPG"})
        touch(d + name);
    // Order goes by character code: B and Z come before a, and a10 before a2 because 1 sorts
    // before 2.
    const QStringList expected = {d + "B2.png", d + "Z.JPG", d + "a10.tif", d + "a2.jpg", d + "b.jpg"};
    EXPECT_EQ(brush_thumbnails::list_photos(d, false), expected);
    QStringList with_hidden = expected;
    with_hidden.prepend(d + ".hidden.jpg");
    EXPECT_EQ(brush_thumbnails::list_photos(d, true), with_hidden);
    EXPECT_TRUE(brush_thumbnails::is_hidden_name(d + ".hidden.jpg"));
    // Only the last part of the path counts, so a dot folder does not make its photos hidden.
    EXPECT_FALSE(brush_thumbnails::is_hidden_name("/x/.y/a.jpg"));
    EXPECT_TRUE(brush_thumbnails::list_photos(d + "missing", false).isEmpty());
}

// Each folder's brush files are read once while the user stays in it; a damaged preview gives a null image and a
// message, a name with a line break is skipped.
TEST(brush_thumbnails, previews_are_read_once_per_folder) {
    QTemporaryDir one, two;
    const QString a = one.path() + "/";
    write_brush(a + "p1.brush", brush_test::preview_png(75, 25));
    write_brush(a + "p2.brush", brush_test::preview_png(33, 50));
    write_brush(a + "big.brush", brush_test::preview_png(300, 300));
    write_brush(a + "no_preview.brush", std::string());
    write_brush(a + "line\nbreak.brush", brush_test::preview_png(10, 10));
    touch(a + "p1.jpg");
    write_brush(two.path() + "/q.brush", brush_test::preview_png(50, 50));

    brush_thumbnails::reader reader;
    bool read = false;
    const brush_thumbnails::folder_previews first = reader.read_for(a + "p1.jpg", &read);
    EXPECT_TRUE(read);
    ASSERT_EQ(first.previews.count(a + "p1"), 1u);
    EXPECT_EQ(first.previews.at(a + "p1").size(), QSize(75, 25));
    EXPECT_EQ(first.previews.at(a + "p2").size(), QSize(33, 50));
    // Both keep an entry with a null image, unlike the name with a line break, which gets no
    // entry.
    EXPECT_TRUE(first.previews.at(a + "big").isNull());
    EXPECT_TRUE(first.previews.at(a + "no_preview").isNull());
    EXPECT_EQ(first.previews.count(a + "line\nbreak"), 0u);
    EXPECT_TRUE(first.messages.join("\n").contains("line break"));
    EXPECT_TRUE(first.messages.join("\n").contains(a + "big.brush"));

    // No p2.jpg exists: the path alone gives the folder. Empty previews here mean nothing was read
    // again, which the flag tells apart from an empty folder.
    EXPECT_TRUE(reader.read_for(a + "p2.jpg", &read).previews.empty());
    EXPECT_FALSE(read);
    EXPECT_EQ(reader.read_for(two.path() + "/q.jpg", &read).previews.size(), 1u);
    EXPECT_TRUE(read);
    // Only the latest folder is remembered, so coming back reads it anew: p1, p2, big and
    // no_preview.
    EXPECT_EQ(reader.read_for(a + "p1.jpg", &read).previews.size(), 4u);
    EXPECT_TRUE(read);
    EXPECT_TRUE(reader.read_for(QString(), &read).previews.empty());
    EXPECT_FALSE(read);
}
