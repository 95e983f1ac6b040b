kv_add_bench(pipeline_bench
    SOURCES pipeline_bench.cpp ${PROJECT_SOURCE_DIR}/tests/synthetic_photo.cpp
    LIBS app_pipeline)
target_include_directories(pipeline_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
