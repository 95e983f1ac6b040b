# Image transforms of kv_image: polygon fill, line and brush drawing, mask plane packing, running-sum blur,
# tilt estimate, with the line clipping and trimmed mean they use.
target_sources(kv_image PRIVATE
    kv/clip_line.cpp
    kv/transform_blur.cpp
    kv/transform_draw.cpp
    kv/transform_pack.cpp
    kv/transform_pack_rows.cpp
    kv/transform_polygon.cpp
    kv/transform_tilt.cpp
    kv/trimmed_mean.cpp
)
