/*
 * Lists the photos of a folder and collects the preview images stored in its brush files. For the
 * previews, each accepted brush file gets a tag request, its Description text goes through the
 * packet reader, and the image lands in a map under the brush file's thumbnail key. The reader
 * object remembers the last folder, so moving between photos of one folder does not read it again.
 */
#include "files/brush_thumbnails.h"

#include <memory>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include <kv/core/atomic_file.h>
#include <kv/image/io/image_extensions.h>
#include <kv/meta/exiftool.h>

#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/file_names.h"
#include "files/photo_listing.h"

namespace brush_thumbnails {

// Without a slash lastIndexOf gives -1, so mid(0) tests the whole string.
bool is_hidden_name(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.'));
}

QStringList list_photos(const QString& folder, bool include_hidden) {
    QDir dir(folder);
    dir.setFilter(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden);
    dir.setSorting(QDir::Name);
    dir.setNameFilters(kv::loadable_image_extensions());
    QStringList paths;
    photo_listing::report_unrepresentable(folder);
    // A save killed in an earlier run may have left a hidden copy here.
    kv::remove_left_over_spare_files_once(dir.absolutePath());
    for (const QFileInfo& entry : dir.entryInfoList()) {
        if (entry.suffix().toLower() == QLatin1String("brush")) continue;
        if (!include_hidden && entry.fileName().startsWith(QLatin1Char('.'))) continue;
        paths << entry.filePath();
    }
    // This sort by full path decides the final order, not the QDir sorting above.
    std::sort(paths.begin(), paths.end());
    return paths;
}

folder_previews read_folder(const QString& folder) {
    folder_previews out;
    QDir dir(folder);
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    dir.setSorting(QDir::Name);
    struct pending {
        QString path;
        kv::exif_response_ptr request;
    };
    // All requests are made before the first answer is taken; pending keeps each path beside its
    // request.
    std::vector<pending> requests;
    for (const QFileInfo& entry : dir.entryInfoList()) {
        if (entry.suffix() != QLatin1String("brush")) continue;
        const QString path = entry.filePath();
        if (file_names::has_line_break(path)) {
            out.messages << QStringLiteral("brush file \"%1\": name holds a line break; skipped").arg(path);
            continue;
        }
        requests.push_back({path, kv::exiftool::request_tags(path, false)});
    }
    for (const pending& p : requests) {
        const exif_tag_map tags = kv::exiftool::tags_of(p.request);
        const auto it = tags.find(QStringLiteral("Description"));
        if (it == tags.end()) continue;
        brush_packet::brush_settings settings;
        const brush_packet::read_result r = brush_packet::read_brush_description(it->second.toStdString(), settings);
        // A packet with fewer than four strings has no preview group, and its problems go
        // unreported too. A refused preview still passes: its cause is reported and a null image
        // stored.
        if (!r.has(brush_packet::g_preview)) continue;
        for (const QString& problem : r.problems)
            out.messages << QStringLiteral("brush file \"%1\": %2").arg(p.path, problem);
        out.previews[brush_file::thumbnail_key(p.path)] = settings.preview;
    }
    return out;
}

folder_previews reader::read_for(const QString& photo_path, bool* read) {
    if (read) *read = false;
    if (photo_path.isEmpty()) return {};
    const QString folder = QFileInfo(photo_path).absolutePath();
    if (folder == last_folder_) return {};
    // Set before reading, so a folder without previews is not retried; visiting A, B, A reads A
    // twice.
    last_folder_ = folder;
    if (read) *read = true;
    return read_folder(folder);
}

}  // namespace brush_thumbnails
