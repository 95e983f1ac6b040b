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
#include <malloc.h>

/// Gives the blocks kept for reuse back to the system (those of the allocator and glibc's free heap memory), so
/// that a benchmark's memory growth and page faults start from what a fresh process has, not from what the
/// benchmarks before it left; keeping goes on afterwards.
inline void give_back_kept_memory() {
    const std::size_t limit = kv::kept_blocks().limit;
    kv::keep_large_blocks(0);
    malloc_trim(0);
    kv::keep_large_blocks(limit);
}

/// The real main window at 1920 x 1080, shown offscreen with its first events handled.
inline std::unique_ptr<MainWindow> open_bench_window() {
    auto w = std::make_unique<MainWindow>();
    w->resize(1920, 1080);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

/// Writes the shown photo's result into the output folder through the window's one way to save, as a save by hand
/// does: with the folder and file settings in force now, under the identity table. True when every enabled format was
/// written.
inline bool save_shown(MainWindow& w, QString& name) {
    return w.save_shown_result(name, w.save_target_now(), folder_run::writer::other, false);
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
