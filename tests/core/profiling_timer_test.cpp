/*
 * Checks the report a timer prints to standard output when it goes out of scope. Each timer lives
 * in an inner block, so its destructor has run before the captured text is read. Lines with
 * measured times are matched against patterns, while checkpoint times set by hand give exact
 * numbers.
 */
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <kv/core/profiling_timer.h>

namespace {

// Collects what the timers of one scope print to standard output.
class cout_capture {
public:
    // Reads buffer_ while initialising previous_, so buffer_ has to stay the first member
    // declared.
    cout_capture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // Runs before the members are destroyed, so std::cout is never left pointing to a dead buffer.
    ~cout_capture() { std::cout.rdbuf(previous_); }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(buffer_.str());
        for (std::string line; std::getline(in, line);) {
            result.push_back(line);
        }
        return result;
    }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// A capturing group, so each use in a pattern yields one number. It also accepts exponents, since
// very short times print like 1e-06.
const std::string number = "([-+0-9.e]+)";

// Whether the whole line matches the pattern; the captured numbers go to `numbers`.
bool match(const std::string& line, const std::string& pattern, std::vector<double>* numbers = nullptr) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
    const QRegularExpressionMatch m = re.match(QString::fromStdString(line));
    if (!m.hasMatch()) {
        return false;
    }
    if (numbers) {
        // Group 0 is the whole line, so the numbers start at 1.
        for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
            numbers->push_back(m.captured(i).toDouble());
        }
    }
    return true;
}

void expect_line(const std::string& line, const std::string& pattern) {
    EXPECT_TRUE(match(line, pattern)) << "line:    '" << line << "'\npattern: '" << pattern << "'";
}

// The total comes first, then one line per checkpoint, then the time from the last checkpoint to
// the end. Labels get their index in front, so an empty one leaves just the number.
TEST(profiling_timer, report_layout) {
    cout_capture capture;
    {
        kv::profiling_timer timer("save", true, 0);
        timer.step("load");
        timer.step("", 1000);
        timer.step("write");
    }
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u) << capture.text();
    expect_line(lines[0], number + " \t<- save");
    expect_line(lines[1], "  " + number + " \t<- 0 load");
    // With bytes a throughput follows, unless the checkpoint took no whole microsecond.
    expect_line(lines[2], "  " + number + " \t<- 1( \t" + number + " GB/s)?");
    expect_line(lines[3], "  " + number + " \t<- 2 write");
    expect_line(lines[4], "  " + number + " to end");
}

TEST(profiling_timer, throughput_in_gib_per_second) {
    cout_capture capture;
    {
        kv::profiling_timer timer("blur", true, 4ull << 30);
        // The owner may move the start; two seconds for 4 GiB is 2 GB/s.
        timer.start -= 2'000'000'000;
        timer.step("pass", 1 << 30);
        // The report is worked out at the end, so times changed here still count. From the start
        // to 0.5 s, 1 GiB gives 2 GB/s; the unit is 2^30 bytes.
        timer.steps[0].time = timer.start + 500'000'000;
        timer.step("same microsecond", 1 << 30);
        timer.steps[1].time = timer.steps[0].time + 999;
    }
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u) << capture.text();
    std::vector<double> numbers;
    ASSERT_TRUE(match(lines[0], number + " \t<- blur \t" + number + " GB/s", &numbers)) << lines[0];
    ASSERT_EQ(numbers.size(), 2u);
    // The real run time is added to the two seconds, hence the tolerance.
    EXPECT_NEAR(numbers[0], 2.0, 0.1);
    EXPECT_NEAR(numbers[1], 2.0, 0.1);
    EXPECT_EQ(lines[1], "  0.5 \t<- 0 pass \t2 GB/s");
    // 999 ns are 0 whole microseconds: seconds 0 and no throughput.
    expect_line(lines[2], "  0 \t<- 1 same microsecond");
}

TEST(profiling_timer, unnamed_disabled_and_stepless_timers) {
    {
        cout_capture capture;
        { kv::profiling_timer timer("", true, 1 << 20); }
        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << capture.text();
        // No name: no throughput even with bytes, and no "to end" without checkpoints.
        expect_line(lines[0], "timer time: " + number);
    }
    {
        cout_capture capture;
        { kv::profiling_timer timer; }
        const std::string text = capture.text();
        // Must stop the test when empty, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        expect_line(text.substr(0, text.size() - 1), "timer time: " + number);
    }
    {
        cout_capture capture;
        {
            // A disabled timer prints nothing but still records its checkpoints, so code that
            // reads them works either way.
            kv::profiling_timer timer("quiet", false, 0);
            for (int i = 0; i < 5; ++i) {
                timer.step("x");
            }
            EXPECT_EQ(timer.steps.size(), 5u);
            EXPECT_EQ(timer.steps[4].label, "4 x");
        }
        EXPECT_EQ(capture.text(), "");
    }
}

}  // namespace
