kv_add_test(core_test SOURCES exception_test.cpp global_flags_test.cpp LIBS kv_core)
# Orvessa configured as another project's subproject: revisions from its own checkout, fixtures found.
add_test(NAME subproject_configure
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/core/subproject_configure.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(subproject_configure PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
