# kv_image: arrays, pixels, stores, pool and striped processing, CPU probe, image files, LUTs, transforms,
# filters. Qt Gui, never Widgets.
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
if(NOT TARGET PkgConfig::LCMS2)
    pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
endif()

add_library(kv_image STATIC
    # Stores, pool, striped processing and the CPU probe.
    kv/image/cpu/cpu_features.cpp
    kv/image/cpu/cpu_probe_linux.cpp
    kv/image/cpu/cpuid_info.cpp
    kv/image/io/image_extensions.cpp
    kv/image/store/image_threaded_process.cpp
    kv/image/store/thread.cpp
    kv/image/store/thread_pool.cpp
    kv/image/toolkit_assert.cpp
    # Image files in and out: the FreeImage and QImage stores, colour profiles.
    kv/image/color/icc_profile_info.cpp
    kv/image/store/image_crossbreed.cpp
    kv/image/io/decoder_process.cpp
    kv/image/io/freeimage_decode.cpp
    kv/image/io/image_freeimage.cpp
    kv/image/io/image_fax_reader.cpp
    kv/image/io/image_header_size.cpp
    kv/image/io/image_png_profile.cpp
    kv/image/io/image_tiff_reader.cpp
    kv/image/store/image_simple_conversions.cpp
    # LUTs and colour conversions.
    kv/image/color/color_space.cpp
    kv/image/lut/lut17_u8.cpp
    kv/image/lut/lut17_u8_avx2.cpp
    kv/image/lut/lut17_u8_sse2.cpp
    kv/image/lut/lut3d.cpp
    kv/image/lut/lut3d_export.cpp
    kv/image/lut/lut3d_kvlut.cpp
    kv/image/lut/lut_text.cpp
    # Tone, files with tags, orientation, fill.
    kv/image/transform/transform_fill.cpp
    kv/image/transform/transform_gamma.cpp
    kv/image/io/transform_io.cpp
    kv/image/transform/transform_levels.cpp
    kv/image/transform/transform_orientation.cpp
    # Rotation (SSE2 and AVX2 row kernels), scaling, blending, ICC application.
    kv/image/transform/transform_blend_rows.cpp
    kv/image/color/transform_icc.cpp
    kv/image/transform/transform_rotate.cpp
    kv/image/transform/transform_rotate_avx2.cpp
    kv/image/transform/transform_rotate_rows.cpp
    kv/image/transform/transform_rotate_sse2.cpp
    kv/image/transform/transform_scale.cpp
    kv/image/transform/transform_scale_rows.cpp
    # Polygon fill, line and brush drawing, mask plane packing, running-sum blur, tilt estimate.
    kv/image/transform/clip_line.cpp
    kv/image/transform/transform_blur.cpp
    kv/image/transform/transform_draw.cpp
    kv/image/transform/transform_pack.cpp
    kv/image/transform/transform_pack_rows.cpp
    kv/image/transform/transform_polygon.cpp
    kv/image/transform/transform_tilt.cpp
    kv/image/transform/trimmed_mean.cpp
    # The separable filters over every store, their SSE2 and AVX2 kernels, the artificial shadow.
    kv/image/filter/filter.cpp
    kv/image/filter/filter_avx2.cpp
    kv/image/filter/filter_jobs.cpp
    kv/image/filter/filter_region.cpp
    kv/image/filter/filter_shadow.cpp
    kv/image/filter/filter_shadow_rect.cpp
    kv/image/filter/filter_sse2.cpp
    kv/image/filter/filter_stores.cpp
)
target_include_directories(kv_image PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Saves that put pixels and tags under the file's name together.
target_sources(kv_image PRIVATE kv/image/io/tag_splice.cpp kv/image/io/tag_splice.h kv/image/io/tagged_save.cpp kv/image/io/tagged_save.h)
# JPEG's 24-bit bitmaps turned top-down and widened to 32 bits on all threads.
target_sources(kv_image PRIVATE kv/image/io/freeimage_widen.cpp kv/image/io/freeimage_widen.h)
# What opening a picture costs, weighed from its header before it is decoded (the decoder program weighs it too).
target_sources(kv_image PRIVATE kv/image/io/picture_memory.cpp kv/image/io/picture_memory.h)
# Colour JPEGs decoded by libjpeg straight into the 32-bit layout.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_sources(kv_image PRIVATE kv/image/io/jpeg_direct.cpp kv/image/io/jpeg_direct.h)
target_link_libraries(kv_image PRIVATE PkgConfig::LIBJPEG)
target_include_directories(kv_image SYSTEM PUBLIC ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(kv_image PUBLIC kv_options kv_core kv_meta kv_fast_png Qt5::Gui ${FREEIMAGE_LIBRARY}
                                      PkgConfig::LCMS2)
target_link_libraries(kv_image PRIVATE PkgConfig::LIBTIFF)
set_target_properties(kv_image PROPERTIES AUTOMOC ON)
# The AVX2 builds of every kernel family above get their instruction-set flags.
kv_simd_flags(kv_image)

# AI mask tasks: the service the main window owns (disabled) and the simulated background removal.
target_sources(kv_image PRIVATE kv/image/ml_api.cpp kv/image/ml_api.h kv/image/ml_integration.h)

# The decoder program: FreeImage in a process of its own for every format without a reader hardened here (see
# decoder_process.h). It links FreeImage alone, so that it starts in a few milliseconds, and sits beside the main
# executable in the build tree as where it is installed.
add_executable(orvessa_decoder
    kv/image/io/decoder_main.cpp
    kv/image/io/decoder_wire.h
    kv/image/io/freeimage_decode.cpp
    kv/image/io/image_fax_reader.cpp
    kv/image/io/image_header_size.cpp
    kv/image/io/picture_memory.cpp
    kv/core/memory_info.cpp
    kv/core/memory_words.cpp
)
target_include_directories(orvessa_decoder PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(orvessa_decoder SYSTEM PRIVATE ${FREEIMAGE_INCLUDE_DIR})
# Not built with the sanitizers of a sanitizer build: an instrumented program cannot run under an address-space limit
# (its shadow memory alone takes terabytes of it), and the limits are what is under test. Its caller, the image
# layer, is instrumented as usual.
target_compile_features(orvessa_decoder PRIVATE cxx_std_17)
target_compile_options(orvessa_decoder PRIVATE -Wall -Wextra $<$<BOOL:${KV_WARNINGS_AS_ERRORS}>:-Werror>)
target_link_libraries(orvessa_decoder PRIVATE ${FREEIMAGE_LIBRARY})
set_target_properties(orvessa_decoder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
# Every program that links the image layer may start it.
add_dependencies(kv_image orvessa_decoder)
install(TARGETS orvessa_decoder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
