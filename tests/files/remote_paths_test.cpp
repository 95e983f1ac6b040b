// The paths a remote peer names: the export folder and where a brush may be written, on real folders, files and
// symbolic links.
#include "files/remote_paths.h"

#include <gtest/gtest.h>

#include <QFile>

#include "files_fixture.h"

namespace {

// Twelve bytes: the eight of the PNG signature and four of filler. The length is passed so that it
// does not rest on finding a terminating zero. No image follows the signature, yet the tests below
// expect such a file to count as a brush, so the check may not go as far as decoding it.
const QByteArray png_bytes("\x89PNG\r\n\x1a\n....", 12);

// A refusal is an empty string, and an accepted folder ends in exactly one slash: "/srv/shoot"
// gains one, "/srv/shoot/" keeps its own and "/" is not doubled. "~/out" is refused like any other
// relative path, since no home folder is put in for the tilde.
TEST(remote_paths, export_folder_takes_only_absolute_paths_and_ends_them_in_a_slash) {
    struct row {
        const char* value;
        const char* folder;  // empty: refused
    };
    const row rows[] = {
        {"/srv/shoot", "/srv/shoot/"},
        {"/srv/shoot/", "/srv/shoot/"},
        {"/", "/"},
        {"", ""},
        {"shoot/out", ""},
        {"./out", ""},
        {"~/out", ""},
        {"../out", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(remote_paths::export_folder(QString::fromUtf8(r.value)), QString::fromUtf8(r.folder));
    }
}

// Each refused name fails in one respect only: content, suffix, the case of the suffix, being a
// folder, being a link, or not existing. The link leads to the very file that is accepted under
// its own name, so only its being a link can refuse it.
TEST(remote_paths, brush_files_are_png_files_named_brush_and_never_links) {
    files_test::folder f;
    const QString real = f.file(QStringLiteral("a.brush"), png_bytes);
    f.file(QStringLiteral("text.brush"), "not an image");
    f.file(QStringLiteral("a.png"), png_bytes);
    f.file(QStringLiteral("upper.BRUSH"), png_bytes);
    f.mkdir(QStringLiteral("dir.brush"));
    // Asserted, because without the link the name would merely be missing and would be refused for
    // the wrong reason.
    ASSERT_TRUE(QFile::link(real, f.path(QStringLiteral("link.brush"))));

    EXPECT_TRUE(remote_paths::is_brush_file(real));
    for (const char* name : {"text.brush", "a.png", "upper.BRUSH", "dir.brush", "link.brush", "missing.brush"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(remote_paths::is_brush_file(f.path(QString::fromUtf8(name))));
    }
}

// The function answers with the reason for a refusal, and an empty string means the write may go
// ahead. The test looks only at whether there is a reason, so the wording may change freely.
TEST(remote_paths, a_brush_goes_only_inside_the_allowed_folders_and_over_brush_files) {
    files_test::folder f;
    const QString photos = f.mkdir(QStringLiteral("photos"));
    const QString out = f.mkdir(QStringLiteral("out"));
    f.mkdir(QStringLiteral("photos/sub"));
    f.mkdir(QStringLiteral("elsewhere"));
    f.file(QStringLiteral("photos/old.brush"), png_bytes);
    f.file(QStringLiteral("photos/IMG_1.jpg"), "jpeg");
    f.file(QStringLiteral("photos/fake.brush"), "text");
    f.file(QStringLiteral("elsewhere/target.brush"), png_bytes);
    // Spelled inside photos but leading out of it, so a comparison of path text alone would let
    // escape/new.brush through.
    ASSERT_TRUE(QFile::link(f.path(QStringLiteral("elsewhere")), f.path(QStringLiteral("photos/escape"))));
    ASSERT_TRUE(
        QFile::link(f.path(QStringLiteral("elsewhere/target.brush")), f.path(QStringLiteral("photos/linked.brush"))));
    // The target does not exist, so an existence check that follows links reports nothing there,
    // while a write through the link would create none.brush in elsewhere.
    ASSERT_TRUE(
        QFile::link(f.path(QStringLiteral("elsewhere/none.brush")), f.path(QStringLiteral("photos/dangling.brush"))));
    // The opposite case: elsewhere/into leads to photos/sub, so elsewhere/into/../y.brush is
    // really photos/y.brush and is allowed, although its text names a folder outside the list.
    ASSERT_TRUE(QFile::link(f.path(QStringLiteral("photos/sub")), f.path(QStringLiteral("elsewhere/into"))));
    // The window's folders end in "/".
    const QStringList folders{photos + QLatin1Char('/'), out + QLatin1Char('/')};

    struct row {
        QString path;
        bool allowed;
    };
    const row rows[] = {
        {photos + QStringLiteral("/new.brush"), true},
        {photos + QStringLiteral("/any name.brush"), true},
        {photos + QStringLiteral("/any name.png"), false},  // only brush files are written
        {out + QStringLiteral("/new.txt"), false},
        {photos + QStringLiteral("/run.sh"), false},
        {photos + QStringLiteral("/new.BRUSH"), false},
        {photos + QStringLiteral("/new.brush.png"), false},
        {photos + QStringLiteral("/.brush"), false},
        {photos + QStringLiteral("/old.brush"), true},  // over a brush file
        {photos + QStringLiteral("/sub/new.brush"), true},
        {out + QStringLiteral("/IMG_1.brush"), true},
        {out + QStringLiteral("/../photos/x.brush"), true},  // spelled oddly, still inside
        {photos + QStringLiteral("/IMG_1.jpg"), false},      // over the photo
        {photos + QStringLiteral("/fake.brush"), false},     // named like one, but no PNG
        {photos + QStringLiteral("/sub"), false},            // a folder
        {photos + QStringLiteral("/sub/"), false},
        {photos + QStringLiteral("/.."), false},
        {photos + QStringLiteral("/linked.brush"), false},  // written through, it would land elsewhere
        {photos + QStringLiteral("/dangling.brush"), false},
        {photos + QStringLiteral("/escape/target.brush"), false},
        {photos + QStringLiteral("/escape/new.brush"), false},
        {photos + QStringLiteral("/../elsewhere/new.brush"), false},
        // ".." after a link goes up from where the link leads, as the write goes.
        {photos + QStringLiteral("/escape/../x.brush"), false},
        {f.path(QStringLiteral("elsewhere/into/../y.brush")), true},
        {f.path(QStringLiteral("photos2/x.brush")), false},  // a sibling sharing the prefix
        {photos + QStringLiteral("/missing/x.brush"), false},
        {QStringLiteral("photos/new.brush"), false},
        {photos + QStringLiteral("/a\nb.brush"), false},
        {photos + QStringLiteral("/a\rb.brush"), false},
        {photos + QStringLiteral("/a") + QChar(0) + QStringLiteral(".brush"), false},
        {QString(), false},
    };
    // Made before the loop, so that photos2/x.brush is refused for lying outside the allowed
    // folders and not because its folder is missing.
    f.mkdir(QStringLiteral("photos2"));
    for (const row& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        const QString why = remote_paths::brush_target_refusal(r.path, folders);
        // The reason is printed on failure, which tells why a path that should be allowed was
        // refused.
        EXPECT_EQ(why.isEmpty(), r.allowed) << why.toStdString();
    }

    // Without a folder nothing is allowed; an empty entry allows nothing either.
    EXPECT_FALSE(remote_paths::brush_target_refusal(photos + QStringLiteral("/new.brush"), {}).isEmpty());
    EXPECT_FALSE(
        remote_paths::brush_target_refusal(photos + QStringLiteral("/new.brush"), {QString(), QString()}).isEmpty());
}

}  // namespace
