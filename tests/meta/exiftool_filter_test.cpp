/*
 * Checks the sorted table of tag names and the filter that relies on it to decide which tags may
 * be copied from one image to another. The table tests prove the order and the allowed characters
 * that a binary search by name depends on. The filter tests then pass whole maps to
 * filter_tags_for_copy and compare the returned map with the entries that should survive.
 */
#include <algorithm>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include <kv/meta/exiftool.h>
#include <kv/meta/exiftool_tag_names.h>

namespace {

using kv::exiftool;
using kv::exiftool_tag_names;

// Needs the byte order that make_up_of_the_table checks: on an unsorted table the search could
// miss a name that is there.
bool in_table(std::string_view name) {
    return std::binary_search(exiftool_tag_names.begin(), exiftool_tag_names.end(), name);
}

TEST(exiftool_tag_names, make_up_of_the_table) {
    // The count follows the installed tool's version; the shape does not.
    ASSERT_GT(exiftool_tag_names.size(), 15000u);
    EXPECT_TRUE(std::is_sorted(exiftool_tag_names.begin(), exiftool_tag_names.end()));
    // In a sorted table equal names are neighbours, so finding no equal pair proves that no name
    // occurs twice.
    EXPECT_EQ(std::adjacent_find(exiftool_tag_names.begin(), exiftool_tag_names.end()), exiftool_tag_names.end());
    EXPECT_EQ(exiftool_tag_names.front(), "A100DataOffset");
    for (const std::string_view name : exiftool_tag_names) {
        // The length must be settled first, because name[0] is read below and in the search for
        // the first lower-case name.
        ASSERT_GE(name.size(), 2u) << name;
        ASSERT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        })) << name;
        ASSERT_FALSE(name[0] >= '0' && name[0] <= '9') << name;
    }
    // Byte order puts the few lower-case initials last.
    const auto first_lower = std::find_if(exiftool_tag_names.begin(), exiftool_tag_names.end(),
                                          [](std::string_view n) { return n[0] >= 'a' && n[0] <= 'z'; });
    // If no lower-case name existed, the all_of check below would run over an empty range and pass
    // without testing anything.
    ASSERT_NE(first_lower, exiftool_tag_names.end());
    EXPECT_EQ(*(first_lower - 1), "ZoomedPreviewStart");
    EXPECT_TRUE(std::all_of(first_lower, exiftool_tag_names.end(), [](std::string_view n) { return n[0] >= 'a'; }));
    EXPECT_EQ(exiftool_tag_names.back(), "iTunesU");
}

TEST(exiftool_tag_names, telling_rows) {
    for (const char* name :
         {"Make", "Model", "Orientation", "ExifImageWidth", "ExifImageHeight", "Software", "CreatorTool", "Description",
          "ColorSpace", "InteropIndex", "ICC_Profile", "Directory", "FileAccessDate", "ThumbnailLength",
          "ThumbnailOffset", "PhotoshopThumbnail", "ThumbnailImage", "PreviewImage", "LookUUID"}) {
        EXPECT_TRUE(in_table(name)) << name;
    }
    // The first three are absent from the table, so what happens to them is decided by the filter
    // itself. "Orientation#" and "IFD0:Make" hold characters the table does not allow, and
    // "LookUuid" differs from the listed "LookUUID" in case.
    for (const char* name : {"FileName", "FileModifyDate", "FileCreateDate", "Orientation#", "IFD0:Make", "LookUuid"}) {
        EXPECT_FALSE(in_table(name)) << name;
    }
}

TEST(exiftool_filter, photo_tags_keep_only_the_file_dates) {
    const exif_tag_map photo = {{"Make", "Canon"},
                                {"Model", "PowerShot"},
                                {"Orientation", "Rotate 90 CW"},
                                {"FileName", "a.jpg"},
                                {"FileModifyDate", "2024:01:02 03:04:05+01:00"},
                                {"FileCreateDate", "2024:01:02 03:04:05+01:00"}};
    const exif_tag_map expected = {{"FileModifyDate", "2024:01:02 03:04:05+01:00"},
                                   {"FileCreateDate", "2024:01:02 03:04:05+01:00"}};
    // Make, Model and Orientation go because the table lists them. FileName is not in the table
    // and goes because the second argument is false, which leaves the two dates.
    EXPECT_EQ(exiftool::filter_tags_for_copy(photo, false), expected);
    // The source is left as it was.
    EXPECT_EQ(photo.size(), 6u);
}

TEST(exiftool_filter, entries_the_saving_adds) {
    const exif_tag_map tags = {{"ExifImageWidth", "100"}, {"ExifImageHeight", "80"}, {"Orientation#", "1"}};
    // The lookup takes the whole key, so "Orientation#" stays although "Orientation" is listed.
    EXPECT_EQ(exiftool::filter_tags_for_copy(tags, false), (exif_tag_map{{"Orientation#", "1"}}));
}

TEST(exiftool_filter, own_lists_and_file_names) {
    exif_tag_map tags = {{"FileName", "a.jpg"},
                         {"Directory", "/photos"},
                         {"LookUuid", "1"},
                         {"LookParametersToneCurvePV2012Blue", "1"},
                         {"LookParametersToneCurvePV2012Green", "1"},
                         {"LookParametersToneCurvePV2012Red", "1"},
                         {"OverrideLookVignette", "1"},
                         {"ThumbnailLength", "1"},
                         {"ThumbnailOffset", "1"},
                         {"PhotoshopThumbnail", "1"},
                         {"MyOwnTag", "kept"},
                         {"make", "case differs: kept"}};
    // "LookUuid" is dropped without being in the table, so the filter must know names of its own.
    // "make" stays because the comparison respects case.
    const exif_tag_map kept = {{"MyOwnTag", "kept"}, {"make", "case differs: kept"}};
    EXPECT_EQ(exiftool::filter_tags_for_copy(tags, false), kept);

    // keep_file_name keeps FileName only: the table itself lists Directory.
    exif_tag_map with_name = kept;
    with_name["FileName"] = "a.jpg";
    EXPECT_EQ(exiftool::filter_tags_for_copy(tags, true), with_name);
}

TEST(exiftool_filter, empty_and_grouped_maps) {
    EXPECT_TRUE(exiftool::filter_tags_for_copy({}, false).empty());
    const exif_tag_map grouped = {{"IFD0:Make", "Canon"},
                                  {"IFD0:Orientation", "Horizontal (normal)"},
                                  {"System:FileName", "a.jpg"},
                                  {"System:Directory", "/photos"}};
    // A group prefix makes the key a different text, so even "System:FileName" passes while file
    // names are not being kept.
    EXPECT_EQ(exiftool::filter_tags_for_copy(grouped, false), grouped);
}

}  // namespace
