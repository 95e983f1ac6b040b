#include "files/photo_removal.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <kv/core/misc.h>

#include "files/file_names.h"
#include "files/folder_stepping.h"
#include "files/output_names.h"
#include "files/photo_listing.h"

namespace photo_removal {

QStringList files_to_remove(const request& r) {
    QStringList files;
    if (r.photo_path.isEmpty()) return files;
    const QString photo = photo_listing::clean_path(r.photo_path);
    files << photo;
    const QString base = file_names::base_name(photo);
    if (base.isEmpty()) return files;
    files << file_names::brush_path(photo);

    const QString photo_folder = file_names::folder_of(photo);
    QStringList suffixes = {QString(), QLatin1String(output_names::transparent_suffix),
                            QLatin1String(output_names::white_suffix), QLatin1String(output_names::black_suffix)};
    const QString background = output_names::background_suffix(3, r.background_path, true);
    if (!background.isEmpty() && !suffixes.contains(background)) suffixes << background;

    const QString outer = output_names::folder_path(r.output_folder);
    for (const QString& folder : {outer, outer + QStringLiteral("output/")}) {
        if (outer.isEmpty() || photo_listing::same_folder(folder, photo_folder)) continue;
        for (const QString& suffix : suffixes) {
            for (output_names::format f : output_names::all_formats) {
                const QString path = folder + base + r.postfix + suffix + output_names::extension(f);
                if (!files.contains(path)) files << path;
            }
        }
    }
    return files;
}

std::vector<failure> remove_files(const QStringList& paths, const char* caller) {
    std::vector<failure> failures;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isSymLink() && (!info.exists() || info.isDir())) continue;
        QFile file(path);
        if (file.remove()) {
            qInfo("%s: Removed '%s'.", caller, kv::printable_path(path).c_str());
        } else {
            qWarning("Failed to remove '%s': %s (%d).", kv::printable_path(path).c_str(),
                     qUtf8Printable(file.errorString()), static_cast<int>(file.error()));
            failures.push_back({path, file.errorString()});
        }
    }
    return failures;
}

QString failure_lines(const std::vector<failure>& failures) {
    QString lines;
    for (const failure& f : failures) lines += QStringLiteral("- ") + f.path + QStringLiteral(": ") + f.error + '\n';
    return lines;
}

QString next_photo(const QString& photo_path) {
    const QString photo = photo_listing::clean_path(photo_path);
    std::set<QString> listing = folder_stepping::photo_listing_for(photo);
    const QString next = folder_stepping::neighbour(listing, photo, false);
    return next == photo ? QString() : next;
}

}  // namespace photo_removal
