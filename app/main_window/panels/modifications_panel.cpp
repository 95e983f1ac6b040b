// The Image Manipulations panel: the artificial shadow, and the rotation dial that only brush files and the
// stored settings turn.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <kv/widgets/kit/checkbox.h>
#include <kv/widgets/kit/fader/fader.h>
#include <kv/widgets/kit/fader/kv_dial.h>
#include <kv/widgets/kit/fader/kv_dial_text.h>
#include <kv/widgets/kit/label.h>
#include <kv/widgets/kit/lineedit.h>
#include <kv/widgets/kit/number_validator.h>
#include <kv/widgets/kit/panel.h>
#include <kv/widgets/kit/widget_fold.h>

#include "main_window/main_window.h"
#include "main_window/panels/panel_style.h"
#include "main_window/settings_keys.h"

void MainWindow::add_modifications_cell(QVBoxLayout* panels) {
    fold_shadow = panel_style::add_fold(panels, tr("Image Manipulations"));
    QGridLayout* grid = panel_style::content_grid();
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(1, 1);

    // The rotation row is built but placed nowhere: the angle comes from brush files and the stored settings.
    // Its holder is never shown and owns the three widgets, so they end with the window.
    rotation_row = std::make_unique<QWidget>();
    auto* rotation_box = new QHBoxLayout(rotation_row.get());
    rotation_box->setContentsMargins(0, 0, 0, 0);
    rotation_box->setSpacing(4);
    dial_rotation = new kv_dial(-180, 180, 0);
    dial_rotation->setFixedSize(39, 41);
    dial_rotation->decimals = 2;
    dial_rotation->setToolTip(
        tr("Rotate the image.\nYou can also hold the alt key in the view and rotate by moving the mouse while "
           "holding a mouse button."));
    dial_rotation->paint_callback = panel_style::raster_paint;
    le_rotation = new kv_dial_text(-180, 180, QStringLiteral("%1°"));
    le_rotation->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    le_rotation->setFixedWidth(55);
    le_rotation->dial = dial_rotation;
    rotation_box->addWidget(new kv::label(tr("Rotation:")));
    rotation_box->addWidget(dial_rotation);
    rotation_box->addWidget(le_rotation);
    dial_rotation->set_text_field(le_rotation);
    // Installed after linking, so the default applied by the link stores nothing.
    dial_rotation->value_callback = [this](float) {
        settings.setValue(settings_keys::dial_rotation, float(dial_rotation->QAbstractSlider::value()) / 1000.0f);
        // A turn that a brush file's load brings (updates are held then) is the window's own work, not a change.
        const bool changed = !updates_suspended;
        // Each change starts a follow-up of its own; they are not merged.
        QTimer::singleShot(200, this, [this, changed] {
            // The full update that follows recomputes the whole mask from the turned photo.
            update_rotated_mask();
            border_shrink(false, false);
            update_images();
            if (changed) settings_changed = true;
        });
    };

    cb_artificial_shadow = new kv::checkbox(tr("Artificial Shadow"));
    grid->addWidget(cb_artificial_shadow, 0, 0, 1, 4);
    connect(cb_artificial_shadow, &QCheckBox::clicked, this, [this] { shadow_changed(); });

    struct shadow_row {
        kv::fader** fader;
        kv::lineedit** field;
        QString caption;
        int max, start;
        const char* key;  // stored by the callback; the others are written with the workspace
    };
    const shadow_row rows[] = {
        {&fader_shadow_strength, &le_shadow_strength, tr("Shadow Intensity:"), 300, 100,
         settings_keys::shadow_strength},
        {&fader_shadow_blur, &le_shadow_blur, tr("Shadow Blur:"), 900, 150, nullptr},
        {&fader_shadow_vertical_offset, &le_shadow_vertical_offset, tr("Mask Vertical Offset:"), 200, 50, nullptr},
    };
    int row = 1;
    for (const shadow_row& r : rows) {
        auto* fader = new kv::fader_normal(0, r.max, r.start, false, false);
        auto* field = new kv::lineedit(QString::number(r.start));
        // The field, which the picture reads, never ends holding a number its handle cannot keep: the kit's number
        // rule ends a typed number within the handle's range (the whole of it, where brush files and the settings
        // may put the handle too) and an emptied field on the handle's value, which is what they keep.
        auto* rule = new kv::number_validator(0, r.max, 0, field);
        rule->in_use = [fader] { return QStringLiteral("%1").arg(fader->value()); };
        field->setValidator(rule);
        field->setFixedWidth(30);
        *r.fader = fader;
        *r.field = field;
        const auto keep = [this, key = r.key](float v) {
            settings_changed = true;
            if (key) settings.setValue(QString::fromLatin1(key), v);
        };
        fader->on_value = [field, keep](float v) {
            field->setText(QStringLiteral("%1").arg(v));
            keep(v);
        };
        // A typed number moves the fader, whose value the brush file and the settings keep; the field's own
        // change runs the one update. The number the editing ends with comes here too, as typed. The field is
        // read rather than the signal's text: keys delivered inside that update may already have changed it.
        connect(field, &QLineEdit::textEdited, this, [fader, field, keep] {
            bool ok = false;
            const int n = field->text().toInt(&ok);
            if (!ok) return;
            fader->set_value(float(n), false);
            keep(fader->value());
        });
        connect(field, &QLineEdit::textChanged, this, [this] { shadow_changed(); });
        grid->addWidget(new kv::label(r.caption), row, 0);
        grid->addWidget(fader, row, 1);
        grid->addWidget(field, row, 2);
        ++row;
    }
    fold_shadow->set_content_layout(grid);

    // Restore: values land without their callbacks, the fields as the callbacks would write them.
    cb_artificial_shadow->setChecked(settings.value(settings_keys::artificial_shadow, false).toBool());
    const std::pair<const char*, kv::fader*> stored[] = {
        {settings_keys::shadow_strength, fader_shadow_strength},
        {settings_keys::shadow_blur, fader_shadow_blur},
        {settings_keys::shadow_vertical_offset, fader_shadow_vertical_offset}};
    for (const auto& [key, fader] : stored) {
        if (!settings.contains(QString::fromLatin1(key))) continue;
        fader->set_value(settings.value(QString::fromLatin1(key)).toFloat(), false);
    }
    const QSignalBlocker b1(le_shadow_strength), b2(le_shadow_blur), b3(le_shadow_vertical_offset);
    le_shadow_strength->setText(QStringLiteral("%1").arg(fader_shadow_strength->value()));
    le_shadow_blur->setText(QStringLiteral("%1").arg(fader_shadow_blur->value()));
    le_shadow_vertical_offset->setText(QStringLiteral("%1").arg(fader_shadow_vertical_offset->value()));
    dial_rotation->set_value(settings.value(settings_keys::dial_rotation, 0.0).toFloat(), false);
    fold_shadow->set_closed(settings.value(settings_keys::fold_shadow, false).toBool());
}

void MainWindow::shadow_changed() {
    settings_changed = true;
    request_update();
}
