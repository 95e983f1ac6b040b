# kv_widgets: the application frame (application object, message handler and its box, log window, message box,
# help opener and language-restart prompt, proxy style, the main window's kit part, monitor profile helper with its
# X11 layer), the dark widget kit and the screen colour picker. Qt Widgets.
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
    kv/colorpicker.cpp
    kv/colorpicker.h
    kv/colorpicker_details.cpp
    kv/colorpicker_details.h
    kv/colorpicking_event_filter.cpp
    kv/colorpicking_event_filter.h
    kv/colorpicking_overlay.cpp
    kv/colorpicking_overlay.h
    kv/copy_streambuf.h
    kv/help.cpp
    kv/help.h
    kv/language_prompt.cpp
    kv/language_prompt.h
    kv/fader.cpp
    kv/fader.h
    kv/fader_long_round.cpp
    kv/fader_long_round.h
    kv/fader_normal_vertical_texts.cpp
    kv/fader_normal_vertical_texts.h
    kv/kv_dial.cpp
    kv/kv_dial.h
    kv/kv_dial_text.cpp
    kv/kv_dial_text.h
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
    kv/proxy_style.cpp
    kv/proxy_style.h
    kv/style_dark.h
)
target_link_libraries(kv_widgets PUBLIC kv_core kv_image Qt5::Widgets Qt5::Network PRIVATE PkgConfig::X11)
set_target_properties(kv_widgets PROPERTIES AUTOMOC ON)
