# kv_image: pixel stores and image operations.
add_library(kv_image STATIC)
target_include_directories(kv_image PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_image PUBLIC kv_core)
include(transform.cmake)
kv_simd_flags(kv_image)
