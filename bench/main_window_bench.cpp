// The real main window offscreen at 1920 x 1080 with a 24-megapixel photo: repaints of the main view, a wheel notch
// with the navigation and external views repainting, the navigator's refresh, construction up to the first
// update shown, and the markings tools from the input event to the keyed frame on screen.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <kv/core/memory_info.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/widget_fold.h>

#include "bench_support.h"
#include "fader_handle.h"
#include "main_window/main_window.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "window_bench_main.h"

namespace {

QTemporaryDir* folder = nullptr;
QString photo_path;

const QString& photo() {
    if (photo_path.isEmpty()) {
        photo_path = folder->filePath(QStringLiteral("photo_24mp.jpg"));
        kv_test::make_green_screen_photo(6000, 4000).image.save(photo_path, "JPG", 90);
    }
    return photo_path;
}

std::unique_ptr<MainWindow> open_window() { return open_bench_window(); }

struct loaded_window {
    std::unique_ptr<MainWindow> w;
    loaded_window() : w(open_window()) {
        w->load_photo(photo(), true, false, true, true);
        w->refresh_views(true);
        QCoreApplication::processEvents();
    }
};

void repaint_main_view(benchmark::State& state, bool fit) {
    loaded_window lw;
    MainWindow& w = *lw.w;
    if (fit)
        w.refresh_views(true);
    else
        w.set_zoom(100);
    for (auto _ : state) w.view->viewport()->repaint();
    state.counters["zoom"] = w.view->transform().m11();
}

void BM_repaint_main_view_fit(benchmark::State& state) { repaint_main_view(state, true); }
void BM_repaint_main_view_100(benchmark::State& state) { repaint_main_view(state, false); }

void BM_wheel_notch_with_navigation_and_external(benchmark::State& state) {
    loaded_window lw;
    MainWindow& w = *lw.w;
    w.b_external_view->click();
    QCoreApplication::processEvents();
    QWidget* port = w.view->viewport();
    const QPoint at(port->width() / 2, port->height() / 2);
    int delta = 120;
    int n = 0;
    for (auto _ : state) {
        // Alternate in and out so that the zoom stays within its limits.
        if (++n % 8 == 0) delta = -delta;
        QWheelEvent e(QPointF(at), QPointF(port->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(port, &e);
        port->repaint();
        w.navigation_view->viewport()->repaint();
        w.external_view->viewport()->repaint();
    }
    w.external_view->hide();
}

void BM_navigator_refresh(benchmark::State& state) {
    loaded_window lw;
    MainWindow& w = *lw.w;
    for (auto _ : state) w.navigation_view->viewport()->repaint();
}

void BM_construction_to_first_update_shown(benchmark::State& state) {
    {
        QSettings s;
        s.setValue(QStringLiteral("settings_file_last_photo"), photo());
    }
    for (auto _ : state) {
        auto w = open_window();
        w->view->viewport()->repaint();
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    QSettings().remove(QStringLiteral("settings_file_last_photo"));
}

// The composite view at 100 % around the photo's centre with a markings tool chosen; events enter through the
// window as the window system delivers them, and each step ends with the main view painted.
struct tool_window : loaded_window {
    // The artificial shadow is set either way: the settings store carries it over from the benchmark before.
    explicit tool_window(kv::button_dark* MainWindow::*tool, bool shadow = false) {
        w->cb_artificial_shadow->setChecked(shadow);
        w->view_mode = 3;
        w->update_images();
        w->set_zoom(100);
        w->view->centerOn(3000, 2000);
        if (tool) (w.get()->*tool)->click();
        QCoreApplication::processEvents();
    }
    QPoint at(QPointF photo) const { return w->view->viewport()->mapTo(w.get(), w->view->mapFromScene(photo)); }
    void press(QPointF p) { QTest::mousePress(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(p)); }
    void move(QPointF p) {
        QTest::mouseEvent(QTest::MouseMove, w->windowHandle(), Qt::NoButton, Qt::NoModifier, at(p));
    }
    void release(QPointF p) { QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(p)); }
    void paint() { w->view->viewport()->repaint(); }
};

// Back and forth over 200 photo pixels, so that every move paints a fresh part of the stroke.
QPointF stroke_point(int n) { return QPointF(2900 + (n % 100) * 2, 2000 + (n / 100 % 2) * 20); }

// A background image as a photographer loads one, written into the folder once: soft gradients with a fine texture.
QString background_image(const QString& name, int width, int height) {
    const QString path = folder->filePath(name);
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = ((x * 7 + y * 13) ^ (x >> 3)) & 15;
            row[x] = qRgb(60 + 120 * x / width + grain, 90 + grain, 200 - 140 * y / height + grain);
        }
    }
    picture.save(path, "JPG", 90);
    return path;
}

// The 4000 x 2667 one photographers lay a subject over.
const QString& stroke_background() {
    static const QString path = background_image(QStringLiteral("background_4000.jpg"), 4000, 2667);
    return path;
}

// Arguments: whether the moves recompute the mask only where they reach (1) or whole (0, as before), the
// artificial shadow off or on, the mask filters: none (0), Mask blur 2 (1), Mask blur 2 with "In", which shrinks the
// mask by 2 first (2), and the set-up: the composite view at 100 % over transparency (0), or as photographers draw
// (1): the photo over the background image of `stroke_background`, fitted to the view, the dust remover at 5, the
// black brush twelve moves across the subject's feet and back. The counters give the CPU time of every thread of
// the process per move, and the moves whose region's shadow was made every few pixels.
void BM_brush_move(benchmark::State& state) {
    const bool photographers = state.range(3) != 0;
    tool_window t(photographers ? &MainWindow::b_brush_black : &MainWindow::b_brush_white, state.range(1) != 0);
    MainWindow& w = *t.w;
    w.incremental_stroke_masks = state.range(0) != 0;
    const int filters = int(state.range(2));
    if (filters != 0) {
        w.le_mask_blur->setText(QStringLiteral("2"));
        w.cb_mask_blur_alt->setChecked(filters == 2);
    }
    std::function<QPointF(int)> point = stroke_point;
    if (photographers) {
        w.load_background(stroke_background(), true, true);
        w.b_background_image->click();
        w.le_stain_remover->setText(QStringLiteral("5"));
        // A clean key of the backdrop, so that the subject's box is the subject's.
        w.bw_optimizer->set_value_black(0.6f);
        w.bw_optimizer->set_value_white(0.9f);
        w.update_images();
        w.border_shrink(false, true);
        w.refresh_views(true);
        QCoreApplication::processEvents();
        const QRect box = w.subject_bounding_box;
        const double y = box.bottom() - box.height() / 12.0;
        const double x0 = box.left() - box.width() / 10.0, x1 = box.right() + box.width() / 10.0;
        // Window points through the placement over the background, the stroke turning at either end.
        point = [&w, x0, x1, y](int n) {
            const int i = n % 24 <= 12 ? n % 24 : 24 - n % 24;
            const QPointF scene = w.view->scene_of_photo(QPointF(x0 + (x1 - x0) * i / 12, y));
            return QPointF(w.view->viewport()->mapTo(&w, w.view->mapFromScene(scene)));
        };
    } else if (filters != 0) {
        w.update_images();
    }
    const auto window_point = [&t, photographers](QPointF p) { return photographers ? p.toPoint() : t.at(p); };
    QTest::mousePress(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, window_point(point(0)));
    int n = 0;
    const int sampled = w.sampled_region_shadows;
    const double cpu_start = kv_bench::process_cpu_seconds();
    for (auto _ : state) {
        QTest::mouseEvent(QTest::MouseMove, w.windowHandle(), Qt::NoButton, Qt::NoModifier, window_point(point(++n)));
        t.paint();
    }
    const double moves = double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["cpu_all_threads_ms"] = 1000.0 * (kv_bench::process_cpu_seconds() - cpu_start) / moves;
    state.counters["incremental"] = w.incremental_mask_runs;
    state.counters["filtered"] = w.filtered_mask_runs;
    state.counters["sampled_shadow"] = double(w.sampled_region_shadows - sampled) / moves;
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, window_point(point(n)));
    // The settings store would carry the filters and the set-up over to the benchmarks after this one.
    w.le_mask_blur->setText(QStringLiteral("0"));
    w.cb_mask_blur_alt->setChecked(false);
    w.le_stain_remover->setText(QStringLiteral("0"));
    w.b_background_transparent->click();
    w.save_settings();
}

