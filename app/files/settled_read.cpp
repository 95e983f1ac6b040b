#include "files/settled_read.h"

#include <chrono>
#include <thread>
#include <utility>

#include "files/growing_file.h"

namespace {

settled_read::image_photo quiet_read(const QString& path, bool upright) {
    try {
        return settled_read::image_photo(path, false, upright);
    } catch (...) {
        return settled_read::image_photo();
    }
}

}  // namespace

settled_read::settled_read(reader read) : read_(read ? std::move(read) : reader(&quiet_read)) {}

bool settled_read::wait_and_read(const QString& path, bool upright, int limit_ms, image_photo& image,
                                 photo_prefetch::file_stamp* stamp, const waiting_work& work) {
    const auto first_turn_ends = std::chrono::steady_clock::now() + std::chrono::milliseconds(growing_file_turn_ms);
    const photo_prefetch::file_stamp before = photo_prefetch::stamp_of(path);
    if (before.valid()) {
        image_photo read = read_(path, upright);
        if (work && read.is_valid()) work(read);
        // sleep_until resumes after a signal until the time has come.
        std::this_thread::sleep_until(first_turn_ends);
        if (read.is_valid() && photo_prefetch::stamp_of(path) == before) {
            image = std::move(read);
            if (stamp) *stamp = before;
            ++kept_;
            return true;
        }
    }
    return wait_until_complete(path, limit_ms);
}
