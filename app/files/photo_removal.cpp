#include "files/photo_removal.h"

#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <kv/core/misc.h>

#include "files/file_names.h"
#include "files/folder_stepping.h"
#include "files/output_names.h"
#include "files/photo_listing.h"

namespace photo_removal {

namespace {

/// True when name is `<own>_<anything><a result's extension>`, the name of a result saved over a background.
bool is_result_of(const QString& name, const QString& own) {
    if (!name.startsWith(own + QLatin1Char('_'))) return false;
    for (output_names::format f : output_names::all_formats) {
        const QString extension = output_names::extension(f);
        if (name.size() >= own.size() + 1 + extension.size() && name.endsWith(extension)) return true;
    }
    return false;
}

}  // namespace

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
    const QString own = base + r.postfix;
    QStringList longer_names;  // the output names of the photo folder's photos whose names begin with this one's
    bool listed_photos = false;
    for (const QString& folder : {outer, outer + QStringLiteral("output/")}) {
        if (outer.isEmpty() || photo_listing::same_folder(folder, photo_folder)) continue;
        for (const QString& suffix : suffixes) {
            for (output_names::format f : output_names::all_formats) {
                const QString path = folder + own + suffix + output_names::extension(f);
                if (!files.contains(path)) files << path;
            }
        }
        // Results saved over other backgrounds (named after a background image no longer in use). A name that
        // another photo of the folder, whose name is longer, would give its own results is that photo's. Without a
        // postfix the form is every name that begins with "<base>_": the results of a photo of another folder
        // ("IMG_1_x") and copies of other photos have it too, so only the exact names above are this photo's.
        if (r.postfix.isEmpty()) continue;
        QDir dir(folder);
        dir.setFilter(QDir::Files | QDir::Hidden);
        dir.setSorting(QDir::Name);
        const QStringList names = dir.entryList();
        if (!names.isEmpty() && !listed_photos) {
            listed_photos = true;
            for (const QString& other : photo_listing::paths(photo_folder, true)) {
                const QString other_base = file_names::base_name(other);
                if (other_base.size() > base.size() && other_base.startsWith(base))
                    longer_names << other_base + r.postfix;
            }
        }
        for (const QString& name : names) {
            if (!is_result_of(name, own)) continue;
            const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
            const bool others = std::any_of(longer_names.cbegin(), longer_names.cend(), [&](const QString& longer) {
                return stem == longer || stem.startsWith(longer + QLatin1Char('_'));
            });
            const QString path = folder + name;
            if (!others && !files.contains(path)) files << path;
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
