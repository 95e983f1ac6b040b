// Saving through the real window, offscreen: one 24-megapixel result per background type, a folder run over 20
// photos against the same 20 photos loaded and saved one at a time (photos per second, peak and resident memory
// over the run; with the default, slower PNG mode and with the fast one), and the newcomer latency from the rename into
// the watched folder to the photo loaded and to its result saved, and a burst of a thousand newcomers (peak memory,
// photos per second). Every figure includes the real metadata tool.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <kv/core/memory_info.h>
#include <kv/widgets/kit/checkbox.h>

#include "bench_support.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "synthetic_photo.h"
#include "views/kv_graphics_view.h"
#include "window_bench_main.h"

namespace {

QTemporaryDir* root = nullptr;

using kv_bench::reset_peak_resident;

/// Peak resident memory of the process (VmHWM), in MiB.
double peak_resident_mib() { return double(kv_bench::peak_resident()) / 1048576.0; }

double resident_mib() { return double(kv::get_memory_info().working_set) / 1048576.0; }

QString make_photo(const QString& folder, const QString& name, unsigned seed, int w = 6000, int h = 4000) {
    QDir().mkpath(folder);
    const QString path = folder + '/' + name;
    if (!QFileInfo::exists(path)) kv_test::make_green_screen_photo(w, h, false, seed).image.save(path, "JPG", 90);
    return path;
}

// The settings store is shared by every benchmark of the run: each window starts from the transparent background, so
// that a background image chosen by one benchmark is not restored into the next.
std::unique_ptr<MainWindow> open_window() {
    auto w = open_bench_window();
    w->view->background_type = 0;
    return w;
}

void BM_single_save(benchmark::State& state) {
    const int type = int(state.range(0));
    const QString photo = make_photo(root->filePath(QStringLiteral("single")), QStringLiteral("photo.jpg"), 1);
    auto w = open_window();
    w->load_photo(photo, true, false, true, true);
    if (type == 3)
        w->load_background(make_photo(root->filePath(QStringLiteral("bg")), QStringLiteral("bg.jpg"), 7), true, true);
    w->view->background_type = type;
    w->path_save = root->filePath(QStringLiteral("single_out")) + '/';
    for (auto _ : state) {
        QString name;
        if (!save_shown(*w, name)) state.SkipWithError("save failed");
    }
    state.counters["resident_MiB"] = double(kv::get_memory_info().working_set) / 1048576.0;
    state.counters["peak_MiB"] = peak_resident_mib();
}
BENCHMARK(BM_single_save)
    ->ArgNames({"background_type"})
    ->DenseRange(0, 3)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

constexpr int run_photos = 20;

/// The folder of the run benchmarks: run_photos photos of 6000 x 4000, made once.
QString run_folder() {
    const QString folder = root->filePath(QStringLiteral("run"));
    for (int i = 0; i < run_photos; ++i)
        make_photo(folder, QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), unsigned(i + 1));
    return folder;
}

