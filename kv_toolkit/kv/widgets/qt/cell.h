#pragma once

#include <QLayoutItem>
#include <QPointer>
#include <QWidget>

#include <kv/widgets/qt/property.h>

namespace kv::qt {

class layout;

/// One place of a `kv::qt::layout`: the content widget, a plain background widget that the layout
/// stretches under it, and the rules that place the content inside the place. A cell does not own its
/// widgets (their Qt parents do); copies refer to the same widgets. A widget that is destroyed reads
/// as null here, so the layout leaves its place empty instead of touching a dead widget.
///
/// The `QLayoutItem` answers (100 x 100 everywhere, geometry ignored) exist for Qt's generic layout
/// code; the kit's layout never asks a cell for its size. GUI thread only.
class cell : public QLayoutItem {
public:
    /// An empty cell (no content).
    cell();
    explicit cell(QWidget* content);
    ~cell() override;
    cell(const cell&) = default;
    cell& operator=(const cell&) = default;

    /// Applies the keys of all arguments one after another in argument order, so that a later key
    /// overrides what an earlier one set in the same field. The widget keys (a fixed size with content,
    /// style, background style, no background, hidden, disabled, sizes from content) act on the widgets
    /// at once; the others only record values. A key that is none of the 29 is skipped.
    void set(properties a, properties b = {}, properties c = {}, properties d = {});
    void set(properties a, properties b, const property& key);

    /// All four margins (or paddings) to `value`.
    void set_margins(float value);
    void set_paddings(float value);

    QWidget* background() const { return background_widget; }

    /// Blocking animations of this placed cell's row height, column width or both, over `seconds`
    /// in steps of 40 ms: each step changes the size, resizes the top-level window one pixel taller (or
    /// wider) and back so that every layout in it runs a pass, and sleeps the GUI thread. A negative row
    /// or column stands for the layout's last position. Return at once when the size is already the
    /// target, and do nothing for a cell that is not placed in a layout with a parent widget.
    void animate_row_height(int target, float seconds);
    void animate_column_width(int target, float seconds);
    void animate_size(int width, int height, float seconds);

    // QLayoutItem
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect&) override;
    QRect geometry() const override;
    bool isEmpty() const override;
    QWidget* widget() override;

    bool placeholder = false;  ///< marks a place covered by another cell's span
    QPointer<QWidget> background_widget;
    QPointer<QWidget> content;
    // Margins: distance from the place's edge to the background, negative = not set.
    float margin_left = -1, margin_right = -1, margin_top = -1, margin_bottom = -1;
    // Paddings: distance from the background's edge to the content.
    float padding_left = 0, padding_right = 0, padding_top = 0, padding_bottom = 0;
    float fixed_width = -1, fixed_height = -1;  ///< content size; 0 or less = not fixed
    int row_span = 1, column_span = 1;
    int column_width = -1;           ///< width `add` gives the column when above 0
    int row_height = -1;             ///< height `add` gives the row when above 0
    int cell_width = 0;              ///< above 0: this cell's width of its first column
    int offset_x = 0, offset_y = 0;  ///< shift of the content, not of the background
    bool line_break = false;
    int row = 0, column = 0;
    kv::qt::layout* grid = nullptr;  ///< the layout holding the cell, written when it is placed

private:
    void apply(const property& key);
};

}  // namespace kv::qt
