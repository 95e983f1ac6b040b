/*
 * Draws a push button in two layers: a style sheet assembled from templates gives the frame and
 * text, and an icon painter puts a recoloured image on top. The style setters store their value
 * and call update_style, which rebuilds the whole sheet from the fields. The icon setters load a
 * slot, which prepares normal, highlighted and faded copies, and store in paint_icon a closure
 * that picks a copy from the button's state at each paint. Call set_icon before set_checked_icon
 * or set_pressed_icon, because a later set_icon replaces their closure. The mouse handlers add
 * hold-to-check and unchecking inside an exclusive group.
 */
#include "kv/widgets/kit/button/button_dark.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QButtonGroup>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <kv/image/toolkit_assert.h>
#include <kv/widgets/style_dark.h>

namespace kv {

// Read once, when a button's constructor assembles style_template; a change affects only buttons
// built afterwards.
bool button_dark::default_padding = true;

namespace {

// clang-format off
const char* const base_template_head =
    "QPushButton{"
        "color:" KV_DARK_RGB(KV_DARK_TEXT) ";"
        "border-style:none;border-width:3px;border-image:url(:/gui/button/%1_normal.png) 3 stretch;"
        "text-align:%2;%3;background:transparent;";
const char* const base_template_padding = "padding: 0.25em 1em;";
const char* const base_template_tail =
    "}"
    "QPushButton::hover{color:" KV_DARK_HOVER_TEXT ";}"
    KV_DARK_TOOLTIP;
// clang-format on

// The three variants share one pixel walk: 4 bytes per pixel, blue, green, red, alpha.
struct bgra {
    // The member order must match how Format_ARGB32 lies in memory on a little-endian machine.
    unsigned char b, g, r, a;
};

bgra* pixels_of(QImage& image) { return reinterpret_cast<bgra*>(image.bits()); }

// Rows of a 32-bit format carry no padding, so the buffer is one unbroken run of pixels: a 16 x 16
// icon has 1024 bytes, which makes 256.
qsizetype pixel_count(const QImage& image) { return qsizetype(image.sizeInBytes() / 4); }

unsigned char clamp_byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

}  // namespace

// --- icon slots ---------------------------------------------------------------------------------

void button_dark::img_highlighter::load() {
    // Converting first keeps the 4-byte walk inside the buffer whatever the file stores.
    const QImage loaded = QImage(path).convertToFormat(QImage::Format_ARGB32);
    image = loaded;
    image_highlighted = loaded;
    image_disabled = loaded;
    // Detach each copy so that recolouring one variant leaves the others alone.
    image.bits();
    image_highlighted.bits();
    image_disabled.bits();
    // Has to follow the conversion and the detaching, since it writes straight into the three
    // buffers. A file that cannot be read leaves null images, for which there is nothing to
    // recolour and the width becomes 0.
    recolor();
    width = image.width();
}

void button_dark::img_highlighter::reload() {
    if (!path.isEmpty()) load();
}

void button_dark::img_highlighter::recolor() {
    const qsizetype n = pixel_count(image);
    // One index walks all three buffers below, so they must hold equally many pixels.
    if (n != pixel_count(image_highlighted) || n != pixel_count(image_disabled)) return;
    bgra* normal = n ? pixels_of(image) : nullptr;
    bgra* highlighted = n ? pixels_of(image_highlighted) : nullptr;
    bgra* faded = n ? pixels_of(image_disabled) : nullptr;
    // Flat icons serve as a mask: each pixel takes the set colour and only its alpha survives from
    // the file. The disabled copy halves that alpha, so 255 becomes 127.
    if (!shaded) {
        for (qsizetype i = 0; i < n; ++i) {
            normal[i].r = color.r;
            normal[i].g = color.g;
            normal[i].b = color.b;
            highlighted[i].r = highlight_color.r;
            highlighted[i].g = highlight_color.g;
            highlighted[i].b = highlight_color.b;
            faded[i].r = color.r;
            faded[i].g = color.g;
            faded[i].b = color.b;
            faded[i].a = faded[i].a >> 1;
        }
        return;
    }
    // The pixel closest to the reference colour is moved onto the highlight colour, and every other
    // pixel by the same amount, so the icon keeps its shading.
    bgra reference{0, 0, 0, 0};
    // 765 is the largest possible distance, 3 x 255. The comparison is strict, so among equally
    // close pixels the first one wins.
    int best = 765;
    for (qsizetype i = 0; i < n; ++i) {
        const int distance =
            std::abs(normal[i].r - color.r) + std::abs(normal[i].g - color.g) + std::abs(normal[i].b - color.b);
        if (distance < best) {
            best = distance;
            reference = normal[i];
            if (distance == 0) break;
        }
    }
    for (qsizetype i = 0; i < n; ++i) {
        // The sum is computed as int and clamped only at the end, so it cannot wrap. With a
        // reference red of 100 and a highlight red of 250, a red of 50 becomes 200, while 120
        // would give 270 and ends at 255.
        highlighted[i].r = clamp_byte(highlighted[i].r + highlight_color.r - reference.r);
        highlighted[i].g = clamp_byte(highlighted[i].g + highlight_color.g - reference.g);
        highlighted[i].b = clamp_byte(highlighted[i].b + highlight_color.b - reference.b);
        faded[i].a = faded[i].a >> 1;
    }
}

// The closure holds the slot's address, not its images, so a reload shows at the next paint
// without a new closure; the slot must outlive it. An x or y of -1 centres the icon on that axis,
// and both are ignored when icon_fill is set.
std::function<void(QPainter&, QPushButton*)> button_dark::img_highlighter::get_custom_paint_ex(int x, int y) {
    return [this, x, y](QPainter& painter, QPushButton* button) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        auto* bd = qobject_cast<button_dark*>(button);
        // The check's message is part of the kit's contract: it names the place the contract fixes.
        kv::toolkit_assert(bd != nullptr, "kv_toolkit/kv/button_dark", 351,
                           "kv::button_dark::img_highlighter::get_custom_paint_ex(int, int)::<lambda(QPainter&, "
                           "QPushButton*)>",
                           "bd");
        // Disabled wins over everything else, so a disabled button shows no highlight even under
        // the mouse or when checked.
        const QImage& variant =
            !bd->isEnabled() ? image_disabled
            : (bd->underMouse() || (bd->highlight_when_checked && bd->isCheckable() && bd->isChecked()))
                ? image_highlighted
                : image;
        const int w = bd->width();
        const int h = bd->height();
        if (!bd->icon_fill) {
            const int left = x == -1 ? (w - image.width()) / 2 : x;
            const int top = y == -1 ? (h - image.height()) / 2 : y;
            painter.drawImage(QPoint(left, top), variant);
        } else {
            QRect target(0, 0, w, h);
            const int fill = bd->icon_fill_width;
            if (fill > 0) {
                // The target keeps the button's proportions, not the icon's. For a 100 x 50 button
                // and a fill width of 40 the height is 20 and the target starts at (30, 15). The
                // division is done in float because 40 / 100 in integers would be 0.
                const int fill_height = int(std::lround(float(fill) / float(w) * float(h)));
                target = QRect(w / 2 - fill / 2, h / 2 - fill_height / 2, fill, fill_height);
            }
            painter.drawImage(target, variant, variant.rect());
        }
        if (bd->checked_frame && bd->isCheckable() && bd->isChecked()) {
            painter.setPen(QPen(QBrush(QColor(KV_DARK_MUTED)), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            // The outline runs along the widget's edge, so half of the 2-pixel pen is clipped and
            // about one pixel stays visible.
            painter.drawRect(QRect(0, 0, w, h));
        }
    };
}

// --- button -------------------------------------------------------------------------------------

button_dark::button_dark(const QString& text, QWidget* parent)
    : QPushButton(text, parent),
      style_template(QString::fromLatin1(base_template_head) +
                     (default_padding ? QString::fromLatin1(base_template_padding) : QString()) +
                     QString::fromLatin1(base_template_tail)),
      style_disabled(QStringLiteral("QPushButton::disabled{color:" KV_DARK_DISABLED_TEXT ";}")),
      style_disabled_color(QStringLiteral("QPushButton::disabled{color:rgba(%1,%2,%3,50%);}")),
      style_checked_template(QStringLiteral("QPushButton::checked{border-style:none;border-width:3px;"
                                            "border-image:url(:/gui/button/%1_pressed.png) 3 stretch;}")),
      style_pressed_template(QStringLiteral("QPushButton::pressed{border-style:none;border-width:3px;"
                                            "border-image:url(:/gui/button/%1_pressed.png) 3 stretch;}")),
      style_padding(QStringLiteral("padding-left: %1px; padding-right: %1px;")),
      image_name(QStringLiteral("dark")),
      text_align(QStringLiteral("center")) {
    update_style();
    setFocusPolicy(Qt::NoFocus);
}

button_dark::button_dark(QWidget* parent) : button_dark(QString(), parent) {}

button_dark::~button_dark() = default;

void button_dark::set_button_image(const QString& name) {
    image_name = name;
    update_style();
}

void button_dark::set_text_alignment(const QString& align) {
    text_align = align;
    update_style();
}

// Only the two style flags change the sheet. The frame and highlight flags are read by the icon
// painter, so they show nothing on a button without an icon.
void button_dark::set_state_looks(bool frame_when_checked, bool style_when_checked, bool highlight_checked,
                                  bool style_when_pressed) {
    checked_frame = frame_when_checked;
    style_checked = style_when_checked;
    highlight_when_checked = highlight_checked;
    style_pressed = style_when_pressed;
    update_style();
}

void button_dark::set_padding(int pixels) {
    padding = pixels;
    update_style();
}

void button_dark::set_text_color(const pixel_argb& color) {
    text_color = color;
    text_color_set = true;
    update_style();
}

void button_dark::reset_text_color() {
    text_color_set = false;
    update_style();
}

// Starts from the templates every time, because a filled marker cannot be filled again.
void button_dark::update_style() {
    QString sheet = style_template;
    // The state rules join the sheet before any marker is filled, so that one arg call puts the
    // image name into all of them; "dark" gives dark_normal.png and dark_pressed.png.
    if (style_checked) sheet += style_checked_template;
    if (style_pressed) sheet += style_pressed_template;
    // Only the markers a template holds are filled: the flat and round templates hold none, and QString::arg
    // warns about every missing one.
    if (sheet.contains(QLatin1String("%1"))) sheet = sheet.arg(image_name);
    // QString::arg fills the lowest-numbered marker left, so the order %1, %2, %3 must be kept.
    if (sheet.contains(QLatin1String("%2"))) sheet = sheet.arg(text_align);
    QString part;
    if (padding != 0) part = style_padding.arg(padding);
    if (text_color_set) {
        part += QStringLiteral("color:rgba(%1,%2,%3,%4);")
                    .arg(int(text_color.r))
                    .arg(int(text_color.g))
                    .arg(int(text_color.b))
                    .arg(int(text_color.a));
        // Filled before it is appended, since its own %1 to %3 would otherwise clash with the
        // sheet's markers.
        sheet += style_disabled_color.arg(int(text_color.r)).arg(int(text_color.g)).arg(int(text_color.b));
    } else {
        sheet += style_disabled;
    }
    // An empty part is passed too, so that no bare %3 is left in the sheet.
    if (sheet.contains(QLatin1String("%3"))) sheet = sheet.arg(part);
    setStyleSheet(sheet);
}

// Relies on the width stored by the last load, so the icon has to be set first. An icon 24 pixels
// wide with 6 and 10 gives a fixed width of 40.
void button_dark::set_width_around_icon(int left, int right) { setFixedWidth(left + icon.width + right); }

void button_dark::set_slot_icon(img_highlighter& slot, const QString& path, const pixel_argb& highlight_color,
                                const pixel_argb& color) {
    // The colours go in before the load, which recolours at once. An empty path loads nothing and
    // leaves the slot's earlier images in place.
    slot.highlight_color = highlight_color;
    slot.color = color;
    if (!QFile::exists(path)) qDebug() << "Can't open icon" << path;
    slot.path = path;
    if (!path.isEmpty()) slot.load();
}

void button_dark::set_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                           const pixel_argb& color) {
    set_slot_icon(icon, path, highlight_color, color);
    paint_icon = icon.get_custom_paint_ex(x, y);
    update();
}

void button_dark::set_icon_shaded(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                  const pixel_argb& color) {
    // Must be set before set_icon, whose load already chooses between flat and shaded recolouring.
    icon.shaded = true;
    set_icon(path, x, y, highlight_color, color);
}

void button_dark::set_checked_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                   const pixel_argb& color) {
    set_slot_icon(checked_icon, path, highlight_color, color);
    style_checked = false;
    // Both painters use the x and y given here, so the normal icon moves to this position as well.
    // The check state is read at each paint.
    paint_icon = [this, normal = icon.get_custom_paint_ex(x, y), checked = checked_icon.get_custom_paint_ex(x, y)](
                     QPainter& painter, QPushButton* button) {
        if (isChecked()) {
            checked(painter, button);
        } else {
            normal(painter, button);
        }
    };
    update();
}

