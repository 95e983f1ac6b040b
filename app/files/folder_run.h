#pragma once

#include <cstdint>
#include <map>
#include <set>

#include <QString>
#include <QStringList>

#include "files/result_inputs.h"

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
///
/// Whose result is whose: the run writes one result of each of its own photos, and that result also answers another
/// command's opening of the photo (the peer's LoadFiles, the folder watch) that came in before the run announced it
/// (`answers_opening`), even when that command is run only after the run has ended. The window writes, beside the
/// run, the result of every other photo that comes in between two turns (another folder's, a newcomer, one of the
/// run's photos whose result was announced before the command that opened it came in), with its own settings and
/// announcement (`note_saved_beside`). A run photo that another command opened is owed its result whatever becomes of
/// the run (`note_left_to_run`): when the run ends without having written it (cancelled, stopped), the window saves
/// it then (`owed`).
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
    void note_opened_by_others(const QString& photo, std::uint64_t command);
    /// The last photo opened during the run by someone else than the run; empty when none was.
    const QString& opened_by_others() const { return opened_by_others_; }
    /// The remote command that opened it (0: none).
    std::uint64_t opened_by_command() const { return opened_by_command_; }
    /// Remembers that the run's result of photo, made from made_from, was announced when the channel had received
    /// `received` commands. Kept after the run until the next one starts: a command received before the announcement
    /// may run later.
    void note_announced(const QString& photo, std::uint64_t received, const result_inputs& made_from);
    /// What the run's announced result of photo was made from, when it was announced after remote command `command`
    /// (0: no remote command) had come in, also when that command runs after the run's end: that result answers the
    /// command's opening of photo. Null otherwise.
    const result_inputs* announced_answer(const QString& photo, std::uint64_t command) const;
    /// Whether the run's own result of photo stands for its opening by remote command `command`: the run saves it on
    /// a turn still to come (`will_save`), or announced it after the command came in (`announced_answer`). A result
    /// still being written is not known here.
    bool answers_opening(const QString& photo, std::uint64_t command) const;
    /// Remembers that another command opened photo, one of the run's, and left its result to the run: the run owes it
    /// that result until it has written it (`note_written`).
    void note_left_to_run(const QString& photo);
    /// Whether another command left photo's result to the run.
    bool left_to_run(const QString& photo) const;
    /// Remembers that the run's write of photo's result has ended, written or failed (not called off).
    void note_written(const QString& photo);
    /// The photos left to the run whose results it has not written, in the order they were left to it.
    QStringList owed() const;
    /// Remembers photo as saved during the run beside it, by someone else than the run (the automatic save of a photo
    /// that came in between two turns), with what that save was made from.
    void note_saved_beside(const QString& photo, const result_inputs& made_from);
    /// What the save of photo beside the run was made from; null when it was not saved beside the run.
    const result_inputs* saved_beside(const QString& photo) const;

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

    /// Ends the run (back at the start, cancelled, or nothing left) and forgets everything but its announcements
    /// (`answers_opening`).
    void finish();

private:
    QString start_;
    QString at_;
    QString opened_by_others_;
    std::uint64_t opened_by_command_ = 0;
    struct announcement {
        std::uint64_t received = 0;
        result_inputs made_from;
    };
    std::map<QString, announcement> announced_;
    std::set<QString> listed_;
    std::set<QString> saved_;
    std::set<QString> passed_;
    QStringList left_to_run_;
    std::set<QString> written_;
    std::map<QString, result_inputs> saved_beside_;
    QStringList missing_;
};
