// The main view shows each change at once, as the user sees it: what the window has painted, read back from the
// offscreen screen (not a fresh paint of the view), with no pointer over the view to provoke a repaint.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <kv/core/huge_page_allocations.h>
#include <kv/image/store/image_threaded_process.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>

#include "instruction_set.h"
#include "views/kv_graphics_view.h"
#include "views/scene_image.h"

#define KV_FIXTURE_APP_NAME "OrvessaViewRefreshTest"
#include "view_pictures.h"
#include "window_fixture.h"

namespace {

using view_refresh_test = window_fixture;

// The composite view's scene: the background, and the keyed photo magnified by scale x background width / photo
// width at the offsets the Photo panel shows.
QImage composite_scene(const MainWindow& w) {
    QImage scene = static_cast<const QImage&>(w.image_background_blurred).convertToFormat(QImage::Format_ARGB32);
    QPainter p(&scene);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const scene_image& item = *w.foreground_placement;
    const double m = double(item.scale) * scene.width() / w.image_output.width();
    p.translate(item.offset_x, item.offset_y);
    p.scale(m, m);
    p.drawImage(QPointF(0, 0), static_cast<const QImage&>(w.image_output));
    return scene;
}

// A photo over a banded background in the composite view, the view fitted to the background.
void show_over_background(MainWindow& w, const QString& background) {
    w.load_background(background, true, true);
    ASSERT_EQ(w.view_mode, 3);
    // Chosen in the composite view over a plain background, the image type clicks itself once more, later.
    int clicks = 0;
    const QMetaObject::Connection counting =
        QObject::connect(w.b_background_image, &QPushButton::clicked, [&clicks] { ++clicks; });
    w.b_background_image->click();
    ASSERT_TRUE(settle_until([&] { return clicks == 2; }));
    QObject::disconnect(counting);
    ASSERT_EQ(w.view->background_type, 3);
    w.b_zoom_fit->click();
}

// Ctrl+click on a shift arrow, the fit button and Reset: the main view shows the new placement, or the empty
// view, without the pointer entering it.
TEST_F(view_refresh_test, shift_fit_and_reset_show_in_the_main_view_at_once) {
    MainWindow& w = open_with_photo(300, 200);
    show_over_background(w, banded_background(folder.path() + QStringLiteral("/background.png"), 400, 300));
    QWidget* viewport = w.view->viewport();
    const auto shows_placement = [&] { return mismatch(on_screen(viewport), w.view, composite_scene(w)) < 0.03; };

    // Each step starts from a screen that shows the step before, as a pointer passing over the view would leave it.
    const auto catch_up = [&] {
        viewport->update();
        ASSERT_TRUE(QTest::qWaitFor(shows_placement, 5000));
    };
    for (int i = 1; i <= 3; ++i) {
        catch_up();
        QTest::mouseClick(w.b_shift_right, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
        ASSERT_EQ(w.foreground_placement->offset_x, 100 * i);
        EXPECT_TRUE(QTest::qWaitFor(shows_placement, 3000)) << "after shift " << i;
    }
    EXPECT_EQ(w.label_offset_x->text(), QStringLiteral("300"));

    catch_up();
    QTest::mouseClick(w.b_fit_foreground, Qt::LeftButton);
    // 300 x 200 into 400 x 300: the width fills, the height is centred.
    EXPECT_EQ(w.foreground_placement->offset_x, 0);
    EXPECT_EQ(w.foreground_placement->offset_y, 16);
    EXPECT_TRUE(QTest::qWaitFor(shows_placement, 3000)) << "after fit";

    // Outside the fitted picture the view shows its own background: after Reset that is all it shows.
    catch_up();
    const QImage before = on_screen(viewport);
    ASSERT_FALSE(w.view->mapFromScene(w.view->sceneRect()).boundingRect().contains(QPoint(0, 0)));
    const QRgb empty = before.pixel(0, 0);
    prompts.button(QMessageBox::No);
    QTest::mouseClick(w.b_reset, Qt::LeftButton);
    EXPECT_EQ(prompts.asked.size(), 1u);
    // (A marker of the empty scene's origin may take a few pixels.)
    const auto shows_nothing = [&] {
        const QImage now = on_screen(viewport);
        long long off = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) off += now.pixel(x, y) != empty;
        return !now.isNull() && off < 50;
    };
    EXPECT_TRUE(QTest::qWaitFor(shows_nothing, 3000)) << "after Reset";
}

// The output view shows the whole output and fills the viewport with it along one side, centred, as the Fit button
// leaves it (less the room of scroll bars that were shown while it fitted).
bool output_fitted(MainWindow& w) {
    const QSize size(w.image_output_composed.width(), w.image_output_composed.height());
    const QSize port = w.view->viewport()->size();
    if (size.isEmpty() || w.view->sceneRect() != QRectF(QPointF(0, 0), size)) return false;
    const QRectF shown = w.view->viewportTransform().mapRect(w.view->sceneRect());
    const double fill = std::max(shown.width() / (port.width() - 4), shown.height() / (port.height() - 4));
    return QRectF(-1, -1, port.width() + 2, port.height() + 2).contains(shown) && fill > 0.97 &&
           std::abs(shown.center().x() - port.width() / 2.0) < 8 &&
           std::abs(shown.center().y() - port.height() / 2.0) < 8;
}

// In the output view, a square photo over a tall background, then over white (the photo's square size), then over
// the background again: each output of another shape shows whole and fitted at once. (Kept at the zoom of the
// picture before, the square would sit small and the tall background would be cut.)
TEST_F(view_refresh_test, the_output_view_fits_an_output_of_another_shape) {
    MainWindow& w = open_with_photo(240, 240);
    show_over_background(w, banded_background(folder.path() + QStringLiteral("/background.png"), 160, 480));
    w.b_mode_output->click();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 4 && w.image_output_composed.height() == 480; }));
    w.b_zoom_fit->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output_fitted(w); }, 5000));

    const struct {
        const char* name;
        kv::button_dark* MainWindow::*button;
        QSize size;
    } rows[] = {{"white", &MainWindow::b_background_white, QSize(240, 240)},
                {"image", &MainWindow::b_background_image, QSize(160, 480)}};
    QWidget* viewport = w.view->viewport();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QTest::mouseClick(w.*r.button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QSize(w.image_output_composed.width(), w.image_output_composed.height()) == r.size; }, 5000));
        EXPECT_TRUE(output_fitted(w));
        const QImage composed = static_cast<const QImage&>(w.image_output_composed).copy();
        EXPECT_TRUE(QTest::qWaitFor([&] { return mismatch(on_screen(viewport), w.view, composed) < 0.03; }, 3000));
    }
}

