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
/// turn of the event loop; the Cancel is the window's to see (`cancel`), and the end too (`finish`).
///
/// One turn of the window: when not `running`, `start` on the current photo and show the progress (0..`total`);
/// when the dialog was cancelled, `finish`. Otherwise `mark_saved` the photo the run is `at`, save it, and load
/// `next_photo(at)` (with or without its brush file, as the run was chosen) and `move_to` it, or `finish` when that
/// is empty. A photo that fails to load is marked saved and the run asks `next_photo` from it again. The run keeps
/// its own place: a photo another command opens between its turns is never taken for the run's.
///
/// Whose result is whose. The run keeps one record (`photo_record`) of every photo that it or another command
/// touches, from its start until the next run starts: whether the run still writes its result, whether another
/// command left that result to the run when it opened the photo, and whether a result is being written, on the drive
/// (by whom, from what, and whether it answers the photo's last opening), owed or left out. Every save during and
/// after the run asks `who_writes` before it writes and tells the record what it wrote, so that no way of saving is a
/// case of its own: the run's result of one of its photos answers another command's opening of that photo when the
/// command came in before the run announced it (even when it runs only after the run's end); a photo that another
/// command opens while the run still writes its result is left to the run, which owes it that result whatever becomes
/// of the run (`owed`: the window saves it when the run ends first); any other photo that comes in is saved by the
/// window beside the run. The photo the window ends on is the last one another command or the user opened during the
/// run (`window_photo`), never one the run or its owed saves opened for themselves. A record belongs to the file, not
/// to the path that names it: a photo opened through a symbolic link to the run's folder is the run's photo
/// (`photo_listing::real_path`). The Cancel counts for an opening by the moment its command came in, not the moment it
/// runs: a photo whose command came in before the Cancel is left to the run as if it had run then.
class folder_run {
public:
    /// Who wrote a result.
    enum class writer {
        run,     ///< the run's own turn
        beside,  ///< the automatic save of a photo that came in between two of the run's turns
        owed,    ///< the save, at the run's end, of a result another command left to the run
        other,   ///< any other save (the peer's save before a folder change, the close, a save by hand)
    };
    /// What the record knows of one photo.
    struct photo_record {
        /// The path that named it last: as the run listed it, or as its last opening by another command named it.
        QString path;
        /// The run's turn of it has come (`mark_saved`).
        bool turn_taken = false;
        /// One of the listed photos that had disappeared when the run reached it; `missing_at` orders them.
        bool passed_over = false;
        std::uint64_t missing_at = 0;
        /// Another command opened it, with Auto Save on, while the run still wrote its result: the run owes it that
        /// result whatever way the photo is then left. `left_at` orders them.
        bool left_to_run = false;
        std::uint64_t left_at = 0;
        /// Its last opening by another command or the user (an event number of the record, 0: none since the run
        /// began), and the remote command that made it (0: none).
        std::uint64_t opened_at = 0;
        std::uint64_t opened_by_command = 0;

        enum class result {
            none,           ///< nothing of it written during the run (or the write was called off first)
            being_written,  ///< the run's write of it is in flight
            on_drive,       ///< written and announced
            left_out,       ///< tried and not written: `left_out_why`
        };
        result state = result::none;
        /// Of a result on the drive: who wrote it, from what, when (an event number of the record), and for the run's
        /// own, how many remote commands the channel had received when it was announced.
        writer written_by = writer::run;
        result_inputs made_from;
        std::uint64_t written_at = 0;
        std::uint64_t received = 0;
        QString left_out_why;

        /// Whether the result on the drive answers its last opening during or after the run: written after it, or the
        /// run's own result announced after the command that opened it had come in.
        bool answers_opening() const;
    };

    /// Starts a run on start_photo: lists its folder (`photo_listing`, brush files left out) and forgets the records
    /// of the run before. False, and no run, when start_photo is empty.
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

    /// Records photo's turn as come (before its save, so that a failed save is not tried again).
    void mark_saved(const QString& photo);
    bool is_saved(const QString& photo) const;
    /// Whether the run saves photo on a turn still to come: the photo it is at, or a listed one, neither saved nor
    /// passed over yet, and the run not cancelled. A run that ends before saves none of them.
    bool will_save(const QString& photo) const;
    int saved_count() const;

    /// The photo to save after current: the first listed photo after current (code-unit order, wrapping) that
    /// is not saved yet and still exists; empty when there is none (the run is complete). Listed photos found
    /// missing on the way are passed over and added to `missing`.
    QString next_photo(const QString& current);
    /// The photo `next_photo` would name after current were the photos also_saved saved too, asked without changing
    /// the run: photos found missing on the way are passed over here only (for the reads ahead).
    QString next_photo_ahead(const QString& current, const QStringList& also_saved) const;
    /// Listed photos that had disappeared when the run reached them, in the order they were found missing.
    QStringList missing() const;

