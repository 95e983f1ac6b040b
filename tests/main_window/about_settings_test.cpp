// The window's side of the header's dialogs, on the real main window offscreen: what the settings dialog's
// closing applies to the running program, the language question, the About dialog with its Changelog link,
// and the help page opened in the user's language.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <kv/core/global_flags.h>
#include <kv/core/language.h>
#include <kv/image/color/icc_profile_info.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/widgets/dialog_about.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/clickable_label.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/radio.h>

#define KV_FIXTURE_APP_NAME "OrvessaAboutSettingsTest"
#include "main_window/dialogs/dz_dialog_settings.h"
#include "test_profiles.h"
#include "url_recorder.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"
#include "window_fixture.h"

namespace {

// An English user's start-up installs the English catalogues before any window is built; the About dialog, made
// once for the run, is made under them.
class english_translators : public ::testing::Environment {
public:
    void SetUp() override { kv::install_translators(QStringLiteral("en"), QCoreApplication::instance()); }
};
const auto* const english = ::testing::AddGlobalTestEnvironment(new english_translators);

class about_settings_test : public window_fixture {
protected:
    void TearDown() override {
        kv::global_ints::erase("custom_core_count");
        kv::image_freeimage::d50_fallback_profile = 0;
        window_fixture::TearDown();
    }
    // Runs act on the settings dialog once its exec() shows it (act must close it).
    void when_dialog_shows(std::function<void(dz_dialog_settings&)> act) {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, act] {
            for (auto* d : window->findChildren<dz_dialog_settings*>()) {
                if (!d->isVisible()) continue;
                timer->stop();
                timer->deleteLater();
                act(*d);
                return;
            }
        });
        timer->start();
    }
    static void cancel(dz_dialog_settings& d) { d.reject(); }
    // Values the settings dialog does not show as such, all off their stored ones.
    void scramble_run_time_values(MainWindow& w) {
        kv::global_ints::set("custom_core_count", 99);
        kv::image_freeimage::d50_fallback_profile = 7;
        w.color_managed_external_view = !w.color_managed_external_view;
        w.external_scene_image->color_managed = w.color_managed_external_view;
        w.images_buffer.limit = 1;
        w.view->background_tile = QImage();
        w.background_dirty = false;
    }
    static QImage stored_checkerboard(const QSettings& s) {
        return kv_graphics_view::checkerboard(s.value("settings_grid_color_1", 0xff808080u).toUInt(),
                                              s.value("settings_grid_color_2", 0xffffffffu).toUInt(),
                                              int(std::lround(s.value("settings_grid_size", 20).toDouble())));
    }
    static kv::dialog_about* shown_about() {
        kv::dialog_about* found = nullptr;
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kv::dialog_about*>(top)) {
                found = d;
                ++count;
            }
        EXPECT_LE(count, 1);
        return found;
    }
};

// ---- Settings dialog ----

