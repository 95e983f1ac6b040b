# Image files in and out: the fast PNG kit, the FreeImage and QImage stores, profiles, resources.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
find_library(KV_FREEIMAGE_LIBRARY freeimage REQUIRED)

kv_add_test(fast_png_test SOURCES fast_png_test.cpp LIBS kv_fast_png PkgConfig::LIBPNG ${KV_FREEIMAGE_LIBRARY})
kv_add_test(image_io_test
    SOURCES image_freeimage_test.cpp image_save_test.cpp image_crossbreed_test.cpp monitor_profile_offscreen_test.cpp
    LIBS kv_image PkgConfig::LIBPNG)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
kv_add_test(monitor_profile_test XVFB SOURCES monitor_profile_test.cpp LIBS kv_image PkgConfig::X11)
kv_add_fuzz_replay(fast_png_decode_replay
    FUZZER ${PROJECT_SOURCE_DIR}/fuzz/fast_png_decode_fuzz.cpp
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/fast_png_decode
    LIBS kv_fast_png)
