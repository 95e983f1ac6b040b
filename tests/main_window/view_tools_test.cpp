// The brush and polygon tools in the real main view, offscreen, driven through the window system's input path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QPushButton>
#include <QRegion>
#include <QWheelEvent>
#include <QWindow>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>

#define KV_FIXTURE_APP_NAME "OrvessaToolsTest"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"
#include "window_fixture.h"

namespace {

class view_tools_test : public window_fixture {
protected:
    // A 400 × 300 photo shown at 100 % in the mask view with the given tool chosen.
    MainWindow& open_at_100(kv::button_dark* MainWindow::*tool) {
        MainWindow& w = open_with_photo(400, 300);
        w.le_brush_smoothness->setText(QStringLiteral("5"));  // the store's default shows 4.4
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_TRUE(settle_window(w));  // paints that the exposure queued
        w.view_mode = 1;
        w.update_images();  // the mask view's scene rectangle is set before the zoom
        w.view->resetTransform();
        w.view->centerOn(200, 150);
        if (tool) (w.*tool)->click();
        return w;
    }
    QWindow* handle() { return window->windowHandle(); }
    // Window coordinates of a photo point.
    QPoint at(QPointF photo) {
        return window->view->viewport()->mapTo(window.get(), window->view->mapFromScene(photo));
    }
    void press(QPointF photo, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(handle(), b, m, at(photo));
    }
    void move(QPointF photo, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mouseEvent(QTest::MouseMove, handle(), Qt::NoButton, m, at(photo));
    }
    void release(QPointF photo, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(handle(), b, m, at(photo));
    }
    void click(QPointF photo, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
        press(photo, m, b);
        release(photo, m, b);
    }
    int brush(int x, int y) { return window->image_brush.scanline(y)[x].v; }
};

TEST_F(view_tools_test, white_brush_click_paints_a_soft_disc_and_the_eraser_undoes_it) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_white);
    const kv_graphics_view::pen pen = w.view->pen_at(w.view->mapFromScene(QPointF(200, 150)));
    ASSERT_EQ(pen.radius, 25.0f);  // smoothness 5 + 20 view pixels at 100 %
    EXPECT_FLOAT_EQ(pen.hardness, 0.8f);
    click(QPointF(200, 150));
    const QPoint c = w.view->stroke_point.toPoint();
    EXPECT_EQ(c, pen.point);
    EXPECT_EQ(brush(c.x(), c.y()), 255);
    EXPECT_EQ(brush(c.x() + 19, c.y()), 255);  // inside the hard core ⌊e⌋ = 20
    EXPECT_GT(brush(c.x() + 23, c.y()), 127);  // fading rim
    EXPECT_LT(brush(c.x() + 23, c.y()), 255);
    const int rim = brush(c.x() + 23, c.y());
    EXPECT_EQ(brush(c.x() + 26, c.y()), 127);  // beyond the radius
    EXPECT_EQ(brush(c.x(), c.y() - 26), 127);
    EXPECT_TRUE(w.brush_changed);

    w.b_brush_eraser->click();
    click(QPointF(200, 150));
    for (int dx : {0, 10, 19}) EXPECT_EQ(brush(c.x() + dx, c.y()), 127) << dx;
    // The eraser's soft rim takes back part of the white rim.
    EXPECT_GT(brush(c.x() + 23, c.y()), 127);
    EXPECT_LT(brush(c.x() + 23, c.y()), rim);
}

TEST_F(view_tools_test, a_stroke_updates_its_region_fast_while_moving_and_the_whole_photo_at_the_release) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_black);
    listen(w);
    press(QPointF(150, 150));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].with_record);
    EXPECT_FALSE(calls[0].fast);
    EXPECT_TRUE(calls[0].region.contains(QPoint(150, 150)));
    for (int x : {170, 190, 210}) move(QPointF(x, 150));
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(calls[i].with_record);
        EXPECT_TRUE(calls[i].fast);
    }
    EXPECT_TRUE(calls[3].region.contains(QPoint(210, 150)));
    release(QPointF(210, 150));
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_FALSE(calls[4].with_record);
    EXPECT_FALSE(calls[4].fast);
    EXPECT_FALSE(w.view->stroke_dirty);
    EXPECT_EQ(brush(190, 150), 0);
}

// A stroke's steps leave the subject search out, and searches are otherwise spaced 0.1 s apart: the update at the
// release searches all the same. The search clock is held still, so the stroke counts as quicker than that
// spacing whatever the machine's speed.
TEST_F(view_tools_test, the_subject_box_follows_a_stroke_quicker_than_the_search_spacing) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_white);
    // A black point above the backdrop's keyed values leaves the subject alone in the mask.
    w.bw_optimizer->set_value_black(0.6f);
    w.update_images();
    w.border_shrink(false, true);  // the box of the photo as it is, whenever the last search ran
    const QRect before = w.subject_bounding_box;
    ASSERT_TRUE(before.isValid());
    ASSERT_FALSE(before.contains(QPoint(20, 20)));
    w.border_gate.clock = [] { return std::int64_t(0); };
    press(QPointF(20, 20));
    move(QPointF(30, 25));
    release(QPointF(30, 25));
    ASSERT_EQ(brush(20, 20), 255);
    EXPECT_TRUE(w.subject_bounding_box.contains(QPoint(20, 20)));
    EXPECT_TRUE(w.subject_bounding_box.contains(before));

    // The debt is paid once: a later full update within the spacing is turned away again.
    w.image_brush.scanline(150)[390].v = 255;
    w.update_images();
    EXPECT_FALSE(w.subject_bounding_box.contains(QPoint(390, 150)));
}

TEST_F(view_tools_test, ctrl_shift_snaps_the_straight_line_to_15_degrees_with_its_length_kept) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_white);
    click(QPointF(100, 100));
    const QPointF start = w.view->stroke_point;
    click(QPointF(100 + 80, 100 + 100), Qt::ShiftModifier | Qt::ControlModifier);
    const QPointF end = w.view->stroke_point;
    const double dx = end.x() - start.x(), dy = end.y() - start.y();
    const double angle = std::atan2(dx, dy) * 180 / M_PI;
    EXPECT_NEAR(std::fmod(std::abs(angle), 15.0), 0.0, 0.5) << angle;
    EXPECT_NEAR(angle, 45.0, 0.5);  // atan2(80, 100) = 38.7° rounds to 45°
    EXPECT_NEAR(std::hypot(dx, dy), std::hypot(80, 100), 1.0);
    EXPECT_EQ(brush(int(start.x() + dx / 2), int(start.y() + dy / 2)), 255);  // the line between

    // Shift alone: a straight line to the clicked point itself.
    const QPoint target = w.view->pen_at(w.view->mapFromScene(QPointF(300, 120))).point;
    click(QPointF(300, 120), Qt::ShiftModifier);
    EXPECT_EQ(w.view->stroke_point.toPoint(), target);

    EXPECT_EQ(kv_graphics_view::snapped_15(QPointF(0, 0), QPoint(0, 50)), QPoint(0, 50));
    EXPECT_EQ(kv_graphics_view::snapped_15(QPointF(10, 10), QPoint(10, 60)), QPoint(10, 60));
    EXPECT_EQ(kv_graphics_view::snapped_15(QPointF(0, 0), QPoint(100, 3)), QPoint(100, 0));
}