TEST_F(about_settings_test, a_cancelled_dialog_still_re_applies_every_stored_value) {
    const int hardware = std::max(1, int(std::thread::hardware_concurrency()));
    struct row {
        QVariant core_enabled, core_count, colour_managed, fallback, buffer_mb, grid_size;
        int cores;
        int fallback_selector;  // 7: left as it was
        bool managed;
        std::int64_t limit;
    };
    const row rows[] = {
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), hardware, 0, false, 0},
        {true, 3, true, "adobe", 12, 37, 3, 1, true, 12 * 1048576LL},
        {false, 3, false, "srgb", 1, 8, hardware, 0, false, 1048576},
        // Compared as written: another spelling keeps the fallback.
        {true, 1, true, "Adobe", 0, 20, 1, 7, true, 0},
        {true, 2, false, "", 4096, 99, 2, 7, false, 4096LL * 1048576},
    };
    MainWindow& w = open_with_photo();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows composited
    listen(w);
    for (const row& r : rows) {
        const std::pair<const char*, QVariant> keys[] = {
            {"settings_custom_core_count_enabled", r.core_enabled},
            {"settings_custom_core_count", r.core_count},
            {"color_managed_external_view", r.colour_managed},
            {"d50_fallback_profile", r.fallback},
            {"settings_images_buffer", r.buffer_mb},
            {"settings_grid_size", r.grid_size},
        };
        for (const auto& k : keys)
            if (k.second.isValid())
                w.settings.setValue(k.first, k.second);
            else
                w.settings.remove(k.first);
        scramble_run_time_values(w);
        calls.clear();
        bool background_dirty_at_update = false;
        w.update_listener = [&](const MainWindow::update_call& c) {
            calls.push_back(c);
            background_dirty_at_update = w.background_dirty;
        };

        when_dialog_shows(cancel);
        w.open_settings_dialog();
        const std::string row_name = r.fallback.toString().toStdString() + "/" + r.core_count.toString().toStdString();
        EXPECT_EQ(kv::global_ints::get("custom_core_count", -1), r.cores) << row_name;
        EXPECT_EQ(kv::image_freeimage::d50_fallback_profile, r.fallback_selector) << row_name;
        EXPECT_EQ(w.color_managed_external_view, r.managed) << row_name;
        EXPECT_EQ(w.external_scene_image->color_managed, r.managed) << row_name;
        EXPECT_EQ(w.images_buffer.limit, r.limit) << row_name;
        EXPECT_EQ(w.view->background_tile, stored_checkerboard(w.settings)) << row_name;
        ASSERT_EQ(calls.size(), 1u) << row_name;
        EXPECT_FALSE(calls[0].with_record);
        EXPECT_EQ(background_dirty_at_update, r.managed) << row_name;
        // The dialog lives only for the call; nothing was asked.
        EXPECT_TRUE(w.findChildren<dz_dialog_settings*>().isEmpty());
        EXPECT_TRUE(prompts.asked.empty());
    }
}

// A TIFF whose embedded profile names a white point other than D50, so that loading converts it into the fallback.
bool write_tiff_with_non_d50_profile(const QString& path) {
    std::vector<unsigned char> bytes = kv_test::non_d50_profile_bytes();
    QImage photo = kv_test::make_green_screen_photo(64, 48).image.convertToFormat(QImage::Format_ARGB32);
    FIBITMAP* b = FreeImage_Allocate(photo.width(), photo.height(), 32);
    for (int y = 0; y < photo.height(); ++y)
        std::memcpy(FreeImage_GetScanLine(b, photo.height() - 1 - y), photo.constScanLine(y),
                    std::size_t(photo.width()) * 4);
    FreeImage_CreateICCProfile(b, bytes.data(), long(bytes.size()));
    const bool saved = FreeImage_Save(FIF_TIFF, b, QFile::encodeName(path).constData(), 0);
    FreeImage_Unload(b);
    return saved;
}

// The description of the Adobe RGB profile a photo is converted into under that fallback.
QString adobe_rgb_description() {
    cmsHPROFILE adobe = kv::load_embedded_adobe_rgb_profile();
    if (!adobe) return QString();
    const QString description = kv::profile_description(adobe);
    cmsCloseProfile(adobe);
    return description;
}

// The stored fallback profile holds from the start: the photo reopened while the window is built is converted into
// it, not into sRGB until the settings dialog has been closed once.
TEST_F(about_settings_test, the_stored_fallback_profile_holds_for_the_photo_reopened_at_start) {
    const QString photo = folder.path() + QStringLiteral("/no_d50.tif");
    ASSERT_TRUE(write_tiff_with_non_d50_profile(photo));
    const QString adobe_description = adobe_rgb_description();
    ASSERT_FALSE(adobe_description.isEmpty());
    {
        QSettings s = store();
        s.setValue("d50_fallback_profile", "adobe");
        s.setValue("settings_reopen", true);
        s.setValue("settings_file_last_photo", photo);
    }
    kv::image_freeimage::d50_fallback_profile = 0;
    MainWindow& w = open_window();
    EXPECT_EQ(kv::image_freeimage::d50_fallback_profile, 1);
    ASSERT_EQ(w.image_input_path, photo);
    ASSERT_TRUE(w.image_input.is_valid());
    EXPECT_EQ(kv::profile_description(w.image_input.get_icc_profile_handle()), adobe_description);
}

