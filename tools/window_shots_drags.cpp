// The pictures of a drag as the user sees them: the X server's pointer drags a control of the real window, and
// the view's area is read back from the X server while the hand holds it.
#include "window_shots_drags.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/widget_fold.h>

#include "fader_handle.h"
#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_navigation.h"
#include "window_shots_runs.h"

// The X headers come last: their macros (None, Bool, Status, ...) would otherwise reach Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

using window_shots::clock_type;
using window_shots::load_average;
using window_shots::ms_between;
using window_shots::run_loop;

// Reads a rectangle of the root window every `interval` on a connection of its own, through shared memory, and
// notes when a grab differs from the one before: the moments a new picture reached the screen.
class screen_watch {
public:
    // The area is in root window coordinates and is fixed for the life of the watch. Watching
    // begins at once: the thread starts in the constructor body, when the members declared after
    // thread_ are already built, so run() can use the flags and the mutex from its first line.
    screen_watch(QRect area, std::chrono::milliseconds interval) : area_(area), interval_(interval) {
        thread_ = std::thread([this] { run(); });
    }
    ~screen_watch() { stop(); }
    // Can be called more than once: count_drags calls it to end the watch before reading the
    // results, and the destructor calls it again, where joinable() is then false. It waits for the
    // grab or the sleep in progress, so no change is added after it returns.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // True when the X server could not be opened or has no shared memory extension. The thread has
    // then ended without a grab, so the value is final once stop() has returned.
    bool failed() const { return failed_; }
    int grabs() const { return grabs_; }
    // Returns a copy made under the lock, so the caller can go through it while the thread still
    // adds to the list.
    std::vector<clock_type::time_point> changes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_;
    }
    // Gives the clock's zero point when nothing changed yet. The waiting loop in count_drags takes
    // the later of this and the release, so a drag without a visible change is timed from its
    // release.
    clock_type::time_point last_change() {
        std::lock_guard<std::mutex> lock(mutex_);
        return changes_.empty() ? clock_type::time_point() : changes_.back();
    }

private:
    // Runs wholly on the watching thread. The display connection is opened, used and closed here,
    // so it shares no Xlib state with Qt's connection or with the hand's.
    void run() {
        Display* d = XOpenDisplay(nullptr);
        if (!d || !XShmQueryExtension(d)) {
            failed_ = true;
            if (d) XCloseDisplay(d);
            return;
        }
        const int screen = DefaultScreen(d);
        XShmSegmentInfo shm{};
        // The image is made without data first, because only the server's layout tells how long a
        // row is. The segment is then sized from it: 800 by 600 at 4 bytes a pixel gives 3200
        // bytes a row and 1920000 in all.
        XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap,
                                        nullptr, &shm, unsigned(area_.width()), unsigned(area_.height()));
        const size_t bytes = size_t(image->bytes_per_line) * size_t(image->height);
        shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        // The server must have attached the segment before it is marked for removal, hence the
        // XSync between the two. Once marked, the memory goes away with the last detach, even when
        // the process ends early.
        XShmAttach(d, &shm);
        XSync(d, False);
        shmctl(shm.shmid, IPC_RMID, nullptr);
        std::vector<char> previous(bytes);
        // The first grab has nothing to be compared with: it is kept as the starting picture and
        // not noted as a change.
        bool first = true;
        auto next = clock_type::now();
        while (!stop_) {
            XShmGetImage(d, RootWindow(d, screen), image, area_.x(), area_.y(), AllPlanes);
            // Taken after the grab has come back, so a change is dated when it was seen. That can
            // be later than its appearance by about one interval and the time of a grab.
            const auto at = clock_type::now();
            ++grabs_;
            if (first || std::memcmp(previous.data(), image->data, bytes) != 0) {
                std::memcpy(previous.data(), image->data, bytes);
                // The lock covers only the list, not the grab or the comparison, so the window's
                // thread asking for last_change() does not wait for a screen read.
                if (!first) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    changes_.push_back(at);
                }
                first = false;
            }
            next += interval_;
            const auto now = clock_type::now();
            // A late grab is not made up for. With an interval of 5 ms and a grab of 12 ms, the
            // next moment already lies 7 ms back, so it is set to now and the following grab
            // starts at once, without a burst of overdue ones.
            if (next < now) next = now;
            std::this_thread::sleep_until(next);
        }
        // Taken down in reverse: the server lets go of the segment, the image structure is freed,
        // and then this process detaches the memory the image pointed to.
        XShmDetach(d, &shm);
        XDestroyImage(image);
        shmdt(shm.shmaddr);
        XCloseDisplay(d);
    }

    QRect area_;
    std::chrono::milliseconds interval_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> grabs_{0};
    // Guards changes_ alone; the flags and the grab counter are atomic and are read without it.
    std::mutex mutex_;
    std::vector<clock_type::time_point> changes_;
};

