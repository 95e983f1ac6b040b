#include "files/settled_read.h"

#include <memory>
#include <utility>

#include <QFileInfo>

#include <kv/exiftool.h>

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

bool settled_read::wait_and_read(const QString& path, bool upright, int limit_ms, image_photo& image) {
    const photo_prefetch::file_stamp before = photo_prefetch::stamp_of(path);
    // Shared with the reading thread until its read has ended; the wait below never returns before that.
    auto read = std::make_shared<image_photo>();
    task_thread::handle task;
    if (before.valid()) {
        // The metadata tool is started from this thread: a first request from the reading thread would make its
        // worker there.
        kv::exiftool::start();
        task = thread_.post([read, path, upright, r = read_] { *read = r(path, upright); });
    }
    const int turns = wait_turns_until_complete(path, limit_ms);
    thread_.wait(task);
    if (turns < 0) return false;
    if (turns == 1 && read->is_valid() && photo_prefetch::stamp_of(path) == before) {
        image = std::move(*read);
        ++kept_;
    }
    return true;
}
