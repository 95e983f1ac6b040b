/*
 * Defines a main window base that adds nothing to `QMainWindow`.
 */
#include "kv/widgets/main_window.h"

namespace kv {

main_window::main_window(QWidget* parent) : QMainWindow(parent) {}

main_window::~main_window() = default;

}  // namespace kv
