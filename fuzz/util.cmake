kv_add_fuzz(json_fuzz SOURCES json_fuzz.cpp LIBS kv_core)
kv_add_fuzz(packet_fuzz SOURCES packet_fuzz.cpp LIBS kv_core)
