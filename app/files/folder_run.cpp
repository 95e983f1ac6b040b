/*
 * Plans a run from a sorted set of listed paths and a map of records, and decides from them which
 * photo comes next and which save writes a result. Questions turn a path into a key and look its
 * record up; the noting methods get or make the record through touch and change its state. One
 * counter, events_, stamps openings, writings, losses and results left to the run, so that their
 * order can be compared. finish empties the plan but leaves the records and the counter, so
 * who_writes can still answer for those photos afterwards.
 */
#include "files/folder_run.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QFileInfo>

#include "files/photo_listing.h"

bool folder_run::photo_record::answers_opening() const {
    // A photo opened before the run has no opening here to answer: its result was the run's alone.
    if (state != result::on_drive) return false;
    // Both stamps come from events_: opened at 5 and written at 7 answers, whoever wrote it.
    if (opened_at != 0 && written_at > opened_at) return true;
    // Opened at 9 by command 4, after the run's write at 7, still answers when received was 4 or
    // more at the announcement; with received 3 the command came too late.
    return written_by == writer::run && opened_by_command != 0 && opened_by_command <= received;
}

bool folder_run::start(const QString& start_photo) {
    // Must come first: the loop below only adds to the two key maps, and an empty start photo has
    // to leave no run behind.
    finish();
    records_.clear();
    if (start_photo.isEmpty()) return false;
    start_ = photo_listing::clean_path(start_photo);
    at_ = start_;
    const QString folder = QFileInfo(start_).absolutePath();
    listed_ = photo_listing::paths(folder);
    // Every listed photo is a file of one folder: its key is its name in that folder's real path, taken once.
    const QString real_folder = photo_listing::real_path(folder);
    for (const QString& p : listed_) {
        const QString k = photo_listing::path_in(real_folder, QFileInfo(p).fileName());
        key_of_listed_[p] = k;
        listed_of_key_[k] = p;
    }
    return true;
}

int folder_run::total() const {
    if (!running()) return 0;
    // With 12 photos listed, the total is 12 when the start photo is among them and 13 when it is
    // not.
    return static_cast<int>(listed_.size()) + (listed_.count(start_) ? 0 : 1);
}

QString folder_run::key(const QString& photo) const {
    const QString clean = photo_listing::clean_path(photo);
    const auto listed = key_of_listed_.find(clean);
    // A listed photo keeps the key taken at the start, so its record is found even after the file
    // has gone; any other path is resolved at each call.
    return listed != key_of_listed_.end() ? listed->second : photo_listing::real_path(clean);
}

void folder_run::move_to(const QString& photo) { at_ = photo_listing::clean_path(photo); }

folder_run::photo_record& folder_run::touch(const QString& key, const QString& path) {
    photo_record& r = records_[key];
    // An existing record keeps its path here; note_opened overwrites it itself.
    if (r.path.isEmpty()) r.path = path;
    return r;
}

const folder_run::photo_record* folder_run::find(const QString& key) const {
    const auto it = records_.find(key);
    return it != records_.end() ? &it->second : nullptr;
}

const folder_run::photo_record* folder_run::record(const QString& photo) const { return find(key(photo)); }

bool folder_run::waits_at(const QString& photo) const {
    if (!running()) return false;
    const QString k = key(photo);
    const photo_record* r = find(k);
    return k == key(at_) && !(r && r->turn_taken);
}

void folder_run::mark_saved(const QString& photo) {
    if (running()) touch(key(photo), photo_listing::clean_path(photo)).turn_taken = true;
}

bool folder_run::is_saved(const QString& photo) const {
    const photo_record* r = record(photo);
    // The records outlive the run with turn_taken still set, so running has to be asked as well.
    return running() && r && r->turn_taken;
}

int folder_run::saved_count() const {
    if (!running()) return 0;
    return static_cast<int>(
        std::count_if(records_.begin(), records_.end(), [](const auto& r) { return r.second.turn_taken; }));
}

