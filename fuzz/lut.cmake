kv_add_fuzz(lut_3dl_fuzz SOURCES lut_3dl_fuzz.cpp LIBS kv_image)
kv_add_fuzz(lut_cube_fuzz SOURCES lut_cube_fuzz.cpp LIBS kv_image)
kv_add_fuzz(lut_kvlut_fuzz SOURCES lut_kvlut_fuzz.cpp LIBS kv_image)
