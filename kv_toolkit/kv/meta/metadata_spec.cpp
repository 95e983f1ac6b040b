/*
 * Turns typed metadata variables into JSON, QVariant and text forms and back, and keeps them in
 * ordered lists searched by code. Reading is steered by the declared kind:
 * `read_companion_metadata` hands stored text to `read_json`, which builds each variable with
 * `from_json`, which in turn picks the value reader from the kind it has just read. Writing is
 * steered by the alternative the value really holds, so a variable with a kind but no value
 * normally writes null. List order matters as well as codes, because `read_json` matches stored
 * entries to existing ones by position.
 */
#include "kv/meta/metadata_spec.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSettings>

namespace kv {
namespace {

// Truncated towards zero and held to the int range: stored data may carry any number.
int to_int_truncated(double value) {
    // NaN fails both range comparisons below and would reach the int conversion, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    const double t = std::trunc(value);
    // The limits are compared as doubles before the conversion, since converting an out-of-range
    // double to int is undefined. So 3e9 gives 2147483647, while -2.7 is first cut to -2 and
    // passes through.
    if (t <= double(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    if (t >= double(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return int(t);
}

// Four numbers, or nothing.
bool read_four_numbers(const QJsonValue& json, double out[4]) {
    if (!json.isArray()) {
        return false;
    }
    const QJsonArray array = json.toArray();
    if (array.size() != 4) {
        return false;
    }
    // The numbers are written as they are checked, so a false result can leave out partly filled:
    // [1, 2, "x", 4] sets the first two. Callers may use out only after true.
    for (int i = 0; i < 4; ++i) {
        if (!array.at(i).isDouble()) {
            return false;
        }
        out[i] = array.at(i).toDouble();
    }
    return true;
}

}  // namespace

// The cast holds only while the variant's alternatives stand in the order of the enum's numbers.
// Those numbers are also what `to_json` stores, so a new kind belongs at the end of both.
metadata_type metadata_type_of(const metadata_value& value) { return metadata_type(int(value.index())); }

metadata_value default_metadata_value(metadata_type type) {
    switch (type) {
        case metadata_type::boolean:
            return false;
        case metadata_type::integer:
            return 0;
        case metadata_type::decimal:
            return 0.0;
        case metadata_type::string:
            return QString();
        case metadata_type::color:
            return QColor();
        case metadata_type::rectangle:
            return QRect();
        default:
            return std::monostate();
    }
}

QString metadata_type_name(metadata_type type) {
    switch (type) {
        case metadata_type::boolean:
            return QStringLiteral("boolean");
        case metadata_type::integer:
            return QStringLiteral("integer");
        case metadata_type::decimal:
            return QStringLiteral("decimal");
        case metadata_type::string:
            return QStringLiteral("string");
        case metadata_type::color:
            return QStringLiteral("color");
        case metadata_type::rectangle:
            return QStringLiteral("rectangle");
        default:
            return QStringLiteral("invalid");
    }
}

QString metadata_type_display_name(metadata_type type) {
    switch (type) {
        case metadata_type::boolean:
            return QCoreApplication::translate("metadata_spec", "Boolean");
        // Users see one name for both number kinds, so this text can't be mapped back to a kind.
        case metadata_type::integer:
        case metadata_type::decimal:
            return QCoreApplication::translate("metadata_spec", "Number");
        case metadata_type::string:
            return QCoreApplication::translate("metadata_spec", "String");
        case metadata_type::color:
            return QCoreApplication::translate("metadata_spec", "Color");
        case metadata_type::rectangle:
            return QCoreApplication::translate("metadata_spec", "Rectangle");
        default:
            return QCoreApplication::translate("metadata_spec", "Not Set");
    }
}

QJsonValue metadata_value_to_json(const metadata_value& value) {
    switch (metadata_type_of(value)) {
        case metadata_type::boolean:
            return std::get<bool>(value);
        case metadata_type::integer:
            return std::get<int>(value);
        case metadata_type::decimal:
            return std::get<double>(value);
        case metadata_type::string:
            return std::get<QString>(value);
        case metadata_type::color: {
            const QColor& c = std::get<QColor>(value);
            return QJsonArray{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
        }
        case metadata_type::rectangle: {
            const QRect& r = std::get<QRect>(value);
            // QRect's right and bottom are left + width - 1 and top + height - 1: a 30 by 40
            // rectangle at (10, 20) writes [10, 20, 39, 59]. A null rectangle writes [0, 0, -1,
            // -1] and reads back as null.
            return QJsonArray{r.left(), r.top(), r.right(), r.bottom()};
        }
        default:
            return QJsonValue();
    }
}

// Nothing is converted between kinds: the number 1 for a boolean or the text "5" for an integer
// leaves the switch through break and gives no value.
metadata_value metadata_value_from_json(const QJsonValue& json, metadata_type type) {
    double n[4];
    switch (type) {
        case metadata_type::boolean:
            if (json.isBool()) {
                return json.toBool();
            }
            break;
        case metadata_type::integer:
            if (json.isDouble()) {
                return to_int_truncated(json.toDouble());
            }
            break;
        case metadata_type::decimal:
            // JSON has a single number type, so a whole number such as 2 is accepted here and
            // becomes 2.0.
            if (json.isDouble()) {
                return json.toDouble();
            }
            break;
        case metadata_type::string:
            if (json.isString()) {
                return json.toString();
            }
            break;
        case metadata_type::color:
            if (read_four_numbers(json, n)) {
                return QColor::fromRgbF(n[0], n[1], n[2], n[3]);
            }
            break;
        case metadata_type::rectangle:
            if (read_four_numbers(json, n)) {
                // The two-point constructor takes inclusive corners and so mirrors the writer:
                // [10, 20, 39, 59] gives width 30 and height 40 again.
                return QRect(QPoint(to_int_truncated(n[0]), to_int_truncated(n[1])),
                             QPoint(to_int_truncated(n[2]), to_int_truncated(n[3])));
            }
            break;
        default:
            break;
    }
    return std::monostate();
}

QString metadata_value_to_string(const metadata_value& value) {
    switch (metadata_type_of(value)) {
        case metadata_type::boolean:
            return std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
        case metadata_type::integer:
            return QString::number(std::get<int>(value));
        case metadata_type::decimal:
            // `double_to_string` keeps up to 16 decimals, where QString::number would by default
            // round to six significant digits.
            return QString::fromStdString(double_to_string(std::get<double>(value)));
        case metadata_type::string:
            return std::get<QString>(value);
        case metadata_type::color:
            // The name leaves out alpha, so opaque and half-transparent red both give "#ff0000".
            return std::get<QColor>(value).name();
        case metadata_type::rectangle: {
            const QRect& r = std::get<QRect>(value);
            return QStringLiteral("{%1,%2,%3,%4}").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
        }
        default:
            return QString();
    }
}

QString metadata_value_debug_string(const metadata_value& value) {
    return "{metadata_type::" + metadata_type_name(metadata_type_of(value)) + ", " + metadata_value_to_string(value) +
           "}";
}

std::string double_to_string(double value) {
    std::ostringstream stream;
    // The point must be "." whatever global C++ locale someone installed.
    stream.imbue(std::locale::classic());
    // Fixed notation keeps very large and very small numbers out of exponent form. The price is
    // that a magnitude too small for 16 decimals, such as 1e-17, comes out as "0".
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(16);
    stream << value;
    std::string text = stream.str();
    // Infinity and NaN print without a point and are returned untouched. For other numbers the
    // search from the end stops at the point at the latest, so the zeros of "100" survive. With
    // "1.5000000000000000" the last nonzero character is at index 2 and the cut starts at 3; with
    // "2.0000000000000000" it is the point itself, which is cut too.
    const std::string::size_type point = text.find('.');
    if (point != std::string::npos) {
        const std::string::size_type last = text.find_last_not_of('0');
        text.erase(last == point ? point : last + 1);
    }
    return text;
}

metadata_spec::metadata_spec(const QString& display_name_, const QString& code_, metadata_type type_)
    : display_name(display_name_), code(code_), type(type_) {}

metadata_spec metadata_spec::from_json(const QJsonObject& json) {
    metadata_spec spec;
    spec.display_name = json.value("display_name").toString();
    spec.code = json.value("code").toString();
    spec.required = json.value("required").toBool(false);
    spec.read_only = json.value("read_only").toBool(false);
    spec.auto_reset = json.value("auto_reset").toBool(true);
    // The kind has to be known before the next line, which interprets the value by it. An unlisted
    // number such as 9 is kept as it is and written back by `to_json`, but its value reads as
    // nothing.
    spec.type = metadata_type(json.value("type").toInt(0));
    spec.value = metadata_value_from_json(json.value("value"), spec.type);
    spec.use_predefined_values = json.value("use_predefined_values").toBool(false);
    for (const QJsonValue& choice : json.value("predefined_values").toArray()) {
        // A choice that is not a string becomes an empty string instead of being dropped, so the
        // other choices keep their positions.
        spec.predefined_values.append(choice.toString());
    }
    return spec;
}

QJsonObject metadata_spec::to_json(bool with_value) const {
    // A default-constructed QJsonValue is null, not undefined; inserting an undefined value would
    // remove the "value" key instead of writing it.
    QJsonValue json_value;
    if (with_value) {
        // Only these two kinds get a default in place of a missing value. An integer without a
        // value still writes null, which keeps "not set" distinct from 0.
        if (std::holds_alternative<std::monostate>(value) &&
            (type == metadata_type::boolean || type == metadata_type::string)) {
            json_value = metadata_value_to_json(default_metadata_value(type));
        } else {
            json_value = metadata_value_to_json(value);
        }
    }
    QJsonObject json;
    json.insert("display_name", display_name);
    json.insert("code", code);
    json.insert("required", required);
    json.insert("read_only", read_only);
    json.insert("auto_reset", auto_reset);
    json.insert("type", int(type));
    json.insert("value", json_value);
    json.insert("use_predefined_values", use_predefined_values);
    json.insert("predefined_values", QJsonArray::fromStringList(predefined_values));
    return json;
}

namespace {

int qt_type_of(metadata_type type) {
    switch (type) {
        case metadata_type::boolean:
            return QMetaType::Bool;
        case metadata_type::integer:
            return QMetaType::Int;
        case metadata_type::decimal:
            return QMetaType::Double;
        case metadata_type::string:
            return QMetaType::QString;
        case metadata_type::color:
            return QMetaType::QColor;
        case metadata_type::rectangle:
            return QMetaType::QRect;
        default:
            return QMetaType::UnknownType;
    }
}

}  // namespace

bool metadata_spec::can_convert(const QVariant& variant) const {
    const int qt_type = qt_type_of(type);
    // The answer concerns the types, not the content: the text "abc" counts as convertible to an
    // integer, and `set_from_variant` then stores 0.
    return variant.isValid() && qt_type != QMetaType::UnknownType && variant.canConvert(qt_type);
}

// The result always has the alternative that belongs to `type`, which itself stays unchanged; a
// failed conversion stores what Qt returns for it, such as 0 or a null rectangle.
void metadata_spec::set_from_variant(const QVariant& variant) {
    if (!variant.isValid()) {
        return;
    }
    switch (type) {
        case metadata_type::boolean:
            value = variant.toBool();
            break;
        case metadata_type::integer:
            value = variant.toInt();
            break;
        case metadata_type::decimal:
            value = variant.toDouble();
            break;
        case metadata_type::string:
            value = variant.toString();
            break;
        case metadata_type::color:
            if (variant.userType() == QMetaType::QColor) {
                value = variant.value<QColor>();
            } else {
                // QVariant::convert changes the variant in place, so it works on a copy. Text that
                // names no colour ends as an invalid colour, not as the previous value.
                QVariant converted = variant;
                value = converted.convert(QMetaType::QColor) ? converted.value<QColor>() : QColor();
            }
            break;
        case metadata_type::rectangle:
            value = variant.toRect();
            break;
        default:
            break;
    }
}

// auto_reset and the predefined values take no part, so variables that differ only in those also
// compare equal with operator== and in list comparisons.
bool metadata_spec::same_definition(const metadata_spec& other) const {
    return display_name == other.display_name && code == other.code && required == other.required &&
           read_only == other.read_only && type == other.type;
}

bool metadata_spec::operator==(const metadata_spec& other) const {
    return same_definition(other) && value == other.value;
}

unknown_metadata::unknown_metadata(const QString& code) : std::runtime_error(code.toUtf8().toStdString()) {}

void metadata_spec_list::read_json(const QJsonArray& array) {
    // k walks the array while i counts the objects accepted so far. For [object, 5, object] the
    // objects go to positions 0 and 1, without a gap for the skipped number.
    std::size_t i = 0;
    for (int k = 0; k < array.size(); ++k) {
        const QJsonValue element = array.at(k);
        if (!element.isObject()) {
            qDebug("Warning metadata JSON Array entry %d isn't an object but has type id %d", k, int(element.type()));
            continue;
        }
        const metadata_spec spec = metadata_spec::from_json(element.toObject());
        if (i < specs.size()) {
            // A stored list carries definitions; the values the user set meanwhile must survive it.
            const bool keep = std::holds_alternative<std::monostate>(spec.value) && spec.same_definition(specs[i]);
            // The comparison is with the variable at the same position, not the one with the same
            // code. An entry with a null value and an equal definition leaves a user's 7 in place;
            // a changed name, or an entry that brings its own value, replaces the whole variable.
            if (!keep) {
                specs[i] = spec;
            }
        } else {
            specs.push_back(spec);
        }
        ++i;
    }
    // Here i is the number of accepted objects: with five variables and three objects the last two
    // go, and an empty array clears the list.
    specs.erase(specs.begin() + std::ptrdiff_t(std::min(i, specs.size())), specs.end());
}

void metadata_spec_list::read_variant_list(const QVariantList& list) { read_json(QJsonArray::fromVariantList(list)); }

QJsonArray metadata_spec_list::to_json(bool with_values) const {
    QJsonArray array;
    for (const metadata_spec& spec : specs) {
        array.append(spec.to_json(with_values));
    }
    return array;
}

bool metadata_spec_list::contains(const QString& code) const {
    for (const metadata_spec& spec : specs) {
        if (spec.code == code) {
            return true;
        }
    }
    return false;
}

const metadata_spec& metadata_spec_list::at(const QString& code) const {
    for (const metadata_spec& spec : specs) {
        if (spec.code == code) {
            return spec;
        }
    }
    throw unknown_metadata(code);
}

metadata_spec& metadata_spec_list::at(const QString& code) {
    // Casting const away is valid because this overload runs only on a non-const list; the search
    // and the exception stay in one place.
    return const_cast<metadata_spec&>(static_cast<const metadata_spec_list&>(*this).at(code));
}

void metadata_spec_list::set(const metadata_spec& spec) {
    for (metadata_spec& existing : specs) {
        if (existing.code == spec.code) {
            // The whole variable is overwritten, its value and flags included, but it keeps its
            // place in the list.
            existing = spec;
            return;
        }
    }
    specs.push_back(spec);
}

// The parameter is a copy, so the caller's variable does not become read only.
void metadata_spec_list::set_read_only(metadata_spec spec) {
    spec.read_only = true;
    set(spec);
}

void metadata_spec_list::set_value(const QString& code, const metadata_value& value) {
    for (metadata_spec& spec : specs) {
        if (spec.code == code) {
            spec.value = value;
            // The kind follows the value so that the two stay in step: giving an integer variable
            // 1.5 makes it decimal. Passing an empty value makes the kind invalid, and a later
            // reset then has no default to return to. The read_only flag is not consulted.
            spec.type = metadata_type_of(value);
            return;
        }
    }
    metadata_spec spec(QString(), code, metadata_type_of(value));
    spec.value = value;
    specs.push_back(spec);
}

void metadata_spec_list::set_value_read_only(const QString& code, const metadata_value& value) {
    set_value(code, value);
    // The lookup can't throw, since `set_value` has just found or appended this code.
    at(code).read_only = true;
}

void metadata_spec_list::reset_value(int index, bool force) {
    if (index < 0 || std::size_t(index) >= specs.size()) {
        return;
    }
    metadata_spec& spec = specs[std::size_t(index)];
    if (spec.auto_reset || force) {
        // The reset value is the default of the current kind, so an unset integer becomes 0 rather
        // than staying unset.
        spec.value = default_metadata_value(spec.type);
    }
}

void metadata_spec_list::reset_values(bool force) {
    for (std::size_t i = 0; i < specs.size(); ++i) {
        reset_value(int(i), force);
    }
}

metadata_spec_list read_companion_metadata() {
    QSettings settings(QStringLiteral("Zentavo"), QStringLiteral("Quorvel"));
    const QString text = settings.value(QStringLiteral("metadata")).toString();
    metadata_spec_list list;
    // Text that does not parse gives a null document, and array() of a document that holds no
    // array is empty, so bad settings end as an empty list without an error.
    list.read_json(QJsonDocument::fromJson(text.toUtf8()).array());
    return list;
}

}  // namespace kv
