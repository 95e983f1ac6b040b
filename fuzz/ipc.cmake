kv_add_fuzz(ipc_frame_fuzz SOURCES ipc_frame_fuzz.cpp LIBS kv_ipc)
