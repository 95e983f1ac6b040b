# Image files in and out: the fast PNG kit, the FreeImage and QImage stores, profiles, resources.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
find_library(KV_FREEIMAGE_LIBRARY freeimage REQUIRED)

kv_add_test(fast_png_test SOURCES fast_png_test.cpp LIBS kv_fast_png PkgConfig::LIBPNG ${KV_FREEIMAGE_LIBRARY})
