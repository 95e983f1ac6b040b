// The About dialog and the library-information dialog: the logo's size, the fixed sizes, the sections for each
// choice of libraries, the licence texts and the library line opening its dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <kv/widgets/dialog_3rd_part_lib_info.h>
#include <kv/widgets/dialog_about.h>
#include <kv/widgets/kit/clickable_label.h>
#include <kv/widgets/kit/label.h>

namespace {

using kv::dialog_3rd_part_lib_info;
using kv::dialog_about;

// The selector names the band by its object name, so the background image applies to that widget
// only.
const QString head_style = QStringLiteral("#logobg{ background-image:url(:/images/Head.png);}");

// A 2:1 logo in place of the compiled-in one; the logo is loaded once per process, so every test that builds
// a dialog calls this first.
void use_test_logo() {
    // The directory is static so that the file stays until the process ends; a local one would
    // remove it on return, before a dialog has read it.
    static QTemporaryDir dir;
    static const bool done = [] {
        const QString path = dir.filePath(QStringLiteral("logo.png"));
        QImage logo(200, 100, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        logo.save(path);
        dialog_about::set_image_override("image_logo", path.toStdString());
        return true;
    }();
    (void)done;
}

// Returns the section titles in layout order. Items without a layout of their own, such as the
// heading, are skipped. The first item of a section has to be a QLabel, as the cast is used
// unchecked.
QStringList section_names(const dialog_3rd_part_lib_info& d) {
    QStringList names;
    for (int i = 0; i < d.main_layout->count(); ++i) {
        QLayout* page = d.main_layout->itemAt(i)->layout();
        if (!page) continue;
        names << qobject_cast<QLabel*>(page->itemAt(0)->widget())->text();
    }
    return names;
}

// QT_VERSION_STR is the version compiled against, which can differ from the Qt library loaded at
// run time.
const QString qt_section = QStringLiteral("Qt ") + QStringLiteral(QT_VERSION_STR);

TEST(dialog_about, logo_size_follows_the_aspect_ratio_within_the_band) {
    struct row {
        QSize image;
        int header, margin;
        QSize expected;
    };
    // The logo's height is the header minus the margin, 97 - 10 = 87, and the width follows the
    // image: 87 * 200 / 100 = 174, or 87 * 100 / 300 = 29. The 20000 to 1 image would need a width
    // of 1740000, so the width stops at 999999 and the height shrinks to 999999 / 20000, which
    // truncates to 49.
    const row table[] = {
        {{200, 100}, 97, 10, {174, 87}},
        {{100, 300}, 97, 10, {29, 87}},
        {{20000, 1}, 97, 10, {999999, 49}},  // wider than 999999 / 87: capped
        {{0, 0}, 97, 10, {0, 87}},           // no logo
    };
    for (const row& r : table) {
        const QImage image = r.image.isEmpty() ? QImage() : QImage(r.image, QImage::Format_ARGB32);
        EXPECT_EQ(dialog_about::logo_size(image, r.header, r.margin), r.expected) << r.image.width();
    }
}

TEST(dialog_about, builds_its_band_logo_and_fixed_size) {
    use_test_logo();
    dialog_about d(nullptr, true, head_style, 97, 10);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("About"));
    EXPECT_FALSE(d.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    auto* band = d.findChild<QWidget*>(QStringLiteral("logobg"));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->styleSheet(), head_style);
    EXPECT_EQ(band->minimumHeight(), 97);
    auto* logo = band->findChild<kv::label*>();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->minimumSize(), QSize(174, 87));
    EXPECT_EQ(logo->maximumSize(), QSize(174, 87));

    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_EQ(d.minimumHeight(), d.sizeHint().height());
    // Only the width gets the extra fifth, truncated to an integer; the height is the plain size
    // hint.
    EXPECT_EQ(d.minimumWidth(), int(d.sizeHint().width() * 1.2));

    // The logo is painted over the whole label.
    d.show();
    QTest::qWait(20);
    // grab renders the label itself, so the centre pixel is red only if the logo was really
    // painted there.
    const QImage shot = logo->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::red));
}

TEST(dialog_about, library_sections_for_each_choice_start_with_the_built_qt) {
    use_test_logo();
    struct row {
        bool exiftool, image_libraries;
        QStringList sections;
    };
    const row table[] = {
        {true, true, {qt_section, "Exiftool", "FreeImage", "Little CMS"}},
        {false, true, {qt_section, "FreeImage", "Little CMS"}},
        {false, false, {qt_section}},
    };
    QWidget parent;
    for (const row& r : table) {
        // The dialog is a child of parent and would otherwise live until the end of the test, so
        // each row deletes its own.
        QPointer<dialog_3rd_part_lib_info> d =
            dialog_about::make_library_dialog(&parent, r.exiftool, r.image_libraries);
        EXPECT_EQ(d->parent(), &parent);
        EXPECT_EQ(section_names(*d), r.sections);
        delete d;
    }
}