bool folder_run::run_saves(const QString& key, bool with_cancel) const {
    if (!running() || (with_cancel && cancelled_)) return false;
    const photo_record* r = find(key);
    if (r && (r->turn_taken || r->passed_over)) return false;
    // The photo at at_ counts even when it is not listed, which gives a start photo outside the
    // listing its turn.
    return key == this->key(at_) || listed_of_key_.count(key);
}

bool folder_run::will_save(const QString& photo) const { return run_saves(key(photo), true); }

QString folder_run::find_next(const QString& current, const QStringList& also_saved, QStringList* missing) const {
    if (!running() || listed_.empty()) return QString();
    // The listing's own name of current, whatever path names it: the listing's order is by those names.
    const auto listed = listed_of_key_.find(key(current));
    const QString from = listed != listed_of_key_.end() ? listed->second : photo_listing::clean_path(current);
    // The search starts strictly after from, so from itself comes up last in the cycle. With a, c
    // and d listed, b leads to c, and d wraps around to a. A from that is not listed still has its
    // place in the order.
    auto it = listed_.upper_bound(from);
    // One cycle of the listing at most: every listed photo is looked at once.
    for (std::size_t looked = 0; looked < listed_.size(); ++looked, ++it) {
        if (it == listed_.end()) it = listed_.begin();
        const QString& k = key_of_listed_.at(*it);
        const photo_record* r = find(k);
        if ((r && (r->turn_taken || r->passed_over)) || also_saved.contains(k)) continue;
        if (!QFileInfo(*it).isFile()) {
            if (missing) *missing << *it;
            continue;
        }
        return *it;
    }
    return QString();
}

QString folder_run::next_photo(const QString& current) {
    QStringList missing;
    // The search itself changes nothing and only collects the missing photos; they are marked
    // below, which is why next_photo_ahead can share it.
    const QString next = find_next(current, QStringList(), &missing);
    // Never looked for again, even if it comes back.
    for (const QString& p : missing) {
        photo_record& r = touch(key(p), p);
        r.passed_over = true;
        r.missing_at = ++events_;
    }
    return next;
}

QString folder_run::next_photo_ahead(const QString& current, const QStringList& also_saved) const {
    QStringList keys;
    for (const QString& p : also_saved) keys << key(p);
    return find_next(current, keys, nullptr);
}

namespace {

// The paths of the records picks chooses, in the order of the event number order gives each.
template <typename Records, typename Picks, typename Order>
QStringList in_order(const Records& records, Picks picks, Order order) {
    std::vector<std::pair<std::uint64_t, QString>> picked;
    for (const auto& r : records)
        if (picks(r.second)) picked.emplace_back(order(r.second), r.second.path);
    // The map yields records by key, so they are sorted by event number here. No two events share
    // a number, so the path never decides.
    std::sort(picked.begin(), picked.end());
    QStringList photos;
    for (const auto& p : picked) photos << p.second;
    return photos;
}

}  // namespace

QStringList folder_run::missing() const {
    return in_order(
        records_, [](const photo_record& r) { return r.passed_over; },
        [](const photo_record& r) { return r.missing_at; });
}

void folder_run::cancel(std::uint64_t received) {
    if (!running() || cancelled_) return;
    cancelled_ = true;
    cancel_received_ = received;
}

bool folder_run::keeps(const QString& photo) const { return running() || record(photo); }

bool folder_run::run_writes(const QString& key, bool with_cancel) const {
    if (!running()) return false;
    const photo_record* r = find(key);
    // mark_saved ends run_saves before any result exists, so a write in flight needs a test of its
    // own. Neither this nor an owed result looks at with_cancel, because a Cancel lifts neither.
    const bool being_written = r && r->state == photo_record::result::being_written;
    const bool owed = r && r->left_to_run && r->state == photo_record::result::none;
    return run_saves(key, with_cancel) || being_written || owed;
}

