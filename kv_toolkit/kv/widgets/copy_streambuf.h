#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace kv {

/// Stream tee: installs itself as `target`'s buffer and passes everything written to `target` on, in
/// pieces, first to `capture` and then to `target`'s previous buffer (which it flushes). A piece ends
/// at every flush of `target` and after 1023 characters; a piece is cut at its first NUL character.
///
/// Any thread may write to `target` while the tee is installed: every write, flush and piece goes
/// through `mutex`, which also guards the reader of `capture`. The tee calls nothing but the two
/// standard stream buffers, so it never re-enters Qt or the message handler.
/// The destructor puts the previous buffer back; the caller owns the tee, `capture` and `mutex`.
template <typename Char, typename Traits = std::char_traits<Char>>
class copy_streambuf : public std::basic_streambuf<Char, Traits> {
public:
    using int_type = typename Traits::int_type;
    using stream_type = std::basic_ostream<Char, Traits>;

    /// Characters per piece when nothing flushes.
    static constexpr std::size_t piece_size = 1023;

    copy_streambuf(stream_type& target, stream_type& capture, std::mutex& mutex)
        : previous_(target.rdbuf()), target_(&target), capture_(&capture), mutex_(&mutex) {
        target.rdbuf(this);
    }

    ~copy_streambuf() override { target_->rdbuf(previous_); }

    copy_streambuf(const copy_streambuf&) = delete;
    copy_streambuf& operator=(const copy_streambuf&) = delete;

    /// The buffer `target` used before the tee was installed.
    std::basic_streambuf<Char, Traits>* previous() const { return previous_; }

protected:
    // No put area: every character passes through the locked members below, so writers on several
    // threads never share unguarded buffer pointers.
    std::streamsize xsputn(const Char* text, std::streamsize count) override {
        std::lock_guard<std::mutex> lock(*mutex_);
        std::streamsize done = 0;
        while (done < count) {
            const std::size_t take = std::min<std::size_t>(piece_size - used_, static_cast<std::size_t>(count - done));
            Traits::copy(buffer_ + used_, text + done, take);
            used_ += take;
            done += static_cast<std::streamsize>(take);
            if (used_ == piece_size) {
                pass_on_locked();
            }
        }
        return count;
    }

    int_type overflow(int_type c) override {
        std::lock_guard<std::mutex> lock(*mutex_);
        if (Traits::eq_int_type(c, Traits::eof())) {
            pass_on_locked();
            return Traits::not_eof(c);
        }
        buffer_[used_++] = Traits::to_char_type(c);
        if (used_ == piece_size) {
            pass_on_locked();
        }
        return c;
    }

    int sync() override {
        std::lock_guard<std::mutex> lock(*mutex_);
        pass_on_locked();
        return 0;
    }

private:
    void pass_on_locked() {
        const Char* nul = Traits::find(buffer_, used_, Char());
        const std::streamsize length = nul ? nul - buffer_ : static_cast<std::streamsize>(used_);
        used_ = 0;
        capture_->write(buffer_, length);
        if (previous_) {
            previous_->sputn(buffer_, length);
            previous_->pubsync();
        }
    }

    Char buffer_[piece_size + 1] = {};
    std::size_t used_ = 0;
    std::basic_streambuf<Char, Traits>* previous_;
    stream_type* target_;
    stream_type* capture_;
    std::mutex* mutex_;
};

}  // namespace kv
