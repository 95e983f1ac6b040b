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
target_compile_definitions(lut_test PRIVATE KV_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
