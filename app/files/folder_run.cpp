#include "files/folder_run.h"

#include <QFileInfo>

#include "files/photo_listing.h"

bool folder_run::start(const QString& start_photo) {
    finish();
    announced_.clear();
    if (start_photo.isEmpty()) return false;
    start_ = photo_listing::clean_path(start_photo);
    at_ = start_;
    listed_ = photo_listing::paths(QFileInfo(start_).absolutePath());
    return true;
}

int folder_run::total() const {
    if (!running()) return 0;
    return static_cast<int>(listed_.size()) + (listed_.count(start_) ? 0 : 1);
}

void folder_run::move_to(const QString& photo) { at_ = photo_listing::clean_path(photo); }

bool folder_run::waits_at(const QString& photo) const {
    if (!running()) return false;
    const QString p = photo_listing::clean_path(photo);
    return p == at_ && !saved_.count(p);
}

void folder_run::note_opened_by_others(const QString& photo, std::uint64_t command) {
    if (!running()) return;
    opened_by_others_ = photo_listing::clean_path(photo);
    opened_by_command_ = command;
}

void folder_run::note_announced(const QString& photo, std::uint64_t received, const result_inputs& made_from) {
    if (running()) announced_[photo_listing::clean_path(photo)] = {received, made_from};
}

const result_inputs* folder_run::announced_answer(const QString& photo, std::uint64_t command) const {
    if (command == 0) return nullptr;
    const auto announced = announced_.find(photo_listing::clean_path(photo));
    if (announced == announced_.end() || command > announced->second.received) return nullptr;
    return &announced->second.made_from;
}

bool folder_run::answers_opening(const QString& photo, std::uint64_t command) const {
    return will_save(photo) || announced_answer(photo, command) != nullptr;
}

void folder_run::note_left_to_run(const QString& photo) {
    const QString p = photo_listing::clean_path(photo);
    if (running() && !left_to_run_.contains(p)) left_to_run_ << p;
}

bool folder_run::left_to_run(const QString& photo) const {
    return left_to_run_.contains(photo_listing::clean_path(photo));
}

void folder_run::note_written(const QString& photo) {
    if (running()) written_.insert(photo_listing::clean_path(photo));
}

QStringList folder_run::owed() const {
    QStringList owed;
    for (const QString& p : left_to_run_)
        if (!written_.count(p)) owed << p;
    return owed;
}

void folder_run::note_saved_beside(const QString& photo, const result_inputs& made_from) {
    if (running()) saved_beside_[photo_listing::clean_path(photo)] = made_from;
}

const result_inputs* folder_run::saved_beside(const QString& photo) const {
    const auto saved = saved_beside_.find(photo_listing::clean_path(photo));
    return saved != saved_beside_.end() ? &saved->second : nullptr;
}

void folder_run::mark_saved(const QString& photo) { saved_.insert(photo_listing::clean_path(photo)); }

bool folder_run::is_saved(const QString& photo) const { return saved_.count(photo_listing::clean_path(photo)) != 0; }

bool folder_run::will_save(const QString& photo) const {
    if (!running()) return false;
    const QString p = photo_listing::clean_path(photo);
    if (saved_.count(p)) return false;
    return p == at_ || (listed_.count(p) && !passed_.count(p));
}

QString folder_run::next_photo(const QString& current) {
    if (!running() || listed_.empty()) return QString();
    const QString from = photo_listing::clean_path(current);
    auto it = listed_.upper_bound(from);
    // One cycle of the listing at most: every listed photo is looked at once.
    for (std::size_t looked = 0; looked < listed_.size(); ++looked, ++it) {
        if (it == listed_.end()) it = listed_.begin();
        if (saved_.count(*it) || passed_.count(*it)) continue;
        if (!QFileInfo(*it).isFile()) {
            passed_.insert(*it);  // never looked for again, even if it comes back
            missing_ << *it;
            continue;
        }
        return *it;
    }
    return QString();
}

void folder_run::finish() {
    start_.clear();
    at_.clear();
    opened_by_others_.clear();
    opened_by_command_ = 0;
    listed_.clear();
    saved_.clear();
    passed_.clear();
    left_to_run_.clear();
    written_.clear();
    saved_beside_.clear();
    missing_.clear();
}
