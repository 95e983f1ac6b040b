/*
 * Checks the typed metadata values, the specs that describe them and the list that holds the
 * specs. A value is a variant whose alternative corresponds to a type number, and the tests follow
 * it to JSON, to text and back. The list tests build on this: they merge stored JSON into specs
 * already present, look them up by code and reset them. The last test reads such a list from the
 * settings of another application, redirected to a temporary folder.
 */
#include <clocale>
#include <locale>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <kv/meta/metadata_spec.h>

#include "exif_test_support.h"

namespace {

using kv::metadata_spec;
using kv::metadata_spec_list;
using kv::metadata_type;
using kv::metadata_value;

// Text that is not valid JSON gives an empty array instead of an error, so a typing mistake in a
// row shows up as a missing element.
QJsonArray parse_array(const char* json) { return QJsonDocument::fromJson(json).array(); }

TEST(metadata_type, names_and_defaults) {
    struct row {
        int type;
        const char* name;
        const char* display;
        metadata_value default_value;
    };
    // The numbers are the ones stored under "type" in JSON. Numbers outside the known range, such
    // as 9 and -1, must behave like invalid.
    const row rows[] = {
        {0, "invalid", "Not Set", std::monostate()},
        {1, "boolean", "Boolean", false},
        {2, "integer", "Number", 0},
        {3, "decimal", "Number", 0.0},
        {4, "string", "String", QString()},
        {5, "color", "Color", QColor()},
        {6, "rectangle", "Rectangle", QRect(0, 0, 0, 0)},
        {9, "invalid", "Not Set", std::monostate()},
        {-1, "invalid", "Not Set", std::monostate()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        const auto type = metadata_type(r.type);
        EXPECT_EQ(kv::metadata_type_name(type), r.name);
        EXPECT_EQ(kv::metadata_type_display_name(type), r.display);
        // Comparing variants takes in the alternative as well as the value, so the integer 0 and
        // the decimal 0.0 are told apart.
        EXPECT_EQ(kv::default_metadata_value(type), r.default_value);
        // The way back from value to type is unique for 0 to 6. The rows 9 and -1 share the empty
        // value with type 0 and would come back as 0.
        if (r.type >= 0 && r.type <= 6) {
            EXPECT_EQ(int(kv::metadata_type_of(r.default_value)), r.type);
        }
    }
    // QRect computes its right edge as left + width - 1, so a rectangle of width 0 at 0 ends at
    // -1, and likewise at the bottom.
    const QRect null_rect = std::get<QRect>(kv::default_metadata_value(metadata_type::rectangle));
    EXPECT_EQ(null_rect.right(), -1);
    EXPECT_EQ(null_rect.bottom(), -1);
}

TEST(metadata_value, json_forms) {
    struct row {
        const char* name;
        metadata_value value;
        const char* json;
    };
    // A rectangle is written as its two corners, not as a size: QRect(10, 20, 30, 40) ends at 10 +
    // 30 - 1 = 39 and 20 + 40 - 1 = 59.
    const row rows[] = {
        {"nothing", std::monostate(), "[null]"},
        {"bool", true, "[true]"},
        {"int", -42, "[-42]"},
        {"double", 2.5, "[2.5]"},
        {"string", QString("a \"b\""), "[\"a \\\"b\\\"\"]"},
        {"rect", QRect(10, 20, 30, 40), "[[10,20,39,59]]"},
        {"colour", QColor::fromRgbF(1.0, 0.0, 1.0, 1.0), "[[1,0,1,1]]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const QJsonValue json = kv::metadata_value_to_json(r.value);
        EXPECT_EQ(QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact), QByteArray(r.json));
        // Reading needs the type beside the JSON, because a number could be an integer or a
        // decimal and four numbers a rectangle or a colour.
        EXPECT_EQ(kv::metadata_value_from_json(json, kv::metadata_type_of(r.value)), r.value);
    }
}

TEST(metadata_value, colour_comes_back_as_four_fractions) {
    // The components go out as fractions of 1, for example 200 as about 0.784, and must come back
    // as exactly the same colour, alpha included.
    const QColor colour(200, 100, 50, 128);
    const QJsonArray array = kv::metadata_value_to_json(colour).toArray();
    ASSERT_EQ(array.size(), 4);
    for (const QJsonValue& v : array) {
        EXPECT_TRUE(v.isDouble());
        EXPECT_GE(v.toDouble(), 0.0);
        EXPECT_LE(v.toDouble(), 1.0);
    }
    EXPECT_EQ(std::get<QColor>(kv::metadata_value_from_json(array, metadata_type::color)), colour);
}

TEST(metadata_value, reading_a_kind_that_does_not_fit_gives_nothing) {
    struct row {
        const char* json;
        metadata_type type;
        metadata_value expected;
    };
    // Numbers are cut towards zero, so 2.9 gives 2 and -2.9 gives -2, and values beyond the range
    // of int stop at its limits. Kinds are not converted into each other: the text "2" is no
    // integer and 1 is no boolean. Rectangles and colours need exactly four elements, and a colour
    // rejects one that is not a number.
    const row rows[] = {
        {"[2.9]", metadata_type::integer, 2},
        {"[-2.9]", metadata_type::integer, -2},
        {"[1e300]", metadata_type::integer, std::numeric_limits<int>::max()},
        {"[-1e300]", metadata_type::integer, std::numeric_limits<int>::min()},
        {"[\"2\"]", metadata_type::integer, std::monostate()},
        {"[2]", metadata_type::decimal, 2.0},
        {"[1]", metadata_type::boolean, std::monostate()},
        {"[false]", metadata_type::boolean, false},
        {"[5]", metadata_type::string, std::monostate()},
        {"[[1.7,2.2,30.9,-4.5]]", metadata_type::rectangle, QRect(QPoint(1, 2), QPoint(30, -4))},
        {"[[1,2,3]]", metadata_type::rectangle, std::monostate()},
        {"[[1,2,3,4,5]]", metadata_type::color, std::monostate()},
        {"[[1,0,0,\"1\"]]", metadata_type::color, std::monostate()},
        {"[\"#ff0000\"]", metadata_type::color, std::monostate()},
        {"[true]", metadata_type::invalid, std::monostate()},
        {"[true]", metadata_type(8), std::monostate()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        EXPECT_EQ(kv::metadata_value_from_json(parse_array(r.json).at(0), r.type), r.expected);
    }
}

TEST(metadata_value, texts) {
    struct row {
        metadata_value value;
        const char* text;
        const char* debug;
    };
    // The text of a colour leaves out its alpha, so 10 does not appear in "#ff0080". A rectangle
    // shows its corners, as in JSON.
    const row rows[] = {
        {std::monostate(), "", "{metadata_type::invalid, }"},
        {true, "true", "{metadata_type::boolean, true}"},
        {false, "false", "{metadata_type::boolean, false}"},
        {-7, "-7", "{metadata_type::integer, -7}"},
        {0.1, "0.1", "{metadata_type::decimal, 0.1}"},
        {QString("x y"), "x y", "{metadata_type::string, x y}"},
        {QColor(255, 0, 128, 10), "#ff0080", "{metadata_type::color, #ff0080}"},
        {QRect(10, 20, 30, 40), "{10,20,39,59}", "{metadata_type::rectangle, {10,20,39,59}}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(kv::metadata_value_to_string(r.value), r.text);
        EXPECT_EQ(kv::metadata_value_debug_string(r.value), r.debug);
    }
}

TEST(double_to_string, sixteen_digits_then_trailing_zeros_cut) {
    struct row {
        double value;
        const char* text;
    };
    // The number is written with 16 digits after the point before the zeros are cut, which is why
    // 3.14159 shows its binary rounding. 1e-17 is too small for 16 digits and becomes "0", while
    // -1e-17 keeps its sign. Zeros before the point stay, so 100.0 gives "100".
    const row rows[] = {
        {1.5, "1.5"},   {2.0, "2"},   {0.1, "0.1"},   {3.14159, "3.1415899999999999"}, {-0.25, "-0.25"}, {0.0, "0"},
        {100.0, "100"}, {1e-17, "0"}, {-1e-17, "-0"}, {1234567.125, "1234567.125"}};
    for (const row& r : rows) {
        EXPECT_EQ(kv::double_to_string(r.value), r.text) << r.value;
    }
}

TEST(double_to_string, point_whatever_the_locale) {
    // A default std::locale is a copy of the current global one, kept so that it can be restored.
    const std::locale before;
    try {
        // The constructor throws when the system does not know the name. Setting a named locale as
        // global also sets the C locale, so functions of the printf family would use the decimal
        // comma too.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    }
    // EXPECT and not ASSERT, since leaving the test early would skip the restoring of the locale.
    EXPECT_EQ(kv::double_to_string(1.5), "1.5");
    EXPECT_EQ(kv::metadata_value_to_string(2.25), "2.25");
    std::locale::global(before);
}

TEST(metadata_spec, reading_defaults_and_wrong_kinds) {
    // Missing keys leave the defaults in place. Of the flags, auto_reset is the one that starts as
    // true.
    const metadata_spec plain = metadata_spec::from_json(QJsonObject{{"display_name", "Shot"}, {"code", "shot"}});
    EXPECT_EQ(plain.display_name, "Shot");
    EXPECT_EQ(plain.code, "shot");
    EXPECT_FALSE(plain.required);
    EXPECT_FALSE(plain.read_only);
    EXPECT_TRUE(plain.auto_reset);
    EXPECT_EQ(plain.type, metadata_type::invalid);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(plain.value));
    EXPECT_FALSE(plain.use_predefined_values);
    EXPECT_TRUE(plain.predefined_values.isEmpty());

    const metadata_spec named_type = metadata_spec::from_json(
        parse_array(R"([{"code":"c","type":"color","value":[1,0,0,1],"required":"yes","auto_reset":false,
                         "predefined_values":["a",3,"b"]}])")
            .at(0)
            .toObject());
    // The type must be a number, so "color" gives invalid, and a value read with the invalid type
    // is nothing even though the four numbers would make a colour.
    EXPECT_EQ(named_type.type, metadata_type::invalid);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(named_type.value));
    // "yes" is not a JSON boolean, so the default false remains.
    EXPECT_FALSE(named_type.required);
    EXPECT_FALSE(named_type.auto_reset);
    // An entry that is not text becomes an empty string instead of being dropped, so the others
    // keep their positions.
    EXPECT_EQ(named_type.predefined_values, (QStringList{"a", "", "b"}));
}

TEST(metadata_spec, writing_all_nine_keys) {
    metadata_spec text("Note", "note", metadata_type::string);
    text.predefined_values = QStringList{"x", "y"};
    text.use_predefined_values = true;
    const QJsonObject with = text.to_json(true);
    EXPECT_EQ(with.keys().size(), 9);
    EXPECT_EQ(with.value("value"), QJsonValue(""));
    EXPECT_EQ(with.value("type"), QJsonValue(4));
    EXPECT_EQ(with.value("predefined_values"), QJsonValue(QJsonArray{"x", "y"}));
    // isNull() is false for a missing key, so this shows that the key is still written, with null
    // as its value.
    EXPECT_TRUE(text.to_json(false).value("value").isNull());

    EXPECT_EQ(metadata_spec("B", "b", metadata_type::boolean).to_json(true).value("value"), QJsonValue(false));
    // A fresh integer spec writes null, whereas the fresh string and boolean specs above write an
    // empty text and false.
    EXPECT_TRUE(metadata_spec("N", "n", metadata_type::integer).to_json(true).value("value").isNull());

    metadata_spec area("Area", "area", metadata_type::rectangle);
    area.value = QRect(10, 20, 30, 40);
    const metadata_spec back = metadata_spec::from_json(area.to_json(true));
    EXPECT_EQ(back, area);
    EXPECT_EQ(area.to_json(true).value("value"), QJsonValue(QJsonArray{10, 20, 39, 59}));
}

TEST(metadata_spec, variants_and_comparison) {
    metadata_spec colour("Key", "key", metadata_type::color);
    EXPECT_TRUE(colour.can_convert(QVariant(QColor(Qt::red))));
    EXPECT_TRUE(colour.can_convert(QVariant(QString("#00ff00"))));
    EXPECT_FALSE(colour.can_convert(QVariant()));
    colour.set_from_variant(QVariant(QString("#00ff00")));
    EXPECT_EQ(std::get<QColor>(colour.value), QColor(0, 255, 0));
    colour.set_from_variant(QVariant(QString("not a colour")));
    // Text that names no colour replaces the green set before with an invalid QColor. std::get
    // would throw if the value held another alternative, so the spec still carries a colour.
    EXPECT_FALSE(std::get<QColor>(colour.value).isValid());
    colour.set_from_variant(QVariant());
    EXPECT_FALSE(std::get<QColor>(colour.value).isValid());

    metadata_spec count("Count", "count", metadata_type::integer);
    count.set_from_variant(QVariant(QString("12")));
    EXPECT_EQ(count.value, metadata_value(12));
    metadata_spec unset("X", "x", metadata_type::invalid);
    EXPECT_FALSE(unset.can_convert(QVariant(1)));
    // With the invalid type nothing can be converted, and setting leaves the value empty.
    unset.set_from_variant(QVariant(1));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(unset.value));

