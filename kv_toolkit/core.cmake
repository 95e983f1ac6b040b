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

# Application frame: application object, proxy style, languages, message handler, application log.
target_sources(kv_core PRIVATE
    kv/application.cpp
    kv/application.h
    kv/application_log.cpp
    kv/application_log.h
    kv/copy_streambuf.h
    kv/language.cpp
    kv/language.h
    kv/main_window.cpp
    kv/main_window.h
    kv/message_box.cpp
    kv/message_box.h
    kv/message_handler.cpp
    kv/message_handler.h
    kv/proxy_style.cpp
    kv/proxy_style.h
)

# Build-revision registry: each component's revision is fixed when the build is configured.
include(KvRevisions)
kv_git_revision(kv_revision_application app resources)
kv_git_revision(kv_revision_infrastructure CMakeLists.txt cmake tools .ci)
kv_git_revision(kv_revision_toolkit kv_toolkit)
target_sources(kv_core PRIVATE kv/component_revisions.cpp kv/component_revisions.h)
set_source_files_properties(kv/component_revisions.cpp PROPERTIES COMPILE_DEFINITIONS
    "KV_REVISION_APPLICATION=\"${kv_revision_application}\";KV_REVISION_INFRASTRUCTURE=\"${kv_revision_infrastructure}\";KV_REVISION_TOOLKIT=\"${kv_revision_toolkit}\"")

# Files replaced in one step (image and tag saves); large allocations in huge pages.
target_sources(kv_core PRIVATE kv/atomic_file.cpp kv/atomic_file.h kv/huge_page_allocations.cpp
    kv/huge_page_allocations.h)
