#pragma once

#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>

namespace kv {
class label;
}

/// One button of the thumbnail strip: the photo's base name over the preview of its keyed result, painted over
/// the main view's background kind; outlined while its photo is the current one. A click saves the current
/// brush and opens the photo. Reads the one main window at every paint. GUI thread only.
class widget_thumbnail : public QPushButton {
    Q_OBJECT
public:
    widget_thumbnail(const QString& photo_path, const QString& mask_path, QWidget* parent);
    ~widget_thumbnail() override;

    /// Where a preview of preview_size is drawn in a button of button_size: 75 wide and 75 / aspect high for an
    /// aspect above 1.5, else 50 high and aspect × 50 wide (truncated); centred, 10 pixels below the middle.
    /// Empty for a preview smaller than 1 × 1.
    static QRect preview_box(QSize preview_size, QSize button_size);
    /// Shows the caption in bold while the photo is held in the last-images buffer.
    void mark_buffered(bool buffered);

    kv::label* label = nullptr;
    QString photo_path;
    QString mask_path;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool buffered_ = false;
    bool captioned_ = false;
};
