// Starts the real main window with a photo and writes screenshots of the whole window in the photo and the mask
// view, of the header bar with its view-mode row, of the Mask panel, of the photo with a brush stroke and two
// polygons in the mask and composite views, of the background view and the Navigator without a background, of an
// image background just chosen in the composite view with the Background panel, of a folder run while it
// saves and after it, of the composite view right after three Ctrl+clicks on a shift arrow (no pointer motion),
// of a Mask blur drag in the output view while it is held and after its release, of the output view after the
// background changes the output's shape, of the Save panel with the widest numbers of its fields, of the window after a
// brush file brought an image background, of a black brush stroke across the subject's foot over the artificial shadow
// while it is drawn and after its release, and of the window started anew with the image background stored and brought
// by the reopened photo's brush file: `window_shots [--photo FILE] [--out DIR]`, or pictures of the dialogs with
// `--dialogs DIR`, or the pictures that reach the screen during drags of three controls with `--drag-pictures N
// [--drag-events E] [--photo FILE]
// [--drag-backgrounds image,transparent] [--held-quick-pictures 0]` (N drags each over each background, see
// `count_drag_pictures`; 0 composes the whole picture for every value of a held control; with --out DIR the window
// is shot during and after the first drag of each control), or the time of each move of brush strokes with the
// shadow on and off with `--stroke-times N [--stroke-moves M] [--stroke-pace MS] [--stroke-shadows on,off]
// [--stroke-background transparent|image] [--stroke-dust D] [--stroke-mask-blur B] [--photo FILE]` (see
// `time_strokes`; the photographers' set-up is `--stroke-pace 40 --stroke-background image --stroke-dust 5
// --stroke-mask-blur 2`). A photo given is copied (with its brush file) into a temporary folder first, so that its
// own folder stays as it was. Prints the window's geometry ("size W H", "position X Y", "minimum W H"), the photo the
// command line opened ("photo PATH") and the display name ("title ...") on standard output; arguments other than the
// options reach the window's own command line. Run it under a real X server (xvfb-run) with a temporary
// XDG_CONFIG_HOME.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>

#include <kv/core/huge_page_allocations.h>
#include <kv/meta/exiftool.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/radio.h>
#include <kv/widgets/kit/widget_fold.h>

#include "fader_handle.h"
#include "files/file_names.h"
#include "main_window/main_window.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "window_shots_dialogs.h"
#include "window_shots_drags.h"
#include "window_shots_strokes.h"

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool shoot(MainWindow& window, const QString& path) {
    const QPixmap picture = window.screen() ? window.screen()->grabWindow(window.winId()) : window.grab();
    return picture.save(path, "PNG");
}

// A black brush stroke across the photo's middle and two polygons, a white one in the upper left quarter and a
// black one in the lower right, as a user would leave them.
void add_markings(MainWindow& window) {
    const int w = window.image_brush.width(), h = window.image_brush.height();
    const int y0 = h / 2, half = std::max(2, h / 60);
    for (int y = std::max(0, y0 - half); y < std::min(h, y0 + half); ++y)
        for (int x = w / 8; x < w * 7 / 8; ++x) window.image_brush.scanline(y)[x].v = 0;
    window.polygons.push_back({{0.1f, 0.1f, 0.4f, 0.12f, 0.3f, 0.4f, 0.12f, 0.35f}, true});
    window.polygons.push_back({{0.6f, 0.6f, 0.9f, 0.65f, 0.75f, 0.9f}, false});
    window.brush_changed = true;
}

// A part of the window as it stands on the screen: the panel around a fold, or any widget, scrolled into view
// first when it lies in a scrolled column.
bool shoot_part(MainWindow& window, QWidget* part, const QString& path) {
    if (!part) return false;
    for (QWidget* up = part->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(part, 0, 0);
            settle(100);
            break;
        }
    const QPixmap whole = window.screen() ? window.screen()->grabWindow(window.winId()) : window.grab();
    return whole.copy(QRect(part->mapTo(&window, QPoint(0, 0)), part->size())).save(path, "PNG");
}

