#pragma once

#include <cstdint>
#include <map>
#include <set>

#include <QString>
#include <QStringList>

/// The plan of a folder save: which photo the run saves next. A run saves the photo it starts on, then the
/// photos listed in its folder when it started, forward in code-unit order from the start and wrapping around,
/// each at most once, and ends when none is left; so the run is bounded by one cycle of the listing whatever
/// happens to the folder meanwhile. Photos added during the run are not saved; photos deleted during the run
/// are passed over and reported. The window saves, loads the photo `next_photo` names and runs one photo per
/// turn of the event loop; cancelling is the window's business (`finish`).
///
/// One turn of the window: when not `running`, `start` on the current photo and show the progress (0..`total`);
/// when the dialog was cancelled, `finish`. Otherwise `mark_saved` the photo the run is `at`, save it, and load
/// `next_photo(at)` (with or without its brush file, as the run was chosen) and `move_to` it, or `finish` when that
/// is empty. A photo that fails to load is marked saved and the run asks `next_photo` from it again. The run keeps
/// its own place: a photo another command opens between its turns is never taken for the run's, and the last such
/// photo is remembered (`opened_by_others`) so that the window can show it once the run is over.
class folder_run {
public:
    /// Starts a run on start_photo: lists its folder (`photo_listing`, brush files left out). False, and no
    /// run, when start_photo is empty.
    bool start(const QString& start_photo);

    bool running() const { return !start_.isEmpty(); }
    const QString& start_photo() const { return start_; }
    /// The photos listed when the run started.
    const std::set<QString>& listed() const { return listed_; }
    /// The progress bar's maximum: the listed photos, and the start photo when it was not among them.
    int total() const;

    /// The photo the run is at: the start photo, then each photo the run stepped to, which its next turn saves.
    const QString& at() const { return at_; }
    void move_to(const QString& photo);
    /// Whether photo is the one the run is at and has not saved yet: the photo its next save needs.
    bool waits_at(const QString& photo) const;

    /// Remembers photo as opened during the run by someone else than the run (a remote peer, the folder watch);
    /// the last one is kept. command is the number of the remote command that opened it, counted as the channel
    /// receives them (0: not a remote command).
    void note_opened_by_others(const QString& photo, std::uint64_t command = 0);
    /// The last photo opened during the run by someone else than the run; empty when none was.
    const QString& opened_by_others() const { return opened_by_others_; }
    /// Remembers that the run's result of photo was announced when the channel had received `received` commands.
    void note_announced(const QString& photo, std::uint64_t received);
    /// Whether the run's own result of photo stands for its opening by someone else than the run (the last
    /// `note_opened_by_others`), so that nothing else saves it: the run saves it on a turn still to come
    /// (`will_save`), or announced its result only after the remote command that opened it had come in. A result
    /// still being written is not known here.
    bool answers_opening(const QString& photo) const;
    /// Remembers photo as saved during the run beside it, by someone else than the run (the automatic save of a photo
    /// that came in between two turns).
    void note_saved_beside(const QString& photo);
    bool saved_beside(const QString& photo) const;

    /// Records photo as saved by this run (before its save, so that a failed save is not tried again).
    void mark_saved(const QString& photo);
    bool is_saved(const QString& photo) const;
    /// Whether the run saves photo on a turn still to come: the photo it is at, or a listed one, neither saved nor
    /// passed over yet. A run that ends before (cancelled, stopped) saves none of them.
    bool will_save(const QString& photo) const;
    int saved_count() const { return static_cast<int>(saved_.size()); }

    /// The photo to save after current: the first listed photo after current (code-unit order, wrapping) that
    /// is not saved yet and still exists; empty when there is none (the run is complete). Listed photos found
    /// missing on the way are passed over and added to `missing`.
    QString next_photo(const QString& current);
    /// Listed photos that had disappeared when the run reached them, in the order they were found missing.
    const QStringList& missing() const { return missing_; }

    /// Ends the run (back at the start, cancelled, or nothing left) and forgets everything.
    void finish();

private:
    QString start_;
    QString at_;
    QString opened_by_others_;
    std::uint64_t opened_by_command_ = 0;
    std::map<QString, std::uint64_t> announced_;
    std::set<QString> listed_;
    std::set<QString> saved_;
    std::set<QString> passed_;
    std::set<QString> saved_beside_;
    QStringList missing_;
};
