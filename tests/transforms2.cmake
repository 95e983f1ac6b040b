kv_add_test(transforms2_test
    SOURCES
        image_blend_alpha_test.cpp
        transform_rotate_rows_test.cpp
        transform_rotate_test.cpp
        transform_scale_rows_test.cpp
        transform_scale_test.cpp
        transform_stores_test.cpp
        transform_blend_rows_test.cpp
    LIBS kv_image)