QWidget* panel_of(kv::widget_fold* fold) { return fold && fold->parentWidget() ? fold->parentWidget() : fold; }

// The Navigator in the background view with no background loaded; then an image background of two thirds of the
// photo's width chosen in the composite view over white, and the Background panel with its blur row.
bool shoot_backgrounds(MainWindow& window, const QString& out) {
    window.switch_view_mode(2);
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("background_view_empty.png")))) return false;
    if (!shoot_part(window, panel_of(window.fold_navigator),
                    QDir(out).filePath(QStringLiteral("navigator_no_background.png"))))
        return false;

    window.b_background_white->click();
    window.switch_view_mode(3);
    settle(200);
    const int bw = std::max(2, window.image_input_rotated.width() * 2 / 3);
    const int bh = std::max(2, window.image_input_rotated.height() * 2 / 3);
    QImage background(bw, bh, QImage::Format_RGB32);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) background.setPixel(x, y, qRgb(40 + 160 * x / bw, 70, 200 - 150 * y / bh));
    const QString path = QDir(out).filePath(QStringLiteral("background.png"));
    if (!background.save(path, "PNG")) return false;
    window.load_background(path, true, true);
    window.b_background_image->click();
    settle(400);
    return shoot(window, QDir(out).filePath(QStringLiteral("background_composite_view.png"))) &&
           shoot_part(window, panel_of(window.fold_background),
                      QDir(out).filePath(QStringLiteral("background_panel.png")));
}

// The Save panel scrolled into view, its fields holding the widest numbers they take while they are typed (a number
// comes into use, weighed, once its editing ends): six digits of a size, the widest frame in pixels and in percent.
// The fields get their texts in use back after the shot, and the panels their place.
bool shoot_save_panel(MainWindow& window, const QString& out) {
    QWidget* panel = panel_of(window.fold_save);
    QScrollBar* panels_bar = nullptr;
    int panels_at = 0;
    for (QWidget* p = panel; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            panels_bar = area->verticalScrollBar();
            panels_at = panels_bar->value();
            area->ensureWidgetVisible(panel, 0, 0);
            break;
        }
    window.rb_output_keep_motive_percent->setChecked(true);
    const std::pair<kv::lineedit*, const char*> typed[] = {{window.le_output_size_x, "600000"},
                                                           {window.le_output_size_y, "400000"},
                                                           {window.le_output_size_border, "99999"},
                                                           {window.le_output_keep_motive_border, "999.9"}};
    QStringList in_use;
    for (const auto& [field, text] : typed) {
        in_use << field->text();
        field->selectAll();
        field->insert(QString::fromLatin1(text));
    }
    settle(200);
    const bool shot = shoot_part(window, panel, QDir(out).filePath(QStringLiteral("save_panel.png")));
    for (std::size_t i = 0; i < std::size(typed); ++i) typed[i].first->setText(in_use[int(i)]);
    window.rb_output_keep_motive_px->setChecked(true);
    if (panels_bar) panels_bar->setValue(panels_at);
    settle(200);
    return shot;
}

// The markings' polygons over the photo placed on the image background, after the user scaled the photo down and
// dragged it aside with the right button: the outlines stand where their fills are.
bool shoot_polygons_over_moved_photo(MainWindow& window, const QString& out) {
    if (!window.b_polygon_white->isChecked() && !window.b_polygon_black->isChecked()) window.b_polygon_white->click();
    window.set_foreground_scale(0.7f);
    window.update_images();
    settle(200);
    QWidget* port = window.view->viewport();
    const QPoint from(port->width() / 2, port->height() / 2);
    const auto send = [port](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, at, port->mapToGlobal(at), Qt::RightButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::RightButton);
    for (int step = 1; step <= 8; ++step) {
        send(QEvent::MouseMove, from + QPoint(12 * step, 7 * step), Qt::RightButton);
        settle(20);
    }
    send(QEvent::MouseButtonRelease, from + QPoint(96, 56), Qt::NoButton);
    settle(400);
    return shoot(window, QDir(out).filePath(QStringLiteral("polygons_over_moved_photo.png")));
}

