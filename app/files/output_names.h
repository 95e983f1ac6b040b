#pragma once

#include <array>
#include <vector>

#include <QString>

/// The names a save writes: `<output folder><base><postfix><background suffix><extension>`. The base always
/// comes from the photo's file name (`file_names::base_name`), never from a text shown to the user, so a save
/// made after the output folder changed still carries the photo's name. The window's members
/// (`update_output_file_name`, `save`, the removal) are thin over these functions.
namespace output_names {

/// The output formats in the order a save writes them.
enum class format { png, tiff, jpeg, bmp };
inline constexpr std::array<format, 4> all_formats = {format::png, format::tiff, format::jpeg, format::bmp};

/// The formats a save writes, from the four stored switches in the order of `all_formats`. A store with all four
/// off (edited by hand, or older; the settings dialog refuses it) reads as the dialog's default, PNG alone, so that
/// no save is ever made of no file.
std::vector<format> formats_in_use(const std::array<bool, 4>& switched_on);

/// ".png", ".tif", ".jpg", ".bmp".
QString extension(format f);

/// Suffixes of the plain backgrounds (types 0, 1, 2).
inline constexpr const char* transparent_suffix = "_transparent_background";
inline constexpr const char* white_suffix = "_white_background";
inline constexpr const char* black_suffix = "_black_background";

/// The suffix the composition appends to the output name: for background type 0, 1, 2 the plain suffixes
/// above, for 3 "_" and the base name of the background image (its whole file name when it has no "."), none
/// for an empty background path; none at all when append_background_name is false.
QString background_suffix(int background_type, const QString& background_path, bool append_background_name);

/// The folder as the save writes into it: absolute, cleaned, with exactly one trailing "/". A text without a
/// trailing "/" names the folder itself, not its parent. An empty text gives an empty folder.
QString folder_path(const QString& folder);

/// The output name shown in the Save panel and used by the save (without background suffix and extension):
/// `folder_path(output_folder)` followed, when photo_path is not empty, by the photo's base name and postfix.
QString output_name(const QString& output_folder, const QString& photo_path, const QString& postfix);

/// Where an automatic, single or folder save writes.
struct output_folder_choice {
    QString folder;           ///< absolute, ending in "/"; the window keeps it as its output folder from now on
    bool redirected = false;  ///< the output folder was the photo folder: folder is its subfolder "output/"
};

/// The "output" subfolder rule: the output folder is made absolute and created with its missing parents; when
/// it then is the photo's folder (`photo_listing::same_folder`: a symbolic link to it counts), its subfolder "output"
/// is created and chosen instead, so results never land among the photos and never count as new photos of a watched
/// folder. An empty output folder means the photo's folder. Creation failures are not reported here: the writes then
/// fail.
output_folder_choice choose_output_folder(const QString& output_folder, const QString& photo_folder);
/// The folder `choose_output_folder` chooses, absolute and ending in "/", without creating anything.
QString output_folder_for(const QString& output_folder, const QString& photo_folder);

/// A path chosen in the "Save Image" dialog made into a save name: an image extension the dialog offers
/// (".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".tga", ".tagra", any case) is cut off, since every
/// enabled format appends its own. Empty stays empty.
QString save_as_name(const QString& chosen_path);

/// The file written for format f from name: JPEG and BMP carry no transparency, so every
/// "_transparent_background" is removed from name first (name stays changed, as later formats build on it);
/// then the format's extension is appended.
QString path_for_format(QString& name, format f);

/// True when writing output_path would replace the photo or its brush file. Compared canonically: a folder
/// reached through a symbolic link, or an existing output that is itself a link to the photo, counts as the
/// same file. Such a write must be refused.
bool would_overwrite_photo(const QString& output_path, const QString& photo_path);

}  // namespace output_names
