# Build options shared by every target of the project.
add_library(kv_options INTERFACE)
target_compile_features(kv_options INTERFACE cxx_std_17)
# Results are fixed to the bit: no fused multiply-add anywhere, also not under -mfma.
target_compile_options(kv_options INTERFACE -Wall -Wextra -ffp-contract=off)
# Qt messages carry file, line and function in every build type: fatal messages name their call site.
target_compile_definitions(kv_options INTERFACE QT_MESSAGELOGCONTEXT)
# gold links a program over the whole static toolkit in about a quarter of the default linker's time; the tests are
# a hundred such programs.
target_link_options(kv_options INTERFACE -fuse-ld=gold)
if(KV_WARNINGS_AS_ERRORS)
    target_compile_options(kv_options INTERFACE -Werror)
endif()

if(KV_SANITIZE STREQUAL "address")
    # Targets with KV_SANITIZE_LINK_ONLY (the test suites) link the runtime but are not instrumented themselves:
    # the code under test is, and the suites' own sources cost more to build instrumented than they would reveal.
    # GCC's "undefined" leaves out float-to-integer conversions that overflow (a NaN or an infinity made an int): they
    # are named, and halt the program like the rest.
    set(kv_instrument "$<NOT:$<BOOL:$<TARGET_PROPERTY:KV_SANITIZE_LINK_ONLY>>>")
    set(kv_checks "address,undefined,float-cast-overflow")
    target_compile_options(kv_options INTERFACE
        "$<${kv_instrument}:-fsanitize=${kv_checks};-fno-sanitize-recover=undefined,float-cast-overflow>"
        -fno-omit-frame-pointer)
    target_link_options(kv_options INTERFACE -fsanitize=${kv_checks})
elseif(KV_SANITIZE STREQUAL "thread")
    target_compile_options(kv_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(kv_options INTERFACE -fsanitize=thread)
elseif(NOT KV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KV_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Files named *_avx2.cpp hold the AVX2 builds of kernels; they alone get the AVX2 flags.
function(kv_simd_flags target)
    get_target_property(srcs ${target} SOURCES)
    foreach(src IN LISTS srcs)
        if(src MATCHES "_avx2\\.cpp$")
            set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
        endif()
    endforeach()
endfunction()

# Fuzz builds instrument every library, so the fuzzer sees coverage of the code under test.
if(KV_BUILD_FUZZ)
    target_compile_options(kv_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
endif()