/// Resident memory as each photo is saved: at the first and the last, and the highest; the cores the run kept
/// busy (the process's CPU time over the wall time, the metadata tool's process not counted): a run near every
/// core cannot gain from more overlap; the machine's limit (its cores over the CPU time a photo took in this run)
/// and the run's share of it, also counted from the first photo saved on (the run once its reads and writes overlap:
/// the whole run also holds the first photo's turn, which waits for the first reads and pays their fresh pages);
/// and the minor page faults of the first photo (from before its load to its save) beside those of each photo after
/// it: a photo that reuses the buffers of the one before touches few fresh pages.
struct resident_track {
    double first = 0, last = 0, highest = 0;
    int saved = 0;
    double cpu_start = kv_bench::process_cpu_seconds();
    std::chrono::steady_clock::time_point wall_start = std::chrono::steady_clock::now();
    std::uint64_t faults_start = kv_bench::minor_faults(), faults_first = 0, faults_last = 0;
    double cpu_at_first = 0;
    std::chrono::steady_clock::time_point wall_at_first;
    void start_clock() {
        cpu_start = kv_bench::process_cpu_seconds();
        wall_start = std::chrono::steady_clock::now();
    }
    /// The first photo's faults count from here on.
    void start_faults() { faults_start = kv_bench::minor_faults(); }
    void saved_one() {
        last = resident_mib();
        faults_last = kv_bench::minor_faults();
        if (saved++ == 0) {
            first = last;
            faults_first = faults_last;
            cpu_at_first = kv_bench::process_cpu_seconds();
            wall_at_first = std::chrono::steady_clock::now();
        }
        highest = std::max(highest, last);
    }
    void report(benchmark::State& state, double start) const {
        state.counters["saved"] = saved;
        state.counters["photos_per_s"] = benchmark::Counter(double(saved), benchmark::Counter::kIsRate);
        state.counters["resident_start_MiB"] = start;
        state.counters["resident_first_MiB"] = first;
        state.counters["resident_last_MiB"] = last;
        state.counters["resident_high_MiB"] = highest;
        state.counters["peak_MiB"] = peak_resident_mib();
        const double cpu_end = kv_bench::process_cpu_seconds();
        const auto wall_end = std::chrono::steady_clock::now();
        const double cores = double(std::max(1u, std::thread::hardware_concurrency()));
        // Photos per second over the limit of the same span (cores over its CPU seconds per photo): the share of
        // the cores it kept busy.
        const auto share = [cores](int photos, double cpu, double wall) {
            return photos > 0 && wall > 0 ? cpu / (cores * wall) : 0.0;
        };
        const double cpu = cpu_end - cpu_start;
        const double wall = std::chrono::duration<double>(wall_end - wall_start).count();
        state.counters["cores_busy"] = wall > 0 ? cpu / wall : 0;
        const double cpu_per_photo = saved ? cpu / saved : 0;
        state.counters["cpu_s_per_photo"] = cpu_per_photo;
        state.counters["limit_photos_per_s"] = cpu_per_photo > 0 ? cores / cpu_per_photo : 0;
        state.counters["share_of_limit"] = share(saved, cpu, wall);
        if (saved > 1)
            state.counters["share_after_first"] = share(
                saved - 1, cpu_end - cpu_at_first, std::chrono::duration<double>(wall_end - wall_at_first).count());
        const double first_faults = double(faults_first - faults_start);
        const double later_faults = saved > 1 ? double(faults_last - faults_first) / double(saved - 1) : 0;
        state.counters["faults_first_photo"] = first_faults;
        state.counters["faults_per_later_photo"] = later_faults;
        state.counters["faults_later_vs_first"] = first_faults > 0 ? later_faults / first_faults : 0;
    }
};

/// The PNG mode of a rate benchmark for its run; the default again afterwards, for the benchmarks after it share
/// the settings store.
class png_mode {
public:
    png_mode(MainWindow& w, std::int64_t mode) : w_(w) {
        w_.settings.setValue(settings_keys::settings_format_png_compression, int(mode));
    }
    ~png_mode() {
        w_.settings.setValue(settings_keys::settings_format_png_compression,
                             settings_keys::settings_format_png_compression_default);
    }

private:
    MainWindow& w_;
};

/// Both rates with the default, slower PNG mode (1) and with the fast one (0), one run of every photo each.
void rate_arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"png_compression"})->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

/// The single-photo rate the folder run is measured against: each photo of the same folder loaded, then saved
/// (as a user steps and saves), one after the other, with the settings of the folder run.
void BM_single_photo(benchmark::State& state) {
    const QString folder = run_folder();
    auto w = open_window();
    w->path_save = root->filePath(QStringLiteral("single_photo_out")) + '/';
    const png_mode mode(*w, state.range(0));
    give_back_kept_memory();
    resident_track track;
    w->load_photo(folder + QStringLiteral("/p00.jpg"), true, false, true, true);
    w->on_image_saved = [&](const QString&) { track.saved_one(); };
    const double start = resident_mib();
    reset_peak_resident();
    track.start_clock();
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < run_photos; ++i) {
            w->load_photo(folder + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), false, true, false,
                          false);
            w->save_single(false);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    track.report(state, start);
}
BENCHMARK(BM_single_photo)->Apply(rate_arguments);

