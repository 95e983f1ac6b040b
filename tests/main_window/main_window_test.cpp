// The real main window, offscreen, over the real keying pipeline, with its settings in a temporary folder.
#include "main_window/main_window.h"

#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <kv/core/event_wait.h>
#include <kv/core/global_flags.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>

#include "files/file_names.h"
#include "scripted_prompts.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/kv_graphics_view_navigation.h"
#include "views/scene_image.h"

// Drives the real MainWindow through its own members and through synthetic clicks, drags and wheel
// notches, then reads back view transforms, rendered pixels, scripted prompts and stored settings.
// A test gets its window from open_window, usually loads a generated photo from the temporary
// folder, and calls settle_window where paints or queued work must be finished before the result
// is read. State that outlives a window, such as a global flag or the Qt message handler, is put
// back within the test that changes it. The application name has to be defined before
// window_fixture.h is included, since the header can use it only then.
#define KV_FIXTURE_APP_NAME "OrvessaTest"
#include "window_fixture.h"

namespace {

class main_window_test : public window_fixture {
protected:
    // A synthetic green-screen photo saved as a file in the temporary folder.
    QString photo_file(int w, int h, const char* format = "PNG") {
        // The size and the lower-cased format make up the name, so 320, 240 and "JPG" give
        // photo_320x240.jpg. A second call with the same size and format writes the same file
        // again.
        const QString path =
            folder.path() + QStringLiteral("/photo_%1x%2.").arg(w).arg(h) + QString::fromLatin1(format).toLower();
        const QImage image = kv_test::make_green_screen_photo(w, h).image;
        // An EXPECT, because a gtest ASSERT returns without a value and cannot stand in a function
        // that returns a QString.
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
};

// Sends one wheel event and returns after the target has handled it, so the caller can read the
// new transform at once. The delta is in Qt's eighths of a degree: 120 is one notch forward, -120
// one notch back. The pixel delta stays null, as with an ordinary mouse wheel.
void wheel(QWidget* target, QPoint at, int delta) {
    QWheelEvent e(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &e);
}

TEST_F(main_window_test, construction_on_an_empty_store_writes_nothing_and_shows_no_box) {
    MainWindow& w = open_window();
    EXPECT_EQ(MainWindow::instance, &w);
    EXPECT_TRUE(w.constructed);
    EXPECT_FALSE(w.updates_suspended);
    // Construction as a whole ends in a single update, however many controls it sets up on the
    // way.
    EXPECT_EQ(w.update_count, 1);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(store().allKeys().isEmpty()) << store().allKeys().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(w.minimumSize(), QSize(1130, 400));
    // The LUT dial and the enable button as the store's defaults say.
    EXPECT_TRUE(w.b_enable_lut->isChecked());
    // The qualified call reads the integer position of the underlying Qt slider, which holds
    // thousandths: 100000 is a dial value of 100.
    EXPECT_EQ(w.dial_lut->QAbstractSlider::value(), 100000);
}

TEST_F(main_window_test, a_photo_shows_keyed_by_the_real_pipeline) {
    MainWindow& w = open_window();
    std::vector<MainWindow::update_call> calls;
    w.update_listener = [&calls](const MainWindow::update_call& c) { calls.push_back(c); };
    w.load_photo(photo_file(320, 240), true, false, true, true);
    // One load must cause exactly one update. This is an ASSERT because calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].with_record);
    EXPECT_FALSE(calls[0].fast);
    ASSERT_FALSE(w.image_output.isNull());
    EXPECT_EQ(w.foreground_placement->boundingRect(), QRectF(0, 0, 320, 240));

    // The mask view is the pipeline's own mask: the backdrop is transparent, the subject opaque.
    w.view_mode = 1;
    // Setting view_mode alone does not refresh image_output; update_images rebuilds it for the new
    // mode, so it has to come before the pixels are read.
    w.update_images();
    const QImage& out = w.image_output;
    const auto photo = kv_test::make_green_screen_photo(320, 240);
    // The corner pixel (3, 3) belongs to the backdrop and subject_centre to the subject, so a mask
    // that came out uniform would make the two equal.
    EXPECT_NE(out.pixel(photo.subject_centre), out.pixel(3, 3));

    // The scene item paints exactly that picture at 100 %.
    w.view_mode = 0;
    w.update_images();
    w.set_zoom(100);
    w.view->centerOn(160, 120);
    QImage shown(320, 240, QImage::Format_ARGB32);
    shown.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels of the image are read.
        QPainter p(&shown);
        w.main_scene->render(&p, QRectF(0, 0, 320, 240), QRectF(0, 0, 320, 240));
    }
    // Both pictures are brought to ARGB32, so that pixel() compares like with like, alpha
    // included.
    const QImage expected = static_cast<const QImage&>(w.image_output).convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    // A step of 7 samples 35 rows of 46 points, 1610 in all, which is enough to catch a shifted or
    // scaled picture without comparing all 76800 pixels.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 7)
            if (shown.pixel(x, y) != expected.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    // Both photo settings keys are written only after construction.
    EXPECT_EQ(store().value(QStringLiteral("settings_file_last_photo")).toString(), w.le_open_file_input->text());
}

// Counts the paints of one widget and keeps what they painted.
class paint_counter : public QObject {
public:
    // Notes the paint event and returns false, so the event still goes on to the watched widget,
    // which paints as usual. Returning true would swallow the paint that is being measured.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            // Regions are united over all paints and are in the coordinates of the watched widget,
            // so a comparison with another widget's area needs mapTo first.
            painted += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    int paints = 0;
    QRegion painted;
};

// An update, or a photo loaded and shown keyed, paints the main view once: the picture item's own update would
// reach the view only after its viewport was painted and paint it a second time, and the composite view that
// follows a loaded photo shows what the load's update already showed.
TEST_F(main_window_test, an_update_or_a_loaded_photo_paints_the_view_once) {
    MainWindow& w = open_window();
    const QString first = photo_file(320, 240);
    // The other format gives another file name at the same size: the window loads a different
    // photo while the geometry of the picture stays the same.
    const QString second = photo_file(320, 240, "JPG");
    w.load_photo(first, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    // Switches to the output view and lets the paints of that switch finish. It runs as a case's
    // before step, ahead of the counting.
    const auto output_view = [&w] {
        QTest::mouseClick(w.b_mode_output, Qt::LeftButton);
        ASSERT_TRUE(settle_window(w));
    };
    // The cases run in this order on one window. The last one leaves the output view selected,
    // which the check of view_mode after the loop relies on.
    const struct {
        const char* name;
        std::function<void()> before, act;
    } cases[] = {
        // A control moved: it repaints itself, then the window updates.
        {"update in the composite view", [] {}, [&w] { w.fader_shadow_strength->set_value(120.0f, true); }},
        {"photo loaded in the composite view", [] {},
         [&w, &second] {
             w.le_open_file_input->setText(second);
             w.load_photo(second, true, false, true, true);
         }},
        {"update in the output view", output_view, [&w] { w.fader_shadow_strength->set_value(80.0f, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the filters are installed, so the paints it causes are not counted against
        // the case.
        c.before();
        paint_counter counter, window;
        w.view->viewport()->installEventFilter(&counter);
        w.installEventFilter(&window);
        c.act();
        // Paints are delivered by the event loop after act has returned, so the filters must stay
        // installed until the window has settled.
        ASSERT_TRUE(settle_window(w));
        w.view->viewport()->removeEventFilter(&counter);
        w.removeEventFilter(&window);
        EXPECT_EQ(counter.paints, 1);
        // The viewport paints its own background: the window's widgets beneath it are not painted first.
        const QRect under_view(w.view->viewport()->mapTo(&w, QPoint(0, 0)), w.view->viewport()->size());
        EXPECT_FALSE(window.painted.intersects(under_view)) << window.paints << " window paints";
    }
    EXPECT_EQ(w.view_mode, 4);
}

// Around the picture the views show their own background, the colour their style sheet gives them: the
// viewports paint it themselves.
TEST_F(main_window_test, the_views_paint_their_background_around_the_picture) {
    // The colours differ between the two views, so a view that painted the other's background, or
    // a default one, would fail.
    MainWindow& w = open_window();
    w.load_photo(photo_file(320, 40), true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    w.view->setStyleSheet(QStringLiteral("background:rgb(40,80,120);border-style:none;"));
    w.navigation_view->setStyleSheet(QStringLiteral("background:rgb(90,30,60);border:2px solid rgb(55,63,61);"));
    // The new style sheets, and the border that changes the navigator's viewport size, have to
    // take effect before anything is grabbed.
    ASSERT_TRUE(settle_window(w));
    const struct {
        const char* name;
        QGraphicsView* view;
        QColor background;
    } views[] = {{"main view", w.view, QColor(40, 80, 120)}, {"navigator", w.navigation_view, QColor(90, 30, 60)}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        // Grabbing the viewport rather than the view leaves the two-pixel border out of the image,
        // so the probes near the edge meet the background.
        const QImage shown = v.view->viewport()->grab().toImage();
        ASSERT_FALSE(shown.isNull());
        // The picture is far wider than high: the views show it with bands above and below.
        const QRect picture = v.view->mapFromScene(v.view->sceneRect()).boundingRect().adjusted(-2, -2, 2, 2);
        int outside = 0;
        // One probe near the top edge and one near the bottom, both halfway across. A probe that
        // falls on the picture is skipped, and the count afterwards keeps the test from passing
        // with nothing compared.
        for (const QPoint at : {QPoint(shown.width() / 2, 1), QPoint(shown.width() / 2, shown.height() - 2)}) {
            if (picture.contains(at)) continue;
            ++outside;
            EXPECT_EQ(shown.pixelColor(at), v.background) << at.x() << "," << at.y();
        }
        EXPECT_GT(outside, 0);
    }
}

// Covers two failures: a file that exists but does not decode, and a path with no file. For either
// one, the user is told once, and both the path field and the loaded picture stay those of the
// good photo.
TEST_F(main_window_test, an_unreadable_photo_leaves_the_window_as_it_was) {
    MainWindow& w = open_window();
    const QString good = photo_file(200, 100);
    w.load_photo(good, true, false, true, true);
    const QString broken = folder.path() + QStringLiteral("/broken.jpg");
    {
        // The block closes the file, so its bytes are on disk before load_photo opens it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a jpeg");
    }
    for (const QString& path : {broken, folder.path() + QStringLiteral("/missing.png")}) {
        // Cleared for each path, so the count of 1 below belongs to this load alone.
        prompts.asked.clear();
        w.load_photo(path, true, false, true, true);
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_TRUE(prompts.asked[0].text.startsWith(QStringLiteral("Couldn't open: ")));
        EXPECT_EQ(w.le_open_file_input->text(), good);
        // 200 is the width of the good 200 by 100 photo, so its pixels are still in place and not
        // only its name.
        EXPECT_EQ(w.image_input_rotated.width(), 200);
    }
}

TEST_F(main_window_test, orientation_is_applied_unless_ignored) {
    MainWindow& w = open_window();
    // A copy: leaving a photo writes its brush file beside it, which must not land in the test data.
    const QString jpeg = folder.path() + QStringLiteral("/orientation6_landscape.jpg");
    ASSERT_TRUE(QFile::copy(kv_test::data_path(QStringLiteral("orientation6_landscape.jpg")), jpeg));
    w.load_photo(jpeg, false, false, true, true);
    // The picture is stored as 1200 by 1800. Applying its orientation turns it by a quarter, which
    // swaps the sides to 1800 by 1200.
    EXPECT_EQ(w.image_input_rotated.width(), 1800);
    EXPECT_EQ(w.image_input_rotated.height(), 1200);
    // The check box changes nothing in the photo already loaded here; the second load is what
    // shows the stored 1200 by 1800 sides. Checking it also writes the ignore_orientation key.
    w.cb_ignore_orientation->setChecked(true);
    w.load_photo(jpeg, false, false, true, true);
    EXPECT_EQ(w.image_input_rotated.width(), 1200);
    EXPECT_EQ(w.image_input_rotated.height(), 1800);
    EXPECT_TRUE(store().value(QStringLiteral("ignore_orientation")).toBool());
}

// The rectangle follows view_mode at the moment of the call: changing the mode is enough, with no
// update in between. Without a photo, modes 0, 1 and 3 still answer 1 by 1 rather than empty, and
// mode 2 without a background image keeps its fixed rectangle whether or not a photo is loaded.
TEST_F(main_window_test, scene_item_bounding_rectangle_by_view_mode) {
    MainWindow& w = open_window();
    struct row {
        int mode;
        QRectF empty;
        QRectF with_photo;
    };
    const row table[] = {
        {0, QRectF(0, 0, 1, 1), QRectF(0, 0, 90, 70)},
        {1, QRectF(0, 0, 1, 1), QRectF(0, 0, 90, 70)},
        {2, QRectF(-80, -40, 160, 80), QRectF(-80, -40, 160, 80)},
        {3, QRectF(0, 0, 1, 1), QRectF(0, 0, 90, 70)},
    };
    for (const row& r : table) {
        w.view_mode = r.mode;
        EXPECT_EQ(w.foreground_placement->boundingRect(), r.empty) << r.mode;
    }
    w.view_mode = 0;
    w.load_photo(photo_file(90, 70), true, false, true, true);
    for (const row& r : table) {
        w.view_mode = r.mode;
        EXPECT_EQ(w.foreground_placement->boundingRect(), r.with_photo) << r.mode;
        // The item of the external view must agree with the main one in each mode, since both show
        // the same picture.
        EXPECT_EQ(w.external_scene_image->boundingRect(), r.with_photo) << r.mode;
    }
    w.view_mode = 4;
    // Mode 4 is checked only after update_images, apart from the table, so its output picture has
    // been made when the rectangle is read.
    w.update_images();
    EXPECT_EQ(w.foreground_placement->boundingRect(), QRectF(0, 0, 90, 70));
}

// The result is the part of the photo, in photo pixels, that fills the whole background. First
// case: 800 background pixels over 400 photo pixels is a ratio of 2, so the 800 high background
// needs 400 rows, more than the photo's 300. Second case: the ratio 2 times the scale 2 makes 4
// background pixels per photo pixel, giving 800 / 4 = 200 by 600 / 4 = 150, and the offset 100 / 4
// = 25 becomes negative because moving the picture right moves the source rectangle left.
TEST_F(main_window_test, composite_placement_source_rectangle) {
    // Scale 1 with no offset spans the background's width keeping the photo's aspect ratio.
    EXPECT_EQ(scene_image::composite_source(1.0f, 0, 0, 400, 300, 800, 800), QRect(0, 0, 400, 400));
    // Scale 2 shows half the photo; an offset of 100 background pixels is 50 photo pixels at ratio 2.
    EXPECT_EQ(scene_image::composite_source(2.0f, 100, 0, 400, 300, 800, 600), QRect(-25, 0, 200, 150));
    // No photo picture: nothing to place (no division by zero).
    EXPECT_TRUE(scene_image::composite_source(1.0f, 0, 0, 0, 0, 800, 600).isEmpty());
}

TEST_F(main_window_test, composite_with_a_background_but_no_photo_draws_the_background) {
    MainWindow& w = open_window();
    const QString background = photo_file(120, 90);
    ASSERT_TRUE(w.image_background_work.load(background, true, false));
    // The blurred picture gets the size of the loaded background but a plain red of its own, so
    // the pixel read at the end tells which of the two was drawn.
    w.image_background_blurred = MainWindow::image_argb(120, 90);
    static_cast<QImage&>(w.image_background_blurred).fill(QColor(200, 10, 10));
    w.view->background_type = 3;
    w.view_mode = 3;
    // With no photo loaded the item takes the size of the background, instead of the 1 by 1 it has
    // when there is neither.
    EXPECT_EQ(w.foreground_placement->boundingRect(), QRectF(0, 0, 120, 90));
    QImage out(120, 90, QImage::Format_ARGB32);
    out.fill(Qt::black);
    {
        QPainter p(&out);
        w.main_scene->render(&p, QRectF(0, 0, 120, 90), QRectF(0, 0, 120, 90));
    }
    EXPECT_EQ(out.pixelColor(60, 45), QColor(200, 10, 10));
    w.view_mode = 0;
    w.view->background_type = 0;
}

TEST_F(main_window_test, wheel_zooms_around_the_cursor_within_the_limits) {
    MainWindow& w = open_window();
    w.load_photo(photo_file(640, 480), true, false, true, true);
    // Zoomed in far enough that the scene overfills the view, so that it can keep any point under the cursor.
    w.set_zoom(300);
    w.view->centerOn(320, 240);
    QWidget* port = w.view->viewport();
    // A point off the centre: zooming around the middle of the view instead of the cursor would
    // move it noticeably.
    const QPoint at(port->width() / 3, port->height() / 3);
    // The scene point under the cursor before the notch. Mapped back afterwards, it must lie
    // within 5 * 1.2 + 1 = 7 view pixels of the cursor, which leaves room for whole-pixel
    // scrolling.
    const QPointF before = w.view->mapToScene(at);
    const double m = w.view->transform().m11();
    wheel(port, at, 120);
    // One notch multiplies the scale by 1.2, from 3.0 to 3.6, which the combo box shows as 360 %.
    EXPECT_NEAR(w.view->transform().m11(), m * 1.2, 1e-4);
    const QPoint after = w.view->mapFromScene(before);
    EXPECT_LE(std::abs(after.x() - at.x()), 5 * 1.2 + 1);
    EXPECT_LE(std::abs(after.y() - at.y()), 5 * 1.2 + 1);
    // The combo box follows.
    EXPECT_EQ(w.zoom_combo->lineEdit()->text(), QStringLiteral(" 360%"));

    // Sixty notches of 0.8 would take the scale far below the limit. It stops at 100 / 640 =
    // 0.15625, where the photo, 640 wide, is 100 view pixels wide.
    for (int i = 0; i < 60; ++i) wheel(port, at, -120);
    EXPECT_NEAR(w.view->transform().m11(), 100.0 / 640.0, 1e-6);
    // From 0.15625, eighty notches of 1.2 would pass 300000; the scale stops at 100, which is
    // 10000 %.
    for (int i = 0; i < 80; ++i) wheel(port, at, 120);
    EXPECT_NEAR(w.view->transform().m11(), 100.0, 1e-6);

    // Background view without a background image: a finite, positive limit.
    w.view_mode = 2;
    // Going from 100 down to 0.001 takes 52 notches of 0.8, so 120 are sure to reach the limit.
    for (int i = 0; i < 120; ++i) wheel(port, at, -120);
    const double low = w.view->transform().m11();
    // With no background there is no width to divide by, so a limit worked out like the photo's
    // would be infinite.
    EXPECT_TRUE(std::isfinite(low));
    EXPECT_NEAR(low, 0.001, 1e-6);
    w.view_mode = 0;

    // The factor is 1.2 or 0.8 per notch at both values of the second argument. One notch in and
    // one out do not cancel: 1.2 * 0.8 = 0.96.
    EXPECT_FLOAT_EQ(kv_graphics_view::wheel_factor(120, 100), 1.2f);
    EXPECT_FLOAT_EQ(kv_graphics_view::wheel_factor(-120, 100), 0.8f);
    EXPECT_FLOAT_EQ(kv_graphics_view::wheel_factor(120, 100000), 1.2f);
    EXPECT_FLOAT_EQ(kv_graphics_view::wheel_factor(-120, 100000), 0.8f);
}

TEST_F(main_window_test, drags_pan_and_set_the_cursor) {
    MainWindow& w = open_window();
    w.load_photo(photo_file(800, 600), true, false, true, true);
    w.set_zoom(400);
    w.view->centerOn(400, 300);
    QWidget* port = w.view->viewport();
    const QPoint start(200, 200);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        // Read anew for each button, because the drag before it has left the view moved.
        const QPointF centre = w.view->mapToScene(port->rect().center());
        QTest::mousePress(port, button, Qt::NoModifier, start);
        // The event names the button as held, which makes it a drag and not a hover. It is sent
        // directly, so the cursor shape can be checked on the next line.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(40, 0)), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &move);
        EXPECT_EQ(port->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseRelease(port, button, Qt::NoModifier, start + QPoint(40, 0));
        const QPointF moved = w.view->mapToScene(port->rect().center());
        // Dragging right by 40 view pixels moves the view left by 10 scene pixels at 400 %.
        EXPECT_NEAR(moved.x(), centre.x() - 10, 1.5) << button;
        EXPECT_NEAR(moved.y(), centre.y(), 1.5) << button;
    }
    // A move with no button held. The same event is sent again once space_held is set, because the
    // cursor shape is chosen while a move is handled.
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &hover);
    EXPECT_EQ(port->cursor().shape(), Qt::ArrowCursor);
    w.view->space_held = true;
    QCoreApplication::sendEvent(port, &hover);
    EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);
    w.view->space_held = false;
}

TEST_F(main_window_test, refresh_views_clamps_the_fitted_zoom) {
    MainWindow& w = open_window();
    w.load_photo(photo_file(2, 2), true, false, true, true);
    // Fitting a 2 by 2 picture into the view would ask for a scale above 100, so the fit stops at
    // that limit.
    w.refresh_views(true);
    EXPECT_NEAR(w.view->transform().m11(), 100.0, 1e-9);
    // set_zoom takes per cent. NaN passes ordinary range comparisons unnoticed and would spoil the
    // transform; here it brings the scale from 100 back to 1.
    w.set_zoom(std::nanf(""));
    EXPECT_NEAR(w.view->transform().m11(), 1.0, 1e-9);
    w.set_zoom(0.01f);
    EXPECT_NEAR(w.view->transform().m11(), 1.0, 1e-9);
    // 20000 % would be a scale of 200. It is not brought to the nearest limit, which would give
    // 100: the scale stays at 1, as it did for 0.01 %.
    w.set_zoom(20000);
    EXPECT_NEAR(w.view->transform().m11(), 1.0, 1e-9);
    // The three texts are each five characters long: the decimals shrink as the number grows, and
    // 150 gets a leading space.
    EXPECT_EQ(MainWindow::zoom_text(5.5), QStringLiteral("5.50%"));
    EXPECT_EQ(MainWindow::zoom_text(55), QStringLiteral("55.0%"));
    EXPECT_EQ(MainWindow::zoom_text(150), QStringLiteral(" 150%"));
}

TEST_F(main_window_test, navigation_click_centres_the_main_view_and_external_view_follows) {
    MainWindow& w = open_window();
    w.load_photo(photo_file(800, 500), true, false, true, true);
    // At 300 % the picture is 2400 by 1500 view pixels, which gives the main view room to scroll
    // to the clicked point.
    w.set_zoom(300);
    QWidget* nav = w.navigation_view->viewport();
    const QPoint click(nav->width() / 4, nav->height() / 2);
    // The scene point is taken before the click, while the navigator's transform is the one the
    // user would be clicking on.
    const QPointF target = w.navigation_view->mapToScene(click);
    QTest::mouseClick(nav, Qt::LeftButton, Qt::NoModifier, click);
    const QPointF centre = w.view->mapToScene(w.view->viewport()->rect().center());
    EXPECT_NEAR(centre.x(), target.x(), 2);
    EXPECT_NEAR(centre.y(), target.y(), 2);

    // The external view opens and closes with its button, refits on resize and zooms 1.2 per notch.
    w.b_external_view->click();
    ASSERT_TRUE(w.external_view->isVisible());
    // Half of the photo's 800 by 500, so a refit must give a scale of about 0.5; the tolerance
    // leaves room for a frame.
    w.external_view->resize(400, 250);
    ASSERT_TRUE(settle_window(w));
    EXPECT_NEAR(w.external_view->transform().m11(), 0.5, 0.02);
    const double m = w.external_view->transform().m11();
    wheel(w.external_view->viewport(), QPoint(100, 100), 120);
    EXPECT_NEAR(w.external_view->transform().m11(), m * 1.2, 1e-4);
    w.b_external_view->click();
    EXPECT_FALSE(w.external_view->isVisible());
}

TEST_F(main_window_test, shrink_rectangle_only_in_the_main_view) {
    MainWindow& w = open_window();
    w.load_photo(photo_file(200, 150), true, false, true, true);
    // The window only borrows this check box through a raw pointer. The window belongs to the
    // fixture and outlives the test body, so the pointer is set back to null before the box is
    // destroyed.
    QCheckBox shrink;
    shrink.setChecked(true);
    w.cb_shrink_mask = &shrink;
    w.shrink_rect = QRectF(20, 20, 100, 80);
    w.refresh_views(true);
    w.b_external_view->click();
    ASSERT_TRUE(settle_window(w));
    // Looks through all pixels for a clearly red one. The loose thresholds still accept a line
    // blended with the picture under it, and the two negative checks rely on the photo itself
    // having no such red.
    auto has_red = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90) return true;
            }
        return false;
    };
    EXPECT_TRUE(has_red(w.view->viewport()->grab().toImage()));
    EXPECT_FALSE(has_red(w.navigation_view->viewport()->grab().toImage()));
    EXPECT_FALSE(has_red(w.external_view->viewport()->grab().toImage()));
    w.cb_shrink_mask = nullptr;
    w.b_external_view->click();
}

TEST_F(main_window_test, navigator_zoom_controls_and_background_grey) {
    MainWindow& w = open_window();
    w.load_photo(photo_file(400, 300), true, false, true, true);
    ASSERT_EQ(w.zoom_combo->count(), 11);
    // The first, a middle and the last of the eleven entries.
    for (int i : {0, 4, 10}) {
        w.zoom_combo->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the test emits it itself.
        emit w.zoom_combo->activated(i);
        EXPECT_NEAR(w.view->transform().m11() * 100, w.zoom_combo->itemData(i).toDouble(), 1e-6);
    }
    w.b_zoom_100->click();
    EXPECT_NEAR(w.view->transform().m11(), 1.0, 1e-9);
    w.fader_zoom->set_value(250, true);
    EXPECT_NEAR(w.view->transform().m11(), 2.5, 1e-6);

    // The fraction is cut off, not rounded: 12.9 gives grey level 12 in the style sheet, and the
    // store keeps thousandths of that whole level, 12000.
    w.slider_background_color->set_value(12.9f, true);
    EXPECT_TRUE(w.view->styleSheet().contains(QStringLiteral("rgb(12,12,12)")));
    EXPECT_EQ(store().value(QStringLiteral("background_color")).toInt(), 12000);
    EXPECT_FALSE(w.b_pick_color->isVisible());
    // Outside remote mode the button is both hidden and disabled; the remote mode test expects it
    // enabled.
    EXPECT_FALSE(w.b_pick_color->isEnabled());
}

TEST_F(main_window_test, lut_row_remove_cancel_enable_and_restart) {
    const QString cube = kv_test::data_path(QStringLiteral("ocio_iridas_3d.cube"));
    {
        MainWindow& w = open_window();
        // The answer is queued before the click, because the file dialog asks for it while the
        // click is still being handled.
        prompts.files({cube});
        w.b_open_lut->click();
        EXPECT_EQ(w.le_lut_path->text(), cube);
        EXPECT_EQ(store().value(QStringLiteral("path_lut")).toString(), cube);
        // A sample from the loaded LUT, kept to show that a cancelled dialog leaves the table
        // alone as well as the path.
        const auto loaded = w.lut.sample(10, 200, 30);

        // A cancelled dialog changes nothing.
        prompts.cancel();
        w.b_open_lut->click();
        EXPECT_EQ(w.le_lut_path->text(), cube);
        EXPECT_EQ(store().value(QStringLiteral("path_lut")).toString(), cube);
        EXPECT_EQ(w.lut.sample(10, 200, 30).red, loaded.red);

        // Moving the intensity switches a disabled LUT on; the value survives a restart.
        w.b_enable_lut->click();
        // The button is checked while the LUT is on, so lut_disabled is its opposite: this click
        // unchecks it.
        EXPECT_TRUE(w.lut_disabled);
        EXPECT_TRUE(store().value(QStringLiteral("lut_disabled")).toBool());
        w.dial_lut->set_value(40, true);
        EXPECT_FALSE(w.lut_disabled);
        EXPECT_FALSE(store().value(QStringLiteral("lut_disabled")).toBool());
        // The store holds the dial's own value, 40, while the Qt slider beneath it counts 40000.
        EXPECT_FLOAT_EQ(store().value(QStringLiteral("dial_lut")).toFloat(), 40.0f);
        // Switched off again, so that the restart has a state other than the default to bring
        // back.
        w.b_enable_lut->click();
        EXPECT_TRUE(store().value(QStringLiteral("lut_disabled")).toBool());
    }
    // Destroys the first window before the next one is built on the same store, as closing and
    // starting the program would.
    window.reset();
    {
        MainWindow& w = open_window();
        EXPECT_EQ(w.dial_lut->QAbstractSlider::value(), 40000);
        // Restoring the dial at 40 must not act like a move by the user, which would switch the
        // LUT on and overwrite the stored state.
        EXPECT_TRUE(w.lut_disabled);
        EXPECT_FALSE(w.b_enable_lut->isChecked());
        EXPECT_EQ(w.le_lut_path->text(), cube);
        EXPECT_FLOAT_EQ(store().value(QStringLiteral("dial_lut")).toFloat(), 40.0f);

        // Remove LUT gives the identity.
        w.b_remove_lut->click();
        EXPECT_TRUE(w.le_lut_path->text().isEmpty());
        EXPECT_TRUE(store().value(QStringLiteral("path_lut")).toString().isEmpty());
        const auto n = w.lut.sample(10, 200, 30);
        // The identity returns the input scaled to the range 0 to 1: 10 becomes 10 / 255, about
        // 0.039.
        EXPECT_NEAR(n.red, 10 / 255.0f, 1e-5);
        EXPECT_NEAR(n.green, 200 / 255.0f, 1e-5);
        EXPECT_NEAR(n.blue, 30 / 255.0f, 1e-5);
    }
}

TEST_F(main_window_test, shift_buttons_move_both_items) {
    MainWindow& w = open_window();
    // click() carries no modifiers, so each step is 1. Right once and down twice gives (1, 2); up
    // and left once each then leads to (0, 1).
    w.b_shift_right->click();
    w.b_shift_down->click();
    w.b_shift_down->click();
    EXPECT_EQ(w.foreground_placement->offset_x, 1);
    EXPECT_EQ(w.foreground_placement->offset_y, 2);
    // The external view has a scene item of its own, and the shift must reach it too, or the two
    // views would show different placements.
    EXPECT_EQ(w.external_scene_image->shown_offset_y, 2);
    EXPECT_EQ(w.label_offset_y->text(), QStringLiteral("2"));
    EXPECT_EQ(store().value(QStringLiteral("settings_file_last_offset_y")).toInt(), 2);
    w.b_shift_up->click();
    w.b_shift_left->click();
    EXPECT_EQ(w.foreground_placement->offset_x, 0);
    EXPECT_EQ(w.foreground_placement->offset_y, 1);
}

TEST_F(main_window_test, shift_step_follows_the_modifiers_held) {
    MainWindow& w = open_window();
    // The placement group shows over a background image only.
    w.b_shift_right->show();
    struct row {
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    // The strongest modifier decides and the steps do not add up: Alt wins over Control, and
    // Control over Shift. Control with Shift is 100, not 110.
    const row table[] = {
        {Qt::NoModifier, 1},
        {Qt::ShiftModifier, 10},
        {Qt::ControlModifier, 100},
        {Qt::ControlModifier | Qt::ShiftModifier, 100},
        {Qt::AltModifier, 500},
        {Qt::AltModifier | Qt::ControlModifier, 500},
        {Qt::AltModifier | Qt::ShiftModifier, 500},
    };
    for (const row& r : table) {
        // Offsets pile up over the rows, to 1711 after the last, so each row compares with the
        // offset it started from.
        const int before = w.foreground_placement->offset_x;
        // A click with the modifiers held, as the user clicks.
        QTest::mouseClick(w.b_shift_right, Qt::LeftButton, r.modifiers, QPoint(5, 5));
        EXPECT_EQ(w.foreground_placement->offset_x - before, r.step) << int(r.modifiers);
    }
}

// Where keep_critical puts its lines. It is a global because a Qt message handler is a plain
// function and cannot capture a local list; while it is null nothing is kept.
QStringList* critical_lines = nullptr;
// While installed, it replaces the previous handler entirely: critical messages go to the list and
// the others are dropped.
void keep_critical(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (critical_lines && type == QtCriticalMsg) critical_lines->append(text);
}

// Each place that replaces the photo, its brush file or its folder, entered outside the work the window's photo change
// runs (a way in that did not ask through it), reports it: a critical line that names it first, and the count the
// window tests check. Entered from inside the wait of other work, or from an event the event loop hands out while no
// asked work is under way, alike; entered by the test's own body, a way in of its own, it reports nothing. The
// window's own buttons, clicked inside a wait, ask and wait: they report nothing and run afterwards.
TEST_F(main_window_test, a_place_that_replaces_the_photo_reports_an_entry_that_the_door_did_not_run) {
    MainWindow& w = open_window();
    const QString first = photo_file(320, 240);
    const QString second = photo_file(200, 150);
    QStringList lines;
    critical_lines = &lines;
    // The list is set before the handler goes in, so no message is missed. The handler returned
    // here is the one put back at the end.
    const QtMessageHandler before = qInstallMessageHandler(keep_critical);
    struct row {
        const char* place;
        std::function<void()> enter;
        int reports;  ///< the place, and the places it goes on to
    };
    // The signatures are compared with the reported text character by character, so changing a
    // parameter list in MainWindow means changing it here. Counts above 1 come from nested
    // entries: step_photo_clicked reports itself and two more places on its way.
    const std::vector<row> rows = {
        {"void MainWindow::load_photo(const QString&, bool, bool, bool, bool)",
         [&] { w.load_photo(second, true, false, true, true); }, 1},
        {"bool MainWindow::photo_next_or_prev(bool, bool, bool, bool, bool)",
         [&] { w.photo_next(true, true, false, true); }, 2},
        {"void MainWindow::step_photo_clicked(bool)", [&] { w.step_photo_clicked(false); }, 3},
        {"void MainWindow::thumbnail_clicked(const QString&)", [&] { w.thumbnail_clicked(second); }, 2},
        {"void MainWindow::open_photo_dialog()", [&] { w.open_photo_dialog(); }, 1},
        {"void MainWindow::slot_remove_single()", [&] { w.slot_remove_single(); }, 1},
        {"void MainWindow::reset_all()", [&] { w.reset_all(); }, 1},
        {"void MainWindow::save_folder_clicked()", [&] { w.save_folder_clicked(); }, 1},
        {"void MainWindow::slot_save_folder()", [&] { w.slot_save_folder(); }, 2},
        {"void MainWindow::give_up_for_memory(const QString&, const photo_load_state&, bool)",
         [&] { w.give_up_for_memory(first, w.load_state(), false); }, 1},
        {"void MainWindow::ipc_set_brush(const QVariantMap&)",
         [&] {
             w.ipc_set_brush({{QStringLiteral("Filename"), file_names::brush_path(first)}});
         },
         1},
        {"void MainWindow::ipc_save_brush(const QVariantMap&)", [&] { w.ipc_save_brush({}); }, 1},
    };
    const struct {
        const char* way;
        std::function<void(const std::function<void()>&)> in;
    } ways[] = {
        {"inside the wait of other work",
         [](const std::function<void()>& enter) {
             // A named object, so that the wait lasts until enter has returned; an unnamed one
             // would end at once.
             const kv::event_wait waiting;
             enter();
         }},
        {"from an event of the event loop",
         [](const std::function<void()>& enter) {
             bool entered = false;
             QTimer::singleShot(0, [&] {
                 entered = true;
                 enter();
             });
             // Runs the event loop until the timer has fired. The timer's function holds
             // references to entered and enter, so this call must not return before it has run.
             ASSERT_TRUE(settle_until([&] { return entered; }));
         }},
    };
    for (const auto& way : ways) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(way.way) + ": " + r.place);
            // Each run starts again from the first photo, because the row before may have replaced
            // or reset it. The load comes from the test's own body and so reports nothing.
            w.load_photo(first, true, false, true, true);
            ASSERT_TRUE(settle_window(w));
            // Work left over from the load must be finished before the list is cleared, or its
            // messages would count for this entry.
            ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
            lines.clear();
            way.in(r.enter);
            ASSERT_FALSE(lines.isEmpty());
            // The outermost place reports before it goes on to others, so it is the first line
            // even when more follow.
            EXPECT_EQ(lines[0], QString::fromLatin1(r.place) +
                                    QStringLiteral(": entered outside the work photo_change runs: the way in did "
                                                   "not ask through photo_change"));
            EXPECT_EQ(lines.size(), r.reports) << lines.join('\n').toStdString();
            expect_reported_entries(r.reports);
            ASSERT_TRUE(settle_window(w));
            ASSERT_TRUE(settle_until([&] { return !w.is_busy(); }));
            // Checked again once the window has settled: work that the entry left for later must
            // not report further entries. The first check has already accounted for those
            // expected.
            expect_reported_entries(0);
        }
    }

