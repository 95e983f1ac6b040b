kv_add_bench(lut_bench SOURCES lut_bench.cpp LIBS kv_image)
