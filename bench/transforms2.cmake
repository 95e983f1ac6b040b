kv_add_bench(transforms2_bench SOURCES transforms2_bench.cpp LIBS kv_image)
