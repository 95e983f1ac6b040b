// The dark push button: icon recolouring, icon placement and the mouse behaviours.
#include <string>

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <kv/widgets/kit/button/button_dark.h>

namespace {

// Writes small PNG icons to a temporary folder, lets the button or its icon holder load them, and
// compares the resulting pixels with worked values. The recolouring tests call load() on a holder
// and read its normal, highlighted and disabled images. The placement and state tests go through
// set_icon, paint onto a transparent canvas and measure the bounding box of what was drawn. The
// mouse tests send synthetic clicks to buttons and check the checked state, the recorded modifiers
// and the signals.
struct bgra {
    // Blue comes first, so the braces in the expectations read b, g, r, a: {133, 136, 129, 200} is
    // rgb(129,136,133) with alpha 200. Printing puts red first again.
    int b, g, r, a;
    bool operator==(const bgra& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

std::ostream& operator<<(std::ostream& out, const bgra& p) {
    return out << "(r " << p.r << ", g " << p.g << ", b " << p.b << ", a " << p.a << ")";
}

bgra at(const QImage& image, int x, int y) {
    const QRgb v = image.pixel(x, y);  // ARGB32, not premultiplied
    return {qBlue(v), qGreen(v), qRed(v), qAlpha(v)};
}

/// Saves `image` as a PNG in `folder` and returns the path.
QString save(const QTemporaryDir& folder, const QString& name, const QImage& image) {
    const QString path = folder.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

// The result is not loaded yet: a test may still change the colours, and load() then builds the
// three images from the path and these fields.
kv::button_dark::img_highlighter holder(const QString& path, bool shaded) {
    kv::button_dark::img_highlighter h;
    h.path = path;
    h.shaded = shaded;
    h.color = {133, 136, 129, 255};            // rgb(129,136,133)
    h.highlight_color = {240, 240, 240, 255};  // rgb(240,240,240)
    return h;
}

TEST(button_dark_icon, flat_recolour) {
    QTemporaryDir folder;
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(10, 20, 30, 200));
    icon.setPixel(1, 0, qRgba(0, 0, 0, 0));
    auto h = holder(save(folder, "flat.png", icon), false);
    h.load();
    EXPECT_EQ(h.width, 2);
    EXPECT_EQ(at(h.image, 0, 0), (bgra{133, 136, 129, 200}));
    EXPECT_EQ(at(h.image_highlighted, 0, 0), (bgra{240, 240, 240, 200}));
    // The disabled image halves the source alpha: 200 gives 100 here, and 255 gives 127 in the
    // shaded test because the half is cut to an integer.
    EXPECT_EQ(at(h.image_disabled, 0, 0), (bgra{133, 136, 129, 100}));
    // Transparent pixels are recoloured too; their alpha stays.
    EXPECT_EQ(at(h.image, 1, 0), (bgra{133, 136, 129, 0}));
    EXPECT_EQ(at(h.image_disabled, 1, 0), (bgra{133, 136, 129, 0}));
}

TEST(button_dark_icon, shaded_recolour) {
    QTemporaryDir folder;
    QImage greys(2, 1, QImage::Format_ARGB32);
    greys.setPixel(0, 0, qRgba(50, 50, 50, 255));
    greys.setPixel(1, 0, qRgba(100, 100, 100, 255));
    auto h = holder(save(folder, "greys.png", greys), true);
    h.load();
    // Reference (100,100,100) at distance 98 (against 248): every pixel moves by +140.
    EXPECT_EQ(at(h.image_highlighted, 1, 0), (bgra{240, 240, 240, 255}));
    // Distance is the sum of the channel differences from the normal colour: 29 + 36 + 33 = 98 for
    // the 100 grey and 79 + 86 + 83 = 248 for the 50 grey. The nearer pixel is the reference, its
    // way to the highlight is 240 - 100 = 140, and so this pixel becomes 50 + 140 = 190.
    EXPECT_EQ(at(h.image_highlighted, 0, 0), (bgra{190, 190, 190, 255}));
    EXPECT_EQ(at(h.image, 0, 0), (bgra{50, 50, 50, 255}));
    EXPECT_EQ(at(h.image, 1, 0), (bgra{100, 100, 100, 255}));
    EXPECT_EQ(at(h.image_disabled, 0, 0), (bgra{50, 50, 50, 127}));
    EXPECT_EQ(at(h.image_disabled, 1, 0), (bgra{100, 100, 100, 127}));

    // All transparent black against a white reference colour: nothing is closer than 765, the reference
    // is black, and the highlighted pixels take the highlight colour with alpha 0.
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 0, 0));
    auto t = holder(save(folder, "clear.png", clear), true);
    t.color = {255, 255, 255, 255};
    t.highlight_color = {30, 20, 10, 255};
    t.load();
    EXPECT_EQ(at(t.image_highlighted, 1, 1), (bgra{30, 20, 10, 0}));

