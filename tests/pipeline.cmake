# The widget-free keying engine: settings record, mask, polygons, colour tables, view kernels, and the
# command-line harness keying a synthetic photo end to end.
kv_add_test(pipeline_test
    SOURCES
        key_harness_test.cpp
        keying_mask_test.cpp
        keying_polygon_test.cpp
        keying_settings_test.cpp
        keying_tables_test.cpp
        keying_view_test.cpp
        pipeline_support.cpp
        synthetic_photo.cpp
    LIBS app_pipeline)
target_compile_definitions(pipeline_test PRIVATE KV_KEY_HARNESS="$<TARGET_FILE:key_harness>")
add_dependencies(pipeline_test key_harness)
