#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QWidget>

class QMouseEvent;
class QPainter;

namespace tqgui {

/// A plain widget whose painting and mouse handling come entirely from its owner, as ordered lists of
/// callbacks, and which places child widgets by rules relative to its own size instead of a Qt layout.
/// It lets an owner build a small custom control without writing a widget class.
///
/// Callbacks live per event kind in multimaps keyed by an order number and run from the smallest key to
/// the largest; entries with equal keys run in insertion order. Each entry runs only the first of its
/// callbacks that is set, in the order `with_stop`, `with_arg`, `no_arg` (an entry with none is skipped);
/// a `with_stop` callback that sets its flag ends the dispatch of that one event. GUI thread only;
/// callbacks must not change the multimap being dispatched.
class qt_hybrid : public QWidget {
    Q_OBJECT
public:
    struct paint_entry {
        std::function<void()> no_arg;
        std::function<void(QPainter&)> with_arg;
        std::function<void(QPainter&, bool& stop)> with_stop;
    };
    struct mouse_entry {
        std::function<void()> no_arg;
        std::function<void(QMouseEvent*)> with_arg;
        std::function<void(QMouseEvent*, bool& stop)> with_stop;
    };
    /// One child widget's placing rule, in pixels and fractions of this widget's width W or height H:
    /// size = offset + fraction x W (or H), raised to the minimum, then lowered to the maximum when the
    /// maximum's offset or fraction is above 0 (so the maximum wins a conflict); position = offset +
    /// fraction x W (or H), plus the anchor times the child's own size. Every part is truncated toward
    /// zero on its own.
    struct child_placement {
        QWidget* widget = nullptr;  ///< not owned; records with null are skipped
        int x_offset = 0, y_offset = 0;
        float x_fraction = 0, y_fraction = 0;
        int width_offset = 0, height_offset = 0;
        float width_fraction = 0, height_fraction = 0;
        float anchor_x = 0, anchor_y = 0;  ///< -0.5 centres the child on its position
        int min_width_offset = 0, min_height_offset = 0;
        float min_width_fraction = 0, min_height_fraction = 0;
        int max_width_offset = 0, max_height_offset = 0;
        float max_width_fraction = 0, max_height_fraction = 0;
        int trace = -1;  ///< 0 or more: a "DEB " line on standard output after each placing
    };

    explicit qt_hybrid(QWidget* parent = nullptr);
    ~qt_hybrid() override;

    std::multimap<int, paint_entry> on_paint;
    std::multimap<int, mouse_entry> on_mouse_press;
    std::multimap<int, mouse_entry> on_mouse_release;
    std::multimap<int, mouse_entry> on_mouse_double_click;
    std::multimap<int, mouse_entry> on_mouse_move;
    /// Placed at the start of every paint, in order. The name hides `QObject::children` on purpose:
    /// owners reach the placing rules by it; Qt's own child list stays available through `QObject`.
    std::vector<child_placement> children;

    /// Places every child by its rule for the current size (the paint does it first).
    void place_children();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tqgui
