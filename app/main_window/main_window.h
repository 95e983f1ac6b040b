#pragma once

#include <QElapsedTimer>
#include <QString>

#include <kv/main_window.h>

class QEvent;

/// The one main window of the application. For now it holds what start-up and the application log
/// rely on: the log's shortcuts, the "multithreading" console command, the file-open event and the
/// D50 fallback profile setting. Construct it after `kv::application_log::create`; GUI thread only.
class MainWindow : public kv::main_window {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Acts on `QEvent::FileOpen`: opens the file as the photo, or as the mask when the previous
    /// file-open event came less than a second before; then lets `QMainWindow` handle the event.
    bool event(QEvent* e) override;

    /// Reads "d50_fallback_profile" from the settings store ("srgb" gives sRGB, "adobe" Adobe RGB; any
    /// other text keeps the current choice) into `kv::image_freeimage::d50_fallback_profile`. The settings dialog's
    /// handler calls it after the dialog has closed.
    void apply_d50_fallback_profile_setting();

    /// Whether image operations use every worker thread ("multithreading" console command toggles it).
    bool multithreading() const { return multithreading_; }

protected:
    virtual void load_photo(const QString& path);
    virtual void load_mask(const QString& path);
    virtual void save_brush();

private:
    void toggle_multithreading();

    bool multithreading_ = true;
    QElapsedTimer last_file_open_;
};
