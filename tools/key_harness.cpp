// key_harness: keys one image file through the keying engine without any window, for tests and benchmarks.
//
//   key_harness --photo IN [--settings FILE.json] [--key red|green|blue] [--view-mode N]
//               [--shrink X,Y,W,H] [--polygon white|black:X,Y[,X,Y...]]... [--lut FILE]
//               [--threads N] [--sse2] [--mask-out MASK.png] [--view-out VIEW.png]
//               [--with-tags] [--out OUT.png] [--updates N] [--update-pause MS] [--timings]
//   key_harness --make-photo W,H OUT.jpg
//
// --with-tags loads the photo as the product does: its tags through the metadata tool and upright by its
// "Orientation". --out saves the output image as the product does: an RGBA PNG through the FreeImage store's
// fast PNG kit, carrying the photo's tags. --updates runs the update that many times (the first one in a fresh
// process pays for first touches); --update-pause waits that long between them, so that each update runs the
// subject-border search, which an update within 0.1 s of the last search leaves out. --timings prints "load_ms",
// "update_ms" (one per update) and "save_ms" on standard error. --make-photo writes the synthetic green-screen photo of
// that size as a JPEG with a camera's usual tags, for the whole-process benchmark, and does nothing else.
//
// The settings file is a JSON object: "controls" (control values keyed as keying_settings names them),
// "chromakey_color", "view_mode", "shrink_rect" ([x, y, width, height]), "polygons" ([{"white": bool,
// "points": [x0, y0, ...]}]) and "lut" (a .cube or .3dl path); any other key is an error that names it.
// Options given on the command line win.
// Exit status: 0 done, 1 bad arguments, 2 an input could not be read, 3 an output could not be written.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <kv/core/exception.h>
#include <kv/core/global_flags.h>
#include <kv/core/huge_page_allocations.h>
#include <kv/core/regular_file.h>
#include <kv/image/cpu/cpu_features.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/meta/exiftool.h>

#include "keying_pipeline.h"
#include "keying_simd.h"
#include "synthetic_photo.h"

namespace {

// The harness has no window: its controls are the settings file and the options, and requests for a window
// are dropped.
class console_host : public pipeline_host {
public:
    keying_settings controls;

    void read_controls(keying_settings& into) override { into = controls; }
    void repaint_views() override {}
    void set_scene_rect(const QRectF&) override {}
    void defer(int, std::function<void()>) override {}
    cmsHPROFILE external_view_monitor_profile() override { return nullptr; }
    bool stroke_in_progress() override { return false; }
    void update_output_size_texts() override {}
    void sync_scene_offsets() override {}
    void save_settings() override {}
    void update_external_image(const image_argb&, image_argb&) override {}
    void compose_output(const image_argb& output, image_argb& composed) override { composed = output; }
    void show_composed(QSize) override {}
    void repaint_external_view() override {}
    void refresh_thumbnail(const image_argb&) override {}
};

// The first key of object that is not one of known; empty when there is none.
QString unknown_key(const QJsonObject& object, const QStringList& known) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key())) return it.key();
    return QString();
}

int fail(int code, const QString& text) {
    std::cerr << "key_harness: " << text.toStdString() << "\n";
    return code;
}

bool parse_numbers(const QString& text, std::vector<double>& out) {
    out.clear();
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok) return false;
        out.push_back(v);
    }
    return true;
}

int key_of(const QString& text) {
    if (text == "red" || text == "1") return 1;
    if (text == "green" || text == "2") return 2;
    if (text == "blue" || text == "3") return 3;
    return 0;
}

// Saves an 8-bit image as a grey PNG.
bool save_mask(const keying_engine::image8& mask, const QString& path) {
    QImage image(mask.width(), mask.height(), QImage::Format_Grayscale8);
    if (image.isNull()) return false;
    for (int y = 0; y < mask.height(); ++y) std::memcpy(image.scanLine(y), mask.scanline(y), std::size_t(mask.width()));
    return image.save(path, "PNG");
}

// The synthetic photo as a JPEG with the tags a camera writes, upright.
int make_photo(const QString& size_text, const QString& path) {
    std::vector<double> size;
    if (!parse_numbers(size_text, size) || size.size() != 2 || size[0] < 64 || size[1] < 48)
        return fail(1, "--make-photo takes W,H (at least 64,48) and a file name");
    const QImage photo = kv_test::make_green_screen_photo(int(size[0]), int(size[1])).image;
    if (!photo.save(path, "JPEG", 92)) return fail(3, "cannot write " + path);
    const kv::exif_tag_map camera{{"Make", "Orvessa Bench"},
                                  {"Model", "Synthetic Camera"},
                                  {"DateTimeOriginal", "2026:01:02 03:04:05"},
                                  {"Orientation#", "1"}};
    const bool tagged = kv::exiftool::write_tags(path, camera);
    QFile::remove(path + "_original");
    return tagged ? 0 : fail(3, "cannot write the tags of " + path);
}

