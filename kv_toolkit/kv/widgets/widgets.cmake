# kv_widgets: the application frame (application object, message handler and its box, log window, message box and
# the prompt provider, help opener and language-restart prompt, proxy style, the main window's kit part, monitor
# profile helper with its X11 layer), the dark widget kit with its cell grid layout (qt/) and the screen colour
# picker. Qt Widgets.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# The window system's time: Qt's own X connection.
find_package(Qt5 5.15 REQUIRED COMPONENTS X11Extras)

add_library(kv_widgets STATIC
    kv/widgets/application.cpp
    kv/widgets/application.h
    kv/widgets/application_log.cpp
    kv/widgets/application_log.h
    kv/widgets/input_moment.cpp
    kv/widgets/input_moment.h
    kv/widgets/kit/optimizer/black_white_histogram.cpp
    kv/widgets/kit/optimizer/black_white_histogram.h
    kv/widgets/kit/optimizer/black_white_point_optimizer.cpp
    kv/widgets/kit/optimizer/black_white_point_optimizer.h
    kv/widgets/kit/optimizer/black_white_point_optimizer_knot.cpp
    kv/widgets/kit/optimizer/black_white_point_optimizer_knot.h
    kv/widgets/kit/optimizer/black_white_point_optimizer_midrange.cpp
    kv/widgets/kit/optimizer/black_white_point_optimizer_midrange.h
    kv/widgets/kit/button/button.cpp
    kv/widgets/kit/button/button.h
    kv/widgets/kit/button/button_combobox.cpp
    kv/widgets/kit/button/button_combobox.h
    kv/widgets/kit/button/button_custom.cpp
    kv/widgets/kit/button/button_custom.h
    kv/widgets/kit/button/button_dark.cpp
    kv/widgets/kit/button/button_dark.h
    kv/widgets/kit/button/button_dark_flat.cpp
    kv/widgets/kit/button/button_dark_flat.h
    kv/widgets/kit/button/button_dark_round.cpp
    kv/widgets/kit/button/button_dark_round.h
    kv/widgets/kit/button/button_html.cpp
    kv/widgets/kit/button/button_html.h
    kv/widgets/kit/button/button_toggle.cpp
    kv/widgets/kit/button/button_toggle.h
    kv/widgets/kit/button/button_toggle_switch.cpp
    kv/widgets/kit/button/button_toggle_switch.h
    kv/widgets/kit/checkbox.cpp
    kv/widgets/kit/checkbox.h
    kv/widgets/kit/checkbox_flat.cpp
    kv/widgets/kit/checkbox_flat.h
    kv/widgets/kit/clickable_label.cpp
    kv/widgets/kit/clickable_label.h
    kv/widgets/kit/colorpicker/colorpicker.cpp
    kv/widgets/kit/colorpicker/colorpicker.h
    kv/widgets/kit/colorpicker/colorpicker_details.cpp
    kv/widgets/kit/colorpicker/colorpicker_details.h
    kv/widgets/kit/colorpicker/colorpicking_event_filter.cpp
    kv/widgets/kit/colorpicker/colorpicking_event_filter.h
    kv/widgets/kit/colorpicker/colorpicking_overlay.cpp
    kv/widgets/kit/colorpicker/colorpicking_overlay.h
    kv/widgets/kit/combobox.cpp
    kv/widgets/kit/combobox.h
    kv/widgets/kit/combobox_lineedit.cpp
    kv/widgets/kit/combobox_lineedit.h
    kv/widgets/copy_streambuf.h
    kv/widgets/kit/dark_bars.cpp
    kv/widgets/kit/dark_bars.h
    kv/widgets/kit/fader/fader.cpp
    kv/widgets/kit/fader/fader.h
    kv/widgets/kit/fader/fader_long_round.cpp
    kv/widgets/kit/fader/fader_long_round.h
    kv/widgets/kit/fader/fader_normal_vertical_texts.cpp
    kv/widgets/kit/fader/fader_normal_vertical_texts.h
    kv/widgets/help.cpp
    kv/widgets/help.h
    kv/widgets/kit/input_dialog.cpp
    kv/widgets/kit/input_dialog.h
    kv/widgets/kit/fader/kv_dial.cpp
    kv/widgets/kit/fader/kv_dial.h
    kv/widgets/kit/fader/kv_dial_text.cpp
    kv/widgets/kit/fader/kv_dial_text.h
    kv/widgets/kit/label.cpp
    kv/widgets/kit/label.h
    kv/widgets/language_prompt.cpp
    kv/widgets/language_prompt.h
    kv/widgets/kit/lineedit.cpp
    kv/widgets/kit/lineedit.h
    kv/widgets/main_window.cpp
    kv/widgets/main_window.h
    kv/widgets/message_box.cpp
    kv/widgets/message_box.h
    kv/widgets/message_handler.cpp
    kv/widgets/message_handler.h
    kv/widgets/monitor_profile_helper.cpp
    kv/widgets/monitor_profile_helper.h
    kv/widgets/monitor_profile_x11.cpp
    kv/widgets/monitor_profile_x11.h
    kv/widgets/kit/number_validator.cpp
    kv/widgets/kit/number_validator.h
    kv/widgets/kit/panel.cpp
    kv/widgets/kit/panel.h
    kv/widgets/prompt_provider.cpp
    kv/widgets/prompt_provider.h
    kv/widgets/proxy_style.cpp
    kv/widgets/proxy_style.h
    kv/widgets/qt/cell.cpp
    kv/widgets/qt/cell.h
    kv/widgets/qt/layout.cpp
    kv/widgets/qt/layout.h
    kv/widgets/qt/property.cpp
    kv/widgets/qt/property.h
    kv/widgets/qt/stylesheet.cpp
    kv/widgets/qt/stylesheet.h
    kv/widgets/qt/widget_fold.cpp
    kv/widgets/qt/widget_fold.h
    kv/widgets/kit/radio.cpp
    kv/widgets/kit/radio.h
    kv/widgets/kit/shortcut.cpp
    kv/widgets/kit/shortcut.h
    kv/widgets/style_dark.h
    kv/widgets/kit/textedit.cpp
    kv/widgets/kit/textedit.h
    kv/widgets/kit/widget_fold.cpp
    kv/widgets/kit/widget_fold.h
    kv/widgets/window_system_time_x11.cpp
    kv/widgets/window_system_time_x11.h
    # About dialog, library-information dialog and the callback-driven hybrid widget.
    kv/widgets/dialog_3rd_part_lib_info.cpp
    kv/widgets/dialog_3rd_part_lib_info.h
    kv/widgets/dialog_about.cpp
    kv/widgets/dialog_about.h
    kv/widgets/kit/qt_hybrid.cpp
    kv/widgets/kit/qt_hybrid.h
)
# Xlib's macros (Status, None, Bool) break every Qt header after it in a unity batch: the X11 layer is built alone.
set_source_files_properties(kv/widgets/monitor_profile_x11.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(kv_widgets PUBLIC kv_core kv_image Qt5::Widgets Qt5::Network PRIVATE PkgConfig::X11 Qt5::X11Extras)
set_target_properties(kv_widgets PROPERTIES AUTOMOC ON)
