// Switching between two 24-megapixel JPEGs through the real window's load_photo, with the last-images buffer off
// (every switch decodes from the drive) and with a 1024 MiB limit (every switch after the first two comes from
// the buffer). Arguments: the buffer limit in MiB and whether the image update runs after each load.
// Loading the brush files of two 24-megapixel photos in turn through the window's load_brush, as stepping between
// them does: with the buffer off their planes are decoded from the drive, with it on they come from the buffer.
// Arguments: the buffer limit in MiB and whether the file holds two planes.
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <kv/core/memory_info.h>
#include <kv/widgets/kit/lineedit.h>

#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/file_names.h"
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

// Markings as a user leaves them: neutral, with a band of strokes of both colours.
brush_file::plane markings(QSize size, int value_step) {
    brush_file::plane p = brush_file::neutral_plane(size);
    auto* bytes = reinterpret_cast<unsigned char*>(p.bits());
    for (int y = 1000; y < 1400; ++y)
        for (int x = 2000; x < 3500; ++x)
            bytes[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)] = (x / value_step) % 2 ? 0 : 255;
    return p;
}

void BM_load_brush(benchmark::State& state) {
    make_photos();
    const std::int64_t limit_mib = state.range(0);
    const bool two_planes = state.range(1) != 0;
    const QSize size(6000, 4000);
    for (int i = 0; i < 2; ++i) {
        const brush_file::plane brush = markings(size, 7 + i);
        const brush_file::plane extra = two_planes ? markings(size, 13 + i) : brush_file::neutral_plane(size);
        brush_file::save_request q;
        q.path = file_names::brush_path(photos[i]);
        q.brush = &brush;
        q.extra = &extra;
        q.brush_changed = true;
        q.description = brush_packet::brush_description(brush_packet::brush_settings());
        if (!brush_file::save(q).image_written) state.SkipWithError("brush file not written");
    }
    auto w = open_bench_window();
    w->images_buffer.limit = limit_mib * 1048576;
    w->load_photo(photos[0], false, false, true, true);
    // Both brushes once, so that a buffer holds them.
    int next = 1;
    const auto step = [&] {
        // The other photo of the same size becomes the current one; its brush replaces the markings being left.
        w->le_open_file_input->setText(photos[next]);
        QString path;
        w->load_brush(true, path);
        next ^= 1;
    };
    step();
    step();
    for (auto _ : state) step();
    state.SetLabel(limit_mib > 0 ? "from buffered images" : "from drive");
    state.counters["buffered"] = double(w->images_buffer.entries().size());
}

BENCHMARK(BM_load_brush)
    ->ArgNames({"buffer_MiB", "two_planes"})
    ->Args({0, 0})
    ->Args({1024, 0})
    ->Args({0, 1})
    ->Args({1024, 1})
    ->Iterations(8)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv, "OrvessaPhotoSwitchBench", folder); }
