#pragma once

#include <cstddef>
#include <vector>

#include <QString>

namespace kv {

/// One stored theme: the paths of its background image and of its LUT file (either may be empty).
struct stored_theme {
    QString background;
    QString lut;
    bool operator==(const stored_theme& o) const { return background == o.background && lut == o.lut; }
};

/// The themes of the settings value "themes": a JSON array read leniently by the toolkit's reader, one theme per
/// element that is an object whose members "background" and "lut" are both strings (UTF-8); every other element
/// is skipped, and text that holds no array gives none. Any thread.
std::vector<stored_theme> parse_stored_themes(const QString& text);

/// The most themes the panel shows: a tile each costs a widget and a thumbnail read at start, and a row of more
/// than a thousand cannot be browsed anyway.
constexpr std::size_t max_shown_themes = 1000;

/// The themes of `parse_stored_themes` split after the first `shown`: those go to the panel, the rest is kept
/// as it was read, so that writing the themes back loses none.
struct stored_theme_split {
    std::vector<stored_theme> shown;
    std::vector<stored_theme> rest;
};
stored_theme_split split_stored_themes(const QString& text, std::size_t shown = max_shown_themes);

/// The "themes" value of themes in their order: Qt's indented JSON text of an array of objects with the members
/// "background" and "lut" (in that order, as Qt sorts them). Any thread.
QString stored_themes_text(const std::vector<stored_theme>& themes);

}  // namespace kv