// The reference of a move: the whole update at the release of a short stroke, the artificial shadow off or on.
void BM_brush_release_whole_update(benchmark::State& state) {
    tool_window t(&MainWindow::b_brush_white, state.range(0) != 0);
    int n = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.press(stroke_point(n));
        t.move(stroke_point(n + 5));
        n += 10;
        const double before = kv_bench::process_cpu_seconds();
        state.ResumeTiming();
        t.release(stroke_point(n - 5));
        t.paint();
        cpu += kv_bench::process_cpu_seconds() - before;
    }
    state.counters["cpu_all_threads_ms"] = 1000.0 * cpu / double(std::max<std::int64_t>(state.iterations(), 1));
}

void BM_polygon_vertex_move(benchmark::State& state) {
    tool_window t(&MainWindow::b_polygon_white);
    for (QPointF p : {QPointF(2800, 1900), QPointF(3200, 1900), QPointF(3200, 2200)}) {
        t.press(p);
        t.release(p);
    }
    QPointF vertex(3200, 2200);
    t.press(vertex);
    int n = 0;
    for (auto _ : state) {
        ++n;
        vertex = QPointF(3200 + n % 40, 2200 + n % 40);
        t.move(vertex);
        t.paint();
    }
    t.release(vertex);
    state.counters["polygons"] = static_cast<double>(t.w->polygons.size());
}