// The hand: the X server's pointer moved over the path in global coordinates, the first point pressed and the last
// released, one event every `pace`, on a connection of its own.
struct hand_times {
    // Both stay at the clock's zero point when the pointer's connection cannot be opened. No press
    // reaches the control then, which count_drags reports as status 4.
    clock_type::time_point press, release;
};

// Blocks for the whole drag, so it must run on a thread other than the window's, whose event loop
// has to handle the events meanwhile. The path must not be empty.
hand_times drag_with_pointer(const std::vector<QPoint>& path, std::chrono::microseconds pace) {
    hand_times t;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return t;
    // The pointer rests on the first point for 300 ms before the press, so that the enter and
    // hover events, and any repaint they cause, are over before the drag is timed.
    XTestFakeMotionEvent(d, -1, path.front().x(), path.front().y(), 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = clock_type::now();
    for (size_t i = 0; i < path.size(); ++i) {
        // Each event has its own moment counted from the start, so a late wake-up does not shift
        // the later ones. At a pace of 50 ms the fourth point is due at 150 ms, however late the
        // third was.
        std::this_thread::sleep_until(start + pace * int(i));
        if (i == 0) {
            XTestFakeButtonEvent(d, 1, True, 0);
            t.press = clock_type::now();
        } else if (i + 1 == path.size()) {
            // The last point is moved to before the button goes up, so the control ends at the end
            // of the path and not one step short of it.
            XTestFakeMotionEvent(d, -1, path[i].x(), path[i].y(), 0);
            XTestFakeButtonEvent(d, 1, False, 0);
            t.release = clock_type::now();
        } else {
            XTestFakeMotionEvent(d, -1, path[i].x(), path[i].y(), 0);
        }
        // Without the flush the events would wait in Xlib's buffer and reach the server in a lump
        // instead of one every pace.
        XFlush(d);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return t;
}

// What the window did while the hand held the control: the pictures its pipeline showed between the press and the
// release reaching the control (what the drag benchmark counts), and the paints of the main view's viewport.
class window_watch : public QObject {
public:
    // The target and window are only referred to, so both must outlive the watch. One watch is
    // made per drag, which starts its counters at zero.
    window_watch(MainWindow& w, QWidget* target) : window_(w), target_(target) {
        for (QObject* o : watched()) o->installEventFilter(this);
    }
    ~window_watch() override {
        for (QObject* o : watched()) o->removeEventFilter(this);
    }
    std::vector<QObject*> watched() const {
        // The settings are watched too because QSettings writes its pending changes when it
        // handles an UpdateRequest posted to itself, which costs time on the window's thread
        // during a drag.
        return {target_, window_.view->viewport(), window_.navigation_view->viewport(), &window_, &window_.settings};
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        // A filter sees the event before its receiver, so these counts are taken before the
        // control reacts to the press. In the same way, the counts at the release leave out the
        // work the release itself sets off.
        if (o == target_ && e->type() == QEvent::MouseButtonPress) {
            pressed = true;
            pictures_at_press = window_.pictures_shown;
            updates_at_press = window_.update_count;
        } else if (o == target_ && e->type() == QEvent::MouseButtonRelease) {
            released = true;
            pictures_at_release = window_.pictures_shown;
            updates_at_release = window_.update_count;
        } else if (o == target_ && e->type() == QEvent::MouseMove) {
            ++moves;
        } else if (o != target_ && o != inside_ && (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest)) {
            // Delivered from here, so that its end is seen.
            const auto start = clock_type::now();
            // The object being delivered to is remembered, because sendEvent passes through this
            // filter again; the second time o equals inside_ and the event goes on to its
            // receiver. The outer object is put back afterwards, since a window's update can paint
            // a viewport within it. Such a nested paint counts in both sums, so the times must not
            // be added together.
            QObject* outer = inside_;
            inside_ = o;
            QCoreApplication::sendEvent(o, e);
            inside_ = outer;
            const double ms = ms_between(start, clock_type::now());
            if (o == window_.view->viewport()) {
                paints.push_back(clock_type::now());
                paint_pictures.push_back(window_.pictures_shown);
                view_paint_ms += ms;
            } else if (o == &window_.settings) {
                settings_sync_ms += ms;
                ++settings_syncs;
            } else if (o == window_.navigation_view->viewport()) {
                navigator_paint_ms += ms;
            } else {
                window_update_ms += ms;
                ++window_updates;
            }
            // The event has already been delivered above; letting it through would paint a second
            // time.
            return true;
        }
        return false;
    }
    MainWindow& window_;
    QWidget* target_;
    QObject* inside_ = nullptr;
    bool pressed = false, released = false;
    int moves = 0;
    int pictures_at_press = 0, pictures_at_release = 0, updates_at_press = 0, updates_at_release = 0;
    std::vector<clock_type::time_point> paints;
    std::vector<int> paint_pictures;
    double view_paint_ms = 0, navigator_paint_ms = 0, window_update_ms = 0;
    int window_updates = 0;
    double settings_sync_ms = 0;
    int settings_syncs = 0;
};

// Scrolls every scroll area that holds w (the panel column, not an area of w's own panel that holds no widget) so
// that w is in view.
void scroll_into_view(QWidget* w) {
    // The walk goes on to the top instead of stopping at the first scroll area, so nested areas
    // are scrolled from the inside out.
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up))
            if (scroll->widget() && scroll->widget()->isAncestorOf(w)) scroll->ensureWidgetVisible(w, 0, 40);
}

