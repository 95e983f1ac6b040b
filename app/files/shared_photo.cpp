/*
 * Lays a second image over the owner's pixel rows, then carries profile, tags and file-kind flags
 * across one by one, as the borrowing constructor is given only pixels and their layout.
 */
#include "files/shared_photo.h"

kv::image_unified<kv::image_freeimage> share_photo(kv::image_unified<kv::image_freeimage>& owner) {
    using image_photo = kv::image_unified<kv::image_freeimage>;
    if (owner.bytes_per_pixel() != 4 || !owner.bits()) return owner;
    image_photo shared(kv::borrowed_pixels, owner.bits(), owner.width(), owner.height(), owner.pitch());
    if (!shared.is_valid()) return owner;
    shared.set_icc_profile(owner.get_icc_profile());
    shared.tags = owner.tags;
    shared.is_jpeg = owner.is_jpeg;
    shared.is_tiff = owner.is_tiff;
    shared.is_raw = owner.is_raw;
    return shared;
}
