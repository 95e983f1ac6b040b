// Brush files of a photo folder: what Reset and the folder run list and remove.
#include "files/brush_cleanup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The return type must be void because ASSERT_TRUE returns from the function on failure. That
// leaves only this helper, so the calling test runs on. The file is closed when f goes out of
// scope, so its content is on disk before the caller goes on.
void touch(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(brush_cleanup, lists_and_removes_only_regular_brush_files_directly_in_the_folder) {
    QTemporaryDir photos, elsewhere;
    const QDir dir(photos.path());
    touch(dir.filePath(QStringLiteral("a.brush")));
    touch(dir.filePath(QStringLiteral("b.brush")));
    // QDir leaves dot files out of a listing unless QDir::Hidden is set; this one is expected in
    // the list.
    touch(dir.filePath(QStringLiteral(".hidden.brush")));
    touch(dir.filePath(QStringLiteral("a.jpg")));
    touch(dir.filePath(QStringLiteral("a.brush.txt")));
    // A folder whose own name matches, with a matching file inside: neither may be listed, which
    // rules out matching by name alone and descending into subfolders.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("sub.brush")));
    touch(dir.filePath(QStringLiteral("sub.brush/inner.brush")));
    // A link named like a brush file, pointing at a file of another folder: neither the link nor its target goes.
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("precious.brush"));
    touch(target, "keep");
    // QFileInfo::isFile follows links, so it alone would take this one for a regular file.
    ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("x.brush"))));

    QStringList names;
    for (const QFileInfo& f : brush_cleanup::list(photos.path())) names << f.fileName();
    // The comparison includes the order: '.' sorts before 'a'.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral(".hidden.brush"), QStringLiteral("a.brush"), QStringLiteral("b.brush")}));

    EXPECT_EQ(brush_cleanup::remove_all(photos.path()), 3);
    EXPECT_TRUE(brush_cleanup::list(photos.path()).isEmpty());
    // isSymLink looks at the link itself, whereas exists would follow it to the target.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("x.brush"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("sub.brush/inner.brush"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("a.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("a.brush.txt"))));
}

TEST(brush_cleanup, empty_or_missing_folder_lists_nothing) {
    // QDir takes an empty path as the current directory, so without a case of its own this could
    // list the working directory.
    EXPECT_TRUE(brush_cleanup::list(QString()).isEmpty());
    EXPECT_TRUE(brush_cleanup::list(QStringLiteral("/nonexistent/folder/for/sure")).isEmpty());
    EXPECT_EQ(brush_cleanup::remove_all(QStringLiteral("/nonexistent/folder/for/sure")), 0);
}

}  // namespace
