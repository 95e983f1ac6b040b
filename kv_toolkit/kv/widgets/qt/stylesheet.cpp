/*
 * Handles style text in two separate ways. The class parses declarations into sorted maps with
 * `set` and writes them back through `to_string` and `apply`, which replaces the widget's whole
 * sheet. `merge_style` does not use the class: it edits the widget's current sheet as a string and
 * so keeps its order and selector blocks.
 */
#include "kv/widgets/qt/stylesheet.h"

#include <string_view>

#include <QWidget>

#include <kv/core/misc.h>

namespace kv::qt {

stylesheet::stylesheet() { groups[std::string()]; }

stylesheet::stylesheet(const QString& text) : stylesheet() { set(text.toUtf8().toStdString()); }

// Adds to what the group already holds. Only the first colon cuts, so "image:url(a:b)" gives the
// value "url(a:b)"; as spaces stay, "a:1; a:2" yields two names, "a" and " a".
void stylesheet::set(const std::string& text) {
    auto& declarations = groups[std::string()];
    split(text, ';', [&declarations](std::string_view piece) {
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view name = piece.substr(0, colon);
        const std::string_view value = piece.substr(colon + 1);
        if (name.empty() || value.empty()) return;
        declarations[std::string(name)] = std::string(value);
    });
}

std::string stylesheet::to_string() const {
    std::string out;
    for (const auto& [selector, declarations] : groups) {
        if (declarations.empty()) continue;
        if (!selector.empty()) out += selector + "{";
        for (const auto& [name, value] : declarations) {
            out += name;
            out += ':';
            out += value;
            out += ';';
        }
        if (!selector.empty()) out += "}\n";
    }
    return out;
}

void stylesheet::apply(QWidget* widget) const { widget->setStyleSheet(QString::fromStdString(to_string())); }

void merge_style(QWidget* widget, const QString& declarations) {
    if (declarations.isEmpty()) return;
    QString wanted = declarations;
    if (!wanted.endsWith(QLatin1Char(';'))) wanted += QLatin1Char(';');
    QString working = widget->styleSheet();
    int position = 0;
    while (position < wanted.size()) {
        const int end = wanted.indexOf(QLatin1Char(';'), position);  // found: the text ends with ';'
        const QString declaration = wanted.mid(position, end - position + 1);
        position = end + 1;
        // A piece that is not name:value has no key to look for; searching for its bare ';' would
        // overwrite whatever declaration follows the first ';' of the working text.
        const int colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        // The colon is part of the key, so that "color:" does not match a longer name such as
        // "color-x:".
        const QString key = declaration.left(colon + 1);
        const int start = working.indexOf(key);
        if (start < 0) {
            working += declaration;
            continue;
        }
        const int existing_end = working.indexOf(QLatin1Char(';'), start + key.size());
        // With "color:red;width:5;" and the new "color:blue;", the old piece starts at 0, ends at
        // 9 and is 10 long, its ';' included. Without a closing ';' it reaches to the end of the
        // text.
        const int length = existing_end < 0 ? working.size() - start : existing_end - start + 1;
        if (working.midRef(start, length) != declaration) working.replace(start, length, declaration);
    }
    // Set once after the loop, so Qt takes in the merged sheet in one go.
    widget->setStyleSheet(working);
}

}  // namespace kv::qt
