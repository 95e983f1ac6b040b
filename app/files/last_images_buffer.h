#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QSize>
#include <QString>

#include <kv/core/memory_info.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_simple.h>
#include <kv/image/store/image_unified.h>

/// The images that were open shortly before, kept so that going back to one of them skips its decoding.
/// Entries are kept oldest first and keyed by (path, slot), at most one per key; an entry counts only while
/// its file keeps the modification time it had when it was stored. The total is bounded by `limit` and by
/// the machine's free memory: an add evicts the oldest entries until the new image fits under the limit
/// and at least a twentieth of the physical memory is available; the new image is stored even when it alone
/// does not fit. Every add and every find copies the whole image. GUI thread only (not thread-safe).
///
/// Brush entries hold both planes of a brush file as reading it gives them, and the file's size besides its time:
/// an entry counts only while both are unchanged. A second plane of one value is kept as that value alone.
class last_images_buffer {
public:
    using image_photo = kv::image_unified<kv::image_freeimage>;
    using image_brush = kv::image_unified<kv::image_simple<1, unsigned char>>;
    /// Where the machine's memory figures come from; tests inject their own.
    using memory_source = std::function<kv::memory_info()>;

    /// What an entry was loaded as.
    enum slot_kind { slot_photo = 0, slot_brush = 2 };

    struct entry {
        image_photo image;  ///< empty in brush entries
        image_brush brush;  ///< empty in photo entries
        /// The brush file's second plane when it holds two values or more; else empty, and every value is
        /// `brush_extra_value`.
        image_brush brush_extra;
        unsigned char brush_extra_value = 0;
        QString path;
        QDateTime last_modified;
        /// The file's size in bytes when it was stored; -1: not compared (photo entries).
        std::int64_t file_bytes = -1;
        int slot = slot_photo;
        /// Bytes the entry's pixels take.
        std::int64_t size() const;
    };

    /// memory defaults to `kv::get_memory_info`.
    explicit last_images_buffer(std::int64_t limit_bytes = 0, memory_source memory = memory_source());

    /// Bytes; 0 or less switches the buffer off (nothing is added or found; what is held stays).
    std::int64_t limit = 0;

    /// Stores a copy of image under (path, slot), replacing an entry of that key and evicting as described
    /// above. Nothing happens for an empty path or while the buffer is off. The buffer only saves reading a file
    /// again: a copy that cannot be allocated leaves the key without an entry (what was evicted for it stays
    /// evicted) and returns false instead of throwing std::bad_alloc; true otherwise.
    bool add(const image_photo& image, const QString& path, const QDateTime& last_modified, int slot);
    /// The same for the two planes of a brush file of file_bytes bytes.
    bool add(const image_brush& brush, const image_brush& extra, const QString& path, const QDateTime& last_modified,
             std::int64_t file_bytes, int slot);

    /// A copy of the image stored under (path, slot) when it is valid and the file's modification time is
    /// still the stored one, which is then written into last_modified; otherwise an empty image. Does not
    /// change the order.
    image_photo find(const QString& path, QDateTime& last_modified, int slot) const;
    /// The same into target, whose pixel memory is reused when it has the image's size and depth; true on a
    /// hit. target is left as it was on a miss, and when the copy cannot be allocated (std::bad_alloc).
    bool find_into(const QString& path, QDateTime& last_modified, int slot, image_photo& target) const;
    /// Whether `find` would hit, without copying anything.
    bool holds(const QString& path, int slot) const;
    /// Whether `find_brush` would hit for a brush of the given size, without copying anything.
    bool holds_brush(const QString& path, int slot, QSize size) const;
    /// The planes of a brush entry of the given size whose file keeps its time and size, copied into brush and
    /// extra (into their own memory when they have that size already), the time and size written into
    /// last_modified and file_bytes; true on a hit. All four are left as they were on a miss.
    bool find_brush(const QString& path, QDateTime& last_modified, std::int64_t& file_bytes, int slot, QSize size,
                    image_brush& brush, image_brush& extra) const;

    /// Sum of the entries' sizes in bytes.
    std::int64_t total() const;
    const std::vector<entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    /// Takes the key's entry out (returned, so that its memory can be reused) and evicts for an image of
    /// `incoming` bytes; then the caller appends.
    entry make_room(const QString& path, int slot, std::int64_t incoming);
    /// The entry of (path, slot) whose file is unchanged, or null.
    const entry* usable(const QString& path, QDateTime& last_modified, int slot) const;

    std::vector<entry> entries_;
    memory_source memory_;
};