TEST_F(view_tools_test, the_joint_of_two_segments_is_not_blended_twice) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_black);
    w.le_brush_smoothness->setText(QStringLiteral("30"));
    // Upper row: a stroke in two segments with its joint at x 200. Lower row: one straight segment.
    press(QPointF(120, 80));
    move(QPointF(200, 80));
    move(QPointF(280, 80));
    release(QPointF(280, 80));
    click(QPointF(120, 220));
    click(QPointF(280, 220), Qt::ShiftModifier);
    const int y_up = int(w.view->stroke_point_before.y()) - 220 + 80;
    ASSERT_EQ(int(w.view->stroke_point.y()), 220);
    for (int off : {25, 30, 35, 40, 45}) {
        EXPECT_NEAR(brush(200, y_up + off), brush(200, 220 + off), 2) << off;
        EXPECT_NEAR(brush(200, y_up - off), brush(200, 220 - off), 2) << off;
    }
}

TEST_F(view_tools_test, mapping_over_a_background_and_the_one_pixel_pen) {
    MainWindow& w = open_at_100(nullptr);
    w.view_mode = 3;
    w.view->background_type = 3;
    w.foreground_placement->shown_offset_x = 100;
    w.foreground_placement->shown_offset_y = 50;
    w.foreground_placement->scale = 0.5f;
    const QPoint v = w.view->mapFromScene(QPointF(300, 250));
    EXPECT_EQ(w.view->photo_point(v), QPointF(400, 400));
    EXPECT_EQ(w.view->scene_of_photo(QPointF(400, 400)), QPointF(300, 250));
    EXPECT_EQ(w.view->pen_at(v).point, QPoint(400, 400));
    EXPECT_EQ(w.view->pen_at(v).radius, 5.0f + 40.0f);  // 20 view pixels are 40 photo pixels at scale 0.5

    // Smoothness 0 with 20 view pixels under one photo pixel: radius 0, the one-pixel pen.
    w.view_mode = 1;
    w.view->background_type = 0;
    w.update_images();
    w.le_brush_smoothness->setText(QStringLiteral("0"));
    w.view->resetTransform();
    w.view->scale(50, 50);
    w.view->centerOn(200, 150);
    const kv_graphics_view::pen pen = w.view->pen_at(w.view->mapFromScene(QPointF(200.5, 150.5)));
    EXPECT_EQ(pen.radius, 0.0f);
    EXPECT_EQ(pen.hardness, 1.0f);
    w.b_brush_white->click();
    click(QPointF(200.5, 150.5));
    const QPoint c = w.view->stroke_point.toPoint();
    EXPECT_EQ(w.view->stroke_radius, 0.0f);
    int painted = 0;
    for (int y = c.y() - 3; y <= c.y() + 3; ++y)
        for (int x = c.x() - 3; x <= c.x() + 3; ++x) painted += brush(x, y) != 127;
    EXPECT_GE(painted, 1);
    EXPECT_LE(painted, 9);
}

TEST_F(view_tools_test, polygon_points_insert_after_the_selected_vertex_drag_and_delete) {
    MainWindow& w = open_at_100(&MainWindow::b_polygon_white);
    click(QPointF(100, 100));
    click(QPointF(300, 100));
    click(QPointF(300, 200));
    ASSERT_EQ(w.polygons.size(), 1u);
    EXPECT_TRUE(w.polygons[0].white);
    ASSERT_EQ(w.polygons[0].points.size(), 6u);
    EXPECT_NEAR(w.polygons[0].points[2], 0.75f, 0.01f);
    EXPECT_EQ(w.selected_vertex, 2);

    // Selecting the first vertex, then clicking, splits the edge after it.
    click(QPointF(101, 101));
    EXPECT_EQ(w.selected_vertex, 0);
    EXPECT_EQ(w.polygons[0].points.size(), 6u);  // a vertex click adds nothing
    click(QPointF(200, 60));
    ASSERT_EQ(w.polygons[0].points.size(), 8u);
    EXPECT_EQ(w.selected_vertex, 1);
    EXPECT_NEAR(w.polygons[0].points[2], 0.5f, 0.01f);
    EXPECT_NEAR(w.polygons[0].points[3], 0.2f, 0.01f);

    // A vertex drags with the pointer. Each move updates fast what the vertex's edges reach, old and new, and
    // shows what a whole update would; the release updates the whole photo.
    w.update_images();
    listen(w);
    press(QPointF(300, 200));
    EXPECT_EQ(w.selected_vertex, 3);
    move(QPointF(320, 240));
    move(QPointF(330, 250));
    EXPECT_NEAR(w.polygons[0].points[6], 0.825f, 0.01f);
    EXPECT_NEAR(w.polygons[0].points[7], 0.833f, 0.01f);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& c : calls) {
        EXPECT_TRUE(c.fast);
        EXPECT_TRUE(c.with_record);
    }
    // From the vertex before (300, 100) over the old and new places to the one after (100, 100), and no further.
    EXPECT_TRUE(calls[1].region.contains(QRect(QPoint(100, 100), QPoint(330, 250))));
    EXPECT_FALSE(calls[1].region.contains(QPoint(200, 60)));
    EXPECT_FALSE(calls[1].region.contains(QPoint(335, 255)));
    const QImage moved = static_cast<const QImage&>(w.image_output).copy();
    w.update_images(nullptr, true);
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), moved);
    release(QPointF(330, 250));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[3].with_record);
    EXPECT_FALSE(calls[3].fast);
    EXPECT_FALSE(w.view->stroke_dirty);

    // Right clicks delete vertices; the emptied polygon goes.
    click(QPointF(320, 240), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(w.polygons[0].points.size(), 6u);
    EXPECT_EQ(w.selected_vertex, 2);
    for (QPointF p : {QPointF(100, 100), QPointF(200, 60), QPointF(300, 100)})
        click(p, Qt::NoModifier, Qt::RightButton);
    EXPECT_TRUE(w.polygons.empty());
    EXPECT_EQ(w.selected_polygon, -1);
    EXPECT_EQ(w.selected_vertex, -1);
}

