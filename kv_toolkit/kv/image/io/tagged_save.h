#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include <kv/core/atomic_file.h>
#include <kv/meta/exif_tag_map.h>

namespace kv {

/// What a save achieved.
enum class save_status {
    not_written = 0,  ///< nothing was written; an earlier file of the name is as it was
    written = 1,      ///< the file was written with everything asked for
    tags_failed = 2   ///< the pixels were written, the tags could not be (the log says why)
};

/// An image file encoded in memory, in one piece or several, which `owner` keeps alive.
struct encoded_file {
    std::vector<byte_span> pieces;  ///< the file's bytes in order
    std::shared_ptr<const void> owner;
    /// When the encoder knows where its image data lies (the fast PNG kit): pieces[image_begin, image_end)
    /// are the PNG's IDAT chunks. Both 0 otherwise, and a file of one piece is parsed instead.
    std::size_t image_begin = 0;
    std::size_t image_end = 0;

    std::size_t size() const {
        std::size_t n = 0;
        for (const byte_span& p : pieces) n += p.size;
        return n;
    }
};

/// Writes file to path in one step (see `kv::write_file_atomically`) with tags in it: the metadata tool writes
/// them into a copy in a private temporary folder before the file gets its name, so pixels and tags land
/// together and the photo's folder never holds a half-tagged file or a temporary of the tool's. PNG and JPEG
/// files hand the tool only a stand-in without their image data (`kv::tag_splice`); other formats hand it the
/// whole file. A "FileModifyDate" among the tags becomes the file's modification time, as the tool sets it.
/// When the tags cannot be written the file is written without them and a warning names the file and the
/// cause; when the file cannot be written a warning says so, and cause (when given) gets the system's words for it.
/// GUI thread (the metadata tool's rule).
save_status write_tagged_file(const QString& path, const encoded_file& file, const exif_tag_map& tags,
                              QString* cause = nullptr);

/// Changes tags of the existing file at path the way `write_tagged_file` writes them: the tool writes the tags into
/// a copy of the file (the stand-in for PNG and JPEG) in the private temporary folder, and the tagged file
/// replaces the old one in one step, so that a kill of the program or the tool at any moment leaves the old file
/// or the new one. Unlike `write_tagged_file` nothing is written unless every tag could be; cause then says why
/// in one line. A symbolic link at path is followed. GUI thread.
bool retag_file(const QString& path, const exif_tag_map& tags, QString& cause);

/// A PNG from the fast kit handed over while it is encoded: the file is head, the image data chunks that
/// produce passes to its sink in file order, then tail.
struct streamed_file {
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;
    std::function<bool(const std::function<bool(const byte_span&)>& sink)> produce;
};

/// `write_tagged_file` for a streamed PNG: the tool tags the stand-in made of head and tail first, then the
/// image data is written behind the tagged head as the encoder hands it over, and the file takes its name in
/// one step as before. fell_back is set (and nothing written) when the tool changed more than the tags, so
/// that the caller saves the encoded file with `write_tagged_file` instead. Throws std::bad_alloc, with nothing
/// written, when the encoder runs out of memory or gets no thread.
save_status write_tagged_stream(const QString& path, const streamed_file& file, const exif_tag_map& tags,
                                bool& fell_back);

/// Removes the private folders ("orvessa-tags-" and six letters or digits) that runs which no longer exist left in
/// base (the temporary folder when empty): only real folders of this user whose owner lock is free (each run locks
/// one inside its folder for as long as it lives), holding nothing but files. Folders without that lock, of other
/// users or of a live run stay. Returns how many were removed; each is logged. Any thread.
int remove_stale_tag_folders(const QString& base = QString());

/// Has the metadata tool load its writers now, while the caller works on (it writes a tag into a tiny file of
/// the private temporary folder and nobody waits for it), so that the first save with tags does not wait for
/// that: the tool's first write of a run costs it several times a read. Once per run; GUI thread.
void prepare_tag_writes();

/// Writes file to path in one step without asking the metadata tool; a warning names the file and the cause
/// when it cannot be written, and cause (when given) gets it.
bool write_untagged_file(const QString& path, const encoded_file& file, QString* cause = nullptr);

}  // namespace kv