    // Clamped at both ends.
    QImage extremes(2, 1, QImage::Format_ARGB32);
    extremes.setPixel(0, 0, qRgba(250, 5, 128, 255));
    // This pixel equals the holder's normal colour, so its distance is 0 and it is the reference.
    extremes.setPixel(1, 0, qRgba(129, 136, 133, 255));
    auto e = holder(save(folder, "extremes.png", extremes), true);
    e.highlight_color = {0, 255, 0, 255};  // b 0, g 255, r 0
    e.load();
    // The shifts are blue 0 - 133 = -133, green 255 - 136 = +119 and red 0 - 129 = -129. On (r
    // 250, g 5, b 128) they give red 121, green 124 and blue -5, which is held at 0.
    EXPECT_EQ(at(e.image_highlighted, 0, 0), (bgra{0, 124, 121, 255}));
}

TEST(button_dark_icon, fewer_bits_recolour_like_their_32_bit_twin) {
    QTemporaryDir folder;
    // The largest grey written is 6 x 30 + 4 x 7 = 208, so no value wraps in its byte.
    QImage grey(7, 5, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) grey.scanLine(y)[x] = static_cast<uchar>(x * 30 + y * 7);
    QImage indexed(5, 3, QImage::Format_Indexed8);
    // An opaque, a half transparent and a fully transparent entry, so the palette's alpha has to
    // survive the widening too.
    indexed.setColorTable({qRgba(10, 20, 30, 255), qRgba(200, 100, 50, 128), qRgba(0, 0, 0, 0)});
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x) indexed.setPixel(x, y, uint((x + y) % 3));
    QImage rgb(3, 3, QImage::Format_RGB888);
    rgb.fill(QColor(90, 120, 150));
    // One pixel in the holder's normal colour gives the shaded pass a reference at distance 0
    // inside an otherwise even picture.
    rgb.setPixel(1, 1, qRgb(129, 136, 133));

    for (const QImage& source : {grey, indexed, rgb}) {
        SCOPED_TRACE(int(source.format()));
        const QString narrow_path = save(folder, "narrow.png", source);
        // If the PNG came back as ARGB32, both files would take the same path and the comparison
        // would prove nothing, so the test stops here.
        ASSERT_NE(QImage(narrow_path).format(), QImage::Format_ARGB32) << "the file really is narrower";
        const QString twin_path = save(folder, "twin.png", source.convertToFormat(QImage::Format_ARGB32));
        for (const bool shaded : {false, true}) {
            auto narrow = holder(narrow_path, shaded);
            auto twin = holder(twin_path, shaded);
            narrow.load();
            twin.load();
            EXPECT_EQ(narrow.width, source.width());
            EXPECT_EQ(narrow.image, twin.image) << shaded;
            EXPECT_EQ(narrow.image_highlighted, twin.image_highlighted) << shaded;
            EXPECT_EQ(narrow.image_disabled, twin.image_disabled) << shaded;
        }
    }
}

/// The icon painter's output on a transparent canvas of the button's size.
QImage paint_icon(kv::button_dark& button) {
    QImage canvas(button.size(), QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The button passes itself as the second argument because the painter throws for a different
    // button. Only the icon painter runs, so no background or text of the button reaches the
    // canvas.
    button.paint_icon(painter, &button);
    return canvas;
}

// Joins a 1 x 1 rectangle per visible pixel into a bounding box. Gaps inside do not show, and an
// untouched canvas gives a null rectangle.
QRect painted_area(const QImage& canvas) {
    QRect area;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(canvas.pixel(x, y)) > 0) area |= QRect(x, y, 1, 1);
    return area;
}