    metadata_spec a("A", "a", metadata_type::integer);
    metadata_spec b = a;
    b.auto_reset = false;
    b.predefined_values = QStringList{"1"};
    // auto_reset and predefined_values are not part of the definition, and operator== ignores them
    // as well. What operator== adds to same_definition is the value.
    EXPECT_TRUE(a.same_definition(b));
    EXPECT_EQ(a, b);
    b.value = 3;
    EXPECT_TRUE(a.same_definition(b));
    EXPECT_NE(a, b);
    b = a;
    b.value = 3.0;  // other alternative, same number
    a.value = 3;
    EXPECT_NE(a, b);
    b = a;
    // read_only does belong to the definition, so changing it alone makes the two differ.
    b.read_only = true;
    EXPECT_FALSE(a.same_definition(b));
}

TEST(metadata_spec_list, skips_entries_that_are_not_objects) {
    kv_test::log_capture log;
    metadata_spec_list list;
    list.read_json(parse_array(R"([{"code":"a","type":1}, 5, {"code":"b","type":4,"value":"t"}])"));
    ASSERT_EQ(list.specs.size(), 2u);
    EXPECT_EQ(list.specs[0].code, "a");
    EXPECT_EQ(list.specs[1].value, metadata_value(QString("t")));
    // The number in the message is the position in the array, counted from 0, and type id 2 is how
    // QJsonValue numbers a double.
    EXPECT_EQ(log.count("Debug: Warning metadata JSON Array entry 1 isn't an object but has type id 2"), 1)
        << log.dump().toStdString();
}

