// Rotation, bilinear scaling and alpha blending of a 24-megapixel photo at 1, 2 and all cores, beside the
// memory bandwidth of this machine.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <kv/core/global_flags.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_blend_alpha.h>
#include <kv/image/store/image_crossbreed.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/transform/transform_rotate_rows.h>

#include "bench_support.h"

namespace {

using image1 = kv::image_unified<kv::image_simple<1, unsigned char>>;
using image4 = kv::image_unified<kv::image_simple<4, unsigned char>>;
using fimage = kv::image_unified<kv::image_freeimage>;
using qimage = kv::image_unified<kv::image_crossbreed>;

// 6000 * 4000 is 24,000,000 pixels: 96,000,000 bytes at four bytes per pixel, 24,000,000 for a
// mask.
constexpr int photo_w = 6000, photo_h = 4000;

// hardware_concurrency may return 0 when the count is unknown; that becomes 1, so the result can
// be used as a thread count.
int all_cores() {
    const int n = int(std::thread::hardware_concurrency());
    return n < 1 ? 1 : n;
}

// A photo-like image: smooth gradients with some noise and a soft alpha edge.
template <class Image>
Image make_photo(int w, int h) {
    Image img(w, h);
    // The fixed seed gives the same pixels in each run, so figures from different runs compare.
    std::mt19937 rng(1);
    auto* p = reinterpret_cast<unsigned char*>(img.bits());
    const int bpp = img.bytes_per_pixel();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The index assumes rows that follow each other without padding, so this template
            // suits only stores laid out that way; photo_fi fills the FreeImage bitmap through its
            // scanlines instead.
            unsigned char* q = p + (std::size_t(y) * w + x) * bpp;
            const int noise = int(rng() & 7);
            // The ramp reaches 5999 * 255 / 6000 = 254 at the right edge, so noise of 2 or more
            // wraps round to a value near 0 there.
            q[0] = static_cast<unsigned char>((x * 255 / w + noise) & 255);
            if (bpp == 4) {
                q[1] = static_cast<unsigned char>((y * 255 / h + noise) & 255);
                // No mask is needed here: the ramp ends at 9998 * 127 / 10000 = 126, and noise
                // adds at most 7.
                q[2] = static_cast<unsigned char>(((x + y) * 127 / (w + h)) + noise);
                const int d = x - w / 2;
                // Alpha is 0 on the left and 255 on the right, with a ramp 64 pixels to either
                // side of the middle column. At d = 0 it is 64 * 255 / 128 = 127, so blending also
                // meets partly transparent pixels.
                q[3] = static_cast<unsigned char>(d < -64 ? 0 : (d > 64 ? 255 : (d + 64) * 255 / 128));
            }
        }
    }
    return img;
}

const image4& photo4() {
    // Built at the first call and then kept for the whole process, so the benchmarks share one
    // source. Callers fetch it before their timed loop, which keeps the cost of making it out of
    // the figures.
    static const image4 img = make_photo<image4>(photo_w, photo_h);
    return img;
}

const image1& mask1() {
    static const image1 img = make_photo<image1>(photo_w, photo_h);
    return img;
}

// The working photo as the program holds it: a 32-bit FreeImage bitmap.
fimage photo_fi() {
    const image4& src = photo4();
    fimage img(photo_w, photo_h);
    const auto* p = reinterpret_cast<const unsigned char*>(src.bits());
    // Source rows are 6000 * 4 = 24000 bytes apart, while the place of each target row is asked of
    // the bitmap, so its layout need not match.
    for (int y = 0; y < photo_h; ++y)
        std::memcpy(img.scanline(y), p + std::size_t(y) * photo_w * 4, std::size_t(photo_w) * 4);
    return img;
}

const fimage& photo_freeimage() {
    static const fimage img = photo_fi();
    return img;
}

// Each store's worker pool is built at its first use with the core count of that moment: build them all with
// every core before any figure is taken, so that later counts only change the number of stripes.
void prepare(int threads, bool sse2) {
    static std::once_flag once;
    std::call_once(once, [] {
        kv::global_ints::set("custom_core_count", all_cores());
        image1(64, 64).rotated(1.0f, false);
        image4(64, 64).rotated(1.0f, false);
        fimage(64, 64).rotated(1.0f, false);
    });
    // This has to follow the warm-up above, which leaves the count at all cores when it runs. Both
    // settings here are process-wide and last until finish undoes them.
    kv::global_ints::set("custom_core_count", threads);
    kv::cpu_features::force_sse2_for_testing(sse2);
}

