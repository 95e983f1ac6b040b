#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDateTime>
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
        QString path;
        QDateTime last_modified;
        int slot = slot_photo;
        /// Bytes the entry's pixels take.
        std::int64_t size() const;
    };

    /// memory defaults to `kv::get_memory_info`.
    explicit last_images_buffer(std::int64_t limit_bytes = 0, memory_source memory = memory_source());

    /// Bytes; 0 or less switches the buffer off (nothing is added or found; what is held stays).
    std::int64_t limit = 0;

    /// Stores a copy of image under (path, slot), replacing an entry of that key and evicting as described
    /// above. Nothing happens for an empty path or while the buffer is off.
    void add(const image_photo& image, const QString& path, const QDateTime& last_modified, int slot);
    /// The same for a brush image.
    void add(const image_brush& brush, const QString& path, const QDateTime& last_modified, int slot);

    /// A copy of the image stored under (path, slot) when it is valid and the file's modification time is
    /// still the stored one, which is then written into last_modified; otherwise an empty image. Does not
    /// change the order.
    image_photo find(const QString& path, QDateTime& last_modified, int slot) const;
    /// The same into target, whose pixel memory is reused when it has the image's size and depth; true on a
    /// hit. target is left as it was on a miss.
    bool find_into(const QString& path, QDateTime& last_modified, int slot, image_photo& target) const;
    /// Whether `find` would hit, without copying anything.
    bool holds(const QString& path, int slot) const;
    /// The same for a brush entry.
    image_brush find_brush(const QString& path, QDateTime& last_modified, int slot) const;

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
