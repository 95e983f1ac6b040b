/*
 * Builds a section whose header toggle folds and unfolds a content area by animating heights. The
 * toggle's `clicked` signal drives it: a user's click emits it, and the slots set the check mark
 * and emit it themselves; the handler then picks a direction and starts the animation group. The
 * end heights come from `fit_to_content`, called by `set_content_layout` and again by the event
 * filter when the content changes. `starts_open` fixes which end of the animations is the open
 * one.
 */
#include "kv/widgets/kit/widget_fold.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <kv/widgets/style_dark.h>

namespace kv {

// Leaves the content area empty at height 0, even with `open` true; `set_content_layout` gives an
// open section its height.
widget_fold::widget_fold(const QString& title, QAbstractButton* toggle, int duration, bool open, QWidget* parent)
    : QWidget(parent), animation_duration(duration), starts_open(open), toggle_(toggle), animations_(this) {
    setStyleSheet(QStringLiteral("*{color:" KV_DARK_RGB(KV_DARK_FOLD_TEXT) ";}"));
    if (!toggle_) {
        // clang-format off
        auto* box = new QCheckBox(title);
        box->setStyleSheet(QStringLiteral(
            "QCheckBox{font-size: 16px;}"
            "QCheckBox::indicator:unchecked{image:url(:/gui/fold_closed.png);}"
            "QCheckBox::indicator:checked{image:url(:/gui/fold_open.png);}"
            KV_DARK_TOOLTIP));
        // clang-format on
        toggle_ = box;
    }
    // A push button is not checkable by default and would ignore `setChecked`.
    toggle_->setCheckable(true);
    toggle_->setChecked(starts_open);

    content_area_.setObjectName(QStringLiteral("kv--widget_fold.scroll"));
    content_area_.setStyleSheet(QStringLiteral("kv--widget_fold.scroll { border: none; }"));
    content_area_.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_area_.setFrameShape(QFrame::NoFrame);
    content_area_.setMinimumHeight(0);
    content_area_.setMaximumHeight(0);
    // Rows of the content that are shown or hidden later change its height: the section follows them.
    content_area_.installEventFilter(this);

    // `fit_to_content` finds these by index: 0 and 1 are the section's own limits, 2 the
    // content's. Moving both limits together holds the section at one exact height.
    animations_.addAnimation(new QPropertyAnimation(this, "minimumHeight"));
    animations_.addAnimation(new QPropertyAnimation(this, "maximumHeight"));
    animations_.addAnimation(new QPropertyAnimation(&content_area_, "maximumHeight"));

    auto* main_layout = new QVBoxLayout;
    main_layout->setSpacing(0);
    main_layout->setContentsMargins(0, 0, 0, 0);
    header_ = new QHBoxLayout;
    header_->setContentsMargins(10, 5, 10, 5);
    header_->setSpacing(10);
    header_->addWidget(toggle_);
    // This tests the parameter, not `toggle_`, which is set by now in both cases; the own check
    // box already shows the title.
    if (toggle) {
        auto* label = new QLabel(title);
        label->setStyleSheet(QStringLiteral("QLabel{font-size: 16px; }"));
        header_->addWidget(label);
    }
    header_->addStretch(1);
    main_layout->addLayout(header_);
    main_layout->addWidget(&content_area_, 1);
    setLayout(main_layout);

    QObject::connect(toggle_, &QAbstractButton::clicked, toggle_, [this](bool checked) {
        // The group's forward run leaves the starting state, its backward run returns to it.
        const bool back_to_start = starts_open == checked;
        // With `starts_open` true, a click that unchecks compares true with false, so the group
        // runs forward and closes; the next click runs it backward.
        animations_.setDirection(back_to_start ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
        animations_.start();
    });
}

widget_fold::~widget_fold() = default;

void widget_fold::set_content_layout(QLayout* content) {
    // `setLayout` refuses a widget that already has a layout, so the old one must go first.
    delete content_area_.layout();
    content_area_.setLayout(content);

    // On the first call the area's maximum height is still 0, so the size hint is the header
    // alone.
    collapsed_height_ = sizeHint().height() - content_area_.maximumHeight();
    // Forgets the height taken before, so new content of the same height still gets through
    // `fit_to_content`.
    content_height_ = -1;
    for (int i = 0; i < 3; ++i)
        static_cast<QPropertyAnimation*>(animations_.animationAt(i))->setDuration(animation_duration);
    fit_to_content();

    QObject::connect(
        &animations_, &QAbstractAnimation::finished, this,
        [this] {
            // Read when the run ends, so a run reversed halfway reports the state it settled in.
            if (toggle_->isChecked()) {
                emit opened();
                emit state_changed(true);
            } else {
                emit closed();
                emit state_changed(false);
            }
        },
        Qt::DirectConnection);
}

void widget_fold::fit_to_content() {
    QLayout* content = content_area_.layout();
    if (!content) return;
    const int content_height = content->sizeHint().height();
    if (content_height == content_height_) return;
    content_height_ = content_height;
    // With a header of 40 and content of 100, a section that starts open runs from 140 to 40 and
    // its area from 100 to 0; one that starts closed has these ends swapped.
    const int expanded = collapsed_height_ + content_height;
    for (int i = 0; i < 2; ++i) {
        auto* animation = static_cast<QPropertyAnimation*>(animations_.animationAt(i));
        animation->setStartValue(starts_open ? expanded : collapsed_height_);
        animation->setEndValue(starts_open ? collapsed_height_ : expanded);
    }
    auto* content_animation = static_cast<QPropertyAnimation*>(animations_.animationAt(2));
    content_animation->setStartValue(starts_open ? content_height : 0);
    content_animation->setEndValue(starts_open ? 0 : content_height);
    // A running fold reaches the new ends by itself; an open one takes the new height at once.
    if (animations_.state() == QAbstractAnimation::Running || !toggle_->isChecked()) return;
    content_area_.setMaximumHeight(content_height);
    setMinimumHeight(expanded);
    setMaximumHeight(expanded);
}

bool widget_fold::eventFilter(QObject* watched, QEvent* event) {
    // Rows shown or hidden while the window is not shown post no layout request: the height is taken again when
    // the content appears.
    if (watched == &content_area_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        fit_to_content();
    return QWidget::eventFilter(watched, event);
}

void widget_fold::add_header_widget(QWidget* widget, int stretch, Qt::Alignment alignment) {
    header_->addWidget(widget, stretch, alignment);
}

void widget_fold::insert_header_widget(QWidget* widget, int stretch, Qt::Alignment alignment) {
    // Counts on the stretch being the last item: with toggle and stretch only, the count is 2 and
    // the widget goes in at index 1.
    header_->insertWidget(header_->count() - 1, widget, stretch, alignment);
}

bool widget_fold::is_closed() const { return !toggle_->isChecked(); }

void widget_fold::set_closed(bool closed) {
    if (closed == is_closed()) return;
    // `setChecked` does not emit `clicked`, so the signal that starts the animation is emitted by
    // hand.
    toggle_->setChecked(!closed);
    emit toggle_->clicked(!closed);
}

void widget_fold::open() {
    if (toggle_->isChecked()) return;
    toggle_->setChecked(true);
    emit toggle_->clicked(true);
}

void widget_fold::close() {
    if (!toggle_->isChecked()) return;
    toggle_->setChecked(false);
    emit toggle_->clicked(false);
}

void widget_fold::toggle() {
    toggle_->setChecked(!toggle_->isChecked());
    emit toggle_->clicked(toggle_->isChecked());
}

// The selectors name `QCheckBox`, so a given toggle of another kind shows no arrows.
void widget_fold::use_arrow_style() {
    // clang-format off
    toggle_->setStyleSheet(QStringLiteral(
        "QCheckBox{font-size:16px;spacing:7px;}"
        "QCheckBox::indicator:unchecked{image:url(:/gui/checkbox/icon_arrow_down_2.png);width:14px;height:14px;}"
        "QCheckBox::indicator:checked  {image:url(:/gui/checkbox/icon_arrow_up_2.png);width:14px;height:14px;}"
        KV_DARK_TOOLTIP));
    // clang-format on
}

}  // namespace kv