TEST(metadata_spec_list, reading_again_keeps_values_set_meanwhile) {
    // Each entry stands for one case of the second reading: no stored value, a stored value, a
    // changed definition, and a code that is no longer there.
    const QJsonArray stored = parse_array(R"([
        {"display_name":"Colour","code":"col","type":5},
        {"display_name":"Count","code":"n","type":2,"value":4},
        {"display_name":"Note","code":"note","type":4},
        {"display_name":"Gone","code":"gone","type":1}])");
    metadata_spec_list list;
    list.read_json(stored);
    ASSERT_EQ(list.specs.size(), 4u);
    list.set_value("col", QColor(Qt::blue));
    list.set_value("n", 9);
    // at() returns a reference into the list, so these changes reach the stored spec itself.
    list.at("note").predefined_values = QStringList{"kept"};
    list.at("note").value = QString("typed");

    QJsonArray again = stored;
    again.removeLast();
    // toObject() returns a copy, so the changed object has to be put back into the array below.
    QJsonObject renamed = again.at(2).toObject();
    renamed["display_name"] = "Remark";
    again[2] = renamed;
    list.read_json(again);

    ASSERT_EQ(list.specs.size(), 3u);
    EXPECT_EQ(list.at("col").value, metadata_value(QColor(Qt::blue)));  // no value in the array, same definition
    EXPECT_EQ(list.at("n").value, metadata_value(4));                   // the array carries a value
    EXPECT_EQ(list.at("note").display_name, "Remark");                  // definition changed: replaced
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list.at("note").value));
    EXPECT_TRUE(list.at("note").predefined_values.isEmpty());
    EXPECT_FALSE(list.contains("gone"));

    // An empty array empties the list; specs whose codes are missing from the new array are not
    // kept.
    list.read_json(QJsonArray{});
    EXPECT_TRUE(list.specs.empty());
}

