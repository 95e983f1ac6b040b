# Image files in and out: the fast PNG kit against libpng.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

kv_add_bench(fast_png_bench SOURCES fast_png_bench.cpp LIBS kv_fast_png PkgConfig::LIBPNG)
target_compile_definitions(fast_png_bench PRIVATE KV_BENCH_PHOTO="${PROJECT_SOURCE_DIR}/tests/data/orientation6_landscape.jpg")
