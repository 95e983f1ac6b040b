/*
 * Finds the photo before or after the current one in the sorted listing of its folder, wrapping at
 * both ends. Each step reads the listing anew, step_in settles the outcome, and neighbour picks
 * the entry. An empty current path gives a default step, and nothing is listed.
 */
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
    // A current photo that is not listed still has a place in the order: with a, c and e listed, b
    // steps forward to c, while e wraps around to a.
    auto next = at == listing.end() ? listing.upper_bound(current) : std::next(at);
    if (next == listing.end()) next = listing.begin();
    return *next;
}

namespace {

QString folder_with_slash(const QString& path) {
    const QString folder = photo_listing::clean_folder(QFileInfo(path).absolutePath());
    // The root folder already ends in "/" and must not get a second one.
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
    // step_background asks for this, so it never steps from a file outside its listing; the photo
    // steps go on from one.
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

step step_photo_until(const QString& current, bool backward, const std::function<bool(const QString&)>& accept) {
    if (current.isEmpty()) return step{};
    const std::set<QString> listing = photo_listing_for(current);
    step s = step_in(current, listing, backward, false);
    for (std::size_t offered = 0; s.result == outcome::stepped; ++offered) {
        // Checked before accept is called: with 3 photos listed, accept sees each once, and the
        // fourth pass ends the search with an empty path.
        if (offered == listing.size()) {
            s.result = outcome::none_accepted;
            s.path.clear();
        } else if (accept(s.path)) {
            break;
        } else {
            s.path = neighbour(listing, s.path, backward);
        }
    }
    return s;
}

step step_background(const QString& current, bool backward) {
    if (current.isEmpty()) return step{};
    return step_in(current, photo_listing::paths(QFileInfo(current).absolutePath()), backward, true);
}

}  // namespace folder_stepping
