// The thumbnail strip under the views and the brush previews it shows, thin over app/files.
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>

#include "files/file_names.h"
#include "main_window/main_window.h"
#include "main_window/widget_thumbnail.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"

void MainWindow::load_thumbnails(const QString& path) {
    const brush_thumbnails::folder_previews found = thumbnail_reader.read_for(path);
    for (const auto& [key, preview] : found.previews) thumbnail_images[key] = preview;
    for (const QString& line : found.messages) qWarning().noquote() << line;
}

bool MainWindow::is_buffered_photo(const QString& path) const {
    return images_buffer.holds(path, last_images_buffer::slot_photo);
}

void MainWindow::thumbnail_clicked(const QString& path) {
    photo_change::entering("void MainWindow::thumbnail_clicked(const QString&)");
    kv::profiling_timer timer("clicked thumbnail");
    const auto leaving = leave_photo();
    timer.step("save_brush");
    if (!leaving) return;
    // The result of the photo being left, when Auto Save is on; "auto_save_only_when_loading" saves nothing here.
    if (!settings.value(settings_keys::auto_save_only_when_loading, false).toBool()) auto_save();
    load_photo(path, true, true, true, false);
}

void MainWindow::update_thumbnails() {
    kv::profiling_timer timer("update_thumbnails");
    thumbnail_files.clear();
    const QString current = le_open_file_input ? le_open_file_input->text() : photo_path;
    if (!current.isEmpty()) {
        for (const QString& path :
             brush_thumbnails::list_photos(photo_folder, brush_thumbnails::is_hidden_name(current)))
            thumbnail_files.insert(path);
    }
    if (!thumbnail_layout || !thumbnail_area) return;
    // The strip keeps the buttons of photos still listed and adds or removes only the difference: a folder of
    // thousands of photos costs a step or a newcomer one button, not a strip rebuilt from scratch. Both the strip
    // and the listing are in the listing's order, so one walk over both finds the difference.
    const auto drop = [this](int index) {
        QLayoutItem* item = thumbnail_layout->takeAt(index);
        // Deleted later: a click that rebuilds the strip finishes on a living button.
        if (QWidget* button = item->widget()) {
            button->hide();
            button->deleteLater();
        }
        delete item;
    };
    int index = 0;
    auto next = thumbnail_files.begin();
    while (index < thumbnail_layout->count() || next != thumbnail_files.end()) {
        auto* button = index < thumbnail_layout->count()
                           ? qobject_cast<widget_thumbnail*>(thumbnail_layout->itemAt(index)->widget())
                           : nullptr;
        if (index < thumbnail_layout->count() &&
            (!button || next == thumbnail_files.end() || *next > button->photo_path)) {
            drop(index);  // gone from the folder, or out of the listing's order
        } else if (button && *next == button->photo_path) {
            button->mark_buffered(is_buffered_photo(button->photo_path));
            ++index;
            ++next;
        } else {
            thumbnail_layout->insertWidget(index, new widget_thumbnail(*next, *next, thumbnail_area->widget()));
            ++index;
            ++next;
        }
    }
    if (external_view) {
        external_view->viewport()->update();
        kv::fit_view_to_scene(external_view);
    }
    update();
    repaint_thumbnails();

    QPointer<MainWindow> self(this);
    QTimer::singleShot(1, this, [self] {
        if (!self || !self->le_open_file_input) return;
        for (int i = 0; i < self->thumbnail_layout->count(); ++i) {
            auto* button = qobject_cast<widget_thumbnail*>(self->thumbnail_layout->itemAt(i)->widget());
            if (button && button->photo_path == self->le_open_file_input->text()) {
                self->thumbnail_area->ensureWidgetVisible(button, 50, 50);
                return;
            }
        }
    });
}

void MainWindow::repaint_thumbnails() {
    if (!thumbnail_layout) return;
    for (int i = 0; i < thumbnail_layout->count(); ++i)
        if (QWidget* button = thumbnail_layout->itemAt(i)->widget()) button->update();
}

widget_thumbnail::widget_thumbnail(const QString& photo, const QString& mask, QWidget* parent)
    : QPushButton(parent), photo_path(photo), mask_path(mask) {
    setFixedSize(85, 76);
    setToolTip(tr("Load this photo and mask combination."));
    // The window's start-up scroll finds the current photo's button by this property.
    setProperty("path", photo_path);
    auto* box = new QVBoxLayout(this);
    box->setSpacing(0);
    box->setContentsMargins(2, 2, 2, 2);

    const QString name = file_names::base_name(photo_path);
    label = new kv::label(name, this);
    label->setStyleSheet(QStringLiteral(
        "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"));
    mark_buffered(MainWindow::instance && MainWindow::instance->is_buffered_photo(photo_path));
    label->setAlignment(Qt::AlignCenter);
    box->setAlignment(Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter);
    label->setFixedSize(75, 20);
    label->setToolTip(name);
    box->addWidget(label, 0, Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter);

    connect(this, &QPushButton::clicked, this, [photo = photo_path] {
        if (MainWindow* w = MainWindow::instance)
            w->photo_changes.ask_action(
                QStringLiteral("the click on the thumbnail of ") + QString::fromStdString(kv::printable_path(photo)),
                [w, photo] { w->thumbnail_clicked(photo); });
    });
}

widget_thumbnail::~widget_thumbnail() = default;

void widget_thumbnail::mark_buffered(bool buffered) {
    if (captioned_ && buffered == buffered_) return;
    captioned_ = true;
    if (buffered != buffered_) {
        QFont font = label->font();
        font.setWeight(buffered ? 75 : QFont::Normal);
        label->setFont(font);
        buffered_ = buffered;
    }
    const QFont font = label->font();
    // A name wider than the caption is cut in its middle with an ellipsis: photos of one session share their
    // beginning and differ at the end, so both ends stay. The tooltip names it whole.
    label->setText(QFontMetrics(font).elidedText(file_names::base_name(photo_path), Qt::ElideMiddle, 75));
}

QRect widget_thumbnail::preview_box(QSize preview, QSize button) {
    if (preview.width() < 1 || preview.height() < 1) return QRect();
    const double a = double(preview.width()) / double(preview.height());
    int w = 0, h = 0;
    if (a > 1.5) {
        w = 75;
        h = int(75 / a);
    } else {
        w = int(a * 50);
        h = 50;
    }
    return QRect((button.width() - w) / 2, (button.height() - h) / 2 + 10, w, h);
}

void widget_thumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    MainWindow* w = MainWindow::instance;
    if (!w) return;
    const QString current = w->le_open_file_input ? w->le_open_file_input->text() : w->photo_path;
    if (photo_path == current) {
        painter.setPen(QPen(QColor(198, 213, 210), 2));
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
    const std::uint8_t type = w->view ? w->view->background_type : 0;
    QBrush brush;
    if (type == 1)
        brush = QBrush(Qt::white);
    else if (type == 2)
        brush = QBrush(Qt::black);
    else if (w->view && !w->view->background_tile.isNull())
        brush = QBrush(w->view->background_tile);
    painter.setBrush(brush);
    painter.setPen(Qt::NoPen);

    const auto it = w->thumbnail_images.find(brush_file::thumbnail_key(mask_path));
    if (it == w->thumbnail_images.end()) return;
    const QImage& preview = it->second;
    const QRect box = preview_box(preview.size(), size());
    if (box.isEmpty()) return;
    painter.drawRect(box);
    painter.drawImage(box, preview, preview.rect());
}
