// One saved result's files: everything a save reads from the window and the settings is gathered on the GUI
// thread, so that the writes themselves can run on any thread (a folder run writes on a thread of its own while
// the next photo is keyed).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "files/output_composition.h"
#include "files/output_names.h"
#include "files/result_inputs.h"

/// Whether a result's files may take their names: a folder run starts writing a result while the one before it is
/// still being written, and its files wait, complete but unnamed, until the GUI thread has announced the one
/// before. The first decision counts; `wait` blocks until there is one. Any thread.
class naming_turn {
public:
    void decide(bool go);
    bool wait();

private:
    std::mutex lock_;
    std::condition_variable decided_;
    bool has_decision_ = false;
    bool go_ = false;
};

struct result_write {
    using image_argb = output_composition::image_argb;
    using image_photo = output_composition::image_photo;

    /// One enabled format's file, in the order the formats are written.
    struct file {
        QString path;
        /// The encoder's values: quality or compression, and the kind of compression.
        int value = -1, type = 0;
        /// Its format: its encoder's memory (`encoder_bytes_per_pixel`).
        output_names::format format = output_names::format::png;
        /// The path would replace the photo or its brush file: it is never written.
        bool refused = false;
    };

    /// The full-size output; the plain backgrounds are composed from its rows, which `composed` borrows, so it
    /// is declared first and outlives it. The object is never moved once composed.
    image_argb rows;
    image_photo composed;
    std::vector<file> files;
    /// The output folder, as the error box of a failed write names it.
    QString folder;
    /// The photo it is the result of, as a line about it names it.
    QString photo;
    /// A folder run's result: a failure is the run's line, never a box.
    bool of_folder_run = false;
    /// Written into the photo's folder: the newcomer detector is told each path before it is written.
    bool into_photo_folder = false;
    /// What a folder run's result was made from (`result_inputs`); empty for other saves.
    result_inputs made_from;

    /// Outcome of `write`.
    bool all_written = true;
    bool cancelled = false;
    /// Set with all_written false when a file could not be written because memory ran out: the memory words
    /// ("It ran out of memory while it was saved; …"). Nothing of that file is left on the drive.
    std::string out_of_memory;
    /// The last file written, and how many of `files` were written, in order.
    QString last_path;
    std::size_t files_written = 0;
    /// The files not written, in order (a stop or a failure ended the write before them).
    QStringList left_unwritten() const;

    /// The output of a photo of that size, its pixels not yet set.
    result_write(int width, int height) : rows(width, height) {}
    result_write(const result_write&) = delete;
    result_write& operator=(const result_write&) = delete;

    /// Bytes a pixel of the picture it writes that writing one file takes beside that picture, at most: the peak the
    /// file's encoder, its file in memory and the metadata tool's tagged copy add, as measured for each encoder
    /// (bench/save_memory.sh), with a margin.
    static std::uint64_t encoder_bytes_per_pixel(const file& f);
    /// What a save of a photo costs beside the window's pictures: per pixel of the photo, and in bytes besides for a
    /// picture of a size of its own. Saturates at UINT64_MAX.
    struct save_memory {
        std::uint64_t bytes_per_pixel = 0;
        std::uint64_t fixed_bytes = 0;
    };
    /// The save's output rows (4 a photo pixel); the composed picture where it is one of its own (4 a pixel of it, a
    /// frame's pixels included, and as much again for the step that makes it from another or for the encoder,
    /// whichever is more, besides the crop of the photo it is made from for one of its own size); and the largest
    /// file's encoder (`encoder_bytes_per_pixel`) over the picture it writes.
    static save_memory save_cost(const std::vector<file>& files, const output_composition::composed_picture& composed);

    /// Writes the files in order and stops at the first that fails or is refused (all_written false). Before each
    /// file, stop_asked true ends the writes (cancelled): a file in place stays and belongs to the result, whose
    /// announcement names the files left unwritten. before_write, when given, is told each path just before it is
    /// written, and `landed` each path once the file is in place. A file that runs out of memory (its encoder, a copy
    /// of its bytes, or a thread of its encoder that cannot start) is not written, and the others after it neither
    /// (out_of_memory). Any thread with an event dispatcher (the metadata tool's reply is awaited on it).
    void write(const std::function<void(const QString&)>& before_write, const std::function<bool()>& stop_asked);

    /// Set from the GUI thread to end a write on another thread before its next file.
    std::atomic<bool> stop{false};
    /// Told, on the writing thread, each file's path once the file is in place. Set before the write starts.
    std::function<void(const result_write&, const QString&)> landed;
    /// When set, every file waits for this decision before it takes its name; a "no" leaves it unwritten and the
    /// write cancelled. Set before the write starts.
    std::shared_ptr<naming_turn> turn;
};
