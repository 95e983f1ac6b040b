#pragma once

#include <functional>

#include <QString>

class MainWindow;

/// Writes settings_dialog.png, about_dialog.png, library_dialog.png and saving_dialog.png into dir, each
/// dialog shown over the window's screen and given time to paint by `settle` (milliseconds of event processing);
/// prints "dialog NAME W H" per picture. 0 when all were written.
int shoot_dialogs(MainWindow& window, const QString& dir, const std::function<void(int)>& settle);
