// How often the settings store writes its file.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QSettings;

/// Paces the writes of a settings store's file. The window saves its workspace values at every image update, and
/// the store writes its whole file after each change, waiting for the disk each time: during a drag of a fader
/// or a folder run that is a write per update on the window thread. A change made at least `interval_ms` after
/// the last write is written as before, at the store's next turn; later ones are gathered and written together
/// once the interval has passed since that write. The store's readers see every value at once, and the store
/// writes what is left when it is destroyed. GUI thread, the store's own.
class settings_write_pacing : public QObject {
public:
    settings_write_pacing(QSettings* store, int interval_ms, QObject* parent = nullptr);

    /// Writes what is waiting now.
    void write_now();
    /// Whether changes wait for their write.
    bool waiting() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSettings* store_;
    int interval_ms_;
    QElapsedTimer since_write_;
    QTimer timer_;
};
