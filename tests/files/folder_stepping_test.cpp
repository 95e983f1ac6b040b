/*
 * Checks which file a step from the current photo or background leads to, and what a folder
 * listing holds, on real files in temporary folders. The stepping tests pass the current file's
 * full path and compare the outcome, the folder and the chosen path. Photo steps go by the name's
 * place in the order, so a deleted current photo still has a next one, while background steps need
 * the current file to be listed. The last test lists one folder through several callers, with a
 * message handler collecting the warnings they write.
 */
#include "files/folder_stepping.h"

#include <vector>

#include <gtest/gtest.h>

#include <QFile>

#include "files/brush_thumbnails.h"
#include "files/folder_run.h"
#include "files/photo_listing.h"
#include "files_fixture.h"
#include <fcntl.h>
#include <unistd.h>

namespace {

using folder_stepping::outcome;

/// A photo folder with every kind of entry a listing must sort out.
struct stepping_folder : files_test::folder {
    stepping_folder() {
        files("p", {"a.jpg", "b.png", "c.tif", "B.jpg", "UPPER.JPG", ".hidden.jpg", ".also.png", "a.brush", "notes.txt",
                    "raw.CR2", "no_extension"});
        // A directory with an image suffix: a listing that judged by the name alone would offer it
        // as a photo.
        mkdir("p/folder.jpg");
        link(path("p/a.jpg"), "p/link.jpg");
    }
};

// Without a slash lastIndexOf gives -1, so the whole text is returned. An empty path gives an
// empty name, which is why failed steps can be compared with "" in the tables below.
QString name_of(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

TEST(folder_stepping, photo_steps_wrap_both_ways_in_code_unit_order) {
    stepping_folder f;
    const QString p = f.path("p") + "/";
    const struct {
        const char* from;
        bool backward;
        const char* to;
    } cases[] = {
        {"B.jpg", false, "UPPER.JPG"},  // upper case before lower case
        {"UPPER.JPG", false, "a.jpg"},      {"a.jpg", false, "b.png"},
        {"c.tif", false, "B.jpg"},                                       // wrap forward
        {"B.jpg", true, "c.tif"},                                        // wrap backward
        {"b.png", true, "a.jpg"},           {"a2.jpg", false, "b.png"},  // deleted current: the next one after its name
        {"zz.jpg", false, "B.jpg"},                                      // ... wrapping
        {"a2.jpg", true, "c.tif"},                                       // deleted current, backward: the last one
        {".hidden.jpg", false, "B.jpg"},  // a hidden photo steps among hidden ones: ".also.png", ".hidden.jpg"
        {".hidden.jpg", true, ".also.png"}, {".also.png", true, "c.tif"},
        {"link.jpg", false, "B.jpg"},  // a link is not listed itself: the next name after it, wrapping
    };
    for (const auto& c : cases) {
        const folder_stepping::step s = folder_stepping::step_photo(p + c.from, c.backward);
        EXPECT_EQ(s.result, outcome::stepped) << c.from;
        // The folder comes back with its trailing slash, so folder plus file name is a full path
        // again.
        EXPECT_EQ(s.folder, p) << c.from;
        EXPECT_EQ(name_of(s.path), QString::fromUtf8(c.to)) << c.from << (c.backward ? " backward" : " forward");
        EXPECT_EQ(s.path, p + c.to) << c.from;
    }
}

TEST(folder_stepping, listings_hold_only_loadable_image_files) {
    stepping_folder f;
    QStringList names;
    for (const QString& path : photo_listing::paths(f.path("p"))) names << name_of(path);
    // Upper case comes first because code units are compared: B is 66, U is 85 and a is 97. The
    // directory, the link, the dot files and the other suffixes are all left out.
    EXPECT_EQ(names, QStringList({"B.jpg", "UPPER.JPG", "a.jpg", "b.png", "c.tif"}));
    names.clear();
    for (const QString& path : folder_stepping::photo_listing_for(f.path("p/.also.png"))) names << name_of(path);
    // Asked for a dot file, the listing takes in the hidden photos too. A dot (46) sorts before
    // the letters, so they stand at the front, and a backward step from .also.png wraps to c.tif.
    EXPECT_EQ(names, QStringList({".also.png", ".hidden.jpg", "B.jpg", "UPPER.JPG", "a.jpg", "b.png", "c.tif"}));
}

TEST(folder_stepping, a_file_deleted_since_the_last_step_is_never_chosen) {
    stepping_folder f;
    const QString p = f.path("p") + "/";
    EXPECT_EQ(folder_stepping::step_photo(p + "a.jpg", false).path, p + "b.png");
    QFile::remove(p + "b.png");
    EXPECT_EQ(folder_stepping::step_photo(p + "a.jpg", false).path, p + "c.tif");
    EXPECT_EQ(folder_stepping::step_background(p + "a.jpg", false).path, p + "c.tif");
}

TEST(folder_stepping, nothing_to_step_through_is_told_to_the_caller) {
    files_test::folder f;
    f.files("empty", {"notes.txt", "x.brush"});
    const struct {
        const char* what;
        // The folder to search is taken from this path; the file itself need not exist.
        QString current;
        outcome photo;
        outcome background;
    } cases[] = {
        {"no current path", QString(), outcome::no_current, outcome::no_current},
        {"a folder without image files", f.path("empty/gone.jpg"), outcome::empty_folder, outcome::empty_folder},
        {"a folder that is gone", f.path("missing/gone.jpg"), outcome::empty_folder, outcome::empty_folder},
    };
    for (const auto& c : cases) {
        const folder_stepping::step photo = folder_stepping::step_photo(c.current, false);
        EXPECT_EQ(photo.result, c.photo) << c.what;
        EXPECT_TRUE(photo.path.isEmpty()) << c.what;
        EXPECT_EQ(folder_stepping::step_background(c.current, true).result, c.background) << c.what;
    }
    // An empty folder is still named in the result, so a caller can say where nothing was found.
    EXPECT_EQ(folder_stepping::step_photo(f.path("empty/gone.jpg"), false).folder, f.path("empty") + "/");
}

// Unlike a photo step, a background step does not fall back on the name's place in the order. From
// the absent deleted.jpg a photo step would go to the next name and wrap to B.jpg; here the result
// is not_listed with an empty path.
TEST(folder_stepping, background_steps_need_the_current_background_listed) {
    stepping_folder f;
    const QString p = f.path("p") + "/";
    const struct {
        const char* from;
        bool backward;
        outcome result;
        const char* to;
    } cases[] = {
        {"c.tif", false, outcome::stepped, "B.jpg"},     {"B.jpg", true, outcome::stepped, "c.tif"},
        {"a.jpg", false, outcome::stepped, "b.png"},     {"deleted.jpg", false, outcome::not_listed, ""},
        {".hidden.jpg", false, outcome::not_listed, ""},  // no dot-file rule for backgrounds
        {"link.jpg", true, outcome::not_listed, ""},
    };
    for (const auto& c : cases) {
        const folder_stepping::step s = folder_stepping::step_background(p + c.from, c.backward);
        EXPECT_EQ(s.result, c.result) << c.from;
        EXPECT_EQ(name_of(s.path), QString::fromUtf8(c.to)) << c.from;
    }
}

// The walk ends at the first path the callback accepts. The starting photo is offered last, so
// four files give at most four offers: from c.jpg they are d, a, b, c, and then the result is
// none_accepted.
TEST(folder_stepping, photos_that_fail_to_load_are_stepped_over_once_around_at_most) {
    files_test::folder f;
    f.files("p", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const struct {
        const char* what;
        const char* from;
        bool backward;
        QStringList loadable;
        // The exact order of the offers, which also shows that no file is offered twice and that
        // nothing is offered after an accepted one.
        QStringList offered;
        outcome result;
        const char* taken;
    } cases[] = {
        {"the next one loads", "a.jpg", false, {"b.jpg"}, {"b.jpg"}, outcome::stepped, "b.jpg"},
        {"the broken ones are passed, back to the start",
         "a.jpg",
         false,
         {"a.jpg"},
         {"b.jpg", "c.jpg", "d.jpg", "a.jpg"},
         outcome::stepped,
         "a.jpg"},
        {"backward", "b.jpg", true, {"c.jpg"}, {"a.jpg", "d.jpg", "c.jpg"}, outcome::stepped, "c.jpg"},
        {"nothing loads", "c.jpg", false, {}, {"d.jpg", "a.jpg", "b.jpg", "c.jpg"}, outcome::none_accepted, ""},
    };
    for (const auto& c : cases) {
        QStringList offered;
        const folder_stepping::step s =
            folder_stepping::step_photo_until(f.path("p/") + c.from, c.backward, [&](const QString& path) {
                offered << name_of(path);
                return c.loadable.contains(name_of(path));
            });
        EXPECT_EQ(offered, c.offered) << c.what;
        EXPECT_EQ(s.result, c.result) << c.what;
        EXPECT_EQ(name_of(s.path), QString::fromUtf8(c.taken)) << c.what;
    }
}

// With a single photo both directions wrap to the photo itself; this counts as a step and is no
// empty result.
TEST(folder_stepping, a_folder_of_one_photo_steps_to_itself) {
    files_test::folder f;
    const QString only = f.file("one/only.jpg");
    EXPECT_EQ(folder_stepping::step_photo(only, false).path, only);
    EXPECT_EQ(folder_stepping::step_photo(only, true).path, only);
}

// Kept outside the test because a Qt message handler is a plain function pointer and cannot
// capture a local list.
QStringList listing_warnings;
void record_listing_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) listing_warnings << text;
}

// Names whose bytes are no valid UTF-8 cannot be represented as the program's text, so the file could not be
// opened by its name: listings (stepping, folder runs, the newcomer watch, the brush strip) leave such a photo out,
// and the log names each one once, its bytes escaped.
TEST(folder_stepping, photos_whose_names_are_no_utf8_are_skipped_and_named_once) {
    files_test::folder f;
    const QString p = f.mkdir("p");
    f.files("p", {"ok.jpg"});
    // The byte FF never occurs in UTF-8, and E9 opens a three-byte sequence that the following "t"
    // or "." breaks off.
    const QByteArray bad[] = {QByteArray("bad\xff.jpg"), QByteArray("\xe9t\xe9.png")};
    // Names the temporary folder's removal cannot spell: removed by their bytes.
    struct remove_at_end {
        std::vector<QByteArray> paths;
        // The object is declared after f and so is destroyed before it: the files are gone when
        // the temporary folder is removed, also when an ASSERT leaves the test early.
        ~remove_at_end() {
            for (const QByteArray& path : paths) ::unlink(path.constData());
        }
    } made;
    for (const QByteArray& name : bad) {
        // The path is joined as bytes, since passing the name through QString would lose the very
        // bytes under test.
        const QByteArray native = QFile::encodeName(p) + '/' + name;
        made.paths.push_back(native);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // If decoding and encoding give the same bytes back, such a name can be represented and there
    // is nothing to skip.
    if (QFile::encodeName(QFile::decodeName(bad[0])) == bad[0])
        GTEST_SKIP() << "the file-name encoding here represents every byte";

    listing_warnings.clear();
    // The handler is put back before the ASSERT on the number of warnings, which could otherwise
    // return with it still installed.
    const QtMessageHandler previous = qInstallMessageHandler(record_listing_warning);
    const std::set<QString> first = photo_listing::paths(p);
    // The second listing, the strip and the folder run meet the same two names again. They must
    // stay silent: two warnings are expected in total, not two for each pass.
    const std::set<QString> again = photo_listing::paths(p);
    const QStringList strip = brush_thumbnails::list_photos(p, true);
    folder_run run;
    EXPECT_TRUE(run.start(p + QStringLiteral("/ok.jpg")));
    qInstallMessageHandler(previous);

    const std::set<QString> only_ok = {p + QStringLiteral("/ok.jpg")};
    EXPECT_EQ(first, only_ok);
    EXPECT_EQ(again, only_ok);
    EXPECT_EQ(strip, QStringList(p + QStringLiteral("/ok.jpg")));
    EXPECT_EQ(run.listed(), only_ok);
    ASSERT_EQ(listing_warnings.size(), 2) << listing_warnings.join('\n').toStdString();
    // The order in which the folder yields its files is not fixed, so the warnings are sorted. The
    // backslash (92) comes before "b" (98), which puts the name starting with \xE9 first.
    listing_warnings.sort();
    EXPECT_EQ(listing_warnings[0],
              QStringLiteral("Skipped %1/\\xE9t\\xE9.png: the name is not valid UTF-8 and cannot be "
                             "represented, so the file is skipped.")
                  .arg(p));
    EXPECT_TRUE(listing_warnings[1].startsWith(QStringLiteral("Skipped %1/bad\\xFF.jpg: ").arg(p)));
}

}  // namespace
