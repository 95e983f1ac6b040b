/*
 * Checks how a map of control values becomes a keying_settings record. Text fields first pass
 * through the integer or float parser, which turns unusable text into 0; from_controls then stores
 * the results within each field's limits, so an expected value may come from either stage. Absent
 * keys give defaults, and for the stain remover fields the record also keeps whether a key was
 * there or its text was a number. The last cases call clamp_to_limits on a record filled by hand
 * and collect the keys that match no field.
 */
#include "keying_settings.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariantMap>
#include <QtNumeric>

TEST(keying_settings, number_fields_follow_the_parsing_rule) {
    // Each text carries two expectations because parsing and clamping are separate: "-3" parses to
    // -3 and becomes 0 in the record. Surrounding blanks are accepted, but "12.5" gives 0 rather
    // than 12, and "99999999999", too large for a 32-bit int, gives 0 rather than the largest int.
    const struct {
        const char* text;
        int value;
        int in_record;  ///< after the record's clamp: no negative size
    } fields[] = {{"12", 12, 12}, {"0", 0, 0},   {"-3", -3, 0}, {" 7 ", 7, 7},
                  {"12.5", 0, 0}, {"abc", 0, 0}, {"", 0, 0},    {"99999999999", 0, 0}};
    for (const auto& f : fields) {
        const QString text = QString::fromLatin1(f.text);
        EXPECT_EQ(keying_settings::integer_field(&text), f.value) << f.text;
        // Both fields have 0 as their lower bound, so one in_record column serves for the two.
        // shadow_vertical_offset would not fit here, since it may be negative.
        QVariantMap controls{{"mask_blur", text}, {"shadow_strength", text}};
        const keying_settings s = keying_settings::from_controls(controls);
        EXPECT_EQ(s.mask_blur, f.in_record) << f.text;
        EXPECT_EQ(s.shadow_strength, f.in_record) << f.text;
    }
    // The parser takes a pointer so that an absent field can be passed as null; it counts as 0,
    // like an empty text.
    EXPECT_EQ(keying_settings::integer_field(nullptr), 0);
    const QString ratio = "1.5", junk = "x", infinite = "inf";
    EXPECT_EQ(keying_settings::float_field(&ratio), 1.5f);
    EXPECT_EQ(keying_settings::float_field(&junk), 0.0f);
    // Qt reads "inf" as a valid float, so a successful conversion is not enough: the parser must
    // also turn a non-finite result into 0.
    EXPECT_EQ(keying_settings::float_field(&infinite), 0.0f);
}

TEST(keying_settings, missing_controls_count_as_zero_and_unchecked) {
    const keying_settings s = keying_settings::from_controls({});
    EXPECT_EQ(s.mask_blur, 0);
    EXPECT_EQ(s.shadow_blur, 0);
    EXPECT_EQ(s.dial_lut, 0);
    EXPECT_FALSE(s.artificial_shadow);
    EXPECT_FALSE(s.cb_rotation_correction);
    // False here because the key is absent, not because a value is unchecked; the second record
    // below shows the difference.
    EXPECT_FALSE(s.has_stain_remover_button);
    EXPECT_TRUE(s.path_lut.isEmpty());
    // The optimiser always exists: its start values.
    EXPECT_EQ(s.value_black, 0.0f);
    EXPECT_EQ(s.value_white, 1.0f);
    EXPECT_EQ(s.value_midrange, 0.5f);

    // The values arrive as different variant types: bool, int, double and text. The aspect ratio
    // parts are given as text and still end up as floats.
    const keying_settings t = keying_settings::from_controls({{"b_show_stain_remover", false},
                                                              {"artificial_shadow", true},
                                                              {"dial_lut", 99900},
                                                              {"value_black", 0.2},
                                                              {"path_lut", "/x/y.cube"},
                                                              {"aspect_ratio_numerator", "16"},
                                                              {"aspect_ratio_denominator", "9"}});
    // The key's presence sets this flag, whatever its value: b_show_stain_remover is false in the
    // map, yet the button counts as existing.
    EXPECT_TRUE(t.has_stain_remover_button);
    EXPECT_FALSE(t.b_show_stain_remover);
    EXPECT_TRUE(t.artificial_shadow);
    EXPECT_EQ(t.dial_lut, 99900);
    EXPECT_FLOAT_EQ(t.value_black, 0.2f);
    EXPECT_EQ(t.path_lut, "/x/y.cube");
    EXPECT_EQ(t.aspect_ratio_numerator, 16.0f);
    EXPECT_EQ(t.aspect_ratio_denominator, 9.0f);
}

