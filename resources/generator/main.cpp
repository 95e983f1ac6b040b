// Draws the widget kit's and the application's images into a staging folder that the resource bundles
// are compiled from. Every run writes the same bytes.
//
// usage: kv_art_generator <svg folder> <font folder> <staging folder> <contact sheet.png>

#include <cstdio>
#include <exception>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include "art.h"

namespace {

QString load_font(const QString& path) {
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "cannot load font %s\n", qPrintable(path));
        std::exit(1);
    }
    return families.first();
}

// Unchanged files keep their time stamps, so that nothing downstream rebuilds without need.
bool write_if_changed(const QString& path, const QByteArray& bytes) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return true;
    existing.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: %s <svg folder> <font folder> <staging folder> <contact sheet.png>\n", argv[0]);
        return 2;
    }
    const QString svg_folder = args[1];
    const QString font_folder = args[2];
    const QString staging = args[3];
    const QString sheet_path = args[4];

    const QString sans = load_font(font_folder + "/FreeSans.ttf");
    const QString sans_bold = load_font(font_folder + "/FreeSansBold.ttf");

    art::output out;
    try {
        art::draw_kit(out);
        art::draw_icons(out, svg_folder);
        art::draw_brand(out, svg_folder, sans_bold);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    QByteArray manifest;
    for (const auto& [path, bytes] : out.files()) {
        if (!write_if_changed(staging + "/" + path, bytes)) return 1;
        manifest += path.toUtf8() + ' ' + QByteArray::number(bytes.size()) + '\n';
    }
    if (!write_if_changed(sheet_path, art::png_bytes(art::contact_sheet(out, sans)))) return 1;
    // Written last and always, so that the build sees the whole set as fresh.
    QFile stamp(staging + "/art.stamp");
    if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate) || stamp.write(manifest) != manifest.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(stamp.fileName()));
        return 1;
    }
    return 0;
}
