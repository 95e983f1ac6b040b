// Runs in an executable of its own: the metadata tool found first on the search path is a stand-in that
// records every line it is sent, so the test sees exactly which operations ask the tool.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>
#include <kv/meta/exiftool.h>

#include "test_support.h"

namespace {

using fi_image = kv::image_unified<kv::image_freeimage>;

QByteArray requests(const QTemporaryDir& dir) {
    QFile log(dir.filePath("requests.log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return log.readAll();
}

TEST(tool_requests, only_full_loads_and_tag_writes_ask_the_tool) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Replies to every command with its ready line and nothing else, as the tool does for a file without tags.
    const QByteArray script =
        "#!/bin/sh\n"
        "log=\"$(dirname \"$0\")/requests.log\"\n"
        "while IFS= read -r line; do\n"
        "  printf '%s\\n' \"$line\" >> \"$log\"\n"
        "  case \"$line\" in -execute*) printf '{ready%s}\\n' \"${line#-execute}\" ;; esac\n"
        "done\n";
    QFile tool(dir.filePath("exiftool"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write(script);
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    kv::exiftool::shutdown_if_running();
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + qgetenv("PATH"));

    const QString photo = kv_test::data_path("exiftool_rich_metadata.jpg");
    fi_image img;
    img.tags["Mine"] = "kept";
    EXPECT_TRUE(img.load(photo, true, false, true));
    // A gradient compiled into the test stands for a resource image.
    EXPECT_TRUE(img.load(":/test/gradient64.png", false, false, true));
    EXPECT_EQ(img.width(), 64);
    EXPECT_EQ(img.tags.size(), 1u);
    fi_image picture(4, 3);
    EXPECT_FALSE(picture.save(dir.filePath("no/such/folder/out.png"), 100, 1, true, true, false));
    EXPECT_FALSE(fi_image().save(dir.filePath("empty.png"), 100, 1, true, true, false));
    EXPECT_TRUE(picture.save(dir.filePath("skipped.png"), 100, 1, true, true, true));
    EXPECT_TRUE(requests(dir).isEmpty()) << requests(dir).constData();

    // The full load asks for the tags, the save writes them.
    EXPECT_TRUE(img.load(photo, false, false, true));
    // The tool's (empty) reply replaced the map, and looking up the orientation added nothing to it.
    EXPECT_TRUE(img.tags.empty());
    const QByteArray after_load = requests(dir);
    EXPECT_TRUE(after_load.contains(QFile::encodeName(QFileInfo(photo).absoluteFilePath()))) << after_load.constData();
    EXPECT_TRUE(picture.save(dir.filePath("written.png"), 100, 1, true, true, false));
    const QByteArray after_save = requests(dir).mid(after_load.size());
    EXPECT_TRUE(after_save.contains("-overwrite_original_in_place")) << after_save.constData();
    EXPECT_TRUE(after_save.contains("-Orientation#=1"));
    EXPECT_TRUE(after_save.contains("-ExifImageWidth=4"));
    EXPECT_TRUE(after_save.contains("-ExifImageHeight=3"));
    EXPECT_FALSE(after_save.contains("-Orientation="));
    kv::exiftool::shutdown();
}

}  // namespace
