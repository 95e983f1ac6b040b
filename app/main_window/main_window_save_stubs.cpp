// Entry points of the saving and removal work, which the header bar and the keys already call. They do nothing
// until that work replaces this file with the real ones.
#include "main_window/main_window.h"

void MainWindow::save_single(bool) {}

void MainWindow::slot_save_single() { save_single(false); }

void MainWindow::slot_save_folder() {}

void MainWindow::slot_remove_single() {}

// Provided by the saving work; stand-ins so that the remote commands compile before it lands.
bool MainWindow::save(QString&) { return false; }

void MainWindow::update_output_file_name() {}
