/*
 * Runs the art generator as a child process into a temporary folder and compares its output byte
 * for byte with the files under KV_ART_DIR and with the Qt resources of the same paths. The
 * manifest art.stamp drives this: it is matched first, then each path it lists is read from all
 * three places. The run must have ended with exit code 0 before anything is read.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers check for emptiness first; two
    // missing files would otherwise compare equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The generator runs in every build; another run must give the very bytes the bundles were built from,
// and everything it draws must be in a bundle.
TEST(art_generator, a_second_run_writes_the_same_bytes_that_the_bundles_hold) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(KV_ART_GENERATOR), {QStringLiteral(KV_ART_SOURCES), QStringLiteral(KV_FREEFONT_DIR),
                                                 scratch.filePath("art"), scratch.filePath("sheet.png")});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    const QByteArray manifest = read_all(scratch.filePath("art/art.stamp"));
    ASSERT_FALSE(manifest.isEmpty());
    EXPECT_EQ(manifest, read_all(QStringLiteral(KV_ART_DIR "/art.stamp")));
    int files = 0;
    for (const QByteArray& line : manifest.split('\n')) {
        if (line.isEmpty()) continue;
        const QString path = QString::fromUtf8(line.left(line.indexOf(' ')));
        SCOPED_TRACE(path.toStdString());
        const QByteArray fresh = read_all(scratch.filePath("art/" + path));
        ASSERT_FALSE(fresh.isEmpty());
        EXPECT_EQ(fresh, read_all(QStringLiteral(KV_ART_DIR "/") + path));
        EXPECT_EQ(fresh, read_all(":/" + path));
        ++files;
    }
    EXPECT_GT(files, 80);
    EXPECT_FALSE(QImage(scratch.filePath("sheet.png")).isNull());
}

}  // namespace