// A change of the fallback profile empties the last-images buffer, as "Ignore orientation" does: a photo gone back
// to is converted into the new fallback, not taken from memory as the old one converted it.
TEST_F(about_settings_test, a_changed_fallback_profile_reaches_a_buffered_photo) {
    const QString photo = folder.path() + QStringLiteral("/no_d50.tif");
    ASSERT_TRUE(write_tiff_with_non_d50_profile(photo));
    const QString adobe_description = adobe_rgb_description();
    ASSERT_FALSE(adobe_description.isEmpty());
    store().setValue("settings_images_buffer", 64);
    MainWindow& w = open_with_photo();
    const QString plain = w.image_input_path;
    const auto profile_of_photo = [&w] { return kv::profile_description(w.image_input.get_icc_profile_handle()); };
    const auto choose = [this, &w](bool adobe_rgb) {
        when_dialog_shows([adobe_rgb](dz_dialog_settings& d) {
            (adobe_rgb ? d.rb_adobe : d.rb_srgb)->setChecked(true);
            d.apply();
        });
        w.open_settings_dialog();
    };
    w.load_photo(photo, true, true, true, true);
    ASSERT_NE(profile_of_photo(), adobe_description);
    w.load_photo(plain, true, true, true, true);  // the TIFF goes into the buffer
    ASSERT_TRUE(w.images_buffer.holds(photo, last_images_buffer::slot_photo));
    choose(true);
    ASSERT_EQ(kv::image_freeimage::d50_fallback_profile, 1);
    w.load_photo(photo, true, true, true, true);
    EXPECT_EQ(profile_of_photo(), adobe_description);
    // The photo shown while the profile changes is left out of the buffer: gone back to, it is read anew.
    choose(false);
    w.load_photo(plain, true, true, true, true);
    EXPECT_FALSE(w.images_buffer.holds(photo, last_images_buffer::slot_photo));
    w.load_photo(photo, true, true, true, true);
    EXPECT_NE(profile_of_photo(), adobe_description);
}

TEST_F(about_settings_test, an_accepted_dialog_takes_effect_at_once) {
    MainWindow& w = open_with_photo();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows composited
    ASSERT_EQ(w.settings.value("d50_fallback_profile", "srgb").toString(), "srgb");
    const QImage board_before = w.view->background_tile;
    listen(w);
    when_dialog_shows([](dz_dialog_settings& d) {
        d.cb_custom_core_count->setChecked(true);
        d.le_custom_core_count->setText("5");
        d.rb_adobe->setChecked(true);
        d.cb_color_managed_external_view->setChecked(true);
        d.le_images_buffer->setText("12");
        d.le_file_postfix->setText("_client");
        d.fader_grid_size->set_value(37, false);
        d.apply();
    });
    w.open_settings_dialog();
    EXPECT_EQ(kv::global_ints::get("custom_core_count", -1), 5);
    EXPECT_EQ(kv::image_freeimage::d50_fallback_profile, 1);
    EXPECT_TRUE(w.color_managed_external_view);
    EXPECT_TRUE(w.external_scene_image->color_managed);
    EXPECT_EQ(w.images_buffer.limit, 12 * 1048576LL);
    EXPECT_EQ(w.view->background_tile, kv_graphics_view::checkerboard(0xff808080u, 0xffffffffu, 37));
    EXPECT_NE(w.view->background_tile, board_before);
    // The name a save writes is built from the stored postfix.
    EXPECT_EQ(stored("settings_file_postfix").toString(), "_client");
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(prompts.asked.empty());

    // Back to sRGB and the hardware count.
    when_dialog_shows([](dz_dialog_settings& d) {
        d.cb_custom_core_count->setChecked(false);
        d.rb_srgb->setChecked(true);
        d.apply();
    });
    w.open_settings_dialog();
    EXPECT_EQ(kv::global_ints::get("custom_core_count", -1), std::max(1, int(std::thread::hardware_concurrency())));
    EXPECT_EQ(kv::image_freeimage::d50_fallback_profile, 0);
}