    // Entered by the test's own body, none reports.
    lines.clear();
    w.load_photo(first, true, false, true, true);
    w.thumbnail_clicked(second);
    w.reset_all();
    ASSERT_TRUE(settle_window(w));
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();

    // The buttons ask: inside the wait nothing is entered, and the step runs once the wait is over.
    w.load_photo(first, true, false, true, true);
    ASSERT_TRUE(settle_window(w));
    lines.clear();
    prompts.asked.clear();
    {
        const kv::event_wait waiting;
        // Both clicks are made during the wait and only take their place in the queue, so the path
        // below is still the first photo. The step runs when the block ends the wait and the
        // window settles.
        QTest::mouseClick(w.b_photo_next, Qt::LeftButton);
        QTest::mouseClick(w.b_delete, Qt::LeftButton);
        EXPECT_EQ(w.image_input_path, first);
    }
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.image_input_path, second);
    // The Delete, asked on the first photo, was dropped: the step had opened the second.
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    // The handler goes back first, then the pointer, both before the local list they lead to is
    // destroyed.
    qInstallMessageHandler(before);
    critical_lines = nullptr;
}

// The flag is set before the window is built, because the state of the controls right after
// construction already depends on it.
TEST_F(main_window_test, remote_mode_writes_no_check_box_keys) {
    kv::global_flags::set("in_remote_mode", true);
    MainWindow& w = open_window();
    EXPECT_TRUE(w.cb_detect_newcomer->isChecked());
    EXPECT_FALSE(w.cb_auto_save->isChecked());
    EXPECT_TRUE(w.b_pick_color->isEnabled());
    // Each box is turned away from its starting state, since setting a box to the state it already
    // has would emit no change and prove nothing.
    w.cb_detect_newcomer->setChecked(false);
    w.cb_auto_save->setChecked(true);
    w.cb_ignore_orientation->setChecked(true);
    // Global flags live as long as the process, so a flag left set would put the windows of later
    // tests into remote mode.
    kv::global_flags::erase("in_remote_mode");
    for (const char* key : {"detect_newcomer", "auto_save", "ignore_orientation"})
        EXPECT_FALSE(store().contains(QString::fromLatin1(key))) << key;
}

}  // namespace
