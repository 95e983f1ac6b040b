// Shows every widget of the dark kit in fixed states on one window, for looking at the kit as a whole.
//
//   kit_gallery                          opens the window
//   kit_gallery --shot FILE.png          writes the window's picture to FILE.png and exits (0 on success)
//   kit_gallery --dialogs FILE.png       writes a picture of the kit's input dialogs in both styles, each
//                                        run as the program runs it, and exits
// Both options may be given together.
//
// The icons and the switch faces are drawn here at start-up (a flat silhouette, a shaded disc, an 8-bit
// grey icon, a switch off and on), and the optimiser's histogram is that of a synthetic green-screen
// photo, so the gallery needs nothing but the kit's own compiled-in images, and works without them too.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>
#include <kv/widgets/kit/button/button.h>
#include <kv/widgets/kit/button/button_combobox.h>
#include <kv/widgets/kit/button/button_custom.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/button/button_dark_flat.h>
#include <kv/widgets/kit/button/button_dark_round.h>
#include <kv/widgets/kit/button/button_html.h>
#include <kv/widgets/kit/button/button_toggle.h>
#include <kv/widgets/kit/button/button_toggle_switch.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/checkbox_flat.h>
#include <kv/widgets/kit/clickable_label.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/combobox_lineedit.h>
#include <kv/widgets/kit/dark_bars.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/fader_long_round.h>
#include <kv/widgets/kit/fader/fader_normal_vertical_texts.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/input_dialog.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/textedit.h>
#include <kv/widgets/kit/widget_fold.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/prompt_provider.h>
#include <kv/widgets/qt/layout.h>
#include <kv/widgets/qt/widget_fold.h>
#include <kv/widgets/style_dark.h>

#include "synthetic_photo.h"

namespace {

namespace q = kv::qt;

// The initialiser lists blue first, then green, red and alpha, which is why 133 leads here while
// the colour reads rgb(129,136,133). The same order holds for the text colour in buttons_column,
// where {80, 180, 240, 255} is the orange rgb(240,180,80).
const kv::pixel_argb icon_color{133, 136, 129, 255};       // the panels' icon grey, rgb(129,136,133)
const kv::pixel_argb highlight_color{240, 240, 240, 255};  // hovered, rgb(240,240,240)

// The window is fixed at this size and build_gallery divides it with fixed numbers: 510 of the
// 1050 pixels of height go to the upper half and 540 stay for the lower one. A change here has to
// be matched by the row and column sizes there.
constexpr QSize gallery_size(1900, 1050);

// Room for the longest row caption ("8-bit, shaded", "clickable labels") at the gallery's font.
constexpr int caption_width = 135;

// Holds file paths, not pictures: the button classes are handed a path, so the drawn images have
// to exist on disk. The paths are valid as long as the temporary folder that main owns. draw_icons
// fills the struct by position, so the order of the members matters.
struct icon_files {
    QString flat;        // 32-bit silhouette: a play triangle and a bar
    QString shaded;      // 32-bit disc with its own shading
    QString grey8;       // 8-bit grey ramp, no alpha
    QString switch_off;  // a switch's face, knob on the left
    QString switch_on;   // knob on the right, lit track
};

/// A 44 x 22 switch face: a rounded track and a round knob.
QImage switch_face(bool on) {
    // The track and the knob share the centre line y = 11 (3.5 + 15 / 2 and 5 + 12 / 2). The
    // track's half-pixel offsets put its 1-pixel outline on pixel centres, which keeps the
    // straight edges sharp under antialiasing.
    QImage face(44, 22, QImage::Format_ARGB32);
    face.fill(QColor(KV_DARK_BACKGROUND));
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(KV_DARK_BORDER), 1));
    p.setBrush(on ? QColor(70, 130, 90) : QColor(KV_DARK_COMBO_FIELD));
    p.drawRoundedRect(QRectF(1.5, 3.5, 41, 15), 7.5, 7.5);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(230, 236, 232) : QColor(KV_DARK_MUTED));
    // The knob is 12 wide, so it covers x 4 to 16 when off and 24 to 36 when on, inside the
    // track's 1.5 to 42.5 in both cases.
    p.drawEllipse(QRectF(on ? 24 : 4, 5, 12, 12));
    return face;
}

// Writes five PNG files into the folder and returns their paths. It needs a running QApplication
// no more than QImage does, but it has to run before build_gallery, whose buttons are given these
// paths.
icon_files draw_icons(const QTemporaryDir& folder) {
    icon_files files{folder.filePath("flat.png"), folder.filePath("shaded.png"), folder.filePath("grey8.png"),
                     folder.filePath("switch_off.png"), folder.filePath("switch_on.png")};
    switch_face(false).save(files.switch_off);
    switch_face(true).save(files.switch_on);

    QImage flat(16, 16, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared first; the parts outside the
    // shapes then stay fully transparent. The painter lives in its own block so that it has
    // finished with the image before the image is saved.
    flat.fill(Qt::transparent);
    {
        QPainter p(&flat);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(11, 8), QPointF(2, 14)}));
        p.drawRect(QRectF(12, 2, 2.5, 12));
    }
    flat.save(files.flat);

    QImage shaded(18, 18, QImage::Format_ARGB32);
    shaded.fill(Qt::transparent);
    {
        QPainter p(&shaded);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient starts at (6, 6), up and to the left of the disc's centre (9, 9), so the
        // disc looks lit from the upper left. The far edge of the disc lies just outside the
        // radius of 12 and takes the last colour.
        QRadialGradient gradient(QPointF(6, 6), 12);
        gradient.setColorAt(0, QColor(KV_DARK_MUTED).lighter(150));
        gradient.setColorAt(1, QColor(KV_DARK_MUTED).darker(200));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(QRectF(1, 1, 16, 16));
    }
    shaded.save(files.shaded);

    // The ramp rises along the diagonal from 40 at (0, 0) to 40 + 30 * 6 = 220 at (15, 15), so the
    // cast to uchar does not wrap. A larger image or a steeper step would have to stay within 255.
    QImage grey(16, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) grey.scanLine(y)[x] = static_cast<uchar>(40 + (x + y) * 6);
    grey.save(files.grey8);
    return files;
}

