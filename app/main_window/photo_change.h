#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>

class QObject;

/// The one way the window asks for work that replaces the photo shown, its brush file or its folder, or that starts
/// work on them (a save, a folder run). Every way in asks here, none starts such work itself: the window's clicks
/// and keys, the file-open event, the newcomer detector, the remote commands registered to wait for the work under
/// way, the saves and folder runs the peer or the user asks for, and a photo given up for memory.
///
/// The rule: while work under way waits with events (a marked `kv::event_wait` on the GUI thread's stack: a box of
/// that work, a save's or a read's event passes, the metadata tool, an update's asks), what is asked waits too, and
/// runs, in the order it was asked, once that work has returned; so the work under way ends on the photo it began
/// with. With no work waiting, it runs at once (a save: on the next turn of the event loop). A request records the
/// photo shown when it was asked: a user's action on that photo (and a save asked on it) is dropped, with a log line
/// naming both photos, when another photo was put in place before its turn came, so that it never deletes, resets,
/// steps from or saves a photo it was not asked on. A save or a folder run counts as asked (`asked`) from the asking
/// to its end: the window is busy and a close waits for it.
///
/// A click or key is asked on the photo shown when the user made it (`kv::input_moment`), not when it is handled:
/// the waits of work under way let no input in, and a photo that came in meanwhile without the user asking for it
/// (a newcomer, the peer's LoadFiles, the file-open event, a folder run's turn, a photo given up) was not the one the
/// user saw. Such a photo counts from the moment the main view's first picture of it reached the window system (on X,
/// the server's time once it has drawn it: `shown::since_ms`), whether the work that opened it has returned or not:
/// input made before that moment belongs to the photo before, also when a later wait of the same work lets it in (the
/// event pass after the peer's command is answered), and input made after it to the new photo. A photo replaced before
/// it was ever shown counts from the moment of a later one.
/// The user's own steps and clicks do not count so: a step the user made while the previous one was read acts on the
/// photo that one put in place. A photo opened again where it is shown is no other photo.
///
/// A press on the main view belongs to the photo shown when the user made it, whoever put a photo in place since (the
/// user's own steps too): the waits of a read let no input in, and a press made on the photo being left while the
/// next one was read is handled once that one is shown (`input_made_on_photo_shown`).
///
/// Once the window's close is under way (a `closing` lives: its questions open or answered), nothing that is asked
/// runs until the close is cancelled (the `closing` ends without being taken), when it goes on in the order it was
/// asked; the close ends on the photo it began with, and writes its results only as its answers say. A close that is
/// taken ends the program (`quit`): what was held is dropped, with a log line naming it.
///
/// The door runs what is asked inside an `asked_work` scope. The places that replace the photo call `entering`
/// first: entered with no scope open at their own level of the stack (a way in that did not ask here, or an event
/// handled inside the wait of asked work), they log a critical line and count it (`entries_not_asked`), which the
/// tests check. GUI thread only.
class photo_change {
public:
    /// The photo shown: the path the window names (empty for none) and the count of times another photo was put in
    /// place (a photo opened again where it was shown already is no other photo).
    struct shown {
        QString photo;
        std::uint64_t changes = 0;
        /// When the main view's first picture of that photo reached the window system (see `photo_loads::since_ms`),
        /// on the clock of `kv::input_moment`; later than any moment until then.
        std::int64_t since_ms = 0;
    };

    /// Who asked for work: the user, with a click or a key of the window, or any other way in.
    enum class asker { user, other };

    /// While it lives, work asked through the door runs: the places that replace the photo may be entered from the
    /// level of the stack it was opened on (no event dispatched and no wait marked since). The door opens it around
    /// the work it runs; the start-up opens one for the photos it opens, as does a caller that is a way in of its own.
    class asked_work {
    public:
        asked_work();
        ~asked_work();
        asked_work(const asked_work&) = delete;
        asked_work& operator=(const asked_work&) = delete;

    private:
        friend class photo_change;
        const asked_work* outer_;
        int waits_;
        int dispatches_;
    };

    /// context: the window; what is still held when it is deleted is dropped. now: the photo shown now.
    photo_change(QObject* context, std::function<shown()> now);
    ~photo_change();
    photo_change(const photo_change&) = delete;
    photo_change& operator=(const photo_change&) = delete;

    /// An action on the photo shown (the user's click or key, or the file-open event: who), named what in the log:
    /// runs now, or once the work under way has returned; dropped when another photo was put in place meanwhile. A
    /// click or key handled late counts as asked on the photo shown when it was made.
    void ask_action(const QString& what, std::function<void()> work, asker who = asker::user);
    /// Work on no photo in particular (a newcomer pass, a held command of the peer, a photo given up), named what in
    /// the log: runs now, or once the work under way has returned.
    void ask_pass(const QString& what, std::function<void()> work);
    /// A save or a folder run's turn, named what in the log: runs on the next turn of the event loop once no work
    /// waits, and counts as asked until it has returned. on_photo_shown: asked on the photo shown now, and dropped
    /// when another photo was put in place meanwhile (a folder run's later turns open their own photos).
    void ask_save(const QString& what, bool on_photo_shown, std::function<void()> work);