void BM_mask_blur_fader_step(benchmark::State& state) {
    tool_window t(nullptr);
    kv::fader& blur = *t.w->fader_mask_blur;
    blur.setSliderDown(true);
    int n = 0;
    for (auto _ : state) {
        blur.setSliderPosition(1000 + (++n % 20) * 40);  // blur 10 to 63 pixels
        t.paint();
    }
    blur.setSliderDown(false);
}
// ---- Drags in the output view: the view following the hand ----

// A drag of 20 events (press, 18 moves, release) whose events reach the control as a mouse at 60 Hz delivers
// them: each is posted at its time, or as soon as the window gets to it after a long update. Output view, 24-MP
// photo, the artificial shadow on or off. Reported as manual time: from the moment the hand gave the last event
// to the view painted after the last update. `merged` 0 runs every request on its own (each queued event its own
// update, as before requests were merged).
enum drag_control { mask_blur_fader = 0, shadow_intensity_fader = 1, spill_dial = 2 };

// A 24-megapixel background image.
const QString& background_photo() {
    static const QString path = background_image(QStringLiteral("background_24mp.jpg"), 6000, 4000);
    return path;
}

struct output_window : loaded_window {
    /// over_image: the background image of `background_photo` instead of transparency; default_size: the window at
    /// the size it opens with on a 1920 x 1080 screen (1280 x 880) instead of 1920 x 1080.
    explicit output_window(bool shadow, int dust = 0, bool over_image = false, bool default_size = false) {
        if (default_size) {
            w->resize(1280, 880);
            QCoreApplication::processEvents();
        }
        // Over a transparent background, whatever an earlier benchmark left in the settings.
        w->view->background_type = 0;
        if (over_image) {
            w->load_background(background_photo(), false, true);
            w->b_background_image->click();
        }
        w->cb_artificial_shadow->setChecked(shadow);
        if (dust > 0) w->le_stain_remover->setText(QString::number(dust));
        w->switch_view_mode(4);
        w->update_images();
        w->view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
};

// Counts the events of the drag as they reach the control and notes when the last one did.
class drag_watch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease) {
            ++delivered;
            last = std::chrono::steady_clock::now();
            updates_at_last = window.update_count;
            if (t == QEvent::MouseButtonPress) pictures_at_press = window.pictures_shown;
            if (t == QEvent::MouseButtonRelease) pictures_at_release = window.pictures_shown;
        }
        return false;
    }
    explicit drag_watch(const MainWindow& w) : window(w) {}
    const MainWindow& window;
    int delivered = 0;
    int updates_at_last = 0;
    int pictures_at_press = 0, pictures_at_release = 0;
    std::chrono::steady_clock::time_point last;
};

