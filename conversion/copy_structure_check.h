#pragma once

#include "image_type.h"
#include "tiff_structure_check.h"

#include <cstddef>
#include <span>
#include <string>

namespace quorvel {

// Checks that an edited copy is laid out as its source: the same chunks,
// segments or boxes in the same order with the same bytes, but the Exif
// chunk, segment or item and the fields that give sizes and places (a
// RIFF or box size, the VP8X flags' Exif bit, item locations, a
// multi-picture table's sizes and offsets, a PNG chunk's CRC, which must
// match its data, and a PNG text chunk holding Exif, which must hold the
// eXIf chunk's structure); a TIFF's IFDs with the same entries, but the Exif IFD's
// link, the two dates and what qualified the old ones. Catches an edit that
// landed anywhere else. Throws ConversionFailure otherwise.
// A JPEG's `source` and `copy` are its bytes through the start-of-scan
// marker.
void check_same_structure(ImageType type, std::span<const std::byte> source, std::span<const std::byte> copy);

// Checks that a copy exiv2 rewrote whole holds, by the project's own
// reading, what its source held:
// - a TIFF, JPEG, WebP or Photoshop file: every IFD entry of its Exif but
//   the dates and what qualified them, in its table's order, every linked
//   IFD, every strip, tile and thumbnail the same bytes wherever they now
//   lie, and a maker note exiv2 does not decode (`maker_note_decoded`
//   false) unmoved; for a JPEG, every segment but the Exif one too. A source that readers read
//   differently (an IFD cut short, a value past the end, an entry of unknown
//   type, image data without its sizes or past the end, JPEG tables of no
//   given size) is refused, never repaired.
// - a PNG: every chunk but the metadata exiv2 lays out anew (see
//   is_png_metadata) the same and in the same order, and every chunk from
//   the image data on; the source's ICC profile, if any, in one iCCP chunk;
//   no eXIf chunk in the source, which exiv2 would turn into a text chunk;
//   and an eXIf chunk before the image data, where photo apps read the
//   dates, which exiv2 never writes, so that no exiv2 rewrite of a PNG
//   passes.
// Other types are not checked here. Throws ConversionFailure (metadata not
// kept) otherwise.
void check_rewritten_structure(ImageType type, std::span<const std::byte> source, std::span<const std::byte> copy,
                               bool maker_note_decoded);

}  // namespace quorvel
