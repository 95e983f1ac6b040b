# kv_widgets: the application frame (application object, message handler and its box, log window, message box and
# the prompt provider, help opener and language-restart prompt, proxy style, the main window's kit part, monitor
# profile helper with its X11 layer), the dark widget kit with its cell grid layout (kv/qt/) and the screen colour
# picker. Qt Widgets.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

add_library(kv_widgets STATIC
    kv/application.cpp
    kv/application.h
    kv/application_log.cpp
    kv/application_log.h
    kv/black_white_histogram.cpp
    kv/black_white_histogram.h
    kv/black_white_point_optimizer.cpp
    kv/black_white_point_optimizer.h
    kv/black_white_point_optimizer_knot.cpp
    kv/black_white_point_optimizer_knot.h
    kv/black_white_point_optimizer_midrange.cpp
    kv/black_white_point_optimizer_midrange.h
    kv/button_dark.cpp
    kv/button_dark.h
    kv/checkbox.cpp
    kv/checkbox.h
    kv/checkbox_flat.cpp
    kv/checkbox_flat.h
    kv/clickable_label.cpp
    kv/clickable_label.h
    kv/colorpicker.cpp
    kv/colorpicker.h
    kv/colorpicker_details.cpp
    kv/colorpicker_details.h
    kv/colorpicking_event_filter.cpp
    kv/colorpicking_event_filter.h
    kv/colorpicking_overlay.cpp
    kv/colorpicking_overlay.h
    kv/combobox.cpp
    kv/combobox.h
    kv/combobox_lineedit.cpp
    kv/combobox_lineedit.h
    kv/copy_streambuf.h
    kv/dark_bars.cpp
    kv/dark_bars.h
    kv/fader.cpp
    kv/fader.h
    kv/fader_long_round.cpp
    kv/fader_long_round.h
    kv/fader_normal_vertical_texts.cpp
    kv/fader_normal_vertical_texts.h
    kv/help.cpp
    kv/help.h
    kv/kv_dial.cpp
    kv/kv_dial.h
    kv/kv_dial_text.cpp
    kv/kv_dial_text.h
    kv/label.cpp
    kv/label.h
    kv/language_prompt.cpp
    kv/language_prompt.h
    kv/lineedit.cpp
    kv/lineedit.h
    kv/main_window.cpp
    kv/main_window.h
    kv/message_box.cpp
    kv/message_box.h
    kv/message_handler.cpp
    kv/message_handler.h
    kv/monitor_profile_helper.cpp
    kv/monitor_profile_helper.h
    kv/monitor_profile_x11.cpp
    kv/monitor_profile_x11.h
    kv/panel.cpp
    kv/panel.h
    kv/prompt_provider.cpp
    kv/prompt_provider.h
    kv/proxy_style.cpp
    kv/proxy_style.h
    kv/qt/cell.cpp
    kv/qt/cell.h
    kv/qt/layout.cpp
    kv/qt/layout.h
    kv/qt/property.cpp
    kv/qt/property.h
    kv/qt/stylesheet.cpp
    kv/qt/stylesheet.h
    kv/qt/widget_fold.cpp
    kv/qt/widget_fold.h
    kv/radio.cpp
    kv/radio.h
    kv/shortcut.cpp
    kv/shortcut.h
    kv/style_dark.h
    kv/textedit.cpp
    kv/textedit.h
    kv/widget_fold.cpp
    kv/widget_fold.h
)
target_link_libraries(kv_widgets PUBLIC kv_core kv_image Qt5::Widgets Qt5::Network PRIVATE PkgConfig::X11)
set_target_properties(kv_widgets PROPERTIES AUTOMOC ON)