// Notes when each paint of the view's viewport ends, and what the window had done by then. The paint is delivered
// from inside the filter, so the filter sees it end.
class paint_watch : public QObject {
public:
    struct paint {
        std::chrono::steady_clock::time_point end;
        int updates;
        bool settled;  ///< no composition pending and no update requested when the paint began
    };
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint || inside) return false;
        const int updates = window.update_count;
        const bool settled = !window.composition_pending && !window.update_requested();
        inside = true;
        QCoreApplication::sendEvent(o, e);
        inside = false;
        paints.push_back({std::chrono::steady_clock::now(), updates, settled});
        return true;
    }
    explicit paint_watch(const MainWindow& w) : window(w) {}
    const MainWindow& window;
    bool inside = false;
    std::vector<paint> paints;
};

std::vector<QPoint> fader_path(kv::fader& f, bool rightwards) {
    const QRect handle = kv_test::fader_handle(f);
    std::vector<QPoint> path;
    for (int i = 0; i < 20; ++i) path.push_back(handle.center() + QPoint((rightwards ? i : -i) * f.width() / 40, 0));
    return path;
}

std::vector<QPoint> dial_path(QWidget& dial, bool clockwise) {
    const QPointF centre(dial.width() / 2.0, dial.height() / 2.0);
    std::vector<QPoint> path;
    for (int i = 0; i < 20; ++i) {
        const double degrees = clockwise ? 200.0 - 8.0 * i : 48.0 + 8.0 * i;
        const double a = degrees * M_PI / 180.0;
        path.push_back((centre + 15.0 * QPointF(std::cos(a), -std::sin(a))).toPoint());
    }
    return path;
}

