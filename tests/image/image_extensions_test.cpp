/*
 * Checks the image file lists, the raw-file test, the save dialog's filter string and the format
 * lookup against fixed expected values. The first three tests need no files. The last one writes a
 * PNG into a temporary folder and also reads standard output, because the printed line shows which
 * way the format was found.
 */
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <kv/image/io/image_extensions.h>

namespace {

TEST(image_extensions, lists_have_their_entries_in_order) {
    const QStringList& raw = kv::raw_image_extensions();
    const QStringList& loadable = kv::loadable_image_extensions();
    EXPECT_EQ(raw.size(), 42);
    EXPECT_EQ(loadable.size(), 48);
    // Formats whose decoders can hang on a small file are offered too: they are decoded under limits.
    for (const char* risky : {"*.pct", "*.pict", "*.pic", "*.xbm", "*.mng", "*.jng", "*.exr", "*.psd"})
        EXPECT_TRUE(loadable.contains(risky)) << risky;
    EXPECT_EQ(raw.front(), "*.3fr");
    EXPECT_EQ(raw.back(), "*.x3f");
    EXPECT_EQ(loadable.front(), "*.png");
    EXPECT_EQ(loadable.back(), "*.xpm");
    // Same address on a second call: the list is one shared object, not rebuilt per call.
    EXPECT_EQ(&raw, &kv::raw_image_extensions());
    for (const QString& p : raw) {
        EXPECT_TRUE(p.startsWith("*.")) << p.toStdString();
        EXPECT_EQ(p, p.toLower());
        // Only the Radiance ending is in both lists.
        EXPECT_EQ(loadable.contains(p), p == "*.hdr") << p.toStdString();
    }
}

TEST(image_extensions, raw_files_are_told_by_their_lower_cased_suffix) {
    struct row {
        const char* path;
        bool raw;
    };
    // Only the last suffix of the file name counts: "IMG_1.cr2.jpg" is a jpg, and the dot in
    // "dir.cr2/file" belongs to the folder.
    const row table[] = {
        {"IMG_1.CR2", true}, {"IMG_1.cr2.jpg", false}, {"/x/y/scene.hdr", true},
        {"a.NeF", true},     {"a.jpg", false},         {"cr2", false},
        {"a.", false},       {"dir.cr2/file", false},
    };
    for (const row& r : table) EXPECT_EQ(kv::is_raw_image_file(r.path), r.raw) << r.path;
}

TEST(image_extensions, save_filter) {
    EXPECT_EQ(kv::save_file_filter(true),
              "JPEG(*.jpg *.jpeg);;PNG(*.png);;TIFF(*.tif *.tiff);;Bitmap(*.bmp);;Tagra(*.tga *.tagra)");
    EXPECT_EQ(kv::save_file_filter(false),
              "JPEG(*.jpg *.jpeg);;TIFF(*.tif *.tiff);;Bitmap(*.bmp);;Tagra(*.tga *.tagra)");
}

TEST(image_extensions, format_from_content_first_then_from_ending) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png_named_jpg = QDir(dir.path()).filePath("A.jpg");
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(Qt::red);
    // The explicit "PNG" overrides the .jpg name, so content and ending disagree.
    ASSERT_TRUE(img.save(png_named_jpg, "PNG"));

    testing::internal::CaptureStdout();
    EXPECT_EQ(kv::freeimage_format_of_file(png_named_jpg), 13);  // FIF_PNG, from the content
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    // This file was never created, so the content lookup gives the printed -1 and the lower-cased
    // ending decides.
    EXPECT_EQ(kv::freeimage_format_of_file(QDir(dir.path()).filePath("b.JPEG")), 2);  // FIF_JPEG
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ending: jpeg (int)ret: -1 \n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(kv::freeimage_format_of_file(QDir(dir.path()).filePath("c.unknown")), -1);
    EXPECT_EQ(kv::freeimage_format_of_file(QDir(dir.path()).filePath("d.tagra")), -1);
    // Ends the capture, since gtest allows only one at a time; the text itself is not checked.
    testing::internal::GetCapturedStdout();
}

}  // namespace
