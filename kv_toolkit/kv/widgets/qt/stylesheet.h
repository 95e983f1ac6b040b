#pragma once

#include <map>
#include <string>

#include <QString>

class QWidget;

namespace kv::qt {

/// A style sheet as groups of declarations: selector -> (property name -> value), both ordered by plain
/// byte comparison. The empty selector's group holds declarations outside any selector. Used to merge
/// a cell's style text into its content's style sheet (one declaration per name, the later one wins).
class stylesheet {
public:
    stylesheet();
    /// A style sheet holding the empty group, filled from `text` with `set`.
    explicit stylesheet(const QString& text);

    /// Parses `text` (UTF-8) as one declaration list into the empty group: cut at every ';', each piece
    /// once at its first ':'; a piece whose name or value is empty, or that has no ':', is dropped.
    /// Nothing is trimmed, and braces of selector blocks end up inside names and values.
    void set(const std::string& text);

    /// Each non-empty group in selector order: the selector and "{" (non-empty selectors only), then
    /// name:value; per entry in name order, then "}\n" (non-empty selectors only).
    std::string to_string() const;

    /// Sets `to_string()`, read as UTF-8, as the widget's style sheet.
    void apply(QWidget* widget) const;

    std::map<std::string, std::map<std::string, std::string>> groups;
};

/// Merges declarations of the form name:value; into the widget's current style sheet as plain text: each
/// declaration replaces the first declaration that starts with its name and colon (also inside a longer
/// text, such as a selector block), or is appended when there is none. A missing final ';' is supplied;
/// a piece without ':' is skipped. Empty `declarations` change nothing. GUI thread only.
void merge_style(QWidget* widget, const QString& declarations);

}  // namespace kv::qt
