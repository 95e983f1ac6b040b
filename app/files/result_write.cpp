#include "files/result_write.h"

#include <algorithm>
#include <new>

#include <QDebug>

#include <kv/core/atomic_file.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>

void naming_turn::decide(bool go) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (has_decision_) return;
        has_decision_ = true;
        go_ = go;
    }
    decided_.notify_all();
}

bool naming_turn::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    decided_.wait(guard, [this] { return has_decision_; });
    return go_;
}

std::uint64_t result_write::encoder_bytes_per_pixel(const file& f) { return f.type == 2 && !f.bmp ? 4 : 8; }

std::uint64_t result_write::save_bytes_per_pixel(const std::vector<file>& files, bool composed_apart) {
    std::uint64_t encoder = 0;
    for (const file& f : files) encoder = std::max(encoder, encoder_bytes_per_pixel(f));
    return 4 + (composed_apart ? 4 : 0) + encoder;
}

void result_write::write(const std::function<void(const QString&)>& before_write,
                         const std::function<bool()>& stop_asked) {
    const kv::naming_gate gate([this] { return !turn || turn->wait(); });
    for (const file& f : files) {
        bool written = false;
        if (!f.refused) {
            if (before_write) before_write(f.path);
            try {
                written = composed.save(f.path, QString(), f.value, f.type, true, true, false);
            } catch (const std::bad_alloc&) {
                // The file is written in one step: a failed one leaves nothing behind.
                out_of_memory = kv::ran_out_of_memory_text("it was saved");
                all_written = false;
                return;
            }
        } else {
            qWarning().noquote() << "save: refused to write" << QString::fromStdString(kv::printable_path(f.path))
                                 << "over the photo or its brush file";
        }
        if (!written) {
            // A result whose turn was refused was never to be written (the run was cancelled before it): whatever
            // stopped its file is no failure to report.
            if (turn && !turn->wait())
                cancelled = true;
            else
                all_written = false;
            return;
        }
        last_path = f.path;
        if (!f.bmp && stop_asked && stop_asked()) {
            cancelled = true;
            return;
        }
    }
}