TEST_F(view_tools_test, alt_wheel_over_the_external_view_steps_the_smoothness_instead_of_zooming) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_white);
    w.b_external_view->click();
    ASSERT_TRUE(w.external_view && w.external_view->isVisible());
    QWidget* port = w.external_view->viewport();
    const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers m) {
        const QPoint c(port->width() / 2, port->height() / 2);
        QWheelEvent e(QPointF(c), QPointF(port->mapToGlobal(c)), QPoint(), delta, Qt::NoButton, m, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(port, &e);
    };
    const QTransform zoom = w.external_view->transform();
    const int start = w.fader_brush_smoothness->sliderPosition();
    // The window system delivers an Alt-held wheel as a horizontal one; both forms count.
    wheel(QPoint(0, 120), Qt::AltModifier);
    const int softer = w.fader_brush_smoothness->sliderPosition();
    EXPECT_GT(softer, start);
    wheel(QPoint(-120, 0), Qt::AltModifier);
    EXPECT_LT(w.fader_brush_smoothness->sliderPosition(), softer);
    EXPECT_EQ(w.external_view->transform(), zoom);

    // Without a brush the wheel zooms as always.
    w.b_brush_white->click();
    ASSERT_EQ(w.tool_group->checkedId(), -1);
    const int kept = w.fader_brush_smoothness->sliderPosition();
    wheel(QPoint(0, 120), Qt::AltModifier);
    EXPECT_EQ(w.fader_brush_smoothness->sliderPosition(), kept);
    EXPECT_NE(w.external_view->transform(), zoom);
    w.b_external_view->click();
}

TEST_F(view_tools_test, alt_drag_changes_the_smoothness_and_paints_nothing) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_black);
    press(QPointF(200, 150), Qt::AltModifier, Qt::RightButton);
    const int before = w.fader_brush_smoothness->sliderPosition();
    move(QPointF(200, 140), Qt::AltModifier);
    release(QPointF(200, 140), Qt::AltModifier, Qt::RightButton);
    EXPECT_EQ(w.fader_brush_smoothness->sliderPosition(), before + 50);
    for (int y = 100; y < 200; y += 5) EXPECT_EQ(brush(200, y), 127) << y;
}

}  // namespace

namespace {

TEST(view_overlay, checkerboard_tiles_from_the_grid_keys) {
    const QImage tile = kv_graphics_view::checkerboard(0xff102030u, 0xffa0b0c0u, 2);
    ASSERT_EQ(tile.size(), QSize(4, 4));
    struct {
        int x, y;
        QRgb c;
    } const pixels[] = {{0, 0, 0xff102030u}, {1, 1, 0xff102030u}, {2, 0, 0xffa0b0c0u}, {3, 1, 0xffa0b0c0u},
                        {0, 2, 0xffa0b0c0u}, {1, 3, 0xffa0b0c0u}, {2, 2, 0xff102030u}, {3, 3, 0xff102030u}};
    for (const auto& p : pixels) EXPECT_EQ(tile.pixel(p.x, p.y), p.c) << p.x << "," << p.y;
    EXPECT_TRUE(kv_graphics_view::checkerboard(0xff000000u, 0xffffffffu, 0).isNull());
    EXPECT_TRUE(kv_graphics_view::checkerboard(0xff000000u, 0xffffffffu, -3).isNull());
}

TEST(view_overlay, shorten_segment_ends_at_the_marker_rings) {
    const QLineF both = kv::shorten_segment(0, 0, 100, 0, true, false, true, true);
    EXPECT_NEAR(both.x1(), 11, 1e-4);
    EXPECT_NEAR(both.x2(), 93, 1e-4);
    const QLineF none = kv::shorten_segment(0, 0, 100, 0, true, true, false, false);
    EXPECT_EQ(none, QLineF(0, 0, 100, 0));
    const QLineF diagonal = kv::shorten_segment(0, 0, 30, 40, false, true, false, true);
    EXPECT_NEAR(diagonal.x2(), 30 - 0.6 * 11, 1e-4);
    EXPECT_NEAR(diagonal.y2(), 40 - 0.8 * 11, 1e-4);
    EXPECT_EQ(diagonal.p1(), QPointF(0, 0));
}

TEST(view_overlay, angle_labels) {
    EXPECT_EQ(kv_graphics_view::preview_angle_text(QPoint(150, 100), QPoint(100, 100)), QStringLiteral("90.00°"));
    EXPECT_EQ(kv_graphics_view::preview_angle_text(QPoint(100, 150), QPoint(100, 100)), QStringLiteral("180.00°"));
    EXPECT_EQ(kv_graphics_view::preview_angle_text(QPoint(50, 100), QPoint(100, 100)), QStringLiteral("270.00°"));

    const double t = std::tan(5.7 * M_PI / 180);
    EXPECT_EQ(QString::number(double(kv_graphics_view::alignment_angle(QPointF(0, 0), QPointF(100, 100 * t))), 'f', 2),
              QStringLiteral("-5.70"));
    // Every direction reads within (-45°, 45°].
    for (int deg = 0; deg < 360; deg += 3) {
        const double a = deg * M_PI / 180;
        const float k =
            kv_graphics_view::alignment_angle(QPointF(10, 10), QPointF(10 + 50 * std::cos(a), 10 + 50 * std::sin(a)));
        EXPECT_GT(k, -45.0f - 1e-3f) << deg;
        EXPECT_LE(k, 45.0f + 1e-3f) << deg;
    }
}

class view_overlay_test : public view_tools_test {
protected:
    static bool light_near(const QImage& image, QPoint c, int radius) {
        for (int a = 0; a < 360; a += 30) {
            const double t = a * M_PI / 180;
            const QPoint p(int(std::lround(c.x() + radius * std::cos(t))),
                           int(std::lround(c.y() + radius * std::sin(t))));
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const QColor q = image.pixelColor(p + QPoint(dx, dy));
                    found = q.red() > 200 && q.green() > 200 && q.blue() > 200;
                }
            if (!found) return false;
        }
        return true;
    }
};