TEST(dialog_about, library_line_runs_the_latest_callback_and_the_dialog_fixes_its_size) {
    use_test_logo();
    dialog_about d(nullptr, false, head_style, 97, 10);
    auto* line = d.findChild<kv::clickable_label*>();
    ASSERT_NE(line, nullptr);
    QTest::mouseClick(line, Qt::LeftButton);  // no callback yet: nothing happens

    // The second call replaces the first: the click below opens one dialog, and it lists Exiftool.
    d.default_3rdparty_libs(false, false);
    d.default_3rdparty_libs(true, false);
    QStringList seen;
    bool fixed = false;
    // The click does not return while the modal dialog is open, so the check has to be queued
    // beforehand and runs inside the dialog's event loop. reject then closes the dialog and lets
    // the click return.
    QTimer::singleShot(0, [&] {
        auto* library = qobject_cast<dialog_3rd_part_lib_info*>(QApplication::activeModalWidget());
        ASSERT_NE(library, nullptr);
        seen = section_names(*library);
        fixed = library->minimumSize() == library->sizeHint() && library->maximumSize() == library->sizeHint();
        library->reject();
    });
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_EQ(seen, (QStringList{qt_section, "Exiftool"}));
    EXPECT_TRUE(fixed);
    // Closing the library dialog does not delete it; it remains a child of the About dialog and is
    // destroyed with it.
    EXPECT_EQ(d.findChildren<dialog_3rd_part_lib_info*>().size(), 1);  // left to its parent
}

TEST(dialog_about, exec_centered_centres_over_the_widget_and_runs_application_modal) {
    use_test_logo();
    dialog_about d(nullptr, false, head_style, 97, 10);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget over;
    over.setGeometry(screen.adjusted(20, 20, -20, -20));
    QRect seen;
    Qt::WindowModality modality = Qt::NonModal;
    // exec_centered blocks until the dialog closes, so position and modality are read from a
    // queued call while it is open, and accept ends the loop.
    QTimer::singleShot(0, [&] {
        seen = d.geometry();
        modality = d.windowModality();
        d.accept();
    });
    d.exec_centered(&over);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    const QRect o = over.geometry();
    EXPECT_EQ(seen.size(), d.size());
    // QRect's right edge is left + width - 1, and the formula keeps its integer rounding. For a
    // widget from 20 to 1003 and a dialog 300 wide, the centre is 511 and the left edge 511 - 149
    // = 362.
    EXPECT_EQ(seen.left(), (o.left() + o.right()) / 2 - (d.width() - 1) / 2);
    EXPECT_EQ(seen.top(), (o.top() + o.bottom()) / 2 - (d.height() - 1) / 2);
}

TEST(dialog_3rd_part_lib_info, pages_show_the_licence_text_or_say_it_is_missing) {
    QTemporaryDir dir;
    const QString license = dir.filePath(QStringLiteral("LICENSE.txt"));
    {
        QFile f(license);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The NUL is added as a separate byte array because a literal would end there. The page
        // must show the text only up to it, with the two bytes \xc3\xa0 decoded as one UTF-8
        // letter.
        f.write(QByteArray("Permission is granted \xc3\xa0 tous.\n") + QByteArray(1, '\0') + "after the end");
    }
    struct row {
        QString path;
        QString shown;  // null: no text field
    };
    // A null path gives a page without a text field. A path that cannot be opened still gets the
    // field, which then shows the message with the path in it.
    const row table[] = {
        {QString(), QString()},
        {license, QString::fromUtf8("Permission is granted \xc3\xa0 tous.\n")},
        {QStringLiteral(":/no/such/license.txt"),
         QStringLiteral("Could not open license text resource at :/no/such/license.txt")},
    };
    for (const row& r : table) {
        dialog_3rd_part_lib_info d(nullptr);
        d.add_library({QStringLiteral("Lib"), QStringLiteral("One line\nand another"), r.path});
        // The constructor adds the Qt section itself, so an added library comes second.
        EXPECT_EQ(section_names(d), (QStringList{qt_section, "Lib"}));
        QLayout* page = d.main_layout->itemAt(d.main_layout->count() - 1)->layout();
        EXPECT_EQ(qobject_cast<QLabel*>(page->itemAt(1)->widget())->text(), QStringLiteral("One line\nand another"));
        const auto fields = d.findChildren<QTextEdit*>();
        if (r.shown.isNull()) {
            // No field at all here also means that the Qt section brings none, so the single field
            // in the other rows belongs to the added library.
            EXPECT_TRUE(fields.isEmpty()) << r.path.toStdString();
        } else {
            ASSERT_EQ(fields.size(), 1) << r.path.toStdString();
            EXPECT_TRUE(fields[0]->isReadOnly());
            EXPECT_EQ(fields[0]->toPlainText(), r.shown);
        }
    }
}

TEST(dialog_3rd_part_lib_info, heading_names_the_application) {
    const QString before = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvessa"));
    dialog_3rd_part_lib_info d(nullptr);
    // The heading took the name during construction, so the old one can be restored right away.
    // Doing it before the assertions keeps a failure from leaking the changed name into other
    // tests.
    QGuiApplication::setApplicationDisplayName(before);
    auto* heading = qobject_cast<QLabel*>(d.main_layout->itemAt(0)->widget());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Orvessa uses the following open source and/or 3rd party libraries:"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("About 3rd party libraries"));
}

}  // namespace
