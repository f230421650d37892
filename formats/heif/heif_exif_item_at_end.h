#pragma once

#include "byte_edits.h"
#include "heif_items.h"

#include <cstddef>
#include <span>

namespace quorvel {

// Gives a HEIF file Exif that cannot be written where its Exif item lies (or
// a file without one its first): `item_data`, the item as readers take it
// (the 4-byte distance to the TIFF header, then the Exif), goes in a media
// data box of its own right after the last box that holds the meta box or
// an item's bytes (the end of the file, unless boxes of no item follow, such
// as a motion photo's video, which stay last), and the meta box points at it.
// An Exif item has its location changed; otherwise a new item is added (an
// infe in iinf, an iloc entry, and a 'cdsc' reference to the primary item in
// iref, made where missing). The meta box grows, so every box size and item
// location that moves with it is updated; the old bytes of a moved Exif item
// stay where they are, unreferenced. Throws ConversionFailure where the file
// cannot take this.
ByteEdits exif_item_at_end(std::span<const std::byte> file, const HeifMeta& meta,
                           std::span<const std::byte> item_data);

}  // namespace quorvel