// Takes the bytes of one iteration and scales them by the iteration count. Call it after the timed
// loop, when that count is final.
void finish(benchmark::State& state, std::uint64_t bytes) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    // One iteration counts as 24 megapixels whatever the operation, and kIsRate divides the total
    // by the elapsed time: 10 iterations in 2 seconds give 120. When reducing, these are the
    // source's pixels; when enlarging, the output's.
    state.counters["megapixels/s"] =
        benchmark::Counter(double(state.iterations()) * photo_w * photo_h / 1e6, benchmark::Counter::kIsRate);
    state.counters["memcpy_GB/s"] = kv_bench::memcpy_bandwidth() / 1e9;
    // Removes what prepare set, so that rotate_rows and icc, which never call prepare, and the
    // setup code ahead of prepare in other benchmarks do not inherit the previous run's settings.
    kv::global_ints::erase("custom_core_count");
    kv::cpu_features::force_sse2_for_testing(false);
}

template <class Image>
void rotate(benchmark::State& state, const Image& (*source)(), bool bilinear, bool sse2) {
    // Tested before prepare, so the early return leaves no setting behind that finish would have
    // to undo.
    if (!sse2 && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const Image& src = source();
    prepare(int(state.range(0)), sse2);
    for (auto _ : state) {
        // The result is created and destroyed inside the loop, so the new image's memory is part
        // of the time, unlike in rotate_rows.
        Image out = src.rotated(3.7f, bilinear);
        benchmark::DoNotOptimize(out.bits());
    }
    // Bytes written plus (about) bytes read.
    finish(state, 2 * std::uint64_t(src.byte_size()));
}

// The row kernels alone, one thread, into a buffer allocated once: the compute cost without the new image's
// first-touch page faults that the member pays.
void rotate_rows(benchmark::State& state, bool bilinear, bool sse2) {
    if (!sse2 && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const image4& src = photo4();
    image4 out(photo_w, photo_h);
    const kv::rotate_mapping m = kv::make_rotate_mapping(kv::rotate_radians(3.7f), photo_w, photo_h);
    // The kernel is picked directly by instruction set, so this benchmark needs neither prepare
    // nor the forced SSE2 switch.
    const auto row = sse2 ? kv::sse2::rotate_row_bpp4 : kv::avx2::rotate_row_bpp4;
    const auto* in = reinterpret_cast<const unsigned char*>(src.bits());
    auto* dst = reinterpret_cast<unsigned char*>(out.bits());
    // Writing the whole buffer once makes the system supply its pages now, not during the first
    // timed iteration.
    std::memset(dst, 0, out.byte_size());
    for (auto _ : state) {
        for (int y = 0; y < photo_h; ++y) {
            row(in, std::ptrdiff_t(photo_w) * 4, photo_w, photo_h, dst + std::size_t(y) * photo_w * 4, y, m, bilinear);
        }
        benchmark::DoNotOptimize(dst);
    }
    finish(state, 2 * std::uint64_t(src.byte_size()));
}

void reduce(benchmark::State& state) {
    const image4& src = photo4();
    prepare(int(state.range(0)), false);
    for (auto _ : state) {
        image4 out = src.scaled_bilinear(1500, 1000);
        benchmark::DoNotOptimize(out.bits());
    }
    // Only the source is counted: the output has 1500 * 1000 pixels, a sixteenth of the photo's.
    finish(state, src.byte_size());
}

void enlarge(benchmark::State& state) {
    // Static, so the reduction is done once, outside the timed loop, and the runs at the other
    // core counts reuse it.
    static const image4 small = photo4().scaled_bilinear(1500, 1000);
    prepare(int(state.range(0)), false);
    for (auto _ : state) {
        image4 out = small.scaled_bilinear(photo_w, photo_h);
        benchmark::DoNotOptimize(out.bits());
    }
    // Counts the bytes written, 96,000,000 per iteration; the small source is left out.
    finish(state, std::uint64_t(photo_w) * photo_h * 4);
}

void enlarge_mask(benchmark::State& state) {
    static const image1 small = mask1().scaled_bilinear(1500, 1000);
    prepare(int(state.range(0)), false);
    for (auto _ : state) {
        image1 out = small.scaled_bilinear(photo_w, photo_h);
        benchmark::DoNotOptimize(out.bits());
    }
    finish(state, std::uint64_t(photo_w) * photo_h);
}

void blend(benchmark::State& state) {
    image4 a = photo4();
    // The quarter turn lays b's soft alpha edge across that of a, so opaque and transparent areas
    // of the two images meet in different combinations.
    image4 b = photo4().rotated(90.0f, false);
    image4 out(photo_w, photo_h);
    prepare(int(state.range(0)), false);
    for (auto _ : state) {
        kv::image_blend_alpha<kv::image_simple<4, unsigned char>, kv::image_simple<4, unsigned char>,
                              kv::image_simple<4, unsigned char>, kv::policy_alpha_mul>(a, b, out);
        benchmark::DoNotOptimize(out.bits());
    }
    // The member copies b and out before blending: three images read, two written.
    finish(state, 5 * std::uint64_t(a.byte_size()));
}

// Blending for saving: FreeImage background and foreground into a FreeImage output.
void blend_freeimage(benchmark::State& state) {
    fimage a = photo_freeimage();
    fimage b = photo_freeimage().rotated(90.0f, false);
    fimage out(photo_w, photo_h);
    prepare(int(state.range(0)), false);
    for (auto _ : state) {
        kv::image_blend_alpha<kv::image_freeimage, kv::image_freeimage, kv::image_freeimage, kv::policy_alpha_mul>(a, b,
                                                                                                                   out);
        benchmark::DoNotOptimize(out.bits());
    }
    finish(state, 5 * std::uint64_t(a.byte_size()));
}

// One line-stride Little CMS call on the calling thread (the core count does not apply).
void icc(benchmark::State& state) {
    fimage img = photo_freeimage();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // One curve serves all three channels, which is why it is freed just once at the end.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    // Profiles and transform are made once ahead of the loop, so only applying the transform is
    // timed.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_BGRA_8, wide, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    for (auto _ : state) {
        img.apply_icc_profile(t);
        benchmark::DoNotOptimize(img.bits());
    }
    finish(state, 2 * std::uint64_t(img.byte_size()));
    cmsDeleteTransform(t);
    cmsCloseProfile(wide);
    cmsCloseProfile(srgb);
    cmsFreeToneCurve(linear);
}

// Adds the thread counts that prepare reads through state.range(0). With 8 cores the runs use 1, 2
// and 8 threads; with two or fewer the last is left out, as it would repeat an earlier one. Wall
// time is used because the work is spread over pool threads, whose processor time the calling
// thread's clock does not show.
void cores(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2);
    if (all_cores() > 2) b->Arg(all_cores());
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
}

