/*
 * Checks a JSON value tree, its writer and its lenient parser with googletest. Trees are built by
 * hand or read from text, then compared with the structural helper or with exact output strings,
 * and the round-trip tests send a tree through the writer and back through the parser. Parsing
 * edits the string it is given, so tests pass a private copy or a variable they can spare. The
 * locale tests switch the whole process to a comma locale for their duration and are skipped where
 * none is installed. Some tests on malformed text assert no result, because returning at all is
 * what they check.
 */
#include <atomic>
#include <clocale>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kv/core/json.h>

namespace {

using kv::json::value;
using kv::json::value_kind;

// Structural equality; reals compare exactly, which the tests choose values for.
bool same(const value& a, const value& b) {
    // The kind is compared before the payload, so integer 7 and real 7.0 are different here. The
    // round-trip tests rely on this to notice a number that changes kind.
    if (a.kind != b.kind) {
        return false;
    }
    switch (a.kind) {
        case value_kind::null:
            return true;
        case value_kind::integer:
            return a.int_value == b.int_value;
        case value_kind::real:
            return a.real_value == b.real_value;
        case value_kind::boolean:
            return a.bool_value == b.bool_value;
        case value_kind::string:
            return a.string_value == b.string_value;
        case value_kind::array:
            if (a.elements.size() != b.elements.size()) {
                return false;
            }
            for (std::size_t i = 0; i < a.elements.size(); ++i) {
                if (!same(a.elements[i], b.elements[i])) {
                    return false;
                }
            }
            return true;
        case value_kind::object:
            if (a.members.size() != b.members.size()) {
                return false;
            }
            // Members are compared by position, key and value together. Order and duplicates
            // therefore count: a:1, a:2 does not equal a:2, a:1.
            for (std::size_t i = 0; i < a.members.size(); ++i) {
                if (a.members[i].first != b.members[i].first || !same(a.members[i].second, b.members[i].second)) {
                    return false;
                }
            }
            return true;
    }
    // Reached only if the kind holds none of the enumerators handled above; such values count as
    // unequal.
    return false;
}

value array_of(std::vector<value> elements) {
    value v(value_kind::array);
    v.elements = std::move(elements);
    return v;
}

// Takes the text by value because from_json removes whitespace in the string it is given. Callers
// can pass literals or constants, and their own string stays as it was.
value read(std::string text) { return value::from_json(text); }

// The numeric locale that formats numbers with a comma, or null when this machine has none.
const char* german_locale() {
    // Each spelling is tried in turn, since systems name the same locale differently. newlocale
    // tests for it without touching the locale in force, and the probe is freed at once. The
    // returned pointer refers to a string literal, so it stays valid.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        locale_t probe = newlocale(LC_ALL_MASK, name, locale_t(0));
        if (probe) {
            freelocale(probe);
            return name;
        }
    }
    return nullptr;
}