void button_dark::set_checked_icon_shaded(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                          const pixel_argb& color) {
    checked_icon.shaded = true;
    set_checked_icon(path, x, y, highlight_color, color);
}

void button_dark::set_pressed_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                   const pixel_argb& color) {
    set_slot_icon(pressed_icon, path, highlight_color, color);
    // Replaces the closure of set_checked_icon if there was one. A press consumed by hold_to_check
    // does not set the button down, so it keeps showing the normal icon.
    paint_icon = [this, normal = icon.get_custom_paint_ex(x, y), pressed = pressed_icon.get_custom_paint_ex(x, y)](
                     QPainter& painter, QPushButton* button) {
        if (isDown()) {
            pressed(painter, button);
        } else {
            normal(painter, button);
        }
    };
    update();
}

void button_dark::set_pressed_icon_shaded(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                          const pixel_argb& color) {
    pressed_icon.shaded = true;
    set_pressed_icon(path, x, y, highlight_color, color);
}

void button_dark::paintEvent(QPaintEvent* event) {
    if (draw_base) QPushButton::paintEvent(event);
    // Created only after the base class has finished painting, as a widget takes one active
    // painter at a time. paint_extra shares this painter and inherits the pen and hints the icon
    // left.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (paint_icon) paint_icon(painter, this);
    if (paint_extra) paint_extra(painter);
}

