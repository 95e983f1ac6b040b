#include "main_window/main_window.h"

#include <cmath>
#include <iostream>

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <kv/core/global_flags.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/ml_integration.h>
#include <kv/widgets/application.h>
#include <kv/widgets/application_log.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/dark_bars.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/optimizer/black_white_point_optimizer.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/qt/layout.h>

#include "files/photo_listing.h"
#include "files/stored_values.h"
#include "main_window/settings_keys.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"
#include "views/scene_image.h"

MainWindow* MainWindow::instance = nullptr;

MainWindow::MainWindow(QWidget* parent)
    : kv::main_window(parent),
      keying_pipeline(this),
      settings(QString::fromLatin1(settings_keys::organisation), QCoreApplication::applicationName()) {
    // 1. Nothing runs the pipeline or writes the store until the last steps.
    updates_suspended = true;
    constructed = false;
    kv::button_dark::default_padding = false;
    check_view_mode_button = [](int) {};  // the view-mode buttons come with the header bar
    hand_watch_ = new held_button_watch(this);
    // The quick pictures of a held control end with the full update, once the release has reached the control.
    hand_watch_->released = [this] {
        if (quick_picture_owed_) request_update(false, true);
    };
    // Pictures that cannot be made are counted, so that the load or the folder run they belong to refuses its
    // photo; the report shown until now (the box) is passed on, except during a folder run, which it would stop.
    shown_out_of_memory_ = kv::image_crossbreed::out_of_memory_handler();
    kv::image_crossbreed::set_out_of_memory_handler([this](QSize size) { report_out_of_memory(size); });
    // A photo read ahead is weighed as the window would weigh it when its read begins.
    photo_ahead.cost = [this] { return photo_cost(); };
    // Work that ran out of memory where no handler of its own caught it is given up, and the window goes on.
    kv::set_out_of_memory_net([this](const kv::out_of_memory_report& report) { give_up_work_under_way(report); });

    // 2-3. Log window keys and the console command.
    build_log_keys();

    // 4. The identity LUT and its full table.
    lut.set_identity(1.0f);
    calc_lut_full();

    // 5. Fonts.
    QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSans.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSansBold.ttf"));
    QApplication::setFont(QFont(QStringLiteral("FreeSans"), 9));

    // 6. Remote-control mode (app/remote/remote_commands.cpp).
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1 && args[1] == QLatin1String("--enable-remote")) start_remote_mode();

    // 7.
    instance = this;

    // 8-9. Size and central widget.
    build_size();
    build_central();

    // 10.
    read_early_settings();

    // 11-12. The saving dialog and the folder watch's detector come with the photo-files work.

    // 13.
    connect_monitor_profile();

    // 14-16. Header rows, body, panels: in build_central.

    // 17. Keyboard shortcuts (main_window_shortcuts.cpp).
    build_shortcuts();

    // 18.
    connect(&colorpicker, &kv::colorpicker::picked, this, &MainWindow::color_picked);

    // Looks: the AI mask service exists for its callers but stays disabled; the mask panel's LUT export.
    ml_integration = new kv::ml_integration(this);
    if (b_export_lut) connect(b_export_lut, &QPushButton::clicked, this, &MainWindow::export_lut);

    // 19. The first subject-border search is not held back.
    border_shrink_time -= std::chrono::seconds(100);

    // 20. Restore of the controls built so far.
    restore_settings();

    {
        // The photos the start-up opens are its own asked work.
        const photo_change::asked_work start_up;

        // 21.
        reopen_last_files();

        // 22.
        schedule_view_restore();

        // 23. Themes stored by the Theme panel.
        restore_themes();

        // 24.
        open_command_line();
    }
    // The panels show the controls of the background type in force, whether the store or a reopened photo's brush
    // file gave it.
    follow_background_type();

    // 25.
    if (bw_optimizer) bw_optimizer->place_midrange();
    update_known_files();

    // 26.
    if (settings.contains(settings_keys::window_geometry))
        restoreGeometry(settings.value(settings_keys::window_geometry).toByteArray());

    // 27. Remote commands run from here on.
    if (ipc_server.is_listening()) {
        qDebug("Staring IPC queue processing.");
        ipc_server.resume();
    }

    // 28.
    constructed = true;

    // 29. The folder watch and its half-second check.
    start_folder_watch();

    // 30. Scroll the thumbnail strip to the current photo.
    QTimer::singleShot(1, this, [this] {
        if (!thumbnail_layout || !le_open_file_input) return;
        for (int i = 0; i < thumbnail_layout->count(); ++i) {
            QWidget* thumbnail = thumbnail_layout->itemAt(i)->widget();
            if (thumbnail && thumbnail->property("path").toString() == le_open_file_input->text()) {
                thumbnail_area->ensureWidgetVisible(thumbnail, 50, 50);
                return;
            }
        }
    });

    // 31. The first update.
    updates_suspended = false;
    brush_changed = false;
    settings_changed = false;
    update_images();
}

