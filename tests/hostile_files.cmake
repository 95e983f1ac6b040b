# Files a photographer can meet or an attacker can craft: images, LUTs and JSON texts that once crashed,
# hung or were read wrong. tools/valgrind_hostile.sh runs this suite under valgrind.
if(NOT TARGET PkgConfig::LIBTIFF)
    pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
endif()
if(NOT TARGET PkgConfig::LCMS2)
    pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
endif()
kv_add_test(hostile_files_test
    SOURCES
        image/hostile_corpus.cpp
        image/hostile_corpus_test.cpp
        image/hostile_images_test.cpp
    LIBS kv_image PkgConfig::LIBTIFF PkgConfig::LCMS2)
target_include_directories(hostile_files_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/image)
kv_add_fuzz_replay(tiff_decode_replay
    FUZZER ${CMAKE_SOURCE_DIR}/fuzz/tiff_decode_fuzz.cpp
    CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/tiff_decode
    LIBS kv_image)
