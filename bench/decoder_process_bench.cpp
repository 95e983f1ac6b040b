// A 24-megapixel Photoshop file and a 24-megapixel camera RAW file loaded through the decoder program and by
// FreeImage in this process, in one binary (run with --benchmark_enable_random_interleaving=true to alternate them):
// the program's whole cost (start, the file and the pixels through memory files, the bitmap made from them) against
// the same load in process. The RAW file is of the simplest kind LibRaw knows by its content (a short header and
// 8-bit Bayer photosites), demosaiced like any other.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <kv/image/io/decoder_process.h>
#include <kv/image/io/image_freeimage.h>

#include "bench_support.h"
#include "rare_formats.h"
#include <unistd.h>

namespace {

constexpr int width = 6000;
constexpr int height = 4000;

// A photo-like Photoshop file: smooth gradients with grain, so that the decoder's run-length coding has real work.
// The file, removed when the process ends.
struct bench_file {
    QString path;
    ~bench_file() { QFile::remove(path); }
};

const QString& photoshop_path() {
    static const bench_file file{[] {
        const QString p = QDir::temp().filePath(QStringLiteral("decoder_process_bench_%1.psd").arg(getpid()));
        FIBITMAP* b = FreeImage_Allocate(width, height, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> grain(-3, 3);
        for (int y = 0; y < height; ++y) {
            BYTE* row = FreeImage_GetScanLine(b, y);
            for (int x = 0; x < width; ++x) {
                const int base = (x * 255 / width + y * 255 / height) / 2;
                row[3 * x + FI_RGBA_RED] = BYTE(std::clamp(base + grain(rng), 0, 255));
                row[3 * x + FI_RGBA_GREEN] = BYTE(std::clamp(255 - base + grain(rng), 0, 255));
                row[3 * x + FI_RGBA_BLUE] = BYTE(std::clamp(x * 255 / width + grain(rng), 0, 255));
            }
        }
        FreeImage_Save(FIF_PSD, b, QFile::encodeName(p).constData(), 0);
        FreeImage_Unload(b);
        return p;
    }()};
    return file.path;
}

// The RAW file: the tests' camera RAW file ("NOKIARAW" header, 8-bit photosites) at the benchmark's size.
const QString& camera_raw_path() {
    static const bench_file file{[] {
        const QString p = QDir::temp().filePath(QStringLiteral("decoder_process_bench_%1.raw").arg(getpid()));
        const QByteArray b = kv_test::camera_raw_file(width, height);
        QFile out(p);
        if (!out.open(QIODevice::WriteOnly) || out.write(b) != b.size()) return QString();
        return p;
    }()};
    return file.path;
}

void load(benchmark::State& state, const QString& path, bool in_program) {
    kv::decoder_process::program = QStringLiteral(KV_DECODER_PROGRAM);
    for (auto _ : state) {
        kv::decoder_process::enabled = in_program;
        kv::image_freeimage img;
        img.load(path, exif_tag_map());
        if (!img.is_valid() || img.width() != width) state.SkipWithError("the file did not load");
        benchmark::DoNotOptimize(img.bits());
    }
    kv::decoder_process::enabled = true;
    state.counters["megapixels"] = double(width) * height / 1e6;
}

void BM_photoshop_24mp_in_process(benchmark::State& state) { load(state, photoshop_path(), false); }
void BM_photoshop_24mp_in_program(benchmark::State& state) { load(state, photoshop_path(), true); }
void BM_camera_raw_24mp_in_process(benchmark::State& state) { load(state, camera_raw_path(), false); }
void BM_camera_raw_24mp_in_program(benchmark::State& state) { load(state, camera_raw_path(), true); }

BENCHMARK(BM_photoshop_24mp_in_process)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7);
BENCHMARK(BM_photoshop_24mp_in_program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7);
// Demosaicing takes seconds: fewer rounds.
BENCHMARK(BM_camera_raw_24mp_in_process)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_camera_raw_24mp_in_program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
