// Style-sheet texts of the kit: owners merge into and replace parts of them, so they are compared character
// for character.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QVBoxLayout>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/clickable_label.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/dark_bars.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

namespace {

// The kit's tooltip rule by itself is the whole sheet of a plain label, and it is a fixed tail or
// middle piece of the button and fold sheets below. The check box, radio, combo and line edit
// texts spell the same rule out inside their literals, so a change to it has to be made in each of
// them too.
const QString tooltip =
    QStringLiteral("QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");

// Takes the spacing in pixels, then the text colour as red, green and blue. Fill all four places
// before appending an indicator part: those parts number their own places from %2, so joining
// first would let one arg() call fill places in both halves.
const QString checkbox_base = QStringLiteral(
    "QCheckBox{spacing:%1px;color:rgb(%2,%3,%4);background:transparent;}QToolTip{border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
// QString::arg fills the lowest-numbered place left, so with no %1 here the first arg() call is
// the checked image and the second the unchecked one. Both states take up the same space, 14 + 2 *
// 1 = 16 and 10 + 2 * 3 = 16 pixels, so the text beside the box stays put when it is toggled.
const QString both_images = QStringLiteral(
    "QCheckBox::indicator:enabled:unchecked{image:url(%3);border:1px solid "
    "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:enabled:checked{image:url(%2);border:3px solid "
    "rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:url(%3);border:1px solid "
    "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px solid "
    "rgb(255,255,255);width:10px;height:10px;}");
// One arg() call fills both %2 places, so the given image serves the enabled and the disabled
// checked state. The unchecked states keep the built-in images, which come without border or size.
const QString checked_image = QStringLiteral(
    "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:enabled:"
    "checked{image:url(%2);border:3px solid "
    "rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/"
    "disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px solid "
    "rgb(255,255,255);width:10px;height:10px;}");
// Has no places to fill. This is what a box shows after construction, and what set_style falls
// back to when there is neither a checked image nor a visible indicator colour.
const QString default_images = QStringLiteral(
    "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:enabled:"
    "checked{image:url(:/gui/checkbox/checked.png);}QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/"
    "disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(:/gui/checkbox/disabled_checked.png);}");
// Four arg() calls give red, green, blue and alpha, with alpha as a number from 0 to 255 and not a
// percentage. There is no split by enabled state, so a disabled box keeps the same colour.
const QString color_square = QStringLiteral(
    "QCheckBox::indicator:unchecked{background-color:rgba(%2,%3,%4,%5);border:1px solid "
    "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:checked{background-color:rgba(%2,%3,%4,%5);border:3px "
    "solid rgb(255,255,255);width:10px;height:10px;}");

// The spacing is written as a fixed 4px, and the four states each name their own image. The
// tooltip rule comes last.
const QString radio_sheet = QStringLiteral(
    "QRadioButton{spacing:4px;}QRadioButton::indicator:enabled:unchecked{image:url(:/gui/radio/unchecked.png);}"
    "QRadioButton::indicator:enabled:checked{image:url(:/gui/radio/checked.png);}QRadioButton::indicator:!enabled:"
    "unchecked{image:url(:/gui/radio/disabled_unchecked.png);}QRadioButton::indicator:!enabled:checked{image:url(:/gui/"
    "radio/disabled_checked.png);}QToolTip{border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");

// One text covers the closed box, its drop-down list and the list's vertical scroll bar. The
// scroll bar rules are spaced differently from those set_dark_scrollbars writes, so the two
// expected texts cannot share a constant although they describe the same look.
const QString combo_sheet = QStringLiteral(
    "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,"
    "200);font-size:12px;background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);selection-color:#000;}"
    "QComboBox QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,"
    "200);background-color:rgb(36,36,36);border: 1px solid "
    "rgb(99,99,99);selection-color:#000;color:rgb(198,213,210);}QComboBox "
    "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,"
    "210,200);border-width:0px;border-left:1px solid "
    "rgb(99,99,99);}QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}QToolTip{border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:vertical{border: none; "
    "background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; }QScrollBar::handle:vertical{border: 1px "
    "solid black; border-radius: 5px; background: rgb(0,0,0); min-height: 20px;}QScrollBar::add-line:vertical{"
    "background: black; height: 0px; subcontrol-position: bottom; subcontrol-origin: "
    "margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; subcontrol-position: top; "
    "subcontrol-origin: margin;}");

// The single place takes a whole colour triple such as "99,99,99" in one arg() call, and only the
// enabled border uses it; the disabled border is fixed. The runs of four spaces are part of the
// compared text. In the selector, kv--lineedit is how Qt style sheets write the class
// kv::lineedit.
const QString lineedit_sheet = QStringLiteral(
    "kv--lineedit{    background:rgb(38,38,38);    color:rgb(198,213,210);    border: 1px solid rgb(%1);    "
    "selection-background-color:rgb(198,213,210);    selection-color: #000;}kv--lineedit:disabled{    border: 1px "
    "solid rgb(75,75,75);    background: rgb(47,47,47);    color: rgb(100,100,100);}QToolTip{border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");

// The place takes the text decoration, "none" for a label the pointer has not entered. The tooltip
// rule here has spaces inside its braces, which is why the shared tooltip constant cannot be used.
const QString clickable_sheet = QStringLiteral(
    "QLabel { text-decoration: %1; }QToolTip { border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47); }");

// One case of a table. The sheet is a function rather than a string so that its widget is built
// only when the row is checked, under that row's trace; an expectation that fails inside the
// function is then reported with the row's name.
struct style_row {
    const char* what;
    std::function<QString()> sheet;
    QString expected;
};

// Runs each row even after one has failed, since EXPECT_EQ does not return. Both sides become
// std::string because GoogleTest prints that as readable text, which matters when sheets differ by
// a single space.
void check_rows(const std::vector<style_row>& rows) {
    for (const style_row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.sheet().toStdString(), r.expected.toStdString());
    }
}

// Most widgets here are temporaries that die at the end of the return expression; styleSheet()
// hands back a QString by value, so the text outlives them.
TEST(kit_style, basic_widgets) {
    check_rows({
        {"label", [] { return kv::label("text").styleSheet(); }, tooltip},
        {"clickable label", [] { return kv::clickable_label("link").styleSheet(); }, clickable_sheet.arg("none")},
        {"radio", [] { return kv::radio("r").styleSheet(); }, radio_sheet},
        {"combo", [] { return kv::combobox(nullptr, false).styleSheet(); }, combo_sheet},
        {"combo without wheel", [] { return kv::combobox(nullptr, true).styleSheet(); }, combo_sheet},
        {"line edit", [] { return kv::lineedit("x").styleSheet(); }, lineedit_sheet.arg("99,99,99")},
        {"line edit with a border colour",
         [] {
             kv::lineedit edit("x");
             edit.set_border_color(QColor(200, 40, 7));
             // The new border goes into the sheet only: border_color_normal still holds the
             // default grey, so the colour to go back to is not lost.
             EXPECT_EQ(edit.border_color_normal, QColor(99, 99, 99));
             return edit.styleSheet();
         },
         lineedit_sheet.arg("200,40,7")},
    });
}

// Covers how set_style picks the indicator part. A checked image given alone wins even over an
// opaque red indicator. Without a checked image, an unchecked one is ignored, and the indicator's
// alpha decides between coloured squares and the default images.
TEST(kit_style, checkbox_set_style_variants) {
    const auto styled = [](int spacing, QColor indicator, QString checked, QString unchecked, QColor text) {
        // Captures by value because the row calls this after styled has returned, when its
        // parameters are gone.
        return [=] {
            kv::checkbox box("c");
            box.set_style(spacing, indicator, checked, unchecked, text);
            return box.styleSheet();
        };
    };
    // Alpha 0 is what means "no colour". Opaque black has the same red, green and blue but still
    // gives squares, as the last row checks.
    const QColor transparent(0, 0, 0, 0);
    const QColor text(198, 213, 210);
    check_rows({
        {"constructor", [] { return kv::checkbox("c").styleSheet(); },
         checkbox_base.arg(4).arg(198).arg(213).arg(210) + default_images},
        {"both images", styled(6, transparent, ":/a/on.png", ":/a/off.png", QColor(1, 2, 3)),
         checkbox_base.arg(6).arg(1).arg(2).arg(3) + both_images.arg(":/a/on.png").arg(":/a/off.png")},
        {"checked image only", styled(4, QColor(255, 0, 0), ":/a/on.png", "", text),
         checkbox_base.arg(4).arg(198).arg(213).arg(210) + checked_image.arg(":/a/on.png")},
        {"unchecked image only, transparent indicator: default images", styled(4, transparent, "", ":/a/off.png", text),
         checkbox_base.arg(4).arg(198).arg(213).arg(210) + default_images},
        {"unchecked image only, opaque indicator: coloured squares",
         styled(4, QColor(10, 20, 30), "", ":/a/off.png", text),
         checkbox_base.arg(4).arg(198).arg(213).arg(210) + color_square.arg(10).arg(20).arg(30).arg(255)},
        {"translucent indicator keeps its alpha", styled(0, QColor(10, 20, 30, 128), "", "", QColor(255, 255, 255)),
         checkbox_base.arg(0).arg(255).arg(255).arg(255) + color_square.arg(10).arg(20).arg(30).arg(128)},
        {"black but opaque is a colour", styled(4, QColor(0, 0, 0, 255), "", "", text),
         checkbox_base.arg(4).arg(198).arg(213).arg(210) + color_square.arg(0).arg(0).arg(0).arg(255)},
    });
}

// The first set_style call leaves coloured squares in the sheet and the second asks for the
// default images. If the second call appended to the old sheet instead of replacing it, the square
// rules would still be found in the text.
TEST(kit_style, set_style_replaces_the_whole_sheet) {
    kv::checkbox box("c", nullptr, true);
    EXPECT_TRUE(box.isChecked());
    box.set_style(4, QColor(10, 20, 30), "", "", QColor(198, 213, 210));
    box.set_style(4, QColor(0, 0, 0, 0), "", "", QColor(198, 213, 210));
    EXPECT_EQ(box.styleSheet(), checkbox_base.arg(4).arg(198).arg(213).arg(210) + default_images);
}

// The panel wraps its content in an inner frame widget: content sits in inner, inner in the panel.
// The content is created without a parent and handed over, so the panel's destruction deletes it
// along with the frame.
TEST(kit_style, panel_frames) {
    for (const bool topless : {false, true}) {
        SCOPED_TRACE(topless);
        auto* content = new QWidget;
        kv::panel p(content, topless);
        // The suffix goes into both the selector and the image name, so a topless panel reads
        // #kv--panel_topless and border_topless.png. The inner widget's object name must carry the
        // same suffix, or the #name selector would match nothing and no border would be drawn.
        const QString suffix = topless ? "_topless" : "";
        EXPECT_EQ(p.styleSheet(), QStringLiteral("#kv--panel%1 {border-style:solid; border-width:3px; "
                                                 "border-image:url(:/gui/panel/border%1.png) 3 stretch;}")
                                      .arg(suffix));
        QWidget* inner = content->parentWidget();
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->objectName(), "kv--panel" + suffix);
        EXPECT_EQ(inner->parentWidget(), &p);
        // The margins, in the order left, top, right, bottom, equal the 3px border so that the
        // content does not cover it. A topless panel has 0 at the top and the content reaches the
        // edge there.
        EXPECT_EQ(inner->layout()->contentsMargins(), QMargins(3, topless ? 0 : 3, 3, 3));
        EXPECT_EQ(p.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
        EXPECT_EQ(p.layout()->spacing(), 0);
        EXPECT_EQ(inner->layout()->spacing(), 0);
    }
}

// These sheets are compared with their runs of spaces, which differ from the compact texts above.
// The horizontal bar swaps height for width throughout and puts its add-line at the left and its
// sub-line at the right.
TEST(kit_style, dark_bars) {
    QScrollArea area;
    kv::set_dark_scrollbars(&area);
    EXPECT_EQ(area.verticalScrollBar()->styleSheet(),
              QStringLiteral(
                  "QScrollBar:vertical {    border: none;    background-color:rgb(47,47,47);    width:11px;        "
                  "margin: 0px 0px 0px 0px;}QScrollBar::handle:vertical {    border: 1px solid black;    "
                  "border-radius: 5px;    background: rgb(0,0,0);    min-height: 20px;}QScrollBar::add-line:vertical "
                  "{    background: black;    height: 0px;    subcontrol-position: bottom;    subcontrol-origin: "
                  "margin;}QScrollBar::sub-line:vertical {    background: black;    height: 0px;    "
                  "subcontrol-position: top;    subcontrol-origin: margin;}"));
    EXPECT_EQ(area.horizontalScrollBar()->styleSheet(),
              QStringLiteral(
                  "QScrollBar:horizontal {    border: none;    background-color:rgb(47,47,47);    height:11px;        "
                  "margin: 0px 0px 0px 0px;}QScrollBar::handle:horizontal {    border: 1px solid black;    "
                  "border-radius: 5px;    background: rgb(0,0,0);    min-width: 20px;}QScrollBar::add-line:horizontal "
                  "{    background: black;    width: 0px;    subcontrol-position: left;    subcontrol-origin: "
                  "margin;}QScrollBar::sub-line:horizontal {    background: black;    width: 0px;    "
                  "subcontrol-position: right;    subcontrol-origin: margin;}"));
    // One fusion style, owned by the area, draws both bars.
    EXPECT_EQ(area.findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    QProgressBar bar;
    kv::set_dark_progressbar(&bar);
    EXPECT_EQ(bar.styleSheet(),
              QStringLiteral("QProgressBar{    color: rgb(198,213,210);    background-color: rgb(47,47,47);    border: "
                             "2px solid rgb(55,63,61);    border-radius: 4px;    text-align: "
                             "center;}QProgressBar::chunk{    background-color: rgb(91,91,91);    width: 5px}"));
    // QWidget::setStyle does not take ownership, so the style has to be a child of the bar to be
    // deleted with it. Searching direct children only counts just what the bar itself owns.
    EXPECT_EQ(bar.findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(kit_style, fold_section_sheets) {
    kv::widget_fold fold("Title");
    EXPECT_EQ(fold.styleSheet(), QStringLiteral("*{color:rgb(150,150,150);}"));
    EXPECT_EQ(fold.toggle_button()->styleSheet(),
              QStringLiteral("QCheckBox{font-size: 16px;}QCheckBox::indicator:unchecked{image:url(:/gui/"
                             "fold_closed.png);}QCheckBox::indicator:checked{image:url(:/gui/fold_open.png);}") +
                  tooltip);
    // Found by object name, since the fold offers no accessor for it in this test. The assertion
    // stops the test before a null pointer is used.
    auto* area = fold.findChild<QScrollArea*>("kv--widget_fold.scroll");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->styleSheet(), QStringLiteral("kv--widget_fold.scroll { border: none; }"));
    // Switches the toggle button from the fold images to the arrows: down while unchecked, up
    // while checked. The whole sheet is replaced, and the tooltip rule has to be written again at
    // its end.
    fold.use_arrow_style();
    EXPECT_EQ(fold.toggle_button()->styleSheet(),
              QStringLiteral("QCheckBox{font-size:16px;spacing:7px;}QCheckBox::indicator:unchecked{image:url(:/gui/"
                             "checkbox/icon_arrow_down_2.png);width:14px;height:14px;}QCheckBox::indicator:checked  "
                             "{image:url(:/gui/checkbox/icon_arrow_up_2.png);width:14px;height:14px;}") +
                  tooltip);
}

// --- the dark push button ---------------------------------------------------------------------

QString button_sheet(const QString& image, const QString& align, const QString& part, bool default_padding,
                     bool checked, bool pressed, const QString& disabled) {
    // Builds the expected text in the button's own order: base rule, hover, tooltip, checked,
    // pressed, disabled. `part` holds the padding and colour declarations and is followed by a
    // semicolon of its own, so an empty part leaves ";;" in the text. The default padding closes
    // the base rule, and as a later declaration it overrides a padding-left or padding-right from
    // `part`.
    QString s = "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/button/" +
                image + "_normal.png) 3 stretch;text-align:" + align + ";" + part + ";background:transparent;" +
                (default_padding ? "padding: 0.25em 1em;" : "") + "}QPushButton::hover{color:#f0f0f0;}" + tooltip;
    if (checked)
        s += "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/button/" + image +
             "_pressed.png) 3 stretch;}";
    // Uses the same image as the checked rule but is switched separately, so either rule can be
    // present without the other.
    if (pressed)
        s += "QPushButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/" + image +
             "_pressed.png) 3 stretch;}";
    // The disabled rule stays last: between rules of equal weight the later one wins, so its text
    // colour holds against the hover colour.
    return s + disabled;
}

// Applies while no text colour is set. A button with its own text colour uses that colour at 50%
// here instead.
const QString grey_disabled = QStringLiteral("QPushButton::disabled{color:rgba(129,136,133,50%);}");

/// Builds a button while `default_padding` stands as asked, restoring the flag afterwards.
std::unique_ptr<kv::button_dark> make_button(bool default_padding) {
    // The flag is static and shared by all buttons, and the constructor reads it, so the button
    // must be built between the two assignments. Without the restore, later tests would start from
    // whatever this call asked for.
    const bool saved = kv::button_dark::default_padding;
    kv::button_dark::default_padding = default_padding;
    auto button = std::make_unique<kv::button_dark>("b");
    kv::button_dark::default_padding = saved;
    return button;
}

TEST(kit_style, button_dark_compositions) {
    const auto built = [](bool padding, std::function<void(kv::button_dark&)> change) {
        // The change runs after make_button has put the flag back. Rows built with false still
        // expect no default padding after a setter, so they also check that a button keeps the
        // value it was built with.
        return [=] {
            auto b = make_button(padding);
            change(*b);
            return b->styleSheet();
        };
    };
    const auto nothing = [](kv::button_dark&) {};
    // The default flag is set at start.
    EXPECT_TRUE(kv::button_dark::default_padding);
    check_rows({
        {"default, with the empty declaration", built(true, nothing),
         button_sheet("dark", "center", "", true, true, true, grey_disabled)},
        {"built while the default padding was cleared", built(false, nothing),
         button_sheet("dark", "center", "", false, true, true, grey_disabled)},
        {"padding 8 in both places, default padding still later in the rule",
         built(true, [](kv::button_dark& b) { b.set_padding(8); }),
         button_sheet("dark", "center", "padding-left: 8px; padding-right: 8px;", true, true, true, grey_disabled)},
        {"text colour",
         built(false,
               [](kv::button_dark& b) {
                   b.set_text_color({240, 240, 240, 255});
               }),
         button_sheet("dark", "center", "color:rgba(240,240,240,255);", false, true, true,
                      "QPushButton::disabled{color:rgba(240,240,240,50%);}")},
        {"padding and a translucent text colour (bytes b, g, r, a)",
         built(false,
               [](kv::button_dark& b) {
                   b.set_padding(3);
                   // The four different bytes show the channel order: 30, 20, 10 becomes
                   // rgba(10,20,30,...), which the grey of the row above could not reveal. The
                   // normal rule keeps alpha 128, while the disabled rule drops it for 50%.
                   // Padding comes before the colour in the sheet.
                   b.set_text_color({30, 20, 10, 128});
               }),
         button_sheet("dark", "center", "padding-left: 3px; padding-right: 3px;color:rgba(10,20,30,128);", false, true,
                      true, "QPushButton::disabled{color:rgba(10,20,30,50%);}")},
        {"reset text colour",
         built(false,
               [](kv::button_dark& b) {
                   b.set_text_color({240, 240, 240, 255});
                   // Resetting removes the colour declaration from the base rule and also brings
                   // back the grey disabled rule.
                   b.reset_text_color();
               }),
         button_sheet("dark", "center", "", false, true, true, grey_disabled)},
        {"all looks off", built(false, [](kv::button_dark& b) { b.set_state_looks(false, false, false, false); }),
         button_sheet("dark", "center", "", false, false, false, grey_disabled)},
        {"checked look only", built(false, [](kv::button_dark& b) { b.set_state_looks(true, true, false, false); }),
         button_sheet("dark", "center", "", false, true, false, grey_disabled)},
        {"header image, left aligned",
         built(false,
               [](kv::button_dark& b) {
                   // The name is the prefix of each state's image, giving header_normal.png and
                   // header_pressed.png.
                   b.set_button_image("header");
                   b.set_text_alignment("left");
               }),
         button_sheet("header", "left", "", false, true, true, grey_disabled)},
        {"a checked icon drops the checked part at the next composition",
         built(false,
               [](kv::button_dark& b) {
                   // Setting the icon does not rebuild the sheet, so the checked rule is still
                   // there on the next line; only update_style leaves it out. The pressed rule is
                   // not affected.
                   b.set_checked_icon("", -1, -1, {}, {});
                   EXPECT_TRUE(b.styleSheet().contains("QPushButton::checked"));
                   b.update_style();
               }),
         button_sheet("dark", "center", "", false, false, true, grey_disabled)},
    });
}

TEST(kit_style, default_padding_is_read_once_per_button) {
    auto built_without = make_button(false);
    const QString before = built_without->styleSheet();
    // Set outright so that the flag differs from the one the button was built with; update_style
    // then recomposes the sheet, and a button that read the flag again would gain the padding.
    kv::button_dark::default_padding = true;
    built_without->update_style();
    EXPECT_EQ(built_without->styleSheet(), before);
    EXPECT_FALSE(before.contains("padding: 0.25em 1em;"));
    // A click on the button therefore leaves the keyboard focus where it was.
    EXPECT_EQ(built_without->focusPolicy(), Qt::NoFocus);
}

}  // namespace
