#pragma once

#include <functional>
#include <string>

#include <QDialog>
#include <QImage>
#include <QSize>

class QVBoxLayout;

namespace kv {

class dialog_3rd_part_lib_info;

/// The kit's About window: a header band with the product logo, the version line, a link to the maker's
/// web site, a clickable line that opens the library information, and the maker's notice at the bottom.
/// Its size is fixed when it is built (1.2 times the hinted width); an owner that appends widgets to
/// `main_layout` fixes the size again. GUI thread only.
class dialog_about : public QDialog {
    Q_OBJECT
public:
    /// `flag` has no effect on the dialog. The header band is `header_height` pixels high and styled by
    /// `logo_style`; the logo fills it but for `logo_margin` pixels, keeping its aspect ratio.
    dialog_about(QWidget* parent, bool flag, const QString& logo_style, int header_height, int logo_margin);
    ~dialog_about() override;

    /// Makes a click on the library line open the library dialog with ExifTool's section (exiftool) and
    /// the FreeImage and Little CMS sections (image_libraries) after Qt's. Replaces any earlier callback.
    void default_3rdparty_libs(bool exiftool, bool image_libraries);
    /// Centres the dialog over `over` when the result lies on the primary screen, makes it
    /// application-modal and runs it.
    void exec_centered(QWidget* over);

    /// The library dialog that `default_3rdparty_libs` opens, built but not run (owned by `parent`).
    static dialog_3rd_part_lib_info* make_library_dialog(QWidget* parent, bool exiftool, bool image_libraries);
    /// Points the compiled-in image `name` ("image_logo") at another file or resource path. Takes effect
    /// for an image not loaded yet: the logo is loaded once per process, by the first dialog.
    static void set_image_override(const std::string& name, const std::string& path);
    /// The logo label's size for an image in a band of `header_height` with `logo_margin`: as high as the
    /// band less the margin and as wide as the aspect ratio asks, at most 999999 pixels wide; a null image
    /// is 0 wide.
    static QSize logo_size(const QImage& logo, int header_height, int logo_margin);

    QVBoxLayout* main_layout = nullptr;  ///< owners may append widgets
    /// Run with the dialog when the library line is clicked; nothing happens while it is empty.
    std::function<void(QWidget*)> third_party_callback;
};

}  // namespace kv
