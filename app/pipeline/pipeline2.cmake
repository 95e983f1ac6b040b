# Stain removal, subject border, rotation correction, the pipeline sequence and the update entry.
target_sources(app_pipeline PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/keying_pipeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keying_pipeline.h
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_host.h
    ${CMAKE_CURRENT_LIST_DIR}/rotation_correction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stain_removal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/subject_border.cpp
)
