#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

struct timespec;

namespace kv {

/// A run of bytes that someone else owns.
struct byte_span {
    const void* data = nullptr;
    std::size_t size = 0;
};

/// A file that takes its name in one step: until `commit` any earlier file of that name stays as it was, and a
/// crash, kill or power loss at any moment leaves either the earlier file or the complete new one under the
/// name. The new file is assembled without a name (O_TMPFILE) in the target's folder, flushed to the disk, then
/// linked in. Replacing an earlier file takes a hidden name of the form ".orvessa-XXXXXX" for the moment
/// between the link and the rename (on file systems without unnamed files, for the whole write). The writer
/// locks its file before the file takes that name and holds the lock while it has it, so a hidden file whose
/// lock is free belongs to no live writer: the first `open` of a run in a folder removes such files
/// (`remove_left_over_spare_files_once`). A symbolic link at the path is followed: its target is replaced. An
/// earlier file's permission bits carry over, a new file gets 0666 less the umask. Abandoned (nothing named,
/// the space given back) when destroyed without a successful `commit`.
class atomic_file {
public:
    /// path as QFile takes it.
    explicit atomic_file(const QString& path);
    ~atomic_file();
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;

    /// Creates the unnamed file in the target's folder and reserves reserve bytes for it, so that a missing
    /// folder, missing rights or a full disk show before any work is spent on the contents. False with `error`.
    bool open(std::size_t reserve = 0);
    /// Appends the pieces in order. False with `error`.
    bool write(const std::vector<byte_span>& pieces);
    /// Flushes the file to the disk, sets its modification time when modified is given, and puts it under the
    /// name. False with `error`; the earlier file is then untouched.
    bool commit(const struct timespec* modified = nullptr);
    /// Which step failed and why, in one line; empty while nothing failed.
    const QString& error() const { return error_; }
    /// The commit failed because a `naming_gate` called it off: the writer's own decision, no fault of the file.
    bool called_off() const { return called_off_; }

private:
    bool fail(const char* step, int code);
    bool open_named();

    QByteArray target_;
    QByteArray folder_;
    QByteArray named_;  ///< the hidden name, while the file has one
    int fd_ = -1;
    int earlier_mode_ = -1;
    bool committed_ = false;
    bool called_off_ = false;
    QString error_;
};

/// Holds back the naming of the files that `atomic_file::commit` puts in place on the calling thread while it
/// lives: commit flushes the file, then asks may_name, which may wait; when it returns false the file is
/// abandoned and commit fails ("called off"). For a writer thread whose files must appear in an order that
/// another thread decides. Scopes nest (the innermost decides); one thread, created and destroyed in order.
class naming_gate {
public:
    explicit naming_gate(std::function<bool()> may_name);
    ~naming_gate();
    naming_gate(const naming_gate&) = delete;
    naming_gate& operator=(const naming_gate&) = delete;

    /// The innermost gate's answer on the calling thread; true without a gate.
    static bool may_name();

private:
    std::function<bool()> may_name_;
    naming_gate* outer_;
};

/// Removes the entries of folder whose names `matches` accepts and that `remove_one(folder_fd, name)` removes, each
/// logged as "<who>: Removed '<path>', <why>."; returns how many. The names are listed first, then removed. Any
/// thread.
int remove_left_over_entries(const QString& folder, const std::function<bool(const char*)>& matches,
                             const std::function<bool(int, const char*)>& remove_one, const char* who, const char* why);

/// Removes the hidden files (".orvessa-" and six letters or digits, or that and ".new" for a file not yet locked)
/// that no live writer holds in folder, as writers killed in the middle of a save leave them: regular files of
/// this user whose lock is free. Locked files, files of other users and anything else stay. A writer that loses
/// its ".new" file before it could lock it takes another. Returns how many were removed; each is logged. Any
/// thread.
int remove_left_over_spare_files(const QString& folder);
/// `remove_left_over_spare_files` once per run and folder: the first `atomic_file::open` in a folder calls it, and
/// so do the readers that list a photo folder. Any thread.
void remove_left_over_spare_files_once(const QString& folder);

/// `atomic_file` in one call: open, write the pieces, commit. False (error, when given, says why) when the file
/// could not be written whole; an earlier file of that name is then untouched.
bool write_file_atomically(const QString& path, const std::vector<byte_span>& pieces, QString* error = nullptr,
                           const struct timespec* modified = nullptr);

}  // namespace kv
