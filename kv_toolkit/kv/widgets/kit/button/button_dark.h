#pragma once

#include <functional>

#include <QImage>
#include <QPushButton>
#include <QString>

#include <kv/image/store/pixel.h>

class QDragEnterEvent;
class QDropEvent;
class QMouseEvent;
class QPainter;

namespace kv {

/// The kit's push button. Its style sheet is composed from the text templates below (a 3-pixel border
/// image stretched over the button, text colour, hover colour, optional checked and pressed border
/// images, padding, disabled colour) by `update_style`, which every style setter ends with. An icon is
/// loaded once and recoloured into three variants (normal; highlighted for mouse-over and, optionally,
/// the checked state; faded for the disabled state) that a paint callback draws over the styled
/// button. Separate icons may show while checked or while held down. Takes no keyboard focus.
/// GUI thread only.
class button_dark : public QPushButton {
    Q_OBJECT
public:
    /// One icon slot: a file recoloured into three prepared variants.
    struct img_highlighter {
        /// Flat: colour of the normal and disabled variants. Shaded: the reference colour.
        pixel_argb color{0, 0, 0, 255};
        /// Flat: colour of the highlighted variant. Shaded: where the reference colour is moved to.
        pixel_argb highlight_color{0, 0, 0, 255};
        QString path;  ///< empty = no icon
        QImage image;
        QImage image_highlighted;
        QImage image_disabled;
        int width = 0;        ///< of `image` after the last load
        bool shaded = false;  ///< false: one-colour silhouette; true: keeps the icon's own shading

        /// Loads `path` into the three variants and recolours them. Every icon is first converted to
        /// non-premultiplied 32-bit ARGB, so 8-bit, 24-bit and indexed files recolour like 32-bit ones.
        void load();
        /// Loads when `path` is not empty.
        void reload();
        /// Recolours the three freshly loaded variants in place (flat or shaded, see the class notes).
        void recolor();
        /// The icon painter for this slot, drawing at (x, y) in button pixels (-1: centred on that axis).
        /// It throws the toolkit's consistency-check text when used on anything but a `kv::button_dark`.
        std::function<void(QPainter&, QPushButton*)> get_custom_paint_ex(int x, int y);
    };

    explicit button_dark(const QString& text, QWidget* parent = nullptr);
    explicit button_dark(QWidget* parent = nullptr);
    ~button_dark() override;

    /// Read by every constructor: whether the base template carries "padding: 0.25em 1em;". Set at start.
    static bool default_padding;

    void set_button_image(const QString& name);
    void set_text_alignment(const QString& align);
    void set_state_looks(bool frame_when_checked, bool style_when_checked, bool highlight_checked,
                         bool style_when_pressed);
    void set_padding(int pixels);
    void set_text_color(const pixel_argb& color);
    void reset_text_color();
    /// Composes the style sheet from the templates and members and applies it.
    void update_style();

    /// Fixed width = left + the normal icon's width + right.
    void set_width_around_icon(int left, int right);
    Qt::KeyboardModifiers pressed_modifiers() const { return Qt::KeyboardModifiers(press_modifiers); }

    /// The normal icon, drawn at (x, y) (-1 centres) in flat colours `color` and `highlight_color`.
    void set_icon(const QString& path, int x, int y, const pixel_argb& highlight_color, const pixel_argb& color);
    /// The same, shading-preserving (the slot stays shaded for later calls).
    void set_icon_shaded(const QString& path, int x, int y, const pixel_argb& highlight_color, const pixel_argb& color);
    /// An icon shown while checked instead of the normal icon (drawn at this call's x and y, both).
    void set_checked_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                          const pixel_argb& color);
    void set_checked_icon_shaded(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                 const pixel_argb& color);
    /// An icon shown while held down instead of the normal icon.
    void set_pressed_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                          const pixel_argb& color);
    void set_pressed_icon_shaded(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                 const pixel_argb& color);

    QString style_template;
    QString style_disabled;
    QString style_disabled_color;
    QString style_checked_template;
    QString style_pressed_template;
    QString style_padding;
    QString image_name;
    QString text_align;
    img_highlighter icon;
    img_highlighter checked_icon;
    img_highlighter pressed_icon;
    bool checked_frame = false;
    bool highlight_when_checked = true;
    bool style_checked = true;
    bool style_pressed = true;
    /// A click on the checked button of an exclusive group unchecks it (the group then has none checked).
    bool uncheck_in_group = false;
    int padding = 0;
    pixel_argb text_color{0, 0, 0, 255};
    bool text_color_set = false;
    /// On a checkable button: the left button checks while held, the right button toggles.
    bool hold_to_check = false;
    int press_modifiers = 0;
    std::function<void(QPainter&)> paint_extra;
    std::function<void(QPainter&, QPushButton*)> paint_icon;
    std::function<void(QDropEvent*)> on_drop;
    std::function<void(QMouseEvent*)> on_release;
    bool icon_fill = false;
    int icon_fill_width = 0;
    bool draw_base = true;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void set_slot_icon(img_highlighter& slot, const QString& path, const pixel_argb& highlight_color,
                       const pixel_argb& color);
};

}  // namespace kv
