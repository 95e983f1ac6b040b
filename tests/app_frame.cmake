# The application frame: message handler, application log and its window, message box, languages,
# application object, proxy style and the main window's part of start-up.
add_library(kv_app_frame_support STATIC app_frame_support.cpp)
target_link_libraries(kv_app_frame_support PUBLIC kv_core Qt5::Test)

kv_add_test(app_frame_test
    SOURCES copy_streambuf_test.cpp message_handler_test.cpp application_log_test.cpp message_box_test.cpp
            language_test.cpp
    LIBS kv_app_frame_support kv_core)

add_executable(language_probe language_probe.cpp)
target_link_libraries(language_probe PRIVATE kv_core)
add_dependencies(app_frame_test language_probe)
target_compile_definitions(app_frame_test PRIVATE KV_LANGUAGE_PROBE="$<TARGET_FILE:language_probe>")

# Its own main: the process's application object is the program's kv::application.
add_executable(application_test application_test.cpp)
target_link_libraries(application_test PRIVATE kv_app_frame_support app_lib GTest::gtest Qt5::Test)
set_target_properties(application_test PROPERTIES AUTOMOC ON)
add_dependencies(application_test orvessa)
target_compile_definitions(application_test PRIVATE KV_ORVESSA_EXECUTABLE="$<TARGET_FILE:orvessa>")
gtest_discover_tests(application_test
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