TEST_F(view_overlay_test, brush_circles_and_polygon_markers_show_in_the_viewport) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_black);
    w.le_brush_smoothness->setText(QStringLiteral("0"));
    w.view_mode = 0;
    const QPoint u = w.view->mapFromScene(QPointF(200, 150));
    QCursor::setPos(w.view->viewport()->mapToGlobal(u));
    if (w.view->viewport()->mapFromGlobal(QCursor::pos()) != u) GTEST_SKIP() << "the platform keeps no cursor";
    QImage shot = w.view->viewport()->grab().toImage();
    EXPECT_TRUE(light_near(shot, u, 20));
    EXPECT_EQ(w.label_brush_smoothness->styleSheet(), kv_graphics_view::smoothness_label_style());

    w.b_polygon_white->click();
    w.polygons.push_back({{0.25f, 0.25f, 0.75f, 0.25f, 0.5f, 0.75f}, true});
    QCursor::setPos(w.view->viewport()->mapToGlobal(QPoint(1, 1)));
    shot = w.view->viewport()->grab().toImage();
    EXPECT_TRUE(light_near(shot, w.view->mapFromScene(QPointF(100, 75)), 7));
    EXPECT_TRUE(light_near(shot, w.view->mapFromScene(QPointF(200, 225)), 7));

    // The tile follows the grid keys; a fractional size is rounded.
    w.settings.setValue(QStringLiteral("settings_grid_color_1"), 0xff112233u);
    w.settings.setValue(QStringLiteral("settings_grid_color_2"), 0xff445566u);
    w.settings.setValue(QStringLiteral("settings_grid_size"), 7.6);
    w.view->build_checkerboard();
    ASSERT_EQ(w.view->background_tile.size(), QSize(16, 16));
    EXPECT_EQ(w.view->background_tile.pixel(0, 0), 0xff112233u);
    EXPECT_EQ(w.view->background_tile.pixel(8, 0), 0xff445566u);
    // A size the store holds beyond the settings dialog's 5 ... 100 is held to it: no tile of any size, or none.
    const struct {
        QVariant stored;
        int size;
    } held[] = {{3.6, 5}, {0, 5}, {-40, 5}, {20000, 100}, {"inf", 20}, {"abc", 20}};
    for (const auto& h : held) {
        w.settings.setValue(QStringLiteral("settings_grid_size"), h.stored);
        w.view->build_checkerboard();
        EXPECT_EQ(w.view->background_tile.size(), QSize(2 * h.size, 2 * h.size)) << h.stored.toString().toStdString();
    }
}

TEST_F(view_overlay_test, shift_shows_the_straight_line_from_the_last_stroke_point_to_the_pointer) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_black);
    w.view_mode = 0;
    click(QPointF(100, 150));
    const QPoint u = w.view->mapFromScene(QPointF(300, 150));
    QCursor::setPos(w.view->viewport()->mapToGlobal(u));
    if (w.view->viewport()->mapFromGlobal(QCursor::pos()) != u) GTEST_SKIP() << "the platform keeps no cursor";
    const QPoint mid = w.view->mapFromScene(QPointF(200, 150));
    const auto light_at = [](const QImage& shot, QPoint p) {
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor q = shot.pixelColor(p + QPoint(0, dy));
            if (q.red() > 200 && q.green() > 200 && q.blue() > 200) return true;
        }
        return false;
    };
    EXPECT_FALSE(light_at(w.view->viewport()->grab().toImage(), mid));
    QTest::keyPress(handle(), Qt::Key_Shift, Qt::ShiftModifier);
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)) GTEST_SKIP() << "no modifier state";
    const QImage shot = w.view->viewport()->grab().toImage();
    QTest::keyRelease(handle(), Qt::Key_Shift, Qt::NoModifier);
    for (int x : {150, 200, 250}) EXPECT_TRUE(light_at(shot, w.view->mapFromScene(QPointF(x, 150)))) << x;
    // The angle label stands by the pointer: some dark-backed light text right of it.
    int light = 0;
    for (int y = u.y() - 30; y < u.y() + 30; ++y)
        for (int x = u.x() + 24; x < u.x() + 120; ++x) {
            const QColor q = shot.pixelColor(x, y);
            light += q.red() > 200 && q.green() > 200 && q.blue() > 200;
        }
    EXPECT_GT(light, 20);
}

}  // namespace

namespace {

using edges = kv_graphics_view::edges;

TEST(view_gestures, shrink_drag_rules) {
    struct row {
        const char* name;
        QRectF rect;
        edges grabbed;
        QPointF p;
        bool aspect;
        double n, d;
        QRectF expected;
    };
    const row rows[] = {
        {"right stops 5 right of the left edge",
         {100, 100, 200, 100},
         {true, false, false, false},
         {20, 150},
         false,
         4,
         3,
         {100, 100, 5, 100}},
        {"top stops 5 above the bottom edge",
         {100, 100, 200, 100},
         {false, false, true, false},
         {150, 400},
         false,
         4,
         3,
         {100, 195, 200, 5}},
        {"4:3 corner keeps the top-left corner",
         {100, 100, 200, 100},
         {true, false, false, true},
         {500, 500},
         true,
         4,
         3,
         {100, 100, 400 * 1.0, 300}},
        {"bottom on a 1000 x 900 photo",
         {0, 0, 400, 300},
         {false, false, false, true},
         {500, 899},
         true,
         4,
         3,
         {0, 0, 1000, 750}},
        {"bottom alone moves left instead of passing the border",
         {700, 0, 200, 150},
         {false, false, false, true},
         {800, 300},
         true,
         4,
         3,
         {600, 0, 400, 300}},
    };
    for (const row& r : rows) {
        const QRectF got = kv_graphics_view::shrink_drag(r.rect, r.grabbed, r.p, r.aspect, r.n, r.d, 1000, 900);
        EXPECT_NEAR(got.x(), r.expected.x(), 1e-6) << r.name;
        EXPECT_NEAR(got.y(), r.expected.y(), 1e-6) << r.name;
        EXPECT_NEAR(got.width(), r.expected.width(), 1e-6) << r.name;
        EXPECT_NEAR(got.height(), r.expected.height(), 1e-6) << r.name;
    }
    // The corner result has the ratio.
    const QRectF corner = kv_graphics_view::shrink_drag({100, 100, 200, 100}, {true, false, false, true}, {640, 333},
                                                        true, 4, 3, 1000, 900);
    EXPECT_NEAR(corner.width() / corner.height(), 4.0 / 3.0, 1e-9);
    EXPECT_EQ(corner.topLeft(), QPointF(100, 100));
}

TEST(view_gestures, an_aspect_field_that_is_no_positive_number_leaves_a_finite_rectangle_inside_the_photo) {
    for (double n : {0.0, -2.0, std::nan("")})
        for (const edges e :
             {edges{true, false, false, false}, edges{false, false, false, true}, edges{true, false, true, false}}) {
            const QRectF r = kv_graphics_view::shrink_drag({100, 100, 200, 100}, e, {999, 899}, true, n, 3, 1000, 900);
            EXPECT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
                        std::isfinite(r.height()));
            EXPECT_TRUE(QRectF(0, 0, 1000, 900).contains(r)) << n;
            EXPECT_GE(r.width(), 5);
            EXPECT_GE(r.height(), 5);
        }
}

