#pragma once

#include <map>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

// Everything the art generator draws, keyed by its path inside the staging folder.
namespace art {

// The kit's theme, as its style sheets name it.
inline const QColor kit_background{47, 47, 47};
inline const QColor kit_text{198, 213, 210};
inline const QColor kit_border{99, 99, 99};
inline const QColor kit_field{36, 36, 36};
inline const QColor kit_accent{114, 138, 132};
// Icons are drawn in the grey that the buttons recolour from; shaded icons must hold it exactly.
inline const QColor icon_reference{129, 136, 133};
inline const QColor icon_highlight{240, 240, 240};

/// A transparent 32-bit image of the given size, ready for QPainter.
QImage blank(int width, int height);

/// PNG bytes of the image as 8-bit RGBA; the same image always gives the same bytes.
QByteArray png_bytes(const QImage& image);

/// Windows icon file with one 32-bit entry per image, in the given order.
QByteArray ico_bytes(const std::vector<QImage>& images);

struct icon_entry {
    QString name;  ///< file name under images/ without ".png"
    QString svg;   ///< source file name under the icon folder, without ".svg"
    int width;
    int height;
    bool shaded;  ///< recoloured by shifting its shading rather than by its alpha shape
};

/// Every icon of the application bundle, in the order the contact sheet shows them.
const std::vector<icon_entry>& icon_table();

class output {
public:
    void add(const QString& path, const QByteArray& bytes);
    void add_png(const QString& path, const QImage& image);
    /// The image as drawn (before PNG encoding), for the contact sheet.
    QImage image(const QString& path) const;
    const std::map<QString, QByteArray>& files() const { return files_; }

private:
    std::map<QString, QByteArray> files_;
    std::map<QString, QImage> images_;
};

/// Border images, indicators, fader and dial sprites, optimiser pictures, view tile.
void draw_kit(output& out);
/// Renders the SVG icons of icon_table(); throws a std::runtime_error naming a file that does not render.
void draw_icons(output& out, const QString& svg_folder);
/// Program icon, logos and header bands; needs the wordmark's font family loaded.
void draw_brand(output& out, const QString& svg_folder, const QString& wordmark_family);
/// A picture of everything drawn, on the kit's background, for people to look at.
QImage contact_sheet(const output& out, const QString& label_family);

}  // namespace art