// A folder run over a portrait and two landscape versions of the photo, starting on the portrait: the window
// while the run saves, and after it.
bool shoot_folder_run(MainWindow& window, const QString& photo, const QString& out) {
    const QString dir = QDir(out).filePath(QStringLiteral("folder_run"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + QStringLiteral("/results"));
    QImageReader reader(photo);
    reader.setAutoTransform(true);  // upright, as the window shows it
    const QImage source = reader.read();
    if (source.isNull()) return false;
    const QImage landscape = source.scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage portrait = landscape.transformed(QTransform().rotate(90));
    const QString first = dir + QStringLiteral("/a_portrait.jpg");
    if (!portrait.save(first, "JPG", 92) || !landscape.save(dir + QStringLiteral("/b_landscape.jpg"), "JPG", 92) ||
        !landscape.mirrored(true, false).save(dir + QStringLiteral("/c_landscape.jpg"), "JPG", 92))
        return false;
    // More photos after them, so that the run still goes on a while after its first save, when it is shot.
    for (const char* name : {"d_landscape", "e_landscape", "f_landscape", "g_landscape", "h_landscape"})
        if (!landscape.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".jpg"), "JPG", 92))
            return false;
    window.load_photo(first, true, true, true, true);
    window.path_save = dir + QStringLiteral("/results/");
    window.update_output_file_name();
    settle(300);
    int saved = 0;
    window.on_image_saved = [&saved](const QString&) { ++saved; };
    window.slot_save_folder();
    bool during = false;
    QElapsedTimer t;
    t.start();
    while (window.is_busy_saving && t.elapsed() < 120000) {
        settle(20);
        if (!during && saved >= 1) {
            settle(100);
            during = shoot(window, QDir(out).filePath(QStringLiteral("folder_run_during.png")));
        }
    }
    window.on_image_saved = nullptr;
    settle(400);
    return shoot(window, QDir(out).filePath(QStringLiteral("folder_run_after.png")));
}

// The photo over an image background in the composite view, moved right by three Ctrl+clicks on the shift arrow
// with the pointer left where it is; the output view at "X: 1600 Y: 1600" after white is chosen, and over the
// background again; then a copy of the photo whose brush file holds the image background, opened after white.
// A Mask blur drag in the output view zoomed out to 40 %: the quick picture while the hand holds the fader, then
// the composed picture after the release. Prints "quick_picture SHOWN STEP" for the moment of the first.
bool shoot_mask_blur_drag(MainWindow& window, const QString& out) {
    window.b_background_white->click();
    window.set_zoom(40);
    settle(300);
    kv::fader& blur = *window.fader_mask_blur;
    const int from = blur.sliderPosition();
    const QPoint start = kv_test::fader_handle(blur).center();
    const auto send = [&blur](QEvent::Type type, QPoint at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, blur.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&blur, &e);
    };
    const QPoint end = start + QPoint(blur.width() / 3, 0);
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseMove, end);
    settle(300);
    std::cout << "quick_picture " << window.drag_preview.shown << " " << window.drag_preview.step << std::endl;
    if (!shoot(window, QDir(out).filePath(QStringLiteral("output_view_mask_blur_drag.png")))) return false;
    send(QEvent::MouseButtonRelease, end);
    settle(500);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("output_view_mask_blur_released.png")))) return false;
    blur.setValue(from);
    window.b_zoom_fit->click();
    settle(300);
    return true;
}

