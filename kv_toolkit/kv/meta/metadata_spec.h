#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kv {

/// Kind of a metadata variable of the companion program; stored as its integer in JSON.
/// Other numbers may occur in stored data and count as invalid.
enum class metadata_type : int {
    invalid = 0,
    boolean = 1,
    integer = 2,
    decimal = 3,
    string = 4,
    color = 5,
    rectangle = 6
};

/// A variable's value: nothing or one of bool, int, double, text, colour, rectangle; the held
/// alternative's position is its `metadata_type`.
using metadata_value = std::variant<std::monostate, bool, int, double, QString, QColor, QRect>;

/// The kind of the held alternative (nothing: invalid).
metadata_type metadata_type_of(const metadata_value& value);
/// false, 0, 0.0, "", an invalid colour, a null rectangle; nothing for invalid or unknown kinds.
metadata_value default_metadata_value(metadata_type type);
/// "invalid", "boolean", "integer", "decimal", "string", "color", "rectangle".
QString metadata_type_name(metadata_type type);
/// Translated name for users (context "metadata_spec"); "Not Set" for invalid or unknown kinds.
QString metadata_type_display_name(metadata_type type);
/// null, a bool, a number, a string, [red, green, blue, alpha] (0..1) or [left, top, right, bottom]
/// (inclusive corners).
QJsonValue metadata_value_to_json(const metadata_value& value);
/// The value of the given kind; nothing when the JSON is of another kind, a colour or rectangle
/// array is not exactly four numbers, or the kind is invalid. Numbers read as int are truncated
/// towards zero and held to the int range.
metadata_value metadata_value_from_json(const QJsonValue& json, metadata_type type);
/// "true"/"false", decimal numbers, the text, "#rrggbb", "{left,top,right,bottom}"; "" for nothing.
QString metadata_value_to_string(const metadata_value& value);
/// "{metadata_type::<name>, <text>}".
QString metadata_value_debug_string(const metadata_value& value);
/// Fixed notation with 16 digits after the point ("." whatever the locale), trailing zeros cut,
/// and the point too when nothing follows it: 1.5 "1.5", 2.0 "2", 3.14159 "3.1415899999999999".
std::string double_to_string(double value);

/// One metadata variable of the companion program.
struct metadata_spec {
    QString display_name;
    QString code;  ///< identifier; lookups in a list go by it
    bool required = false;
    bool read_only = false;
    bool auto_reset = true;  ///< a list reset returns the value to its kind's default
    metadata_type type = metadata_type::invalid;
    metadata_value value;
    bool use_predefined_values = false;
    QStringList predefined_values;

    metadata_spec() = default;
    /// A variable with the given names and kind, defaults elsewhere, no value.
    metadata_spec(const QString& display_name, const QString& code, metadata_type type);

    /// Reads the JSON object; missing keys or keys of the wrong JSON kind take the defaults.
    static metadata_spec from_json(const QJsonObject& json);
    /// All nine keys; "value" is null unless with_value (a boolean or string variable without a
    /// value then writes false or "").
    QJsonObject to_json(bool with_value) const;

    /// The variant is valid, the kind is 1..6 and Qt can convert the variant to the kind's type.
    bool can_convert(const QVariant& variant) const;
    /// Takes the variant converted to the kind's type; nothing changes for an invalid variant or kind.
    void set_from_variant(const QVariant& variant);

    /// Equal display name, code, required, read only and kind.
    bool same_definition(const metadata_spec& other) const;
    /// Same definition and equal values.
    bool operator==(const metadata_spec& other) const;
    bool operator!=(const metadata_spec& other) const { return !(*this == other); }
};

/// A lookup by a code that no variable has; what() is the code in UTF-8.
class unknown_metadata : public std::runtime_error {
public:
    explicit unknown_metadata(const QString& code);
};

/// The companion program's variables, in order. Codes are expected to be unique; lookups take
/// the first match.
class metadata_spec_list {
    Q_GADGET

public:
    std::vector<metadata_spec> specs;

    /// Brings the list in line with the array position by position: a variable whose object has
    /// no value and whose definition is unchanged keeps its current value; other positions are
    /// replaced or appended; entries that are not objects are skipped (debug message); variables
    /// past the array's objects are removed.
    void read_json(const QJsonArray& array);
    /// `read_json` of `QJsonArray::fromVariantList`.
    void read_variant_list(const QVariantList& list);
    QJsonArray to_json(bool with_values) const;

    bool contains(const QString& code) const;
    /// The first variable with the code; throws `kv::unknown_metadata` when there is none.
    const metadata_spec& at(const QString& code) const;
    metadata_spec& at(const QString& code);
    /// Replaces the first variable with the same code, or appends.
    void set(const metadata_spec& spec);
    /// `set` of the variable marked read only.
    void set_read_only(metadata_spec spec);
    /// Gives the variable with the code the value and the value's kind; appends a variable with
    /// just that code when there is none.
    void set_value(const QString& code, const metadata_value& value);
    /// `set_value`, and the variable is marked read only.
    void set_value_read_only(const QString& code, const metadata_value& value);
    /// The value at the index returns to its kind's default when auto_reset or force; an index
    /// outside the list changes nothing.
    void reset_value(int index, bool force);
    void reset_values(bool force);

    bool operator==(const metadata_spec_list& other) const { return specs == other.specs; }
};

/// The companion program's variables as stored in its settings ("Zentavo", "Quorvel"), value
/// "metadata" (JSON array text); empty when the value is missing or not an array. GUI thread.
metadata_spec_list read_companion_metadata();

}  // namespace kv

Q_DECLARE_METATYPE(kv::metadata_spec_list)
