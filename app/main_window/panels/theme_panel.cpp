// The Theme panel: stored pairs of a LUT and a background image, applied, updated and deleted from their tiles.
#include <vector>

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <kv/core/misc.h>
#include <kv/core/profiling_timer.h>
#include <kv/core/regular_file.h>
#include <kv/widgets/kit/button/button_custom.h>
#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/dark_bars.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/widget_fold.h>
#include <kv/widgets/message_box.h>

#include "files/stored_themes.h"
#include "main_window/main_window.h"
#include "main_window/panels/widget_theme.h"
#include "main_window/settings_keys.h"

// Builds the empty panel; the tiles come later from `restore_themes` or the add button. It has to
// run before `restore_themes`, since that method, `add_theme` and `save_themes` all return at once
// while `themes_layout` is null.
void MainWindow::add_theme_cell(QVBoxLayout* panels) {
    fold_theme = new kv::widget_fold(tr("Theme"), nullptr, 300, true);
    auto* frame = new kv::panel(fold_theme, false);
    frame->setFixedWidth(400);
    panels->addWidget(frame, 0);

    // This layout is also the list of shown themes: `save_themes` reads the tiles back from it in
    // order, so a tile's place here is its place in the settings.
    themes_layout = new QHBoxLayout;
    themes_layout->setMargin(0);
    themes_layout->setSpacing(12);
    themes_layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    themes_layout->setContentsMargins(0, 5, 0, 5);

    auto* area = new QScrollArea;
    area->setStyleSheet(QStringLiteral("border-style:none;"));
    area->setStyleSheet(styleSheet());
    // The inner widget is resized with its layout, so tiles added or removed later need no call
    // here. They stand in one row, and what exceeds the width is reached by scrolling sideways.
    area->setWidgetResizable(true);
    area->setAlignment(Qt::AlignTop);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFixedHeight(100);
    kv::set_dark_scrollbars(area);
    auto* tiles = new QWidget;
    tiles->setLayout(themes_layout);
    area->setWidget(tiles);

    auto* add = new kv::button_dark;
    add->setFixedSize(20, 20);
    add->setToolTip(tr("Create a new theme from current lookup table (Photo section) and background image"));
    add->paint_extra = [](QPainter& painter) {
        QFont font = painter.font();
        font.setPixelSize(24);
        painter.setFont(font);
        painter.drawText(3, 16, QStringLiteral("+"));
    };
    fold_theme->insert_header_widget(add, 0);
    connect(add, &QPushButton::clicked, this, [this] {
        // A field that was not built counts as an empty path. `add_theme` only makes the tile, so
        // the list has to be stored right after it.
        add_theme(le_background ? le_background->text() : QString(), le_lut_path ? le_lut_path->text() : QString());
        save_themes();
    });

    auto* content = new QHBoxLayout;
    content->setContentsMargins(10, 0, 15, 0);
    content->setSpacing(0);
    content->addWidget(area);
    fold_theme->set_content_layout(content);
    fold_theme->set_closed(settings.value(settings_keys::fold_theme, false).toBool());
}

// Turns the stored text into tiles without writing anything back.
void MainWindow::restore_themes() {
    if (!themes_layout) return;
    kv::profiling_timer timer("restore_themes");
    const QString stored = settings.value(settings_keys::themes, QStringLiteral("[]")).toString();
    kv::stored_theme_split split = kv::split_stored_themes(stored);
    // Kept for `save_themes`, which writes these after the tiles. Without this, the next save
    // would drop them from the settings.
    themes_not_shown = std::move(split.rest);
    if (!themes_not_shown.empty())
        qWarning("Themes: %zu stored themes are shown, %zu more are not shown and stay stored.", split.shown.size(),
                 themes_not_shown.size());
    // Themes of one background share its thumbnail: it is read once.
    QHash<QString, QImage> thumbnails;
    for (const kv::stored_theme& theme : split.shown) {
        // Three themes on one background read its file once and find it here twice. Whatever the
        // first read gave is kept, so a background that gave no picture is not tried again either.
        auto found = thumbnails.find(theme.background);
        if (found == thumbnails.end())
            found = thumbnails.insert(theme.background, widget_theme::thumbnail_of_file(theme.background));
        // The pointer goes into the hash and is good only until the next insert; `add_theme` uses
        // it during the call and its handlers don't capture it.
        add_theme(theme.background, theme.lut, &found.value());
    }
    timer.step("tiles");
}

