#pragma once

#include <functional>
#include <set>

#include <QString>

/// Stepping to the next or previous image file of a folder, for photos and for backgrounds. Only the choice
/// of the file is made here; the window loads it, shows the messages and keeps the listing if it wants one.
/// Listings are made afresh at every step (`photo_listing`), so a file deleted since the last step is never
/// chosen.
namespace folder_stepping {

/// The neighbour of current in listing. Forward: the entry after current, the first after the last; when
/// current is not listed (deleted, filtered out), the first entry after it in code-unit order, wrapping to
/// the first. Backward: the entry before current, the last before the first; when current is not listed, the
/// last entry. Empty for an empty listing. A listing of current alone gives current.
QString neighbour(const std::set<QString>& listing, const QString& current, bool backward);

/// What a step found.
enum class outcome {
    stepped,       ///< path is the file to load
    no_current,    ///< the current path is empty: nothing to step from
    empty_folder,  ///< the folder lists no image file or cannot be reached; the window asks Retry or Cancel
    not_listed,    ///< backgrounds only: the current background is not among the folder's files
    none_accepted  ///< `step_photo_until`: every photo of the folder was offered and refused
};

struct step {
    outcome result = outcome::no_current;
    QString folder;  ///< the folder stepped in, absolute, ending in "/" (the window's photo folder after a photo step)
    QString path;    ///< the file to load when result is `outcome::stepped`
};

/// The photo listing of a step from current: the image files of its folder; files whose names begin with "."
/// only when current's name begins with "." too.
std::set<QString> photo_listing_for(const QString& current);

/// The next (or, backward, previous) photo of current's folder.
step step_photo(const QString& current, bool backward);

/// Steps from current as `step_photo` does and offers each photo to accept (the window's load) until one is
/// taken; a refused photo is stepped over. One listing serves the whole call, so every photo is offered at most
/// once and a folder of files that all fail to load ends with `outcome::none_accepted` instead of stepping
/// forever.
step step_photo_until(const QString& current, bool backward, const std::function<bool(const QString&)>& accept);

/// The next (or previous) background image of the background's folder: the same listing without the dot-file
/// rule; `outcome::not_listed` when the current background is not a listed file (it was deleted, or is a
/// hidden file or a symbolic link).
step step_background(const QString& current, bool backward);

}  // namespace folder_stepping
