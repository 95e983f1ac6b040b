/*
 * Turns the JSON text of the themes setting into pairs of paths and back. Splitting parses the
 * whole text first and then cuts the list in two, keeping its order, so shown followed by rest is
 * again the full list to write.
 */
#include "files/stored_themes.h"

#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <kv/core/json.h>

namespace kv {

namespace {

const json::value* string_member(const json::value& object, const char* key) {
    // The first member named key decides: when it holds no string the result is null, even if a
    // later duplicate does. The pointer leads into object and must not outlive it.
    for (const json::value::member& m : object.members)
        if (m.first == key) return m.second.kind == json::value_kind::string ? &m.second : nullptr;
    return nullptr;
}

}  // namespace

std::vector<stored_theme> parse_stored_themes(const QString& text) {
    std::string utf8 = text.toUtf8().toStdString();
    const json::value root = json::value::from_json(utf8);
    std::vector<stored_theme> themes;
    if (root.kind != json::value_kind::array) return themes;
    // The value comes from the settings file, which anybody can edit: elements that are no theme are left out.
    for (const json::value& element : root.elements) {
        if (element.kind != json::value_kind::object) continue;
        const json::value* lut = string_member(element, "lut");
        const json::value* background = string_member(element, "background");
        if (!lut || !background) continue;
        // Filled in the order of stored_theme's fields, background first; both are QString, so
        // swapped values would still compile.
        themes.push_back({QString::fromStdString(background->string_value), QString::fromStdString(lut->string_value)});
    }
    return themes;
}

stored_theme_split split_stored_themes(const QString& text, std::size_t shown) {
    stored_theme_split split;
    split.shown = parse_stored_themes(text);
    if (split.shown.size() > shown) {
        // The tail is copied before the resize destroys it: 1200 themes with shown at 1000 give
        // 1000 and 200.
        split.rest.assign(split.shown.begin() + std::ptrdiff_t(shown), split.shown.end());
        split.shown.resize(shown);
    }
    return split;
}

QString stored_themes_text(const std::vector<stored_theme>& themes) {
    QJsonArray array;
    for (const stored_theme& t : themes)
        array.append(QJsonObject{{QStringLiteral("background"), t.background}, {QStringLiteral("lut"), t.lut}});
    const QByteArray bytes = QJsonDocument(array).toJson();
    // Up to the first zero byte, as the text of a C string.
    return QString::fromUtf8(bytes.constData());
}

}  // namespace kv
