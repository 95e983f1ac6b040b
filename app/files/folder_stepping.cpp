#include "files/folder_stepping.h"

#include <QFileInfo>

#include "files/photo_listing.h"

namespace folder_stepping {

QString neighbour(const std::set<QString>& listing, const QString& current, bool backward) {
    if (listing.empty()) return QString();
    const auto at = listing.find(current);
    if (backward) {
        if (at == listing.end() || at == listing.begin()) return *listing.rbegin();
        return *std::prev(at);
    }
    auto next = at == listing.end() ? listing.upper_bound(current) : std::next(at);
    if (next == listing.end()) next = listing.begin();
    return *next;
}

namespace {

QString folder_with_slash(const QString& path) {
    const QString folder = photo_listing::clean_folder(QFileInfo(path).absolutePath());
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

step step_in(const QString& current, const std::set<QString>& listing, bool backward, bool must_be_listed) {
    step s;
    s.folder = folder_with_slash(current);
    if (listing.empty()) {
        s.result = outcome::empty_folder;
        return s;
    }
    const QString from = photo_listing::clean_path(current);
    if (must_be_listed && listing.find(from) == listing.end()) {
        s.result = outcome::not_listed;
        return s;
    }
    s.result = outcome::stepped;
    s.path = neighbour(listing, from, backward);
    return s;
}

}  // namespace

std::set<QString> photo_listing_for(const QString& current) {
    if (current.isEmpty()) return {};
    const QFileInfo info(current);
    return photo_listing::paths(info.absolutePath(), info.fileName().startsWith(QLatin1Char('.')));
}

step step_photo(const QString& current, bool backward) {
    if (current.isEmpty()) return step{};
    return step_in(current, photo_listing_for(current), backward, false);
}

step step_background(const QString& current, bool backward) {
    if (current.isEmpty()) return step{};
    return step_in(current, photo_listing::paths(QFileInfo(current).absolutePath()), backward, true);
}

}  // namespace folder_stepping