bool shoot_follow_ups(MainWindow& window, const QString& photo, const QString& out) {
    window.load_photo(photo, true, true, true, true);
    window.load_background(QDir(out).filePath(QStringLiteral("background.png")), true, true);
    window.b_background_image->click();
    window.switch_view_mode(3);
    settle(300);
    window.refresh_views(true);
    settle(300);
    kv::set_modifier_query([] { return Qt::KeyboardModifiers(Qt::ControlModifier); });
    for (int i = 0; i < 3; ++i) window.b_shift_right->click();
    kv::set_modifier_query(nullptr);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("shift_composite_view.png")))) return false;

    window.b_mode_output->click();
    settle(300);
    if (!shoot_mask_blur_drag(window, out)) return false;
    window.rb_output_size->setChecked(true);
    window.rb_output_size_px->setChecked(true);
    window.put_output_text(window.le_output_size_x, QStringLiteral("1600"));
    window.put_output_text(window.le_output_size_y, QStringLiteral("1600"));
    window.b_background_white->click();
    settle(500);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("output_view_square.png")))) return false;
    if (!shoot_save_panel(window, out)) return false;
    window.b_background_image->click();
    settle(500);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("output_view_background.png")))) return false;

    // The brush file is written over the image background, the copy left for the photo over white and opened again.
    const QString dir = QDir(out).filePath(QStringLiteral("brush_background"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString copy = QDir(dir).filePath(QStringLiteral("photo.") + QFileInfo(photo).suffix());
    if (!QFile::copy(photo, copy)) return false;
    kv::exiftool::start();
    window.switch_view_mode(3);
    window.load_photo(copy, true, true, true, true);
    settle(300);
    if (window.write_brush().how != MainWindow::brush_write::done) return false;
    window.b_background_white->click();
    window.load_photo(photo, true, true, true, true);
    settle(300);
    window.load_photo(copy, true, true, true, true);
    window.refresh_views(true);
    settle(500);
    return shoot(window, QDir(out).filePath(QStringLiteral("brush_background.png"))) &&
           shoot_part(window, panel_of(window.fold_background),
                      QDir(out).filePath(QStringLiteral("brush_background_panel.png")));
}

// A black brush stroke dragged with the mouse across the subject's foot in the composite view over the image
// background, the artificial shadow on: the hole while the button is held, then after the release.
bool shoot_brush_hole_over_shadow(MainWindow& window, const QString& out) {
    window.switch_view_mode(3);
    window.b_background_image->click();
    // A clean key of the green backdrop, and the markings not highlighted (the button hides them when checked).
    window.bw_optimizer->set_value_black(0.6f);
    window.bw_optimizer->set_value_white(0.9f);
    if (!window.b_highlight_markings->isChecked()) window.b_highlight_markings->click();
    window.cb_artificial_shadow->setChecked(true);
    window.b_zoom_fit->click();
    window.update_images();
    settle(400);
    if (!window.b_brush_black->isChecked()) window.b_brush_black->click();
    const QRect box = window.subject_bounding_box;
    if (box.isEmpty()) return false;
    QWidget* port = window.view->viewport();
    const auto at = [&window](double x, double y) {
        return window.view->mapFromScene(window.view->scene_of_photo(QPointF(x, y)));
    };
    const auto send = [port](QEvent::Type type, QPoint p) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, port->mapToGlobal(p), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &e);
    };
    const double y = box.bottom() - box.height() / 12.0;
    const double x0 = box.left() - box.width() / 10.0, x1 = box.right() + box.width() / 10.0;
    send(QEvent::MouseButtonPress, at(x0, y));
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        send(QEvent::MouseMove, at(x0 + (x1 - x0) * i / steps, y));
        settle(20);
    }
    settle(200);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("brush_hole_over_shadow_stroke.png")))) return false;
    send(QEvent::MouseButtonRelease, at(x1, y));
    settle(800);
    return shoot(window, QDir(out).filePath(QStringLiteral("brush_hole_over_shadow_released.png")));
}

