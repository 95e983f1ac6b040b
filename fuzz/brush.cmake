# Brush files: the Description text's parse-and-check half.
kv_add_fuzz(brush_description_fuzz SOURCES brush_description_fuzz.cpp LIBS app_files)
