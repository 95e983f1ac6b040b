// What one result file's save takes beside the picture it writes, per encoder, measured on the whole process.
//
//   save_memory_bench FORMAT WIDTH HEIGHT [CONTENT] [FOLDER]
//
// FORMAT: fast_png (the window's default, compression 1), zlib_png (compression 6), tiff, jpeg (quality 100), bmp.
// CONTENT: keyed (a key-colour photo keyed: a transparent backdrop around a flat subject in the middle quarter, as the
// test photos give), photo (the same with a subject of fine gradients and sensor-like noise, the default), full (that
// subject filling the frame, nothing keyed: the most a photograph gives an encoder) or noise (every byte random, the
// most a file of the format can grow to). The program starts as the window does (huge pages, heaps fitted to an
// address-space limit, large blocks kept, the metadata tool running), makes the full-size output rows and the
// composed picture that borrows them (Keep Size over a transparent background: no picture apart), and writes the one
// file through `result_write` with the photo's tags, as a save does. It prints one line of key=value pairs: the
// address space (VmSize) and resident memory (VmRSS) before the write, their peaks (VmPeak, VmHWM) after it, the
// growth of each in bytes a pixel of the picture, and the file's size in bytes a pixel. VmPeak cannot be set back:
// own_peak=0 says the write stayed below what the start had mapped at some moment, and its address growth is then
// at most the figure given. bench/save_memory.sh runs
// it under `prlimit --as` for every format and content and makes the table.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <kv/core/huge_page_allocations.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/meta/exiftool.h>

#include "files/result_write.h"

namespace {

// A figure of /proc/self/status in bytes; 0 when missing.
std::uint64_t status_bytes(const char* figure) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(figure);
    while (std::getline(status, line))
        if (line.compare(0, n, figure) == 0) return std::uint64_t(std::stoull(line.substr(n))) * 1024u;
    return 0;
}

// A small, fast generator: the same pixels on every run and every stripe count.
std::uint32_t mixed(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return std::uint32_t(x);
}

// The BGRA bytes of pixel (x, y) of a w x h picture of the content named.
std::uint32_t pixel_of(const std::string& content, int x, int y, int w, int h) {
    const std::uint64_t seed = std::uint64_t(y) * std::uint64_t(w) + std::uint64_t(x);
    if (content == "noise") return mixed(seed);
    const bool full = content == "full";
    const bool subject = full || (x >= w / 4 && x < w * 3 / 4 && y >= h / 4 && y < h * 3 / 4);
    if (!subject) return 0;
    if (content == "keyed") return 0xFF6E7880u;
    // Gradients across the subject with noise of a few levels in each channel, as a camera's sensor leaves.
    const std::uint32_t noise = mixed(seed);
    const auto channel = [&](int base, int shift) {
        const int v = base + int((noise >> shift) & 15) - 8;
        return std::uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    const int x0 = full ? 0 : w / 4, y0 = full ? 0 : h / 4, sw = full ? w : w / 2, sh = full ? h : h / 2;
    const int gx = 40 + int(160LL * (x - x0) / (sw + 1)), gy = 60 + int(120LL * (y - y0) / (sh + 1));
    return 0xFF000000u | channel(gx, 0) << 16 | channel(gy, 4) << 8 | channel((gx + gy) / 2, 8);
}

}  // namespace

int main(int argc, char** argv) {
    // As the program starts.
    kv::use_huge_page_allocations();
    kv::fit_heaps_to_address_space();
    kv::keep_large_blocks(kv::default_kept_block_limit());
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s fast_png|zlib_png|tiff|jpeg|bmp WIDTH HEIGHT [keyed|photo|full|noise] [FOLDER]\n",
                     argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const std::string content = argc > 4 ? argv[4] : "photo";
    using output_names::format;
    // As the window names each format's encoder values (compression 1, compression 6, quality 100).
    const std::map<std::string, result_write::file> formats = {{"fast_png", {QString(), 0, 2, format::png, false}},
                                                               {"zlib_png", {QString(), 66, 0, format::png, false}},
                                                               {"tiff", {QString(), -1, 0, format::tiff, false}},
                                                               {"jpeg", {QString(), 100, 0, format::jpeg, false}},
                                                               {"bmp", {QString(), -1, 0, format::bmp, false}}};
    const auto chosen = formats.find(name);
    if (chosen == formats.end() || width <= 0 || height <= 0) {
        std::fprintf(stderr, "unknown format or size\n");
        return 2;
    }
    QTemporaryDir temporary;
    const QString folder = argc > 5 ? QString::fromLocal8Bit(argv[5]) : temporary.path();
    kv::exiftool::start();

    result_write w(width, height);
    if (w.rows.isNull()) {
        std::fprintf(stderr, "the output rows cannot be made\n");
        return 1;
    }
    kv::image_threaded_process<kv::image_crossbreed, 0>(
        w.rows, w.rows.rect(), [&](result_write::image_argb& im, QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(im.scanline(y));
                for (int x = 0; x < width; ++x) row[x] = pixel_of(content, x, y, width, height);
            }
        });
    // Keep Size over a transparent background: the composed picture is the output's own rows.
    w.composed = result_write::image_photo(kv::borrowed_pixels, reinterpret_cast<unsigned char*>(w.rows.scanline(0)),
                                           width, height, int(w.rows.bytesPerLine()));
    w.composed.tags = {{QStringLiteral("Make"), QStringLiteral("Probe")},
                       {QStringLiteral("Model"), QStringLiteral("Save memory")},
                       {QStringLiteral("DateTimeOriginal"), QStringLiteral("2024:05:01 10:00:00")},
                       {QStringLiteral("Orientation"), QStringLiteral("Horizontal (normal)")}};
    result_write::file f = chosen->second;
    f.path = folder + QStringLiteral("/probe") + output_names::extension(f.format);
    w.files = {f};

    const std::uint64_t size_before = status_bytes("VmSize:"), resident_before = status_bytes("VmRSS:");
    const std::uint64_t peak_before = status_bytes("VmPeak:");
    // The peak of resident memory starts again from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    w.write(nullptr, nullptr);
    const std::uint64_t peak = status_bytes("VmPeak:"), resident_peak = status_bytes("VmHWM:");
    const double pixels = double(width) * double(height);
    const double file_bytes = double(QFileInfo(f.path).size());
    std::printf(
        "format=%s content=%s width=%d height=%d written=%d file_bpp=%.3f size_before_mib=%.0f "
        "peak_before_mib=%.0f peak_mib=%.0f address_bpp=%.3f resident_before_mib=%.0f resident_peak_mib=%.0f "
        "resident_bpp=%.3f own_peak=%d%s%s\n",
        name.c_str(), content.c_str(), width, height, int(w.all_written), file_bytes / pixels,
        double(size_before) / 1048576.0, double(peak_before) / 1048576.0, double(peak) / 1048576.0,
        (double(peak) - double(size_before)) / pixels, double(resident_before) / 1048576.0,
        double(resident_peak) / 1048576.0, (double(resident_peak) - double(resident_before)) / pixels,
        int(peak > peak_before), w.out_of_memory.empty() ? "" : " out_of_memory=", w.out_of_memory.c_str());
    QFile::remove(f.path);
    kv::exiftool::shutdown_if_running();
    return w.all_written ? 0 : 1;
}
