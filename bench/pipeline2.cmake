kv_add_bench(pipeline2_bench
    SOURCES pipeline2_bench.cpp ${PROJECT_SOURCE_DIR}/tests/synthetic_photo.cpp
    LIBS app_pipeline)
target_include_directories(pipeline2_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
