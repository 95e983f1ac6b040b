kv_add_test(pipeline2_test
    SOURCES stain_removal_test.cpp subject_border_test.cpp rotation_correction_test.cpp keying_pipeline_test.cpp
    LIBS app_pipeline)