MainWindow::~MainWindow() {
    // A write still waiting for its turn is called off, so that its writer thread can end.
    for (const folder_write& f : folder_writes_)
        if (f.w->turn) f.w->turn->decide(false);
    if (monitor_icc_profile) cmsCloseProfile(monitor_icc_profile);
    monitor_icc_profile = nullptr;
    monitor_profile = nullptr;
    // A window deleted without a close writes the brush file here, unasked.
    // Nobody is left to answer a box: a failure is logged.
    if (!kv::global_flags::get("in_remote_mode", false) && !brush_written_at_close_) (void)write_brush();
    save_settings();
    delete external_view;
    external_view = nullptr;
    delete external_scene;
    external_scene = nullptr;
    if (instance == this) instance = nullptr;
    kv::image_crossbreed::set_out_of_memory_handler(shown_out_of_memory_);
    kv::set_out_of_memory_net(nullptr);
}

void MainWindow::build_log_keys() {
    kv::application_log* log = kv::application_log::instance();
    if (!log) return;
    for (const char* keys : {"Ctrl+Shift+L", "Ctrl+Shift+R"}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        connect(shortcut, &QShortcut::activated, log, &kv::application_log::open_log_window);
    }
    // The command outlives no window in the program, but a guarded pointer keeps a stale
    // registration harmless.
    QPointer<MainWindow> self(this);
    log->add_command(QStringLiteral("multithreading"), [self](const QString&) {
        if (self) self->toggle_multithreading();
    });
}

void MainWindow::build_size() {
    const QRect r = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    resize(std::min(1280, r.width() - 20), std::min(880, r.height() - 60));
    setMinimumSize(1130, 400);
    if (r.width() <= 1129) move(10, 10);
}

void MainWindow::build_central() {
    auto* central = new QWidget;
    central->setStyleSheet(QStringLiteral(
        "background-color:rgb(47,47,47);color:rgb(184,196,191);border-color:rgb(99,99,99);font-size:12px;"));
    auto* rows = new kv::qt::layout(central, 0, 1);
    setCentralWidget(central);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/OV.ico")));

    // 14. The header bar and the view-mode row (main_window_header.cpp).
    build_header_rows(central);
    build_body(central);
    rows->row_heights = {32, 66, 0};
}