/// A plain widget carrying a new cell layout.
q::layout* area(QWidget** widget, int wrap, int direction) {
    *widget = new QWidget;
    // The caller gets two things: the layout as the result and the new widget through the pointer.
    // The widget has no parent yet, so the caller has to place it somewhere. `wrap` is the number
    // of cells after which the next widget starts a new row.
    return new q::layout(*widget, wrap, direction);
}

kv::label* caption(const QString& text) {
    auto* l = new kv::label(text);
    // The rule is appended to the label's own style sheet, since setStyleSheet replaces the whole
    // text and would drop what the constructor set. Coming last, it wins over an earlier rule of
    // equal weight.
    l->setStyleSheet(l->styleSheet() + QStringLiteral("QLabel{color:" KV_DARK_RGB(KV_DARK_FOLD_TEXT) ";}"));
    return l;
}

kv::label* heading(const QString& text) {
    auto* l = new kv::label(text);
    l->setStyleSheet(l->styleSheet() + QStringLiteral("QLabel{font-size:15px;font-weight:bold;}"));
    return l;
}

kv::button_dark* icon_button(const QString& path, bool shaded) {
    auto* b = new kv::button_dark;
    if (shaded) {
        // Both setters take the hovered colour before the resting one. Swapping the two would
        // compile without complaint, as they have the same type.
        b->set_icon_shaded(path, -1, -1, highlight_color, icon_color);
    } else {
        b->set_icon(path, -1, -1, highlight_color, icon_color);
    }
    return b;
}

/// Shows the hovered look without a mouse: the attribute is what the style and the icon painter read.
void pretend_hovered(QWidget* w) { w->setAttribute(Qt::WA_UnderMouse); }

// Builds a grid of four cells per row, a caption and three samples. Rows are not marked in the
// layout: a new one starts when four cells are used up. Each row therefore has to hold exactly
// three samples, or the next caption would land in the row above and all later ones would shift.
QWidget* buttons_column(const icon_files& icons) {
    QWidget* column;
    q::layout* l = area(&column, 4, 0);
    // The caption column has a fixed width; the columns given as 0 share what is left.
    l->column_widths = {caption_width, 0, 0, 0};
    // The layout options such as q::margin and q::column_span are shared namespace objects, not
    // locals. A value stays set after the function returns, so a builder assigns an option before
    // it names it in an add call, and resets the span to 1 after a wide cell.
    q::margin = {3, 6, 3, 0};
    const auto add = [l](QWidget* w) { l->add(w, {q::margin}); };
    const auto row = [&](const QString& text) {
        l->add(caption(text), {q::margin});
        // The caption has just been placed, so last_position.row is the index of the new row.
        // Resizing to index + 1 gives the row its own entry: after the heading in row 0, the first
        // caption lands in row 1, the list grows from one entry to two, and the last one becomes
        // 34.
        l->row_heights.resize(std::size_t(l->last_position.row) + 1, 0);
        l->row_heights.back() = 34;
    };

    // The heading takes all four cells, so the first caption begins on a fresh row.
    q::column_span = 4;
    l->add(heading("Dark push button"), {q::column_span});
    l->row_heights = {30};
    q::column_span = 1;

    row("text");
    add(new kv::button_dark("Enabled"));
    auto* disabled = new kv::button_dark("Disabled");
    disabled->setEnabled(false);
    add(disabled);
    auto* hovered = new kv::button_dark("Hovered");
    pretend_hovered(hovered);
    add(hovered);

    row("states");
    auto* checked = new kv::button_dark("Checked");
    checked->setCheckable(true);
    checked->setChecked(true);
    add(checked);
    auto* pressed = new kv::button_dark("Pressed");
    // setDown draws the button as held without emitting pressed or clicked, and no mouse is needed
    // to keep it that way.
    pressed->setDown(true);
    add(pressed);
    auto* looks_off = new kv::button_dark("No looks");
    // This button is really checked, like the one two cells before it; the difference in the
    // picture comes from set_state_looks alone.
    looks_off->setCheckable(true);
    looks_off->setChecked(true);
    looks_off->set_state_looks(false, false, false, false);
    add(looks_off);

    row("style setters");
    auto* coloured = new kv::button_dark("Colour");
    coloured->set_text_color({80, 180, 240, 255});
    add(coloured);
    auto* padded = new kv::button_dark("Pad 8");
    padded->set_padding(8);
    padded->set_text_alignment("left");
    add(padded);
    auto* header = new kv::button_dark("Header");
    header->set_button_image("header");
    add(header);

    // Crosses two kinds of source image, 32-bit and 8-bit without alpha, with the two ways of
    // setting an icon, flat and shaded. Each entry becomes a row showing the button at rest,
    // hovered and disabled.
    const struct {
        const char* text;
        QString path;
        bool shaded;
    } icon_rows[] = {
        {"flat icon", icons.flat, false},
        {"shaded icon", icons.shaded, true},
        {"8-bit, flat", icons.grey8, false},
        {"8-bit, shaded", icons.grey8, true},
    };
    q::margin_left = 6;
    for (const auto& r : icon_rows) {
        row(r.text);
        q::fixed_size = {23, 22};
        l->add(icon_button(r.path, r.shaded), {q::fixed_size, q::margin_left});
        // A widget can sit in one cell only and holds one state, so the three states need three
        // separate buttons made from the same file.
        auto* lit = icon_button(r.path, r.shaded);
        pretend_hovered(lit);
        l->add(lit, {q::fixed_size, q::margin_left});
        auto* off = icon_button(r.path, r.shaded);
        off->setEnabled(false);
        l->add(off, {q::fixed_size, q::margin_left});
    }

    row("checked, frame");
    q::fixed_size = {23, 22};
    auto* framed = icon_button(icons.flat, false);
    framed->setCheckable(true);
    framed->setChecked(true);
    framed->set_state_looks(true, false, true, true);
    l->add(framed, {q::fixed_size, q::margin_left});
    auto* swapped = icon_button(icons.flat, false);
    // The button starts from the flat silhouette and gets the shaded disc for its checked state,
    // so the picture shows whether the exchange works. Its neighbour keeps one icon and shows the
    // checked state by its looks instead.
    swapped->set_checked_icon(icons.shaded, -1, -1, highlight_color, icon_color);
    swapped->setCheckable(true);
    swapped->setChecked(true);
    l->add(swapped, {q::fixed_size, q::margin_left});
    auto* filled = new kv::button_dark;
    filled->set_icon_shaded(icons.shaded, -1, -1, highlight_color, icon_color);
    filled->icon_fill = true;
    filled->icon_fill_width = 18;
    q::fixed_size = {40, 22};
    l->add(filled, {q::fixed_size, q::margin_left});

    // A last row of height 0 is the flexible one and takes the leftover height, so the rows above
    // keep their fixed heights and stay at the top.
    l->row_heights.push_back(0);
    return column;
}

