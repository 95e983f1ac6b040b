# 3D LUTs, LUT files and pixel colour-space conversions.
if(NOT TARGET PkgConfig::LCMS2)
    pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
endif()
add_library(kv_lut STATIC
    kv/color_space.cpp
    kv/lut17_u8.cpp
    kv/lut17_u8_avx2.cpp
    kv/lut17_u8_sse2.cpp
    kv/lut3d.cpp
    kv/lut_text.cpp
)
target_include_directories(kv_lut PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kv_lut PUBLIC kv_core kv_options Qt5::Core Qt5::Gui PkgConfig::LCMS2)
kv_simd_flags(kv_lut)