// Opens the photo at path (the window shows it in the composite view), goes to the output view and runs a full update
// there once the window is settled.
void open_in_output_view(MainWindow& w, const QString& path) {
    w.load_photo(path, true, false, true, true);
    EXPECT_TRUE(settle_until([&] { return w.view_mode == 3; }));
    w.b_mode_output->click();
    EXPECT_TRUE(settle_until([&] { return w.view_mode == 4; }));
    EXPECT_TRUE(settle_window(w));
    w.update_images();
}

// The output over a background image prepares the background (profile, blur) once: updates that change
// neither the background, its blur nor the working profile lay the photo over the prepared one, and show what a
// composition that prepares it afresh shows.
TEST_F(view_refresh_test, the_output_over_a_background_image_prepares_the_background_once_per_change) {
    MainWindow& w = open_with_photo(300, 200);
    show_over_background(w, banded_background(folder.path() + QStringLiteral("/background.png"), 400, 300));
    w.b_mode_output->click();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 4 && w.image_output_composed.height() == 300; }));
    ASSERT_TRUE(settle_window(w));
    const auto shows_a_fresh_composition = [&w] {
        output_composition::image_argb fresh;
        QString name;
        output_composition::compose_over_background(fresh, name, w.image_output, w.output_parameters());
        return static_cast<const QImage&>(fresh) == static_cast<const QImage&>(w.image_output_composed);
    };
    EXPECT_TRUE(shows_a_fresh_composition());
    const int prepared = w.backgrounds_prepared;

    // Spill and shadow: the same background.
    w.dial_chroma_factor->set_value(6, true);
    w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_window(w));
    w.update_images();
    EXPECT_EQ(w.backgrounds_prepared, prepared);
    EXPECT_TRUE(shows_a_fresh_composition());

    // Another blur: once more.
    w.fader_background_blur->set_value(20, true);
    w.update_images();
    EXPECT_EQ(w.backgrounds_prepared, prepared + 1);
    EXPECT_TRUE(shows_a_fresh_composition());

    // Other stripes (the core count the settings apply): once more, as the blur rounds by them.
    {
        kv_test::core_count other(kv::detail::stripe_count(0) == 3 ? 5 : 3);
        w.update_images();
        EXPECT_EQ(w.backgrounds_prepared, prepared + 2);
        EXPECT_TRUE(shows_a_fresh_composition());
    }
    w.update_images();
    EXPECT_EQ(w.backgrounds_prepared, prepared + 3);
    EXPECT_TRUE(shows_a_fresh_composition());

    // Another photo without a profile of its own, opened in a later second: its working profile is made at its load
    // with that time in it, and describes the same colours, so the background is the one prepared.
    const QString other_photo = folder.path() + QStringLiteral("/other.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(300, 200, false, 5).image.save(other_photo, "PNG"));
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(settle_until([second] { return QDateTime::currentSecsSinceEpoch() > second; }));
    open_in_output_view(w, other_photo);
    EXPECT_EQ(w.backgrounds_prepared, prepared + 3);
    EXPECT_TRUE(shows_a_fresh_composition());

    // Other pixels in the same memory: once more, and they show.
    const QImage before = static_cast<const QImage&>(w.image_output_composed).copy();
    w.image_background.fill(kv::pixel_argb::from_value(0xFF2040C0u));
    w.update_images();
    EXPECT_EQ(w.backgrounds_prepared, prepared + 4);
    EXPECT_TRUE(shows_a_fresh_composition());
    EXPECT_NE(static_cast<const QImage&>(w.image_output_composed), before);
}

