#include "files/settled_read.h"

#include <chrono>
#include <new>
#include <thread>
#include <utility>

#include <kv/core/memory_words.h>
#include <kv/image/io/image_freeimage.h>

#include "files/growing_file.h"

namespace {

settled_read::image_photo quiet_read(const QString& path, bool upright, const kv::picture_cost& cost) {
    const kv::picture_cost_scope weighed_with(cost);
    try {
        return settled_read::image_photo(path, false, upright);
    } catch (const std::bad_alloc&) {
        // No half-written file's fault: named, so that the caller's box gives the cause.
        kv::refuse_for_memory(path, kv::ran_out_of_memory_text("it was read"));
        return settled_read::image_photo();
    } catch (...) {
        return settled_read::image_photo();
    }
}

}  // namespace

settled_read::settled_read(reader read)
    : sleep_until([](std::chrono::steady_clock::time_point t) {
          // sleep_until resumes after a signal until the time has come.
          std::this_thread::sleep_until(t);
      }),
      read_(std::move(read)) {}

bool settled_read::wait_and_read(const QString& path, bool upright, int limit_ms, image_photo& image,
                                 photo_prefetch::file_stamp* stamp, const waiting_work& work) {
    return wait_and_read(path, upright, limit_ms, image, stamp, work, first_look());
}

bool settled_read::wait_and_read(const QString& path, bool upright, int limit_ms, image_photo& image,
                                 photo_prefetch::file_stamp* stamp, const waiting_work& work,
                                 const first_look& looked) {
    const auto now = std::chrono::steady_clock::now();
    const photo_prefetch::file_stamp before = photo_prefetch::stamp_of(path);
    // The turn runs from the first look at the file while the file is still as it was then.
    const bool unchanged_since_look = looked.valid() && looked.at <= now && before == looked.stamp;
    const auto first_turn_ends =
        (unchanged_since_look ? looked.at : now) + std::chrono::milliseconds(growing_file_turn_ms);
    read_failed_ = false;
    if (before.valid()) {
        image_photo read = read_ ? read_(path, upright) : quiet_read(path, upright, cost);
        // Work that runs out of memory drops the read: the caller reads the photo itself and weighs what it needs.
        if (work && read.is_valid()) {
            try {
                work(read);
            } catch (const std::bad_alloc&) {
                read = image_photo();
                sleep_until(first_turn_ends);
                return wait_until_complete(path, limit_ms, sleep_until);
            }
        }
        sleep_until(first_turn_ends);
        const bool unchanged = photo_prefetch::stamp_of(path) == before;
        if (read.is_valid() && unchanged) {
            image = std::move(read);
            if (stamp) *stamp = before;
            ++kept_;
            return true;
        }
        // The file did not change over the turn: the wait ends here, and a read after it would read the same
        // bytes and fail as this one did.
        if (unchanged) {
            read_failed_ = true;
            if (stamp) *stamp = before;
            return true;
        }
    }
    return wait_until_complete(path, limit_ms, sleep_until);
}
