# Stain removal, subject border, rotation correction, the whole update sequence and its entry, and the
# harness running the whole sequence.
kv_add_test(pipeline2_test
    SOURCES
        keying_pipeline_test.cpp
        pipeline_harness_test.cpp
        rotation_correction_test.cpp
        stain_removal_test.cpp
        subject_border_test.cpp
        synthetic_photo.cpp
    LIBS app_pipeline)
target_compile_definitions(pipeline2_test PRIVATE KV_KEY_HARNESS="$<TARGET_FILE:key_harness>")
add_dependencies(pipeline2_test key_harness)
