/*
 * Holds decoded photos and brush planes in a vector ordered by when they were stored, and hands
 * out copies while the file on disk is unchanged. Both add overloads go through make_room, which
 * pulls out the key's old entry and evicts from the front, then refill that entry and append it.
 * The lookups go through usable, which compares the file's present state with the stored one. A
 * photo entry and a brush entry are told apart by which of their images is valid.
 */
#include "files/last_images_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QFileInfo>

namespace {

// target becomes a copy of source, in target's own memory when it has the size already.
void copy_plane(const last_images_buffer::image_brush& source, last_images_buffer::image_brush& target) {
    // Only equal dimensions allow the plain byte copy, which takes one byte per value; otherwise
    // the assignment replaces target's contents.
    if (target.width() != source.width() || target.height() != source.height() || !target.bits()) {
        target = source;
        return;
    }
    std::memcpy(target.bits(), source.bits(), std::size_t(source.width()) * std::size_t(source.height()));
}

// Reads b[0] unconditionally, so p must be valid and hold at least one value; the caller tests
// is_valid first.
bool one_value(const last_images_buffer::image_brush& p) {
    const std::size_t n = std::size_t(p.width()) * std::size_t(p.height());
    const auto* b = reinterpret_cast<const unsigned char*>(p.bits());
    return std::all_of(b, b + n, [first = b[0]](unsigned char v) { return v == first; });
}

}  // namespace

// A valid image decides the result alone. A 1000 × 800 brush counts 800000 bytes, or 1600000 when
// its second plane is kept whole. The first factor is widened to 64 bits so that the product is
// not computed in int.
std::int64_t last_images_buffer::entry::size() const {
    if (image.is_valid()) return std::int64_t(image.width()) * image.height() * image.bytes_per_pixel();
    const auto plane_size = [](const image_brush& p) {
        return p.is_valid() ? std::int64_t(p.width()) * p.height() : std::int64_t(0);
    };
    return plane_size(brush) + plane_size(brush_extra);
}

last_images_buffer::last_images_buffer(std::int64_t limit_bytes, memory_source memory)
    : limit(limit_bytes), memory_(memory ? std::move(memory) : memory_source(&kv::get_memory_info)) {}

std::int64_t last_images_buffer::total() const {
    std::int64_t sum = 0;
    for (const entry& e : entries_) sum += e.size();
    return sum;
}

// The old entry leaves before total is taken, so its bytes do not count against the image that
// replaces it, and the loop cannot evict it.
last_images_buffer::entry last_images_buffer::make_room(const QString& path, int slot, std::int64_t incoming) {
    entry taken;
    const auto same = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const entry& e) { return e.slot == slot && e.path == path; });
    if (same != entries_.end()) {
        taken = std::move(*same);
        entries_.erase(same);
    }

    // The figures are taken once: when memory is short the loop empties the buffer.
    const kv::memory_info memory = memory_();
    // With 16000 MB of physical memory, memory counts as short below 800 MB available.
    const bool memory_short = memory.available_physical < memory.total_physical / 20;
    std::int64_t held = total();
    std::size_t evicted = 0;
    // Limit 100, incoming 30 and entries of 40, 30 and 20: 70 is less than the 90 held, so the 40
    // goes; 70 covers the remaining 50 and the loop stops. An incoming image above the limit makes
    // the left side negative, which empties the buffer.
    while (evicted < entries_.size()) {
        if (limit - incoming >= held && !memory_short) break;
        held -= entries_[evicted].size();
        ++evicted;
    }
    // Erased in one call, so the entries that stay are shifted once.
    entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(evicted));
    return taken;
}

bool last_images_buffer::add(const image_photo& image, const QString& path, const QDateTime& last_modified, int slot) {
    if (path.isEmpty() || limit <= 0) return true;
    const std::int64_t incoming =
        image.is_valid() ? std::int64_t(image.width()) * image.height() * image.bytes_per_pixel() : 0;
    // Storing a photo again copies it into its old entry's memory when the size is unchanged.
    entry fresh = make_room(path, slot, incoming);
    // fresh is outside the vector here, so a failed copy leaves no half-filled entry behind.
    try {
        fresh.image = image;
    } catch (const std::bad_alloc&) {
        return false;
    }
    fresh.brush = image_brush();
    fresh.path = path;
    fresh.last_modified = last_modified;
    fresh.slot = slot;
    // Appending makes it the newest entry, so storing a key again also moves it away from the
    // evicting end.
    entries_.push_back(std::move(fresh));
    return true;
}