// The paths of the drag benchmark: 20 points along the fader from its handle, or around the dial.
std::vector<QPoint> fader_path(kv::fader& f, bool rightwards, int points) {
    // The path starts at the handle's present place, so it must be worked out anew for each drag.
    const QRect handle = kv_test::fader_handle(f);
    std::vector<QPoint> path;
    for (int i = 0; i < points; ++i) {
        // The last point lies 19/40 of the width from the handle, spread over points - 1 steps. A
        // fader 200 wide with 20 points moves 95 pixels in steps of 5. Two points are the least
        // that keep the divisor above zero.
        const int x = int(std::lround(19.0 * f.width() / 40.0 * i / (points - 1)));
        path.push_back(f.mapToGlobal(handle.center() + QPoint(rightwards ? x : -x, 0)));
    }
    return path;
}

// The points lie on a circle of 15 pixels around the dial's centre. Both directions cover the same
// arc between 200 and 48 degrees, so a backward drag retraces the forward one; 20 points make
// steps of 8 degrees.
std::vector<QPoint> dial_path(QWidget& dial, bool clockwise, int points) {
    const QPointF centre(dial.width() / 2.0, dial.height() / 2.0);
    std::vector<QPoint> path;
    for (int i = 0; i < points; ++i) {
        const double turned = 152.0 * i / (points - 1);
        const double degrees = clockwise ? 200.0 - turned : 48.0 + turned;
        const double a = degrees * M_PI / 180.0;
        // The sine is negated because y grows downwards on the screen. Falling degrees therefore
        // turn clockwise.
        path.push_back(dial.mapToGlobal((centre + 15.0 * QPointF(std::cos(a), -std::sin(a))).toPoint()));
    }
    return path;
}

// The start is left out and the end counted, so a change at the very moment of release belongs to
// the drag and not also to the count after it.
int count_in(const std::vector<clock_type::time_point>& times, clock_type::time_point from, clock_type::time_point to) {
    return int(
        std::count_if(times.begin(), times.end(), [&](clock_type::time_point t) { return t > from && t <= to; }));
}

