#include "files/result_write.h"

#include <algorithm>
#include <new>

#include <QDebug>

#include <kv/core/atomic_file.h>
#include <kv/core/memory_words.h>
#include <kv/core/misc.h>
#include <kv/core/saturating.h>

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

std::uint64_t result_write::encoder_bytes_per_pixel(const file& f) {
    // Measured by bench/save_memory.sh on a keyed photograph (a subject of fine gradients and sensor noise over the
    // middle quarter, the backdrop transparent), the growth of address space or of resident memory during the
    // write, whichever was more, in bytes a pixel at 100 and 200 Mpx (load average 10 to 13 on 8 cores): the fast
    // PNG 1.07 (its strips on their way: a few tens of MiB whatever the size), PNG through zlib 5.46 (a copy of the
    // picture and its file, grown in memory), TIFF 6.64 (the same, and the tool's tagged copy of the file), JPEG 3.78
    // (a 24-bit copy and its file), BMP 8.03 (a copy and the uncompressed file). Each counts its figure with one
    // margin of 1 byte a pixel, rounded up to a whole byte. A file of a full-frame photograph compresses less:
    // there TIFF reached 12.4, PNG through zlib 9.5 and JPEG 5.8; a save that runs short is given up with the memory
    // words.
    switch (f.format) {
        case output_names::format::png:
            return f.type == 2 ? 3 : 7;
        case output_names::format::tiff:
            return 8;
        case output_names::format::jpeg:
            return 5;
        case output_names::format::bmp:
            return 10;
    }
    return 10;
}

result_write::save_memory result_write::save_cost(const std::vector<file>& files,
                                                  const output_composition::composed_picture& composed) {
    using kind = output_composition::composed_picture::kind;
    std::uint64_t encoder = 0;
    for (const file& f : files) encoder = std::max(encoder, encoder_bytes_per_pixel(f));
    // A composed picture of its own is held while the next step makes another from it (a resize, a canvas, a
    // frame), or while the encoder writes it.
    const std::uint64_t composed_apart = 4 + std::max<std::uint64_t>(4, encoder);
    save_memory cost;
    cost.bytes_per_pixel = 4;
    switch (composed.where) {
        case kind::in_rows:
            cost.bytes_per_pixel += encoder;
            break;
        case kind::photo_sized:
            // A frame's pixels are the picture's as much as the subject's are.
            cost.bytes_per_pixel += composed_apart;
            cost.fixed_bytes = kv::saturating_mul(composed.frame_pixels, composed_apart);
            break;
        case kind::own_size:
            cost.bytes_per_pixel += 4;
            cost.fixed_bytes = kv::saturating_mul(composed.pixels, composed_apart);
            break;
    }
    return cost;
}

void result_write::write(const std::function<void(const QString&)>& before_write,
                         const std::function<bool()>& stop_asked) {
    const kv::naming_gate gate([this] { return !turn || turn->wait(); });
    for (const file& f : files) {
        // A stop is looked at before a file, never after one: a file in place belongs to the announced result.
        if (stop_asked && stop_asked()) {
            cancelled = true;
            return;
        }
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
        ++files_written;
        if (landed) landed(*this, f.path);
    }
}

QStringList result_write::left_unwritten() const {
    QStringList left;
    for (std::size_t i = files_written; i < files.size(); ++i) left << files[i].path;
    return left;
}