void folder_run::note_opened(const QString& photo, std::uint64_t command, bool auto_save) {
    if (!keeps(photo)) return;
    const QString p = photo_listing::clean_path(photo);
    const QString k = key(p);
    // Whether the run still writes its result is asked before the opening is noted: an opening changes none of it. A
    // command that came in before the Cancel asked it of the run as it was then.
    const bool came_before_cancel = cancelled_ && command != 0 && command <= cancel_received_;
    // Had the Cancel come with 6 commands received, command 5 would be judged as if there were no
    // Cancel and command 7 with it. An opening with command 0 is always judged with it.
    const bool run_writes = this->run_writes(k, !came_before_cancel);
    photo_record& r = touch(k, p);
    r.path = p;
    r.opened_at = ++events_;
    r.opened_by_command = command;
    // After the run an opening is only stamped, for answers_opening to compare; nothing more can
    // be left to the run.
    if (!running()) return;
    window_photo_ = p;
    // A second opening of a photo already left to the run keeps the first left_at, and so its
    // place in owed.
    if (auto_save && run_writes && !r.left_to_run) {
        r.left_to_run = true;
        r.left_at = ++events_;
    }
}

folder_run::who folder_run::who_writes(const QString& photo, const result_inputs& made_from, bool of_run) const {
    const QString k = key(photo);
    const photo_record* r = find(k);
    if (of_run) {
        // On its own turn the run gives way only to another writer's result made from equal
        // inputs. A result of its own, or one made from other inputs, does not stop it.
        const bool saved_by_another = r && r->state == photo_record::result::on_drive && r->written_by != writer::run &&
                                      r->made_from == made_from;
        return saved_by_another ? who::on_drive : who::this_save;
    }
    // Asked before the drive: while the run still has to write the photo, even a result that
    // answers the opening does not stand.
    if (run_writes(k, true)) return who::the_run;
    if (r && r->answers_opening() && r->made_from == made_from) return who::on_drive;
    return who::this_save;
}

void folder_run::note_writing(const QString& photo) {
    // Replaces on_drive as well, so an earlier result answers no opening while the new write is in
    // flight.
    if (running()) touch(key(photo), photo_listing::clean_path(photo)).state = photo_record::result::being_written;
}

void folder_run::note_written(const QString& photo, writer by, const result_inputs& made_from, std::uint64_t received) {
    if (!keeps(photo)) return;
    photo_record& r = touch(key(photo), photo_listing::clean_path(photo));
    r.state = photo_record::result::on_drive;
    r.written_by = by;
    r.made_from = made_from;
    // Stamped after any opening noted so far, so this result answers them all, until the next
    // opening.
    r.written_at = ++events_;
    r.received = received;
    r.left_out_why.clear();
}

void folder_run::note_left_out(const QString& photo, const QString& why) {
    if (!running()) return;
    photo_record& r = touch(key(photo), photo_listing::clean_path(photo));
    // A result on the drive stays there: only the later try left nothing.
    if (r.state == photo_record::result::on_drive) return;
    r.state = photo_record::result::left_out;
    r.left_out_why = why;
}

bool folder_run::owes(const QString& photo) const {
    const photo_record* r = record(photo);
    // Wider than owed, which leaves out a result whose write is already in flight.
    return running() && r && r->left_to_run &&
           (r->state == photo_record::result::none || r->state == photo_record::result::being_written);
}

QStringList folder_run::owed() const {
    if (!running()) return QStringList();
    return in_order(
        records_, [](const photo_record& r) { return r.left_to_run && r.state == photo_record::result::none; },
        [](const photo_record& r) { return r.left_at; });
}

void folder_run::finish() {
    // An empty start_ is what makes running false; the methods that ask it go quiet from here on.
    start_.clear();
    at_.clear();
    cancelled_ = false;
    cancel_received_ = 0;
    window_photo_.clear();
    listed_.clear();
    key_of_listed_.clear();
    listed_of_key_.clear();
}
