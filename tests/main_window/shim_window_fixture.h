#pragma once

// The window fixture of the suites that make allocations or thread starts fail with the allocation-failure shim.
// Define KV_FIXTURE_APP_NAME first, as for window_fixture.h.
#include <QString>

#include "allocation_failures.h"
#include "synthetic_photo.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

class shim_window_fixture : public window_fixture {
protected:
    void SetUp() override {
        window_fixture::SetUp();
        if (!kv_test::allocation_failures_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    }
    void TearDown() override {
        kv_test::stop_failing();
        window_fixture::TearDown();
    }
    // A key-colour photo of its own size in the folder.
    QString photo(const QString& name, int w, int h) {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(kv_test::save_photo(kv_test::make_key_colour_photo(w, h).image, path, QStringLiteral("PNG")));
        return path;
    }
};

}  // namespace