TEST(metadata_spec_list, lookups_settings_and_resets) {
    metadata_spec_list list;
    EXPECT_THROW(list.at("missing"), kv::unknown_metadata);
    try {
        // The code is handed back as UTF-8 by what(), also when it holds letters outside ASCII.
        list.at("fehlt\xc3\xa4");
    } catch (const kv::unknown_metadata& e) {
        EXPECT_STREQ(e.what(), "fehlt\xc3\xa4");
    }

    list.set(metadata_spec("First", "dup", metadata_type::integer));
    // Added past set(), which would have replaced the first entry, in order to get two specs with
    // the same code.
    list.specs.push_back(metadata_spec("Second", "dup", metadata_type::string));
    EXPECT_EQ(list.at("dup").display_name, "First");
    metadata_spec replacement("Replaced", "dup", metadata_type::boolean);
    // With a code that occurs twice, at() finds the first entry and set() replaces the first,
    // leaving the second as it was.
    list.set(replacement);
    EXPECT_EQ(list.specs[0].display_name, "Replaced");
    EXPECT_EQ(list.specs[1].display_name, "Second");

    list.set_read_only(metadata_spec("Locked", "locked", metadata_type::string));
    EXPECT_TRUE(list.at("locked").read_only);

    // Setting a value of another kind changes the type along with it: the boolean spec becomes
    // decimal.
    list.set_value("dup", 2.5);
    EXPECT_EQ(list.specs[0].type, metadata_type::decimal);
    // An unknown code is added as a new spec whose type comes from the value.
    list.set_value("new", QRect(1, 2, 3, 4));
    const metadata_spec& added = list.at("new");
    EXPECT_TRUE(added.display_name.isEmpty());
    EXPECT_EQ(added.type, metadata_type::rectangle);
    EXPECT_TRUE(added.auto_reset);
    EXPECT_FALSE(added.read_only);
    list.set_value_read_only("ro", true);
    EXPECT_TRUE(list.at("ro").read_only);
    EXPECT_EQ(list.at("ro").value, metadata_value(true));

    list.at("new").auto_reset = false;
    // With false, specs whose auto_reset is off keep their value: "dup" falls from 2.5 to 0.0
    // while "new" keeps its rectangle. With true, below, "new" is reset as well.
    list.reset_values(false);
    EXPECT_EQ(list.specs[0].value, metadata_value(0.0));
    EXPECT_EQ(list.at("new").value, metadata_value(QRect(1, 2, 3, 4)));
    list.reset_value(int(list.specs.size()), true);  // outside the list: nothing
    list.reset_value(-1, true);
    list.reset_values(true);
    EXPECT_EQ(list.at("new").value, metadata_value(QRect()));

    const QJsonArray json = list.to_json(true);
    ASSERT_EQ(json.size(), int(list.specs.size()));
    metadata_spec_list copy;
    copy.read_variant_list(json.toVariantList());
    // The comparison covers the order and both entries named "dup", so a first reading into an
    // empty list must not merge equal codes.
    EXPECT_EQ(copy, list);
}

