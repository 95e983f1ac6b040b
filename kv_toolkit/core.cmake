# kv_core: utilities, JSON, packet, application object, log, flags, profiling timer.
add_library(kv_core STATIC
    kv/exception.cpp
    kv/global_flags.cpp
    kv/json.cpp
    kv/memory_info.cpp
    kv/misc.cpp
    kv/packet.cpp
    kv/profiling_timer.cpp
)
target_include_directories(kv_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_core PUBLIC kv_options Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Threads::Threads)
set_target_properties(kv_core PROPERTIES AUTOMOC ON)