TEST(view_gestures, alignment_rotation_and_rotation_sweep) {
    EXPECT_NEAR(kv_graphics_view::alignment_rotation({100, 100}, {110, 200}, 0), 5.71, 0.01);
    // A line already vertical on screen (the scene shows the rotated photo) at a rotation of 10°: it stays 10°.
    EXPECT_NEAR(kv_graphics_view::alignment_rotation({0, 0}, {0, 100}, 10), 10, 1e-4);
    for (int deg = 0; deg < 360; deg += 7)
        for (float dial : {-170.0f, 0.0f, 33.0f}) {
            const double a = deg * M_PI / 180;
            const float o =
                kv_graphics_view::alignment_rotation({5, 5}, {5 + 80 * std::cos(a), 5 + 80 * std::sin(a)}, dial);
            EXPECT_GT(o, -45.0f - 1e-3f);
            EXPECT_LE(o, 45.0f + 1e-3f);
        }
    // A quarter turn clockwise on screen (right of the centre to below it) sweeps +90°.
    EXPECT_NEAR(kv_graphics_view::rotation_sweep({200, 100}, {100, 200}, {100, 100}), 90, 1e-9);
}

TEST(view_gestures, placement_and_scaling_steps) {
    EXPECT_EQ(kv_graphics_view::placement_step(7.0), 7);  // 7 view pixels at zoom 1
    EXPECT_EQ(kv_graphics_view::placement_step(0.7), 1);  // with Shift: 7 / 10
    EXPECT_EQ(kv_graphics_view::placement_step(-0.7), -1);
    EXPECT_EQ(kv_graphics_view::placement_step(0.05), 0);
    EXPECT_EQ(kv_graphics_view::placement_step(-2.9), -2);
    const float f = kv_graphics_view::wheel_factor(120, 100);  // one notch at the default speed
    EXPECT_NEAR(kv_graphics_view::scaled_foreground(1.0f, f, false), 1.1f, 1e-5f);
    EXPECT_NEAR(kv_graphics_view::scaled_foreground(1.0f, f, true), 1.005f, 1e-5f);
    EXPECT_EQ(kv_graphics_view::scaled_foreground(999.0f, 10.0f, false), 1000.0f);
    EXPECT_EQ(kv_graphics_view::scaled_foreground(0.001f, 0.1f, false), 0.001f);
}

}  // namespace

namespace {

class view_gestures_test : public view_tools_test {};

TEST_F(view_gestures_test, foreground_drag_and_wheel_scaling_over_a_background_image) {
    MainWindow& w = open_at_100(nullptr);
    const QString background = folder.path() + QStringLiteral("/background.png");
    QImage image(600, 450, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 90));
    ASSERT_TRUE(image.save(background, "PNG"));
    // Background images load with their own panel; the working copy is what the gestures read.
    ASSERT_TRUE(w.image_background_work.load(background, true, false));
    w.view_mode = 3;
    w.view->background_type = 3;
    w.update_images();
    ASSERT_TRUE(w.image_background_work.is_valid());
    ASSERT_FALSE(w.image_output.isNull());
    w.view->resetTransform();

