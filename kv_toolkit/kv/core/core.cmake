# kv_core: utilities, JSON, packet, flags, memory figures, thread priority, a child's input watcher, profiling timer,
# revisions, languages. Qt Core only.
add_library(kv_core STATIC
    kv/core/event_wait.cpp
    kv/core/event_wait.h
    kv/core/exception.cpp
    kv/core/exception.h
    kv/core/global_flags.cpp
    kv/core/global_flags.h
    kv/core/input_watcher.cpp
    kv/core/input_watcher.h
    kv/core/json.cpp
    kv/core/json.h
    kv/core/language.cpp
    kv/core/language.h
    kv/core/memory_info.cpp
    kv/core/memory_info.h
    kv/core/memory_words.cpp
    kv/core/memory_words.h
    kv/core/misc.cpp
    kv/core/misc.h
    kv/core/saturating.h
    kv/core/packet.cpp
    kv/core/packet.h
    kv/core/pointer_list.h
    kv/core/profiling_timer.cpp
    kv/core/profiling_timer.h
    kv/core/regular_file.cpp
    kv/core/regular_file.h
    kv/core/thread_priority.cpp
    kv/core/thread_priority.h
)
target_include_directories(kv_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_core PUBLIC kv_options Qt5::Core Threads::Threads)
set_target_properties(kv_core PROPERTIES AUTOMOC ON)

# Build-revision registry: each component's revision is fixed when the build is configured.
include(KvRevisions)
kv_git_revision(kv_revision_application app resources)
kv_git_revision(kv_revision_infrastructure CMakeLists.txt cmake tools .ci)
kv_git_revision(kv_revision_toolkit kv_toolkit)
target_sources(kv_core PRIVATE kv/core/component_revisions.cpp kv/core/component_revisions.h)
set_source_files_properties(kv/core/component_revisions.cpp PROPERTIES COMPILE_DEFINITIONS
    "KV_REVISION_APPLICATION=\"${kv_revision_application}\";KV_REVISION_INFRASTRUCTURE=\"${kv_revision_infrastructure}\";KV_REVISION_TOOLKIT=\"${kv_revision_toolkit}\"")

# Files replaced in one step (image and tag saves); large allocations in huge pages.
target_sources(kv_core PRIVATE kv/core/atomic_file.cpp kv/core/atomic_file.h kv/core/huge_page_allocations.cpp
    kv/core/huge_page_allocations.h)
# The allocation functions that mark large blocks for huge pages replace the C library's in every program that links
# them: only the programs that call kv::use_huge_page_allocations do.
add_library(kv_huge_pages STATIC kv/core/huge_page_allocator.cpp)
target_link_libraries(kv_huge_pages PUBLIC kv_core)

# Hexadecimal text of bytes (brush files carry their settings packet as such a text).
target_sources(kv_core PRIVATE kv/core/hex.cpp kv/core/hex.h)