void MainWindow::build_body(QWidget* central) {
    auto* body = new QWidget;
    auto* columns = new kv::qt::layout(body, 0, 0);

    // 15.1-2 The main view over the main scene.
    auto* column0 = new QWidget;
    auto* column0_layout = new QVBoxLayout(column0);
    column0_layout->setContentsMargins(0, 0, 0, 0);
    column0_layout->setSpacing(0);
    main_scene = new QGraphicsScene(this);
    foreground_placement = new scene_image;
    main_scene->addItem(foreground_placement);
    view = new kv_graphics_view(main_scene);
    view->setStyleSheet(QStringLiteral("background-color:rgb(0,0,0);border-style:none;"));
    kv::set_dark_scrollbars(view);
    column0_layout->addWidget(view, 1);

    // 15.3 The thumbnail strip (its thumbnails come with the photo-files work).
    auto* strip = new QWidget;
    thumbnail_layout = new QHBoxLayout(strip);
    thumbnail_layout->setSpacing(0);
    thumbnail_layout->setContentsMargins(10, 5, 10, 5);
    thumbnail_layout->setAlignment(Qt::AlignLeft);
    thumbnail_area = new QScrollArea;
    thumbnail_area->setStyleSheet(QStringLiteral("border-style:none;"));
    thumbnail_area->setWidgetResizable(true);
    thumbnail_area->setAlignment(Qt::AlignVCenter);
    thumbnail_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    thumbnail_area->setFixedHeight(100);
    kv::set_dark_scrollbars(thumbnail_area);
    thumbnail_area->setWidget(strip);
    column0_layout->addWidget(new kv::panel(thumbnail_area, false), 0);

    // 15.4 The external view over its own scene.
    external_scene = new QGraphicsScene;
    external_scene_image = new scene_image;
    external_scene_image->color_managed = color_managed_external_view;
    external_scene->addItem(external_scene_image);
    external_view = new kv_graphics_view_external(view, nullptr, external_scene);
    update_external_view_transform(nullptr);
    connect(external_view, &kv_graphics_view_external::moved, this,
            [this](QWidget* widget) { external_monitor_profile.check_screen(widget); });
    connect(&external_monitor_profile, &kv::monitor_profile_helper::profile_changed, this,
            &MainWindow::on_external_profile_changed);

    // 15.5 The zoom displays.
    zoom_changed = [this] { show_zoom(); };
    view->zoom_changed = zoom_changed;

    // 15.6 The panel column.
    auto* panel_area = new QScrollArea;
    panel_area->setStyleSheet(QStringLiteral("border-style:none;"));
    panel_area->setContentsMargins(0, 0, 0, 0);
    panel_area->setWidgetResizable(true);
    panel_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_area->horizontalScrollBar()->setEnabled(false);
    kv::set_dark_scrollbars(panel_area);
    auto* panel_widget = new QWidget;
    panel_column_ = new QVBoxLayout(panel_widget);
    panel_column_->setContentsMargins(0, 0, 0, 0);
    panel_column_->setSpacing(0);
    panel_area->setWidget(panel_widget);

    columns->add(column0);
    columns->add(panel_area);
    columns->column_widths = {0, 412};
    static_cast<kv::qt::layout*>(central->layout())->add(body);

    // 16. Panels in their order; Mask, Background, Image Manipulations, Theme and Save follow with their work.
    add_navigation_cell(panel_column_);
    add_photo_cell(panel_column_);
    add_mask_cell(panel_column_);
    // Side panels at work: the Background and Image Manipulations panels.
    add_background_cell(panel_column_);
    add_modifications_cell(panel_column_);
    // Looks: the Theme panel, after the Image Manipulations panel and before the Save panel.
    add_theme_cell(panel_column_);
    // Save panel: last of the panels.
    add_save_cell(panel_column_);
    panel_column_->addStretch(1);
}

void MainWindow::read_early_settings() {
    // Photos without a D50 profile are converted into the stored fallback from the first one on, the photo
    // reopened below included.
    apply_d50_fallback_profile_setting();
    color_managed_external_view = settings.value(settings_keys::color_managed_external_view, false).toBool();
    if (external_scene_image) external_scene_image->color_managed = color_managed_external_view;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString photo_path_default = settings.value(settings_keys::photo_path, pictures).toString();
    path_save = settings.value(settings_keys::path_save, photo_path_default).toString();
}

void MainWindow::connect_monitor_profile() {
    monitor_icc_profile = main_monitor_profile.get_profile(this);
    monitor_profile = monitor_icc_profile;
    connect(&main_monitor_profile, &kv::monitor_profile_helper::profile_changed, this,
            &MainWindow::on_main_profile_changed);
    // Monitor profiles: the transform to the external monitor, known before the main one; moves between screens
    // that bring no move event.
    rebuild_monitor_to_external();
    follow_screens();
}