// Uses the same four-cell rows as buttons_column, with a height that can differ per row. Rows with
// fewer than three samples are filled up with empty widgets or a wider cell.
QWidget* inputs_column() {
    QWidget* column;
    q::layout* l = area(&column, 4, 0);
    l->column_widths = {caption_width, 0, 0, 0};
    q::margin = {3, 6, 3, 0};
    const auto add = [l](QWidget* w) { l->add(w, {q::margin}); };
    const auto row = [&](const QString& text, int height = 30) {
        l->add(caption(text), {q::margin});
        l->row_heights.resize(std::size_t(l->last_position.row) + 1, 0);
        l->row_heights.back() = height;
    };

    q::column_span = 4;
    l->add(heading("Basic widgets"), {q::column_span});
    l->row_heights = {30};
    q::column_span = 1;

    row("labels");
    add(new kv::label("Plain label"));
    auto* painted = new kv::label("hidden text");
    // The callback runs at paint time, long after this function has returned, so the label is
    // captured by pointer value; a reference to the local variable would dangle. Since the label
    // owns the callback, the pointer is good whenever the callback runs. The width is read inside
    // it for the same reason, as the final size is not known yet.
    painted->paint_callback = [painted](QPainter& p) {
        QLinearGradient g(0, 0, painted->width(), 0);
        g.setColorAt(0, QColor(KV_DARK_EDIT_FIELD));
        g.setColorAt(1, QColor(KV_DARK_MUTED));
        p.fillRect(painted->rect().adjusted(0, 4, 0, -4), g);
        p.setPen(QColor(KV_DARK_TEXT));
        p.drawText(painted->rect(), Qt::AlignCenter, "callback");
    };
    add(painted);
    // An empty widget uses up the fourth cell of the row.
    add(new QWidget);

    row("clickable labels");
    add(new kv::clickable_label("Clickable"));
    auto* under = new kv::clickable_label("Under the mouse");
    // This label is sent a real enter event, unlike the buttons, for which pretend_hovered sets an
    // attribute. sendEvent delivers before it returns and does not take ownership, so the event
    // may live on the stack.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(under, &enter);
    add(under);
    add(new QWidget);

    row("check boxes");
    add(new kv::checkbox("Unchecked"));
    add(new kv::checkbox("Checked", nullptr, true));
    auto* off = new kv::checkbox("Disabled", nullptr, true);
    off->setEnabled(false);
    add(off);

    row("colour squares");
    auto* red = new kv::checkbox("Red", nullptr, true);
    red->set_style(6, QColor(200, 60, 50), "", "", QColor(KV_DARK_TEXT));
    add(red);
    auto* blue = new kv::checkbox("Blue");
    blue->set_style(6, QColor(60, 90, 200), "", "", QColor(KV_DARK_TEXT));
    add(blue);
    auto* flat = new kv::checkbox_flat("", nullptr, true);
    // Plain filled images of 28 x 14 serve as the box's faces, so this sample does not depend on
    // an image file. Three are handed over, but the box is checked and enabled, so one state is on
    // view.
    QImage on(28, 14, QImage::Format_ARGB32);
    on.fill(QColor(90, 160, 110));
    QImage no(28, 14, QImage::Format_ARGB32);
    no.fill(QColor(KV_DARK_BORDER));
    QImage dim(28, 14, QImage::Format_ARGB32);
    dim.fill(QColor(KV_DARK_DISABLED_BORDER));
    flat->set_images(on, no, dim);
    add(flat);

    row("radio buttons");
    auto* r1 = new kv::radio("First");
    r1->setChecked(true);
    add(r1);
    add(new kv::radio("Second"));
    auto* r3 = new kv::radio("Disabled");
    r3->setEnabled(false);
    add(r3);

    row("combo boxes");
    auto* combo = new kv::combobox(nullptr, false);
    combo->addItems({"Green backdrop", "Blue backdrop", "Red backdrop"});
    add(combo);
    auto* fixed = new kv::combobox(nullptr, true);
    fixed->addItems({"100 %", "200 %"});
    fixed->setEnabled(false);
    add(fixed);
    auto* editable = new kv::combobox(nullptr, false);
    editable->setEditable(true);
    // The kit's line edit takes the place of the one that setEditable created, and the combo box
    // owns it from here on. The item is added afterwards: the first item added to an empty box
    // becomes current and so fills the new field.
    editable->setLineEdit(new kv::combobox_lineedit);
    editable->addItems({"Editable"});
    add(editable);

    row("line edits");
    add(new kv::lineedit("photo_0001.jpg"));
    auto* warned = new kv::lineedit("red border");
    warned->set_border_color(QColor(200, 60, 50));
    add(warned);
    auto* grey = new kv::lineedit("disabled");
    grey->setEnabled(false);
    add(grey);

    // The row is 90 pixels high, while the text has 30 lines, so the vertical bar is needed.
    row("text edit, bars", 90);
    auto* text = new kv::textedit;
    QString lines;
    for (int i = 1; i <= 30; ++i) lines += QString("Line %1 of a long text that needs scroll bars both ways.\n").arg(i);
    text->setPlainText(lines);
    // With wrapping on, the long lines would be broken to the width of the field and the
    // horizontal bar would not appear.
    text->setLineWrapMode(QTextEdit::NoWrap);
    text->setStyleSheet("QTextEdit{background:" KV_DARK_RGB(KV_DARK_EDIT_FIELD) ";color:" KV_DARK_RGB(
        KV_DARK_TEXT) ";border:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";}");
    kv::set_dark_scrollbars(text);
    // The text takes two cells, which with the caption and the progress bar makes up the four of
    // the row.
    q::column_span = 2;
    l->add(text, {q::margin, q::column_span});
    q::column_span = 1;
    auto* progress = new QProgressBar;
    // A QProgressBar runs from 0 to 100 unless told otherwise, so this is 60 %.
    progress->setValue(60);
    kv::set_dark_progressbar(progress);
    q::fixed_height = 24;
    l->add(progress, {q::margin, q::fixed_height, q::margin_top});

    l->row_heights.push_back(0);
    return column;
}

