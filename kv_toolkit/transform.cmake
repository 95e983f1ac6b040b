# Image transforms of kv_image: rotation (SSE2 and AVX2 row kernels), scaling, blending, fast copies.
target_sources(kv_image PRIVATE
    kv/transform_rotate.cpp
    kv/transform_rotate_rows.cpp
    kv/transform_rotate_sse2.cpp
    kv/transform_rotate_avx2.cpp
    kv/transform_scale.cpp
    kv/transform_scale_rows.cpp
    kv/transform_blend_rows.cpp
    kv/transform_icc.cpp
)
