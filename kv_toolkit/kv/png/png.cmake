# kv_fast_png: the toolkit's own PNG writer and reader over libdeflate.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

add_library(kv_fast_png STATIC
    kv/png/deflate_join.cpp
    kv/png/fast_png.cpp
    # The slower mode's row filters and their choice.
    kv/png/fast_png_filter.cpp
    # The fast mode's vectorised Paeth filter and its own deflate coder.
    kv/png/deflate_fast.cpp
    kv/png/png_paeth.cpp
)
target_include_directories(kv_fast_png PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_fast_png PUBLIC kv_core PkgConfig::LIBDEFLATE)
