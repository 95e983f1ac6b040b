# kv_image: arrays, pixels, stores, pool and striped processing, CPU probe, image files, LUTs, transforms, filters.
add_library(kv_image STATIC
    kv/toolkit_assert.cpp
)
target_include_directories(kv_image PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_image PUBLIC kv_options kv_core)
# Image transforms: their own source list, so this file stays the core's.
include(transform.cmake)
kv_simd_flags(kv_image)
