// Brush strokes over the artificial shadow as a hand draws them: the X server's pointer moves across the subject of
// the real window, one step at a time, and each step is timed from the move the window takes to the picture it paints.
#include "window_shots_strokes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "window_shots_runs.h"

// The X headers come last: their macros (None, Bool, Status, ...) would otherwise reach Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using window_shots::clock_type;
using window_shots::load_average;
using window_shots::ms_between;
using window_shots::run_loop;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// The viewport's mouse events and paints, each delivered from here so that its end is seen. A press, a move while
// the button is held and the release each count as done once a paint has ended after them.
class stroke_watch : public QObject {
public:
    explicit stroke_watch(QWidget* port) : port_(port) { port_->installEventFilter(this); }
    ~stroke_watch() override { port_->removeEventFilter(this); }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != port_ || inside_) return false;
        const QEvent::Type type = e->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::Paint)
            return false;
        if (type == QEvent::MouseMove && !held_) return false;
        const auto start = clock_type::now();
        inside_ = true;
        QCoreApplication::sendEvent(o, e);
        inside_ = false;
        const auto end = clock_type::now();
        if (type == QEvent::Paint) {
            if (held_) paint_ms.push_back(ms_between(start, end));
            if (waiting_) {
                waiting_ = false;
                done_at.push_back(end);
                ++done;
            }
        } else {
            if (type == QEvent::MouseMove) {
                move_start.push_back(start);
                move_handled.push_back(end);
                move_at.push_back(static_cast<QMouseEvent*>(e)->globalPos());
            } else if (type == QEvent::MouseButtonPress) {
                press_ms = ms_between(start, end);
                held_ = true;
            } else {
                release_ms = ms_between(start, end);
                held_ = false;
            }
            waiting_ = true;
        }
        return true;
    }

    std::vector<clock_type::time_point> move_start, move_handled, done_at;
    std::vector<QPoint> move_at;
    /// The main view's paints while the button was held.
    std::vector<double> paint_ms;
    double press_ms = 0, release_ms = 0;
    std::atomic<int> done{0};

private:
    QWidget* port_;
    bool inside_ = false;
    bool waiting_ = false;
    bool held_ = false;
};

