// Brush files of a 24-megapixel photo: writing the markings with their settings tag, writing the tag alone, reading
// both back; and reading the previews of a folder of 200 brush files. Real files and the real metadata tool.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "files/brush_file.h"
#include "files/brush_packet.h"
#include "files/brush_thumbnails.h"

namespace {

// Set by main before the benchmarks run and valid only while main's QTemporaryDir lives;
// registration happens earlier and must not use it.
QTemporaryDir* folder = nullptr;
const QSize photo(6000, 4000);

std::string preview() {
    QImage image(75, 50, QImage::Format_ARGB32);
    // The factors keep the gradient within a byte: at most 74 * 3 = 222 and 49 * 5 = 245.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 75; ++x) image.setPixel(x, y, qRgba(x * 3, y * 5, 120, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Markings as a user leaves them: neutral, with a few strokes of both colours.
brush_file::plane markings(int value_step) {
    brush_file::plane p = brush_file::neutral_plane(photo);
    auto* bytes = reinterpret_cast<unsigned char*>(p.bits());
    // Vertical stripes value_step pixels wide, alternating 0 and 255, in a block of 1500 x 400
    // pixels. With a step of 7, x = 2000 gives 285, which is odd, so 0; x = 2002 gives 286, so
    // 255. The index takes one byte per pixel and rows without padding.
    for (int y = 1000; y < 1400; ++y)
        for (int x = 2000; x < 3500; ++x) bytes[std::size_t(y) * photo.width() + x] = (x / value_step) % 2 ? 0 : 255;
    return p;
}

// Encodes the preview PNG on every call, so the benchmarks call it outside their timed loops.
brush_packet::brush_settings settings() {
    brush_packet::brush_settings s;
    s.preview_png = preview();
    s.polygons = {{true, {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.8}}}};
    s.background_path = QStringLiteral("/backgrounds/studio.jpg");
    return s;
}

void save_brush_24mp(benchmark::State& state) {
    const bool two_planes = state.range(0) != 0;
    const brush_file::plane brush = markings(7);
    // A different stripe width keeps the second plane from being a copy of the first. In the
    // one-plane case the extra plane is still passed, but neutral.
    const brush_file::plane extra = two_planes ? markings(13) : brush_file::neutral_plane(photo);
    brush_file::save_request q;
    // These files stay in the folder, and load_brush_24mp reads them by the same names.
    q.path = folder->path() + (two_planes ? "/two.brush" : "/one.brush");
    q.brush = &brush;
    q.extra = &extra;
    q.description = brush_packet::brush_description(settings());
    q.brush_changed = true;
    for (auto _ : state) {
        const brush_file::save_result r = brush_file::save(q);
        if (!r.image_written || !r.description_written) state.SkipWithError("brush file not written");
    }
    state.SetLabel(two_planes ? "two planes, image and tag" : "one plane, image and tag");
}
// Wall time also counts waiting for the disk and for other processes, which this process's CPU
// time would miss.
BENCHMARK(save_brush_24mp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void save_description_only(benchmark::State& state) {
    const brush_file::plane brush = markings(7);
    brush_file::save_request q;
    q.path = folder->path() + "/tag.brush";
    q.brush = &brush;
    q.description = brush_packet::brush_description(settings());
    // This untimed save creates the file; only then does loaded_path name it for the timed saves.
    brush_file::save(q);
    q.loaded_path = q.path;
    brush_packet::brush_settings s = settings();
    int n = 0;
    for (auto _ : state) {
        // A new value each round, so no save is handed the settings of the one before.
        s.recover_colors = ++n;
        q.description = brush_packet::brush_description(s);
        if (!brush_file::save(q).description_written) state.SkipWithError("tag not written");
    }
    state.SetLabel("24 MP brush file, tag alone");
}
BENCHMARK(save_description_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Reads what save_brush_24mp left behind, so that benchmark must run first in the same process;
// its earlier registration gives this order. If the file is missing, the run is reported as an
// error.
void load_brush_24mp(benchmark::State& state) {
    const bool two_planes = state.range(0) != 0;
    const QString path = folder->path() + (two_planes ? "/two.brush" : "/one.brush");
    for (auto _ : state) {
        // Fresh objects in each round, so nothing loaded before can pass for a result of this one.
        brush_file::plane brush, extra;
        brush_packet::brush_settings s;
        const brush_file::load_result r = brush_file::load(path, photo, brush, extra, s);
        if (!r.image_read || !r.packet.found) state.SkipWithError("brush file not read");
    }
    state.SetLabel(two_planes ? "two planes, image and tag" : "one plane, image and tag");
}
BENCHMARK(load_brush_24mp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void load_thumbnails_200(benchmark::State& state) {
    const QString dir = folder->path() + "/thumbs";
    QDir().mkpath(dir);
    const brush_file::plane small = brush_file::neutral_plane(QSize(60, 40));
    brush_file::save_request q;
    q.brush = &small;
    q.description = brush_packet::brush_description(settings());
    for (int i = 0; i < 200; ++i) {
        // Zero-padded to four digits, IMG_0000 to IMG_0199, so each of the 200 files has its own
        // name.
        q.path = dir + QStringLiteral("/IMG_%1.brush").arg(i, 4, 10, QLatin1Char('0'));
        brush_file::save(q);
    }
    for (auto _ : state) {
        // Only reading the folder is timed; the files were written before the loop.
        const brush_thumbnails::folder_previews p = brush_thumbnails::read_folder(dir);
        if (p.previews.size() != 200) state.SkipWithError("previews missing");
    }
    state.SetLabel("200 brush files");
}
BENCHMARK(load_thumbnails_200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // dir is a local of main, so it outlives the benchmarks run below, and its destructor removes
    // the folder with all brush files.
    folder = &dir;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