    /// A save started by the user at once (Ctrl+S, an automatic save) counts as asked while the returned mark lives.
    std::shared_ptr<const void> mark_asked();
    /// Saves and folder runs asked and not ended.
    int asked() const;

    /// Whether work under way waits with events now: a marked wait on the GUI thread's stack.
    static bool work_waits();
    /// Runs f once no work waits and no save or folder run is asked (a close held meanwhile).
    void when_idle(std::function<void()> f);

    /// Whether the input being handled (a press on the main view, named what in the log) was made on the photo shown
    /// now: false, with a log line naming both photos, when another photo was put in place after it was made. Input
    /// of unknown time counts as made now.
    bool input_made_on_photo_shown(const QString& what) const;

    /// The window's close under way while it lives: what is asked from now on is held, in order. Its end cancels the
    /// close (the user chose to stay, or the close returned any other way) unless the close was taken: what it held
    /// goes on from the next turn of the event loop, in the order it was asked, as it would have run had it come once
    /// the close was over. One at a time.
    class closing {
    public:
        explicit closing(photo_change& door);
        ~closing();
        closing(const closing&) = delete;
        closing& operator=(const closing&) = delete;
        /// The close is taken: the program ends with it, and `quit` drops what was held.
        void taken() { taken_ = true; }

    private:
        photo_change& door_;
        bool taken_ = false;
    };

    /// The program quits: from now on nothing asked is started (what is held is dropped, and named in the log) but
    /// the saves and folder runs asked before, which go on to their end.
    void quit();
    /// Once the event loop has ended: runs events until the saves and folder runs asked before the quit have ended.
    void finish_asked_saves();

    /// Called first by every place that replaces the photo, its brush file or its folder (where: its name): entered
    /// with no `asked_work` open at the same level of the stack, it logs a critical line and counts it.
    static void entering(const char* where);
    /// How often such a place was entered with no asked work open at its level.
    static int entries_not_asked();

private:
    struct counts;
    class asked_mark;
    /// A photo put in place by work the door ran: when the main view first showed it (later than any moment until
    /// it is known), the count of photo changes once it was in place, the photo shown before that work, and whether
    /// the user did not ask for that work.
    struct opening {
        std::int64_t since_ms = 0;
        std::uint64_t changes = 0;
        shown before;
        bool unasked = false;
    };
    /// Work the door runs now: the photo shown as it began, and whether the user did not ask for it.
    struct running_work {
        shown before;
        bool unasked = false;
    };
    /// Work held while the close is under way: what it is named in the log, and its turn.
    struct held_work {
        QString what;
        std::function<void()> turn;
    };

    /// Whether the photo shown is still the one asked_on names; logs the drop of what otherwise.
    bool still_shown(const QString& what, const shown& asked_on) const;
    /// Keeps the paint moment of the photo s names for the opening that put it in place, before another replaces it.
    void note_painted(const shown& s);
    /// The photo shown when the input being handled was made, counting the photos that work (ended or under way) put
    /// in place since: any work, or the work the user did not ask for alone (unasked_only).
    shown shown_when_made(bool unasked_only) const;
    /// The photo an action asked now is asked on: the one shown when the input being handled was made, but for the
    /// photos the user's own steps put in place since.
    shown asked_on_now() const { return shown_when_made(true); }
    /// Runs work as asked by who.
    void run(asker who, const std::function<void()>& work);
    /// The close begins (`closing`): what is asked from now on is held.
    void close_begins();
    /// The close was cancelled: what it held goes on, from the next turn of the event loop.
    void close_cancelled();
    void run_idle();
    /// Gives turn its turn once no work waits; while a close is under way it is held instead, named what.
    void in_turn(const QString& what, std::function<void()> turn);
    /// Drops what is held, naming each in the log with why.
    void drop_held(const QString& why);

    QPointer<QObject> context_;
    std::function<shown()> now_;
    std::shared_ptr<counts> counts_;
    std::vector<std::function<void()>> idle_;
    bool quitting_ = false;
    /// Saves asked here that are running now: a save they ask (a folder run's next turn) goes on after a quit.
    int running_saves_ = 0;
    /// The latest photos put in place by work the door ran, oldest first.
    std::deque<opening> openings_;
    /// The work the door runs now, outermost first.
    std::vector<running_work> under_way_;
    /// Whether the window's close is under way (a `closing` lives), and what it holds meanwhile, in the order it was
    /// asked.
    bool closing_ = false;
    std::vector<held_work> held_;
};