void button_dark::mousePressEvent(QMouseEvent* event) {
    press_modifiers = int(event->modifiers());
    if (isCheckable() && hold_to_check) {
        if (event->button() == Qt::LeftButton) {
            // Returning without the base class leaves the button not down, so the base release
            // handler makes no click that would toggle the state again.
            setChecked(true);
            return;
        }
        if (event->button() == Qt::RightButton) {
            // A right press latches the state: the release unchecks for the left button only.
            setChecked(!isChecked());
            return;
        }
    }
    QPushButton::mousePressEvent(event);
}

void button_dark::mouseReleaseEvent(QMouseEvent* event) {
    QButtonGroup* buttons = group();
    // Applies only to a button that was already checked; the click that checks it takes the
    // ordinary path below.
    if (buttons && buttons->exclusive() && uncheck_in_group && buttons->checkedButton() == this && isChecked()) {
        // An exclusive group refuses to uncheck its checked button; it lets go while not exclusive.
        buttons->setExclusive(false);
        // Slots connected to the click run in here and find the group not exclusive.
        QPushButton::mouseReleaseEvent(event);
        // A completed click has already unchecked the button; this covers a release that made no
        // click.
        setChecked(false);
        buttons->setExclusive(true);
        if (on_release) on_release(event);
        return;
    }
    if (isCheckable() && isChecked() && hold_to_check && event->button() == Qt::LeftButton) setChecked(false);
    // Runs before the base class makes the click, so the callback sees the check state from before
    // the toggle.
    if (on_release) on_release(event);
    QPushButton::mouseReleaseEvent(event);
    // Cleared last, so slots run by the click can still read the modifiers held at the press.
    press_modifiers = 0;
}

void button_dark::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void button_dark::dropEvent(QDropEvent* event) {
    if (on_drop) {
        on_drop(event);
    } else {
        QPushButton::dropEvent(event);
    }
}

}  // namespace kv
