# Compiled-in art, fonts, help pages and catalogues; the generator that draws the art; the help opener
# and the language-restart prompt.
kv_add_test(resources_art_test
    SOURCES resources/bundle_contents_test.cpp resources/sprite_geometry_test.cpp resources/art_generator_test.cpp
    LIBS kv_core kv_resources_application kv_resources_widgets)
add_dependencies(resources_art_test kv_art_generator)
target_compile_definitions(resources_art_test PRIVATE
    KV_ART_GENERATOR="$<TARGET_FILE:kv_art_generator>"
    KV_ART_SOURCES="${PROJECT_SOURCE_DIR}/resources/icons"
    KV_ART_DIR="${PROJECT_BINARY_DIR}/resources/art"
    KV_FREEFONT_DIR="${KV_FREEFONT_DIR}")

kv_add_test(help_prompt_test
    SOURCES resources/help_test.cpp resources/language_prompt_test.cpp
    LIBS kv_app_frame_support kv_core kv_resources_application)