// A window started anew with a photo and the background image stored: once with the image type stored, once with
// the type brought by the photo's brush file. The window and its Background panel as they come up.
bool shoot_startup_backgrounds(const QString& photo, const QString& brushed_photo, const QString& out) {
    struct start {
        const char* name;
        const QString& photo;
        int stored_type;
    };
    const start starts[] = {{"startup_stored_background", photo, 3}, {"startup_brush_background", brushed_photo, 0}};
    for (const start& s : starts) {
        {
            QSettings settings;
            settings.setValue(QString::fromLatin1(settings_keys::settings_file_last_background),
                              QDir(out).filePath(QStringLiteral("background.png")));
            settings.setValue(QString::fromLatin1(settings_keys::settings_file_last_photo), s.photo);
            settings.setValue(QString::fromLatin1(settings_keys::background_type), s.stored_type);
            settings.sync();
        }
        MainWindow window;
        window.show();
        settle(1200);
        const QString name = QString::fromLatin1(s.name);
        if (!shoot(window, QDir(out).filePath(name + QStringLiteral(".png"))) ||
            !shoot_part(window, panel_of(window.fold_background),
                        QDir(out).filePath(name + QStringLiteral("_panel.png"))))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // As the application does: the photos' large buffers in huge pages, kept for the next ones.
    kv::use_huge_page_allocations();
    kv::keep_large_blocks(kv::default_kept_block_limit());
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvessa"));
    QApplication app(argc, argv);
    QString photo, out, dialogs;
    int drags = 0, drag_events = 20, strokes = 0, stroke_moves = 12, stroke_pace = 0;
    QStringList stroke_shadows = {QStringLiteral("on"), QStringLiteral("off")};
    stroke_setup strokes_over;
    bool held_quick_pictures = true;
    QStringList drag_backgrounds = {QStringLiteral("image"), QStringLiteral("transparent")};
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--photo"))
            photo = args[++i];
        else if (args[i] == QLatin1String("--out"))
            out = args[++i];
        else if (args[i] == QLatin1String("--dialogs"))
            dialogs = args[++i];
        else if (args[i] == QLatin1String("--drag-pictures"))
            drags = args[++i].toInt();
        else if (args[i] == QLatin1String("--drag-events"))
            drag_events = args[++i].toInt();
        else if (args[i] == QLatin1String("--held-quick-pictures"))
            held_quick_pictures = args[++i] != QLatin1String("0");
        else if (args[i] == QLatin1String("--drag-backgrounds"))
            drag_backgrounds = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--stroke-times"))
            strokes = args[++i].toInt();
        else if (args[i] == QLatin1String("--stroke-moves"))
            stroke_moves = args[++i].toInt();
        else if (args[i] == QLatin1String("--stroke-pace"))
            stroke_pace = args[++i].toInt();
        else if (args[i] == QLatin1String("--stroke-shadows"))
            stroke_shadows = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--stroke-background"))
            strokes_over.over_image = args[++i] == QLatin1String("image");
        else if (args[i] == QLatin1String("--stroke-dust"))
            strokes_over.dust = args[++i].toInt();
        else if (args[i] == QLatin1String("--stroke-mask-blur"))
            strokes_over.mask_blur = args[++i].toInt();
    }

    // The window writes a photo's brush file beside it: it works on a copy of the user's photo (and of its brush
    // file, when it has one) in a folder of its own, which outlives every window.
    QTemporaryDir work;
    if (!photo.isEmpty()) {
        const QString copy = work.filePath(QFileInfo(photo).fileName());
        if (!work.isValid() || !QFile::copy(photo, copy)) {
            std::cerr << "cannot copy " << photo.toStdString() << " into " << work.path().toStdString() << std::endl;
            return 2;
        }
        const QString brush = file_names::brush_path(photo);
        if (QFileInfo(brush).isFile() && !QFile::copy(brush, file_names::brush_path(copy))) {
            std::cerr << "cannot copy " << brush.toStdString() << " into " << work.path().toStdString() << std::endl;
            return 2;
        }
        photo = copy;
    }

    // Owned here so that the start-up moments, which start windows of their own, come after it is gone.
    auto first = std::make_unique<MainWindow>();
    MainWindow& window = *first;
    window.show();
    settle(400);
    std::cout << "size " << window.width() << " " << window.height() << "\n"
              << "position " << window.x() << " " << window.y() << "\n"
              << "minimum " << window.minimumWidth() << " " << window.minimumHeight() << "\n"
              << "photo " << window.photo_path.toStdString() << "\n"
              << "title " << QGuiApplication::applicationDisplayName().toStdString() << std::endl;
    if (!dialogs.isEmpty()) return shoot_dialogs(window, dialogs, settle);
    if (strokes > 0)
        return time_strokes(window, photo, strokes, stroke_moves, stroke_pace, stroke_shadows, strokes_over);
    if (drags > 0) {
        window.quick_pictures_while_held = held_quick_pictures;
        return count_drag_pictures(window, photo, drags, drag_events, drag_backgrounds, out);
    }
    if (photo.isEmpty() || out.isEmpty()) return 0;

    QDir().mkpath(out);
    window.load_photo(photo, true, false, true, true);
    if (!window.image_input_rotated.is_valid()) {
        std::cerr << "cannot load " << photo.toStdString() << std::endl;
        return 2;
    }
    window.refresh_views(true);
    settle(300);
    // A loaded photo opens in the composite view: the first picture is the photo's own.
    window.switch_view_mode(0);
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("photo_view.png")))) return 3;
    // The header bar's view-mode row switches, so that its checked button is the mask view's.
    window.switch_view_mode(1);
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("mask_view.png")))) return 3;
    // The header bar and the view-mode row alone (rows 0 and 1, 32 and 66 pixels high).
    const QRect header(window.centralWidget()->mapTo(&window, QPoint(0, 0)),
                       QSize(window.centralWidget()->width(), 98));
    const QPixmap whole = window.screen() ? window.screen()->grabWindow(window.winId()) : window.grab();
    if (!whole.copy(header).save(QDir(out).filePath(QStringLiteral("header_bar.png")), "PNG")) return 3;
    if (window.fold_mask) {
        QWidget* panel = window.fold_mask->parentWidget() ? window.fold_mask->parentWidget() : window.fold_mask;
        const QRect r(panel->mapTo(&window, QPoint(0, 0)), panel->size());
        if (!whole.copy(r).save(QDir(out).filePath(QStringLiteral("mask_panel.png")), "PNG")) return 3;
    }
    add_markings(window);
    window.update_images();
    window.switch_view_mode(1);
    window.b_polygon_white->click();  // the polygons' outlines and vertex markers show while their tool is on
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("markings_mask_view.png")))) return 3;
    window.switch_view_mode(3);
    window.refresh_views(true);
    settle(300);
    if (!shoot(window, QDir(out).filePath(QStringLiteral("markings_composite_view.png")))) return 3;
    if (!shoot_backgrounds(window, out)) return 3;
    if (!shoot_polygons_over_moved_photo(window, out)) return 3;
    if (!shoot_folder_run(window, photo, out)) return 3;
    if (!shoot_follow_ups(window, photo, out)) return 3;
    if (!shoot_brush_hole_over_shadow(window, out)) return 3;
    first.reset();
    // A copy without a brush file, so that the stored type is the one in force.
    const QString plain_dir = QDir(out).filePath(QStringLiteral("startup"));
    QDir(plain_dir).removeRecursively();
    QDir().mkpath(plain_dir);
    const QString plain_photo = QDir(plain_dir).filePath(QStringLiteral("photo.") + QFileInfo(photo).suffix());
    if (!QFile::copy(photo, plain_photo)) return 3;
    const QString brushed_photo = QDir(QDir(out).filePath(QStringLiteral("brush_background")))
                                      .filePath(QStringLiteral("photo.") + QFileInfo(photo).suffix());
    if (!shoot_startup_backgrounds(plain_photo, brushed_photo, out)) return 3;
    return 0;
}
