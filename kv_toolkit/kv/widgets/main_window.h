#pragma once

#include <QMainWindow>

namespace kv {

/// Base class of the application's main window.
class main_window : public QMainWindow {
    Q_OBJECT
public:
    explicit main_window(QWidget* parent = nullptr);
    ~main_window() override;
};

}  // namespace kv