// Runs the test body under a process-wide German locale, restoring the previous one.
class german_locale_scope {
public:
    // With a null name setlocale only reports the current locale. Its result may be overwritten by
    // the next setlocale call, so it is copied into the string member before the constructor body
    // switches locale.
    explicit german_locale_scope(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        std::setlocale(LC_ALL, name);
    }
    // Also runs when a failed ASSERT returns early from a test, so the tests that follow do not
    // inherit the comma locale.
    ~german_locale_scope() { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

// Shows which decimal separator the calling thread gets at this moment: "0.5" under a point
// locale, "0,5" under the German one.
std::string printf_half() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    return buffer;
}

TEST(json_value, construction_copy_and_move) {
    EXPECT_EQ(value().kind, value_kind::null);
    EXPECT_EQ(value(7).int_value, 7);
    EXPECT_EQ(value(1.25).real_value, 1.25);
    EXPECT_TRUE(value(true).bool_value);
    // A string literal converts to bool more readily than to std::string, so this checks that a
    // literal really ends up as a string value.
    EXPECT_EQ(value("text").kind, value_kind::string);
    EXPECT_EQ(value(std::string("s")).string_value, "s");
    EXPECT_TRUE(value(value_kind::object).members.empty());
    EXPECT_TRUE(value(value_kind::array).elements.empty());

    value tree = kv::json::make_object("a", 1, "b", array_of({value("x"), value(2.5)}));
    value copy(tree);
    // Changing a leaf two levels down in the original must not show in the copy, which proves that
    // the copy shares no nodes with it.
    tree.members[1].second.elements[0].string_value = "changed";
    EXPECT_EQ(copy.members[1].second.elements[0].string_value, "x");

    // A move takes the list and leaves the source with its tag and an empty list.
    value moved(std::move(copy));
    EXPECT_EQ(moved.members.size(), 2u);
    EXPECT_EQ(copy.kind, value_kind::object);
    EXPECT_TRUE(copy.members.empty());
    value s("abc");
    value t(std::move(s));
    // The standard leaves a moved-from std::string in an unspecified state. These two lines demand
    // more of value: the kind stays string and the text is empty.
    EXPECT_EQ(s.kind, value_kind::string);
    EXPECT_TRUE(s.string_value.empty());
    value n(5);
    value m(std::move(n));
    // A number has nothing to hand over, so the source keeps its 5 after the move.
    EXPECT_EQ(n.int_value, 5);

    // Assigning a part of a tree to the tree itself keeps the part alive.
    value nested = array_of({array_of({value(1), value(2)})});
    // The right side lives inside the left side's own element list. An assignment that emptied the
    // list before taking the new content would read a destroyed value; here the inner [1, 2] must
    // arrive whole.
    nested = nested.elements[0];
    ASSERT_EQ(nested.elements.size(), 2u);
    EXPECT_EQ(nested.elements[1].int_value, 2);
    value nested2 = array_of({value("only")});
    // The same overlap with a move, which also has to change the kind from array to string.
    nested2 = std::move(nested2.elements[0]);
    EXPECT_EQ(nested2.string_value, "only");
}

TEST(json_value, make_object_keeps_argument_order) {
    // Arguments alternate between key and value, and a key may be a literal or a std::string.
    const value o = kv::json::make_object("title", std::string("t"), std::string("format"), "kvlut", "size", 17);
    ASSERT_EQ(o.kind, value_kind::object);
    ASSERT_EQ(o.members.size(), 3u);
    EXPECT_EQ(o.members[0].first, "title");
    EXPECT_EQ(o.members[1].second.string_value, "kvlut");
    EXPECT_EQ(o.members[2].second.kind, value_kind::integer);
    EXPECT_EQ(o.members[2].second.int_value, 17);
}

TEST(json_writer, worked_example_pretty) {
    value o = kv::json::make_object("a", 1);
    o.members.emplace_back("b", kv::json::make_object("c", "x"));
    o.members.emplace_back("d", array_of({value(1.5), value(true)}));
    // Pretty output indents by four spaces per level. A nested object starts on a line of its own,
    // which leaves a space after the colon of "b", while an array of plain values stays on one
    // line.
    EXPECT_EQ(o.to_json(true, 0, "%f"),
              "{\n"
              "    \"a\": 1,\n"
              "    \"b\": \n"
              "    {\n"
              "        \"c\": \"x\"\n"
              "    },\n"
              "    \"d\": [1.500000, true]\n"
              "}");
    EXPECT_EQ(o.to_json(false, 0, "%f"), "{\"a\":1,\"b\":{\"c\":\"x\"},\"d\":[1.500000,true]}");
}

TEST(json_writer, layout_table) {
    // The level passed to the writer sets the starting indent. At level 2 the empty object begins
    // with a line feed and both braces stand after eight spaces; at level 0 there is no leading
    // line feed.
    const value empty_object(value_kind::object);
    const value two_objects = array_of({kv::json::make_object("a", 1), kv::json::make_object("b", 2)});
    value duplicate = kv::json::make_object("a", 1, "a", 2);
    // The text is produced while the table is built, so the loop below only compares. The format
    // argument applies to a real written at the top: 0.25 with "%.2f" gives 0.25, but inside an
    // array it gives 0.250000. The smallest int is spelled -2147483647 - 1 because 2147483648 does
    // not fit an int.
    struct row {
        const char* what;
        std::string written;
        std::string expected;
    } rows[] = {
        {"empty object pretty", empty_object.to_json(true, 0, "%f"), "{\n}"},
        {"empty object level 2", empty_object.to_json(true, 2, "%f"), "\n        {\n        }"},
        {"empty object compact", empty_object.to_json(false, 0, "%f"), "{}"},
        {"empty array", value(value_kind::array).to_json(true, 0, "%f"), "[]"},
        {"array of objects", two_objects.to_json(true, 0, "%f"), "[{\n    \"a\": 1\n}, {\n    \"b\": 2\n}]"},
        {"array of objects level 1", two_objects.to_json(true, 1, "%f"),
         "[\n    {\n        \"a\": 1\n    }, \n    {\n        \"b\": 2\n    }]"},
        {"duplicate keys", duplicate.to_json(false, 0, "%f"), "{\"a\":1,\"a\":2}"},
        {"null", value().to_json(true, 0, "%f"), "null"},
        {"false", value(false).to_json(true, 0, "%f"), "false"},
        {"int min", value(-2147483647 - 1).to_json(true, 0, "%f"), "-2147483648"},
        {"zero", value(0).to_json(true, 0, "%f"), "0"},
        {"1.5", value(1.5).to_json(true, 0, "%f"), "1.500000"},
        {"-0.0", value(-0.0).to_json(true, 0, "%f"), "-0.000000"},
        {"1e-7", value(0.0000001).to_json(true, 0, "%f"), "0.000000"},
        {"own format at the top", value(0.25).to_json(true, 0, "%.2f"), "0.25"},
        {"%f inside", array_of({value(0.25)}).to_json(true, 0, "%.2f"), "[0.250000]"},
        {"long array stays on one line", array_of({value(1), value(2), value(3)}).to_json(true, 0, "%f"), "[1, 2, 3]"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.written, r.expected) << r.what;
    }
}

TEST(json_writer, escapes_exactly_the_eight_characters) {
    // Backslash, both quotes, line feed, carriage return, vertical tab, backspace and form feed
    // gain a backslash. The tab, the slash and the byte 1 pass through unchanged.
    const value s(std::string("\\'\"\n\r\v\b\f\t/\x01"));
    EXPECT_EQ(s.to_json(true, 0, "%f"), "\"\\\\\\'\\\"\\n\\r\\v\\b\\f\t/\x01\"");
    // A backslash and n is two characters, not a line feed.
    EXPECT_EQ(value("\\n").to_json(true, 0, "%f"), "\"\\\\n\"");
    // Keys are written as stored.
    EXPECT_EQ(kv::json::make_object("k\"", 1).to_json(false, 0, "%f"), "{\"k\"\":1}");
}

TEST(json_writer, huge_reals_are_written_in_full) {
    const std::string text = value(-1e300).to_json(true, 0, "%f");
    // 1e300 has 301 digits before the point. The minus sign and first digit make 2, then come 300
    // more digits and 7 characters for ".000000", 309 in all, so a small fixed buffer would cut
    // the number short.
    EXPECT_EQ(text.size(), std::string("-1").size() + 300 + 7);
    EXPECT_EQ(text.compare(text.size() - 7, 7, ".000000"), 0);
    EXPECT_EQ(read(text).real_value, -1e300);
}

TEST(json_locale, point_under_a_comma_locale_and_user_locale_afterwards) {
    const char* name = german_locale();
    if (!name) {
        GTEST_SKIP() << "no de_DE locale on this machine (tools/deps.sh generates it)";
    }
    german_locale_scope german(name);
    // Proves that the comma locale is really in force. Without this the checks below could pass
    // under a point locale and show nothing.
    ASSERT_EQ(printf_half(), "0,5");

    const value v = array_of({value(1.5), value(-0.25)});
    EXPECT_EQ(v.to_json(true, 0, "%f"), "[1.500000, -0.250000]");
    EXPECT_EQ(printf_half(), "0,5") << "the user's locale must be in force after writing";

    // Here the comma separates elements and the point belongs to the number. A reader that
    // followed the user's locale would stop after the 0 of 0.5.
    const value r = read("[0.5, 1.25]");
    ASSERT_EQ(r.elements.size(), 2u);
    EXPECT_EQ(r.elements[0].real_value, 0.5);
    EXPECT_EQ(r.elements[1].real_value, 1.25);
    EXPECT_EQ(printf_half(), "0,5") << "the user's locale must be in force after reading";
}

TEST(json_locale, another_thread_keeps_its_comma_while_json_works) {
    const char* name = german_locale();
    if (!name) {
        GTEST_SKIP() << "no de_DE locale on this machine (tools/deps.sh generates it)";
    }
    // The locale is set before the second thread starts and restored after it has been joined, so
    // the thread never runs while this test changes the process locale.
    german_locale_scope german(name);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // Formats numbers without pause while the main thread writes and reads JSON. If that work
    // changed the locale of the whole process, even briefly, this thread could see "0.5" and count
    // it.
    std::thread other([&] {
        while (!stop.load()) {
            if (printf_half() != "0,5") {
                ++wrong;
            }
        }
    });
    const value v = array_of({value(0.5), value(2.5)});
    for (int i = 0; i < 2000; ++i) {
        std::string text = v.to_json(false, 0, "%f");
        // Checks inside this loop must stay EXPECT. An ASSERT would return with the thread still
        // joinable, and destroying it then ends the whole program.
        EXPECT_EQ(text, "[0.500000,2.500000]");
        EXPECT_EQ(value::from_json(text).elements[1].real_value, 2.5);
    }
    // The order matters: the flag lets the loop finish, the join waits for it, and only then is
    // the count final.
    stop = true;
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(json_parser, reads_what_the_writer_writes) {
    value o = kv::json::make_object("title", "a \"quoted\" title\twith tab", "size", 33);
    // The reals are exact in binary and need at most six decimals, so "%f" loses nothing. The last
    // element is an integer among reals: it is written as 0, not 0.000000, and must come back as
    // an integer.
    o.members.emplace_back("nodes", array_of({value(0.5), value(-1.0), value(0.125), value(0)}));
    value polygon = kv::json::make_object("white", true);
    polygon.members.emplace_back("points",
                                 array_of({array_of({value(1.5), value(2.0)}), array_of({value(3.0), value(4.5)})}));
    o.members.emplace_back("polygons", array_of({polygon, polygon}));
    o.members.emplace_back("empty", value(value_kind::object));
    o.members.emplace_back("nothing", value());
    // Holds both a backslash followed by n and a real line feed, which must not be confused on the
    // way out or back.
    o.members.emplace_back("escapes", value("\\n \\ ' \" \n \r \v \b \f / end"));
    for (bool pretty : {true, false}) {
        std::string text = o.to_json(pretty, 0, "%f");
        // The message writes the tree again instead of printing the text, because from_json may
        // have altered that string.
        EXPECT_TRUE(same(value::from_json(text), o)) << o.to_json(pretty, 0, "%f");
    }
    // A whole-document array of objects, as the brush files hold their polygons.
    const value list = array_of({polygon, polygon});
    EXPECT_TRUE(same(read(list.to_json(true, 0, "%f")), list));
}

TEST(json_parser, reads_qt_indented_json) {
    // The indentation has to go, but the two spaces inside "Blue  screen" must survive, since
    // whitespace within a string is content.
    const std::string qt_text =
        "[\n"
        "    {\n"
        "        \"name\": \"Studio green\",\n"
        "        \"key\": \"#00ff00\"\n"
        "    },\n"
        "    {\n"
        "        \"name\": \"Blue  screen\",\n"
        "        \"key\": \"#0000ff\"\n"
        "    }\n"
        "]\n";
    const value v = read(qt_text);
    const value expected = array_of({kv::json::make_object("name", "Studio green", "key", "#00ff00"),
                                     kv::json::make_object("name", "Blue  screen", "key", "#0000ff")});
    EXPECT_TRUE(same(v, expected));
}

// Fixes what the parser makes of text that strict JSON would reject. Whitespace goes first, so [1
// 2] reads as 12. Separators are loose: [1;2] gives two elements. An unquoted key ends its object
// with the members so far, and [x, 1] gives a single null. Integers outside the int range are
// clamped, so 99999999999 becomes 2147483647, while a real too large for a double becomes null and
// the array goes on.
TEST(json_parser, lenient_cases) {
    const value two_a = kv::json::make_object("a", 1, "a", 2);
    struct row {
        const char* text;
        value expected;
    } rows[] = {
        {"", value()},
        {" \n\t ", value()},
        {"[1 2]", array_of({value(12)})},
        {"[\"a b\t\", 'x y']", array_of({value("a b\t"), value()})},
        {"{\"a key\" : \" v \"}", kv::json::make_object("a key", " v ")},
        {"[\"]\", 2, 3]", array_of({value("]"), value(2), value(3)})},
        {"{\"a\":\"}\",\"b\":\"{\",\"c\":3}", kv::json::make_object("a", "}", "b", "{", "c", 3)},
        {"[\"\\\\n\"]", array_of({value("\\n")})},
        {"\"\\\\\\\\\"", value("\\\\")},
        {"\"\\t\\u0041\\/\"", value("\\t\\u0041\\/")},
        {"{\"a\":1,\"a\":2}", two_a},
        {"{\"\":1}", kv::json::make_object("", 1)},
        {"7", value(7)},
        {"7.0", value(7.0)},
        {"-", value(0)},
        // Exponents by the format's grammar; a result beyond a double is refused (null).
        {"1e5", value(100000.0)},
        {"1.5e3", value(1500.0)},
        {"[1e5]", array_of({value(100000.0)})},
        {"-1e308", value(-1e308)},
        {"[-1e308,2]", array_of({value(-1e308), value(2)})},
        {"[1E+2,2e-3,-0.5E1]", array_of({value(100.0), value(0.002), value(-5.0)})},
        {"{\"a\":1e2,\"b\":3}", kv::json::make_object("a", 100.0, "b", 3)},
        {"1e999", value()},
        {"[1e999,-1e999,2]", array_of({value(), value(), value(2)})},
        {"true", value(true)},
        {"trueish", value(true)},
        {"false", value(false)},
        {"fals", value()},
        {"nul", value()},
        {"{}", value(value_kind::object)},
        {"[]", value(value_kind::array)},
        {"[1,2,]", array_of({value(1), value(2)})},
        {"[1;2]", array_of({value(1), value(2)})},
        {"{\"a\":1\"b\":2}", kv::json::make_object("a", 1, "b", 2)},
        {"{\"a\":1,b:2,\"c\":3}", kv::json::make_object("a", 1)},
        {"{\"a\"1}", value(value_kind::object)},
        {"[1,2", array_of({value(1), value(2)})},
        {"+1", value()},
        {".5", value()},
        {"[x, 1]", array_of({value()})},
        {"[1] trailing", array_of({value(1)})},
        {"99999999999", value(2147483647)},
        {"-99999999999", value(-2147483647 - 1)},
    };
    for (const row& r : rows) {
        const value got = read(r.text);
        EXPECT_TRUE(same(got, r.expected)) << "text: " << r.text << "\nread: " << got.to_json(false, 0, "%g");
    }
}

TEST(json_parser, whitespace_is_removed_from_the_callers_text_in_place) {
    std::string text = "{ \"a b\" : [ 1 , 'c d' ] ,\n\"e\\ f\": 2 }";
    // The result is dropped, as only the edit to the text matters. Spaces inside double or single
    // quotes stay, including the one after a backslash, and everything blank outside them goes,
    // the line feed too.
    value::from_json(text);
    EXPECT_EQ(text, "{\"a b\":[1,'c d'],\"e\\ f\":2}");
}

TEST(json_parser, unterminated_strings_end_at_the_end_of_the_text) {
    EXPECT_TRUE(same(read("\"abc"), value("abc")));
    EXPECT_TRUE(same(read("[1, \"ab"), array_of({value(1), value("ab")})));
    EXPECT_TRUE(same(read("{\"k\": \"v"), kv::json::make_object("k", "v")));
    // The text ends in a lone backslash with nothing to escape, and it is kept as a character.
    EXPECT_TRUE(same(read("\"ab\\"), value("ab\\")));
    EXPECT_TRUE(same(read("\""), value("")));
    // The text stops within a key, so there is no value to pair with it and the object stays
    // empty. An unfinished value, as two lines of k and v above show, is kept.
    EXPECT_TRUE(same(read("{\"k"), value(value_kind::object)));
}

TEST(json_parser, nesting_deeper_than_the_limit_reads_as_null) {
    std::string deep(10000, '[');
    deep += std::string(10000, ']');
    value v = read(deep);
    int depth = 0;
    const value* p = &v;
    // Follows the first element downwards in a loop and counts the arrays passed. The arrays up to
    // the limit must be there, and a null stands where the next one would have been.
    while (p->kind == value_kind::array && !p->elements.empty()) {
        p = &p->elements[0];
        ++depth;
    }
    EXPECT_EQ(depth, kv::json::max_depth);
    EXPECT_EQ(p->kind, value_kind::null);

    // Just inside the limit everything is kept.
    std::string inside = std::string(kv::json::max_depth, '[') + "7" + std::string(kv::json::max_depth, ']');
    v = read(inside);
    // The pointer must be set again after the assignment, because the nodes it pointed to belonged
    // to the previous tree.
    p = &v;
    for (int i = 0; i < kv::json::max_depth; ++i) {
        ASSERT_EQ(p->kind, value_kind::array);
        // Must stop the test on failure, since the next line takes the first element.
        ASSERT_EQ(p->elements.size(), 1u);
        p = &p->elements[0];
    }
    EXPECT_EQ(p->kind, value_kind::integer);

    // Unclosed and mixed nesting, objects included.
    std::string objects;
    for (int i = 0; i < 10000; ++i) {
        objects += "{\"a\":";
    }
    // The results are ignored: the point is that text with thousands of unclosed brackets returns
    // instead of exhausting the stack.
    read(objects);
    read(std::string(10000, '['));
    std::string mixed;
    for (int i = 0; i < 5000; ++i) {
        mixed += "[{\"k\":";
    }
    read(mixed);
}

// An object whose closing brace comes before that of the array it holds: reading the array runs past the
// object, and reading on from the object's end again read the array's rest once per level, 2^levels
// times in all. Every character is now read a bounded number of times.
TEST(json_parser, brackets_that_do_not_pair_up_are_read_in_one_pass) {
    std::string text = "1";
    // Wraps the text from the inside out, so 60 rounds give 60 nested levels. With work doubling
    // at each level this would take about 2^60 steps and never finish in practice.
    for (int level = 0; level < 60; ++level) text = "[{\"k\":[}000," + text + ",[[[1]]]]]";
    std::string copy = text;
    const value v = value::from_json(copy);
    ASSERT_EQ(v.kind, value_kind::array);
    ASSERT_FALSE(v.elements.empty());
    EXPECT_EQ(v.elements[0].kind, value_kind::object);
    ASSERT_EQ(v.elements[0].members.size(), 1u);
    EXPECT_EQ(v.elements[0].members[0].first, "k");
    // What was read reads back as itself.
    std::string written = v.to_json(false, 0, "%f");
    EXPECT_TRUE(same(value::from_json(written), v));

    // The same nesting as valid text keeps every level (three containers a level, inside the limit).
    std::string valid = "1";
    // Each level adds an array, an object and an array, so 20 levels make 60 containers. The
    // innermost [[[1]]] brings that to 63, one below the limit of 64.
    for (int level = 0; level < 20; ++level) valid = "[{\"k\":[" + valid + ",[[[1]]]]}]";
    copy = valid;
    const value* p = nullptr;
    const value w = value::from_json(copy);
    p = &w;
    for (int level = 0; level < 20; ++level) {
        ASSERT_EQ(p->kind, value_kind::array) << level;
        ASSERT_EQ(p->elements.size(), 1u);
        ASSERT_EQ(p->elements[0].kind, value_kind::object);
        // at(0) throws if the object has no members, which googletest reports as a failure. The
        // array under "k" holds the next level first and [[[1]]] second.
        const value& inner = p->elements[0].members.at(0).second;
        ASSERT_EQ(inner.elements.size(), 2u);
        p = &inner.elements[0];
    }
    EXPECT_TRUE(same(*p, value(1)));
}

TEST(json_parser, hostile_inputs_return) {
    std::vector<std::string> inputs = {
        "\"",        "'",          "\\",   "[\"",        "{\"",        "{\"a\":",     "{\"a\":\"",
        "[-",        "[1.",        "-.",   "1.2.3.4",    "[\\",        "{\\\"a\":1}", "[\"\\",
        "{\"a\"",    "{\"a\":[",   "[{]}", "{[}]",       "]]]]",       "}}}",         "[,,,,,,]",
        "\"\\u",     "{'a':1}",    "['",   "[1\\ 5]",    "{\"a\":1,}", "\x00\x01",    "[tru",
        "[1,\"\"\"", "{\"a\"::1}", "{:}",  "[\xff\xfe]", "{\"a\":}",   "[nullnull]",  "[[[[[\"]]]]]",
    };
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    const std::string alphabet = "[]{}\"'\\:,.-+0123456789eEtruefalsn \n\t";
    for (int i = 0; i < 2000; ++i) {
        std::string s(random() % 64, ' ');
        for (char& c : s) {
            // About one character in four is an arbitrary byte, including zero and values above
            // 127. The rest come from characters that mean something to the parser, so the text
            // gets further than pure noise would.
            c = (random() % 4 == 0) ? char(random() % 256) : alphabet[random() % alphabet.size()];
        }
        inputs.push_back(s);
    }
    // The loop variable is a copy because from_json needs a string it can change.
    for (std::string text : inputs) {
        const value v = value::from_json(text);
        // Whatever was read can be written again.
        (void)v.to_json(true, 0, "%f");
    }
    // The look-ahead and the readers also accept a position past the end.
    const std::string text = "{\"a\":";
    // The position is set afresh before each call, so none depends on where the previous one left
    // it. Three past the end is tried first, then the end itself, then object text that stops
    // right after a colon.
    std::size_t pos = text.size() + 3;
    kv::json::parse_value(text, pos);
    pos = text.size();
    kv::json::parse_string(text, pos);
    pos = text.size();
    kv::json::parse_number(text, pos);
    pos = 0;
    kv::json::parse_object(text, pos);
    pos = 0;
    EXPECT_TRUE(same(kv::json::parse_array(std::string("[1,2]"), pos), array_of({value(1), value(2)})));
}

// The result is the greatest depth reached. Brackets in a string do not count, even after an
// escaped quote, and closing brackets with nothing open do not take the count below zero, so ]]][
// gives 1. The count is not capped: 65 pairs give one more than the limit.
TEST(json_parser, nesting_depth_counts_brackets_outside_strings) {
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const struct {
        std::string text;
        int depth;
    } rows[] = {
        {"", 0},
        {"1", 0},
        {"[]", 1},
        {"[{\"a\":[1]}]", 3},
        {"[\"[[[\\\"[\"]", 1},
        {"]]][", 1},
        {std::string(64, '[') + std::string(64, ']'), kv::json::max_depth},
        {deep, kv::json::max_depth + 1},
    };
    for (const auto& r : rows) EXPECT_EQ(kv::json::nesting_depth(r.text), r.depth) << r.text;
}

// The kind is judged from the start of the text, which may be unfinished. Every number is reported
// as integer, 7.5 included, although the full parser reads 7.0 as a real. A leading space before
// true is passed over, but a leading tab gives null.
TEST(json_parser, detect_kind_table) {
    struct row {
        const char* lookahead;
        value_kind kind;
    } rows[] = {
        {"", value_kind::null},       {" \r\n", value_kind::null},    {"{\"a\"", value_kind::object},
        {"[1,2", value_kind::array},  {"\"abc", value_kind::string},  {"-1", value_kind::integer},
        {"7.5", value_kind::integer}, {" true", value_kind::boolean}, {"false", value_kind::boolean},
        {"fals", value_kind::null},   {"null", value_kind::null},     {"+1", value_kind::null},
        {".5", value_kind::null},     {"\ttrue", value_kind::null},
    };
    for (const row& r : rows) {
        EXPECT_EQ(kv::json::detect_kind(r.lookahead), r.kind) << "'" << r.lookahead << "'";
    }
}

}  // namespace