QMessageBox::StandardButton no_answer = QMessageBox::NoButton;

TEST_F(about_settings_test, a_language_change_asks_and_continue_or_a_closed_box_keeps_working) {
    MainWindow& w = open_with_photo();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows composited
    w.settings.setValue("lang", "en");
    w.settings.setValue("settings_images_buffer", 3);
    listen(w);
    const auto choose = [](const char* code) {
        return [code](dz_dialog_settings& d) {
            d.combo_language->setCurrentIndex(d.combo_language->findData(QString::fromLatin1(code)));
            d.apply();
        };
    };
    // "Continue working", then a box closed without an answer (Cancel): both keep working.
    for (QMessageBox::StandardButton answer : {QMessageBox::Yes, no_answer}) {
        prompts.asked.clear();
        calls.clear();
        if (answer != no_answer) prompts.button(answer);
        w.images_buffer.limit = 0;
        const char* code = w.settings.value("lang").toString() == "de" ? "fr" : "de";
        when_dialog_shows(choose(code));
        w.open_settings_dialog();
        ASSERT_EQ(prompts.asked.size(), 1u);
        const kv::prompt_request& q = prompts.asked[0];
        EXPECT_EQ(q.title, "Application language changed");
        EXPECT_EQ(q.text,
                  "The application language has been changed.\nThe application needs to be restarted to use the new "
                  "language.");
        EXPECT_EQ(q.default_button, QMessageBox::Yes);
        ASSERT_EQ(q.button_texts.size(), 2);
        EXPECT_EQ(q.button_texts[0], std::make_pair(QMessageBox::Yes, QStringLiteral("Continue working")));
        EXPECT_EQ(q.button_texts[1], std::make_pair(QMessageBox::No, QStringLiteral("Quit now")));
        EXPECT_EQ(w.settings.value("lang").toString(), code);
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(w.images_buffer.limit, 3 * 1048576LL);
    }
    // The same language again asks nothing.
    prompts.asked.clear();
    when_dialog_shows(cancel);
    w.open_settings_dialog();
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(about_settings_test, quit_now_quits_before_the_update_and_the_buffer_limit) {
    MainWindow& w = open_with_photo();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3; }));  // an opened photo shows composited
    w.settings.setValue("lang", "en");
    w.settings.setValue("settings_images_buffer", 3);
    w.images_buffer.limit = 0;
    listen(w);
    prompts.button(QMessageBox::No);
    bool quit = false;
    const QMetaObject::Connection c = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quit] { quit = true; });
    bool returned = false;
    when_dialog_shows([](dz_dialog_settings& d) {
        d.combo_language->setCurrentIndex(d.combo_language->findData(QStringLiteral("fr")));
        d.apply();
    });
    QTimer::singleShot(0, [&] {
        w.open_settings_dialog();
        returned = true;
    });
    // A watchdog in case nothing quits: the application's own loop ends either way.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, &QCoreApplication::quit);
    watchdog.start(10000);
    QCoreApplication::exec();
    QObject::disconnect(c);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(watchdog.isActive()) << "the watchdog had to end the loop";
    EXPECT_TRUE(returned);
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(w.images_buffer.limit, 0);
}

// ---- About, changelog, help ----

