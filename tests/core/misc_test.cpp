/*
 * Checks a set of small utilities, from text formatting, splitting and natural ordering to dates,
 * Unicode conversion, hashing, file paths and memory figures. Many tests walk a table whose rows
 * pair an input with its expected result, and a failing row names itself in the message. Others
 * work on real system state: a signal sent to the running thread, temporary folders with symbolic
 * links, the limits of the current process. The time zone, the signal handler and the working
 * folder belong to the whole process, so a test that changes one puts it back for the tests that
 * follow.
 */
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <kv/core/misc.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixes the time zone for the date helpers and restores the previous one afterwards.
class utc_scope {
public:
    utc_scope() {
        const char* tz = std::getenv("TZ");
        // An unset variable and one set to an empty text are different states, so a flag is kept
        // beside the saved text.
        had_ = tz != nullptr;
        if (had_) {
            // The text is copied before setenv runs, because the pointer from getenv may no longer
            // be good once the variable changes.
            previous_ = tz;
        }
        setenv("TZ", "UTC", 1);
        // The C library caches the zone. Without tzset a conversion that does not look at the
        // variable again could go on using the old one.
        tzset();
    }
    ~utc_scope() {
        if (had_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The cached zone has to follow the restored variable, or later tests would still compute
        // in UTC.
        tzset();
    }

private:
    bool had_ = false;
    std::string previous_;
};

// The first argument is only the buffer size to try first. The 23 characters of the long text come
// out whole with a size of 4, and even 0 works. A formatting failure gives an empty string, so a
// caller cannot tell it from a format that really produces no text.
TEST(misc_string_printf, formats_grows_and_reports_failure_as_empty) {
    EXPECT_EQ(kv::string_printf(100, "%d-%s-%.2f", 42, "x", 0.5), "42-x-0.50");
    // A text longer than the first buffer is neither cut nor overflowing.
    EXPECT_EQ(kv::string_printf(4, "%s", "a longer text than four"), "a longer text than four");
    EXPECT_EQ(kv::string_printf(0, "%d", 12345), "12345");
    EXPECT_EQ(kv::string_printf(100, "%f", 1.5), "1.500000");
    // A wide character that no locale can encode makes the formatter fail.
    EXPECT_EQ(kv::string_printf(100, "%lc", wint_t(0xFFFFFFFF)), "");
}

// The limit counts cuts, not fields: "a b c" with a limit of 1 is cut once into "a" and "b c", and
// with 2 into three fields. Zero and negative limits mean no limit. Adjacent, leading and trailing
// separators yield empty fields, so "," gives two of them.
TEST(misc_split, both_forms_table) {
    struct row {
        std::string text;
        char separator;
        int max_splits;
        std::vector<std::string> fields;
    } rows[] = {
        {"a,,b,", ',', 0, {"a", "", "b", ""}},
        {"name:value:x", ':', 1, {"name", "value:x"}},
        {"a b c", ' ', 0, {"a", "b", "c"}},
        {"a b c", ' ', 1, {"a", "b c"}},
        {"a b c", ' ', 2, {"a", "b", "c"}},
        {"a b c", ' ', -3, {"a", "b", "c"}},
        {"plain", ',', 0, {"plain"}},
        {",", ',', 0, {"", ""}},
        {",x", ',', 0, {"", "x"}},
        {"", ',', 0, {""}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(kv::split(r.text, r.separator, r.max_splits), r.fields) << "'" << r.text << "'";
        std::vector<std::string> pieces;
        // The callback receives views, so each piece is copied into a string of its own to be
        // compared after the call.
        kv::split(
            r.text, r.separator, [&](std::string_view piece) { pieces.emplace_back(piece); }, r.max_splits);
        // The callback form differs in one place only: an empty text gives no call.
        EXPECT_EQ(pieces, r.text.empty() ? std::vector<std::string>{} : r.fields) << "'" << r.text << "'";
    }
}

// The form that returns the number and the form that writes it to a reference must draw from the
// same sequence. The start is read rather than assumed, since earlier code in the process may have
// taken numbers; the test does need that no other thread takes one meanwhile.
TEST(misc_unique_id, both_forms_share_one_counter) {
    const int first = kv::next_unique_id();
    int second = -1;
    kv::next_unique_id(second);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(kv::next_unique_id(), first + 2);
}

// The result is a strict "less than", so two texts that rank equal give false both ways, as "a01"
// and "a1" do: leading zeros do not count. A run of digits is compared by value, which puts "a2"
// before "a10". In "007" against "7b" the numbers tie and the text that ends first is less. The
// "img" rows hold numbers beyond 64 bits, so reading them into an integer would not do. Letter
// case counts: "B" comes before "a".
TEST(misc_natural_compare, ordering_table) {
    struct row {
        const char* a;
        const char* b;
        bool less;
    } rows[] = {
        {"a2", "a10", true},
        {"a10", "a2", false},
        {"a", "ab", true},
        {"ab", "a", false},
        {"a01", "a1", false},
        {"a1", "a01", false},
        {"file2", "file10", true},
        {"", "a", true},
        {"", "", false},
        {"a", "a", false},
        {"1a", "a", true},
        {"a", "1a", false},
        {"B", "a", true},
        {"x9y", "x9z", true},
        {"007", "7b", true},
        {"img99999999999999999999", "img100000000000000000000", true},
        {"img100000000000000000000", "img99999999999999999999", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(kv::natural_compare(QString::fromUtf8(r.a), QString::fromUtf8(r.b)), r.less) << r.a << " < " << r.b;
    }
    // Arabic-Indic digits are digits of the Unicode category: two before ten.
    EXPECT_TRUE(kv::natural_compare(QString::fromUtf8("p\xd9\xa2"), QString::fromUtf8("p\xd9\xa1\xd9\xa0")));
}

// Does nothing, but has to exist: the default action of SIGUSR1 ends the process, and an ignored
// signal would not interrupt the sleep.
void on_alarm(int) {}

TEST(misc_sleep, whole_seconds_and_interruptions) {
    using clock = std::chrono::steady_clock;
    // The steady clock is used because a change of the system time during the test would spoil a
    // wall clock measurement.
    auto t0 = clock::now();
    // The fraction is dropped, so 0.99 means no sleep at all, and a negative time returns at once.
    // Rounding up to a second would break the limit of 500 ms.
    kv::sleep_seconds(0.99);
    kv::sleep_seconds(-5);
    EXPECT_LT(clock::now() - t0, std::chrono::milliseconds(500));

    // A signal in the middle of the sleep does not shorten it.
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: nanosleep returns EINTR
    // The handler must be in place before the other thread starts, since that thread sends the
    // signal on its own schedule.
    sigaction(SIGUSR1, &action, &previous);
    // The thread handle is taken here and passed on, so that the signal goes to the sleeping
    // thread. One sent to the process could be handled by a different thread and leave the sleep
    // alone.
    const pthread_t sleeper = pthread_self();
    std::thread interrupter([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(sleeper, SIGUSR1);
    });
    t0 = clock::now();
    // Only the whole second of 1.7 is slept. The signal comes after about 200 ms, so a sleep that
    // gave up there would measure far below the bound.
    kv::sleep_seconds(1.7);
    const auto slept = clock::now() - t0;
    // Joining comes before the old handler is restored; a signal sent after that would meet the
    // previous action, which may end the process.
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    // The bound lies a little under one second to allow for clock granularity.
    EXPECT_GE(slept, std::chrono::milliseconds(990));
}

TEST(misc_parse_date, six_forms_and_two_digit_years) {
    // Has to be set before the first conversion: in another zone the expected numbers would be off
    // by that zone's distance from UTC.
    utc_scope utc;
    const int day = 86400;
    // A parsed date stands for 01:00 local time of its day, not midnight. For 2 January 1970 that
    // is 86400 + 3600 = 90000. Two-digit years turn at 70: "70" is 1970, while "69" is 2069.
    const int jan2_1970 = day + 3600;
    struct row {
        const char* text;
        int expected;
    } rows[] = {
        {"1970-01-02", jan2_1970},
        {"02.01.1970", jan2_1970},
        {"01/02/1970", jan2_1970},
        {"70-01-02", jan2_1970},
        {"02.01.70", jan2_1970},
        {"01/02/70", jan2_1970},
        {"2024-02-29", 1709168400},
        {"1970-01-32", 32 * day - day + 3600},                              // normalised to 1 February
        {"69-01-01", int(static_cast<std::int64_t>(3124224000LL + 3600))},  // 2069, cut to 32 bits
        {"0x.01.70", 3600 - day},  // "0x" reads as day 0: the day before the 1st
    };
    for (const row& r : rows) {
        EXPECT_EQ(kv::parse_date(r.text), r.expected) << r.text;
    }
    // A day field that starts with a blank or ends in a letter still parses, with the value of the
    // digits before the letter or with 0. Day 0 of January 1970 gives 3600 - 86400 = -82800.
    EXPECT_EQ(kv::parse_date("0x.01.70"), kv::parse_date("00.01.70"));
    EXPECT_EQ(kv::parse_date("  .01.70"), kv::parse_date("00.01.70"));
    // The separators match the form with a four-digit year, but the year has no digits; that
    // raises an exception, unlike a text that fits none of the forms.
    EXPECT_THROW(kv::parse_date("abcd-01-02"), std::invalid_argument);
    // Texts of the wrong length or with the wrong separators give -1. One-digit months and days
    // are not accepted, and neither are extra characters at the end.
    for (const char* other : {"", "1970-1-2", "1970/01/02", "yesterday", "70-01-0299"}) {
        EXPECT_EQ(kv::parse_date(other), -1) << other;
    }
}

TEST(misc_format_local_time, strftime_and_limits) {
    utc_scope utc;
    EXPECT_EQ(kv::format_local_time(86400 + 3600, "%Y-%m-%d %H:%M:%S"), "1970-01-02 01:00:00");
    // 0 means now.
    const std::string year = kv::format_local_time(0, "%Y");
    EXPECT_GE(std::atoi(year.c_str()), 2024);
    // A result that does not fit the function's buffer comes back empty instead of cut: 99
    // characters pass whole, 120 give nothing.
    EXPECT_EQ(kv::format_local_time(3600, std::string(120, 'x')), "");
    EXPECT_EQ(kv::format_local_time(3600, std::string(99, 'x')), std::string(99, 'x'));
}

// Reads up to the terminating zero, so a failed encoding shows as an empty string and code point 0
// cannot be told from one.
std::string utf8_of(const kv::encoded_character& c) { return std::string(c.utf8); }

std::u16string utf16_of(const kv::encoded_character& c) { return std::u16string(c.utf16); }

// The rows sit on both sides of the points where the encoded length changes: 0x7F and 0x80, 0x7FF
// and beyond, 0xFFFF and 0x10000. Surrogate values still get a three-byte UTF-8 form but no UTF-16
// form. Above 0x10FFFF both encoders give nothing. For a pair, 0x10000 is subtracted and the 20
// bits left are halved: 0x10FFFF leaves 0xFFFFF, hence 0xDBFF and 0xDFFF.
TEST(misc_unicode, encoders_table) {
    static_assert(sizeof(kv::encoded_character) == 8, "eight bytes with the kind");
    struct row {
        std::uint32_t code_point;
        std::string utf8;
        std::u16string utf16;
    } rows[] = {
        {0x41, "A", u"A"},
        {0x7F, "\x7f", u"\x7f"},
        {0x80, "\xc2\x80", u"\x80"},
        {0x7FF, "\xdf\xbf", u"\u07ff"},
        {0x20AC, "\xe2\x82\xac", u"\u20ac"},
        {0xD800, "\xed\xa0\x80", u""},
        {0xDC00, "\xed\xb0\x80", u""},
        {0xFFFF, "\xef\xbf\xbf", u"\uffff"},
        {0x10000, "\xf0\x90\x80\x80", std::u16string{char16_t(0xD800), char16_t(0xDC00)}},
        {0x10FFFF, "\xf4\x8f\xbf\xbf", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},
        {0x110000, "", u""},
    };
    for (const row& r : rows) {
        const kv::encoded_character u8 = kv::unicode_to_utf8(r.code_point);
        const kv::encoded_character u16 = kv::unicode_to_utf16(r.code_point);
        // The kind tells which of the two forms the value holds, and it is set even when the
        // encoding came out empty.
        EXPECT_EQ(u8.kind, 0);
        EXPECT_EQ(u16.kind, 1);
        EXPECT_EQ(utf8_of(u8), r.utf8) << std::hex << r.code_point;
        EXPECT_EQ(utf16_of(u16), r.utf16) << std::hex << r.code_point;
    }
}

TEST(misc_unicode, round_trips_through_the_decoders) {
    // Starts at 1, as a zero would end the encoded string at once. Below 0x1000 no value is
    // skipped; above it a step of 97 keeps the run short and still lands inside the surrogate
    // range, which is 2048 values wide.
    for (std::uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x1000 ? 1 : 97)) {
        const std::string u8 = utf8_of(kv::unicode_to_utf8(cp));
        const auto* cursor = reinterpret_cast<const std::uint8_t*>(u8.data());
        ASSERT_EQ(kv::utf8_to_unicode_character(cursor, u8.size()), cp) << std::hex << cp;
        // The decoder takes the cursor by reference and moves it past what it consumed, so a
        // caller can decode a text in a loop.
        ASSERT_EQ(cursor, reinterpret_cast<const std::uint8_t*>(u8.data()) + u8.size());

        // Surrogates have no UTF-16 encoding here, so there would be nothing to decode back; their
        // UTF-8 form was checked above.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        const std::u16string u16 = utf16_of(kv::unicode_to_utf16(cp));
        // Each 16-bit unit goes into a wchar_t of its own, as the decoder expects. Where wchar_t
        // has 32 bits, a character beyond 0xFFFF still takes two elements.
        std::vector<wchar_t> units(u16.begin(), u16.end());
        wchar_t* wcursor = units.data();
        ASSERT_EQ(kv::utf16_to_unicode_character(wcursor, units.size()), cp) << std::hex << cp;
        ASSERT_EQ(wcursor, units.data() + units.size());
    }
}

// A return of 0 together with an unmoved cursor means that nothing was decoded. A caller looping
// over a text has to test for this, or it would loop forever.
TEST(misc_unicode, decoders_at_the_edges) {
    const std::uint8_t euro[] = {0xE2, 0x82, 0xAC};
    const std::uint8_t* cursor = euro;
    EXPECT_EQ(kv::utf8_to_unicode_character(cursor, 2), 0u);  // the sequence does not fit
    EXPECT_EQ(cursor, euro);
    EXPECT_EQ(kv::utf8_to_unicode_character(cursor, 0), 0u);
    EXPECT_EQ(cursor, euro);
    const std::uint8_t bad_leads[] = {0x80, 0xBF, 0xF8, 0xFF};
    // None of these bytes can begin a sequence: the first two are continuation bytes, the last two
    // lie above the lead bytes of four-byte sequences.
    for (std::uint8_t b : bad_leads) {
        const std::uint8_t* c = &b;
        EXPECT_EQ(kv::utf8_to_unicode_character(c, 1), 0u);
        EXPECT_EQ(c, &b);
    }

    // A high surrogate at the very end may be half of a pair still to come, so it is left in place
    // like a cut UTF-8 sequence.
    wchar_t lone_high[] = {0xD800};
    wchar_t* w = lone_high;
    EXPECT_EQ(kv::utf16_to_unicode_character(w, 1), 0u);
    EXPECT_EQ(w, lone_high);
    // A low surrogate with no high one before it is not refused: it is returned as its own value,
    // and one unit is consumed.
    wchar_t lone_low[] = {0xDC00, L'x'};
    w = lone_low;
    EXPECT_EQ(kv::utf16_to_unicode_character(w, 2), 0xDC00u);
    EXPECT_EQ(w, lone_low + 1);

    // Here both units are present but the second is no low surrogate. That counts as a broken
    // assertion, thrown as a std::string, so a handler for std::exception would not catch it.
    wchar_t broken[] = {0xD800, L'a'};
    w = broken;
    try {
        kv::utf16_to_unicode_character(w, 2);
        // Reached only when nothing was thrown; without it a missing assertion would go unnoticed.
        ADD_FAILURE() << "no assertion";
    } catch (const std::string& text) {
        EXPECT_EQ(text,
                  "assert \"0xDC00<=ptr[1]&&ptr[1]<=0xDFFF\" failed at ../../kv_toolkit/kv/misc:198 in uint32_t "
                  "kv::utf16_to_unicode_character(wchar_t*&, size_t)\n");
    }
}

// Lengths of one to four bytes cover the tail of an incomplete block as well as one full block.
// Strings of zero bytes hash differently by length, because the length is mixed in at the end.
// They are built with a count, since a literal would stop at its first zero.
TEST(misc_murmur_hash3, published_vectors) {
    struct row {
        std::string data;
        std::uint32_t seed;
        std::uint32_t hash;
    } rows[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {std::string("\xff\xff\xff\xff"), 0, 0x76293B50},
        {std::string("\x21\x43\x65\x87"), 0, 0xF55B516B},
        {std::string("\x21\x43\x65\x87"), 0x5082EDEE, 0x2362F9DE},
        {std::string("\x21\x43\x65"), 0, 0x7E4A8634},
        {std::string("\x21\x43"), 0, 0xA0F7B07A},
        {std::string("\x21"), 0, 0x72661CF4},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {std::string(3, '\0'), 0, 0x85F0B427},
        {std::string(2, '\0'), 0, 0x30F4C306},
        {std::string(1, '\0'), 0, 0x514E28B7},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"aaa", 0x9747B28C, 0x283E0130},
        {"aa", 0x9747B28C, 0x5D211726},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"abcd", 0x9747B28C, 0xF0478627},
        {"abc", 0x9747B28C, 0xC84A62DD},
        {"ab", 0x9747B28C, 0x74875592},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
    };
    for (const row& r : rows) {
        EXPECT_EQ(kv::murmur_hash3(r.data.data(), r.data.size(), r.seed), r.hash) << "'" << r.data << "'";
    }
}

