kv_add_bench(filters_bench SOURCES filter_bench.cpp LIBS kv_image)
