kv_add_test(lut_test
    SOURCES
        color_space_test.cpp
        desaturation_lut_test.cpp
        lut17_u8_test.cpp
        lut3d_export_test.cpp
        lut3d_kvlut_test.cpp
        lut3d_test.cpp
        lut_text_test.cpp
    LIBS kv_image
    TIMEOUT 300)
target_compile_definitions(lut_test PRIVATE KV_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
kv_add_fuzz_replay(lut_3dl_fuzz_replay FUZZER ${PROJECT_SOURCE_DIR}/fuzz/lut_3dl_fuzz.cpp
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/lut_3dl LIBS kv_image)
kv_add_fuzz_replay(lut_cube_fuzz_replay FUZZER ${PROJECT_SOURCE_DIR}/fuzz/lut_cube_fuzz.cpp
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/lut_cube LIBS kv_image)
kv_add_fuzz_replay(lut_kvlut_fuzz_replay FUZZER ${PROJECT_SOURCE_DIR}/fuzz/lut_kvlut_fuzz.cpp
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/lut_kvlut LIBS kv_image)