TEST(misc_directories, current_and_listing) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // encodeName gives the bytes the system calls use, so names compare equal to what the listing
    // reads.
    const std::string root = QFile::encodeName(temp.path()).toStdString();
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0700), 0);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything is listed.
    std::ofstream(root + "/file.txt") << "x";
    std::ofstream(root + "/back\\slash") << "x";
    ASSERT_EQ(::symlink((root + "/sub").c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/missing").c_str(), (root + "/dangling").c_str()), 0);

    // Asking with or without a trailing slash must give the same paths, with no doubled slash.
    for (const std::string& asked : {root, root + "/"}) {
        std::set<std::string> seen;
        for (const kv::directory_entry& e : kv::list_directory(asked)) {
            seen.insert(e.name);
            EXPECT_EQ(e.path, root + "/" + e.name);
            // A link counts as what it leads to: the one to "sub" is a directory, the dangling one
            // is listed but is not. A backslash is an ordinary character in a name, not a
            // separator.
            const bool expect_dir = e.name == "sub" || e.name == "link";
            EXPECT_EQ(e.is_directory, expect_dir) << e.name;
        }
        // A set is compared because the system returns entries in no fixed order. The entries "."
        // and ".." must be absent.
        EXPECT_EQ(seen, (std::set<std::string>{"sub", "file.txt", "back\\slash", "link", "dangling"}));
    }
    EXPECT_TRUE(kv::list_directory(root + "/does-not-exist").empty());
    EXPECT_TRUE(kv::list_directory("").empty());
    // The root keeps its slash.
    bool found_tmp = false;
    for (const kv::directory_entry& e : kv::list_directory("/")) {
        EXPECT_EQ(e.path, "/" + e.name);
        found_tmp = found_tmp || (e.name == "tmp" && e.is_directory);
    }
    EXPECT_TRUE(found_tmp);

    const std::string before = kv::current_directory();
    EXPECT_EQ(before, QFile::encodeName(QDir::currentPath()).toStdString());
    ASSERT_EQ(::chdir((root + "/sub").c_str()), 0);
    const std::string inside = kv::current_directory();
    // The old folder is restored before the result is checked, so a failed check cannot leave
    // later tests, or the removal of the temporary folder, working from inside it.
    ASSERT_EQ(::chdir(before.c_str()), 0);
    // The system reports the resolved path, so the expectation is resolved too; the temporary
    // folder may itself be reached through a link.
    EXPECT_EQ(inside, QFile::encodeName(QDir(temp.path() + "/sub").canonicalPath()).toStdString());
}

// A ".." after a symbolic link goes up from where the link leads, as the system goes: the file named is the one opening
// the path as given opens; every other spelling is cleaned by name as before.
TEST(misc_absolute_path, resolves_dot_dot_as_the_system_does) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Resolved first, so that links above the temporary folder cannot make the expected paths
    // differ in spelling.
    const QString root = QDir(temp.path()).canonicalPath();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("photos")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("deep")));
    std::ofstream(QFile::encodeName(root + "/photos/IMG_6.jpg").toStdString()) << "x";
    const auto link = [&](const QString& target, const QString& name) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + "/" + name).constData()) == 0;
    };
    ASSERT_TRUE(link(root + "/photos", "deep/ln"));
    // A relative target is taken from the folder that holds the link: "../photos" inside "deep"
    // leads to the same folder as the absolute link.
    ASSERT_TRUE(link("../photos", "deep/rel"));
    ASSERT_TRUE(link(root + "/deep/ln", "deep/chain"));
    ASSERT_TRUE(link(root + "/missing", "deep/dangling"));
    ASSERT_TRUE(link("/", "toroot"));

    const QString photo = root + "/photos/IMG_6.jpg";
    // For "deep/ln/../photos" the link leads to "photos", whose parent is the root folder, so the
    // result is "photos". Dropping names alone would give "deep/photos", which does not exist.
    // Trailing slashes are removed except for "/" itself, and an empty path stays empty.
    const struct {
        QString given, expected;
    } rows[] = {
        {root + "/deep/ln/../photos/IMG_6.jpg", photo},
        {root + "/deep/rel/../photos/IMG_6.jpg", photo},
        {root + "/deep/chain/../photos/IMG_6.jpg", photo},
        {root + "/deep/ln/./../photos/IMG_6.jpg", photo},
        {root + "/deep/ln/../photos/", root + "/photos"},
        {root + "/deep/ln/..", root},
        {root + "/photos/../photos/IMG_6.jpg", photo},
        {root + "/photos//IMG_6.jpg", photo},
        {root + "/photos/./IMG_6.jpg", photo},
        // A missing file keeps its name in the folder the system finds.
        {root + "/deep/ln/../photos/missing.jpg", root + "/photos/missing.jpg"},
        // A link without ".." after it keeps its spelling.
        {root + "/deep/ln/IMG_6.jpg", root + "/deep/ln/IMG_6.jpg"},
        // Where the part before ".." does not exist, or points nowhere, names are dropped by name.
        {root + "/nothing/../photos/IMG_6.jpg", photo},
        {root + "/deep/dangling/../x.jpg", root + "/deep/x.jpg"},
        {root + "/toroot/../tmp", "/tmp"},
        {"/..", "/"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.given.toStdString());
        EXPECT_EQ(kv::absolute_path(r.given).toStdString(), r.expected.toStdString());
        // The same file as the system opens under the path given.
        const QString system = QFileInfo(r.given).canonicalFilePath();
        if (!system.isEmpty()) {
            EXPECT_EQ(QFileInfo(r.expected).canonicalFilePath(), system);
        }
    }

    // A relative path is taken from the working folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    // Both results are taken while the working folder is changed, and compared after it is back.
    const QString relative = kv::absolute_path(QStringLiteral("deep/ln/../photos/IMG_6.jpg"));
    const QString plain = kv::absolute_path(QStringLiteral("photos/../photos/IMG_6.jpg"));
    ASSERT_TRUE(QDir::setCurrent(before));
    EXPECT_EQ(relative, photo);
    EXPECT_EQ(plain, photo);
}