// The initialiser registers the benchmarks before main starts. The photo functions are passed as
// pointers and not called here, so no photo is built until a benchmark that needs it runs.
const bool registered = [] {
    kv_bench::register_memcpy_baseline(std::size_t(photo_w) * photo_h * 4);
    for (bool sse2 : {true, false}) {
        const std::string isa = sse2 ? "sse2" : "avx2";
        for (bool bilinear : {false, true}) {
            const std::string mode = bilinear ? "bilinear" : "nearest";
            // The lambdas capture by value because they run long after these loop variables are
            // gone. The loops give names such as rotate_bgra_24mp/bilinear/avx2; whether the
            // processor has AVX2 is checked only when the benchmark runs.
            cores(
                benchmark::RegisterBenchmark(("rotate_bgra_24mp/" + mode + "/" + isa).c_str(),
                                             [=](benchmark::State& s) { rotate<image4>(s, photo4, bilinear, sse2); }));
            cores(benchmark::RegisterBenchmark(
                ("rotate_freeimage_24mp/" + mode + "/" + isa).c_str(),
                [=](benchmark::State& s) { rotate<fimage>(s, photo_freeimage, bilinear, sse2); }));
            cores(benchmark::RegisterBenchmark(("rotate_mask_24mp/" + mode + "/" + isa).c_str(),
                                               [=](benchmark::State& s) { rotate<image1>(s, mask1, bilinear, sse2); }));
        }
    }
    for (bool sse2 : {true, false}) {
        for (bool bilinear : {false, true}) {
            const std::string name = std::string("rotate_rows_bgra_24mp_one_core/") +
                                     (bilinear ? "bilinear/" : "nearest/") + (sse2 ? "sse2" : "avx2");
            // Registered without cores, since rotate_rows works on the calling thread and reads no
            // thread count.
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { rotate_rows(s, bilinear, sse2); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
        }
    }
    cores(benchmark::RegisterBenchmark("scaled_bilinear_bgra_24mp_to_1500x1000", reduce));
    cores(benchmark::RegisterBenchmark("scaled_bilinear_bgra_1500x1000_to_24mp", enlarge));
    cores(benchmark::RegisterBenchmark("scaled_bilinear_mask_1500x1000_to_24mp", enlarge_mask));
    cores(benchmark::RegisterBenchmark("image_blend_alpha_bgra_24mp", blend));
    cores(benchmark::RegisterBenchmark("image_blend_alpha_freeimage_24mp", blend_freeimage));
    benchmark::RegisterBenchmark("apply_icc_profile_freeimage_24mp", icc)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

}  // namespace
