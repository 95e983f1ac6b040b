kv_add_test(filters_test SOURCES filter_kernels_test.cpp filter_test.cpp filter_stores_test.cpp LIBS kv_image)
