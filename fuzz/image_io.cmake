# The fast PNG reader on arbitrary bytes.
kv_add_fuzz(fast_png_decode_fuzz SOURCES fast_png_decode_fuzz.cpp LIBS kv_fast_png)
# The libtiff-based TIFF reader on arbitrary bytes.
kv_add_fuzz(tiff_decode_fuzz SOURCES tiff_decode_fuzz.cpp LIBS kv_image)
# The raw fax reader on arbitrary bytes.
kv_add_fuzz(fax_decode_fuzz SOURCES fax_decode_fuzz.cpp LIBS kv_image)
# The PNG profile reader (the iCCP chunk) on arbitrary bytes.
kv_add_fuzz(png_profile_fuzz SOURCES png_profile_fuzz.cpp LIBS kv_image)
