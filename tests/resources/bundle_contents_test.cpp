/*
 * Checks the Qt resources that the test program carries: images, the program icon, help pages,
 * fonts, licence texts and translation catalogues. Apart from the program icon's test, each test
 * runs a small table of rows through the same checks, with SCOPED_TRACE naming the row that
 * failed. A table entry that does not load ends its test through ASSERT, while a wrong property is
 * only noted through EXPECT, so the remaining rows still run. The tests pass no objects to one
 * another; each loads what it needs by resource path.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QRawFont>
#include <QSize>
#include <QTranslator>

namespace {

// The reference grey that the kit's buttons move onto their highlight colour; shaded icons must hold it.
constexpr QRgb reference_grey = 0xff818885;

// The match is exact and includes the alpha byte, so a half-transparent pixel of the same grey
// does not count. One such pixel is enough, and an image without rows gives false.
bool holds_reference_grey(const QImage& image) {
    // After this conversion a pixel is one 32-bit 0xAARRGGBB value, which is what lets the scan
    // line be read as QRgb below.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (row[x] == reference_grey) return true;
        }
    }
    return false;
}

// Icons are recoloured byte-wise as four bytes per pixel, so they must load as 32-bit with alpha.
void expect_argb32(const QImage& image) {
    // Looks at the format as the loader delivered it; converting the image first would make the
    // check pass for any file.
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.depth(), 32);
    EXPECT_TRUE(image.hasAlphaChannel());
}

TEST(bundle_contents, icons_fit_their_buttons_and_shaded_ones_hold_the_reference_grey) {
    struct row {
        const char* name;
        QSize button;
        bool shaded;
    };
    // Unless a row gives its own size, the button is 23 x 22, which leaves an icon at most 17 x 16
    // and asks for a height of at least 11.
    const QSize tool(23, 22);
    const row rows[] = {
        {"icon_about", tool, false},
        {"icon_help", tool, false},
        {"icon_settings", tool, false},
        {"icon_open", tool, false},
        {"icon_undo", tool, false},
        {"icon_undo_small", {17, 17}, false},
        {"icon_copy", tool, false},
        {"icon_paste", tool, false},
        {"icon_arrow_left", tool, false},
        {"icon_arrow_right", tool, false},
        {"icon_arrow_up", tool, false},
        {"icon_arrow_down", tool, false},
        {"icon_eye", tool, false},
        {"icon_eye_disabled", tool, true},
        {"icon_mode_0", {68, 46}, false},
        {"icon_mode_1", {68, 46}, false},
        {"icon_mode_2", {68, 46}, true},
        {"icon_mode_3", {68, 46}, true},
        {"icon_brush_black", tool, true},
        {"icon_brush_white", tool, true},
        {"icon_brush_eraser", tool, false},
        {"icon_polygon_white", tool, false},
        {"icon_mask_border", tool, false},
        {"icon_stain_on", tool, true},
        {"icon_stain_off", tool, false},
        {"icon_save_picture", {90, 46}, true},
        {"icon_save_folder", {90, 46}, false},
        {"icon_trash_big", {46, 46}, false},
        {"icon_external_view", {31, 31}, false},
        {"mask_chroma_red", tool, true},
        {"mask_chroma_green", tool, true},
        {"mask_chroma_blue", tool, true},
        {"mask_active", tool, false},
        {"mask_inactive", tool, true},
        {"button_bg_transparent", tool, true},
        {"button_bg_white", tool, true},
        {"button_bg_black", tool, true},
        {"button_bg_image", tool, true},
        {"pipette", {31, 31}, false},
        {"auswahl", tool, false},
        {"trash", tool, false},
    };
    for (const row& r : rows) {
        const QString path = QStringLiteral(":/images/%1.png").arg(QLatin1String(r.name));
        SCOPED_TRACE(path.toStdString());
        const QImage icon(path);
        ASSERT_FALSE(icon.isNull());
        expect_argb32(icon);
        // Room for the button's 3-pixel border image on every side.
        EXPECT_LE(icon.width(), r.button.width() - 6);
        // For the 17 x 17 button this allows 11 x 11, and the next line asks for a height of at
        // least 8, since 17 / 2 is rounded down.
        EXPECT_LE(icon.height(), r.button.height() - 6);
        EXPECT_GE(icon.height(), r.button.height() / 2);
        // Checked one way only: an icon marked as not shaded may still contain the grey without
        // failing here.
        if (r.shaded) {
            EXPECT_TRUE(holds_reference_grey(icon));
        }
    }
}

TEST(bundle_contents, kit_and_window_images_have_the_sizes_their_users_draw_them_at) {
    // Rows that leave out the last member keep its default of false and so demand the exact size.
    struct row {
        const char* path;
        QSize size;  // exact, or at least this when at_least is set
        bool at_least = false;
    };
    const QSize nine(9, 9);
    const row rows[] = {
        {":/gui/button/dark_normal.png", nine},
        {":/gui/button/dark_pressed.png", nine},
        {":/gui/button/blank_normal.png", nine},
        {":/gui/button/blank_pressed.png", nine},
        {":/gui/button/header_normal.png", nine},
        {":/gui/button/header_pressed.png", nine},
        {":/gui/panel/border.png", nine},
        {":/gui/panel/border_topless.png", nine},
        {":/gui/checkbox/checked.png", {14, 14}},
        {":/gui/checkbox/unchecked.png", {14, 14}},
        {":/gui/checkbox/disabled_checked.png", {14, 14}},
        {":/gui/checkbox/disabled_unchecked.png", {14, 14}},
        {":/gui/checkbox/icon_arrow_up_2.png", {14, 14}},
        {":/gui/checkbox/icon_arrow_down_2.png", {14, 14}},
        {":/gui/radio/checked.png", {14, 14}},
        {":/gui/radio/unchecked.png", {14, 14}},
        {":/gui/radio/disabled_checked.png", {14, 14}},
        {":/gui/radio/disabled_unchecked.png", {14, 14}},
        {":/gui/combobox/arrow.png", {11, 7}},
        {":/images/Button_combo.png", {11, 7}},
        {":/gui/fold_open.png", {14, 14}},
        {":/gui/fold_closed.png", {14, 14}},
        {":/gui/fader/fader_small.png", {85, 3872}},
        {":/gui/fader/fader_small_disabled.png", {85, 3872}},
        {":/gui/fader/fader_medium_no_center_mark.png", {200, 4840}},
        {":/gui/fader/fader_normal_center_mark.png", {250, 4840}},
        {":/gui/fader/fader_normal_no_center_mark.png", {250, 4840}},
        {":/gui/fader/fader_normal_center_mark_vertical.png", {4840, 250}},
        {":/gui/fader/fader_normal_no_center_mark_vertical.png", {4840, 250}},
        {":/gui/fader/fader_long_no_center_mark.png", {354, 4840}},
        {":/gui/fader/slider_knob.png", {40, 40}},
        {":/gui/poti/gui.png", {69, 4211}, true},
        {":/gui/poti/raster.png", {39, 41}},      // the panels' dials are 39 x 41
        {":/gui/poti/background.png", {77, 61}},  // the grey dial is 77 x 61
        {":/gui/ball.png", {15, 15}},
        {":/gui/background_histogram_b_w.png", {363, 80}},
        {":/gui/graphics_view/background.png", {1, 1}, true},
        {":/images/logo_head.png", {217, 49}},
        {":/images/head_medium_dark_without_shadow.png", {1, 66}, true},  // the view-mode row
        {":/images/Head.png", {1, 97}, true},                             // the about dialog's band
        {":/images/logo.png", {87, 87}, true},
        {":/images/program_icon.png", {256, 256}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        const QImage image(QString::fromLatin1(r.path));
        ASSERT_FALSE(image.isNull());
        expect_argb32(image);
        // Width and height are compared separately, so {1, 66} with at_least set accepts any width
        // but no height below 66. Such a row sets no upper limit, which is why the two bands have
        // their heights pinned once more after the loop.
        if (r.at_least) {
            EXPECT_GE(image.width(), r.size.width());
            EXPECT_GE(image.height(), r.size.height());
        } else {
            EXPECT_EQ(image.size(), r.size);
        }
    }
    // Bands behind rows of fixed height repeat sideways only.
    EXPECT_EQ(QImage(":/images/head_medium_dark_without_shadow.png").height(), 66);
    EXPECT_EQ(QImage(":/images/Head.png").height(), 97);
}

TEST(bundle_contents, program_icon_is_a_windows_icon_with_transparent_corners) {
    QImageReader reader(QStringLiteral(":/OV.ico"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    // The count must be right before the loop, which uses it as its bound and collects one size
    // per entry.
    ASSERT_EQ(reader.imageCount(), 6);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // Selects the entry before it is read, so that pass i decodes entry i of the file.
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(image.width(), image.height());
        // The corner pixel must be fully transparent and the centre one fully opaque, which an
        // alpha channel alone would not show. The width in the message tells which entry failed.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << image.width();
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255) << image.width();
        sizes << image.width();
    }
    // List equality covers the order as well as the sizes, so the entries must be stored from
    // largest to smallest.
    EXPECT_EQ(sizes, (QList<int>{128, 64, 48, 32, 24, 16}));
    // A plain load takes the first, largest entry.
    EXPECT_EQ(QImage(QStringLiteral(":/OV.ico")).width(), 128);
}

TEST(bundle_contents, help_pages_are_utf8_with_bom_and_crlf_and_carry_the_key_markers) {
    struct row {
        const char* path;
        const char* title;
        const char* marker;
    };
    for (const row& r : {row{":/help/index_en.html", "<title>Help - Orvessa</title>", "CtXrl"},
                         row{":/help/index_de.html", "<title>Hilfe - Orvessa</title>", "StXrg"}}) {
        SCOPED_TRACE(r.path);
        QFile page(QString::fromLatin1(r.path));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QByteArray bytes = page.readAll();
        EXPECT_TRUE(bytes.startsWith("\xef\xbb\xbf"));
        // Each "\r\n" also counts as one "\n", so the counts agree only if no line feed stands
        // alone: 12 line feeds with one bare among them would give 12 against 11.
        EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
        // A page without line breaks would pass the comparison above as 0 against 0; this rules
        // that out.
        EXPECT_GT(bytes.count("\r\n"), 10);
        EXPECT_TRUE(bytes.contains(r.title));
        EXPECT_TRUE(bytes.contains(r.marker));
        EXPECT_FALSE(bytes.contains("Ctrl+")) << "every key name goes through the marker";
        EXPECT_FALSE(bytes.contains("Strg+"));
        // Skips the three bytes of the byte order mark. QString::fromUtf8 drops a leading mark, so
        // with it left in, the round trip below would come out three bytes short.
        const QByteArray body = bytes.mid(3);
        // Decoding puts U+FFFD in place of invalid sequences, so broken input does not encode back
        // to the same bytes.
        EXPECT_EQ(QString::fromUtf8(body).toUtf8(), body) << "valid UTF-8";
    }
    EXPECT_TRUE(QFile::exists(":/help/changelog.html"));
    // Pins that the bundle has help pages in English and German but no French one; adding it means
    // changing this line.
    EXPECT_FALSE(QFile::exists(":/help/index_fr.html"));
}

TEST(bundle_contents, fonts_load_as_free_sans_regular_and_bold_with_their_licence) {
    struct row {
        const char* path;
        QFont::Weight weight;
    };
    for (const row& r : {row{":/images/FreeSans.ttf", QFont::Normal}, row{":/images/FreeSansBold.ttf", QFont::Bold}}) {
        SCOPED_TRACE(r.path);
        QFile file(QString::fromLatin1(r.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Built straight from the file's bytes, so family and weight come from this file and not
        // from a font installed on the system.
        const QRawFont raw(bytes, 12);
        ASSERT_TRUE(raw.isValid());
        EXPECT_EQ(raw.familyName(), QStringLiteral("FreeSans"));
        EXPECT_EQ(raw.weight(), int(r.weight));
        // Gives -1 when the font cannot be registered, hence the check for an id of 0 or more.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(r.path));
        ASSERT_GE(id, 0);
        // Both files must yield this one family and no other, so that regular and bold are told
        // apart by weight under a single name.
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("FreeSans")});
    }
    QFile notice(QStringLiteral(":/licenses/FreeFont.txt"));
    ASSERT_TRUE(notice.open(QIODevice::ReadOnly));
    EXPECT_TRUE(notice.readAll().contains("GPL-3+ with Special Font Exception"));
    QFile gpl(QStringLiteral(":/licenses/GPL-3.txt"));
    ASSERT_TRUE(gpl.open(QIODevice::ReadOnly));
    EXPECT_TRUE(gpl.readAll().contains("GNU GENERAL PUBLIC LICENSE"));
}

TEST(bundle_contents, catalogues_load_and_translate_the_restart_prompt) {
    struct row {
        const char* catalogue;
        const char* title;
    };
    const row rows[] = {
        {":/translations/toolkit_de", "Sprache der Anwendung geändert"},
        {":/translations/toolkit_fr", "Langue de l'application modifiée"},
        {":/translations/toolkit_es", "Idioma de la aplicación cambiado"},
        {":/translations/toolkit_it", "Lingua dell'applicazione modificata"},
        {":/translations/de", "Sprache der Anwendung geändert"},
        {":/translations/fr", "Langue de l'application modifiée"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.catalogue);
        QTranslator translator;
        // The rows carry no suffix because QTranslator::load also tries the name with ".qm"
        // appended.
        ASSERT_TRUE(translator.load(QString::fromLatin1(r.catalogue)));
        // The expected titles contain letters outside ASCII and are decoded as UTF-8, while the
        // resource paths are plain ASCII and can go through fromLatin1.
        EXPECT_EQ(translator.translate("QObject", "Application language changed"), QString::fromUtf8(r.title));
        // QTranslator::translate returns an empty string for a text it does not hold, so a
        // non-empty result shows that the entry exists, whatever its wording.
        EXPECT_FALSE(translator.translate("kv::application_log", "Application Log").isEmpty());
        EXPECT_FALSE(translator.translate("metadata_spec", "Not Set").isEmpty());
    }
    for (const char* missing : {":/translations/toolkit_en", ":/translations/es"}) {
        QTranslator translator;
        // When a name is not found, load cuts it at "_" or "." and tries again, so false for
        // toolkit_en also means that no plain "toolkit" catalogue was picked up in its place.
        EXPECT_FALSE(translator.load(QString::fromLatin1(missing))) << missing;
    }
    // The English catalogue holds only the source texts that are not English.
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/translations/en")));
    EXPECT_EQ(english.translate("kv::dialog_about", "Webseite:"), QStringLiteral("Website:"));
    // An empty result here is wanted: QCoreApplication::translate then falls back to the source
    // text, which is already English.
    EXPECT_TRUE(english.translate("QObject", "Application language changed").isEmpty());
}

}  // namespace
