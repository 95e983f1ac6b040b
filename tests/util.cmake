kv_add_test(json_test SOURCES json_test.cpp LIBS kv_core)
kv_add_test(packet_test SOURCES packet_test.cpp LIBS kv_core)
kv_add_fuzz_replay(json_fuzz_replay FUZZER ${PROJECT_SOURCE_DIR}/fuzz/json_fuzz.cpp
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/json LIBS kv_core)
kv_add_fuzz_replay(packet_fuzz_replay FUZZER ${PROJECT_SOURCE_DIR}/fuzz/packet_fuzz.cpp
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/packet LIBS kv_core)
kv_add_test(misc_test SOURCES misc_test.cpp LIBS kv_core)
kv_add_test(profiling_timer_test SOURCES profiling_timer_test.cpp LIBS kv_core)
