#pragma once

#include "image_type.h"

#include <cstddef>
#include <span>

namespace quorvel {

// Checks that an edited copy is laid out as its source: the same chunks,
// segments or boxes in the same order with the same bytes, but the Exif
// chunk, segment or item and the fields that give sizes and places (a
// RIFF or box size, the VP8X flags' Exif bit, item locations, a
// multi-picture table's sizes and offsets, a PNG chunk's CRC, which must
// match its data); a TIFF's IFDs with the same entries, but the Exif IFD's
// link, the two dates and what qualified the old ones. Catches an edit that
// landed anywhere else. Throws ConversionFailure otherwise.
// A JPEG's `source` and `copy` are its bytes through the start-of-scan
// marker.
void check_same_structure(ImageType type, std::span<const std::byte> source, std::span<const std::byte> copy);

// Checks that exiv2's rewrite of a PNG kept every chunk but the metadata it
// lays out anew (see is_png_metadata) the same and in the same order, the
// image data among them; that the metadata it wrote stands before the image
// data, with the source's ICC profile, if any, in one iCCP chunk; and that
// the source had no eXIf chunk, which exiv2 would turn into a text chunk.
// Other types are not checked here. Throws ConversionFailure otherwise.
void check_rewritten_structure(ImageType type, std::span<const std::byte> source, std::span<const std::byte> copy);

}  // namespace quorvel
