# Image filters: the separable filters over every store, their SSE2 and AVX2 kernels, the artificial shadow.
target_sources(kv_image PRIVATE
    kv/filter.cpp
    kv/filter_shadow.cpp
    kv/filter_stores.cpp
    kv/filter_sse2.cpp
    kv/filter_avx2.cpp
)
