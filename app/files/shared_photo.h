#pragma once

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>

/// The working photo of an unturned photo without a second full copy: an image over owner's rows (borrowed, not
/// copied) with owner's colour profile (its transforms to sRGB), tags and file-kind flags, as a copy of owner
/// would have them. A 32-bit owner only; any other (an empty one included) gives an ordinary copy.
///
/// The result is valid only while owner keeps its rows: it must be let go of (assigned an empty image) before
/// owner is replaced, converted or written into, and nothing may write through it. Copies of it own their
/// pixels; a copy assigned to it of the same size would write into owner's rows, so it is only ever replaced by
/// moving another image in.
kv::image_unified<kv::image_freeimage> share_photo(kv::image_unified<kv::image_freeimage>& owner);
