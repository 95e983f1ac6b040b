#pragma once

#include <cstdint>
#include <string>

#include <QSize>
#include <QString>
#include <QStringList>

#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>
#include <kv/meta/exif_response.h>

#include "files/brush_packet.h"

/// Brush files: a photo's manual markings as a PNG beside it, with its settings packet as hexadecimal text in
/// the file's "Description" tag (see brush_packet.h).
///
/// Image layout: a grey image when the second plane is uniform (the brush plane alone), else an opaque RGB image
/// with the brush plane in red, the second plane in green and blue 0. Either form reads back the same way.
///
/// Brush files come from outside (they travel with the photos): a file that cannot be read is never rewritten
/// by a load, and a damaged one is replaced only when the user changed the markings or settings. GUI thread
/// only (the metadata tool's rule).
namespace brush_file {

/// A one-channel marking plane: 127 no change, below darkens the mask, above lightens it.
using plane = kv::image_unified<kv::image_simple<1, unsigned char>>;

/// The key of a photo's preview: its folder and base name ("/x/a.jpg" gives "/x/a").
QString thumbnail_key(const QString& photo_path);

/// A plane of the given size with every value 127 (no correction); empty for an empty size.
plane neutral_plane(QSize size);
/// p becomes `neutral_plane(size)`, in its own memory when it already has that size: photo after photo of one
/// camera then refills the same pages instead of touching fresh ones.
void make_neutral(plane& p, QSize size);

/// True when plane holds at least two different values.
bool has_two_values(const plane& p);

/// A checksum of p's values (`keying_pipeline::rows_checksum`): two planes of one size with equal checksums are taken
/// to hold the same markings. 0 for an empty plane.
std::uint64_t checksum(const plane& p);

/// Where the markings of a photo come from when it is opened.
enum class source {
    file,      ///< its own brush file
    keep,      ///< the current markings stay, fitted to the photo (`fit_to`)
    remote,    ///< the brush file the remote peer named
    fallback,  ///< the fallback brush file of the settings
    neutral,   ///< neutral markings of the photo's size
};

/// The choice of markings for a photo, and the file to load for `file`, `remote` and `fallback`.
struct source_choice {
    brush_file::source source = brush_file::source::neutral;
    QString path;
    QStringList messages;  ///< one line per named file passed over because it is no regular file
};

/// The photo's own brush file when it exists; else the current markings when keeping was asked for (the remote
/// peer's request or the "keep brush" setting) and there are some; else the remote peer's file, then the
/// fallback file, each only when it exists (a named file that is gone would leave the photo without markings);
/// else neutral markings. A named path that exists but is no regular file (a named pipe, a device, a folder) is
/// passed over with a message naming it.
source_choice choose_source(const QString& own_path, bool keep_requested, bool have_markings,
                            const QString& remote_path, const QString& fallback_path);

/// The plane at the given size: itself when it has it, else resized bilinearly.
plane fit_to(const plane& p, QSize size);

/// What `load` found. Every message names the file and the cause in one line, for the log.
struct load_result {
    bool exists = false;               ///< the file was there; nothing else is set when it was not
    bool image_read = false;           ///< the markings came from the file; false: neutral markings of the photo's size
    bool tags_read = false;            ///< the metadata tool was asked and answered
    std::string description;           ///< the file's "Description" text as read (empty when absent or unread)
    brush_packet::read_result packet;  ///< what the Description gave
    QStringList messages;              ///< one line per problem; empty for a sound file
    /// The file holds something that could not be used: saving it back unchanged must not rewrite it.
    bool damaged() const { return !messages.isEmpty(); }
};

/// Reads the brush file at path. When it exists, brush and extra become its planes (a grey file gives extra 0
/// everywhere, as the plane packing does), or neutral planes of photo_size when the image cannot be read, is
/// not of photo_size (an empty photo_size accepts any size) or is larger than the PNG reader's limits (the cause
/// names them); the
/// Description's packet overwrites the values of settings that it holds
/// (`brush_packet::read_brush_description`). A path holding a line break is not handed to the metadata tool:
/// its image is read, its settings are not, and a message says so. When the file does not exist nothing is
/// changed. The file is only read, never written.
/// With resize_to_photo (the remote and fallback files, made for other photos) markings of another size are
/// resized to photo_size instead of being refused (as `fit_to` resizes); markings with more pixels than the photo
/// are scaled while their rows are decoded, so that reading them takes little more memory than the photo's planes.
/// Markings that cannot be held in memory are no damage of the file: std::bad_alloc is thrown (the file is left as
/// it is, and nothing takes it for one without markings).
load_result load(const QString& path, QSize photo_size, plane& brush, plane& extra,
                 brush_packet::brush_settings& settings, bool with_auto_optimize = true, bool resize_to_photo = false);
/// `load` of a file whose planes are held already (kept in memory while the file is unchanged): its settings alone
/// are read, with the same results and messages as `load` gives for a file whose image was read. The metadata tool
/// is asked at construction and reads while the caller takes the planes; `finish` waits for its answer.
class settings_read {
public:
    explicit settings_read(const QString& path);
    load_result finish(brush_packet::brush_settings& settings, bool with_auto_optimize = true);

private:
    QString path_;
    kv::exif_response_ptr request_;
};

/// Everything `save` needs to decide what to write.
struct save_request {
    QString path;                    ///< the brush file
    const plane* brush = nullptr;    ///< the markings; null or empty writes no image
    const plane* extra = nullptr;    ///< the second plane; null or uniform writes a grey image
    std::string description;         ///< `brush_packet::brush_description` of the current settings
    bool brush_changed = false;      ///< the markings were edited since the load
    bool settings_changed = false;   ///< a packet value was edited since the load
    bool suppress = false;           ///< write nothing at all
    QString loaded_path;             ///< the brush file whose Description was read at the load
    std::string loaded_description;  ///< that Description text
    bool loaded_damaged = false;     ///< `load_result::damaged` of that load
};

/// What `save` should write, decided from the request and whether the file exists.
struct save_plan {
    bool write_image = false;        ///< markings and Description together, in one step
    bool write_description = false;  ///< the Description alone, into a copy of the file as it is
};

/// The image is written when not suppressed, there are markings, and the markings changed, the file is missing,
/// or the loaded file was damaged and the settings changed. The Description alone is written when the image is
/// not, the file exists, and the text differs from the one loaded from this path, except that a damaged file
/// nobody edited stays as it is.
save_plan plan_save(const save_request& request, bool file_exists);

/// What `save` did.
struct save_result {
    bool image_written = false;
    bool description_written = false;
    /// Nothing was written because memory ran short (the markings could not be encoded, or an allocation of the
    /// write failed): no fault of the drive.
    bool out_of_memory = false;
    QStringList messages;  ///< one line per failure, naming the file and the cause
    /// The cause of the last failure in the system's words (read-only file system, no space left, the memory
    /// words); empty when nothing failed.
    QString cause;
};

/// Writes the brush file as `plan_save` says. A new image goes to disk with its tags ("Orientation#" 1, the
/// pixel size and the Description) in one step, so the file never exists without its settings; a changed
/// Description alone goes into a copy of the file, which replaces it in one step (`kv::retag_file`). A path
/// holding a line break is never handed to the tool: the image is written without tags and a message says the
/// settings were not. An allocation that fails on the way writes nothing (`save_result::out_of_memory`).
save_result save(const save_request& request);

}  // namespace brush_file
