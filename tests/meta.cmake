kv_add_test(meta_test
    SOURCES exiftool_reply_test.cpp exiftool_filter_test.cpp metadata_spec_test.cpp exif_test_support.cpp
    LIBS kv_meta)

# Against the system's exiftool; nothing named exiftool may lie beside this executable.
kv_add_test(exiftool_test SOURCES exiftool_test.cpp exif_test_support.cpp LIBS kv_meta)

# Beside a stand-in script named exiftool, in an output folder of its own, where the worker's
# program lookup finds it before the system's tool.
kv_add_test(exiftool_fake_tool_test SOURCES exiftool_fake_tool_test.cpp exif_test_support.cpp LIBS kv_meta)
set_target_properties(exiftool_fake_tool_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_exiftool)
configure_file(fake_exiftool/exiftool ${CMAKE_CURRENT_BINARY_DIR}/fake_exiftool/exiftool COPYONLY USE_SOURCE_PERMISSIONS)

# The reply parser's fuzz corpus, replayed in every build.
kv_add_fuzz_replay(exif_reply_fuzz_replay
    FUZZER ${PROJECT_SOURCE_DIR}/fuzz/exif_reply_fuzz.cpp
    CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/exif_reply
    LIBS kv_meta)