// Returns 0 when each drag was seen whole, 2 when the output view did not stay chosen and 3 when
// the screen cannot be read. With 4, a drag missed its press or release or the view mode changed;
// the measuring still goes on to the end.
int count_drags(MainWindow& window, const QString& background, int drags_per_control, int events,
                const QString& shots) {
    window.b_mode_output->click();
    window.refresh_views(true);
    run_loop(1500);
    if (window.view_mode != 4) {
        std::cerr << "the output view did not stay chosen" << std::endl;
        return 2;
    }
    std::cout << "background " << background.toStdString() << " type " << int(window.view->background_type)
              << std::endl;
    QWidget* port = window.view->viewport();
    // Worked out once for all drags with this background, so the window must keep its place and
    // its layout until they are done.
    const QRect area(port->mapToGlobal(QPoint(0, 0)), port->size());
    std::cout << "view_area " << area.x() << " " << area.y() << " " << area.width() << " " << area.height()
              << std::endl;
    // The dial flag also decides a cast: a widget without it is taken for a kv::fader, unchecked.
    // Each widget must be a QAbstractSlider as well, since its position is read through that type.
    struct control {
        const char* name;
        QWidget* widget;
        bool dial;
    };
    const control controls[] = {{"mask_blur", window.fader_mask_blur, false},
                                {"shadow_intensity", window.fader_shadow_strength, false},
                                {"spill_dial", window.dial_chroma_factor, true}};
    int status = 0;
    // The two indexes meet when the count is odd: 3, 5, 9 gives 5, while 1, 2, 3, 4 gives the mean
    // of 2 and 3, which is 2.5. The list is taken by value, so sorting leaves the caller's order
    // alone.
    const auto median = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2.0;
    };
    for (const control& c : controls) {
        std::vector<int> on_screen, in_window, settles, fulls;
        scroll_into_view(c.widget);
        run_loop(500);
        std::cout << "control " << c.name << " at " << c.widget->mapToGlobal(QPoint(0, 0)).x() << " "
                  << c.widget->mapToGlobal(QPoint(0, 0)).y() << " visible " << c.widget->isVisible() << " "
                  << c.widget->visibleRegion().boundingRect().width() << "x"
                  << c.widget->visibleRegion().boundingRect().height() << std::endl;
        for (int n = 0; n < drags_per_control; ++n) {
            // Every second drag goes back, so the value returns towards where it began instead of
            // running to the end of its range.
            const bool forwards = n % 2 == 0;
            const std::vector<QPoint> hand_path =
                c.dial ? dial_path(*c.widget, forwards, events)
                       : fader_path(*static_cast<kv::fader*>(c.widget), forwards, events);
            // Read before the drag, so that the load printed is what the machine already carried
            // and not the drag's own work.
            const std::string load = load_average();
            const int pictures_before = window.pictures_shown, dropped_before = window.dropped_compositions,
                      stopped_before = window.stopped_shadows, updates_before = window.update_count;
            window_watch watch(window, c.widget);
            std::vector<std::pair<clock_type::time_point, bool>> update_starts;
            std::vector<int> update_values;
            auto* slider = static_cast<QAbstractSlider*>(c.widget);
            // Notes for each update when it was announced, whether it was a fast one, and where
            // the slider stood at that moment. This shows which values of the drag got an update.
            window.update_listener = [&update_starts, &update_values, slider](const MainWindow::update_call& call) {
                update_starts.emplace_back(clock_type::now(), call.fast);
                update_values.push_back(slider->sliderPosition());
            };
            screen_watch screen(area, std::chrono::milliseconds(5));
            // Gives the watch time for its starting picture before the hand moves; otherwise an
            // early change could be swallowed by the first grab.
            run_loop(200);
            hand_times hand;
            // Set only after hand has been written. The waiting loop reads hand.release only once
            // this is true, so the two threads never use hand at the same time.
            std::atomic<bool> hand_done{false};
            std::thread hand_thread([&] {
                // The drag lasts about 950 ms whatever the number of events: 20 events are 19
                // steps of 50 ms, and 39 events are 38 steps of 25 ms.
                hand = drag_with_pointer(hand_path, std::chrono::microseconds(950000 / (events - 1)));
                hand_done = true;
            });
            // The first drag of each control is shot half-way, while the hand holds it, and once it has settled.
            const QString shot = shots.isEmpty() || n > 0
                                     ? QString()
                                     : QDir(shots).filePath(background + QLatin1Char('_') + QLatin1String(c.name));
            const auto shoot = [&window](const QString& path) {
                const QPixmap picture = window.screen() ? window.screen()->grabWindow(window.winId()) : window.grab();
                picture.save(path, "PNG");
            };
            // The hand rests for 300 ms before it presses, so 700 ms falls about 400 ms into the
            // 950 ms of the drag.
            if (!shot.isEmpty()) QTimer::singleShot(700, &window, [&] { shoot(shot + QStringLiteral("_held.png")); });
            // The window runs its own event loop until the hand let go and the screen stayed still for a second.
            while (!hand_done || ms_between(std::max(screen.last_change(), hand.release), clock_type::now()) < 1000)
                run_loop(50);
            if (!shot.isEmpty()) shoot(shot + QStringLiteral("_released.png"));
            hand_thread.join();
            screen.stop();
            if (screen.failed()) {
                std::cerr << "cannot read the screen back (no X server with MIT-SHM)" << std::endl;
                return 3;
            }
            const std::vector<clock_type::time_point> changes = screen.changes();
            // Without any change the release stands in for the last picture, which makes the
            // settle time 0.
            const clock_type::time_point last = changes.empty() ? hand.release : changes.back();
            // The two counts use different bounds: the screen's changes lie between the moments
            // the hand sent its events, the window's pictures between the moments these reached
            // the control. A busy window can receive the release late, so the two can differ.
            on_screen.push_back(count_in(changes, hand.press, hand.release));
            in_window.push_back(watch.pictures_at_release - watch.pictures_at_press);
            std::cout << "drag " << background.toStdString() << " " << c.name << (forwards ? " forwards" : " backwards")
                      << " screen_pictures_during_drag " << on_screen.back() << " screen_pictures_after_release "
                      << count_in(changes, hand.release, last) << " window_pictures_during_drag " << in_window.back()
                      << " viewport_paints_during_drag " << count_in(watch.paints, hand.press, hand.release)
                      << " updates_during_drag " << (watch.updates_at_release - watch.updates_at_press)
                      << " moves_delivered " << watch.moves << " last_picture_after_release_ms "
                      << std::lround(std::max(0.0, ms_between(hand.release, last))) << " grabs " << screen.grabs()
                      << " load " << load << std::endl;
            // These differences also cover the quiet second after the release, unlike the counts
            // during the drag above.
            std::cout << "  whole drag: window_pictures " << (window.pictures_shown - pictures_before) << " updates "
                      << (window.update_count - updates_before) << " dropped_compositions "
                      << (window.dropped_compositions - dropped_before) << " window_paint_passes "
                      << watch.window_updates << " their_ms " << std::lround(watch.window_update_ms)
                      << " view_paint_ms " << std::lround(watch.view_paint_ms) << " navigator_paint_ms "
                      << std::lround(watch.navigator_paint_ms) << " settings_syncs " << watch.settings_syncs
                      << " their_ms " << std::lround(watch.settings_sync_ms) << " stopped_shadows "
                      << (window.stopped_shadows - stopped_before) << " screen_changes_ms";
            // Times in the lists are milliseconds from the press. A paint written as 120#7 ended
            // at 120 ms with the picture counter at 7, so equal numbers in a row are repaints
            // without a new picture.
            for (auto t : changes) std::cout << " " << std::lround(ms_between(hand.press, t));
            std::cout << " paints_ms";
            for (size_t i = 0; i < watch.paints.size(); ++i)
                std::cout << " " << std::lround(ms_between(hand.press, watch.paints[i])) << "#"
                          << watch.paint_pictures[i];
            // The recording ends with the drag: the reference update below is not one of its
            // updates.
            window.update_listener = nullptr;
            std::cout << " updates_ms";
            // An entry such as 152f@40 is a fast update announced at 152 ms with the slider at 40;
            // without the f it was not a fast one.
            for (size_t i = 0; i < update_starts.size(); ++i)
                std::cout << " " << std::lround(ms_between(hand.press, update_starts[i].first))
                          << (update_starts[i].second ? "f" : "") << "@" << update_values[i];
            std::cout << " release_ms " << std::lround(ms_between(hand.press, hand.release)) << std::endl;
            if (!watch.pressed || !watch.released || window.view_mode != 4) status = 4;
            // The reference of the settle: one full update of the value the drag ended at, with the view painted. A
            // Mask blur drag ends with a new mask, whose stains are searched again: so does the reference.
            if (c.widget == window.fader_mask_blur) window.forget_mask_inputs();
            const auto full_start = clock_type::now();
            window.update_images();
            // repaint() paints before it returns, where update() would only ask for a later paint
            // and leave it out of the time.
            window.view->viewport()->repaint();
            const double full = ms_between(full_start, clock_type::now());
            const double settle = std::max(0.0, ms_between(hand.release, last));
            settles.push_back(int(std::lround(settle)));
            fulls.push_back(int(std::lround(full)));
            // The divisor is at least 1 ms, so a very short update does not blow the ratio up: 40
            // ms of settling against 0.4 ms gives 40, not 100. Settling for 300 ms against an
            // update of 150 ms gives 2.
            std::cout << "  full_update_ms " << std::lround(full) << " settle_per_full " << settle / std::max(full, 1.0)
                      << std::endl;
            run_loop(300);
        }
        std::cout << "summary " << background.toStdString() << " " << c.name << " drags " << drags_per_control
                  << " median_screen_pictures_during_drag " << median(on_screen)
                  << " median_window_pictures_during_drag " << median(in_window) << " median_settle_ms "
                  << median(settles) << " median_full_update_ms " << median(fulls) << std::endl;
    }
    return status;
}

}  // namespace

