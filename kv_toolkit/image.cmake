# kv_image: arrays, pixels, stores, pool and striped processing, CPU probe, image files, LUTs, transforms, filters.
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
if(NOT TARGET PkgConfig::LCMS2)
    pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
endif()

add_library(kv_image STATIC
    kv/color_space.cpp
    kv/cpu_features.cpp
    kv/cpu_probe_linux.cpp
    kv/cpuid_info.cpp
    kv/image_extensions.cpp
    kv/image_threaded_process.cpp
    kv/lut17_u8.cpp
    kv/lut17_u8_avx2.cpp
    kv/lut17_u8_sse2.cpp
    kv/lut3d.cpp
    kv/lut3d_export.cpp
    kv/lut3d_kvlut.cpp
    kv/lut_text.cpp
    kv/thread.cpp
    kv/thread_pool.cpp
    kv/toolkit_assert.cpp
    kv/transform_fill.cpp
    kv/transform_gamma.cpp
    kv/transform_io.cpp
    kv/transform_levels.cpp
    kv/transform_orientation.cpp
)
target_include_directories(kv_image PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_image PUBLIC kv_options kv_meta ${FREEIMAGE_LIBRARY} PkgConfig::LCMS2)
include(filter.cmake)
include(transform.cmake)

# Image files in and out: the FreeImage and QImage stores, colour profiles, the monitor profile (X11).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_sources(kv_image PRIVATE
    kv/image_crossbreed.cpp
    kv/image_freeimage.cpp
    kv/image_simple_conversions.cpp
    kv/monitor_profile_helper.cpp
    kv/monitor_profile_x11.cpp
)
# Saves that put pixels and tags under the file's name together.
target_sources(kv_image PRIVATE kv/tag_splice.cpp kv/tag_splice.h kv/tagged_save.cpp kv/tagged_save.h)
# JPEG's 24-bit bitmaps turned top-down and widened to 32 bits on all threads.
target_sources(kv_image PRIVATE kv/freeimage_widen.cpp kv/freeimage_widen.h)
target_include_directories(kv_image SYSTEM PUBLIC ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(kv_image PUBLIC kv_fast_png PRIVATE PkgConfig::X11)
set_target_properties(kv_image PROPERTIES AUTOMOC ON)

# Polygon fill, drawing, packing, running-sum blur and tilt estimate: their own source list.
include(transform3.cmake)

# The AVX2 builds of every kernel family above get their instruction-set flags.
kv_simd_flags(kv_image)
