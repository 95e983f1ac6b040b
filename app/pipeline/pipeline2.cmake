# Stain removal, subject border, rotation correction, the pipeline sequence and the update entry.
target_sources(app_lib PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/rotation_correction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stain_removal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/subject_border.cpp
)
target_link_libraries(app_lib PUBLIC kv_image)
