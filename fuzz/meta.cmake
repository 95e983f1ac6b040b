kv_add_fuzz(exif_reply_fuzz SOURCES exif_reply_fuzz.cpp LIBS kv_meta)
