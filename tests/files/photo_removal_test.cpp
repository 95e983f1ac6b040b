#include "files/photo_removal.h"

#include <set>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "files/file_names.h"
#include "files/output_names.h"
#include "files_fixture.h"

namespace {

/// Every file under root, relative to it.
std::set<QString> all_files(const QString& root) {
    std::set<QString> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) found.insert(it.next().mid(root.size() + 1));
    return found;
}

/// The results a save can leave for base in folder (relative to the fixture root).
QStringList results_of(const QString& folder, const QString& base, const QString& postfix) {
    QStringList names;
    for (const char* suffix : {"", "_transparent_background", "_white_background", "_black_background", "_studio"}) {
        for (const char* ext : {".png", ".tif", ".jpg", ".bmp"})
            names << folder + "/" + base + postfix + QLatin1String(suffix) + QLatin1String(ext);
    }
    return names;
}

TEST(photo_removal, only_the_photo_its_brush_and_its_own_results_go) {
    const struct {
        const char* what;
        const char* postfix;
        bool output_is_photo_folder;  // then the results lie in its "output" subfolder
        bool studio_in_use;           // the background image "studio" is the current one
    } cases[] = {
        {"postfix, separate output folder", "_ov", false, true},
        {"no postfix, separate output folder", "", false, true},
        {"postfix, output folder is the photo folder", "_ov", true, true},
        {"no postfix, output folder is the photo folder", "", true, true},
        // Results over a background image no longer in use are found by their names' form only with a postfix.
        {"postfix, no background image in use", "_ov", false, false},
        {"no postfix, no background image in use", "", false, false},
    };
    for (const auto& c : cases) {
        files_test::folder f;
        const QString postfix = QString::fromUtf8(c.postfix);
        // Names that are prefixes of one another, and a photo named like another's result.
        const QStringList photos = {"IMG_1.jpg", "IMG_10.jpg", "IMG_1_ov.png", "IMG_1 copy.jpg", "IMG_1.1.jpg"};
        for (const QString& name : photos) {
            f.file("shoot/" + name);
            f.file("shoot/" + file_names::brush_path(name));
        }
        const QString out = c.output_is_photo_folder ? QStringLiteral("shoot/output") : QStringLiteral("out");
        for (const QString& name : photos) {
            const QString base = name.left(name.lastIndexOf('.'));
            for (const QString& result : results_of(out, base, postfix)) f.file(result);
            for (const QString& result : results_of(out + "/output", base, postfix)) f.file(result);
        }
        f.file(out + "/IMG_1" + postfix + "_notes.txt");  // not a name a save writes
        // Results saved over background images no longer in use, and one that another photo's name would give it.
        const QStringList over_other_backgrounds = {out + "/IMG_1" + postfix + "_bg1.png",
                                                    out + "/IMG_1" + postfix + "_bg 2.jpg",
                                                    out + "/output/IMG_1" + postfix + "_bg1.tif"};
        for (const QString& result : over_other_backgrounds) f.file(result);
        f.file(out + "/IMG_1_ov" + postfix + "_bg1.png");
        // A photo of another folder that saves into the same output folder, whose name begins with "IMG_1_", and
        // photos copied into the output folder.
        f.file("elsewhere/IMG_1_x.png");
        for (const QString& result : results_of(out, "IMG_1_x", postfix)) f.file(result);
        for (const QString& result : results_of(out + "/output", "IMG_1_x", postfix)) f.file(result);
        f.file(out + "/IMG_1_2.jpg");
        f.file(out + "/IMG_1_3.png");
        f.file(out + "/output/IMG_1_4.bmp");
        const std::set<QString> before = all_files(f.path());

        photo_removal::request r;
        r.photo_path = f.path("shoot/IMG_1.jpg");
        r.output_folder = c.output_is_photo_folder ? f.path("shoot") + "/" : f.path("out") + "/";
        r.postfix = postfix;
        r.background_path = c.studio_in_use ? QStringLiteral("/backgrounds/studio.jpg") : QString();
        const QStringList listed = photo_removal::files_to_remove(r);
        EXPECT_EQ(listed.value(0), f.path("shoot/IMG_1.jpg")) << c.what;
        EXPECT_EQ(listed.value(1), f.path("shoot/IMG_1.brush")) << c.what;
        for (const QString& path : listed) {
            EXPECT_FALSE(path.contains('*') || path.contains('?')) << c.what;
            EXPECT_TRUE(path.startsWith(f.path())) << c.what;
        }
        EXPECT_TRUE(photo_removal::remove_files(listed, "test").empty()) << c.what;

        std::set<QString> expected = before;
        expected.erase("shoot/IMG_1.jpg");
        expected.erase("shoot/IMG_1.brush");
        // Without a postfix only the names a save of the photo gives now are its own.
        const auto own_result = [&](const QString& result) {
            return !postfix.isEmpty() || c.studio_in_use || !result.contains("_studio.");
        };
        for (const QString& result : results_of(out, "IMG_1", postfix))
            if (own_result(result)) expected.erase(result);
        if (!postfix.isEmpty()) {
            expected.erase(over_other_backgrounds[0]);
            expected.erase(over_other_backgrounds[1]);
            if (!c.output_is_photo_folder) expected.erase(over_other_backgrounds[2]);
        }
        // With the output folder the photo folder, its "output" subfolder is the output folder's own.
        if (!c.output_is_photo_folder)
            for (const QString& result : results_of(out + "/output", "IMG_1", postfix))
                if (own_result(result)) expected.erase(result);
        EXPECT_EQ(all_files(f.path()), expected) << c.what;
    }
}