// Appends a tile and wires its three buttons. Without a thumbnail the tile is built from the two
// paths alone. Storing is left to the caller, so restoring many themes doesn't rewrite the
// settings for each one.
void MainWindow::add_theme(const QString& background_path, const QString& lut_path, const QImage* thumbnail) {
    if (!themes_layout) return;
    auto* tile = thumbnail ? new widget_theme(background_path, lut_path, *thumbnail)
                           : new widget_theme(background_path, lut_path);
    themes_layout->addWidget(tile);

    connect(tile->button_apply, &QPushButton::clicked, this, [this, tile] {
        kv::profiling_timer timer("select theme");
        const QString lut_file = tile->lut_path;
        const QString current = le_lut_path ? le_lut_path->text() : QString();
        // Only an existing file other than the loaded one skips the reset. A theme with an empty
        // LUT path therefore ends up here, and the table of the theme before it doesn't linger.
        if (!(QFileInfo(lut_file).isFile() && current != lut_file)) {
            // Emptied, so that loading reads the file again even when it is the loaded one.
            if (le_lut_path) le_lut_path->clear();
            // A fresh identity: on a table of edge 256 `set_identity` would clear the packed colours to black.
            lut = kv::lut3d(17);
            lut.set_identity(1.0f);
        }
        load_lut(lut_file);
        timer.step("1");
        load_background(tile->background_path, true, true);
        timer.step("2");
        // LUT and background are both in place before the picture is updated. With the LUT
        // switched off, `click` both checks the button and runs its handlers, which `setChecked`
        // would not do for `clicked`.
        if (!b_enable_lut || b_enable_lut->isChecked())
            update_images();
        else
            b_enable_lut->click();
    });

    // Overwrites the tile with the LUT and background now in use. A background that is empty or
    // can't be read leaves `image` null, yet both paths are still taken over and stored.
    connect(tile->button_save, &QPushButton::clicked, this, [this, tile] {
        const QString background = le_background ? le_background->text() : QString();
        const QString lut_file = le_lut_path ? le_lut_path->text() : QString();
        QImage image;
        QByteArray bytes;
        std::string cause;
        if (!background.isEmpty() && kv::read_regular_file(background, bytes, &cause))
            image.loadFromData(bytes);
        else if (!background.isEmpty())
            qWarning().noquote() << "theme: background" << QString::fromStdString(kv::printable_path(background))
                                 << "not read:" << QString::fromStdString(cause);
        tile->lut_path = lut_file;
        tile->background_path = background;
        tile->thumbnail = widget_theme::thumbnail_of(image);
        tile->update();
        tile->button_apply->update();
        save_themes();
    });

    connect(tile->button_delete, &QPushButton::clicked, this, [this, tile] {
        const int answer =
            kv::message_box::question(this, tr("Delete theme?"), tr("Are you sure you want to delete this theme?"),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // Any other answer leaves the tile and the stored list as they are.
        if (answer != QMessageBox::Yes) return;
        // Taken out of the layout before `save_themes` runs, or the deleted theme would be stored
        // again. The tile itself is destroyed later because this handler still runs inside a
        // signal of its own button.
        themes_layout->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
        save_themes();
    });
}

// Rewrites the whole list from the tiles, so it must follow each change to them. With tiles A and
// B shown and C not shown, deleting A stores B, C.
void MainWindow::save_themes() {
    if (!themes_layout) return;
    std::vector<kv::stored_theme> themes;
    for (int i = 0; i < themes_layout->count(); ++i) {
        QLayoutItem* item = themes_layout->itemAt(i);
        auto* tile = item ? qobject_cast<widget_theme*>(item->widget()) : nullptr;
        // Layout items that hold no theme tile are passed over.
        if (!tile) continue;
        themes.push_back({tile->background_path, tile->lut_path});
    }
    // The stored themes beyond those shown stay stored, after the tiles.
    themes.insert(themes.end(), themes_not_shown.begin(), themes_not_shown.end());
    settings.setValue(settings_keys::themes, kv::stored_themes_text(themes));
}