double ms_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    // As the application does: the photo's large buffers in huge pages.
    kv::use_huge_page_allocations();
    kv::keep_large_blocks(kv::default_kept_block_limit());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    QString photo_path, settings_path, mask_out, view_out, lut_path, shrink_text, key_text, out_path;
    QString make_size, make_path;
    QStringList polygon_texts;
    int threads = 0, view_mode = -1, updates = 1, update_pause_ms = 0;
    bool force_sse2 = false, with_tags = false, timings = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == "--photo")
            ok = next(photo_path);
        else if (a == "--settings")
            ok = next(settings_path);
        else if (a == "--mask-out")
            ok = next(mask_out);
        else if (a == "--view-out")
            ok = next(view_out);
        else if (a == "--lut")
            ok = next(lut_path);
        else if (a == "--shrink")
            ok = next(shrink_text);
        else if (a == "--key")
            ok = next(key_text);
        else if (a == "--polygon")
            ok = next(v) && (polygon_texts << v, true);
        else if (a == "--threads")
            ok = next(v) && (threads = v.toInt(&ok), ok && threads > 0);
        else if (a == "--view-mode")
            ok = next(v) && (view_mode = v.toInt(&ok), ok);
        else if (a == "--sse2")
            force_sse2 = true;
        else if (a == "--with-tags")
            with_tags = true;
        else if (a == "--timings")
            timings = true;
        else if (a == "--out")
            ok = next(out_path);
        else if (a == "--updates")
            ok = next(v) && (updates = v.toInt(&ok), ok && updates > 0);
        else if (a == "--update-pause")
            ok = next(v) && (update_pause_ms = v.toInt(&ok), ok && update_pause_ms >= 0);
        else if (a == "--make-photo")
            ok = next(make_size) && next(make_path);
        else
            return fail(1, "unknown option " + a);
        if (!ok) return fail(1, "option " + a + " needs a valid value");
    }
    if (!make_path.isEmpty()) return make_photo(make_size, make_path);
    if (photo_path.isEmpty()) return fail(1, "--photo is required");
    // As the application does at its start: the metadata tool starts while the engine is built.
    if (with_tags || !out_path.isEmpty()) kv::exiftool::start();

    // Both choices must be made before the first striped step builds its pool or reads the probe.
    if (threads > 0) kv::global_ints::set("custom_core_count", threads);
    if (force_sse2) kv::cpu_features::force_sse2_for_testing(true);
    kv::image_crossbreed::set_out_of_memory_handler([](QSize s) {
        std::cerr << "Out Of Memory while creating an image. " << s.width() << " " << s.height() << "\n";
    });

    console_host host;
    keying_pipeline engine(&host);
    QJsonObject settings;
    if (!settings_path.isEmpty()) {
        QFile file(settings_path);
        if (!file.open(QIODevice::ReadOnly)) return fail(2, "cannot read " + settings_path + ": " + file.errorString());
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (!doc.isObject()) return fail(2, settings_path + " is no JSON object: " + error.errorString());
        settings = doc.object();
        // A misspelt key would otherwise count as a missing control, silently 0.
        const QString unknown =
            unknown_key(settings, {"controls", "chromakey_color", "view_mode", "shrink_rect", "polygons", "lut"});
        if (!unknown.isEmpty()) return fail(2, settings_path + ": unknown key \"" + unknown + "\"");
        for (const QJsonValue& p : settings.value("polygons").toArray()) {
            const QString key = unknown_key(p.toObject(), {"white", "points"});
            if (!key.isEmpty()) return fail(2, settings_path + ": unknown polygon key \"" + key + "\"");
        }
        QStringList unknown_controls;
        host.controls =
            keying_settings::from_controls(settings.value("controls").toObject().toVariantMap(), &unknown_controls);
        if (!unknown_controls.isEmpty())
            return fail(2, settings_path + ": unknown control \"" + unknown_controls.first() + "\"");
        if (settings.contains("chromakey_color")) engine.chromakey_color = settings.value("chromakey_color").toInt();
        if (settings.contains("view_mode")) engine.view_mode = settings.value("view_mode").toInt();
        const QJsonArray r = settings.value("shrink_rect").toArray();
        if (r.size() == 4)
            engine.shrink_rect = QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
        for (const QJsonValue& p : settings.value("polygons").toArray()) {
            keying_engine::polygon poly;
            poly.white = p.toObject().value("white").toBool();
            for (const QJsonValue& c : p.toObject().value("points").toArray())
                poly.points.push_back(float(c.toDouble()));
            engine.polygons.push_back(poly);
        }
        if (lut_path.isEmpty()) lut_path = settings.value("lut").toString();
    }
    if (!key_text.isEmpty()) {
        engine.chromakey_color = key_of(key_text);
        if (engine.chromakey_color == 0) return fail(1, "--key takes red, green or blue");
    }
    if (view_mode >= 0) engine.view_mode = view_mode;
    if (!shrink_text.isEmpty()) {
        std::vector<double> r;
        if (!parse_numbers(shrink_text, r) || r.size() != 4) return fail(1, "--shrink takes X,Y,W,H");
        engine.shrink_rect = QRectF(r[0], r[1], r[2], r[3]);
        host.controls.shrink_mask = true;
    }
    for (const QString& text : polygon_texts) {
        const int colon = text.indexOf(':');
        std::vector<double> points;
        const QString kind = text.left(colon);
        if (colon < 0 || (kind != "white" && kind != "black") || !parse_numbers(text.mid(colon + 1), points))
            return fail(1, "--polygon takes white|black:X,Y[,X,Y...]");
        keying_engine::polygon poly;
        poly.white = kind == "white";
        for (double p : points) poly.points.push_back(float(p));
        engine.polygons.push_back(poly);
    }

    try {
        if (!lut_path.isEmpty()) {
            const QString suffix = QFileInfo(lut_path).suffix().toLower();
            if (suffix == "cube")
                engine.lut.load_cube(lut_path);
            else if (suffix == "3dl")
                engine.lut.load_3dl(lut_path);
            else
                return fail(1, "the LUT must be a .cube or .3dl file: " + lut_path);
            if (host.controls.path_lut.isEmpty()) host.controls.path_lut = lut_path;
            engine.calc_lut_full();
        }

        // The header is read by name below: a named pipe or a device must not get that far.
        std::string not_regular;
        if (!kv::is_regular_file(photo_path, &not_regular))
            return fail(2, "cannot read the photo " + photo_path + ": " + QString::fromStdString(not_regular));
        auto started = std::chrono::steady_clock::now();
        // While the photo loads (mostly waiting for the metadata tool), the update's images get their pages,
        // for the size the file's header gives; a photo turned by its orientation gets them in the update.
        const QSize header_size = QImageReader(photo_path).size();
        std::exception_ptr preparing_failed;
        std::thread preparing([&engine, header_size, &preparing_failed] {
            try {
                engine.prepare_images(header_size);
            } catch (...) {
                preparing_failed = std::current_exception();
            }
        });
        try {
            if (with_tags)
                engine.image_input.load(photo_path, false, true);
            else
                engine.image_input.store().load(photo_path, kv::exif_tag_map());
        } catch (...) {
            preparing.join();
            throw;
        }
        preparing.join();
        if (preparing_failed) std::rethrow_exception(preparing_failed);
        if (!engine.image_input.is_valid()) return fail(2, "cannot read the photo " + photo_path);
        engine.image_input.convert_to_32_bits();
        // The photo needs no turning: the steps key it as it is, without a copy.
        engine.image_input_rotated = keying_engine::image_photo();
        if (timings) std::cerr << "load_ms " << ms_since(started) << "\n";
        const int W = engine.image_input_rotated.width(), H = engine.image_input_rotated.height();

        if (!host.controls.shrink_mask) engine.shrink_rect = QRectF(0, 0, W, H);

        // The whole update: mask, polygons, stains, shrink, blur, shadow, view image and subject border, with
        // its step report on standard output.
        std::cout << "build: " << keying_engine::kernels(kv::cpu_features::instance().avx2).name << "\n";
        for (int i = 0; i < updates; ++i) {
            if (i > 0 && update_pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(update_pause_ms));
            started = std::chrono::steady_clock::now();
            engine.update_images();
            if (timings) std::cerr << "update_ms " << ms_since(started) << "\n";
        }
        const keying_engine::image_argb& output = engine.image_output;

        if (!out_path.isEmpty()) {
            if (output.isNull()) return fail(3, "view mode " + QString::number(engine.view_mode) + " has no image");
            started = std::chrono::steady_clock::now();
            // The FreeImage store's PNG type writes through the fast kit; its level 50 is the kit's fast mode. The
            // store borrows the output's rows instead of copying them.
            keying_engine::image_photo out(kv::borrowed_pixels, const_cast<uchar*>(output.constBits()), output.width(),
                                           output.height(), output.bytesPerLine());
            out.tags = engine.image_input.tags;
            if (!out.save(out_path, 50, 2, true, true, false)) return fail(3, "cannot write " + out_path);
            if (timings) std::cerr << "save_ms " << ms_since(started) << "\n";
        }

        if (!mask_out.isEmpty() && !save_mask(engine.image_mask_optimized, mask_out))
            return fail(3, "cannot write " + mask_out);
        if (!view_out.isEmpty()) {
            if (output.isNull()) return fail(3, "view mode " + QString::number(engine.view_mode) + " has no image");
            if (!static_cast<const QImage&>(output).save(view_out, "PNG")) return fail(3, "cannot write " + view_out);
        }
    } catch (const std::exception& e) {
        kv::exiftool::shutdown_if_running();
        return fail(2, QString::fromUtf8(e.what()));
    } catch (const std::string& e) {
        kv::exiftool::shutdown_if_running();
        return fail(2, QString::fromStdString(e));
    }
    // The metadata tool is told to end, as the application does when it quits.
    kv::exiftool::shutdown_if_running();
    return 0;
}