void BM_folder_run(benchmark::State& state) {
    const QString folder = run_folder();
    auto w = open_window();
    w->path_save = root->filePath(QStringLiteral("run_out")) + '/';
    const png_mode mode(*w, state.range(0));
    w->use_current_settings_for_folder = true;
    resident_track track;
    w->on_image_saved = [&](const QString&) { track.saved_one(); };
    double start = 0;
    for (auto _ : state) {
        give_back_kept_memory();
        track.start_faults();
        w->load_photo(folder + QStringLiteral("/p00.jpg"), true, false, true, true);
        // The run starts from a window that shows the photo, as a user's click finds it: the load's paints and the
        // searches it queued belong to the load.
        QTest::qWait(400);
        start = resident_mib();
        reset_peak_resident();
        track.start_clock();
        const auto begin = std::chrono::steady_clock::now();
        w->slot_save_folder();
        while (w->is_busy_saving) QTest::qWait(5);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    track.report(state, start);
}
BENCHMARK(BM_folder_run)->Apply(rate_arguments);

void BM_newcomer_latency(benchmark::State& state) {
    const bool to_saved = state.range(0) != 0;
    const QString folder = root->filePath(to_saved ? QStringLiteral("watch_saved") : QStringLiteral("watch_loaded"));
    const QString staging = root->filePath(QStringLiteral("staging"));
    auto w = open_window();
    w->settings.setValue(settings_keys::auto_save_only_when_loading, true);
    w->load_photo(make_photo(folder, QStringLiteral("a_first.jpg"), 1), true, false, true, true);
    w->path_save = root->filePath(QStringLiteral("watch_out")) + '/';
    w->cb_detect_newcomer->setChecked(true);
    w->cb_auto_save->setChecked(to_saved);
    int n = 0;
    QString saved_path;
    w->on_image_saved = [&](const QString& p) { saved_path = p; };
    for (auto _ : state) {
        const QString name = QStringLiteral("n%1.jpg").arg(n++, 3, 10, QLatin1Char('0'));
        const QString staged = make_photo(staging, name, unsigned(n + 10));
        const QString target = folder + '/' + name;
        saved_path.clear();
        const auto start = std::chrono::steady_clock::now();
        QFile::rename(staged, target);
        for (;;) {
            QTest::qWait(1);
            if (to_saved ? saved_path.contains(QFileInfo(name).completeBaseName())
                         : w->image_input_path == target && !w->is_busy_newcomer_queue)
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    w->cb_auto_save->setChecked(false);
}
BENCHMARK(BM_newcomer_latency)
    ->ArgNames({"until_saved"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A burst of a thousand small photos renamed into the watched folder at once (Detect Newcomer on): the peak
// resident memory over the burst beside the resident memory after the first photo, and the photos opened per
// second. The window returns to its event loop between newcomers, so memory stays near one photo's.
void BM_newcomer_burst(benchmark::State& state) {
    const int files = int(state.range(0));
    const QString folder = root->filePath(QStringLiteral("burst"));
    const QString staging = root->filePath(QStringLiteral("burst_staging"));
    for (int i = 0; i < files; ++i)
        make_photo(staging, QStringLiteral("b%1.jpg").arg(i, 4, 10, QLatin1Char('0')), unsigned(i + 100), 320, 240);
    auto w = open_window();
    w->load_photo(make_photo(folder, QStringLiteral("a_first.jpg"), 1, 320, 240), true, false, true, true);
    w->cb_detect_newcomer->setChecked(true);
    QTest::qWait(50);
    const double before = resident_mib();
    reset_peak_resident();
    const QString last = folder + QStringLiteral("/b%1.jpg").arg(files - 1, 4, 10, QLatin1Char('0'));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("/b%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            QFile::rename(staging + name, folder + name);
        }
        while (w->image_input_path != last || w->is_busy_newcomer_queue) QTest::qWait(5);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    w->cb_detect_newcomer->setChecked(false);
    state.counters["photos_per_s"] = double(files) / seconds;
    state.counters["resident_before_MiB"] = before;
    state.counters["peak_MiB"] = peak_resident_mib();
    state.counters["peak_growth_MiB"] = peak_resident_mib() - before;
}
BENCHMARK(BM_newcomer_burst)->ArgNames({"files"})->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv, "OrvessaFolderSaveBench", root); }
