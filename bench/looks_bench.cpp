// The external view's colour-managed copy of a 24-megapixel image, and the LUT export of the current keying look
// (every colour keyed, the table written as a .kvlut), each on one worker and on all cores, beside the memory
// bandwidth measured in the same binary. The export's peak resident memory is measured in a child process per
// worker count, before anything in this process has built an image pool.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <kv/core/memory_info.h>

#include "bench_support.h"
#include "external_view_image.h"
#include "keying_pipeline.h"
#include "lut_export.h"
#include "pipeline_support.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using image_argb = kv::image_unified<kv::image_crossbreed>;
using kv_bench::set_threads;
using kv_bench::threads_label;

constexpr int width = 6000, height = 4000;

// A look that uses every table the composite reads: recovery, key desaturation and a user LUT at full strength.
struct export_engine {
    kv_test::null_host host;
    keying_pipeline engine{&host};
    export_engine() {
        host.controls.chroma_factor = 4000;
        host.controls.desaturate_key = 30000;
        host.controls.dial_lut = 100000;
        host.controls.path_lut = QStringLiteral("identity");
        host.controls.value_black = 0.2f;
        host.controls.value_white = 0.85f;
        engine.controls = host.controls;
        engine.view_mode = 3;
    }
    bool export_to(const QString& path) {
        const kv::lut3d table = kv::build_export_lut(
            engine, host.controls.value_black, host.controls.value_white, host.controls.value_midrange,
            [this](std::unique_ptr<keying_engine::update_images_parameters> record) {
                engine.update_images(std::move(record), false);
            });
        return kv::save_export_lut(table, path);
    }
};

// Arguments: threads (0 = all cores). Runs one export in a child process; reports the child's peak resident
// memory and how far it rose above the resident memory at the fork.
void BM_export_lut_peak_memory(benchmark::State& state) {
    for (auto _ : state) {
        const std::uint64_t before = kv::get_memory_info().working_set;
        const pid_t child = fork();
        if (child == 0) {
            set_threads(state.range(0));
            QTemporaryDir dir;
            export_engine e;
            _exit(e.export_to(dir.filePath(QStringLiteral("look.kvlut"))) ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the export's child process failed");
            return;
        }
        state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["above_fork_MiB"] = (double(usage.ru_maxrss) * 1024.0 - double(before)) / (1024.0 * 1024.0);
    }
    state.SetLabel(threads_label(state.range(0)));
}

// Arguments: threads. Wall time of the whole export: the images, the key mask, the pipeline run, the packed copy
// and the file (its PNG dominates).
void BM_export_lut(benchmark::State& state) {
    static export_engine e;
    static QTemporaryDir dir;
    set_threads(state.range(0));
    const QString path = dir.filePath(QStringLiteral("look.kvlut"));
    for (auto _ : state)
        if (!e.export_to(path)) state.SkipWithError("not written");
    state.SetLabel(threads_label(state.range(0)));
    set_threads(0);
}

// Arguments: threads (1 = the one-worker pool the window uses, 0 = striped over every core). Per pixel 4 bytes
// read, 4 written and one table entry read from a 64 MiB table.
void BM_update_external_image(benchmark::State& state) {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(kv::external_table_entries);
        for (std::uint32_t i = 0; i < t.size(); ++i) t[i] = 0xFF000000u | ((i & 0xFF) << 16) | (i & 0xFF00) | (i >> 16);
        return t;
    }();
    static const image_argb source = [] {
        image_argb s(width, height);
        std::mt19937 g(1);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(s.scanLine(y));
            for (int x = 0; x < width; ++x) row[x] = g();
        }
        return s;
    }();
    image_argb target;
    const bool all = state.range(0) == 0;
    set_threads(state.range(0));
    kv::convert_external_view_image(source, target, table.data(), table.size(), all);
    for (auto _ : state) kv::convert_external_view_image(source, target, table.data(), table.size(), all);
    kv_bench::report_bandwidth(state, double(width) * height, 12.0, all ? 0 : 1);
    state.SetLabel(threads_label(state.range(0)));
    set_threads(0);
}

// The child processes fork before this process builds any pool: registered first.
BENCHMARK(BM_export_lut_peak_memory)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_export_lut)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_update_external_image)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

const bool baseline = (kv_bench::register_memcpy_baseline(std::size_t(width) * height * 4), true);

}  // namespace
