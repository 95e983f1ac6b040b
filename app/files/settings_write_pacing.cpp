#include "files/settings_write_pacing.h"

#include <QEvent>
#include <QSettings>

settings_write_pacing::settings_write_pacing(QSettings* store, int interval_ms, QObject* parent)
    : QObject(parent), store_(store), interval_ms_(interval_ms) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &settings_write_pacing::write_now);
    store_->installEventFilter(this);
}

void settings_write_pacing::write_now() {
    timer_.stop();
    store_->sync();
    since_write_.start();
}

bool settings_write_pacing::eventFilter(QObject* watched, QEvent* event) {
    // The store asks for its write with one request after its first unwritten change, and asks again only after
    // a write.
    if (watched != store_ || event->type() != QEvent::UpdateRequest) return false;
    if (timer_.isActive()) return true;
    if (!since_write_.isValid() || since_write_.elapsed() >= interval_ms_) {
        since_write_.start();
        return false;
    }
    timer_.start(int(interval_ms_ - since_write_.elapsed()));
    return true;
}