// Two more arguments, for the drags with the dust remover on: its size (0 off), and whether the update keeps the
// results of the steps that the dragged control does not feed (0 makes every step afresh, as before they were
// kept). With the dust remover on, the hand gives its 20 values over one second. Then the background (0
// transparent, 3 a 24-MP background image), the window (0 at 1920 x 1080, 1 at the 1280 x 880 it opens with), and
// whether the values of a held control show quick pictures (`quick_pictures_while_held`; 0 composes each whole).
void BM_drag_output_view(benchmark::State& state) {
    const auto control = drag_control(state.range(0));
    const bool shadow = state.range(1) != 0;
    const bool merged = state.range(2) != 0;
    const int dust = state.range(3);
    const std::chrono::microseconds pace(dust > 0 ? 50000 : 16667);
    output_window ow(shadow, dust, state.range(5) == 3, state.range(6) != 0);
    MainWindow& w = *ow.w;
    w.keep_step_results = state.range(4) != 0;
    w.quick_pictures_while_held = state.range(7) != 0;
    if (!merged) w.coalesce_after_ms = INT_MAX;
    QWidget* target = control == mask_blur_fader          ? static_cast<QWidget*>(w.fader_mask_blur)
                      : control == shadow_intensity_fader ? static_cast<QWidget*>(w.fader_shadow_strength)
                                                          : static_cast<QWidget*>(w.dial_chroma_factor);
    // The control in view in the panel column, as for a hand that drags it: a fader reports its values as it paints
    // them.
    w.fold_shadow->set_closed(false);
    w.fold_mask->set_closed(false);
    QCoreApplication::processEvents();
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            if (area->widget() && area->widget()->isAncestorOf(target)) area->ensureWidgetVisible(target);
    QCoreApplication::processEvents();
    const int dropped_before = w.dropped_compositions;
    double updates = 0, after_last = 0, full_ms = 0, fast_ms = 0, settle_ms = 0, waited_ms = 0, last_fast = 0;
    double last_ms = 0, window_settle_ms = 0, pictures = 0;
    // When each update started and whether it was fast, to tell what the last value waited for.
    std::vector<std::pair<std::chrono::steady_clock::time_point, bool>> starts;
    w.update_listener = [&starts](const MainWindow::update_call& c) {
        starts.emplace_back(std::chrono::steady_clock::now(), c.fast);
    };
    int n = 0;
    for (auto _ : state) {
        const bool forwards = ++n % 2 == 1;
        const std::vector<QPoint> path = control == spill_dial ? dial_path(*target, forwards)
                                                               : fader_path(*static_cast<kv::fader*>(target), forwards);
        std::vector<QEvent*> events;
        const auto mouse = [target](QEvent::Type type, QPoint at) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            return new QMouseEvent(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
        };
        events.push_back(mouse(QEvent::MouseButtonPress, path.front()));
        for (size_t i = 1; i + 1 < path.size(); ++i) events.push_back(mouse(QEvent::MouseMove, path[i]));
        events.push_back(mouse(QEvent::MouseButtonRelease, path.back()));

        drag_watch watch(w);
        target->installEventFilter(&watch);
        paint_watch painted(w);
        w.view->viewport()->installEventFilter(&painted);
        const int count_before = w.update_count;
        const auto start = std::chrono::steady_clock::now();
        auto done = start;
        int quiet_passes = 0;
        // The hand moves at 60 Hz whatever the window does, as the window system queues its input: its events
        // are posted from a thread of their own, and a busy window delivers them when it gets to them.
        std::thread hand([&events, target, start, pace] {
            for (size_t i = 0; i < events.size(); ++i) {
                std::this_thread::sleep_until(start + pace * int(i));
                QCoreApplication::postEvent(target, events[i]);
            }
        });
        while (quiet_passes < 5) {
            const int before = w.update_count;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (w.update_count != before) {
                w.view->viewport()->repaint();
                done = std::chrono::steady_clock::now();
                quiet_passes = 0;
            } else if (watch.delivered == int(events.size()) && !w.update_requested()) {
                ++quiet_passes;
            }
        }
        hand.join();
        target->removeEventFilter(&watch);
        w.view->viewport()->removeEventFilter(&painted);
        // The hand let go of the last value at its time, whenever the window got to it.
        const auto last_value = start + pace * int(events.size() - 1);
        pictures += watch.pictures_at_release - watch.pictures_at_press;
        // The view shows the last value when its viewport has painted the last update's picture. The loop's own
        // end comes later: after the rest of the window's paints and the timers due meanwhile, and a second
        // paint of the viewport.
        auto shown = std::max(done, watch.last);
        for (const paint_watch::paint& p : painted.paints)
            if (p.updates == w.update_count && p.settled && p.end >= watch.last) {
                shown = p.end;
                break;
            }
        const double settle = std::chrono::duration<double>(shown - last_value).count();
        window_settle_ms += 1000.0 * std::chrono::duration<double>(std::max(done, watch.last) - last_value).count();
        state.SetIterationTime(settle);
        updates += w.update_count - count_before;
        after_last += w.update_count - watch.updates_at_last;
        // From the last value to the start of the last update: the part of an earlier update it waited for.
        if (!starts.empty()) {
            waited_ms += 1000.0 * std::chrono::duration<double>(starts.back().first - last_value).count();
            last_ms += 1000.0 * std::chrono::duration<double>(shown - starts.back().first).count();
            last_fast += starts.back().second ? 1 : 0;
        }
        starts.clear();
        // The reference: one full update of the setting the drag ended at, with the view painted. A mask blur
        // drag ends with a new mask, whose subject is searched again: so does the reference.
        if (control == mask_blur_fader) w.forget_mask_inputs();
        const auto full_start = std::chrono::steady_clock::now();
        w.update_images();
        w.view->viewport()->repaint();
        const double full = std::chrono::duration<double>(std::chrono::steady_clock::now() - full_start).count();
        full_ms += 1000.0 * full;
        settle_ms += 1000.0 * settle;
        // And a fast update of it, as a drag's moves ask for.
        const auto fast_start = std::chrono::steady_clock::now();
        w.update_images(nullptr, true);
        w.view->viewport()->repaint();
        fast_ms += 1000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - fast_start).count();
        QCoreApplication::processEvents();
    }
    w.update_listener = nullptr;
    const double runs = double(state.iterations());
    state.counters["updates_per_drag"] = updates / runs;
    state.counters["updates_after_last_event"] = after_last / runs;
    state.counters["full_update_ms"] = full_ms / runs;
    state.counters["fast_update_ms"] = fast_ms / runs;
    state.counters["settle_per_full"] = full_ms > 0 ? settle_ms / full_ms : 0;
    // The same up to the end of the loop that saw the last update, with its second paint of the viewport.
    state.counters["window_settle_per_full"] = full_ms > 0 ? window_settle_ms / full_ms : 0;
    state.counters["last_update_waited_ms"] = waited_ms / runs;
    state.counters["last_update_fast"] = last_fast / runs;
    // From the start of the last update to the view showing it.
    state.counters["last_update_ms"] = last_ms / runs;
    state.counters["dropped_compositions"] = (w.dropped_compositions - dropped_before) / runs;
    // Pictures composed and shown from the press to the release.
    state.counters["pictures_during_drag"] = pictures / runs;
}