// The hand: presses at the path's first point, moves through the others and releases at the last. With pace 0 each
// step waits until the window has painted the step before (or 10 s passed); otherwise the steps follow each other
// every pace, as a hand that does not wait. sent receives the moment each point was sent.
void stroke_with_pointer(const std::vector<QPoint>& path, std::chrono::milliseconds pace, const std::atomic<int>& done,
                         std::vector<clock_type::time_point>& sent) {
    sent.assign(path.size(), clock_type::time_point());
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const auto wait_for = [&done, pace](int n) {
        if (pace.count() > 0) {
            std::this_thread::sleep_for(pace);
            return;
        }
        const auto limit = clock_type::now() + std::chrono::seconds(10);
        while (done < n && clock_type::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    XTestFakeMotionEvent(d, -1, path.front().x(), path.front().y(), 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int expected = done;
    sent[0] = clock_type::now();
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    wait_for(++expected);
    for (std::size_t i = 1; i < path.size(); ++i) {
        sent[i] = clock_type::now();
        XTestFakeMotionEvent(d, -1, path[i].x(), path[i].y(), 0);
        XFlush(d);
        wait_for(++expected);
    }
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    wait_for(++expected);
    XCloseDisplay(d);
}

}  // namespace

int time_strokes(MainWindow& window, const QString& photo, int strokes, int moves, int pace_ms,
                 const QStringList& shadows, const stroke_setup& setup) {
    moves = std::max(moves, 1);
    QTemporaryDir dir;
    if (!window_shots::open_photo(window, photo, dir)) return 2;
    run_loop(1000);
    // As the brush-hole shot has it: the composite view, a clean key of the backdrop, the markings not highlighted.
    window.switch_view_mode(3);
    if (setup.over_image) {
        const QString image = dir.filePath(QStringLiteral("background.jpg"));
        if (!window_shots::make_background(image, 4000, 2667)) {
            std::cerr << "cannot write " << image.toStdString() << std::endl;
            return 2;
        }
        window.load_background(image, true, true);
        window.b_background_image->click();
    } else {
        window.b_background_transparent->click();
    }
    window.le_stain_remover->setText(QString::number(setup.dust));
    window.le_mask_blur->setText(QString::number(setup.mask_blur));
    window.bw_optimizer->set_value_black(0.6f);
    window.bw_optimizer->set_value_white(0.9f);
    if (!window.b_highlight_markings->isChecked()) window.b_highlight_markings->click();
    window.b_zoom_fit->click();
    if (!window.b_brush_black->isChecked()) window.b_brush_black->click();
    window.update_images();
    run_loop(1000);
    const QRect box = window.subject_bounding_box;
    if (box.isEmpty()) {
        std::cerr << "no subject found" << std::endl;
        return 2;
    }
    QWidget* port = window.view->viewport();
    std::cout << "window " << window.width() << " " << window.height() << " view " << port->width() << " "
              << port->height() << " photo " << window.image_input_rotated.width() << " "
              << window.image_input_rotated.height() << " background "
              << (setup.over_image ? window.image_background_work.width() : 0) << " "
              << (setup.over_image ? window.image_background_work.height() : 0) << " dust " << setup.dust
              << " mask_blur " << setup.mask_blur << " pace_ms " << pace_ms << std::endl;
    const auto at = [&window, port](double x, double y) {
        return port->mapToGlobal(window.view->mapFromScene(window.view->scene_of_photo(QPointF(x, y))));
    };

    std::vector<std::vector<double>> all(std::size_t(shadows.size()));
    int status = 0;
    for (int n = 0; n < strokes; ++n) {
        for (int s = 0; s < shadows.size(); ++s) {
            const bool shadow = shadows[s] == QLatin1String("on");
            if (window.cb_artificial_shadow->isChecked() != shadow) window.cb_artificial_shadow->click();
            run_loop(800);
            // Each stroke a row of its own across the feet, the rows taking turns in direction.
            const double y = box.bottom() - box.height() / 12.0 - (n % 6) * box.height() / 60.0;
            double x0 = box.left() - box.width() / 10.0, x1 = box.right() + box.width() / 10.0;
            if (n % 2) std::swap(x0, x1);
            std::vector<QPoint> path;
            for (int i = 0; i <= moves; ++i) path.push_back(at(x0 + (x1 - x0) * i / moves, y));
            const std::string load = load_average();
            stroke_watch watch(port);
            std::atomic<bool> hand_done{false};
            std::vector<clock_type::time_point> sent;
            std::thread hand([&] {
                stroke_with_pointer(path, std::chrono::milliseconds(pace_ms), watch.done, sent);
                hand_done = true;
            });
            while (!hand_done) run_loop(5);
            hand.join();
            run_loop(300);
            // Waiting for each step, a move's time runs from the window taking it; at a pace, from the hand sending
            // it, so that the time the move waited for the window counts too (moves the window found queued behind
            // a later one are never delivered).
            std::vector<double> times, handled;
            for (std::size_t i = 0; i < watch.move_start.size(); ++i) {
                // The paint that ended the move: the first one after it.
                const auto end = std::find_if(watch.done_at.begin(), watch.done_at.end(),
                                              [&](clock_type::time_point t) { return t >= watch.move_handled[i]; });
                const auto point = std::find(path.begin() + 1, path.end(), watch.move_at[i]);
                if (end == watch.done_at.end() || point == path.end()) continue;
                const clock_type::time_point from =
                    pace_ms > 0 ? sent[std::size_t(point - path.begin())] : watch.move_start[i];
                times.push_back(ms_between(from, *end));
                handled.push_back(ms_between(watch.move_start[i], watch.move_handled[i]));
            }
            if (pace_ms == 0 && int(times.size()) != moves) status = 4;
            all[std::size_t(s)].insert(all[std::size_t(s)].end(), times.begin(), times.end());
            std::cout << "stroke " << shadows[s].toStdString() << " " << n << " moves " << times.size()
                      << " median_move_ms " << median(times) << " median_move_event_ms " << median(handled)
                      << " median_paint_ms " << median(watch.paint_ms) << " press_ms " << watch.press_ms
                      << " release_ms " << watch.release_ms << " load " << load << " moves_ms";
            for (double t : times) std::cout << " " << std::lround(t * 10) / 10.0;
            std::cout << std::endl;
        }
    }
    for (int s = 0; s < shadows.size(); ++s)
        std::cout << "summary " << shadows[s].toStdString() << " strokes " << strokes << " moves "
                  << all[std::size_t(s)].size() << " median_move_ms " << median(all[std::size_t(s)]) << " load "
                  << load_average() << std::endl;
    const int on = int(shadows.indexOf(QStringLiteral("on"))), off = int(shadows.indexOf(QStringLiteral("off")));
    if (on >= 0 && off >= 0 && median(all[std::size_t(off)]) > 0)
        std::cout << "ratio on/off " << median(all[std::size_t(on)]) / median(all[std::size_t(off)]) << std::endl;
    return status;
}