    const int x0 = w.foreground_placement->offset_x;
    press(QPointF(200, 150), Qt::NoModifier, Qt::RightButton);
    move(QPointF(207, 150));
    release(QPointF(207, 150), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(w.foreground_placement->offset_x - x0, 7);
    EXPECT_EQ(w.external_scene_image->offset_x - x0, 7);

    const int x1 = w.foreground_placement->offset_x;
    press(QPointF(200, 150), Qt::ShiftModifier, Qt::RightButton);
    move(QPointF(207, 150), Qt::ShiftModifier);
    release(QPointF(207, 150), Qt::ShiftModifier, Qt::RightButton);
    EXPECT_EQ(w.foreground_placement->offset_x - x1, 1);

    for (const auto& [mods, factor] : {std::pair<Qt::KeyboardModifiers, float>{Qt::ControlModifier, 1.1f},
                                       {Qt::ControlModifier | Qt::ShiftModifier, 1.005f}}) {
        const float s = w.foreground_placement->scale;
        QTest::keyPress(w.view, Qt::Key_Control, mods);  // the modifiers as the application knows them
        QWheelEvent e(QPointF(50, 50), QPointF(w.view->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.view->viewport(), &e);
        QTest::keyRelease(w.view, Qt::Key_Control, mods);
        EXPECT_NEAR(w.foreground_placement->scale / s, factor, 1e-4f);
    }
}

}  // namespace

namespace {

TEST_F(view_gestures_test, shrink_mask_corner_grab_and_4_to_3_corner_drag) {
    MainWindow& w = open_at_100(nullptr);
    w.view_mode = 1;
    w.cb_shrink_mask->setChecked(true);
    w.cb_aspect_ratio->setChecked(true);
    w.le_aspect_ratio_numerator->setText(QStringLiteral("4"));
    w.le_aspect_ratio_denominator->setText(QStringLiteral("3"));
    w.update_images();
    w.shrink_rect = QRectF(100, 100, 200, 100);

    // Pressing on the top-right corner grabs two edges; the next move shows the diagonal cursor.
    press(QPointF(300, 100));
    EXPECT_TRUE(w.view->edge_top);
    EXPECT_TRUE(w.view->edge_right);
    EXPECT_FALSE(w.view->edge_left);
    EXPECT_FALSE(w.view->edge_bottom);
    move(QPointF(301, 99));
    EXPECT_EQ(w.view->viewport()->cursor().shape(), Qt::SizeBDiagCursor);
    release(QPointF(301, 99));
    EXPECT_FALSE(w.view->edge_top || w.view->edge_right);

    // A 4:3 bottom-right corner drag keeps the top-left corner.
    w.shrink_rect = QRectF(100, 100, 200, 100);
    press(QPointF(300, 200));
    ASSERT_TRUE(w.view->edge_right && w.view->edge_bottom);
    move(QPointF(330, 260));
    release(QPointF(330, 260));
    EXPECT_EQ(w.shrink_rect.topLeft(), QPointF(100, 100));
    EXPECT_NEAR(w.shrink_rect.width() / w.shrink_rect.height(), 4.0 / 3.0, 1e-6);
    EXPECT_TRUE(w.shrink_rect_from_brush);
}

}  // namespace

namespace {

TEST_F(view_gestures_test, dormant_rotation_and_alignment_modes_are_null_safe_and_follow_their_rules) {
    MainWindow& w = open_at_100(nullptr);
    // The modes' buttons are never created; stand-ins switch the gestures on. The hidden rotation dial is
    // taken away first, so that the gestures meet no dial.
    kv_dial* const panel_dial = w.dial_rotation;
    w.dial_rotation = nullptr;
    QPushButton rotation, alignment;
    rotation.setCheckable(true);
    alignment.setCheckable(true);
    w.b_alignment_mode = &alignment;
    w.b_rotation_mode = &rotation;
    alignment.setChecked(true);
    click(QPointF(100, 100));  // no dial: the first point is kept, nothing else happens
    click(QPointF(110, 200));
    EXPECT_EQ(w.alignment_start, QPointF(100, 100));

    kv_dial dial(-180, 180, 0);
    w.dial_rotation = &dial;
    click(QPointF(110, 200));
    EXPECT_NEAR(dial.QAbstractSlider::value() / 1000.0, 5.71, 0.01);
    EXPECT_EQ(w.alignment_start, QPointF(0, 0));
    alignment.setChecked(false);

    rotation.setChecked(true);
    w.dial_rotation = nullptr;
    press(QPointF(250, 150));
    move(QPointF(260, 170));
    release(QPointF(260, 170));
    EXPECT_EQ(w.view->viewport()->cursor().shape(), Qt::SizeAllCursor);
    w.b_rotation_mode = nullptr;
    w.b_alignment_mode = nullptr;
    w.dial_rotation = panel_dial;
}

TEST_F(view_tools_test, stroke_moves_recompute_the_mask_where_they_reach_and_match_a_whole_recompute) {
    struct row {
        const char* name;
        int view_mode;
        int blur;          // a blur reaches beyond any rectangle: those moves recompute the mask whole
        bool shadow;       // the artificial shadow, which the moves lay again only where they reach
        bool incremental;  // whether the moves took the rectangle path
    };
    const row rows[] = {{"mask view", 1, 0, false, true},
                        {"composite view", 3, 0, false, true},
                        {"composite, blurred", 3, 3, false, false},
                        {"composite, shadow", 3, 0, true, true},
                        {"composite, blurred, shadow", 3, 3, true, false}};
    MainWindow& w = open_at_100(&MainWindow::b_brush_black);
    // A white polygon and the dust remover: the mask holds polygon raster and stains besides the key.
    MainWindow::polygon p;
    p.points = {0.1f, 0.1f, 0.45f, 0.1f, 0.45f, 0.5f};
    w.polygons.push_back(p);
    w.fader_stain_remover->set_value(1698, true);  // "50"
    // A fader reports a changed value once more after its next paint: that update comes now, not amid a stroke.
    w.fader_stain_remover->repaint();
    QCoreApplication::processEvents();
    const auto mask_bytes = [&w] {
        std::vector<unsigned char> v;
        for (int y = 0; y < w.image_mask_optimized.height(); ++y)
            for (int x = 0; x < w.image_mask_optimized.width(); ++x)
                v.push_back(w.image_mask_optimized.scanline(y)[x].v);
        return v;
    };
    listen(w);
    // Each stroke runs along a speck's row and past it: the dust remover's stain there goes into the mask while
    // a move reaches the speck and must leave it with the moves that no longer do.
    const std::vector<QRect> specks = kv_test::make_green_screen_photo(400, 300).specks;
    ASSERT_GE(specks.size(), 4u);
    int stroke = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        w.view_mode = r.view_mode;
        w.le_mask_blur->setText(QString::number(r.blur));
        w.cb_artificial_shadow->setChecked(r.shadow);
        w.update_images();
        const QImage before = static_cast<const QImage&>(w.image_output).copy();
        calls.clear();
        const int runs = w.incremental_mask_runs;
        const QPoint speck = specks[std::size_t(++stroke) % specks.size()].center();
        const double y = speck.y();
        const int x0 = std::clamp(speck.x() - 100, 5, 195);
        // Stains found before the stroke, across its path (a stroke keeps the stains it starts with).
        for (int yy = std::max(0, int(y) - 40); yy < std::min(300, int(y) + 40); ++yy)
            for (int x = 0; x < 400; x += 3) w.image_stain_mask.scanline(yy)[x].v = 255;
        press(QPointF(x0, y));
        for (int x = x0 + 20; x <= x0 + 200; x += 20) move(QPointF(x, y + (x % 40) / 4));
        ASSERT_GE(calls.size(), 5u);
        // The moves' updates: the press's is a whole one, and a whole update that something else asks for amid the
        // stroke is no move.
        const int moves =
            int(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.with_record && c.fast; }));
        EXPECT_EQ(w.incremental_mask_runs - runs, r.incremental ? moves : 0);
        const std::vector<unsigned char> mask = mask_bytes();
        const QImage output = static_cast<const QImage&>(w.image_output).copy();

        // The last move's update again, with the mask recomputed whole.
        w.incremental_stroke_masks = false;
        std::unique_ptr<MainWindow::update_images_parameters> again = w.standard_parameters();
        again->region = calls.back().region;
        again->highlight_markings = true;
        w.update_images(std::move(again), true);
        w.incremental_stroke_masks = true;
        EXPECT_TRUE(mask_bytes() == mask);
        EXPECT_EQ(static_cast<const QImage&>(w.image_output), output);
        // Outside what the stroke's updates reached, the picture is the one before the stroke: nothing there is
        // shadowed twice.
        QRegion reached;
        for (const auto& c : calls)
            reached += MainWindow::clamp_region(c.region, output.width(), output.height()).adjusted(0, 0, 1, 1);
        int changed_outside = 0;
        for (int yy = 0; yy < output.height(); ++yy)
            for (int x = 0; x < output.width(); ++x)
                if (!reached.contains(QPoint(x, yy)) && output.pixel(x, yy) != before.pixel(x, yy)) ++changed_outside;
        EXPECT_EQ(changed_outside, 0);
        // The release's whole update is the picture a fresh whole update makes.
        release(QPointF(x0 + 200, y));
        const QImage released = static_cast<const QImage&>(w.image_output).copy();
        w.update_images();
        EXPECT_EQ(static_cast<const QImage&>(w.image_output), released);
    }
    w.cb_artificial_shadow->setChecked(false);
}

}  // namespace

