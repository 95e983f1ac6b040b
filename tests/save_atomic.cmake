# Saves that put pixels and tags under a file's name together: the file taking its name in one step, tags spliced
# in by the real metadata tool, failures of the tags reported, full disks, the longest name, and saves killed at
# random moments by a child process of its own.
kv_add_test(save_atomic_test SOURCES save_atomic_test.cpp LIBS kv_image)
add_executable(save_loop_helper save_loop_helper.cpp)
target_link_libraries(save_loop_helper PRIVATE kv_image)
kv_add_test(save_kill_test SOURCES save_kill_test.cpp LIBS kv_image TIMEOUT 900)
target_compile_definitions(save_kill_test PRIVATE KV_SAVE_LOOP_HELPER="$<TARGET_FILE:save_loop_helper>")
add_dependencies(save_kill_test save_loop_helper)
# The fast PNG kit's encoder in pieces, which saves write out without joining them first.
pkg_check_modules(KV_SAVE_LIBPNG REQUIRED IMPORTED_TARGET libpng)
kv_add_test(fast_png_pieces_test SOURCES fast_png_pieces_test.cpp LIBS kv_fast_png PkgConfig::KV_SAVE_LIBPNG)
# JPEG photos turned and widened to 32 bits in one striped pass while loading.
kv_add_test(load_widen_test SOURCES load_widen_test.cpp LIBS kv_image)
# The mask kernel's groups in the flat ends of the level table.
kv_add_test(mask_runs_test SOURCES mask_runs_test.cpp LIBS app_pipeline)
# The update's images prepared while a photo loads, and a photo keyed without a working copy.
kv_add_test(prepare_images_test SOURCES prepare_images_test.cpp LIBS app_pipeline)