/// The account of the window's photo loads: the photos put in place (while the count holds, the photo shown is the one
/// put in place then) and the times another photo than the one shown was put in place (while that count holds, the
/// photo shown is the one a request was asked on, which `photo_change` records), when the main view's first picture
/// of the latest of those reached the window system, the load under way, and what the give-up of a photo that ran out
/// of memory needs: whether the photo being opened has taken the place of the one shown, the photo shown before, and
/// the photo whose give-up an update owes. Loads do not nest: every way in asks through `photo_change`, and the one
/// load started from within another's call, a refused photo's give-up opening the photo shown before again, starts once
/// the refused load's steps have ended. GUI thread only.
class photo_loads {
public:
    /// How a load's steps ended.
    struct ending {
        /// An allocation failed: the photo is given up.
        bool out_of_memory = false;
        /// The photo being opened had taken the place of the one shown: a give-up puts that one back.
        bool replaced = false;
    };

    /// Runs steps as a load; shown: the photo shown when it begins (empty for none). The load settles a give-up owed.
    /// Steps that fail an allocation end it (see `ending`); steps that end once their photo has taken the place of the
    /// one shown make shown the photo before.
    ending load(const QString& shown, const std::function<void()>& steps);
    /// Called by the steps when the photo being opened takes the place of the one shown.
    void replaced() { replaced_ = true; }
    /// Called by the steps once the photo at path is in place with its names: counts it and returns the count.
    std::uint64_t put_in_place(const QString& path) {
        if (path != shown_) {
            ++changes_;
            since_ms_ = std::numeric_limits<std::int64_t>::max();
        }
        return ++count_;
    }

    /// Photos put in place so far.
    std::uint64_t count() const { return count_; }
    /// Photos put in place so far that were not the photo shown as their load began.
    std::uint64_t changes() const { return changes_; }
    /// When the main view's first picture of the latest of those reached the window system, on the clock of
    /// `kv::input_moment`: the moment the user could see it. Until then later than any moment: the screen shows the
    /// photo before (its load's steps are under way, its pictures are not made yet, they wait for the next event pass
    /// to be painted, or they are painted into the window's buffer and wait for the window to hand it over).
    std::int64_t since_ms() const { return since_ms_; }

    /// The views' picture (`image_output`) has been made from the photo put in place now.
    void pictured() { pictured_ = changes_; }
    /// The output view's picture has been composed from the views' picture of now.
    void composed() { composed_ = pictured_; }
    /// The main view has painted its picture into the window's buffer: the output view's composed picture
    /// (output_view) or the views' picture (or the background alone, which the photo goes on). True when it is a
    /// picture made from the latest photo put in place, whose moment is still to come, and no paint of it waits for the
    /// window system yet: the caller tells `reached_window_system` when this one has reached it, or `not_handed_over`
    /// when it never will.
    bool painted(bool output_view) {
        if (since_ms_ != std::numeric_limits<std::int64_t>::max() ||
            (output_view ? composed_ : pictured_) != changes_ || awaited_ == changes_)
            return false;
        awaited_ = changes_;
        return true;
    }
    /// The paint of a picture of the photo put in place when the count of changes was changes, which `painted` took,
    /// reached the window system at at_ms (on the clock of `kv::input_moment`): the first to do so is that photo's
    /// moment; true then.
    bool reached_window_system(std::uint64_t changes, std::int64_t at_ms) {
        if (awaited_ == changes) awaited_ = 0;
        if (changes != changes_ || since_ms_ != std::numeric_limits<std::int64_t>::max()) return false;
        since_ms_ = at_ms;
        return true;
    }
    /// The paint `painted` took was made into a picture of its own, not into the window's buffer: a later paint counts.
    void not_handed_over() { awaited_ = 0; }
    /// The main view cannot show the photo put in place (its window is hidden or minimised, so no input reaches the
    /// window before it shows again): that photo counts from at_ms, unless it was painted already.
    void not_paintable(std::int64_t at_ms) {
        if (since_ms_ == std::numeric_limits<std::int64_t>::max()) since_ms_ = at_ms;
    }
    /// Whether a load's steps are under way.
    bool under_way() const { return under_way_; }
    /// The photo shown before the current one was opened; empty when there was none.
    const QString& before() const { return before_; }

    /// An update ran out of memory on the photo at path: its give-up is owed, from a later turn of the event loop,
    /// unless it is settled first (by a load, by the give-up of the load whose update it was, by a save's failure).
    void owe_give_up(const QString& path) { owed_ = path; }
    /// Whether the give-up of the photo at path is still owed.
    bool owes_give_up(const QString& path) const { return owed_ == path; }
    /// The photo is given up now, or the failure that owed it was a save's (which gives up the save alone).
    void settle_give_up() { owed_.clear(); }

private:
    std::uint64_t count_ = 0;
    std::uint64_t changes_ = 0;
    std::int64_t since_ms_ = 0;
    std::uint64_t pictured_ = 0;
    std::uint64_t composed_ = 0;
    /// The count of changes whose picture the main view painted into the window's buffer, which is still to reach the
    /// window system; 0 for none (a photo counted so has been put in place).
    std::uint64_t awaited_ = 0;
    bool under_way_ = false;
    QString shown_;
    bool replaced_ = false;
    QString before_;
    QString owed_;
};
