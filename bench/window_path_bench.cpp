// One 24-megapixel photo with a camera's tags, keyed and saved as an RGBA PNG with its tags, three ways in one
// process: (a) the toolkit's path (the key harness's: the widget-free pipeline loads the photo with its tags,
// updates once and saves through the fast PNG kit's fast mode; in the harness's default photo view and in the
// composite view that the window saves), (b) the real window's path (load_photo, then
// save_shown_result, a save by hand's way) with the PNG setting at the fast mode, so that both write the same kind of
// file, and (c) the window's path at its default PNG setting (the kit's slower mode). Each iteration is one whole
// photo; the counters give the memory growth over the state before the first photo: the peak (VmHWM, reset before each
// benchmark) and what stays resident afterwards. Every figure includes the real metadata tool.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <kv/core/memory_info.h>
#include <kv/meta/exiftool.h>

#include "bench_support.h"
#include "keying_pipeline.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "pipeline_support.h"
#include "synthetic_photo.h"
#include "window_bench_main.h"

namespace {

QTemporaryDir* root = nullptr;

double mib(std::uint64_t bytes) { return double(bytes) / 1048576.0; }

using kv_bench::peak_resident;
using kv_bench::reset_peak_resident;

/// Memory counters of one benchmark, measured from the state before its first photo.
class memory_growth {
public:
    memory_growth() {
        give_back_kept_memory();
        reset_peak_resident();
        base_ = kv::get_memory_info().working_set;
    }
    void report(benchmark::State& state) const {
        const std::uint64_t now = kv::get_memory_info().working_set;
        state.counters["peak_growth_MiB"] = mib(peak_resident() - std::min(base_, peak_resident()));
        state.counters["resident_growth_MiB"] = now >= base_ ? mib(now - base_) : -mib(base_ - now);
        state.counters["peak_MiB"] = mib(peak_resident());
    }

private:
    std::uint64_t base_ = 0;
};

/// The two parts of each photo timed on their own: the switch to the photo (loaded and keyed) and its save; for
/// each, the mean time and the highest peak growth over the resident memory at the part's start; and the minor
/// page faults of the first photo against those of each later one.
class part_track {
public:
    void begin() {
        base_ = kv::get_memory_info().working_set;
        reset_peak_resident();
        start_ = std::chrono::steady_clock::now();
    }
    void end_switch() { end(switch_); }
    void end_save() {
        end(save_);
        const std::uint64_t faults = kv_bench::minor_faults();
        if (photos_++ == 0)
            first_faults_ = double(faults - faults_start_);
        else
            later_faults_ += double(faults - last_faults_);
        last_faults_ = faults;
    }
    void report(benchmark::State& state) const {
        const double n = std::max(photos_, 1);
        state.counters["switch_ms"] = switch_.seconds * 1000.0 / n;
        state.counters["switch_peak_growth_MiB"] = mib(switch_.peak_growth);
        state.counters["save_ms"] = save_.seconds * 1000.0 / n;
        state.counters["save_peak_growth_MiB"] = mib(save_.peak_growth);
        state.counters["faults_first_photo"] = first_faults_;
        const double later = photos_ > 1 ? later_faults_ / double(photos_ - 1) : 0;
        state.counters["faults_per_later_photo"] = later;
    }

private:
    struct part {
        double seconds = 0;
        std::uint64_t peak_growth = 0;
    };
    void end(part& p) {
        p.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const std::uint64_t peak = peak_resident();
        p.peak_growth = std::max(p.peak_growth, peak > base_ ? peak - base_ : 0);
        begin();
    }
    std::uint64_t base_ = 0;
    std::chrono::steady_clock::time_point start_;
    part switch_, save_;
    int photos_ = 0;
    std::uint64_t faults_start_ = kv_bench::minor_faults(), last_faults_ = 0;
    double first_faults_ = 0, later_faults_ = 0;
};

/// The synthetic green-screen photo as a JPEG with a camera's usual tags, as the key harness's --make-photo
/// writes it.
const QString& tagged_photo() {
    static QString path;
    if (!path.isEmpty()) return path;
    path = root->filePath(QStringLiteral("photos/photo.jpg"));
    QDir().mkpath(root->filePath(QStringLiteral("photos")));
    kv_test::make_green_screen_photo(6000, 4000).image.save(path, "JPEG", 92);
    const kv::exif_tag_map camera{{"Make", "Orvessa Bench"},
                                  {"Model", "Synthetic Camera"},
                                  {"DateTimeOriginal", "2026:01:02 03:04:05"},
                                  {"Orientation#", "1"}};
    if (!kv::exiftool::write_tags(path, camera)) path.clear();
    QFile::remove(path + "_original");
    return path;
}

/// The tagged photo, or empty after marking the benchmark skipped.
QString photo_for(benchmark::State& state) {
    const QString& photo = tagged_photo();
    if (photo.isEmpty()) state.SkipWithError("cannot write the photo's tags");
    return photo;
}

void BM_toolkit_path(benchmark::State& state) {
    const int view_mode = int(state.range(0));
    const QString photo = photo_for(state);
    if (photo.isEmpty()) return;
    const QString out = root->filePath(QStringLiteral("toolkit_out.png"));
    const memory_growth memory;
    kv_test::null_host host;
    keying_pipeline engine(&host);
    engine.view_mode = view_mode;
    part_track parts;
    for (auto _ : state) {
        parts.begin();
        // As the key harness does: the update's images get their pages while the photo loads.
        const QSize header_size = QImageReader(photo).size();
        std::thread preparing([&engine, header_size] { engine.prepare_images(header_size); });
        engine.image_input.load(photo, false, true);
        preparing.join();
        engine.image_input.convert_to_32_bits();
        engine.image_input_rotated = keying_engine::image_photo();
        engine.shrink_rect = QRectF(0, 0, engine.image_input.width(), engine.image_input.height());
        engine.update_images();
        parts.end_switch();
        const keying_engine::image_argb& output = engine.image_output;
        keying_engine::image_photo borrowed(kv::borrowed_pixels, const_cast<uchar*>(output.constBits()), output.width(),
                                            output.height(), output.bytesPerLine());
        borrowed.tags = engine.image_input.tags;
        if (!borrowed.save(out, 50, 2, true, true, false)) state.SkipWithError("save failed");
        parts.end_save();
    }
    memory.report(state);
    parts.report(state);
}
// View mode 0 is the key harness's default (the photo view); 3 is the composite the window saves.
BENCHMARK(BM_toolkit_path)->ArgNames({"view_mode"})->Arg(0)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_window_path(benchmark::State& state) {
    const int compression = int(state.range(0));
    const QString photo = photo_for(state);
    if (photo.isEmpty()) return;
    const memory_growth memory;
    auto w = open_bench_window();
    // Every load decodes the file, as the toolkit's path does.
    w->images_buffer.limit = 0;
    w->settings.setValue(settings_keys::settings_format_png_compression, compression);
    w->path_save = root->filePath(QStringLiteral("window_out_%1")).arg(compression) + '/';
    part_track parts;
    for (auto _ : state) {
        parts.begin();
        w->load_photo(photo, true, false, true, false);
        parts.end_switch();
        QString name;
        if (!save_shown(*w, name)) state.SkipWithError("save failed");
        parts.end_save();
    }
    memory.report(state);
    parts.report(state);
}
BENCHMARK(BM_window_path)->ArgNames({"png_compression"})->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv, "OrvessaWindowPathBench", root); }
