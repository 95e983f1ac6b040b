// Shows every widget of the dark kit in fixed states on one window, for looking at the kit as a whole.
//
//   kit_gallery                  opens the window
//   kit_gallery --shot FILE.png  writes the window's picture to FILE.png and exits (0 on success)
//
// The icons are drawn here at start-up (a flat silhouette, a shaded disc, an 8-bit grey icon), so the
// gallery needs nothing but the kit's own compiled-in images, and works without them too.
#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <kv/button_dark.h>
#include <kv/checkbox.h>
#include <kv/checkbox_flat.h>
#include <kv/clickable_label.h>
#include <kv/combobox.h>
#include <kv/combobox_lineedit.h>
#include <kv/dark_bars.h>
#include <kv/label.h>
#include <kv/lineedit.h>
#include <kv/message_box.h>
#include <kv/panel.h>
#include <kv/qt/layout.h>
#include <kv/qt/widget_fold.h>
#include <kv/radio.h>
#include <kv/style_dark.h>
#include <kv/textedit.h>
#include <kv/widget_fold.h>

namespace {

namespace q = kv::qt;

const kv::pixel_argb icon_color{133, 136, 129, 255};       // the panels' icon grey, rgb(129,136,133)
const kv::pixel_argb highlight_color{240, 240, 240, 255};  // hovered, rgb(240,240,240)

struct icon_files {
    QString flat;    // 32-bit silhouette: a play triangle and a bar
    QString shaded;  // 32-bit disc with its own shading
    QString grey8;   // 8-bit grey ramp, no alpha
};

icon_files draw_icons(const QTemporaryDir& folder) {
    icon_files files{folder.filePath("flat.png"), folder.filePath("shaded.png"), folder.filePath("grey8.png")};

    QImage flat(16, 16, QImage::Format_ARGB32);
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
        QRadialGradient gradient(QPointF(6, 6), 12);
        gradient.setColorAt(0, QColor(KV_DARK_MUTED).lighter(150));
        gradient.setColorAt(1, QColor(KV_DARK_MUTED).darker(200));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(QRectF(1, 1, 16, 16));
    }
    shaded.save(files.shaded);

    QImage grey(16, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) grey.scanLine(y)[x] = static_cast<uchar>(40 + (x + y) * 6);
    grey.save(files.grey8);
    return files;
}

/// A plain widget carrying a new cell layout.
q::layout* area(QWidget** widget, int wrap, int direction) {
    *widget = new QWidget;
    return new q::layout(*widget, wrap, direction);
}

kv::label* caption(const QString& text) {
    auto* l = new kv::label(text);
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
        b->set_icon_shaded(path, -1, -1, highlight_color, icon_color);
    } else {
        b->set_icon(path, -1, -1, highlight_color, icon_color);
    }
    return b;
}

/// Shows the hovered look without a mouse: the attribute is what the style and the icon painter read.
void pretend_hovered(QWidget* w) { w->setAttribute(Qt::WA_UnderMouse); }

QWidget* buttons_column(const icon_files& icons) {
    QWidget* column;
    q::layout* l = area(&column, 4, 0);
    l->column_widths = {110, 0, 0, 0};
    q::margin = {3, 6, 3, 0};
    const auto add = [l](QWidget* w) { l->add(w, {q::margin}); };
    const auto row = [&](const QString& text) {
        l->add(caption(text), {q::margin});
        l->row_heights.resize(std::size_t(l->last_position.row) + 1, 0);
        l->row_heights.back() = 34;
    };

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
    pressed->setDown(true);
    add(pressed);
    auto* looks_off = new kv::button_dark("No looks");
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

    l->row_heights.push_back(0);
    return column;
}

QWidget* inputs_column() {
    QWidget* column;
    q::layout* l = area(&column, 4, 0);
    l->column_widths = {110, 0, 0, 0};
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
    painted->paint_callback = [painted](QPainter& p) {
        QLinearGradient g(0, 0, painted->width(), 0);
        g.setColorAt(0, QColor(KV_DARK_EDIT_FIELD));
        g.setColorAt(1, QColor(KV_DARK_MUTED));
        p.fillRect(painted->rect().adjusted(0, 4, 0, -4), g);
        p.setPen(QColor(KV_DARK_TEXT));
        p.drawText(painted->rect(), Qt::AlignCenter, "callback");
    };
    add(painted);
    add(new QWidget);

    row("clickable labels");
    add(new kv::clickable_label("Clickable"));
    auto* under = new kv::clickable_label("Under the mouse");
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

    row("text edit, bars", 90);
    auto* text = new kv::textedit;
    QString lines;
    for (int i = 1; i <= 30; ++i) lines += QString("Line %1 of a long text that needs scroll bars both ways.\n").arg(i);
    text->setPlainText(lines);
    text->setLineWrapMode(QTextEdit::NoWrap);
    text->setStyleSheet("QTextEdit{background:" KV_DARK_RGB(KV_DARK_EDIT_FIELD) ";color:" KV_DARK_RGB(
        KV_DARK_TEXT) ";border:1px solid " KV_DARK_RGB(KV_DARK_BORDER) ";}");
    kv::set_dark_scrollbars(text);
    q::column_span = 2;
    l->add(text, {q::margin, q::column_span});
    q::column_span = 1;
    auto* progress = new QProgressBar;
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
    q::column_span = 2;
    q::fixed_size = {90, 26};
    grid->add(new kv::button_dark("Apply"), {q::margin, q::column_span, q::fixed_size});
    q::column_span = 1;
    grid->row_heights = {32, 32, 32, 36};
    auto* framed = new kv::panel(form, false);
    framed->setFixedHeight(32 * 3 + 36 + 6);
    stack->addWidget(framed);

    // The message box's look, embedded as a plain widget instead of a dialog.
    auto* box = new kv::message_box(QMessageBox::Question, "Question", "Overwrite the existing file?",
                                    QMessageBox::NoButton, nullptr);
    box->set_buttons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
    box->setWindowFlags(Qt::Widget);
    stack->addWidget(box);
    stack->addStretch(1);
    return column;
}

QWidget* build_gallery(const icon_files& icons) {
    auto* window = new QWidget;
    window->setWindowTitle("Kit gallery");
    window->setFixedSize(1360, 500);
    auto* l = new q::layout(window, 3, 0);
    l->column_widths = {430, 540, 0};
    q::margin = {6};
    for (QWidget* column : {buttons_column(icons), inputs_column(), folds_column()})
        l->add(new kv::panel(column, false), {q::margin});
    l->row_heights = {0};
    return window;
}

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString shot;
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--shot" && i + 1 < arguments.size()) {
            shot = arguments[++i];
        } else {
            std::fprintf(stderr, "usage: kit_gallery [--shot FILE.png]\n");
            return 2;
        }
    }

    use_dark_palette();
    QTemporaryDir icon_folder;
    const icon_files icons = draw_icons(icon_folder);
    QWidget* window = build_gallery(icons);
    window->show();
    if (shot.isEmpty()) {
        const int result = QApplication::exec();
        delete window;
        return result;
    }
    // Let the window be mapped and every layout settle before taking the picture.
    int result = 1;
    QTimer::singleShot(500, [&] {
        const QImage picture = window->grab().toImage();
        result = picture.save(shot, "PNG") ? 0 : 1;
        if (result != 0) std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(shot));
        QApplication::quit();
    });
    QApplication::exec();
    delete window;
    return result;
}
