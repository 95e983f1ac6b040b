// Runs the kit gallery under a virtual X server and checks its picture. The picture stays in the build
// folder for people to look at.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>

namespace {

TEST(kit_gallery, shot_shows_the_kit_on_its_background) {
    const QString shot = QStringLiteral(KV_GALLERY_SHOT);
    QFile::remove(shot);
    QProcess gallery;
    gallery.setProcessChannelMode(QProcess::ForwardedChannels);
    gallery.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24"),
                   QStringLiteral(KV_GALLERY), QStringLiteral("--shot"), shot});
    ASSERT_TRUE(gallery.waitForStarted(10000)) << "xvfb-run is missing";
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(gallery.exitCode(), 0);

    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << shot.toStdString();
    EXPECT_EQ(picture.size(), QSize(1360, 500));
    QSet<QRgb> colours;
    int background = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y) | 0xff000000u;
            colours.insert(pixel);
            if (pixel == QColor(47, 47, 47).rgb()) ++background;
        }
    }
    EXPECT_GT(colours.size(), 100) << "the window shows more than one colour";
    // The kit's background fills the space between the widgets.
    EXPECT_GT(background, picture.width() * picture.height() / 4);
}

}  // namespace
