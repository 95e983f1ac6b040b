#pragma once

#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLayout;

namespace kv {

/// A foldable section: a header line (toggle, title, stretch) above a content area whose height opens
/// and closes with an animation of `animation_duration` milliseconds. The toggle (given, or an own
/// check box) is checked while the section is open. A click during a run reverses the running
/// animation. Until `set_content_layout` has run the section shows its header only. GUI thread only.
class widget_fold : public QWidget {
    Q_OBJECT
public:
    /// The program's sections pass (title, nullptr, 300, true, nullptr). A given `toggle` gets the title
    /// as a label beside it.
    widget_fold(const QString& title, QAbstractButton* toggle = nullptr, int animation_duration = 300, bool open = true,
                QWidget* parent = nullptr);
    ~widget_fold() override;

    /// Installs the content (replacing and deleting an earlier layout) and prepares the animations from
    /// its size hint. Each call adds one more connection that reports the end of a run.
    void set_content_layout(QLayout* content);

    QHBoxLayout* header_layout() const { return header_; }
    /// Appends a widget to the header, after the stretch.
    void add_header_widget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    /// Inserts a widget before the header's stretch, right after the title.
    void insert_header_widget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());

    /// True when the toggle is unchecked.
    bool is_closed() const;
    /// Runs the fold as a click would when the wanted state differs; otherwise does nothing.
    void set_closed(bool closed);

    /// Gives the toggle the arrow indicators.
    void use_arrow_style();

    QAbstractButton* toggle_button() const { return toggle_; }

    const int animation_duration;
    const bool starts_open;

signals:
    void opened();
    void closed();
    void state_changed(bool open);

public slots:
    void open();
    void close();
    void toggle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Takes the content's present height: the open height, and the ends of the animations.
    void fit_to_content();

    int collapsed_height_ = 0;
    int content_height_ = -1;
    QAbstractButton* toggle_;
    QParallelAnimationGroup animations_;
    QScrollArea content_area_;
    QHBoxLayout* header_;
};

}  // namespace kv
