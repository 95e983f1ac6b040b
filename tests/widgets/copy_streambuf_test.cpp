/*
 * Checks a stream buffer that installs itself in one stream and sends its text both to that
 * stream's earlier buffer and to a capture stream. Two recording buffers stand at the ends and
 * keep the pieces as they arrive, so the tests can check how text is cut as well as what arrives.
 * The tee collects characters until a piece is full or the stream is flushed. A mutex shared with
 * the reader of the capture guards the concurrent case.
 */
#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kv/widgets/copy_streambuf.h>

namespace {

// Records what reaches it: the pieces written and how often it was flushed.
class recording_buf : public std::streambuf {
public:
    std::vector<std::string> pieces;
    std::string all;
    int syncs = 0;

protected:
    // Accepts the whole piece and reports n, since a smaller count would tell the caller that the
    // write fell short.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pieces.emplace_back(s, static_cast<std::size_t>(n));
        all.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
        return c;
    }
    int sync() override {
        ++syncs;
        return 0;
    }
};

// A tee refers to these streams and puts the old buffer back when destroyed, so it has to be
// declared after the fixture and go first.
struct tee_fixture {
    recording_buf target_buf;
    recording_buf capture_buf;
    std::ostream target{&target_buf};
    std::ostream capture{&capture_buf};
    std::mutex mutex;
};

std::vector<std::size_t> sizes(const std::vector<std::string>& pieces) {
    std::vector<std::size_t> result;
    for (const auto& p : pieces) result.push_back(p.size());
    return result;
}

TEST(copy_streambuf, passes_pieces_of_1023_characters_and_the_rest_at_flush) {
    tee_fixture f;
    kv::copy_streambuf<char> tee(f.target, f.capture, f.mutex);
    f.target << std::string(5000, 'a');
    using v = std::vector<std::size_t>;
    // Four full pieces make 4092 characters; the other 908 of the 5000 stay in the buffer until
    // the flush.
    EXPECT_EQ(sizes(f.capture_buf.pieces), (v{1023, 1023, 1023, 1023}));
    EXPECT_EQ(sizes(f.target_buf.pieces), (v{1023, 1023, 1023, 1023}));
    EXPECT_EQ(f.target_buf.syncs, 4);  // the process's own stream is flushed after every piece
    f.target.flush();
    EXPECT_EQ(sizes(f.capture_buf.pieces), (v{1023, 1023, 1023, 1023, 908}));
    EXPECT_EQ(f.capture_buf.all, std::string(5000, 'a'));
    EXPECT_EQ(f.target_buf.all, std::string(5000, 'a'));

    // Single characters (std::endl, put) count towards the same pieces.
    for (int i = 0; i < 1023; ++i) f.target.put('b');
    // The flush emptied the buffer, so exactly 1023 single characters fill one piece, which goes
    // out without another flush.
    EXPECT_EQ(f.capture_buf.pieces.back(), std::string(1023, 'b'));
}

TEST(copy_streambuf, cuts_a_piece_at_its_first_nul_on_both_streams) {
    struct row {
        const char* what;
        std::string written;
        std::string expected;
    };
    const std::string big(1500, 'x');
    // The lengths are passed explicitly because a string built from a plain literal would end at
    // the first NUL. In the third row the 1500 x's fill one piece of 1023 and put 477 in the next,
    // where the NUL cuts off the tail.
    const row rows[] = {
        {"nul inside a line", std::string("abc\0def\n", 8), "abc"},
        {"nul first", std::string("\0abc\n", 5), ""},
        {"nul in the second piece", big + std::string("\0tail", 5), std::string(1023, 'x') + std::string(477, 'x')},
        {"no nul", "plain\n", "plain\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tee_fixture f;
        {
            kv::copy_streambuf<char> tee(f.target, f.capture, f.mutex);
            f.target.write(r.written.data(), static_cast<std::streamsize>(r.written.size()));
            f.target.flush();
        }
        EXPECT_EQ(f.capture_buf.all, r.expected);
        EXPECT_EQ(f.target_buf.all, r.expected);
    }
}

TEST(copy_streambuf, restores_the_previous_buffer_when_destroyed) {
    tee_fixture f;
    {
        kv::copy_streambuf<char> tee(f.target, f.capture, f.mutex);
        EXPECT_EQ(f.target.rdbuf(), &tee);
        EXPECT_EQ(tee.previous(), &f.target_buf);
    }
    EXPECT_EQ(f.target.rdbuf(), &f.target_buf);
    f.target << "after" << std::flush;
    EXPECT_EQ(f.capture_buf.all, "");
}

TEST(copy_streambuf, concurrent_writers_lose_no_line) {
    tee_fixture f;
    std::ostringstream capture;
    kv::copy_streambuf<char> tee(f.target, capture, f.mutex);
    constexpr int threads = 8;
    constexpr int lines = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&f, t] {
            for (int i = 0; i < lines; ++i) {
                // The line is put together first and inserted with one call; separate insertions
                // could mix with those of other threads.
                f.target << ("writer " + std::to_string(t) + " line " + std::to_string(i) + "\n");
                if (i % 7 == 0) f.target.flush();
            }
        });
    }
    // Meanwhile a reader takes and clears the capture under the same mutex, as the log's refresh does.
    std::string taken;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            std::lock_guard<std::mutex> lock(f.mutex);
            taken += capture.str();
            capture.str("");
        }
    });
    for (auto& w : writers) w.join();
    // The order matters from here: flush what the writers left, stop and join the reader, then
    // take the remainder. After the join no other thread touches taken or capture, so no lock is
    // needed.
    f.target.flush();
    done = true;
    reader.join();
    taken += capture.str();

    // A multiset keeps duplicates, so a line delivered twice would raise the total above 16000 and
    // its own count above 1.
    std::multiset<std::string> seen;
    std::istringstream in(taken);
    for (std::string line; std::getline(in, line);) seen.insert(line);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * lines));
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < lines; i += 97) {
            EXPECT_EQ(seen.count("writer " + std::to_string(t) + " line " + std::to_string(i)), 1u);
        }
    }
    EXPECT_EQ(f.target_buf.all.size(), taken.size());
}

}  // namespace
