/*
 * Tests a Qt message handler that writes messages to std::cout or std::cerr behind a word for
 * their severity and, where wanted, adds the call site. The streams are redirected into strings,
 * messages are sent to the handler directly or through Qt, and the text is compared. Handler and
 * message pattern belong to the whole process, so the fixture sets the pattern before each of its
 * tests and resets both afterwards. A real qFatal ends the process and therefore runs in a death
 * test.
 */
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <kv/widgets/message_handler.h>

namespace {

// The category part appears just for categories other than "default". TearDown returns to this
// pattern after each fixture test.
const char* const startup_pattern = "%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}";

// Swaps the buffers of std::cout and std::cerr for string buffers while it lives.
class streams_capture {
public:
    // Passing a new buffer to rdbuf returns the old one, which is kept for the destructor.
    streams_capture() : old_out_(std::cout.rdbuf(out_.rdbuf())), old_err_(std::cerr.rdbuf(err_.rdbuf())) {}
    // The old buffers must be back before the string streams are destroyed, or std::cout and
    // std::cerr would point to freed memory.
    ~streams_capture() {
        std::cout.rdbuf(old_out_);
        std::cerr.rdbuf(old_err_);
    }
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

private:
    // Declared before the saved pointers because members are initialised in this order, and the
    // pointers' initialisers already use these streams.
    std::ostringstream out_;
    std::ostringstream err_;
    std::streambuf* old_out_;
    std::streambuf* old_err_;
};

class message_handler : public ::testing::Test {
protected:
    // Leaves out the time, so that the rows can compare whole lines exactly.
    void SetUp() override { qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}")); }
    void TearDown() override {
        kv::install_message_handler(false, false);
        qSetMessagePattern(QString::fromLatin1(startup_pattern));
    }
};

// Every row runs on a worker thread, so that fatal rows never show the modal box.
TEST_F(message_handler, routes_prefixes_and_suffixes) {
    struct row {
        const char* what;
        QtMsgType type;
        // Asks for the call site on messages of every type; fatal ones get it without this.
        bool always_add_context;
        const char* file;
        const char* function;
        const char* category;
        QString message;
        std::string out;
        std::string err;
    };
    // The suffix needs both file and function: the fatal row with both ends in "(src/a.cpp:42,
    // void f())", and with either one null nothing is added. The libpng warning is dropped on an
    // exact match alone, so another case or one extra blank keeps it. Type 5 lies past Qt's own
    // values 0 to 4 and writes nothing.
    const row rows[] = {
        {"debug to stdout", QtDebugMsg, false, "a.cpp", "void f()", "default", "d", "Debug: d\n", ""},
        {"info to stdout", QtInfoMsg, false, "a.cpp", "void f()", "default", "i", "Info: i\n", ""},
        {"warning to stdout, no suffix", QtWarningMsg, false, "a.cpp", "void f()", "default", "w", "Warning: w\n", ""},
        {"critical to stderr", QtCriticalMsg, false, "a.cpp", "void f()", "default", "c", "", "Critical: c\n"},
        {"fatal gets the call site", QtFatalMsg, false, "src/a.cpp", "void f()", "default", "boom", "",
         "Fatal: boom (src/a.cpp:42, void f())\n"},
        {"fatal without function", QtFatalMsg, false, "a.cpp", nullptr, "default", "boom", "", "Fatal: boom\n"},
        {"fatal without file", QtFatalMsg, false, nullptr, "void f()", "default", "boom", "", "Fatal: boom\n"},
        {"always context on debug", QtDebugMsg, true, "b.cpp", "int g(int)", "default", "d",
         "Debug: d (b.cpp:42, int g(int))\n", ""},
        {"category named", QtWarningMsg, false, "a.cpp", "void f()", "kv.image", "w", "Warning: kv.image: w\n", ""},
        {"libpng warning dropped", QtWarningMsg, true, "a.cpp", "void f()", "default",
         "libpng warning: iCCP: known incorrect sRGB profile", "", ""},
        {"libpng with other case kept", QtWarningMsg, false, "a.cpp", "void f()", "default",
         "libpng warning: iCCP: known incorrect SRGB profile",
         "Warning: libpng warning: iCCP: known incorrect SRGB profile\n", ""},
        {"libpng with a prefix kept", QtWarningMsg, false, "a.cpp", "void f()", "default",
         " libpng warning: iCCP: known incorrect sRGB profile",
         "Warning:  libpng warning: iCCP: known incorrect sRGB profile\n", ""},
        {"libpng with extra blank kept", QtWarningMsg, false, "a.cpp", "void f()", "default",
         "libpng warning: iCCP: known incorrect sRGB profile ",
         "Warning: libpng warning: iCCP: known incorrect sRGB profile \n", ""},
        {"unknown type ignored", static_cast<QtMsgType>(5), true, "a.cpp", "void f()", "default", "x", "", ""},
        {"utf-8 text", QtInfoMsg, false, "a.cpp", "void f()", "default", QString::fromUtf8("Pfad /tmp/Bild ä.jpg"),
         "Info: Pfad /tmp/Bild \xc3\xa4.jpg\n", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Needed although the handler is called directly below, because the context setting
        // reaches it through this call.
        kv::install_message_handler(true, r.always_add_context);
        streams_capture capture;
        std::thread worker([&r] {
            const QMessageLogContext context(r.file, 42, r.function, r.category);
            // Called directly and not through Qt, which would end the process after a fatal
            // message; this way the fatal rows return and can be compared.
            kv::message_handler(r.type, context, r.message);
        });
        // The worker has to finish before the buffers are read.
        worker.join();
        EXPECT_EQ(capture.out(), r.out);
        EXPECT_EQ(capture.err(), r.err);
    }
}

TEST_F(message_handler, startup_pattern_renders_time_then_text) {
    qSetMessagePattern(QString::fromLatin1(startup_pattern));
    kv::install_message_handler(true, false);
    streams_capture capture;
    // The "handler_test:" part is message text, not a category, so the expected line has just the
    // time in front of it.
    qWarning("%s: routed through Qt", "handler_test");
    EXPECT_TRUE(std::regex_match(capture.out(),
                                 std::regex(R"(Warning: \d\d:\d\d:\d\d\.\d{3} handler_test: routed through Qt\n)")))
        << capture.out();
}

TEST_F(message_handler, uninstall_restores_qt_default) {
    kv::install_message_handler(true, false);
    kv::install_message_handler(false, false);
    streams_capture capture;
    qWarning("goes to Qt's own handler");
    // Once uninstalled, nothing may reach std::cout, where the handler would have written this
    // warning.
    EXPECT_EQ(capture.out(), "");
}

TEST(message_handler_death, fatal_on_worker_thread_writes_its_line_and_ends_the_process) {
    // This style starts the test program anew for the child process instead of continuing after a
    // bare fork, which matters as the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Pattern and handler are set inside the statement, so they change just the child and need no
    // reset here. The child's stderr must match the expression, which leaves time, path and line
    // number open.
    EXPECT_DEATH(
        {
            qSetMessagePattern(QString::fromLatin1(startup_pattern));
            kv::install_message_handler(true, false);
            std::thread worker([] { qFatal("worker failure %d", 7); });
            worker.join();
        },
        "Fatal: [0-9:.]+ worker failure 7 \\(.*message_handler_test\\.cpp:[0-9]+, .*\\)");
}

}  // namespace