TEST_F(about_settings_test, about_is_built_once_recentred_on_each_click_and_never_keeps_the_application) {
    MainWindow& w = open_window();
    // The offscreen screen is smaller than the window: the window stands partly off it, centred over it.
    w.move(-200, -200);
    ASSERT_TRUE(settle_window(w));
    w.b_about->click();
    kv::dialog_about* about = shown_about();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->parentWidget(), nullptr);
    EXPECT_FALSE(about->testAttribute(Qt::WA_QuitOnClose));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto centred_on_window = [&] {
        const QRect g = w.geometry();
        return QPoint(g.x() + g.width() / 2 - about->width() / 2, g.y() + g.height() / 2 - about->height() / 2);
    };
    EXPECT_EQ(about->geometry().topLeft(), centred_on_window());
    // The changelog line closes the dialog's layout; its size is fixed around it.
    auto* link = about->findChildren<kv::clickable_label*>().last();
    EXPECT_TRUE(link->text().contains("Changelog"));
    EXPECT_EQ(about->minimumSize(), about->maximumSize());

    // Closed, moved and clicked again: the same dialog, centred on the window's new place.
    about->close();
    w.move(-400, -300);
    ASSERT_TRUE(settle_window(w));
    w.b_about->click();
    EXPECT_EQ(shown_about(), about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->geometry().topLeft(), centred_on_window());

    // Where the centred dialog would leave the screen it keeps its place.
    const QPoint kept = about->geometry().topLeft();
    w.move(screen.right() - 50, screen.bottom() - 50);
    ASSERT_TRUE(settle_window(w));
    w.b_about->click();
    EXPECT_EQ(about->geometry().topLeft(), kept);

    // The link opens the changelog window, which does not keep the application either.
    QTest::mouseClick(link, Qt::LeftButton);
    QWidget* log = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == "Changelog" && top->isVisible()) log = top;
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->testAttribute(Qt::WA_QuitOnClose));
    log->close();
    about->close();
}

// The English About dialog names the maker's site as the English catalogue gives it; its Changelog link shows the
// versions from the newest down.
TEST_F(about_settings_test, the_english_about_dialog_and_its_changelog) {
    MainWindow& w = open_window();
    w.b_about->click();
    kv::dialog_about* about = shown_about();
    ASSERT_NE(about, nullptr);
    QStringList texts;
    for (const QLabel* label : about->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Website:"))) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Webseite:")));

    QTest::mouseClick(about->findChildren<kv::clickable_label*>().last(), Qt::LeftButton);
    QTextEdit* log = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == "Changelog" && top->isVisible()) log = qobject_cast<QTextEdit*>(top);
    ASSERT_NE(log, nullptr);
    const QString text = log->toPlainText();
    int last = -1;
    for (const char* version : {"2.6.7", "2.6.6", "2.6.5", "2.6.4", "2.6.3"}) {
        const int at = text.indexOf(QString::fromLatin1(version));
        EXPECT_GT(at, last) << version;
        last = at;
    }
    log->close();
    about->close();
}

TEST_F(about_settings_test, the_about_dialog_outlives_the_window_that_opened_it) {
    open_window().show_about();
    kv::dialog_about* about = shown_about();
    ASSERT_NE(about, nullptr);
    about->close();
    window.reset();
    MainWindow& second = open_window();
    second.show_about();
    EXPECT_EQ(shown_about(), about);
    // Its link reaches the window open now.
    QTest::mouseClick(about->findChildren<kv::clickable_label*>().last(), Qt::LeftButton);
    QWidget* log = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == "Changelog" && top->isVisible()) log = top;
    ASSERT_NE(log, nullptr);
    log->close();
    about->close();
}

TEST_F(about_settings_test, help_and_links_open_through_the_desktop) {
    MainWindow& w = open_window();
    kv_test::url_recorder opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opener, "open");
    struct row {
        QVariant lang;
        const char* page;
    };
    // Italian has no page of its own: English.
    const row rows[] = {{"de", "_help_de.html"}, {"en", "_help_en.html"}, {"it", "_help_en.html"}};
    for (const row& r : rows) {
        w.settings.setValue("lang", r.lang);
        w.settings.sync();
        opener.opened.clear();
        w.b_help->click();
        ASSERT_EQ(opener.opened.size(), 1) << r.page;
        EXPECT_TRUE(opener.opened[0].isLocalFile());
        EXPECT_TRUE(opener.opened[0].toLocalFile().endsWith(QLatin1String(r.page)))
            << opener.opened[0].toString().toStdString();
        EXPECT_TRUE(QFileInfo(opener.opened[0].toLocalFile()).isFile());
    }
    opener.opened.clear();
    w.link_clicked(QUrl(QStringLiteral("https://example.org/manual")));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://example.org/manual")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

}  // namespace
