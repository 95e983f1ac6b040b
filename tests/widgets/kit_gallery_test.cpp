// Runs the kit gallery under a virtual X server and checks its pictures: the window of kit widgets and the
// input dialogs in both styles. The pictures stay in the build folder for people to look at.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

namespace {

/// Runs the gallery with `arguments` under its own virtual X server and fails unless it exits with 0.
void run_gallery(const QStringList& arguments) {
    QProcess gallery;
    gallery.setProcessChannelMode(QProcess::ForwardedChannels);
    // On the virtual X server itself, as the pictures are meant to be taken (the test runs offscreen).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    gallery.setProcessEnvironment(environment);
    gallery.start(QStringLiteral("xvfb-run"),
                  QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24"),
                              QStringLiteral(KV_GALLERY)} +
                      arguments);
    ASSERT_TRUE(gallery.waitForStarted(10000)) << "xvfb-run is missing";
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(gallery.exitCode(), 0);
}

/// Many colours, and the kit's background between the widgets.
void expect_kit_picture(const QImage& picture) {
    QSet<QRgb> colours;
    int background = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y) | 0xff000000u;
            colours.insert(pixel);
            if (pixel == QColor(47, 47, 47).rgb()) ++background;
        }
    }
    EXPECT_GT(colours.size(), 100) << "the picture shows more than one colour";
    EXPECT_GT(background, picture.width() * picture.height() / 4);
}

TEST(kit_gallery, shots_show_the_kit_and_the_dialogs_on_the_kit_background) {
    const QString shot = QStringLiteral(KV_GALLERY_SHOT);
    const QString dialogs = QStringLiteral(KV_GALLERY_DIALOGS_SHOT);
    QFile::remove(shot);
    QFile::remove(dialogs);
    run_gallery({QStringLiteral("--shot"), shot, QStringLiteral("--dialogs"), dialogs});

    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << shot.toStdString();
    EXPECT_EQ(picture.size(), QSize(1900, 1050));
    expect_kit_picture(picture);

    // Two columns of five dialogs: bordered on the left, flat on the right.
    const QImage dialogs_picture(dialogs);
    ASSERT_FALSE(dialogs_picture.isNull()) << dialogs.toStdString();
    EXPECT_GT(dialogs_picture.width(), 500);
    EXPECT_GT(dialogs_picture.height(), 500);
    expect_kit_picture(dialogs_picture);
    // The bordered dialogs' buttons carry the dark border image, the flat ones none: the columns differ.
    const int middle = dialogs_picture.width() / 2;
    const QImage left = dialogs_picture.copy(0, 0, middle, dialogs_picture.height());
    const QImage right = dialogs_picture.copy(middle, 0, middle, dialogs_picture.height());
    EXPECT_NE(left, right);
}

TEST(kit_gallery, either_picture_alone_and_bad_arguments) {
    const QString alone = QStringLiteral(KV_GALLERY_SHOT).replace(".png", "_alone.png");
    QFile::remove(alone);
    run_gallery({QStringLiteral("--dialogs"), alone});
    EXPECT_FALSE(QImage(alone).isNull());
    QFile::remove(alone);

    QProcess gallery;
    gallery.start(QStringLiteral(KV_GALLERY), {QStringLiteral("--frobnicate")});
    ASSERT_TRUE(gallery.waitForFinished(30000));
    EXPECT_EQ(gallery.exitCode(), 2);
    EXPECT_TRUE(gallery.readAllStandardError().contains("usage: kit_gallery"));
}

}  // namespace