namespace {

// Distance from p to the segment a-b.
double segment_distance(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double length2 = QPointF::dotProduct(d, d);
    const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * d - p;
    return std::hypot(q.x(), q.y());
}

// A black polygon over a photo that the user moved and scaled on a background image: the hole it cuts into the
// subject lies where its outline shows, before and after the photo is dragged again and after a vertex is
// dragged, and clicks on the shown vertices pick them.
TEST_F(view_overlay_test, a_polygon_over_a_moved_photo_masks_where_its_outline_shows) {
    MainWindow& w = open_window();
    const kv_test::key_colour_photo photo = kv_test::make_key_colour_photo(400, 300);
    const QString photo_path = folder.path() + QStringLiteral("/subject.png");
    ASSERT_TRUE(photo.image.save(photo_path, "PNG"));
    w.load_photo(photo_path, true, false, true, true);
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 3 && w.view_restored; }));
    const QString background_path = folder.path() + QStringLiteral("/backdrop.png");
    QImage backdrop(600, 450, QImage::Format_RGB32);
    backdrop.fill(QColor(40, 60, 200));
    ASSERT_TRUE(backdrop.save(background_path, "PNG"));
    w.load_background(background_path, true, true);
    w.b_background_image->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.view->background_type, 3);
    w.view->resetTransform();
    w.view->centerOn(300, 225);
    QWidget* port = w.view->viewport();
    const auto window_point = [&](QPointF v) { return port->mapTo(window.get(), v.toPoint()); };

    // The user drags the photo aside with the right button and scales it down with Ctrl and the wheel.
    const auto drag_photo = [&](QPoint from, QPoint by) {
        QTest::mousePress(handle(), Qt::RightButton, Qt::NoModifier, window_point(from));
        QTest::mouseEvent(QTest::MouseMove, handle(), Qt::NoButton, Qt::NoModifier, window_point(from + by));
        QTest::mouseRelease(handle(), Qt::RightButton, Qt::NoModifier, window_point(from + by));
    };
    const QPoint middle(port->width() / 2, port->height() / 2);
    drag_photo(middle, QPoint(-90, -50));
    QTest::keyPress(w.view, Qt::Key_Control, Qt::ControlModifier);
    QWheelEvent wheel(QPointF(50, 50), QPointF(port->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(port, &wheel);
    QTest::keyRelease(w.view, Qt::Key_Control, Qt::NoModifier);
    ASSERT_LT(w.foreground_placement->scale, 1.0f);

    const auto near = [](QColor c, QColor want) {
        return std::abs(c.red() - want.red()) < 30 && std::abs(c.green() - want.green()) < 30 &&
               std::abs(c.blue() - want.blue()) < 30;
    };
    const QColor subject = QColor::fromRgb(photo.subject_colour), background(40, 60, 200);
    const auto subject_box = [&](const QImage& shot) {
        QRect box;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                if (near(shot.pixelColor(x, y), subject)) box |= QRect(x, y, 1, 1);
        return box;
    };
    // The expected picture inside the subject's box: the background through the polygon, the subject around it.
    // Pixels near the outline and the vertex markers are left out; the outline itself is light at the middle of
    // every edge.
    const auto expect_polygon = [&](const QImage& shot, const QRect& box, const QPolygonF& polygon, const char* when) {
        SCOPED_TRACE(when);
        int inside = 0, outside = 0, wrong = 0;
        for (int y = box.top() + 3; y < box.bottom() - 2; y += 3)
            for (int x = box.left() + 3; x < box.right() - 2; x += 3) {
                const QPointF p(x, y);
                bool near_outline = false;
                for (int i = 0; i < polygon.size(); ++i) {
                    const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
                    near_outline |= segment_distance(p, a, b) < 8 || std::hypot(p.x() - a.x(), p.y() - a.y()) < 15;
                }
                if (near_outline) continue;
                const bool in = polygon.containsPoint(p, Qt::OddEvenFill);
                (in ? inside : outside) += 1;
                wrong += !near(shot.pixelColor(x, y), in ? background : subject);
            }
        EXPECT_GT(inside, 200);
        EXPECT_GT(outside, 200);
        EXPECT_EQ(wrong, 0);
        for (int i = 0; i < polygon.size(); ++i) {
            const QPointF m = (polygon[i] + polygon[(i + 1) % polygon.size()]) / 2;
            bool light = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QColor c = shot.pixelColor(m.toPoint() + QPoint(dx, dy));
                    light |= c.red() > 200 && c.green() > 200 && c.blue() > 200;
                }
            EXPECT_TRUE(light) << "edge " << i;
        }
    };

    const QRect shown = subject_box(port->grab().toImage());
    ASSERT_GT(shown.width(), 150);
    ASSERT_GT(shown.height(), 100);
    const QPointF c = shown.center();
    const double rx = shown.width() / 2.0, ry = shown.height() / 2.0;
    QPolygonF clicked;
    for (QPointF f : {QPointF(-0.6, -0.5), QPointF(0.55, -0.6), QPointF(0.5, 0.6), QPointF(-0.6, 0.4)})
        clicked << QPointF(std::round(c.x() + f.x() * rx), std::round(c.y() + f.y() * ry));
    w.b_polygon_black->click();
    for (const QPointF& p : clicked) {
        QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, window_point(p));
    }
    ASSERT_EQ(w.polygons.size(), 1u);
    ASSERT_EQ(w.polygons[0].points.size(), 8u);
    expect_polygon(port->grab().toImage(), shown, clicked, "as clicked");

    // Dragged again, the photo takes the hole along and the outline follows it.
    drag_photo(middle, QPoint(60, 35));
    const QRect moved = subject_box(port->grab().toImage());
    const QPointF by = moved.topLeft() - shown.topLeft();
    ASSERT_NE(by, QPointF());
    expect_polygon(port->grab().toImage(), moved, clicked.translated(by), "after the photo moved");

    // A press on a shown vertex picks it; dragging it moves that corner of the hole with the pointer.
    QPolygonF dragged = clicked.translated(by);
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, window_point(dragged[2]));
    EXPECT_EQ(w.selected_vertex, 2);
    EXPECT_EQ(w.polygons[0].points.size(), 8u);
    dragged[2] += QPointF(-25, -15);
    QTest::mouseEvent(QTest::MouseMove, handle(), Qt::LeftButton, Qt::NoModifier, window_point(dragged[2]));
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, window_point(dragged[2]));
    EXPECT_EQ(w.polygons[0].points.size(), 8u);
    expect_polygon(port->grab().toImage(), moved, dragged, "after a vertex drag");
}