// An absent hole field and an unreadable one both give 0, so hole_remover_is_number is what tells
// them apart: it stays true when the key is absent and turns false for "x". A bad text in one
// field leaves the other's number intact, and a bad dust text does not touch the flag.
TEST(keying_settings, each_stain_field_is_read_on_its_own) {
    struct row {
        QVariantMap controls;
        int dust, hole;
        bool hole_is_number;
    };
    const row rows[] = {
        {{{"dust_remover", "5"}}, 5, 0, true},  // no hole field: holes 0, dust removal stays on
        {{{"dust_remover", "5"}, {"hole_remover", "7"}}, 5, 7, true},
        {{{"dust_remover", "x"}, {"hole_remover", "7"}}, 0, 7, true},
        {{{"dust_remover", "5"}, {"hole_remover", "x"}}, 5, 0, false},  // a hole text that is no number
        {{}, 0, 0, true},
    };
    for (const row& r : rows) {
        const keying_settings s = keying_settings::from_controls(r.controls);
        EXPECT_EQ(s.dust_remover, r.dust) << r.controls.value("dust_remover").toString().toStdString();
        EXPECT_EQ(s.hole_remover, r.hole);
        EXPECT_EQ(s.hole_remover_is_number, r.hole_is_number)
            << r.controls.value("hole_remover").toString().toStdString();
    }
}

