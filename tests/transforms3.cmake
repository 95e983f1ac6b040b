kv_add_test(transforms3_test
    SOURCES
        clip_line_test.cpp
        transform_blur_test.cpp
        transform_draw_test.cpp
        transform_pack_test.cpp
        transform_polygon_test.cpp
        transform_stores_test.cpp
        transform_tilt_test.cpp
    LIBS kv_image)
