// The window's keys: the shortcut table (a key clicks its button, so key and mouse do the same) and the keys with
// handlers of their own.
#include <QButtonGroup>
#include <QShortcut>

#include <kv/widgets/kit/button/button_dark.h>
#include <kv/widgets/kit/combobox.h>
#include <kv/widgets/kit/shortcut.h>

#include "main_window/main_window.h"
#include "views/kv_graphics_view.h"
#include "views/kv_graphics_view_external.h"

// Binds the window's keys and holds the handlers of actions that have no button of their own. A
// table entry clicks its button, so the button's checked state and click handler run exactly as
// with the mouse, while the remaining keys call the window directly. The vertex and polygon
// handlers share selected_polygon and selected_vertex, where -1 means no selection. The button
// pointers are read once, while the table is walked, so the panels must be built before this runs.
void MainWindow::build_shortcuts() {
    shortcut_table = {
        {QKeySequence(Qt::Key_F1), b_mode_photo},
        {QKeySequence(Qt::Key_F2), b_mode_mask},
        {QKeySequence(Qt::Key_F3), b_mode_background},
        {QKeySequence(Qt::Key_F4), b_mode_composite},
        {QKeySequence(Qt::Key_F5), b_mode_output},
        {QKeySequence(QKeySequence::Copy), b_copy_markings},
        {QKeySequence(QKeySequence::Paste), b_paste_markings},
        {QKeySequence(Qt::Key_1), b_brush_black},
        {QKeySequence(Qt::Key_2), b_brush_white},
        {QKeySequence(Qt::Key_3), b_brush_eraser},
        {QKeySequence(Qt::Key_4), b_polygon_black},
        {QKeySequence(Qt::Key_5), b_polygon_white},
        {QKeySequence(Qt::Key_B), b_highlight_markings},
        {QKeySequence(Qt::Key_E), b_mask_border},
        {QKeySequence(Qt::Key_H), b_help},
        {QKeySequence(Qt::CTRL + Qt::Key_Left), b_photo_prev},
        {QKeySequence(Qt::CTRL + Qt::Key_Right), b_photo_next},
        {QKeySequence(Qt::CTRL + Qt::Key_0), b_zoom_fit},
        {QKeySequence(Qt::CTRL + Qt::ALT + Qt::Key_0), b_zoom_100},
    };
    for (const auto& [key, button] : shortcut_table) {
        // A button that was never built gets no shortcut at all, rather than one that fires into
        // nothing.
        if (!button) continue;
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        QAbstractButton* b = button;
        // click() does nothing on a disabled button and toggles a checkable one: pressing 1 twice
        // takes up the black brush and puts it down again.
        connect(shortcut, &QShortcut::activated, b, &QAbstractButton::click);
    }

    const auto bind = [this](const QKeySequence& key, auto handler) {
        auto* shortcut = new kv::shortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    bind(QKeySequence(Qt::Key_Backspace), [this] { delete_selected_vertex(); });
    bind(QKeySequence(Qt::Key_Delete), [this] { delete_selected_vertex(); });
    // Qt tells the keypad's Enter from the main Return key, so both are bound.
    bind(QKeySequence(Qt::Key_Enter), [this] { end_polygon_edit(); });
    bind(QKeySequence(Qt::Key_Return), [this] { end_polygon_edit(); });
    bind(QKeySequence(QKeySequence::Quit), [this] { close(); });
    bind(QKeySequence(Qt::CTRL + Qt::Key_S), [this] { save_single(false); });
    bind(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S), [this] { save_single(true); });
    bind(QKeySequence(Qt::Key_Plus), [this] { zoom_in_step(); });
    bind(QKeySequence(Qt::CTRL + Qt::Key_Plus), [this] { zoom_in_step(); });
    bind(QKeySequence(Qt::Key_Minus), [this] { zoom_out_step(); });
    bind(QKeySequence(Qt::CTRL + Qt::Key_Minus), [this] { zoom_out_step(); });
    bind(QKeySequence(Qt::Key_Escape), [this] { cancel_tools(); });
    // The pointer is tested at the key press and not at binding, so for R and T the button may be
    // built later than this call.
    bind(QKeySequence(Qt::Key_R), [this] {
        if (b_rotation_mode) b_rotation_mode->click();
    });
    bind(QKeySequence(Qt::Key_T), [this] {
        if (b_alignment_mode) b_alignment_mode->click();
    });
    // Ctrl+Shift+L and Ctrl+Shift+R (the log window) are bound with the log's command at the start.
}