namespace {

// A placement offset further than this many pixels from the centre is no placement a user made.
constexpr int max_stored_offset = 1000000;

}  // namespace

void MainWindow::reopen_last_files() {
    if (!settings.value(settings_keys::settings_reopen, true).toBool()) {
        QTimer::singleShot(10, this, [this] {
            for (QWidget* w : widgets_to_show) w->show();
            for (QWidget* w : widgets_to_hide) w->hide();
        });
        return;
    }
    // Red for 1, green for 2, blue for anything else: the key colour is always one the keyer knows.
    chromakey_color = settings.value(settings_keys::chromakey_color, 2).toInt();
    if (chromakey_color != 1 && chromakey_color != 2) chromakey_color = 3;
    if (b_key_red)
        (chromakey_color == 1 ? b_key_red : chromakey_color == 2 ? b_key_green : b_key_blue)->setChecked(true);
    kv::global_flags::set("dz_dont_save_settings", true);
    load_background(settings.value(settings_keys::settings_file_last_background).toString(), false, false);
    // The stored placement comes before the photo: a placement its brush file brings replaces it, as opening the
    // photo by its thumbnail gives it, and leaving the untouched photo then finds its file's settings unchanged.
    // The scale dial's text range, 0.1 % to 10000 %, stored as 10000 times the percentage.
    set_foreground_scale(float(stored_values::whole(settings.value(settings_keys::settings_file_last_scale),
                                                    settings_keys::settings_file_last_scale_default, 1000, 100000000)) /
                         1000000.0f);
    const int ox = stored_values::whole(settings.value(settings_keys::settings_file_last_offset_x), 0,
                                        -max_stored_offset, max_stored_offset);
    const int oy = stored_values::whole(settings.value(settings_keys::settings_file_last_offset_y), 0,
                                        -max_stored_offset, max_stored_offset);
    for (scene_image* item : {foreground_placement, external_scene_image}) {
        item->offset_x = ox;
        item->offset_y = oy;
    }
    sync_scene_offsets();
    if (label_offset_x) label_offset_x->setText(QString::number(ox));
    if (label_offset_y) label_offset_y->setText(QString::number(oy));
    load_photo(settings.value(settings_keys::settings_file_last_photo).toString(), false, false, true, true);
    if (image_brush.width() <= 0 && image_input_rotated.is_valid()) {
        image_brush = image8(image_input_rotated.width(), image_input_rotated.height());
        image_brush.fill(correction_image_neutral);
    }
    load_lut(settings.value(settings_keys::path_lut).toString());
    kv::global_flags::erase("dz_dont_save_settings");
    refresh_views(false);
}

void MainWindow::schedule_view_restore() {
    QTimer::singleShot(100, this, [this] {
        border_shrink(false, false);
        QTimer::singleShot(50, this, [this] { restore_view(); });
    });
}

void MainWindow::open_command_line() {
    const QStringList args = QCoreApplication::arguments();
    auto is_file = [](const QString& p) { return QFileInfo(p).isFile(); };
    if (args.size() == 2 && is_file(args[1])) {
        load_photo(args[1], true, true, true, true);
    } else if (args.size() > 2 && is_file(args[1]) && is_file(args[2])) {
        const bool first_is_1 = args[1] < args[2];
        load_photo(first_is_1 ? args[1] : args[2], true, true, true, true);
        load_mask(first_is_1 ? args[2] : args[1]);
    } else if (args.size() == 2 && !args[1].startsWith(QLatin1Char('-'))) {
        // A photo named that is not there opens nothing; the log names it with the cause, as any load does.
        kv::refuse_load_if_missing(photo_listing::clean_path(args[1]));
    }
}

void MainWindow::toggle_multithreading() {
    multithreading_ = !multithreading_;
    if (multithreading_) {
        kv::global_ints::erase("custom_core_count");
        std::cout << "Multithreading mode has been enabled." << std::endl;
    } else {
        kv::global_ints::set("custom_core_count", 1);
        std::cout << "Multithreading mode has been disabled." << std::endl;
    }
}
