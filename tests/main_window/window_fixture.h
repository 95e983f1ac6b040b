// The real main window, offscreen, with its settings in a temporary store named by the suite.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "main_window/main_window.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "test_support.h"

#ifndef KV_FIXTURE_APP_NAME
#error "name the suite's settings store with KV_FIXTURE_APP_NAME"
#endif

namespace {

QTemporaryDir& config_home() {
    static QTemporaryDir dir;
    return dir;
}

// QSettings fixes its folders at first use, so the temporary store is chosen before any test runs.
class settings_environment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_home().path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
        QCoreApplication::setApplicationName(QStringLiteral(KV_FIXTURE_APP_NAME));
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new settings_environment);

QSettings store() { return QSettings(QStringLiteral("Zentavo"), QStringLiteral(KV_FIXTURE_APP_NAME)); }

// The preview a brush file of the window's photo would store, made now from its markings.
inline QImage fresh_brush_preview(MainWindow& w) {
    const kv::packet packet = w.make_brush_packet(true);
    EXPECT_GE(packet.strings.size(), 3u);
    return packet.strings.size() < 3 ? QImage() : QImage::fromData(QByteArray::fromStdString(packet.strings[2]), "PNG");
}

template <class Cond>
bool settle_until(Cond cond) {
    for (int waited = 0; !cond() && waited < 2000; waited += 10) QTest::qWait(10);
    return cond();
}

class window_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings s = store();
        s.clear();
        s.sync();
    }
    void TearDown() override {
        // A test's listener may capture its locals; closing the window still runs updates (the brush preview).
        if (window) window->update_listener = nullptr;
        window.reset();
        QSettings s = store();
        s.clear();
        s.sync();
    }
    MainWindow& open_window() {
        window = std::make_unique<MainWindow>();
        window->resize(1280, 880);
        window->show();
        QTest::qWait(20);
        return *window;
    }
    // A green-screen photo loaded as the working photo.
    MainWindow& open_with_photo(int w = 320, int h = 240) {
        MainWindow& win = open_window();
        const QString path = folder.path() + QStringLiteral("/photo_%1x%2.png").arg(w).arg(h);
        EXPECT_TRUE(kv_test::make_green_screen_photo(w, h).image.save(path, "PNG"));
        win.load_photo(path, true, false, true, true);
        // An opened photo switches to the composite view on the next turn of the event loop, and the window's
        // deferred view restore refits the view once; tests start after both, so that neither can land between
        // their own steps on a slow machine.
        EXPECT_TRUE(settle_until([&] { return win.view_mode == 3 && win.view_restored; }));
        return win;
    }
    void listen(MainWindow& w) {
        w.update_listener = [this](const MainWindow::update_call& c) { calls.push_back(c); };
    }
    // Saves pending keys of the window's store so that a second QSettings sees them.
    QVariant stored(const char* key) {
        window->settings.sync();
        return store().value(QString::fromLatin1(key));
    }

    QTemporaryDir folder;
    kv_test::scripted_prompts prompts;
    std::unique_ptr<MainWindow> window;
    std::vector<MainWindow::update_call> calls;
};

}  // namespace