void MainWindow::delete_selected_vertex() {
    // The indexes are checked against the current list, because paste_markings replaces the
    // polygons without touching the selection.
    if (selected_polygon < 0 || selected_polygon >= int(polygons.size())) return;
    std::vector<float>& points = polygons[std::size_t(selected_polygon)].points;
    const int count = int(points.size() / 2);
    if (count == 0 || selected_vertex < 0 || selected_vertex >= count) return;
    // Points lie flat, two floats to a vertex: vertex 2 occupies elements 4 and 5, and both go
    // together.
    points.erase(points.begin() + 2 * selected_vertex, points.begin() + 2 * selected_vertex + 2);
    if (count == 1) {
        // The emptied polygon stays in the list; only the selection ends.
        selected_polygon = -1;
        selected_vertex = -1;
    } else if (selected_vertex == count - 1) {
        // With four vertices and the last one (3) selected, the selection steps back to 2.
        // Elsewhere the index stays and now names the following vertex, so repeated deletes walk
        // on.
        --selected_vertex;
    }
    // A markings edit: the brush file must be rewritten when the photo is left.
    brush_changed = true;
    update_images();
}

void MainWindow::end_polygon_edit() {
    selected_polygon = -1;
    selected_vertex = -1;
    update_images();
}

void MainWindow::zoom_in_step() {
    if (!view || !zoom_combo) return;
    // The transform's horizontal scale as a percentage, the unit of the combo's steps.
    const float p = float(view->transform().m11()) * 100.0f;
    for (int i = 0; i < zoom_combo->count(); ++i) {
        const float step = zoom_combo->itemData(i).toFloat();
        // Takes the first larger step, which relies on the steps being in ascending order. The 0.1
        // absorbs rounding: at 99.99995 the step 100 counts as reached.
        if (step > p + 0.1f) {
            set_zoom(step);
            return;
        }
    }
}

void MainWindow::zoom_out_step() {
    if (!view || !zoom_combo) return;
    const float p = float(view->transform().m11()) * 100.0f;
    for (int i = 0; i < zoom_combo->count(); ++i) {
        if (zoom_combo->itemData(i).toFloat() > p - 0.1f) {
            // The found step is the first one not below the current zoom, so the target is the one
            // before it. With steps 50, 100 and 200, a zoom of 120 finds 200 and goes to 100.
            const float step = zoom_combo->itemData(i > 0 ? i - 1 : 0).toFloat();
            // Below the first step the first one is larger: zooming out never zooms in.
            if (step <= p) set_zoom(step);
            return;
        }
    }
}

void MainWindow::cancel_tools() {
    // setChecked emits no clicked signal, so the tools' click handlers do not run; the selection
    // and the repaint are therefore handled below.
    if (tool_group)
        for (QAbstractButton* b : tool_group->buttons())
            if (b->isChecked()) b->setChecked(false);
    for (QPushButton* b : {b_rotation_mode, b_alignment_mode})
        if (b && b->isChecked()) b->setChecked(false);
    selected_polygon = -1;
    selected_vertex = -1;
    if (view) view->viewport()->update();
    // Clears the full-screen bit alone, so a maximized window stays maximized.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    if (external_view) external_view->setWindowState(external_view->windowState() & ~Qt::WindowFullScreen);
}
