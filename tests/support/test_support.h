#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

class QTranslator;

namespace kv_test {

/// Absolute path of a file under tests/data.
QString data_path(const QString& name);

/// Mean absolute difference of two images of one size over every channel value of every pixel (ARGB32), 0 to 255.
double mean_channel_difference(const QImage& a, const QImage& b);

/// Writes bytes to path in `pieces` flushed pieces with a pause after each, on a thread of its own, as a camera
/// or a slow copy delivers a file; returns once the first piece is written. The caller joins the thread.
std::thread write_in_pieces(const QString& path, const QByteArray& bytes, int pieces, std::chrono::milliseconds pause);

/// A file that never stops growing: piece is appended to path after every pause on a thread of its own until the
/// object ends. Constructed once the first piece is written.
class endless_writer {
public:
    endless_writer(const QString& path, const QByteArray& piece, std::chrono::milliseconds pause);
    ~endless_writer();
    endless_writer(const endless_writer&) = delete;
    endless_writer& operator=(const endless_writer&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

/// How often what occurs in text (overlaps counted).
int count_of(const std::string& text, const std::string& what);

/// Makes a named pipe at path (false when it cannot be made).
bool make_fifo(const QString& path);

/// Guards a call that must not wait on the named pipe at path: when the guard still lives after `patience`, a
/// writer opens and closes the pipe, so that a reader stuck in opening it is let go and the test fails instead of
/// hanging. `fired()` tells whether that was needed. Construct it right before the call, end it right after.
class fifo_guard {
public:
    explicit fifo_guard(const QString& path, std::chrono::milliseconds patience = std::chrono::milliseconds(3000));
    ~fifo_guard();
    fifo_guard(const fifo_guard&) = delete;
    fifo_guard& operator=(const fifo_guard&) = delete;
    bool fired() const { return fired_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> fired_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

/// The program in a language of its own for as long as the object lives, as on a desktop in that language: the
/// default locale of the language's code ("de", "fr") and the translators start-up installs for it. Both are as
/// before at its end. GUI thread.
class window_language {
public:
    explicit window_language(const QString& code);
    ~window_language();
    window_language(const window_language&) = delete;
    window_language& operator=(const window_language&) = delete;

private:
    QLocale before_;
    QObject owner_;
    QList<QTranslator*> translators_;
};

/// A small file system of its own (tmpfs) mounted over the folder where while it lives (detached when it ends), for
/// writes that fail for root too: a full disk or a read-only one. Mounting needs the right to (root); `mounted`
/// tells whether it was given.
class small_disk {
public:
    small_disk(const QString& where, const char* size);
    ~small_disk();
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;
    bool mounted() const { return mounted_; }
    /// Fills the disk up to left bytes free with a file "filler<n>" (n counting from 1); false when it has less free.
    bool fill(std::size_t left);
    /// Removes the files `fill` wrote.
    bool remove_fillers();
    /// Mounts the disk again read-only, or writable.
    bool set_read_only(bool read_only);

private:
    QString where_;
    bool mounted_ = false;
    int fillers_ = 0;
};

/// Counts the files that land in a folder while it lives, by name, from the kernel's notes (inotify): each time a
/// name is made (a new file linked in) or taken over (a file renamed over an earlier one), as every result and brush
/// file is written. A name written twice counts twice, which no listing of the folder can show. Hidden names (the
/// writers' files on their way) and folders are not counted.
class landed_files {
public:
    explicit landed_files(const QString& folder);
    ~landed_files();
    landed_files(const landed_files&) = delete;
    landed_files& operator=(const landed_files&) = delete;
    bool watching() const { return fd_ >= 0; }
    /// The names landed so far, each with how often it landed.
    const std::map<QString, int>& counts();
    /// How often files whose names begin with prefix landed so far.
    int starting_with(const QString& prefix);

private:
    int fd_ = -1;
    std::map<QString, int> counts_;
};

}  // namespace kv_test
