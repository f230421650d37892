#pragma once

#include "exiv2_reading.h"

#include <cstddef>
#include <span>
#include <string>

namespace quorvel {

// exiv2 reads its own rewrite back as written, yet it quietly leaves out
// what does not fit a JPEG segment (also in PNG and WebP), the IFD0 entries
// of a TIFF's own pixels and the IFDs of its other images wherever the
// Exif is not the file itself, and re-encodes some values: every Exif, IPTC
// and XMP entry of `meant` must come back in `written` with the same value,
// and no other, but for entries whose values are places in the file (links
// to sub-blocks, the maker note as a whole, whose entries are compared one
// by one, strip, tile and thumbnail offsets). Throws ConversionFailure
// otherwise.
void check_kept_whole(Exiv2::Image& meant, Exiv2::Image& written);

// exiv2's reading of a copy the date editor made, held in memory.
struct EditedCopyReading {
    Exiv2Reads what = Exiv2Reads::nothing;
    CaptureDates dates;
};
// Opens `copy` with exiv2 as a reader opens the file, and where it finds
// Exif, both dates must read as `date`. With `source`, every other Exif,
// IPTC and XMP entry must then read as in the source with the dates set to
// `date` (and what qualified the old dates dropped), the same comparison as
// after exiv2's own rewrite, but for links to sub-blocks and entries exiv2
// reads only in a TIFF's own IFDs; where exiv2 reads no Exif in the source,
// the copy's must read as `exif_block` (the copy's Exif structure) decoded
// alone. Throws ConversionFailure where they do not. `read`, where given,
// is exiv2's reading of `copy` already made.
EditedCopyReading read_edited_copy(std::span<const std::byte> copy, const std::span<const std::byte>* source,
                                   std::span<const std::byte> exif_block, const std::string& date,
                                   Exiv2::Image* read = nullptr);

}  // namespace quorvel
