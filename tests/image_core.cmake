kv_add_test(image_core_test
    SOURCES image_storage_test.cpp
    LIBS kv_image)