QWidget* folds_column() {
    // Sections stack in a box layout, as in the program's panel columns; the grid section needs a cell
    // layout around it, and the form inside the panel is laid out by one.
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(3, 6, 3, 6);
    stack->setSpacing(8);
    stack->addWidget(heading("Fold sections and panels"));

    auto* open = new kv::widget_fold("Open section", nullptr, 300, true);
    auto* open_content = new QVBoxLayout;
    open_content->setContentsMargins(10, 0, 10, 6);
    open_content->addWidget(new kv::checkbox("Content of an open fold", nullptr, true));
    open_content->addWidget(new kv::lineedit("and a line edit"));
    open->set_content_layout(open_content);
    open->insert_header_widget(new kv::clickable_label("?"));
    stack->addWidget(open);

    auto* closed = new kv::widget_fold("Closed section", nullptr, 300, false);
    auto* closed_content = new QVBoxLayout;
    // This label is in the picture only if the closed section fails to hide its content, which its
    // text makes plain at once.
    closed_content->addWidget(new kv::label("never shown"));
    closed->set_content_layout(closed_content);
    closed->use_arrow_style();
    stack->addWidget(closed);

    QWidget* grid_area;
    q::layout* around = area(&grid_area, 1, 0);
    auto* grid_fold = new q::widget_fold("Grid section", nullptr, 0.2, 28);
    grid_fold->content_layout->add(new kv::label("Content of the grid section"));
    grid_fold->content_layout->row_heights = {24};
    around->add(grid_fold);
    // The row's height and the fixed height of the widget below are the same 60 pixels and have to
    // change together. The fixed height keeps the surrounding box layout from stretching or
    // squeezing the cell layout.
    around->row_heights = {60};
    grid_area->setFixedHeight(60);
    stack->addWidget(grid_area);

    // A panel whose content is laid out by the cell layout: two columns of captions and fields.
    QWidget* form;
    q::layout* grid = area(&form, 2, 0);
    grid->column_widths = {90, 0};
    q::margin = {4, 8, 4, 8};
    grid->add(caption("Width"), {q::margin});
    grid->add(new kv::lineedit("4000"), {q::margin});
    grid->add(caption("Height"), {q::margin});
    grid->add(new kv::lineedit("6000"), {q::margin});
    grid->add(caption("Format"), {q::margin});
    auto* format = new kv::combobox(nullptr, false);
    format->addItems({"PNG", "TIFF", "JPEG"});
    grid->add(format, {q::margin});
    // The button gets a row of its own across both columns. The form is then four rows, which the
    // list of heights below has to match.
    q::column_span = 2;
    // The dark button's padding and 3-pixel border need about 34 pixels around a line of text.
    q::fixed_size = {90, 34};
    grid->add(new kv::button_dark("Apply"), {q::margin, q::column_span, q::fixed_size});
    q::column_span = 1;
    grid->row_heights = {32, 32, 32, 44};
    auto* framed = new kv::panel(form, false);
    // Three rows of 32, one of 44 and 6 pixels for the panel around the form give 146. If a row is
    // added to the form or made taller, this sum has to follow, or the last row would be cut off.
    framed->setFixedHeight(32 * 3 + 44 + 6);
    stack->addWidget(framed);

    // The message box's look, embedded as a plain widget instead of a dialog.
    auto* box = new kv::message_box(QMessageBox::Question, "Question", "Overwrite the existing file?",
                                    QMessageBox::NoButton, nullptr);
    box->set_buttons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
    // A message box is a dialog and would open as a window of its own; with Qt::Widget as its
    // flags it is an ordinary child of the column. It is not executed, so its buttons are there to
    // be looked at.
    box->setWindowFlags(Qt::Widget);
    stack->addWidget(box);
    // The stretch takes the height that is left, so the sections stay at the top with their own
    // heights.
    stack->addStretch(1);
    return column;
}

/// Buttons clicked just before the picture is taken, so that it shows their 200 ms flash.
std::vector<QWidget*> flash_before_shot;

/// A row grid: a caption column and `columns` equal columns; `row` starts a captioned row of the height.
struct rows_grid {
    QWidget* widget = nullptr;
    q::layout* l = nullptr;

    // `columns` counts the cells of a whole row, the caption's included, and has to equal the
    // number of widths: the layout wraps by the first, while heading_row spans by the second. With
    // (5, {110, 236, 236, 236, 0}) a row is one caption and four samples.
    rows_grid(int columns, std::vector<int> column_widths) {
        l = area(&widget, columns, 0);
        l->column_widths = std::move(column_widths);
    }
    void heading_row(const QString& text, int height = 30) {
        q::column_span = int(l->column_widths.size());
        // Spanning the full width fills the row, so whatever is added next starts a new one.
        l->add(heading(text), {q::column_span});
        q::column_span = 1;
        set_height(height);
    }
    void row(const QString& text, int height) {
        q::margin = {3, 6, 3, 0};
        // This starts a new row only if the previous one is full; nothing here checks that. skip()
        // fills a cell that has no sample.
        l->add(caption(text), {q::margin});
        set_height(height);
    }
    void set_height(int height) {
        // Applies to the row of the widget added last, so it has to be called after at least one
        // widget of that row and before the first of the next. With last_position.row at 3 the
        // list is brought to four entries and the fourth is set; rows passed over get 0.
        l->row_heights.resize(std::size_t(l->last_position.row) + 1, 0);
        l->row_heights.back() = height;
    }
    /// A widget at its own fixed size, 6 pixels from the left of its cell and centred in height.
    void add_fixed(QWidget* w, int width, int height, int span = 1) {
        q::fixed_size = {width, height};
        q::margin_left = 6;
        q::column_span = span;
        // The span goes back to 1 after the call because it is shared with the other builders; a
        // widget that is given a span of 3 ends the row together with its caption.
        l->add(w, {q::fixed_size, q::margin_left, q::column_span});
        q::column_span = 1;
    }
    /// A widget filling its cell but for small margins.
    void add_filled(QWidget* w, int span = 1) {
        q::margin = {3, 6, 3, 0};
        q::column_span = span;
        l->add(w, {q::margin, q::column_span});
        q::column_span = 1;
    }
    void skip() { l->add(new QWidget); }
    QWidget* finish() {
        // Adds the flexible row that takes the leftover height. It belongs at the very end,
        // because a row added later would get this entry or push past it.
        l->row_heights.push_back(0);
        return widget;
    }
};

