#pragma once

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

/// The "themes" value of themes in their order: Qt's indented JSON text of an array of objects with the members
/// "background" and "lut" (in that order, as Qt sorts them). Any thread.
QString stored_themes_text(const std::vector<stored_theme>& themes);

}  // namespace kv