    /// The user cancelled the run: it takes no turn more, and its writes in flight end but for those left to it.
    /// received is the count of remote commands the channel had received when the Cancel came (those waiting on the
    /// connection counted): a command among them was asked of a run not cancelled, whenever it runs. The first Cancel
    /// counts.
    void cancel(std::uint64_t received);
    bool cancelled() const { return running() && cancelled_; }
    /// The count of remote commands received before the Cancel (0 when the run is not cancelled): the run ends only
    /// once they have run, so that a photo one of them opens is still left to it.
    std::uint64_t received_before_cancel() const { return cancelled() ? cancel_received_ : 0; }

    /// Another command (a remote peer, the folder watch, the file-open event) or the user opened photo; command is the
    /// remote command that opened it, counted as the channel receives them (0: not a remote command). During the run
    /// it becomes the photo the window ends on, and, with auto_save on, a photo whose result the run still writes is
    /// left to the run; a command that came in before the Cancel finds the run as it was before the Cancel. After the
    /// run only photos the record holds are noted. Never told of the loads of the run or of its owed saves.
    void note_opened(const QString& photo, std::uint64_t command, bool auto_save);
    /// The last photo another command or the user opened during the run; empty when none was.
    const QString& window_photo() const { return window_photo_; }

    /// Where a save of photo, as its last opening shows it, made from made_from, stands. A save other than the run's
    /// turn asks it before it writes: the run writes that result (`the_run`: the run still saves it, its write is in
    /// flight, or another command left it to the run and the run has not written it); a result on the drive answers
    /// the opening and was made from the same inputs (`on_drive`); or the asking save writes it (`this_save`). The
    /// run's turn asks with of_run: only a result another save wrote during the run from the same inputs stands then.
    enum class who { this_save, the_run, on_drive };
    who who_writes(const QString& photo, const result_inputs& made_from, bool of_run = false) const;

    /// The run's write of photo has started on a writer thread.
    void note_writing(const QString& photo);
    /// photo's result, made from made_from, is on the drive and announced, by writer; received is the count of remote
    /// commands the channel had received at the announcement. Noted during the run, and after it for photos the
    /// record holds.
    void note_written(const QString& photo, writer by, const result_inputs& made_from, std::uint64_t received = 0);
    /// Nothing of photo's result was written: why says what stopped it (its write failed or was called off, the photo
    /// could not be opened, ...). A result left to the run and left out is not owed any more: it was tried once.
    void note_left_out(const QString& photo, const QString& why);
    /// Whether another command left photo's result to the run and the run has not written it: the run's write of it
    /// is not called off by a Cancel.
    bool owes(const QString& photo) const;
    /// The photos left to the run whose results it has not written nor tried to, in the order they were left to it,
    /// each named as the command that left it opened it.
    QStringList owed() const;

    /// The record of photo, by whatever path names it; null when there is none.
    const photo_record* record(const QString& photo) const;
    /// Whether the record keeps what happens to photo: any photo during the run, and after it the photos it holds.
    bool keeps(const QString& photo) const;

    /// Ends the run (back at the start, cancelled, or nothing left). Its records stay until the next run starts: a
    /// command received before an announcement may run later, and the photo the window ends on has its results.
    void finish();

private:
    /// The key of photo's record: `photo_listing::real_path`, taken once for the listed photos.
    QString key(const QString& photo) const;
    /// The record at key, made when there is none; path names it then.
    photo_record& touch(const QString& key, const QString& path);
    /// Whether the run saves the photo at key on a turn still to come; with_cancel: unless the run is cancelled.
    bool run_saves(const QString& key, bool with_cancel) const;
    /// Whether the run writes the result of the photo at key: it still saves it, its write is in flight, or another
    /// command left it to the run and the run has not written it. with_cancel as for `run_saves`.
    bool run_writes(const QString& key, bool with_cancel) const;
    /// The first listed photo after current that neither had its turn, nor was passed over, nor is among also_saved
    /// (keys), and exists; the missing ones on the way are added to missing when given.
    QString find_next(const QString& current, const QStringList& also_saved, QStringList* missing) const;
    const photo_record* find(const QString& key) const;

    QString start_;
    QString at_;
    bool cancelled_ = false;
    std::uint64_t cancel_received_ = 0;
    QString window_photo_;
    std::set<QString> listed_;
    /// The key of each listed photo, and the listed photo of each key.
    std::map<QString, QString> key_of_listed_;
    std::map<QString, QString> listed_of_key_;
    /// By key (`key`).
    std::map<QString, photo_record> records_;
    /// Orders the records' events.
    std::uint64_t events_ = 0;
};
