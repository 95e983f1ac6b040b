// The basic kit widgets driven as a user would, on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <kv/widgets/kit/checkbox_flat.h>
#include <kv/widgets/kit/clickable_label.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/combobox_lineedit.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/shortcut.h>

namespace {

bool one_colour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour) return false;
    return true;
}

TEST(kit_widgets, label_paints_only_its_callback) {
    kv::label label("Some visible text");
    label.resize(120, 30);
    const QImage plain = label.grab().toImage();
    EXPECT_FALSE(one_colour(plain, plain.pixel(0, 0))) << "without a callback the text shows";
    int calls = 0;
    label.paint_callback = [&calls](QPainter& painter) {
        ++calls;
        painter.fillRect(QRect(0, 0, 120, 30), QColor(0, 0, 255));
    };
    const QImage painted = label.grab().toImage();
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(one_colour(painted, qRgb(0, 0, 255)));
}

TEST(kit_widgets, clickable_label_presses_and_hover) {
    kv::clickable_label label("link");
    label.resize(60, 20);
    label.show();
    QSignalSpy clicks(&label, &kv::clickable_label::clicked);
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label.hasMouseTracking());

    Qt::KeyboardModifiers seen_in_slot;
    QObject::connect(&label, &kv::clickable_label::clicked, [&] { seen_in_slot = label.pressed_modifiers; });
    QTest::mousePress(&label, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1) << "a left press clicks at once, before the release";
    EXPECT_EQ(seen_in_slot, Qt::ShiftModifier);
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(label.pressed_modifiers, Qt::NoModifier);

    QTest::mousePress(&label, Qt::RightButton, Qt::ControlModifier, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1) << "a right press records its modifiers but clicks nothing";
    EXPECT_EQ(label.pressed_modifiers, Qt::ControlModifier);
    QTest::mouseRelease(&label, Qt::RightButton, Qt::ControlModifier, QPoint(5, 5));
    EXPECT_EQ(label.pressed_modifiers, Qt::NoModifier);

    const QString none = kv::clickable_label::style_for("none");
    const QString underline = kv::clickable_label::style_for("underline");
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.styleSheet(), underline);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.styleSheet(), none);

    label.underline_on_hover = false;
    label.setStyleSheet("QLabel{color:red;}");
    QApplication::sendEvent(&label, &enter);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("QLabel{color:red;}"));
}

