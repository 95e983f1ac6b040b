/*
 * Pins down where a save puts its files, using tables of inputs and expected results for output
 * names, the chosen output folder and collisions with the photo. The naming tests compare strings
 * built from made-up paths, while the folder and collision tests set up a small tree with links
 * through files_test::folder, because those answers depend on what is on disk. The helper written
 * chains the output_names calls as a save does: base name, background suffix, then one path per
 * format. The checks are non-fatal, so a failing row does not hide the rows after it.
 */
#include "files/output_names.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "files_fixture.h"

namespace {

using output_names::format;

/// Every file one save writes, in order, as the save routine builds them: the output name, the background
/// suffix, then each enabled format in turn on the same (possibly shortened) name.
QStringList written(const QString& output_folder, const QString& photo, const QString& postfix, int background,
                    const QString& background_path, bool append, std::initializer_list<format> enabled) {
    // The suffix has to be part of the name before the format loop, because path_for_format
    // decides per format what survives of it: "/out/IMG_1_ov_transparent_background" becomes a
    // .png path with the suffix and a .jpg path without it. The variable stays outside the loop so
    // that a name shortened for one format is what later formats start from.
    QString name = output_names::output_name(output_folder, photo, postfix) +
                   output_names::background_suffix(background, background_path, append);
    QStringList paths;
    // Walking all_formats instead of enabled makes the result follow the save order, however the
    // caller lists the formats. The QStringList comparison is order-sensitive, so reordering
    // all_formats breaks the rows that expect several files.
    for (format f : output_names::all_formats) {
        if (std::find(enabled.begin(), enabled.end(), f) != enabled.end())
            paths << output_names::path_for_format(name, f);
    }
    return paths;
}

TEST(output_names, a_save_writes_these_names) {
    const format png = format::png, tif = format::tiff, jpg = format::jpeg, bmp = format::bmp;
    const struct {
        const char* what;
        const char* folder;
        const char* photo;
        const char* postfix;
        // As the rows expect: 0 adds the transparent suffix, 1 white, 2 black, and 3 the base name
        // of background_path, cut at its last dot, so "/bg/studio.bg.jpg" gives "_studio.bg". With
        // 3 and an empty path nothing is added.
        int background;
        const char* background_path;
        bool append;
        // An initializer_list only refers to its elements. Their storage lives as long as cases
        // because the rows are brace-initialized in place; a row copied somewhere longer-lived
        // would dangle.
        std::initializer_list<format> formats;
        QStringList expected;
    } cases[] = {
        {"defaults", "/out/", "/p/IMG_1.jpg", "_ov", 0, "", true, {png}, {"/out/IMG_1_ov_transparent_background.png"}},
        {"every format over a transparent background: JPEG and BMP carry no transparency",
         "/out/",
         "/p/IMG_1.jpg",
         "_ov",
         0,
         "",
         true,
         {png, tif, jpg, bmp},
         {"/out/IMG_1_ov_transparent_background.png", "/out/IMG_1_ov_transparent_background.tif", "/out/IMG_1_ov.jpg",
          "/out/IMG_1_ov.bmp"}},
        {"white",
         "/out/",
         "/p/IMG_1.jpg",
         "_ov",
         1,
         "",
         true,
         {png, jpg},
         {"/out/IMG_1_ov_white_background.png", "/out/IMG_1_ov_white_background.jpg"}},
        {"black", "/out/", "/p/IMG_1.jpg", "_ov", 2, "", true, {bmp}, {"/out/IMG_1_ov_black_background.bmp"}},
        {"image background: its base name",
         "/out/",
         "/p/IMG_1.jpg",
         "_ov",
         3,
         "/bg/studio.bg.jpg",
         true,
         {tif},
         {"/out/IMG_1_ov_studio.bg.tif"}},
        {"image background without a dot",
         "/out/",
         "/p/IMG_1.jpg",
         "_ov",
         3,
         "/bg.d/plate",
         true,
         {png},
         {"/out/IMG_1_ov_plate.png"}},
        {"image background type, none loaded",
         "/out/",
         "/p/IMG_1.jpg",
         "_ov",
         3,
         "",
         true,
         {png},
         {"/out/IMG_1_ov.png"}},
        {"background names switched off",
         "/out/",
         "/p/IMG_1.jpg",
         "_ov",
         0,
         "",
         false,
         {png, jpg},
         {"/out/IMG_1_ov.png", "/out/IMG_1_ov.jpg"}},
        {"empty postfix", "/out/", "/p/IMG_1.jpg", "", 1, "", true, {png}, {"/out/IMG_1_white_background.png"}},
        {"photo name without a dot",
         "/out/",
         "/p/IMG0001",
         "_ov",
         2,
         "",
         true,
         {png},
         {"/out/IMG0001_ov_black_background.png"}},
        {"several dots: cut at the last",
         "/out/",
         "/p/a.b.c.jpg",
         "_ov",
         2,
         "",
         true,
         {png},
         {"/out/a.b.c_ov_black_background.png"}},
        {"a dot in the photo's folder stays out of the name",
         "/out/",
         "/p/shoot.2024/IMG_7",
         "_ov",
         2,
         "",
         true,
         {png},
         {"/out/IMG_7_ov_black_background.png"}},
        {"folder without its trailing slash names itself",
         "/out",
         "/p/IMG_1.jpg",
         "_ov",
         2,
         "",
         true,
         {png},
         {"/out/IMG_1_ov_black_background.png"}},
        {"folder spelled untidily",
         "/out//sub/../",
         "/p/IMG_1.jpg",
         "_ov",
         2,
         "",
         true,
         {png},
         {"/out/IMG_1_ov_black_background.png"}},
        {"suffix text inside the base stays in JPEG names",
         "/out/",
         "/p/x_transparent_background.jpg",
         "",
         1,
         "",
         true,
         {jpg},
         {"/out/x_white_background.jpg"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.folder, c.photo, c.postfix, c.background, c.background_path, c.append, c.formats),
                  c.expected)
            << c.what;
    }
}

TEST(output_names, the_shown_name_is_the_folder_alone_without_a_photo) {
    // Without a photo the postfix is dropped too, so the result is not "/out/_ov".
    EXPECT_EQ(output_names::output_name("/out/", "", "_ov"), QStringLiteral("/out/"));
    EXPECT_EQ(output_names::output_name("/out/", "/p/a.jpg", "_ov"), QStringLiteral("/out/a_ov"));
    // A relative folder is resolved against the working directory, so the expectation is built
    // from QDir::currentPath() and holds wherever the test is run.
    EXPECT_EQ(output_names::output_name("rel", "/p/a.jpg", ""), QDir::currentPath() + QStringLiteral("/rel/a"));
}

// Only known image extensions are cut, in either case, and only from the file name: ".trait"
// stays, and so does the ".png" in a folder name. "/o/.png" is kept whole, since cutting it would
// leave no file name.
TEST(output_names, save_as_takes_the_chosen_path_without_an_image_extension) {
    const struct {
        const char* chosen;
        const char* name;
    } cases[] = {
        {"/o/portrait", "/o/portrait"},
        {"/o/portrait.png", "/o/portrait"},
        {"/o/portrait.JPG", "/o/portrait"},
        {"/o/portrait.jpeg", "/o/portrait"},
        {"/o/p.tiff", "/o/p"},
        {"/o/p.tagra", "/o/p"},
        {"/o/por.trait", "/o/por.trait"},
        {"/o.png/portrait", "/o.png/portrait"},
        {"/o/.png", "/o/.png"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(output_names::save_as_name(c.chosen), QString::fromUtf8(c.name)) << c.chosen;

    // The Save-as name leaves the folder rules out: every format appends to it.
    QString name = output_names::save_as_name("/o/portrait.png") + output_names::background_suffix(1, "", true);
    // Had the chosen extension not been cut first, this would come out as
    // "/o/portrait.png_white_background.png".
    EXPECT_EQ(output_names::path_for_format(name, format::png), QStringLiteral("/o/portrait_white_background.png"));
}

TEST(output_names, the_output_subfolder_rule_compares_folders_canonically) {
    files_test::folder tmp;
    const QString photos = tmp.mkdir("shoot");
    const QString alias = tmp.link(photos, "alias");
    // Nothing here creates this folder or its parents, so the isDir check below passes only if
    // choose_output_folder makes the whole chain.
    const QString elsewhere = tmp.path("results/deep/er");

    const struct {
        const char* what;
        QString output;
        // The folder keeps the spelling it was given: the alias row expects alias + "/output/",
        // not the resolved photo folder. A missing trailing slash is added.
        QString expected;
        // True when the request was empty or resolved to the photo folder. Choosing "output/"
        // itself gives false, which keeps repeated saves from nesting into "output/output/".
        bool redirected;
    } cases[] = {
        {"the photo folder itself", photos + "/", photos + "/output/", true},
        {"the photo folder without a slash", photos, photos + "/output/", true},
        {"a symbolic link to the photo folder", alias + "/", alias + "/output/", true},
        {"no output folder set", QString(), photos + "/output/", true},
        {"a folder elsewhere, made with its parents", elsewhere, elsewhere + "/", false},
        {"the output subfolder chosen earlier stays", photos + "/output/", photos + "/output/", false},
    };
    // The rows share one tree, so the output subfolder required after the first row is still there
    // when the last row asks for it.
    for (const auto& c : cases) {
        const output_names::output_folder_choice choice = output_names::choose_output_folder(c.output, photos + "/");
        EXPECT_EQ(choice.folder, c.expected) << c.what;
        EXPECT_EQ(choice.redirected, c.redirected) << c.what;
        EXPECT_TRUE(QFileInfo(choice.folder).isDir()) << c.what;
    }
}

TEST(output_names, an_output_that_would_replace_the_photo_or_its_brush_is_found) {
    files_test::folder tmp;
    const QString photo = tmp.file("shoot/a.png");
    tmp.file("shoot/a.brush");
    // Gives the photo and its brush a second spelling, which a plain comparison of path strings
    // would miss.
    const QString alias = tmp.link(tmp.path("shoot"), "alias");
    // This link shares neither folder nor base name with the photo, so only following it to its
    // target reveals the collision.
    const QString linked_file = tmp.link(photo, "elsewhere.png");

    const struct {
        const char* what;
        // The row spelled with dots passes through "x", which this test never creates, so the dots
        // must be resolved in the text; a lookup on disk could fail at the missing folder.
        QString output;
        bool collides;
    } cases[] = {
        {"the photo's own path (Save As onto it)", tmp.path("shoot/a.png"), true},
        {"through a symbolic link to its folder", alias + "/a.png", true},
        {"spelled with dots", tmp.path("shoot/./x/../a.png"), true},
        {"its brush file", alias + "/a.brush", true},
        {"a file that is a link to the photo", linked_file, true},
        {"another format of the same base", tmp.path("shoot/a.jpg"), false},
        {"the same name in another folder", tmp.path("a.png"), false},
        {"in a folder that does not exist yet", tmp.path("new/a.png"), false},
    };
    // The negative rows mark the limits: sharing the base name (a.jpg) or the file name (a.png one
    // folder up) is not enough, and a folder that does not exist must give false, not an error.
    for (const auto& c : cases) EXPECT_EQ(output_names::would_overwrite_photo(c.output, photo), c.collides) << c.what;
}

}  // namespace
