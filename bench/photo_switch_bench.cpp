// Switching between two 24-megapixel JPEGs through the real window's load_photo, with the last-images buffer off
// (every switch decodes from the drive) and with a 1024 MiB limit (every switch after the first two comes from
// the buffer). Arguments: the buffer limit in MiB and whether the image update runs after each load.
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <kv/core/memory_info.h>

#include "main_window/main_window.h"
#include "synthetic_photo.h"
#include "window_bench_main.h"

namespace {

QTemporaryDir* folder = nullptr;
QString photos[2];

void make_photos() {
    if (!photos[0].isEmpty()) return;
    for (int i = 0; i < 2; ++i) {
        photos[i] = folder->filePath(QStringLiteral("photo_24mp_%1.jpg").arg(i));
        kv_test::make_green_screen_photo(6000, 4000, false, unsigned(i + 1)).image.save(photos[i], "JPG", 90);
    }
}

void BM_switch_photo(benchmark::State& state) {
    make_photos();
    const std::int64_t limit_mib = state.range(0);
    const bool update = state.range(1) != 0;
    auto w = open_bench_window();
    w->images_buffer.limit = limit_mib * 1048576;
    // Both photos once, so that a buffer holds them.
    w->load_photo(photos[0], update, false, true, true);
    w->load_photo(photos[1], update, false, true, true);
    int next = 0;
    for (auto _ : state) {
        w->load_photo(photos[next], update, false, true, true);
        next ^= 1;
    }
    state.counters["resident_MiB"] = double(kv::get_memory_info().working_set) / 1048576.0;
    state.counters["buffered"] = double(w->images_buffer.entries().size());
}

BENCHMARK(BM_switch_photo)
    ->ArgNames({"buffer_MiB", "update"})
    ->Args({0, 0})
    ->Args({1024, 0})
    ->Args({0, 1})
    ->Args({1024, 1})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv, "OrvessaPhotoSwitchBench", folder); }