// Runs the same series of drags over each background in turn and returns 0 or a status of
// count_drags; 2 also stands for a photo or a background that could not be made ready.
int count_drag_pictures(MainWindow& window, const QString& photo, int drags_per_control, int events,
                        const QStringList& backgrounds, const QString& shots) {
    if (!shots.isEmpty()) QDir().mkpath(shots);
    // Three is the least that gives a press, a move while the button is held, and a release; it
    // also keeps the divisors events - 1 above zero.
    events = std::max(events, 3);
    // Holds the files made for the run and is removed on return, so it has to outlive the drags
    // that use them.
    QTemporaryDir dir;
    if (!window_shots::open_photo(window, photo, dir)) return 2;
    // As a photographer finds the window: at its own size, the artificial shadow on and the dust remover at 5.
    for (kv::widget_fold* fold : {window.fold_mask, window.fold_shadow})
        if (fold) fold->set_closed(false);
    window.cb_artificial_shadow->setChecked(true);
    window.le_stain_remover->setText(QStringLiteral("5"));
    // The steps a loaded photo schedules (it opens in the composite view) run before the output view is chosen.
    run_loop(1000);
    std::cout << "window " << window.width() << " " << window.height() << std::endl;
    int status = 0;
    for (const QString& background : backgrounds) {
        const bool over_image = background == QLatin1String("image");
        if (over_image) {
            // The picture of 6000 by 4000, 24 megapixels, is made at its first use and found again
            // if the list names image twice.
            const QString image = dir.filePath(QStringLiteral("background_24mp.jpg"));
            if (!QFileInfo::exists(image) && !window_shots::make_background(image, 6000, 4000)) return 2;
            window.load_background(image, true, true);
            window.b_background_image->click();
        } else {
            // Any name other than image ends up here, and is still printed and used in the picture
            // names as it was given.
            window.b_background_transparent->click();
        }
        // Status 2 or 3 ends the run, as the next background would meet the same obstacle. Status
        // 4 is kept while the remaining backgrounds are still measured.
        const int result = count_drags(window, background, drags_per_control, events, shots);
        if (result != 0) status = result;
        if (result == 2 || result == 3) return result;
    }
    return status;
}
