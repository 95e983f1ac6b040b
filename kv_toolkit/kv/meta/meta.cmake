# kv_meta: the metadata tool's process and tags, the copy filter, the companion program's variables.
add_library(kv_meta STATIC
    kv/meta/exif_response.cpp
    kv/meta/exif_response.h
    kv/meta/exif_tag_map.h
    kv/meta/exiftool.cpp
    kv/meta/exiftool.h
    kv/meta/exiftool_tag_names.h
    kv/meta/exiftool_worker.cpp
    kv/meta/exiftool_worker.h
    kv/meta/generated/exiftool_tag_names.cpp
    kv/meta/metadata_spec.cpp
    kv/meta/metadata_spec.h
)
# The companion program's variables carry colours (QColor), hence Qt Gui.
target_link_libraries(kv_meta PUBLIC kv_core Qt5::Gui)
set_target_properties(kv_meta PROPERTIES AUTOMOC ON)
