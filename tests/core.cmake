kv_add_test(core_test SOURCES exception_test.cpp global_flags_test.cpp LIBS kv_core)
