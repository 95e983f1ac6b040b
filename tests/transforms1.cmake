kv_add_test(transforms1_test
    SOURCES
        transform_tone_test.cpp
        transform_orientation_test.cpp
        transform_fill_test.cpp
        transform_io_test.cpp
        transform_stores_test.cpp
    LIBS kv_image)