QWidget* faders_column() {
    // The sample columns are 236 wide to fit the widest fader, 230, and the 6 pixels that
    // add_fixed leaves at its left. The row heights add up to 532, close to the 540 that
    // build_gallery leaves for the lower half, so there is little room for another row.
    rows_grid g(5, {110, 236, 236, 236, 0});
    g.heading_row("Faders");
    g.row("", 22);
    for (const char* state : {"0 %", "50 %", "100 %", "disabled (50 %)"}) g.add_filled(caption(state));

    // Describes one kind of fader. `make` is a factory because the loop needs a new widget for
    // each of the four states.
    struct kind {
        const char* name;
        int width, height, row_height;
        std::function<kv::fader*()> make;
    };
    const kind kinds[] = {
        {"small", 81, 12, 26, [] { return new kv::fader_small(0, 100, 50, false); }},
        {"medium", 185, 22, 32, [] { return new kv::fader_medium(0, 100, 50, false); }},
        {"normal", 230, 22, 32, [] { return new kv::fader_normal(0, 100, 50, false, false); }},
        {"centre mark", 230, 22, 32, [] { return new kv::fader_normal(0, 100, 50, false, true); }},
        {"logarithmic", 230, 22, 32, [] { return new kv::fader_normal(1, 100, 10, true, false); }},
        {"long round", 230, 40, 46,
         [] {
             auto* f = new kv::fader_long_round(0, 100, 50, false, "Strength: %1 %");
             return f;
         }},
    };
    for (const kind& k : kinds) {
        g.row(k.name, k.row_height);
        for (int state = 0; state < 4; ++state) {
            kv::fader* f = k.make();
            // A logarithmic scale cannot start at 0, so that fader runs from 1 to 100.
            const double low = f->logarithmic ? 1 : 0;
            const double high = 100;
            // 0, 50 and 100 % of the slider's travel; the disabled one in the middle.
            const double share = state == 0 ? 0.0 : state == 2 ? 1.0 : 0.5;
            // On the logarithmic fader equal steps of travel are equal factors: shares 0, 0.5 and
            // 1 give 10^0 = 1, 10^1 = 10 and 10^2 = 100. The factor 2.0 is the two decades from 1
            // to 100 and has to change with that range. On a linear fader the share 0.5 gives 0 +
            // 0.5 * 100 = 50.
            f->set_value(float(f->logarithmic ? std::pow(10.0, share * 2.0) : low + share * (high - low)), false);
            f->setEnabled(state != 3);
            g.add_fixed(f, k.width, k.height);
        }
    }

    // Each state cell holds a plain vertical fader and one with a text above and below.
    g.row("vertical", 280);
    for (int state = 0; state < 4; ++state) {
        QWidget* pair;
        q::layout* two = area(&pair, 2, 0);
        // Two columns of 40 make the width of 80 that add_fixed gives the pair, and its height of
        // 270 is that of the taller fader. The row of 280 leaves a little space around it.
        two->column_widths = {40, 40};
        two->row_heights = {0};
        const int value = state == 0 ? 0 : state == 2 ? 100 : 50;
        auto* plain = new kv::fader_normal_vertical(0, 100, 50, false, state == 1);
        plain->set_value(float(value), false);
        plain->setEnabled(state != 3);
        q::fixed_size = {22, 230};
        two->add(plain, {q::fixed_size});
        auto* texts = new kv::fader_normal_vertical_texts(0, 100, 50, false, false, "+", "-");
        // The value goes to the fader inside the compound widget, whereas setEnabled below is
        // called on the whole, since Qt passes the disabled state on to the children.
        texts->vertical_fader->set_value(float(value), false);
        texts->setEnabled(state != 3);
        q::fixed_size = {22, 270};
        two->add(texts, {q::fixed_size});
        g.add_fixed(pair, 80, 270);
    }
    return g.finish();
}

/// Draws the panels' raster behind a dial's knob and moves the knob as the panels do.
void dial_raster(kv_dial* dial) {
    // Loaded on the first call and then shared by the dials; being static, it is usable in the
    // lambda without a capture. If the resource is not compiled in, the image is null and drawing
    // it does nothing.
    static const QImage raster(":/gui/poti/raster.png");
    // x and y are passed by reference: what the callback writes into them moves the knob, here 2
    // pixels to the left.
    dial->paint_callback = [](QPainter& p, int& x, int& y) {
        p.drawImage(0, 0, raster);
        x = -2;
        y = 0;
    };
}

