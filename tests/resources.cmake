# Compiled-in resource bundles and the build-revision registry.
kv_add_test(resources_test SOURCES resources_test.cpp LIBS app_lib PkgConfig::LCMS2)