// The planes kept between updates are given back when nothing needs them: the shadow's when an update runs without
// it, every one at Reset and when a photo of another size is opened.
TEST_F(view_refresh_test, kept_planes_are_given_back_when_nothing_needs_them) {
    MainWindow& w = open_with_photo(600, 400);
    w.b_mode_output->click();
    if (!w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 4; }));
    ASSERT_TRUE(settle_window(w));
    w.update_images();
    // The laid shadow and the two planes of its blur steps.
    const std::size_t shadow_planes = std::size_t(3) * 600 * 400;
    EXPECT_GE(w.kept_bytes(), shadow_planes);

    w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.kept_bytes(), 0u) << "shadow off";
    w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_window(w));
    EXPECT_GE(w.kept_bytes(), shadow_planes) << "shadow on again";

    // Opened without its update, a photo of another size finds nothing kept for the old one.
    const QString small = folder.path() + QStringLiteral("/small.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(200, 150).image.save(small, "PNG"));
    w.load_photo(small, false, false, true, true);
    EXPECT_EQ(w.kept_bytes(), 0u) << "photo of another size";
    ASSERT_TRUE(settle_window(w));
    w.b_mode_output->click();
    ASSERT_TRUE(settle_window(w));
    w.update_images();
    EXPECT_GE(w.kept_bytes(), std::size_t(3) * 200 * 150);

    prompts.button(QMessageBox::No);
    QTest::mouseClick(w.b_reset, Qt::LeftButton);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(w.kept_bytes(), 0u) << "after Reset";
}