// Being fully opaque, the icon makes painted_area report its exact rectangle; a transparent border
// would shrink it.
QString solid_icon(const QTemporaryDir& folder, const QString& name, int width, int height) {
    QImage icon(width, height, QImage::Format_ARGB32);
    icon.fill(qRgba(255, 255, 255, 255));
    return save(folder, name, icon);
}

TEST(button_dark_icon, placement) {
    QTemporaryDir folder;
    kv::button_dark button;
    button.resize(50, 30);
    struct row {
        int width;
        int x;
        int y;
        QRect area;
    };
    // A coordinate of -1 centres the icon on that axis alone. In the 50 x 30 button, width 20
    // gives x = (50 - 20) / 2 = 15, width 21 gives 14.5 cut to 14, and height 10 gives y = 10.
    const row rows[] = {
        {20, -1, -1, QRect(15, 10, 20, 10)},
        {21, -1, -1, QRect(14, 10, 21, 10)},
        {20, 3, -1, QRect(3, 10, 20, 10)},
        {20, -1, 2, QRect(15, 2, 20, 10)},
    };
    for (const row& r : rows) {
        button.set_icon(solid_icon(folder, QString("icon%1.png").arg(r.width), r.width, 10), r.x, r.y,
                        {240, 240, 240, 255}, {133, 136, 129, 255});
        EXPECT_EQ(painted_area(paint_icon(button)), r.area) << r.width << " " << r.x << " " << r.y;
    }
    // Fill mode: h = 20 / 50 x 30 = 12, centred.
    button.icon_fill = true;
    button.icon_fill_width = 20;
    // The height follows the button's proportions, not those of the 20 x 10 icon, and y = (30 -
    // 12) / 2 = 9 shows that the y of 2 left by the last row is not used.
    EXPECT_EQ(painted_area(paint_icon(button)), QRect(15, 9, 20, 12));
    // A fill width of 0 stretches the icon over the whole button.
    button.icon_fill_width = 0;
    EXPECT_EQ(painted_area(paint_icon(button)), QRect(0, 0, 50, 30));

    button.set_width_around_icon(4, 6);
    // 4 + 20 (the icon's width) + 6 = 30, set as both minimum and maximum so that the width is
    // fixed.
    EXPECT_EQ(button.minimumWidth(), 30);
    EXPECT_EQ(button.maximumWidth(), 30);
}

TEST(button_dark_icon, variants_by_state_and_the_checked_and_pressed_icons) {
    QTemporaryDir folder;
    kv::button_dark button;
    button.resize(40, 20);
    const kv::pixel_argb normal{0, 0, 200, 255};     // red
    const kv::pixel_argb highlight{0, 200, 0, 255};  // green
    button.set_icon(solid_icon(folder, "n.png", 10, 10), 0, 0, highlight, normal);
    const auto colour_at = [&button](int x, int y) { return paint_icon(button).pixel(x, y); };
    EXPECT_EQ(colour_at(5, 5), qRgb(200, 0, 0));
    button.setCheckable(true);
    button.setChecked(true);
    EXPECT_EQ(colour_at(5, 5), qRgb(0, 200, 0)) << "checked buttons highlight";
    button.highlight_when_checked = false;
    EXPECT_EQ(colour_at(5, 5), qRgb(200, 0, 0));
    button.setEnabled(false);
    // Still checked, but the disabled image is drawn, with alpha 255 / 2 = 127.
    EXPECT_EQ(qAlpha(paint_icon(button).pixel(5, 5)), 127);
    button.setEnabled(true);

    // A checked icon draws the normal icon at the checked icon's place from then on.
    button.set_checked_icon(solid_icon(folder, "c.png", 6, 6), 20, 10, highlight, {200, 0, 0, 255});
    EXPECT_EQ(painted_area(paint_icon(button)), QRect(20, 10, 6, 6));
    button.setChecked(false);
    EXPECT_EQ(painted_area(paint_icon(button)), QRect(20, 10, 10, 10));
    // Setting the normal icon again replaces the combined painter.
    button.set_icon(solid_icon(folder, "n.png", 10, 10), 0, 0, highlight, normal);
    button.setChecked(true);
    // The button is checked, yet the 10 x 10 normal icon appears at its own place: the 6 x 6
    // checked icon went away with the combined painter.
    EXPECT_EQ(painted_area(paint_icon(button)), QRect(0, 0, 10, 10));

    button.set_pressed_icon(solid_icon(folder, "p.png", 4, 4), 30, 2, highlight, normal);
    button.setChecked(false);
    // The pressed icon's place is taken over in the same way: the normal icon moves to (30, 2)
    // while the button is up, and the 4 x 4 icon shows only while it is down.
    EXPECT_EQ(painted_area(paint_icon(button)), QRect(30, 2, 10, 10));
    button.setDown(true);
    EXPECT_EQ(painted_area(paint_icon(button)), QRect(30, 2, 4, 4));
    button.setDown(false);

    // The frame of a checked button.
    button.checked_frame = true;
    button.setChecked(true);
    const QImage framed = paint_icon(button);
    // One point on the top edge and one on the left edge, both clear of the icon at (30, 2), so
    // the colour can only come from the frame.
    EXPECT_EQ(framed.pixel(20, 0), qRgb(129, 136, 133));
    EXPECT_EQ(framed.pixel(0, 10), qRgb(129, 136, 133));
}

