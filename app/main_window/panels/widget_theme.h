#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace kv {
class button_custom;
class button_dark;
}  // namespace kv

/// One tile of the Theme panel: the thumbnail of a theme's background image over the button that applies the
/// theme, with "Save" and delete below. The theme itself is only the two paths. GUI thread only.
class widget_theme : public QWidget {
    Q_OBJECT
public:
    /// Stores the paths, prints them to standard output, makes the thumbnail through the toolkit's loader (a
    /// black one for an empty path or an image that cannot be read) and builds the buttons. No parent: the
    /// layout that takes the tile reparents it.
    widget_theme(const QString& background_path, const QString& lut_path);
    /// The same with the thumbnail made already (`thumbnail_of_file` of the background), for tiles sharing one.
    widget_theme(const QString& background_path, const QString& lut_path, const QImage& thumbnail);
    ~widget_theme() override;

    /// Builds the buttons in their grid.
    void init();
    /// The background image scaled to fit 75 × 50 keeping its aspect ratio (smooth), or 75 × 50 opaque black
    /// when image is null.
    static QImage thumbnail_of(const QImage& image);
    /// `thumbnail_of` the image at path read through the toolkit's loader (black for an empty path or an image
    /// that cannot be read).
    static QImage thumbnail_of_file(const QString& path);

    QImage thumbnail;
    QString background_path;
    QString lut_path;
    kv::button_custom* button_apply = nullptr;
    kv::button_dark* button_save = nullptr;
    kv::button_dark* button_delete = nullptr;
};