void wheel(QWidget* w, int delta) {
    QWheelEvent event(QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

TEST(kit_widgets, combobox_wheel_and_clicks) {
    for (const bool no_wheel : {false, true}) {
        SCOPED_TRACE(no_wheel);
        QWidget window;
        auto* combo = new kv::combobox(&window, no_wheel);
        combo->addItems({"a", "b", "c"});
        combo->setCurrentIndex(1);
        combo->resize(80, 22);
        window.show();
        wheel(combo, -120);
        EXPECT_EQ(combo->currentIndex(), no_wheel ? 1 : 2);
        QSignalSpy clicks(combo, &kv::combobox::clicked);
        QTest::mouseRelease(combo, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(combo, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(clicks.count(), 2);
    }
}

TEST(kit_widgets, flat_checkbox_image_target) {
    struct row {
        QSize image;
        QSize target;
    };
    const row rows[] = {
        {QSize(10000, 10), QSize(9999, 9)},  // aspect 1000: 9999 wide
        {QSize(28, 14), QSize(28, 14)},     {QSize(20, 10), QSize(28, 14)}, {QSize(10, 20), QSize(7, 14)},
        {QSize(3, 1), QSize(42, 14)},       {QSize(0, 10), QSize()},        {QSize(10, 0), QSize()},
    };
    for (const row& r : rows) EXPECT_EQ(kv::checkbox_flat::image_target_size(r.image), r.target) << r.image.width();

    // Painted at the left edge, vertically centred, in the variant of the state.
    const auto solid = [](QSize size, QColor colour) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    };
    kv::checkbox_flat box("", nullptr, true);
    box.resize(60, 30);
    box.set_images(solid(QSize(10000, 10), Qt::red), solid(QSize(10, 10), Qt::green), solid(QSize(10, 10), Qt::blue));
    const auto painted_rows = [&box](QRgb colour) {
        const QImage shot = box.grab().toImage();
        std::vector<int> rows;
        for (int y = 0; y < shot.height(); ++y)
            if (shot.pixel(30, y) == colour) rows.push_back(y);
        return rows;
    };
    // y = 30 / 2 - 9 / 2 = 11, nine rows.
    EXPECT_EQ(painted_rows(qRgb(255, 0, 0)), (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19}));
    box.setChecked(false);
    EXPECT_EQ(painted_rows(qRgb(0, 255, 0)).size(), 9u);
    box.setEnabled(false);
    EXPECT_EQ(painted_rows(qRgb(0, 0, 255)).size(), 9u);
    box.setEnabled(true);
    box.image_unchecked = QImage();
    EXPECT_TRUE(painted_rows(qRgb(0, 255, 0)).empty()) << "a null image paints a plain check box";
}

TEST(kit_widgets, combobox_lineedit_selects_all_on_focus) {
    QWidget window;
    auto* other = new kv::combobox_lineedit("first", &window);
    auto* edit = new kv::combobox_lineedit("some text", &window);
    edit->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QApplication::processEvents();
    edit->deselect();
    edit->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(edit->hasSelectedText()) << "selected once control is back in the event loop";
    QApplication::processEvents();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("some text"));
}

TEST(kit_widgets, radio_and_shortcut) {
    kv::radio r("choice");
    EXPECT_EQ(r.spacing, 4);
    QWidget window;
    kv::shortcut s(QKeySequence(Qt::CTRL + Qt::Key_K), &window);
    EXPECT_EQ(s.context(), Qt::WindowShortcut);
    EXPECT_EQ(s.key(), QKeySequence(Qt::CTRL + Qt::Key_K));
    EXPECT_EQ(s.parent(), &window);
}

// A number field typed into or pasted into as a user does, then ended with Return: what the field shows while the
// editing goes on and after it, and what its owner saw typed. The owner's handle holds 42 and the field starts
// showing it. Whatever is typed or pasted, a number ends within the range and written plainly, and reaches the owner
// as typed, so that a handle following typed numbers follows it; an emptied field shows the handle's number again
// without moving it.
TEST(kit_widgets, number_fields_end_typed_or_pasted_numbers_within_their_range) {
    struct row {
        double start, end;
        int decimals;
        const char* input;
        bool paste;
        const char* editing;  // the text before Return
        const char* ended;    // the text after it
        bool typed;           // the ended text reached the owner as typed
    };
    const row rows[] = {
        // A minus sign is kept while typing; below the start is the start.
        {0, 100, 0, "-50", false, "-50", "0", true},
        {0, 100, 0, "-50", true, "-50", "0", true},
        {10, 200, 0, "5", false, "5", "10", true},
        // Above the end is the end at once, however many digits.
        {0, 100, 0, "150", false, "100", "100", true},
        {0, 100, 0, "123456789012", true, "100", "100", true},
        // Signs and zeros it does not need are dropped.
        {0, 300, 0, "+250", false, "+250", "250", true},
        {0, 300, 0, "+400", false, "300", "300", true},
        {0, 100, 0, "007", false, "007", "7", true},
        {0, 100, 2, "5.", false, "5.", "5", true},
        {0, 100, 2, "4.305", false, "4.30", "4.3", true},
        // A comma is a decimal mark as the point is; the number ends written with the point.
        {0, 100, 2, "4,305", false, "4,30", "4.3", true},
        {0, 100, 2, "4,3", true, "4,3", "4.3", true},
        {0, 100, 2, "4,3.", false, "4,3", "4.3", true},
        // In a whole-number field a mark before a group of three digits groups thousands, typed or pasted; any other
        // mark ends the whole part, its digits never run together with the digits before it.
        {0, 100, 0, "2,5", false, "2,5", "2", true},
        {0, 100, 0, "2.5", true, "2.5", "2", true},
        {0, 10000, 0, "6,000", false, "6,000", "6000", true},
        {0, 10000, 0, "6.000", true, "6.000", "6000", true},
        {0, 2000000, 0, "1,234,567", false, "1,234,567", "1234567", true},
        {0, 2000000, 0, "1,234.5", false, "1,234.5", "1234", true},
        {0, 2000000, 0, "1,2,345", false, "1,2345", "1", true},
        {0, 100, 0, "100,000", false, "100", "100", true},
        // A range with negatives keeps them.
        {-180, 180, 0, "-20", false, "-20", "-20", true},
        {-180, 180, 0, "-200", false, "-200", "-180", true},
        {-180, 180, 0, "-500", true, "-500", "-180", true},
        {-50, 50, 1, "-20.5", false, "-20.5", "-20.5", true},
        // An end with more decimals than may be typed.
        {0.1, 10000, 0, "0", false, "0", "0.1", true},
        // Keys that make no number are refused one by one, a paste of one whole.
        {0, 100, 0, "4a5", false, "45", "45", true},
        {0, 100, 0, "4a", true, "42", "42", false},
        // No number: the handle's.
        {0, 100, 0, "-", false, "-", "42", false},
        {10, 200, 0, "", false, "", "42", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.paste ? "pasted " : "typed ") + r.input + " into " + std::to_string(r.start) + ".." +
                     std::to_string(r.end));
        QWidget window;
        auto* field = new kv::lineedit(QStringLiteral("42"), &window);
        auto* rule = new kv::number_validator(r.start, r.end, r.decimals, field);
        rule->in_use = [] { return QStringLiteral("42"); };
        field->setValidator(rule);
        QStringList edited;
        QObject::connect(field, &QLineEdit::textEdited, [&edited](const QString& t) { edited << t; });
        QSignalSpy ended(field, &QLineEdit::editingFinished);
        window.show();
        QApplication::setActiveWindow(&window);
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (r.paste) {
            QApplication::clipboard()->setText(QString::fromLatin1(r.input));
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else if (*r.input) {
            QTest::keyClicks(field, QString::fromLatin1(r.input));
        } else {
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        EXPECT_EQ(field->text(), QString::fromLatin1(r.editing));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QString::fromLatin1(r.ended));
        EXPECT_EQ(ended.count(), 1);
        if (r.typed) {
            // A row that fails leaves the others to run.
            EXPECT_FALSE(edited.isEmpty());
            if (!edited.isEmpty()) {
                EXPECT_EQ(edited.back(), field->text());
            }
        } else {
            EXPECT_TRUE(edited.isEmpty() || edited.back() != field->text());
        }
    }

    // What the owner put into the field, its handle's number below the start, stays when the editing ends
    // without an edit.
    QWidget window;
    auto* field = new kv::lineedit(QString(), &window);
    field->setValidator(new kv::number_validator(10, 200, 0, field));
    field->setText(QStringLiteral("5"));
    window.show();
    QApplication::setActiveWindow(&window);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    // Leaving ends an editing as Return does.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("+7"));
    field->clearFocus();
    EXPECT_EQ(field->text(), QStringLiteral("10"));
}

}  // namespace