// What the window gives back at Reset, when a photo of another size opens and when the shadow is turned off goes back
// to the system, with the blocks of photo size the allocator keeps (as the program has it) for the next photo of the
// same size.
TEST_F(view_refresh_test, memory_given_back_is_not_held_for_reuse) {
    struct keeping {
        keeping() { kv::keep_large_blocks(kv::default_kept_block_limit()); }
        ~keeping() { kv::keep_large_blocks(0); }
    } keep;
    if (kv::kept_blocks().limit == 0) GTEST_SKIP() << "the sanitizer's allocator is in place of the program's";
    const auto in_keep = [] { return kv::kept_blocks().kept_bytes; };
    // A block of photo size freed, as the last photo's are when the next one opens, waits in the keep.
    const auto fill_keep = [&] {
        auto* block = static_cast<volatile unsigned char*>(std::malloc(kv::kept_block_minimum * 2));
        ASSERT_NE(block, nullptr);
        block[0] = 1;
        std::free(const_cast<unsigned char*>(block));
        ASSERT_GE(in_keep(), kv::kept_block_minimum * 2);
    };
    MainWindow& w = open_with_photo(600, 400);
    w.b_mode_output->click();
    if (!w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 4; }));
    ASSERT_TRUE(settle_window(w));

    fill_keep();
    w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(in_keep(), 0u) << "shadow off";
    w.cb_artificial_shadow->click();
    ASSERT_TRUE(settle_window(w));

    // Each in a folder of its own, so that nothing reads the first photo ahead meanwhile.
    const auto photo_in_folder = [&](const QString& name, int width, int height) {
        EXPECT_TRUE(QDir(folder.path()).mkpath(name));
        const QString path = folder.path() + QLatin1Char('/') + name + QStringLiteral("/photo.png");
        EXPECT_TRUE(kv_test::make_green_screen_photo(width, height).image.save(path, "PNG"));
        return path;
    };
    // A turned photo has as many pixels: the last photo's blocks serve it.
    fill_keep();
    w.load_photo(photo_in_folder(QStringLiteral("turned"), 400, 600), false, false, true, true);
    EXPECT_GE(in_keep(), kv::kept_block_minimum * 2) << "turned photo";
    ASSERT_TRUE(settle_window(w));

    fill_keep();
    w.load_photo(photo_in_folder(QStringLiteral("small"), 300, 200), false, false, true, true);
    EXPECT_EQ(in_keep(), 0u) << "photo of another size";
    // Its first update frees the pictures of the last size.
    fill_keep();
    ASSERT_TRUE(settle_window(w));
    w.update_images();
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(in_keep(), 0u) << "first update of the photo of another size";
    // And the output view's first picture of it frees the last photo's picture there.
    ASSERT_NE(w.view_mode, 4);
    fill_keep();
    w.b_mode_output->click();
    ASSERT_TRUE(settle_until([&] { return w.view_mode == 4; }));
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(in_keep(), 0u) << "first composition of the photo of another size";

    fill_keep();
    prompts.button(QMessageBox::No);
    QTest::mouseClick(w.b_reset, Qt::LeftButton);
    ASSERT_TRUE(settle_window(w));
    EXPECT_EQ(in_keep(), 0u) << "after Reset";
    // The photo's brush plane and display table go with it.
    EXPECT_FALSE(w.image_brush_extra.is_valid());
    EXPECT_TRUE(w.icc_profile_lut_is_identity);
}

// With the shadow and the stain and hole removers on, the same photo opened again gives the output a fresh window
// gives: nothing the window kept from before (its buffers and where they lie) shows in the picture.
TEST_F(view_refresh_test, a_photo_opened_again_shows_what_a_fresh_window_shows) {
    const QString path = folder.path() + QStringLiteral("/photo.png");
    ASSERT_TRUE(kv_test::make_green_screen_photo(480, 600, true).image.save(path, "PNG"));
    const auto open_keyed = [&](MainWindow& w) {
        if (!w.cb_artificial_shadow->isChecked()) w.cb_artificial_shadow->click();
        w.le_stain_remover->setText(QStringLiteral("10"));
        w.le_hole_remover->setText(QStringLiteral("10"));
        open_in_output_view(w, path);
        return static_cast<const QImage&>(w.image_output_composed).copy();
    };
    MainWindow& w = open_window();
    const QImage first = open_keyed(w);
    ASSERT_FALSE(first.isNull());
    const QImage again = open_keyed(w);
    auto fresh_window = std::make_unique<MainWindow>();
    fresh_window->resize(1280, 880);
    fresh_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh_window.get()));
    const QImage fresh = open_keyed(*fresh_window);
    // (Pixels off by one at the stripes' first rows, where the shadow's rounding followed the buffers' places.)
    const auto differing = [&fresh](const QImage& image) {
        if (image.size() != fresh.size()) return -1LL;
        long long n = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x) n += image.pixel(x, y) != fresh.pixel(x, y);
        return n;
    };
    EXPECT_EQ(differing(first), 0);
    EXPECT_EQ(differing(again), 0);
}

}  // namespace