QWidget* dials_and_optimiser_column() {
    // There is no caption column here. Four columns of 96 make 384 pixels, just enough for the
    // optimiser's 381 further down.
    rows_grid g(4, {96, 96, 96, 96});
    g.heading_row("Dials with text fields", 30);

    // The dial's range and the text field's range are kept apart, as the field may accept more
    // than the dial's own scale. The "scale" row shows it: the dial runs from 1 to 1000, the text
    // from 0.1 to 10000, and the value set is 5000.
    struct dial_row {
        const char* name;
        double min, max, default_value;
        float text_min, text_max;
        int decimals;
        const char* format;
        float value;
        bool enabled;
    };
    const dial_row dials[] = {
        {"rotation", -180, 180, 0, -180, 180, 2, "%1\u00b0", 45.0f, true},
        {"scale", 1, 1000, 100, 0.1f, 10000, 0, "%1%", 5000.0f, true},
        {"chroma", 0, 10, 1, 0, 10, 0, "%1", 2.5f, true},
        {"disabled", 0, 100, 50, 0, 100, 0, "%1%", 30.0f, false},
    };
    // The layout fills row by row, so dials, fields and names are added in three passes of four.
    // The vector keeps the fields, made together with their dials in the first pass, for the
    // second.
    std::vector<kv_dial_text*> texts;
    for (const dial_row& d : dials) {
        auto* dial = new kv_dial(d.min, d.max, d.default_value, d.text_min, d.text_max);
        dial->decimals = d.decimals;
        dial_raster(dial);
        // The format holds a degree sign in a narrow string, so it is decoded as UTF-8 explicitly.
        // The %1 is the place where the number goes.
        auto* text = new kv_dial_text(d.text_min, d.text_max, QString::fromUtf8(d.format));
        text->setAlignment(Qt::AlignCenter);
        // Dial and field are linked in both directions before the value is set, so the dial
        // already knows its field when set_value runs.
        text->dial = dial;
        dial->set_text_field(text);
        dial->set_value(d.value, false);
        dial->setEnabled(d.enabled);
        text->setEnabled(d.enabled);
        q::fixed_size = {44, 46};
        g.l->add(dial, {q::fixed_size});
        texts.push_back(text);
    }
    // Four dials have filled the row, and last_position still points to it, so the height goes to
    // the dials' row. The two calls after the next loops work the same way.
    g.set_height(52);
    for (kv_dial_text* text : texts) {
        q::fixed_size = {66, 22};
        g.l->add(text, {q::fixed_size});
    }
    g.set_height(28);
    for (const dial_row& d : dials) {
        auto* name = caption(d.name);
        name->setAlignment(Qt::AlignCenter);
        g.l->add(name);
    }
    g.set_height(24);

    g.heading_row("Black/white point optimiser", 40);
    auto* optimiser = new kv::black_white_point_optimizer(true);
    const kv::image_unified<kv::image_freeimage> photo(kv_test::make_green_screen_photo(640, 480).image);
    // The histogram has to be calculated first, because the proposed black and white points read
    // in the next lines are its results. The middle point is placed last, once the three values
    // are set.
    optimiser->histogram.calculate(photo, 2);
    optimiser->set_value_black(optimiser->histogram.auto_black);
    optimiser->set_value_white(optimiser->histogram.auto_white);
    optimiser->set_value_midrange(0.4f);
    optimiser->place_midrange();
    q::fixed_size = {381, 122};
    q::column_span = 4;
    g.l->add(optimiser, {q::fixed_size, q::column_span});
    q::column_span = 1;
    g.set_height(128);
    auto* note = caption("histogram of a synthetic green-screen photo,\npoints at its proposed black and white");
    q::column_span = 4;
    g.l->add(note, {q::column_span});
    q::column_span = 1;
    g.set_height(40);
    return g.finish();
}

