// The whole image update at 6000 x 4000: full updates in view modes 1 and 3 with default values and with
// stains and shadow on, and a stroke update of a 64 x 64 region, on 1, 2 and all cores; then a 24-megapixel
// JPEG loaded, keyed and saved as an RGBA PNG through the fast kit. Each beside the memory bandwidth measured in
// the same binary. The update prints its step report to standard output, which shows where the time goes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <kv/core/global_flags.h>
#include <kv/meta/exiftool.h>

#include "bench_support.h"
#include "keying_pipeline.h"
#include "pipeline_support.h"
#include "synthetic_photo.h"

namespace {

constexpr int width = 6000, height = 4000;
constexpr double pixels = double(width) * height;

using quiet_host = kv_test::null_host;

void set_photo(keying_pipeline& p, const QImage& photo) {
    p.image_input = keying_engine::image_photo(photo.width(), photo.height());
    for (int y = 0; y < photo.height(); ++y)
        std::memcpy(p.image_input.scanline(y), photo.constScanLine(y), std::size_t(photo.width()) * 4);
    p.image_input_rotated = p.image_input;
    p.shrink_rect = QRectF(0, 0, photo.width(), photo.height());
}

struct bench_pipeline {
    quiet_host host;
    keying_pipeline p{&host};
    bench_pipeline() {
        // The pools are built at their first use with the stripe count of that moment: with every core.
        kv::global_ints::erase("custom_core_count");
        set_photo(p, kv_test::make_green_screen_photo(width, height).image);
        host.controls.value_black = 0.6f;
        host.controls.value_white = 0.9f;
        // Every search runs: a clock that moves a second per reading.
        p.border_gate.clock = [] {
            static std::int64_t t = 0;
            return t += 1000000000;
        };
        p.update_images();  // tables and images made outside the timing
    }
};

bench_pipeline& pipeline() {
    static bench_pipeline b;
    return b;
}

using kv_bench::set_threads;
using kv_bench::threads_label;

void report(benchmark::State& state, double bytes_per_pixel, std::int64_t threads) {
    kv_bench::report_bandwidth(state, double(pixels), bytes_per_pixel, threads);
}

void configure(bench_pipeline& b, int view_mode, bool extras) {
    b.p.view_mode = view_mode;
    keying_settings& c = b.host.controls;
    c.dust_remover = extras ? 20 : 0;
    c.hole_remover = extras ? 20 : 0;
    c.hole_remover_is_number = true;
    c.artificial_shadow = extras;
    c.shadow_strength = 100;
    c.shadow_blur = 150;
    c.shadow_vertical_offset = 50;
    // Stroke updates come with a record and read no controls: the engine's copy must hold them too.
    b.p.controls = c;
}

// Arguments: view mode (1 or 3), extras (0 default values, 1 stains and shadow on), threads (0 = all cores).
void BM_full_update(benchmark::State& state) {
    bench_pipeline& b = pipeline();
    configure(b, int(state.range(0)), state.range(1) == 1);
    set_threads(state.range(2));
    b.host.stroke = false;
    b.p.update_images();
    for (auto _ : state) b.p.update_images();
    // Mode 3 with default values: photo 4, mask written and re-read by merges, corrections read, subject search,
    // output 4 written; about 53 bytes per pixel over all steps.
    report(state, 53.0, state.range(2));
    state.SetLabel("mode " + std::to_string(state.range(0)) + (state.range(1) ? " stains+shadow " : " default ") +
                   threads_label(state.range(2)));
    set_threads(0);
}

// A brush stroke: a 64 x 64 region, fast, with the stroke held over the view. Arguments: threads.
void BM_stroke_update(benchmark::State& state) {
    bench_pipeline& b = pipeline();
    configure(b, 3, false);
    set_threads(state.range(0));
    b.host.stroke = true;
    for (auto _ : state) {
        auto params = b.p.standard_parameters();
        params->region = QRect(width / 2, height / 2, 64, 64);
        b.p.update_images(std::move(params), true);
    }
    b.host.stroke = false;
    report(state, 53.0, state.range(0));
    state.SetLabel(threads_label(state.range(0)));
    set_threads(0);
}

// Load a 24-megapixel JPEG with its tags and orientation, key it (mode 3, default values), save an RGBA PNG
// through the fast kit with the photo's tags.
void BM_end_to_end(benchmark::State& state) {
    // The metadata tool's worker needs an application object (the benchmark's main makes none).
    static int argc = 1;
    static char name[] = "pipeline2_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    bench_pipeline& b = pipeline();
    static QTemporaryDir dir;
    const QString jpeg = dir.filePath("photo.jpg");
    const QString png = dir.filePath("keyed.png");
    if (!QFile::exists(jpeg)) {
        kv_test::make_green_screen_photo(width, height).image.save(jpeg, "JPEG", 92);
        // A camera's usual tags, upright, so that loading reads and applies them as it would for a real photo.
        const kv::exif_tag_map camera{{"Make", "Orvessa Bench"},
                                      {"Model", "Synthetic 24MP"},
                                      {"DateTimeOriginal", "2026:01:02 03:04:05"},
                                      {"Orientation#", "1"}};
        if (!kv::exiftool::write_tags(jpeg, camera)) {
            state.SkipWithError("tags not written to the JPEG");
            return;
        }
        QFile::remove(jpeg + "_original");
    }
    configure(b, 3, false);
    set_threads(state.range(0));
    std::size_t tags = 0;
    // Seconds spent in each phase over all iterations, so that the slow phase shows beside the total.
    double load_s = 0, key_s = 0, save_s = 0;
    using clock = std::chrono::steady_clock;
    const auto seconds = [](clock::time_point from) {
        return std::chrono::duration<double>(clock::now() - from).count();
    };
    for (auto _ : state) {
        clock::time_point t = clock::now();
        if (!b.p.image_input.load(jpeg, false, true)) {
            state.SkipWithError("JPEG not loaded");
            break;
        }
        tags = b.p.image_input.tags.size();
        b.p.image_input.convert_to_32_bits();
        // Upright: keyed as it is, without a working copy.
        b.p.image_input_rotated = keying_engine::image_photo();
        load_s += seconds(t);
        t = clock::now();
        b.p.update_images();
        key_s += seconds(t);
        t = clock::now();
        // The FreeImage store's PNG type writes through the fast kit; its level 50 is the kit's fast mode. The
        // store borrows the output's rows.
        const QImage& output = b.p.image_output;
        keying_engine::image_photo out(kv::borrowed_pixels, const_cast<uchar*>(output.constBits()), output.width(),
                                       output.height(), output.bytesPerLine());
        out.tags = b.p.image_input.tags;
        if (!out.save(png, 50, 2, true, true, false)) state.SkipWithError("PNG not written");
        save_s += seconds(t);
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["load_ms"] = 1000 * load_s / n;
    state.counters["key_ms"] = 1000 * key_s / n;
    state.counters["save_ms"] = 1000 * save_s / n;
    if (tags == 0) state.SkipWithError("the JPEG's tags were not read");
    state.counters["tags"] = double(tags);
    report(state, 53.0, state.range(0));
    state.SetLabel(threads_label(state.range(0)));
    set_threads(0);
}

BENCHMARK(BM_full_update)
    ->ArgsProduct({{1, 3}, {0, 1}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_stroke_update)->ArgsProduct({{1, 2, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_end_to_end)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const bool baseline = (kv_bench::register_memcpy_baseline(std::size_t(width) * height * 4), true);

}  // namespace