TEST(photo_removal, a_redirected_output_folder_reaches_its_own_subfolder_too) {
    files_test::folder f;
    f.file("shoot/a.jpg");
    const QStringList made = {f.file("shoot/output/a_ov.png"), f.file("shoot/output/output/a_ov.png")};
    photo_removal::request r{f.path("shoot/a.jpg"), f.path("shoot/output/"), "_ov", ""};
    const QStringList listed = photo_removal::files_to_remove(r);
    EXPECT_TRUE(listed.contains(made[0]));
    EXPECT_TRUE(listed.contains(made[1]));
    EXPECT_EQ(listed.size(), 2 + 2 * 4 * 4);  // photo, brush; two folders x four suffixes x four formats
}

TEST(photo_removal, a_photo_without_a_base_name_takes_nothing_else_along) {
    files_test::folder f;
    const QString photo = f.file("shoot/.jpg");
    f.file("shoot/.brush");
    f.file("out/_ov.png");
    photo_removal::request r{photo, f.path("out"), "_ov", ""};
    EXPECT_EQ(photo_removal::files_to_remove(r), QStringList({photo}));
    EXPECT_TRUE(photo_removal::files_to_remove(photo_removal::request{}).isEmpty());
}

TEST(photo_removal, files_that_cannot_be_deleted_are_returned) {
    files_test::folder f;
    const QString plain = f.file("a.png");
    const QString target = f.file("keep/target.png");
    const QString link = f.link(target, "link.png");
    const QString folder = f.mkdir("folder.png");
    const QString undeletable = QStringLiteral("/proc/self/status");  // not even root can unlink it
    const std::vector<photo_removal::failure> failures =
        photo_removal::remove_files({plain, f.path("missing.png"), link, folder, undeletable}, "test");

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, undeletable);
    EXPECT_FALSE(failures[0].error.isEmpty());
    EXPECT_EQ(photo_removal::failure_lines(failures), "- " + undeletable + ": " + failures[0].error + "\n");
    EXPECT_FALSE(QFileInfo::exists(plain));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));  // a link goes, never what it points to
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(photo_removal, the_next_photo_is_chosen_as_the_next_button_would) {
    files_test::folder f;
    f.files("shoot", {"a.jpg", "b.jpg", "c.jpg"});
    f.file("alone/only.jpg");
    EXPECT_EQ(photo_removal::next_photo(f.path("shoot/a.jpg")), f.path("shoot/b.jpg"));
    EXPECT_EQ(photo_removal::next_photo(f.path("shoot/c.jpg")), f.path("shoot/a.jpg"));
    EXPECT_EQ(photo_removal::next_photo(f.path("alone/only.jpg")), QString());
}

}  // namespace