// The reference: one full update of the output view with the view painted.
void BM_full_update_output_view(benchmark::State& state) {
    output_window ow(state.range(0) != 0);
    for (auto _ : state) {
        ow.w->update_images();
        ow.w->view->viewport()->repaint();
    }
}

BENCHMARK(BM_full_update_output_view)->ArgName("shadow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same over a 24-MP image background (blur 5), the photo placed at its size: counter compose_ms is the
// composition's share, fast_update_ms a fast update with the view painted, as a Mask blur drag makes them.
void BM_full_update_over_background_image(benchmark::State& state) {
    output_window ow(true);
    MainWindow& w = *ow.w;
    output_composition::image_photo background(6000, 4000);
    background.fill(kv::pixel_argb::from_value(0xFF3070A0u));
    w.image_background = std::move(background);
    w.image_background_work = w.image_background;
    w.background_dirty = true;
    w.view->background_type = 3;
    w.update_images();
    double compose_ms = 0, fast_ms = 0;
    for (auto _ : state) {
        w.update_images();
        w.view->viewport()->repaint();
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        output_composition::image_argb composed;
        w.compose_output(w.image_output, composed);
        compose_ms += 1000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        w.update_images(nullptr, true);
        w.view->viewport()->repaint();
        fast_ms += 1000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["compose_ms"] = compose_ms / double(state.iterations());
    state.counters["fast_update_ms"] = fast_ms / double(state.iterations());
}
BENCHMARK(BM_full_update_over_background_image)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_drag_output_view)
    ->ArgNames({"control", "shadow", "merged", "dust", "kept", "bg", "window", "quick"})
    ->ArgsProduct({{mask_blur_fader, shadow_intensity_fader, spill_dial}, {0, 1}, {0, 1}, {0}, {1}, {0}, {0}, {1}})
    ->ArgsProduct({{mask_blur_fader, shadow_intensity_fader, spill_dial}, {1}, {1}, {5}, {0, 1}, {0}, {0}, {1}})
    ->ArgsProduct({{mask_blur_fader, shadow_intensity_fader, spill_dial}, {1}, {1}, {5}, {1}, {0, 3}, {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

// A change of the Shadow Intensity with the dust remover at 5, in the output view with the shadow on, beside a full
// update that searches the stains (its mask's inputs forgotten first). `kept` 0 makes every step afresh, as before
// the steps' results were kept.
void BM_shadow_change_beside_stain_search(benchmark::State& state) {
    output_window ow(true, 5);
    MainWindow& w = *ow.w;
    w.keep_step_results = state.range(0) != 0;
    double change_ms = 0, full_ms = 0;
    int n = 0;
    for (auto _ : state) {
        const auto full_start = std::chrono::steady_clock::now();
        w.forget_mask_inputs();
        w.update_images();
        w.view->viewport()->repaint();
        const auto change_start = std::chrono::steady_clock::now();
        // The field's edit asks for the update as the fader's does, and it runs at once.
        w.le_shadow_strength->setText(QString::number(60 + (++n % 2) * 40));
        if (w.update_requested()) w.update_images();
        w.view->viewport()->repaint();
        const auto end = std::chrono::steady_clock::now();
        full_ms += 1000.0 * std::chrono::duration<double>(change_start - full_start).count();
        change_ms += 1000.0 * std::chrono::duration<double>(end - change_start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - change_start).count());
    }
    const double runs = double(state.iterations());
    state.counters["shadow_change_ms"] = change_ms / runs;
    state.counters["full_update_with_stain_search_ms"] = full_ms / runs;
    state.counters["change_per_full"] = full_ms > 0 ? change_ms / full_ms : 0;
}
BENCHMARK(BM_shadow_change_beside_stain_search)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);

// Resident memory of the window as a user's program holds it, in MiB: before its first photo, with a 24-megapixel
// photo keyed in the output view with the shadow on (the second of a series, so that the first one's buffers wait for
// reuse as in a session), after the shadow is turned off, after Reset and after a small photo opened then. The readings
// empty nothing: the blocks the allocator keeps for reuse and glibc's free heap memory count, as they do in the
// program; only what the benchmarks before this one left is given back before the window opens, so that it starts as a
// fresh process. kept_MiB is what the pipeline kept between updates with the photo, kept_blocks_*_MiB what the
// allocator keeps for reuse at each moment, composed_after_reset_MiB the output view's last picture, which Reset leaves
// standing.
void BM_memory_after_reset(benchmark::State& state) {
    const auto resident = [] { return double(kv::get_memory_info().working_set) / 1048576.0; };
    const auto in_keep = [] { return double(kv::kept_blocks().kept_bytes) / 1048576.0; };
    const QString small = folder->filePath(QStringLiteral("photo_small.png"));
    kv_test::make_green_screen_photo(600, 400).image.save(small, "PNG");
    const QString next = folder->filePath(QStringLiteral("photo_24mp_next.jpg"));
    kv_test::make_green_screen_photo(6000, 4000, false, 2).image.save(next, "JPG", 90);
    double before = 0, with_photo = 0, kept = 0, shadow_off = 0, after_reset = 0, composed = 0, after_small = 0;
    double keep_with_photo = 0, keep_shadow_off = 0, keep_after_reset = 0, keep_after_small = 0;
    photo();
    give_back_kept_memory();
    const auto settle = [](MainWindow& w) {
        if (w.update_requested()) w.update_images();
        w.view->viewport()->repaint();
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        auto w = open_window();
        QCoreApplication::processEvents();
        before += resident();
        w->load_photo(photo(), true, false, true, true);
        w->view->background_type = 0;
        w->cb_artificial_shadow->setChecked(true);
        w->switch_view_mode(4);
        w->update_images();
        settle(*w);
        w->load_photo(next, true, false, true, true);
        settle(*w);
        kept += double(w->kept_bytes()) / 1048576.0;
        with_photo += resident();
        keep_with_photo += in_keep();
        w->cb_artificial_shadow->setChecked(false);
        w->update_images();
        settle(*w);
        shadow_off += resident();
        keep_shadow_off += in_keep();
        kv_test::scripted_prompts prompts;
        prompts.button(QMessageBox::No);
        w->reset_all();
        QCoreApplication::processEvents();
        after_reset += resident();
        keep_after_reset += in_keep();
        // The output view's last picture, which Reset leaves.
        composed +=
            w->image_output_composed.isNull() ? 0.0 : double(w->image_output_composed.sizeInBytes()) / 1048576.0;
        w->load_photo(small, true, false, true, true);
        w->switch_view_mode(4);
        w->update_images();
        settle(*w);
        after_small += resident();
        keep_after_small += in_keep();
    }
    const double runs = double(state.iterations());
    state.counters["before_photo_MiB"] = before / runs;
    state.counters["with_photo_MiB"] = with_photo / runs;
    state.counters["kept_MiB"] = kept / runs;
    state.counters["shadow_off_MiB"] = shadow_off / runs;
    state.counters["after_reset_MiB"] = after_reset / runs;
    state.counters["composed_after_reset_MiB"] = composed / runs;
    state.counters["after_small_photo_MiB"] = after_small / runs;
    state.counters["kept_blocks_with_photo_MiB"] = keep_with_photo / runs;
    state.counters["kept_blocks_shadow_off_MiB"] = keep_shadow_off / runs;
    state.counters["kept_blocks_after_reset_MiB"] = keep_after_reset / runs;
    state.counters["kept_blocks_after_small_photo_MiB"] = keep_after_small / runs;
}
BENCHMARK(BM_memory_after_reset)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Header bar and settings store: the workspace save (it runs in every whole image update) and a view-mode
// switch to the composite view with the 24-megapixel photo ----

void BM_save_settings(benchmark::State& state) {
    auto w = open_window();
    for (auto _ : state) w->save_settings();
    w->settings.sync();
}

void BM_switch_to_composite_view(benchmark::State& state) {
    loaded_window lw;
    MainWindow& w = *lw.w;
    for (auto _ : state) {
        state.PauseTiming();
        w.switch_view_mode(0);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        w.switch_view_mode(3);
    }
}

BENCHMARK(BM_save_settings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_switch_to_composite_view)->Unit(benchmark::kMillisecond)->Iterations(10);

// Brush files through the window on the 24-megapixel photo: the packet with its preview (rendered from images
// scaled down to it), and the load of an existing brush file with the packet applied to the controls.
void BM_brush_packet_with_preview(benchmark::State& state) {
    loaded_window lw;
    MainWindow& w = *lw.w;
    for (auto _ : state) benchmark::DoNotOptimize(w.make_brush_packet(true));
    state.counters["preview_w"] = w.thumbnail_images[w.thumbnail_packet_key].width();
}

void BM_load_brush(benchmark::State& state) {
    loaded_window lw;
    MainWindow& w = *lw.w;
    w.brush_changed = true;
    w.thumbnail_clicked(photo());  // writes the brush file, then opens the photo again
    for (auto _ : state) {
        QString path;
        w.load_brush(true, path);
    }
}

BENCHMARK(BM_repaint_main_view_fit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_repaint_main_view_100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wheel_notch_with_navigation_and_external)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_navigator_refresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_construction_to_first_update_shown)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_brush_move)
    ->ArgNames({"incremental", "shadow", "filters", "photographers"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}, {0}})
    ->ArgsProduct({{1}, {0, 1}, {1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_brush_release_whole_update)
    ->ArgName("shadow")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_polygon_vertex_move)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mask_blur_fader_step)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_brush_packet_with_preview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_load_brush)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv, "OrvessaBench", folder); }
