// The "themes" settings value: its written text, and stored values that are no themes.
#include "files/stored_themes.h"

#include <gtest/gtest.h>

namespace {

using kv::stored_theme;

// The text is compared character by character, which fixes the member order, the indent of four
// spaces and the final newline. Reading it back must give the same list.
TEST(stored_themes, written_as_indented_json_background_before_lut_and_read_back) {
    // The second theme has two empty paths and must survive as an entry of its own. The third
    // shows that quotes are escaped while the umlaut is written as it is.
    const std::vector<stored_theme> themes = {
        {QStringLiteral("/b/one.jpg"), QStringLiteral("/l/one.cube")},
        {QString(), QString()},
        {QStringLiteral("/b/zwei \u00e4\"q\".png"), QStringLiteral("/l/x.kvlut")}};
    const QString text = kv::stored_themes_text(themes);
    EXPECT_EQ(text, QStringLiteral("[\n"
                                   "    {\n"
                                   "        \"background\": \"/b/one.jpg\",\n"
                                   "        \"lut\": \"/l/one.cube\"\n"
                                   "    },\n"
                                   "    {\n"
                                   "        \"background\": \"\",\n"
                                   "        \"lut\": \"\"\n"
                                   "    },\n"
                                   "    {\n"
                                   "        \"background\": \"/b/zwei \u00e4\\\"q\\\".png\",\n"
                                   "        \"lut\": \"/l/x.kvlut\"\n"
                                   "    }\n"
                                   "]\n"));
    EXPECT_EQ(kv::parse_stored_themes(text), themes);
    // An empty list still takes two lines, and the one-line form without a break reads back as
    // empty too.
    EXPECT_EQ(kv::stored_themes_text({}), QStringLiteral("[\n]\n"));
    EXPECT_TRUE(kv::parse_stored_themes(QStringLiteral("[]")).empty());
}

// A theme needs both members, and both must be strings. Whatever else stands in the array is
// passed over without ending the reading, so good elements after it still count.
TEST(stored_themes, elements_that_are_no_theme_are_skipped) {
    const std::vector<stored_theme> good = {{QStringLiteral("a.png"), QStringLiteral("a.cube")},
                                            {QStringLiteral("b.png"), QStringLiteral("b.cube")}};
    struct text_case {
        const char* text;
        std::vector<stored_theme> themes;
    };
    // In the first row the members come in either order, and four elements that are no objects lie
    // between the two themes. In the cut-off rows the first element is complete and kept, while
    // the second breaks off in a key or in a value. A lone object outside an array gives no theme,
    // even with both members right.
    const text_case cases[] = {
        {R"([{"lut":"a.cube","background":"a.png"}, 3, "x", null, [1], {"background":"b.png","lut":"b.cube"}])", good},
        {R"([{"background":"a.png"}, {"lut":"x"}, {}, {"background":"a.png","lut":"a.cube"}])", {good[0]}},
        {R"([{"background":1,"lut":"x"}, {"background":"y","lut":true}, {"background":"a.png","lut":"a.cube"}])",
         {good[0]}},
        // Cut off: the element whose members did not arrive is left out.
        {R"([{"background":"a.png","lut":"a.cube"}, {"background":"b.png","lu)", {good[0]}},
        {R"([{"background":"a.png","lut":"a.cube"}, {"background":"b.p)", {good[0]}},
        {R"({"background":"a.png","lut":"a.cube"})", {}},
        {"not json at all", {}},
        {"", {}},
        {"[", {}},
    };
    for (const text_case& c : cases) EXPECT_EQ(kv::parse_stored_themes(QString::fromUtf8(c.text)), c.themes) << c.text;
}

// At most the first `shown` themes are shown; the rest is kept in its order, so that writing both back is the text
// that was read.
TEST(stored_themes, split_after_the_shown_ones_keeps_the_rest_in_order) {
    // Five more than the limit: of 1005 themes, numbers 0 to 999 are shown and 1000 to 1004 go to
    // the rest.
    std::vector<stored_theme> themes;
    for (int i = 0; i < 1005; ++i)
        themes.push_back({QStringLiteral("/b/%1.png").arg(i), QStringLiteral("/l/%1").arg(i)});
    const QString text = kv::stored_themes_text(themes);
    const kv::stored_theme_split split = kv::split_stored_themes(text);
    // Asserted, because the comparisons after it build on a split at exactly this place.
    ASSERT_EQ(split.shown.size(), kv::max_shown_themes);
    EXPECT_EQ(kv::max_shown_themes, 1000u);
    EXPECT_EQ(split.rest, std::vector<stored_theme>(themes.begin() + 1000, themes.end()));
    std::vector<stored_theme> both = split.shown;
    both.insert(both.end(), split.rest.begin(), split.rest.end());
    // Shown and rest joined again give the text that was read, so saving after a split loses no
    // theme and changes no order.
    EXPECT_EQ(kv::stored_themes_text(both), text);
    // With a limit above the number of themes all are shown and the rest is empty.
    const kv::stored_theme_split few = kv::split_stored_themes(text, 2000);
    EXPECT_EQ(few.shown, themes);
    EXPECT_TRUE(few.rest.empty());
}

}  // namespace
