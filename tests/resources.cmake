# Compiled-in resource bundles and the build-revision registry.
kv_add_test(resources_test SOURCES resources_test.cpp LIBS kv_core PkgConfig::LCMS2)