TEST(misc_memory_info, reads_proc_and_gives_zeros_when_unreadable) {
    const kv::memory_info info = kv::get_memory_info();
    EXPECT_GT(info.total_physical, 0u);
    EXPECT_GT(info.available_physical, 0u);
    EXPECT_LE(info.available_physical, info.total_physical);
    EXPECT_GT(info.working_set, 0u);
    // The figures are read in units of 1024 bytes and multiplied, so a remainder would show that
    // the scaling was missed.
    EXPECT_EQ(info.total_physical % 1024, 0u);

    QTemporaryDir temp;
    const std::string meminfo = QFile::encodeName(temp.filePath("meminfo")).toStdString();
    const std::string status = QFile::encodeName(temp.filePath("status")).toStdString();
    // MemFree is there as a decoy: taking it for the available memory would give 1 kB instead of
    // 8000000 kB.
    std::ofstream(meminfo) << "MemTotal:       16318504 kB\nMemFree:  1 kB\nMemAvailable:    8000000 kB\n"
                              "SwapTotal:  4000 kB\nSwapFree:   3000 kB\n";
    // VmPeak and VmRSSX resemble the wanted names and must not be taken for them. Values may
    // follow tabs, blanks or both; VmRSS gives 2048 * 1024 = 2097152 bytes.
    std::ofstream(status) << "Name:\tx\nVmPeak:\t9000 kB\nVmSize:\t 7000 kB\nVmRSSX:\t5 kB\nVmRSS:\t  2048 kB\n";
    const kv::memory_info fixture = kv::detail::read_memory_info(meminfo, status);
    EXPECT_EQ(fixture.total_physical, 16318504ull * 1024);
    EXPECT_EQ(fixture.available_physical, 8000000ull * 1024);
    EXPECT_EQ(fixture.working_set, 2048ull * 1024);
    EXPECT_EQ(fixture.swap_free, 3000ull * 1024);
    EXPECT_EQ(fixture.address_space_used, 7000ull * 1024);

    // Files that cannot be opened give zeros, not an exception, so a caller has to read 0 as
    // "unknown".
    const kv::memory_info missing = kv::detail::read_memory_info(meminfo + ".none", status + ".none");
    EXPECT_EQ(missing.total_physical, 0u);
    EXPECT_EQ(missing.available_physical, 0u);
    EXPECT_EQ(missing.working_set, 0u);
}

