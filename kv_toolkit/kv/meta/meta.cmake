# kv_meta: the metadata tool's process and tags, the copy filter, the companion program's variables.
add_library(kv_meta STATIC
    kv/exif_response.cpp
    kv/exif_response.h
    kv/exif_tag_map.h
    kv/exiftool.cpp
    kv/exiftool.h
    kv/exiftool_tag_names.h
    kv/exiftool_worker.cpp
    kv/exiftool_worker.h
    kv/generated/exiftool_tag_names.cpp
    kv/metadata_spec.cpp
    kv/metadata_spec.h
)
# The companion program's variables carry colours (QColor), hence Qt Gui.
target_link_libraries(kv_meta PUBLIC kv_core Qt5::Gui)
set_target_properties(kv_meta PROPERTIES AUTOMOC ON)
