#include <QApplication>
#include <QGuiApplication>

#include <kv/core/huge_page_allocations.h>
#include <kv/core/language.h>
#include <kv/image/io/tagged_save.h>
#include <kv/meta/exiftool.h>
#include <kv/widgets/application.h>
#include <kv/widgets/application_log.h>
#include <kv/widgets/message_box.h>
#include <kv/widgets/message_handler.h>
#include <kv/widgets/proxy_style.h>

#include "main_window/main_window.h"

int main(int argc, char** argv) {
    // Photos pass through large fresh buffers: they go into huge pages (before anything else allocates).
    kv::use_huge_page_allocations();
    // Under an address-space limit the allocator's reserves leave room for the photos.
    kv::fit_heaps_to_address_space();
    // The next photo reuses the pages of the last one's buffers.
    kv::keep_large_blocks(kv::default_kept_block_limit());
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
    kv::install_message_handler(true, false);

    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zentavo.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.7"));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication::setApplicationDisplayName(QCoreApplication::organizationName() + QStringLiteral(" - ") +
                                               QCoreApplication::applicationName());

    kv::application<MainWindow> app(argc, argv);
    kv::install_out_of_memory_box();

    auto* style = new kv::proxy_style;
    style->set_tooltip_delay(2000);
    QApplication::setStyle(style);

    kv::supported_languages.append(QLocale(QLocale::French));
    const QString language = kv::current_language(QStringLiteral("lang"));
    kv::install_translators(language, &app);

    // The main window registers its console command and shortcuts on the log, so the log comes first.
    kv::application_log::create(&app);

    // Every photo is loaded and saved with its tags: the metadata tool starts now, before the window, so that
    // the first photo does not wait for it; after the log, which keeps what the tool's start reports.
    kv::exiftool::start();
    // Folders of the tool's copies that killed runs left behind in the temporary folder.
    kv::remove_stale_tag_folders();

    auto create_window = [&app] {
        auto* window = new MainWindow;
        app.window = window;
        return window;
    };
    MainWindow* window = create_window();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