TEST(metadata_spec_list, companion_settings_store) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Applies to QSettings objects created afterwards, so it has to stand before the first read.
    // Without the redirection the test would read and change the settings of the user running it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());

    EXPECT_TRUE(kv::read_companion_metadata().specs.empty());
    {
        // The object writes its file when it is destroyed at the end of this block, which is why
        // the file is looked for afterwards.
        QSettings quorvel("Zentavo", "Quorvel");
        // The list is stored as JSON text in a single string setting. The entry "junk" is not an
        // object and is skipped, so three of the four entries arrive.
        quorvel.setValue("metadata", QString::fromUtf8(R"([
            {"display_name":"Hintergrund","code":"bg","type":5,"value":[0,1,0,1]},
            {"display_name":"Count","code":"n","type":2},
            "junk",
            {"display_name":"Crop","code":"crop","type":6,"value":[0,0,99,49]}])"));
    }
    ASSERT_TRUE(QFile::exists(config.path() + "/Zentavo/Quorvel.conf"));
    const metadata_spec_list list = kv::read_companion_metadata();
    ASSERT_EQ(list.specs.size(), 3u);
    EXPECT_EQ(list.at("bg").value, metadata_value(QColor(0, 255, 0)));
    // The corners 0 and 99 give a width of 99 - 0 + 1 = 100, and 0 and 49 a height of 50.
    EXPECT_EQ(list.at("crop").value, metadata_value(QRect(0, 0, 100, 50)));

    // The unnamed object is destroyed at the end of the statement, so the new text is stored
    // before the next read. Valid JSON that is not an array counts as an empty list.
    QSettings("Zentavo", "Quorvel").setValue("metadata", "{\"not\": \"an array\"}");
    EXPECT_TRUE(kv::read_companion_metadata().specs.empty());
}

}  // namespace