QWidget* other_buttons_column(const icon_files& art) {
    // The caption column is 120 wide and the three sample columns share the rest, so each row
    // below has to use up three cells, by samples, by a span or by skip().
    rows_grid g(4, {120, 0, 0, 0});
    g.heading_row("Other buttons");

    g.row("flat", 32);
    g.add_filled(new kv::button_dark_flat("Flat"));
    auto* flat_checked = new kv::button_dark_flat("Checked");
    flat_checked->setCheckable(true);
    flat_checked->setChecked(true);
    g.add_filled(flat_checked);
    auto* flat_off = new kv::button_dark_flat("Disabled");
    flat_off->setEnabled(false);
    g.add_filled(flat_off);

    g.row("round", 32);
    g.add_filled(new kv::button_dark_round("Round"));
    auto* round_checked = new kv::button_dark_round("Checked");
    round_checked->setCheckable(true);
    round_checked->setChecked(true);
    g.add_filled(round_checked);
    auto* round_off = new kv::button_dark_round("Disabled");
    round_off->setEnabled(false);
    g.add_filled(round_off);

    g.row("hovered", 32);
    auto* flat_lit = new kv::button_dark_flat("Flat");
    pretend_hovered(flat_lit);
    g.add_filled(flat_lit);
    auto* round_lit = new kv::button_dark_round("Round");
    pretend_hovered(round_lit);
    g.add_filled(round_lit);
    // There are two hovered samples, so the third cell is filled to keep the next caption in the
    // first column.
    g.skip();

    g.row("flash", 32);
    // This one is left alone, so that the flash of the other two can be compared with the resting
    // look.
    g.add_filled(new kv::button("At rest"));
    auto* flashed = new kv::button("Clicked");
    // The list borrows the pointer; the button belongs to the window. main clicks the listed
    // buttons while the window is alive, and only when a picture was asked for.
    flash_before_shot.push_back(flashed);
    g.add_filled(flashed);
    // QRect built from two points includes both corners, so this one is 75 x 23 pixels, not 74 x
    // 22. It fits into the 80 x 28 that the button is given below.
    auto* framed = new kv::button(nullptr, QRect(QPoint(0, 0), QPoint(74, 22)));
    framed->setText("Framed");
    flash_before_shot.push_back(framed);
    g.add_fixed(framed, 80, 28);

    g.row("HTML face", 32);
    g.add_fixed(new kv::button_html("<b>Bold</b>, <i>italic</i> and <span style='color:#8fd19e'>green</span>"), 220, 28,
                3);

    g.row("painted", 32);
    const struct {
        QColor top, bottom;
        const char* name;
    } swatches[] = {{QColor(92, 160, 110), QColor(40, 80, 52), "Green"},
                    {QColor(90, 120, 190), QColor(36, 52, 96), "Blue"},
                    {QColor(190, 96, 80), QColor(96, 40, 32), "Red"}};
    for (const auto& sw : swatches) {
        auto* b = new kv::button_custom;
        // The swatch is captured by copy, since the array is gone by the time the button is
        // painted; its name points to a string literal, which stays. The button is captured as a
        // pointer and owns the callback.
        b->on_paint = [b, sw](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            QLinearGradient fill(0, 0, 0, b->height());
            fill.setColorAt(0, sw.top);
            fill.setColorAt(1, sw.bottom);
            p.setPen(QPen(QColor(KV_DARK_BORDER), 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(b->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            p.setPen(QColor(KV_DARK_HOVER_TEXT));
            p.drawText(b->rect(), Qt::AlignCenter, sw.name);
        };
        g.add_fixed(b, 80, 24);
    }

    g.row("toggle group", 32);
    kv::button_toggle* first = nullptr;
    for (const char* text : {"Mask", "Photo", "Output"}) {
        auto* t = new kv::button_toggle(text);
        t->keep_one_checked = true;
        t->frame_follows_checked = true;
        // The first button has nothing to join, so it is remembered and the later ones join
        // through it.
        if (first) {
            t->join(first);
        } else {
            first = t;
        }
        // The style sheet removes the push button's own border and background, which leaves the
        // frame that the toggle button draws itself.
        t->setStyleSheet("QPushButton{border:none;background:transparent;color:" KV_DARK_RGB(KV_DARK_TEXT) ";}");
        // The default frame runs from (1, 1) to (width, height), so its right and bottom sides fall outside
        // the button; the gallery gives it a frame that shows all four sides.
        t->frame_rect = QRect(1, 1, 78, 24);
        g.add_fixed(t, 80, 26);
        // The comparison goes through std::string because comparing two const char pointers would
        // compare addresses. "Photo" is checked after it has joined the group, so the change is
        // made as a member of it.
        if (std::string(text) == "Photo") t->set_checked_in_group(true);
    }

    g.row("switches", 32);
    // The three states are off, on, and disabled while off.
    for (int state = 0; state < 3; ++state) {
        auto* s = new kv::button_toggle_switch(art.switch_off, art.switch_on);
        s->setChecked(state == 1);
        s->setEnabled(state != 2);
        // Called after both the checked and the enabled state are set, so that the style is worked
        // out from the final values.
        s->update_switch_style();
        g.add_fixed(s, 44, 22);
    }

    g.row("combo button", 32);
    auto* combo = new kv::button_combobox;
    combo->addItems({"Green backdrop", "Blue backdrop"});
    // The whole face is drawn here: field, colour square, text and arrow. The current text is read
    // at paint time, so another choice shows at the next repaint.
    combo->on_paint = [combo](QPainter& p) {
        const QRectF r = QRectF(combo->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(KV_DARK_BORDER), 1));
        p.setBrush(QColor(KV_DARK_COMBO_FIELD));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 150, 90));
        // The square is centred in height: the button is 24 high, r is 23, and 11.5 - 5 puts the
        // top at 6.5. It ends at x = 16; the text starts about 6 pixels after it and stops 20
        // short of the right side to leave room for the arrow.
        p.drawRect(QRectF(6, r.height() / 2 - 5, 10, 10));
        p.setPen(QColor(KV_DARK_TEXT));
        p.drawText(r.adjusted(22, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft, combo->currentText());
        p.drawText(r.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u25be"));
    };
    g.add_fixed(combo, 180, 24, 3);
    return g.finish();
}

// Lays out two rows of three panels, each panel wrapping one finished column. The result is a
// top-level window that is not shown yet; main shows it and deletes it.
QWidget* build_gallery(const icon_files& icons) {
    auto* window = new QWidget;
    window->setWindowTitle("Kit gallery");
    window->setFixedSize(gallery_size);
    auto* rows = new q::layout(window, 1, 0);
    rows->row_heights = {510, 0};
    q::margin = {6};

    QWidget* first;
    q::layout* top = area(&first, 3, 0);
    // The first two columns take 590 and 640 of the 1900 pixels and the third gets the rest. The
    // lower row is divided differently, 1080, 410 and the rest, because the faders need more
    // width, so each row has a layout of its own.
    top->column_widths = {590, 640, 0};
    for (QWidget* column : {buttons_column(icons), inputs_column(), folds_column()})
        top->add(new kv::panel(column, false), {q::margin});
    top->row_heights = {0};
    rows->add(first);

    QWidget* second;
    q::layout* bottom = area(&second, 3, 0);
    bottom->column_widths = {1080, 410, 0};
    q::margin = {6};
    for (QWidget* column : {faders_column(), dials_and_optimiser_column(), other_buttons_column(icons)})
        bottom->add(new kv::panel(column, false), {q::margin});
    bottom->row_heights = {0};
    rows->add(second);
    return window;
}

/// Runs each input dialog of the kit in both styles as the program runs it, takes the picture of the open
/// dialog, cancels it, and lays the pictures out in two captioned columns on the kit's background.
QImage dialogs_picture() {
    // A captioned call of one dialog. `ask` blocks until its dialog is closed; the answers are
    // dropped, as the picture is all that is wanted.
    struct question {
        const char* name;
        std::function<void()> ask;
    };
    const question questions[] = {
        {"get_text, own button texts",
         [] {
             kv::input_dialog::get_text(nullptr, "Rename", "New name of the preset:", QLineEdit::Normal, "Studio green",
                                        nullptr, Qt::WindowFlags(), Qt::ImhNone, "Rename", "Keep");
         }},
        {"get_double",
         [] { kv::input_dialog::get_double(nullptr, "Rotation", "Angle in degrees:", 12.5, -180, 180, 2); }},
        {"get_int", [] { kv::input_dialog::get_int(nullptr, "Threads", "Worker threads:", 8, 1, 64, 1); }},
        {"get_item",
         [] {
             kv::input_dialog::get_item(nullptr, "Backdrop", "Key colour:", {"Green", "Blue", "Red"}, 0, false);
         }},
        {"get_multi_line_text",
         [] {
             kv::input_dialog::get_multi_line_text(
                 nullptr, "Notes", "Comment for the batch:", "Shot on the green backdrop.\nKeep the hair detail.");
         }},
    };
    // Index 0 holds the bordered style and index 1 the flat one, each in the order of the
    // questions, so shots[c][i] belongs to questions[i].
    std::vector<QImage> shots[2];
    for (const bool flat : {false, true}) {
        // The style is a static member shared by the dialogs, so it is set before they are opened
        // and put back to false after the loop. With two styles, five questions and 300 ms of
        // waiting, the run takes at least three seconds.
        kv::input_dialog::flat_style = flat;
        // Inside this loop q is the question and hides the namespace alias of the same name.
        for (const question& q : questions) {
            QImage shot;
            // Fires inside the dialog's own event loop, once it is laid out and painted.
            QTimer::singleShot(300, [&shot] {
                QWidget* dialog = QApplication::activeModalWidget();
                // Without an open dialog the shot stays a null image of size 0 x 0, which adds
                // nothing to the sizes computed below.
                if (!dialog) return;
                shot = dialog->grab().toImage();
                // The rejection is queued so that this callback has returned before the dialog
                // starts to close. It is then handled by the dialog's own event loop, which ends,
                // and ask() returns.
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            });
            q.ask();
            shots[flat ? 1 : 0].push_back(shot);
        }
    }
    kv::input_dialog::flat_style = false;

    const int caption_w = 190, gap = 16, title_h = 34;
    // Each style gets one column as wide as its widest dialog, and each question one row as high
    // as the taller of its two dialogs, so pictures of different sizes line up.
    int column_w[2] = {0, 0};
    std::vector<int> row_h;
    for (std::size_t i = 0; i < std::size(questions); ++i) {
        int h = 0;
        for (int c = 0; c < 2; ++c) {
            column_w[c] = std::max(column_w[c], shots[c][i].width());
            h = std::max(h, shots[c][i].height());
        }
        row_h.push_back(h);
    }
    int height = title_h + gap;
    for (int h : row_h) height += h + gap;
    // With dialogs 300 and 280 wide, the width is 190 + 300 + 16 + 280 + 32 = 818. x0 is then 206,
    // x1 is 522 and the right column ends at 802, one gap before the edge. The sums here and the
    // positions below have to be changed together.
    const int width = caption_w + column_w[0] + gap + column_w[1] + gap * 2;
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(KV_DARK_BACKGROUND));
    QPainter p(&picture);
    QFont bold = p.font();
    bold.setBold(true);
    bold.setPixelSize(15);
    p.setFont(bold);
    p.setPen(QColor(KV_DARK_TEXT));
    const int x0 = gap + caption_w, x1 = x0 + column_w[0] + gap;
    p.drawText(QRect(x0, 0, column_w[0], title_h), Qt::AlignVCenter | Qt::AlignLeft, "Bordered style");
    p.drawText(QRect(x1, 0, column_w[1], title_h), Qt::AlignVCenter | Qt::AlignLeft, "Flat style");
    QFont plain = p.font();
    plain.setBold(false);
    plain.setPixelSize(13);
    p.setFont(plain);
    int y = title_h;
    for (std::size_t i = 0; i < std::size(questions); ++i) {
        p.setPen(QColor(KV_DARK_FOLD_TEXT));
        p.drawText(QRect(gap, y, caption_w - gap, 24), Qt::AlignVCenter | Qt::AlignLeft, questions[i].name);
        p.drawImage(x0, y, shots[0][i]);
        p.drawImage(x1, y, shots[1][i]);
        // A thin frame shows where each dialog ends on the same background.
        p.setPen(QColor(KV_DARK_BORDER));
        // drawRect with a 1-pixel pen covers one pixel more than the given width, so the line runs
        // just outside the picture. A dialog 300 wide at x = 206 fills 206 to 505, and the frame
        // stands at 205 and 506.
        p.drawRect(QRect(x0 - 1, y - 1, shots[0][i].width() + 1, shots[0][i].height() + 1));
        p.drawRect(QRect(x1 - 1, y - 1, shots[1][i].width() + 1, shots[1][i].height() + 1));
        y += row_h[i] + gap;
    }
    return picture;
}

// Covers what no style sheet colours, such as the window background. main calls it before the
// first widget is built. setColor without a colour group sets the active, inactive and disabled
// groups alike, so the palette itself does not dim disabled text.
void use_dark_palette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(KV_DARK_BACKGROUND));
    palette.setColor(QPalette::WindowText, QColor(KV_DARK_TEXT));
    palette.setColor(QPalette::Base, QColor(KV_DARK_EDIT_FIELD));
    palette.setColor(QPalette::Text, QColor(KV_DARK_TEXT));
    palette.setColor(QPalette::Button, QColor(KV_DARK_BACKGROUND));
    palette.setColor(QPalette::ButtonText, QColor(KV_DARK_TEXT));
    QApplication::setPalette(palette);
}