// What a process can still get: the machine's available memory and free swap, and under an address-space limit no
// more than the limit leaves beside what is mapped; a figure that cannot be read does not bound it.
TEST(misc_memory_info, obtainable_memory_is_bounded_by_the_machine_and_the_address_space_limit) {
    constexpr std::uint64_t mb = std::uint64_t(1) << 20;
    const struct {
        std::uint64_t available, swap, limit, used, obtainable;
    } rows[] = {
        {8000 * mb, 0, 0, 3000 * mb, 8000 * mb},                  // no limit: the machine's memory
        {8000 * mb, 2000 * mb, 0, 3000 * mb, 10000 * mb},         // free swap counts
        {8000 * mb, 0, 6144 * mb, 2000 * mb, 4144 * mb},          // the limit leaves less
        {3000 * mb, 0, 6144 * mb, 2000 * mb, 3000 * mb},          // the machine has less
        {8000 * mb, 0, 6144 * mb, 7000 * mb, 0},                  // mapped beyond the limit already
        {0, 0, 6144 * mb, 1000 * mb, 5144 * mb},                  // machine figures unreadable
        {0, 0, 0, 0, std::numeric_limits<std::uint64_t>::max()},  // nothing known
    };
    // The result is the smaller of two bounds: available memory plus swap, and the limit less what
    // is mapped. With 6144 MB allowed and 2000 MB used, 4144 MB remain, less than the machine's
    // 8000 MB. Usage above the limit gives 0 rather than wrapping below zero. A limit of 0 means
    // there is none, and with no bound at all the result is the largest number.
    for (const auto& r : rows) {
        kv::memory_info m;
        m.available_physical = r.available;
        m.swap_free = r.swap;
        m.address_space_limit = r.limit;
        m.address_space_used = r.used;
        EXPECT_EQ(kv::obtainable_memory(m), r.obtainable) << r.available << " " << r.limit << " " << r.used;
    }
    // This process: its own limit and mapping, read where the system keeps them.
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &own), 0);
    const kv::memory_info info = kv::get_memory_info();
    // The soft limit counts, being the one the system enforces. An infinite one is reported as 0,
    // the same value that means no limit above.
    EXPECT_EQ(info.address_space_limit, own.rlim_cur == RLIM_INFINITY ? 0u : std::uint64_t(own.rlim_cur));
    // Mapped address space includes pages not in memory, such as unread parts of libraries, so it
    // exceeds the resident size.
    EXPECT_GT(info.address_space_used, info.working_set);
}

TEST(misc_small, pointer_list_and_int_equals) {
    int a = 0;
    int b = 0;
    int c = 0;
    const kv::pointer_list empty;
    EXPECT_TRUE(empty.items.empty());
    const kv::pointer_list one(&a);
    EXPECT_EQ(one.items, (std::vector<void*>{&a}));
    // Appending keeps the order of the operands, which the comparison with the ordered vector
    // checks.
    const kv::pointer_list three = kv::pointer_list(&a) + &b + &c;
    EXPECT_EQ(three.items, (std::vector<void*>{&a, &b, &c}));
    kv::pointer_list source(&b);
    const kv::pointer_list moved(std::move(source));
    EXPECT_EQ(moved.items, (std::vector<void*>{&b}));

    EXPECT_TRUE(kv::int_equals(3, 3));
    // The sign takes part in the comparison; equal magnitudes are not enough.
    EXPECT_FALSE(kv::int_equals(3, -3));
}

}  // namespace
