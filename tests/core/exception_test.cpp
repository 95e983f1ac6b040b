/*
 * Checks that the exception type prints its message to std::cerr once, keeps its own copy of the
 * text and can be caught as std::exception.
 */
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include <kv/core/exception.h>

namespace {

// Captures what std::cerr receives while it lives.
class cerr_capture {
public:
    cerr_capture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~cerr_capture() { std::cerr.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    // Declared before old_, because old_'s initialiser already hands this buffer to std::cerr. The
    // destructor restores the old one before this goes away.
    std::ostringstream buffer_;
    std::streambuf* old_;
};

}  // namespace

TEST(exception, echoes_once_at_construction_and_keeps_its_copy) {
    struct row {
        std::string message;
    };
    for (const row& r : {row{""}, row{"short"}, row{std::string(1000, 'x') + " long"}}) {
        cerr_capture capture;
        std::string text = r.message;
        kv::exception e(text);
        text.assign("changed");
        kv::exception copy(e);
        // An exact match: a second echo from copying e would fail here.
        EXPECT_EQ(capture.text(), r.message + "\n");
        EXPECT_EQ(std::string(copy.what()), r.message);
        EXPECT_EQ(std::string(e.what()), r.message);
    }
}

TEST(exception, is_caught_as_std_exception) {
    cerr_capture capture;
    try {
        throw kv::exception("ERROR: unsupported image conversion.");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "ERROR: unsupported image conversion.");
    }
}
