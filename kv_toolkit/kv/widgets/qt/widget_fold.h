#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace kv::qt {

class layout;

/// A fold section on the kit's grid layout: a toggle button and a title in row 0, the content area
/// (`content_layout`, for the caller to fill) in row 1. It must be the content of a cell of an
/// enclosing `kv::qt::layout`; folding animates the height of that cell's row to `folded_height`
/// (blocking the GUI thread for about `seconds`), remembering the open height, which opening restores.
/// Outside such a layout the toggle only switches the state. GUI thread only.
class widget_fold : public QWidget {
    Q_OBJECT
public:
    /// Without a `button`, the section makes its own ("fold" / "unfold"). The section has no parent until
    /// its caller adds it to a layout.
    widget_fold(const QString& title, QPushButton* button, double seconds, int folded_height);
    ~widget_fold() override;

    bool is_closed() const { return closed_; }

    int folded_height;
    int open_height = 25;
    kv::qt::layout* title_layout;
    kv::qt::layout* content_layout;
    double seconds;

signals:
    /// After every toggle; true after opening, false after closing.
    void folded(bool open);

private:
    void toggle();
    void synchronise_content();

    kv::qt::layout* layout_;
    bool own_button_ = false;
    bool closed_ = false;
    QPushButton* button_;
};

}  // namespace kv::qt
