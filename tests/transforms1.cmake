kv_add_test(transforms1_test
    SOURCES
        transform_tone_test.cpp
        transform_orientation_test.cpp
        transform_fill_test.cpp
        transform_io_test.cpp
        transform_tone_stores_test.cpp
    LIBS kv_image)
# A suite of its own: it puts a recording stand-in for the metadata tool first on the search path.
kv_add_test(transforms1_tool_test SOURCES transform_tool_requests_test.cpp LIBS kv_image)