TEST(button_dark_icon, painter_refuses_other_buttons_and_missing_files) {
    QTemporaryDir folder;
    kv::button_dark button;
    button.set_icon(folder.filePath("missing.png"), -1, -1, {}, {});
    // A missing file does not throw on loading; it leaves an icon of width 0.
    EXPECT_EQ(button.icon.width, 0);
    QPushButton other;
    QImage canvas(10, 10, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // The exception is a plain std::string, not a std::exception, so the handler must name that
    // type. The whole text is compared, including its final line break.
    try {
        button.paint_icon(painter, &other);
        FAIL() << "no throw";
    } catch (const std::string& text) {
        EXPECT_EQ(text,
                  "assert \"bd\" failed at kv_toolkit/kv/button_dark:351 in "
                  "kv::button_dark::img_highlighter::get_custom_paint_ex(int, int)::<lambda(QPainter&, "
                  "QPushButton*)>\n");
    }
}

TEST(button_dark_mouse, uncheck_in_group) {
    QWidget window;
    auto* first = new kv::button_dark("1", &window);
    auto* second = new kv::button_dark("2", &window);
    second->move(0, 40);
    QButtonGroup group;
    for (auto* b : {first, second}) {
        b->setCheckable(true);
        b->resize(30, 30);
        // A QButtonGroup is exclusive by default and would keep its checked button checked on a
        // click; this flag lets the click clear it.
        b->uncheck_in_group = true;
        group.addButton(b);
    }
    window.show();
    first->setChecked(true);
    int releases = 0;
    first->on_release = [&releases](QMouseEvent*) { ++releases; };
    QTest::mouseClick(first, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
    EXPECT_FALSE(first->isChecked());
    EXPECT_EQ(group.checkedButton(), nullptr);
    // The group must still be exclusive afterwards, or the later clicks could leave both buttons
    // checked.
    EXPECT_TRUE(group.exclusive());
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(first->pressed_modifiers(), Qt::AltModifier) << "kept as recorded on this path";
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(second->isChecked());
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(first->isChecked());
    EXPECT_FALSE(second->isChecked()) << "a click on another button checks it as usual";
    EXPECT_EQ(first->pressed_modifiers(), Qt::NoModifier);
}

TEST(button_dark_mouse, hold_to_check) {
    kv::button_dark button("hold");
    button.resize(40, 20);
    button.setCheckable(true);
    button.hold_to_check = true;
    button.show();
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(button.isChecked());
    // Because the press is kept from QPushButton, no click follows on release, which is why the
    // clicked count stays 0 below.
    EXPECT_FALSE(button.isDown()) << "the press never reaches the push button";
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(button.isChecked());
    QTest::mousePress(&button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    // Left checks only while held, whereas a right press toggles and its release is ignored: on
    // with the first press, off with the second.
    EXPECT_TRUE(button.isChecked());
    QTest::mouseRelease(&button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(button.isChecked()) << "the right release changes nothing more";
    QTest::mousePress(&button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(clicks.count(), 0);

    // Without hold_to_check a click toggles as usual.
    button.hold_to_check = false;
    // The second right press left the button unchecked, so one ordinary click must end in checked.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
