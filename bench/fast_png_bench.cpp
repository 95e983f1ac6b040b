// Encode and decode of a keyed 24-megapixel RGBA photo: the fast PNG kit in both modes, on one core and
// on all cores, against libpng at zlib level 1 and at its default level, in the same binary.
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>

#include <kv/png/fast_png.h>

#include "bench_support.h"
#include <png.h>

namespace {

using bytes = std::vector<std::uint8_t>;
// The encoders take the picture's size from these constants, so any pixel buffer handed to them
// must hold width * height * 4 = 96000000 bytes.
constexpr int width = 6000;
constexpr int height = 4000;

// The photo enlarged to 24 megapixels with a trace of sensor grain (an enlarged photo alone is smoother
// than a camera's), keyed by a soft elliptical mask: opaque subject, feathered edge, transparent backdrop.
const bytes& keyed_photo() {
    static const bytes pixels = [] {
        const QImage photo = QImage(QStringLiteral(KV_BENCH_PHOTO))
                                 .convertToFormat(QImage::Format_RGBA8888)
                                 .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        bytes out(std::size_t(width) * height * 4);
        // A fixed seed gives the same grain on every run, so output sizes stay comparable between
        // runs.
        std::mt19937 rng(1);
        std::normal_distribution<float> grain(0.f, 0.25f);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = photo.constScanLine(y);
            std::uint8_t* dst = out.data() + std::size_t(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float v = src[x * 4 + c] + grain(rng);
                    // The source values are whole numbers, so rounding changes a sample only where
                    // the grain reaches half a step, two standard deviations: about one sample in
                    // twenty. Clamping comes first, because a value outside 0 to 255 would wrap in
                    // the byte.
                    dst[x * 4 + c] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
                }
                // Both divisors come to 1800 pixels at this size, centred on (3000, 2200).
                const double dx = (x - width * 0.5) / (width * 0.3), dy = (y - height * 0.55) / (height * 0.45);
                const double r = std::sqrt(dx * dx + dy * dy);
                // The edge fades over the last 3% of the radius, about 54 pixels: r = 0.98 gives
                // 0.02 / 0.03 * 255 = 170. Colours under transparent pixels are kept, so the
                // encoders must still store them.
                dst[x * 4 + 3] = std::uint8_t(r < 0.97 ? 255 : r > 1.0 ? 0 : std::lround((1.0 - r) / 0.03 * 255));
            }
        }
        return out;
    }();
    return pixels;
}

// libpng hands over the file in pieces; each is appended to the vector registered as the io
// pointer.
void png_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bytes libpng_encode(const bytes& rgba, int level) {
    bytes out;
    // Room for half the raw size spares most of the regrowth while the pieces arrive.
    out.reserve(rgba.size() / 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failed encode yields an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_to_vector, nullptr);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgba.data() + std::size_t(y) * width * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool libpng_decode(const bytes& file, bytes& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    // The size macro reads the dimensions filled in by the begin call and the format set above, so
    // it must follow both.
    rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the layout of keyed_photo.
    const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Encoded once and kept, as the size that report compares every output with.
const bytes& libpng_level1_file() {
    static const bytes file = libpng_encode(keyed_photo(), 1);
    return file;
}

void report(benchmark::State& state, std::size_t out_size) {
    const double raw = double(keyed_photo().size());
    // Counts raw pixels, not compressed bytes, so the rates of encoders and decoders can be
    // compared directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(raw));
    state.counters["out_MB"] = double(out_size) / 1e6;
    // Below 1 means smaller than libpng at level 1: 40 MB against 50 MB gives 0.8.
    state.counters["vs_libpng_l1"] = double(out_size) / double(libpng_level1_file().size());
}

// args: slower flag, threads (1 = one core, 0 = all cores)
void fast_png_encode(benchmark::State& state) {
    const bytes& px = keyed_photo();
    // Builds the reference file before the timed loop; report then only reads its size.
    libpng_level1_file();
    bytes out;
    for (auto _ : state) {
        kv::fast_png::encode_to_memory(px.data(), width, height, 4, out, std::uint32_t(state.range(0)),
                                       int(state.range(1)));
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out.size());
}
BENCHMARK(fast_png_encode)
    ->ArgNames({"slower", "threads"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void fast_png_decode(benchmark::State& state) {
    bytes file, out;
    // The argument selects the mode that wrote the file; encoding uses all cores and isn't timed.
    kv::fast_png::encode_to_memory(keyed_photo().data(), width, height, 4, file, std::uint32_t(state.range(0)), 0);
    for (auto _ : state) {
        std::uint32_t w, h, ch;
        kv::fast_png::decode_memory(file.data(), file.size(), out, w, h, ch, 4);
        benchmark::DoNotOptimize(out.data());
    }
    // PNG is lossless, so the pixels must match exactly. The comparison stands after the loop to
    // stay out of the timing, and covers the last decode.
    if (out != keyed_photo()) state.SkipWithError("decoded pixels differ");
    report(state, file.size());
}
BENCHMARK(fast_png_decode)->ArgNames({"slower"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// arg: zlib level (6 is libpng's default)
void libpng_encode_level(benchmark::State& state) {
    const bytes& px = keyed_photo();
    bytes out;
    for (auto _ : state) {
        // Each round builds a new vector, so its allocation is part of the measured time.
        out = libpng_encode(px, int(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out.size());
}
BENCHMARK(libpng_encode_level)
    ->ArgNames({"level"})
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void libpng_decode_level(benchmark::State& state) {
    const bytes file = libpng_encode(keyed_photo(), int(state.range(0)));
    bytes out;
    for (auto _ : state) {
        // out keeps its size between rounds, so only the first one allocates it.
        libpng_decode(file, out);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, file.size());
}
BENCHMARK(libpng_decode_level)->ArgNames({"level"})->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The comma expression gives the void call a value, so that registration runs while globals are
// initialised. The copy size equals the raw photo.
const int baseline = (kv_bench::register_memcpy_baseline(std::size_t(width) * height * 4), 0);

}  // namespace
