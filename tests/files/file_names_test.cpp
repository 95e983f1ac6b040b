/*
 * Checks how a photo's path is split into folder and base name, how its brush path is built from
 * them, and which names count as holding a line break.
 */
#include "files/file_names.h"

#include <gtest/gtest.h>

TEST(file_names, base_name_comes_from_the_file_name_only) {
    const struct {
        const char* path;
        const char* base;
        const char* folder;
        const char* brush;
    } cases[] = {
        {"/x/a.jpg", "a", "/x/", "/x/a.brush"},
        {"/x/a.b.jpg", "a.b", "/x/", "/x/a.b.brush"},
        {"/x/shoot.2024/IMG0001", "IMG0001", "/x/shoot.2024/", "/x/shoot.2024/IMG0001.brush"},
        {"IMG0001", "IMG0001", "", "IMG0001.brush"},
        {"/x/.hidden", "", "/x/", "/x/.brush"},
        {"/x/name.", "name", "/x/", "/x/name.brush"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_names::base_name(QString::fromUtf8(c.path)), QString::fromUtf8(c.base)) << c.path;
        EXPECT_EQ(file_names::folder_of(QString::fromUtf8(c.path)), QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(file_names::brush_path(QString::fromUtf8(c.path)), QString::fromUtf8(c.brush)) << c.path;
    }
}

// Either character is enough alone; a space is not a break.
TEST(file_names, line_breaks_are_found) {
    EXPECT_FALSE(file_names::has_line_break(QStringLiteral("/x/a b.jpg")));
    EXPECT_TRUE(file_names::has_line_break(QStringLiteral("/x/a\nb.jpg")));
    EXPECT_TRUE(file_names::has_line_break(QStringLiteral("/x/a\rb.jpg")));
}