TEST(keying_settings, absurd_values_are_clamped_into_the_filters_limits) {
    // The two ends of the 32-bit int range. Both still parse, so the results below come from the
    // clamp and not from the parser's fallback to 0.
    const QString huge = "2147483647", negative = "-2147483648";
    const keying_settings big = keying_settings::from_controls({{"mask_blur", huge},
                                                                {"mask_enlarge", huge},
                                                                {"background_blur", 2147483647},
                                                                {"shadow_strength", huge},
                                                                {"shadow_blur", huge},
                                                                {"shadow_vertical_offset", huge},
                                                                {"dust_remover", huge},
                                                                {"hole_remover", huge},
                                                                {"value_black", qInf()},
                                                                {"value_white", qQNaN()},
                                                                {"value_midrange", -qInf()}});
    EXPECT_EQ(big.mask_blur, keying_settings::mask_blur_limit);
    EXPECT_EQ(big.mask_enlarge, keying_settings::radius_limit);
    EXPECT_EQ(big.background_blur, keying_settings::radius_limit);
    EXPECT_EQ(big.shadow_strength, keying_settings::shadow_strength_limit);
    EXPECT_EQ(big.shadow_blur, keying_settings::shadow_blur_limit);
    EXPECT_EQ(big.shadow_vertical_offset, keying_settings::shadow_offset_limit);
    EXPECT_EQ(big.dust_remover, 2147483647);  // a count compared with region sizes: no overflow to fear
    EXPECT_EQ(big.hole_remover, 2147483647);
    EXPECT_EQ(big.value_black, 0.0f);  // non-finite optimiser values: their start values
    EXPECT_EQ(big.value_white, 1.0f);
    EXPECT_EQ(big.value_midrange, 0.5f);

    const keying_settings small = keying_settings::from_controls({{"mask_blur", negative},
                                                                  {"mask_enlarge", negative},
                                                                  {"background_blur", -5},
                                                                  {"shadow_strength", negative},
                                                                  {"shadow_blur", negative},
                                                                  {"shadow_vertical_offset", negative},
                                                                  {"dust_remover", negative},
                                                                  {"hole_remover", negative}});
    EXPECT_EQ(small.mask_blur, 0);
    EXPECT_EQ(small.mask_enlarge, 0);
    EXPECT_EQ(small.background_blur, 0);
    EXPECT_EQ(small.shadow_strength, 0);
    EXPECT_EQ(small.shadow_blur, 0);
    // The offset is signed and its range is symmetric, so the lowest int stops at minus the limit
    // where the sizes above stop at 0.
    EXPECT_EQ(small.shadow_vertical_offset, -keying_settings::shadow_offset_limit);
    EXPECT_EQ(small.dust_remover, 0);
    EXPECT_EQ(small.hole_remover, 0);
    // "-2147483648" is a number even though it is clamped to 0; the flag reflects the parse, not
    // the stored value.
    EXPECT_TRUE(small.hole_remover_is_number);

    // The controls' own ranges pass unchanged.
    const keying_settings usual = keying_settings::from_controls({{"mask_blur", "100"},
                                                                  {"mask_enlarge", "100"},
                                                                  {"background_blur", 100},
                                                                  {"shadow_strength", "300"},
                                                                  {"shadow_blur", "900"},
                                                                  {"shadow_vertical_offset", "200"},
                                                                  {"value_black", 0.25},
                                                                  {"value_white", 0.75},
                                                                  {"value_midrange", 0.4}});
    // These also hold the limits up from below: lowering shadow_blur_limit under 900, for example,
    // would cut a value that the control can produce.
    EXPECT_EQ(usual.mask_blur, 100);
    EXPECT_EQ(usual.mask_enlarge, 100);
    EXPECT_EQ(usual.background_blur, 100);
    EXPECT_EQ(usual.shadow_strength, 300);
    EXPECT_EQ(usual.shadow_blur, 900);
    EXPECT_EQ(usual.shadow_vertical_offset, 200);
    EXPECT_FLOAT_EQ(usual.value_black, 0.25f);
    EXPECT_FLOAT_EQ(usual.value_white, 0.75f);
    EXPECT_FLOAT_EQ(usual.value_midrange, 0.4f);

    // A record filled by other means is clamped the same way.
    keying_settings direct;
    // Set directly because the float parser already turns "inf" into 0, so text could not bring
    // such a value as far as the clamp. Non-finite ratio parts become 0, unlike the optimiser
    // values, which return to their start values.
    direct.aspect_ratio_numerator = qInf();
    direct.aspect_ratio_denominator = qQNaN();
    direct.mask_blur = -1;
    direct.clamp_to_limits();
    EXPECT_EQ(direct.aspect_ratio_numerator, 0.0f);
    EXPECT_EQ(direct.aspect_ratio_denominator, 0.0f);
    EXPECT_EQ(direct.mask_blur, 0);
}

TEST(keying_settings, keys_that_name_no_field_are_listed) {
    QStringList unknown;
    const keying_settings s = keying_settings::from_controls(
        {{"mask_blur", "4"}, {"mask_blurr", "9"}, {"b_show_stain_remover", false}, {"Dust_remover", "3"}}, &unknown);
    EXPECT_EQ(s.mask_blur, 4);
    EXPECT_EQ(s.dust_remover, 0);
    // Key matching is case-sensitive, so "Dust_remover" is unknown and dust_remover stays 0.
    // QVariantMap iterates in key order and upper case sorts before lower case, hence this order
    // although mask_blurr was written first.
    EXPECT_EQ(unknown, (QStringList{"Dust_remover", "mask_blurr"}));
    // The list still holds the two keys from the call above, so this passes only if from_controls
    // empties it before collecting.
    keying_settings::from_controls({{"value_black", 0.5}, {"path_lut", "a.cube"}}, &unknown);
    EXPECT_TRUE(unknown.isEmpty());
}
