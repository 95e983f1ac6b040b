// The main of the benchmarks that run the real window offscreen: big buffers in huge pages and kept from photo to
// photo as the application has them, the offscreen platform, a temporary settings store named by the benchmark, and the
// application object around the runs.
#pragma once

#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <kv/core/huge_page_allocations.h>

#include "main_window/main_window.h"

/// The real main window at 1920 x 1080, shown offscreen with its first events handled.
inline std::unique_ptr<MainWindow> open_bench_window() {
    auto w = std::make_unique<MainWindow>();
    w->resize(1920, 1080);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

/// Runs the registered benchmarks; folder points at the temporary folder (the settings store's home) meanwhile.
inline int run_window_benchmarks(int argc, char** argv, const char* store_name, QTemporaryDir*& folder) {
    kv::use_huge_page_allocations();
    kv::keep_large_blocks(kv::default_kept_block_limit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    folder = &dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QString::fromLatin1(store_name));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder = nullptr;
    return 0;
}
