kv_add_test(image_core_test
    SOURCES
        cpu_features_test.cpp
        image_extensions_test.cpp
        image_storage_test.cpp
        image_threaded_process_test.cpp
        thread_pool_test.cpp
    LIBS kv_image)