bool last_images_buffer::add(const image_brush& brush, const image_brush& extra, const QString& path,
                             const QDateTime& last_modified, std::int64_t file_bytes, int slot) {
    if (path.isEmpty() || limit <= 0) return true;
    // Settled before make_room, because it decides whether one plane or two must fit.
    const bool extra_whole = extra.is_valid() && !one_value(extra);
    const std::int64_t plane = brush.is_valid() ? std::int64_t(brush.width()) * brush.height() : 0;
    entry fresh = make_room(path, slot, extra_whole ? 2 * plane : plane);
    // size and the photo lookups test image first, so a brush entry must not carry a valid one.
    fresh.image = image_photo();
    try {
        copy_plane(brush, fresh.brush);
        if (extra_whole)
            copy_plane(extra, fresh.brush_extra);
        else
            fresh.brush_extra = image_brush();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // An invalid second plane is recorded as value 0, so find_brush later returns a plane of zeros
    // for it.
    fresh.brush_extra_value = extra.is_valid() ? reinterpret_cast<const unsigned char*>(extra.bits())[0] : 0;
    fresh.path = path;
    fresh.last_modified = last_modified;
    fresh.file_bytes = file_bytes;
    fresh.slot = slot;
    entries_.push_back(std::move(fresh));
    return true;
}

const last_images_buffer::entry* last_images_buffer::usable(const QString& path, QDateTime& last_modified,
                                                            int slot) const {
    if (path.isEmpty() || limit <= 0) return nullptr;
    const QFileInfo file(path);
    const QDateTime now = file.lastModified();
    for (const entry& e : entries_) {
        if (e.slot != slot || e.path != path) continue;
        // A stale first match hides nothing behind it: there is one entry per key.
        if (!e.last_modified.isValid() || e.last_modified != now) return nullptr;
        if (e.file_bytes >= 0 && e.file_bytes != file.size()) return nullptr;
        last_modified = now;
        return &e;
    }
    return nullptr;
}

bool last_images_buffer::find_into(const QString& path, QDateTime& last_modified, int slot, image_photo& target) const {
    // Received in a local, so that a key whose entry holds no photo leaves the caller's
    // last_modified alone.
    QDateTime when;
    const entry* e = usable(path, when, slot);
    if (!e || !e->image.is_valid()) return false;
    last_modified = when;
    target = e->image;
    return true;
}

bool last_images_buffer::holds(const QString& path, int slot) const {
    QDateTime when;
    const entry* e = usable(path, when, slot);
    return e && e->image.is_valid();
}

last_images_buffer::image_photo last_images_buffer::find(const QString& path, QDateTime& last_modified,
                                                         int slot) const {
    image_photo found;
    // The result can be ignored: on a miss found is still the empty image.
    find_into(path, last_modified, slot, found);
    return found;
}

bool last_images_buffer::holds_brush(const QString& path, int slot, QSize size) const {
    QDateTime when;
    const entry* e = usable(path, when, slot);
    return e && e->brush.is_valid() && e->brush.size() == size;
}

bool last_images_buffer::find_brush(const QString& path, QDateTime& last_modified, std::int64_t& file_bytes, int slot,
                                    QSize size, image_brush& brush, image_brush& extra) const {
    QDateTime when;
    const entry* e = usable(path, when, slot);
    // An entry of another size is a miss, tested before the first output is written.
    if (!e || !e->brush.is_valid() || e->brush.size() != size) return false;
    last_modified = when;
    file_bytes = e->file_bytes;
    copy_plane(e->brush, brush);
    if (e->brush_extra.is_valid()) {
        copy_plane(e->brush_extra, extra);
    } else {
        // The one-value plane is built anew: extra gets the brush's size if it differs, then every
        // byte is set to the stored value.
        if (extra.width() != size.width() || extra.height() != size.height() || !extra.bits())
            extra = image_brush(size.width(), size.height());
        std::memset(extra.bits(), e->brush_extra_value, std::size_t(size.width()) * std::size_t(size.height()));
    }
    return true;
}