/// Presses and releases the left button on `w`, as a click does.
void click(QWidget* w) {
    const QPoint at(w->width() / 2, w->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The argument after the button is the set of buttons held once the event has happened:
        // the left one on the press, none on the release. Both events carry the same point in the
        // middle of the widget, as a release outside it would not count as a click.
        QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
}

bool save(const QImage& picture, const QString& path) {
    // The format is named, so a PNG is written whatever the file name ends in.
    if (picture.save(path, "PNG")) return true;
    std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString shot;
    QString dialogs;
    // QApplication has already taken out the options meant for Qt itself, such as -platform, so
    // they do not end in the usage message.
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        // The value is whatever comes next, even if it looks like an option: "--shot --dialogs
        // a.png" takes "--dialogs" as the file and then stops at a.png with exit code 2. An option
        // without a value at the end goes the same way, before a window is made.
        if (arguments[i] == "--shot" && i + 1 < arguments.size()) {
            shot = arguments[++i];
        } else if (arguments[i] == "--dialogs" && i + 1 < arguments.size()) {
            dialogs = arguments[++i];
        } else {
            std::fprintf(stderr, "usage: kit_gallery [--shot FILE.png] [--dialogs FILE.png]\n");
            return 2;
        }
    }

    use_dark_palette();
    // The folder and the icons in it are removed when this object is destroyed at the end of main,
    // after the window has been deleted on either way out. It has to outlive the window.
    QTemporaryDir icon_folder;
    const icon_files icons = draw_icons(icon_folder);
    QWidget* window = build_gallery(icons);
    window->show();
    if (shot.isEmpty() && dialogs.isEmpty()) {
        const int result = QApplication::exec();
        delete window;
        return result;
    }
    // Let the window be mapped and every layout settle before taking the pictures.
    int result = 1;
    // Capturing by reference works because exec() below runs the callback while this frame is
    // still alive.
    QTimer::singleShot(500, [&] {
        bool written = true;
        if (!shot.isEmpty()) {
            // The flash lasts 200 ms from the click; the picture is taken well inside it.
            for (QWidget* w : flash_before_shot) click(w);
            // Handles the events that the clicks have queued, repaints among them, before the
            // window is drawn into the picture.
            QApplication::processEvents();
            written = save(window->grab().toImage(), shot);
        }
        // Skipped if the first picture could not be written. The dialogs run their own event loops
        // inside this callback; closing one does not end the program, since the gallery window is
        // still visible.
        if (written && !dialogs.isEmpty()) written = save(dialogs_picture(), dialogs);
        result = written ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    // The widgets have to be gone before the QApplication, which is destroyed when main returns.
    delete window;
    return result;
}