// A black stroke dragged across the subject's foot in the composite view with the artificial shadow on: the hole
// the last move cut shows what the release shows there (the shadow the cut subject casts), not the dark shadow the
// uncut subject cast under it.
TEST_F(view_tools_test, a_brush_hole_over_the_shadow_shows_what_the_release_shows) {
    MainWindow& w = open_at_100(&MainWindow::b_brush_black);
    w.view_mode = 3;
    // The markings' highlight, which blends into the alpha too, stays off (the button hides it when checked).
    if (!w.b_highlight_markings->isChecked()) w.b_highlight_markings->click();
    // A clean key of the backdrop, so that the subject's box is the subject's.
    w.bw_optimizer->set_value_black(0.6f);
    w.bw_optimizer->set_value_white(0.9f);
    w.cb_artificial_shadow->setChecked(true);
    w.update_images();
    ASSERT_TRUE(settle_window(w));
    const QRect box = w.subject_bounding_box;
    ASSERT_FALSE(box.isEmpty());
    listen(w);
    const double y = box.bottom() - box.height() / 12.0;
    press(QPointF(box.left() - 10, y));
    for (int x = box.left() + 5; x <= box.right() + 10; x += 15) move(QPointF(x, y));
    ASSERT_FALSE(calls.empty());
    const QRect last = MainWindow::clamp_region(calls.back().region, w.image_output.width(), w.image_output.height());
    const QImage during = static_cast<const QImage&>(w.image_output).copy();
    release(QPointF(box.right() + 10, y));
    const QImage released = static_cast<const QImage&>(w.image_output).copy();
    int worst = 0, hole = 0;
    QPoint worst_at;
    for (int j = last.top(); j <= last.bottom(); ++j)
        for (int i = last.left(); i <= last.right(); ++i) {
            // The hole itself: the brush's soft rim may differ by a few levels between a move and the release.
            if (brush(i, j) != 0) continue;
            ++hole;
            const QRgb a = during.pixel(i, j), b = released.pixel(i, j);
            const int d = std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                    std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            if (d > worst) {
                worst = d;
                worst_at = QPoint(i, j);
            }
        }
    ASSERT_GT(hole, 100);
    // The region's shadow rounds as the SSE2 build does; the whole one of the AVX2 build rounds to nearest.
    EXPECT_LE(worst, 4) << "at (" << worst_at.x() << ", " << worst_at.y() << "): alpha "
                        << qAlpha(during.pixel(worst_at)) << " during the stroke, " << qAlpha(released.pixel(worst_at))
                        << " after the release";
    w.cb_artificial_shadow->setChecked(false);
}

// The set-up photographers draw in: the photo over a background image in the composite view, the dust remover at 5,
// Mask blur 2 and the artificial shadow, shown at under a third of its size. A black stroke across the subject's feet
// with the window's own input: its moves lay their region's shadow every few pixels, the hole the last move cut
// shows the shadow the release shows there but for a few levels, and the picture after the release is the one a
// fresh full update makes, in the output and on the screen.
TEST_F(view_tools_test, a_stroke_over_the_shadow_on_a_background_image_ends_as_a_full_update) {
    MainWindow& w = open_with_photo(900, 600);
    const QString background = folder.path() + QStringLiteral("/background.png");
    QImage picture(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(60 + x / 5, 90 + (x ^ y) % 16, 200 - y / 3));
    ASSERT_TRUE(picture.save(background, "PNG"));
    w.load_background(background, true, true);
    w.b_background_image->click();
    ASSERT_EQ(w.view->background_type, 3);
    w.le_stain_remover->setText(QStringLiteral("5"));
    w.le_mask_blur->setText(QStringLiteral("2"));
    // A clean key of the backdrop, so that the subject's box is the subject's; the markings not highlighted.
    w.bw_optimizer->set_value_black(0.6f);
    w.bw_optimizer->set_value_white(0.9f);
    if (!w.b_highlight_markings->isChecked()) w.b_highlight_markings->click();
    w.cb_artificial_shadow->setChecked(true);
    w.b_brush_black->click();
    w.update_images();
    ASSERT_TRUE(settle_window(w));
    const QRect box = w.subject_bounding_box;
    ASSERT_FALSE(box.isEmpty());
    // 45 % of the background, which is two thirds of the photo wide: every third pixel of the photo on the screen.
    w.set_zoom(45);
    const double y = box.bottom() - box.height() / 12.0;
    w.view->centerOn(w.view->scene_of_photo(QPointF(box.center().x(), y)));
    ASSERT_TRUE(settle_window(w));
    ASSERT_EQ(w.stroke_shadow_step(), 3);
    QWidget* port = w.view->viewport();
    const auto at_photo = [&](double x) {
        return port->mapTo(window.get(), w.view->mapFromScene(w.view->scene_of_photo(QPointF(x, y))));
    };
    listen(w);
    const int sampled = w.sampled_region_shadows;
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, at_photo(box.left() - 20));
    for (int x = box.left() + 10; x <= box.right() + 20; x += 30)
        QTest::mouseEvent(QTest::MouseMove, handle(), Qt::NoButton, Qt::NoModifier, at_photo(x));
    const long moves = std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.with_record && c.fast; });
    ASSERT_GE(moves, 5);
    // The press's update and every move's.
    EXPECT_EQ(w.sampled_region_shadows - sampled, moves + 1);
    const QRect last = MainWindow::clamp_region(calls.back().region, w.image_output.width(), w.image_output.height());
    const QImage during = static_cast<const QImage&>(w.image_output).copy();
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, at_photo(box.right() + 20));
    const QImage released = static_cast<const QImage&>(w.image_output).copy();
    const QImage shown = port->grab().toImage();
    EXPECT_EQ(w.sampled_region_shadows - sampled, moves + 1);

    int worst = 0, hole = 0;
    for (int j = last.top(); j <= last.bottom(); ++j)
        for (int i = last.left(); i <= last.right(); ++i) {
            if (brush(i, j) != 0) continue;
            ++hole;
            worst = std::max(worst, std::abs(qAlpha(during.pixel(i, j)) - qAlpha(released.pixel(i, j))));
        }
    ASSERT_GT(hole, 1000);
    EXPECT_LE(worst, 6);

    w.update_images();
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(static_cast<const QImage&>(w.image_output), released);
    EXPECT_EQ(port->grab().toImage(), shown);
    w.cb_artificial_shadow->setChecked(false);
}

}  // namespace
